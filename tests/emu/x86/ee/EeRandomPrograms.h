// Random EE programs run under the interpreter and the recompiler with their registers and data
// compared: the integer, MMI, load/store and control-flow forms, each also in delay slots and
// right after block ends, with jumps to misaligned and top-of-memory targets. Shared by the
// differential test and its longer bench run.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace EeRandomPrograms
{
struct Summary
{
	uint64_t programs = 0;
	uint64_t mismatches = 0;
	std::set<std::string> formsSeen;
	std::vector<std::string> reports; // the first mismatches, with their program
};

// Every form name the generator lists; a run of enough programs emits each.
std::vector<std::string> FormNames();

// Programs first .. first + count - 1 of seed, each run under both providers.
Summary Run(uint32_t seed, uint32_t first, uint32_t count);
}
