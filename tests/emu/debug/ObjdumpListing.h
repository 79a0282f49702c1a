// The instruction lines of an object file as binutils' objdump disassembles them.
#pragma once

#include "TestSupport/Process.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Runs the guest objdump over one object file and returns, in listing order, the lines that parse
// as address, word and mnemonic.
struct ObjdumpLine
{
	unsigned address;
	unsigned word;
	std::string mnemonic;
	std::string text;
};

inline std::vector<ObjdumpLine> objdumpListing(const std::string& machine, const std::string& object)
{
	std::vector<ObjdumpLine> result;
	std::istringstream lines(commandOutput(std::string(QUARN_GUEST_OBJDUMP) + " -d -m " + machine + " " + object));
	std::string line;
	while (std::getline(lines, line))
	{
		unsigned address = 0, word = 0;
		char mnemonic[64] = {};
		// Headings, labels and blank lines fail to give all three fields; width 63 leaves room for
		// the terminator.
		if (std::sscanf(line.c_str(), " %x: %x %63s", &address, &word, mnemonic) == 3)
			result.push_back({address, word, mnemonic, line});
	}
	return result;
}
