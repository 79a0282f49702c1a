// The test ROM starts with the reset code: the binutils disassembly of the ROM's first bytes equals
// that of the linked reset program.
#include "TestSupport/Process.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace
{
struct Instruction
{
	std::string word, mnemonic;
};

// "   4:	00000000 	nop" -> {00000000, nop}
std::vector<Instruction> Instructions(const std::string& listing)
{
	static const std::regex line(R"(^ *[0-9a-f]+:\s+([0-9a-f]{8})\s+(\S+))");
	std::vector<Instruction> result;
	size_t start = 0;
	while (start < listing.size())
	{
		size_t end = listing.find('\n', start);
		if (end == std::string::npos)
			end = listing.size();
		std::smatch m;
		const std::string text = listing.substr(start, end - start);
		if (std::regex_search(text, m, line))
			result.push_back({m[1], m[2]});
		start = end + 1;
	}
	return result;
}
} // namespace

TEST(TestRom, FirstBytesDisassembleToTheResetCode)
{
	const std::string rom = commandOutput(std::string(QUARN_GUEST_OBJDUMP) +
		" -D -b binary -m mips -EL --stop-address=32 " QUARN_TEST_ROM);
	const std::string elf = commandOutput(std::string(QUARN_GUEST_OBJDUMP) + " -d --section=.text " QUARN_RESET_ELF);
	const std::vector<Instruction> fromRom = Instructions(rom);
	const std::vector<Instruction> fromElf = Instructions(elf);

	ASSERT_EQ(fromRom.size(), 8u) << rom;
	ASSERT_GE(fromElf.size(), 8u) << elf;
	for (size_t i = 0; i < fromRom.size(); i++)
	{
		EXPECT_EQ(fromRom[i].word, fromElf[i].word) << "instruction " << i;
		EXPECT_EQ(fromRom[i].mnemonic, fromElf[i].mnemonic) << "instruction " << i;
	}
	// Both processors start here and tell themselves apart by PRId (COP0 register 15).
	EXPECT_EQ(fromRom[0].mnemonic, "mfc0");
	EXPECT_EQ(fromRom[0].word, "40087800");
}
