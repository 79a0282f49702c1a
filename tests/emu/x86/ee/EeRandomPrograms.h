// Random EE programs run under the interpreter and the recompiler with their registers and data
// compared: the integer, MMI, load/store and control-flow forms, each also in delay slots and
// right after block ends, with jumps to misaligned and top-of-memory targets. The wide mode adds
// the overflow-trapping forms, loads and stores of unmapped and null pages, COP0 moves, reserved
// words and COP2: the VU0 transfers, LQC2/SQC2, the macro operations and micro program calls,
// with VU0's registers in the dump; the misaligned mode, misaligned loads and stores. The error
// lines of both runs' logs are compared too.
// Shared by the differential test and its longer bench run.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace EeRandomPrograms
{
enum class Mode
{
	Standard,
	Wide,
	// The wide mode with misaligned LH, LHU, LW, LWU, LD, SH, SW, SD, LWC1 and SWC1, also in delay
	// slots, and accesses from a base the block knows (aligned and misaligned).
	Misaligned,
};

struct Summary
{
	uint64_t programs = 0;
	uint64_t mismatches = 0;
	std::set<std::string> formsSeen;
	std::vector<std::string> reports; // the first mismatches, with their program
};

// Every form name the generator lists; a run of enough programs emits each.
std::vector<std::string> FormNames(Mode mode = Mode::Standard);

// Programs first .. first + count - 1 of seed, each run under both providers.
Summary Run(uint32_t seed, uint32_t first, uint32_t count, Mode mode = Mode::Standard);

// Program index of seed disassembled (the code and the RAM-end words) with both providers'
// register dumps side by side where they differ: the start of a reduction.
std::string Listing(uint32_t seed, uint32_t index, Mode mode);

// TLBWI of entry index mapping the two unmapped pages at the wide mode's s5 (0x40008000, which
// the wide runs hold in EntryHi) onto the data area's at 0x188000 (uncached, dirty, valid,
// global), through k0, which ends as 0.
std::vector<uint32_t> TlbWriteWords(uint32_t index);

// A reduced case: the words (a closing BREAK follows) run under both providers from the wide
// mode's start state of seed, as the programs run; the error lines of the two logs are compared
// too.
struct CaseResult
{
	std::string difference; // empty when the runs agree
	std::string interpreter; // the interpreter's register dump
	std::vector<std::string> errors; // and the error lines of its log
};
CaseResult RunCase(const std::vector<uint32_t>& code, uint32_t seed);
}
