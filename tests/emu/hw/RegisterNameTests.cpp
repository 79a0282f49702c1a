// Register names: every named register of the block, built here from the units' register lists,
// maps to its name at its exact address only; blocks and FIFO windows name everything else.
#include "hw/EeHwRegisters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// Checks the address-to-name lookup of the EE register block, and the filter that says which
// accesses are traced. The expected names are built independently of the lookup: a Unit holds a
// base address, a prefix and register offsets, and expectedNames joins them into a map from full
// address to full name. One test walks that map to check exact matches, another walks the whole
// block to check that unlisted words get a reserved or FIFO name. The last two use fixed tables
// for the edges of blocks and windows.
struct Unit
{
	uint32_t base;
	std::string prefix;
	std::vector<std::pair<uint32_t, std::string>> regs;
};

// Registers sit 16 bytes apart, so name i gets offset first + 16 * i: listAt(0xA0, {"BASE",
// "OFST", "TOPS"}) gives 0xA0, 0xB0 and 0xC0.
std::vector<std::pair<uint32_t, std::string>> listAt(uint32_t first, const std::vector<std::string>& names)
{
	std::vector<std::pair<uint32_t, std::string>> out;
	for (size_t i = 0; i < names.size(); i++)
		out.push_back({first + 16 * uint32_t(i), names[i]});
	return out;
}

std::map<uint32_t, std::string> expectedNames()
{
	std::vector<Unit> units;
	const std::vector<std::string> counter4 = {"COUNT", "MODE", "TARGET", "HOLD"};
	// Counters 2 and 3 have no HOLD, so their offset 0x30 is expected to be reserved.
	const std::vector<std::string> counter3 = {"COUNT", "MODE", "TARGET"};
	units.push_back({0x10000000, "RCNT0_", listAt(0, counter4)});
	units.push_back({0x10000800, "RCNT1_", listAt(0, counter4)});
	units.push_back({0x10001000, "RCNT2_", listAt(0, counter3)});
	units.push_back({0x10001800, "RCNT3_", listAt(0, counter3)});
	units.push_back({0x10002000, "IPU_", listAt(0, {"CMD", "CTRL", "BP", "TOP"})});
	Unit gif{0x10003000, "GIF_", listAt(0, {"CTRL", "MODE", "STAT"})};
	// The second run starts at 0x40 because offset 0x30 has no register of its own.
	for (auto& r : listAt(0x40, {"TAG0", "TAG1", "TAG2", "TAG3", "CNT", "P3CNT", "P3TAG"}))
		gif.regs.push_back(r);
	units.push_back(gif);
	for (int v = 0; v < 2; v++)
	{
		Unit vif{v ? 0x10003C00u : 0x10003800u, v ? "VIF1_" : "VIF0_",
			listAt(0, {"STAT", "FBRST", "ERR", "MARK", "CYCLE", "MODE", "NUM", "MASK", "CODE", "ITOPS"})};
		// BASE, OFST and TOPS exist in VIF1 only; the same offsets of VIF0 must come out as
		// reserved.
		if (v)
			for (auto& r : listAt(0xA0, {"BASE", "OFST", "TOPS"}))
				vif.regs.push_back(r);
		// ITOP and TOP take 0xD0 and 0xE0. The next run starts at 0x100, which leaves 0xF0 unnamed
		// in both units.
		for (auto& r : listAt(0xD0, {"ITOP", "TOP"}))
			vif.regs.push_back(r);
		for (auto& r : listAt(0x100, {"ROW0", "ROW1", "ROW2", "ROW3", "COL0", "COL1", "COL2", "COL3"}))
			vif.regs.push_back(r);
		units.push_back(vif);
	}
	const std::vector<std::string> six = {"CHCR", "MADR", "QWC", "TADR", "ASR0", "ASR1"};
	// The channel blocks reuse the prefixes of the control registers, so a name such as VIF0_
	// alone does not tell which block is meant.
	units.push_back({0x10008000, "VIF0_", listAt(0, six)});
	units.push_back({0x10009000, "VIF1_", listAt(0, six)});
	units.push_back({0x1000A000, "GIF_", listAt(0, six)});
	units.push_back({0x1000B000, "fromIPU_", listAt(0, {"CHCR", "MADR", "QWC", "TADR"})});
	units.push_back({0x1000B400, "toIPU_", listAt(0, {"CHCR", "MADR", "QWC", "TADR"})});
	units.push_back({0x1000C000, "SIF0_", listAt(0, {"CHCR", "MADR", "QWC"})});
	units.push_back({0x1000C400, "SIF1_", listAt(0, {"CHCR", "MADR", "QWC", "TADR"})});
	units.push_back({0x1000C800, "SIF2_", listAt(0, {"CHCR", "MADR", "QWC"})});
	units.push_back({0x1000D000, "fromSPR_", listAt(0, {"CHCR", "MADR", "QWC"})});
	// SADR is added by hand because it sits at 0x80, away from the run that starts at 0.
	units.back().regs.push_back({0x80, "SADR"});
	units.push_back({0x1000D400, "toSPR_", listAt(0, {"CHCR", "MADR", "QWC", "TADR"})});
	units.back().regs.push_back({0x80, "SADR"});
	units.push_back({0x1000E000, "DMAC_", listAt(0, {"CTRL", "STAT", "PCR", "SQWC", "RBSR", "RBOR", "STADR"})});
	units.push_back({0x1000F000, "INTC_", listAt(0, {"STAT", "MASK"})});
	Unit sio{0x1000F100, "SIO_", listAt(0, {"LCR", "LSR", "IER", "ISR", "FCR", "BGR"})};
	sio.regs.push_back({0x80, "TXFIFO"});
	sio.regs.push_back({0xC0, "RXFIFO"});
	units.push_back(sio);
	units.push_back({0x1000F200, "SBUS_", listAt(0, {"F200", "F210", "F220", "F230", "F240", "F250", "F260"})});
	units.push_back({0x1000F400, "MCH_", {{0x30, "RICM"}, {0x40, "DRD"}}});
	units.push_back({0x1000F500, "DMAC_", {{0x20, "ENABLER"}, {0x90, "ENABLEW"}}});

	// Keyed by address, so two list entries that fall on the same address would merge and lower
	// the count the test checks.
	std::map<uint32_t, std::string> names;
	for (const Unit& u : units)
		for (const auto& r : u.regs)
			names[u.base + r.first] = u.prefix + r.second;
	return names;
}

TEST(EeHwRegisterNames, EveryRegisterAddressHasItsNameAndOnlyThere)
{
	const std::map<uint32_t, std::string> names = expectedNames();
	// Guards the expected list itself: a register dropped or overlapped while editing the tables
	// changes this total.
	ASSERT_EQ(names.size(), 144u);
	for (const auto& [addr, name] : names)
	{
		const char* got = eeHwRegisterName(addr);
		ASSERT_NE(got, nullptr) << std::hex << addr;
		EXPECT_EQ(std::string(got), name) << std::hex << addr;
		// Bytes 1 to 3 of a register's word still need a name, but not the register's own:
		// 0x10000002 is RCNT0_reserved, not RCNT0_COUNT.
		for (uint32_t inside = 1; inside < 4; inside++)
		{
			const char* part = eeHwRegisterName(addr + inside);
			ASSERT_NE(part, nullptr);
			EXPECT_NE(std::string(part), name) << std::hex << addr + inside;
		}
	}
}

TEST(EeHwRegisterNames, EveryWordOfTheBlockIsNamedAndNothingOutside)
{
	const std::map<uint32_t, std::string> names = expectedNames();
	// Steps by words up to, but not including, 0x1000F600, the first address that must have no
	// name.
	for (uint32_t addr = 0x10000000; addr < 0x1000F600; addr += 4)
	{
		const char* got = eeHwRegisterName(addr);
		ASSERT_NE(got, nullptr) << std::hex << addr;
		if (!names.count(addr))
		{
			// Matches on part of the name, so the unit prefix in front does not matter here.
			const std::string n(got);
			EXPECT_TRUE(n.find("_reserved") != std::string::npos || n.find("_FIFO") != std::string::npos)
				<< std::hex << addr << " " << n;
		}
	}
	for (uint32_t addr : {0x0FFFFFFCu, 0x1000F600u, 0x1000FFFCu, 0x10010000u, 0x12000000u, 0u})
		EXPECT_EQ(eeHwRegisterName(addr), nullptr) << std::hex << addr;
}

struct NameCase
{
	uint32_t addr;
	const char* name;
};

TEST(EeHwRegisterNames, BlockAndWindowNames)
{
	const NameCase cases[] = {
		{0x10000000, "RCNT0_COUNT"}, {0x10000002, "RCNT0_reserved"}, {0x10000004, "RCNT0_reserved"},
		{0x10001030, "RCNT2_reserved"}, {0x10003CF0, "VIF1_reserved"}, {0x10003900, "VIF0_ROW0"},
		{0x10004000, "VIF0_FIFO"}, {0x10005FFC, "VIF1_FIFO"}, {0x10006010, "GIF_FIFO"},
		{0x10007000, "IPUout_FIFO"}, {0x10007010, "IPUin_FIFO"}, {0x10007020, "IPUout_FIFO"},
		{0x10007FF0, "IPUin_FIFO"}, {0x1000B3FC, "fromIPU_reserved"}, {0x1000D090, "fromSPR_reserved"},
		{0x1000E100, "DMAC_reserved"}, {0x1000F410, "MCH_reserved"},
		{0x1000F520, "DMAC_ENABLER"}, {0x1000F524, "DMACext_reserved"}, {0x1000F5FC, "DMACext_reserved"},
	};
	// Among the cases, the IPU window switches between output and input every 16 bytes: 0x10007010
	// is input, 0x10007020 output again.
	for (const NameCase& c : cases)
	{
		const char* got = eeHwRegisterName(c.addr);
		ASSERT_NE(got, nullptr) << std::hex << c.addr;
		EXPECT_STREQ(got, c.name) << std::hex << c.addr;
	}
}

TEST(EeHwRegisterNames, TraceFilter)
{
	// The pairs sit at the edges of the untraced ranges. Counter 0's block is quiet up to 0x7FC,
	// but INTC STAT and MASK are quiet only at their exact addresses: 0x1000F000 is not traced,
	// 0x1000F004 is.
	const std::pair<uint32_t, bool> cases[] = {
		{0x10000000, false}, {0x100007FC, false}, {0x10000800, true}, {0x1000F000, false}, {0x1000F004, true},
		{0x1000F010, false}, {0x1000F1FC, true}, {0x1000F200, false}, {0x1000F3FC, false}, {0x1000F400, true},
		{0x12001000, true}, {0x0FFFFFFC, true},
	};
	for (const auto& [addr, traced] : cases)
		EXPECT_EQ(eeHwAccessIsTraced(addr), traced) << std::hex << addr;
}
}
