// Write protection of EE RAM pages holding compiled code: the first write to a protected page
// faults once, makes the page writable, and drops the compiled code of every address alias.
#include "EeHwTestSupport.h"

#include "memory/EeRamProtect.h"
#include "memory/Memory.h"
#include "ee/R5900Interpreter.h"
#include "memory/vtlb.h"
#include "System/Base/TraceLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace eehwtest;

namespace
{
// Checks that a write to a protected EE RAM page lands, unprotects that page and requests clears
// for its three address aliases. The fixture points eeCpu at a copy of the interpreter provider
// whose Clear is replaced by recordClear, which logs the calls in the shared clears list. Tests
// protect pages with eeRamProtectPage, write through guest or host addresses, then compare that
// list and the table's modes: 0 for never protected or reset, 1 for protected, 2 for released by a
// write.
struct ClearCall
{
	uint32_t addr;
	uint32_t words;
	bool operator==(const ClearCall& o) const { return addr == o.addr && words == o.words; }
};

std::vector<ClearCall> clears;
bool clearedInSignalContext;

void recordClear(uint32_t addr, uint32_t words)
{
	clears.push_back({addr, words});
	// Combined with |= so that one call made in signal context stays visible however many follow.
	clearedInSignalContext |= HostVm::InFaultDispatch();
}

class RamProtectTest : public EeHwTest
{
protected:
	// A copy, so replacing Clear leaves the interpreter's own provider untouched.
	EeCpuProvider recording = eeInterpCpu;
	const EeCpuProvider* saved = nullptr;

	void SetUp() override
	{
		EeHwTest::SetUp();
		eeRamResetProtection();
		clears.clear();
		clearedInSignalContext = false;
		recording.Clear = recordClear;
		saved = eeCpu;
		eeCpu = &recording;
	}
	void TearDown() override
	{
		// eeCpu must stop pointing at recording before the fixture that holds it is destroyed.
		eeCpu = saved;
		eeRamResetProtection();
		EeHwTest::TearDown();
	}
	static uint32_t RamWord(uint32_t offset)
	{
		uint32_t v;
		std::memcpy(&v, eeMemory->mainRam + offset, 4);
		return v;
	}
};

// One 4 KB page is 1024 words, listed in the order the release reports it: physical address, then
// kseg0, then kseg1.
const std::vector<ClearCall> aliasesOf101 = {{0x00101000, 1024}, {0x80101000, 1024}, {0xA0101000, 1024}};

TEST_F(RamProtectTest, FirstWriteReleasesThePageOnceForEveryAlias)
{
	eeRamProtectPage(0x80101234);
	EXPECT_EQ(eeRamProtectTable[0x101].mode, 1u);
	// The table index is the physical page number, 0x101, while pageAddress keeps the segment used
	// for protecting and drops the low 12 bits.
	EXPECT_EQ(eeRamProtectTable[0x101].pageAddress, 0x80101000u);

	eeVirtWrite32(0xA0101010, 0x12345678);  // kseg1 alias of the page protected through kseg0
	EXPECT_EQ(RamWord(0x101010), 0x12345678u) << "the faulting write is repeated and lands";
	EXPECT_EQ(eeRamProtectTable[0x101].mode, 2u);
	EXPECT_EQ(clears, aliasesOf101);

	// The page is writable by now, so neither this guest write nor the host memset faults, and the
	// count stays at three.
	eeVirtWrite32(0x00101FFC, 1);
	std::memset(eeMemory->mainRam + 0x101000, 0, 16);  // host code writing the page
	EXPECT_EQ(clears.size(), 3u) << "released once per page";
}

// The signal handler only makes the page writable; the provider's Clear runs afterwards on the
// faulting thread, outside signal context.
TEST_F(RamProtectTest, CompiledCodeIsDroppedOutsideTheSignalHandler)
{
	eeRamProtectPage(0x00102000);
	eeVirtWrite32(0x00102040, 7);
	EXPECT_EQ(RamWord(0x102040), 7u);
	EXPECT_EQ(clears.size(), 3u);
	EXPECT_FALSE(clearedInSignalContext);
}

TEST_F(RamProtectTest, EachProtectedPageIsReleasedSeparately)
{
	eeRamProtectPage(0x00101000);
	eeRamProtectPage(0x00102000);
	eeVirtWrite32(0x00102000, 7);
	EXPECT_EQ(eeRamProtectTable[0x101].mode, 1u);
	EXPECT_EQ(eeRamProtectTable[0x102].mode, 2u);
	eeVirtWrite32(0x80101000, 8);
	// Two pages with three aliases each. Entries 0-2 belong to page 0x102, which was written
	// first.
	ASSERT_EQ(clears.size(), 6u);
	EXPECT_EQ(clears[0].addr, 0x00102000u);
	EXPECT_EQ(std::vector<ClearCall>(clears.begin() + 3, clears.end()), aliasesOf101);
}

TEST_F(RamProtectTest, ProtectLogsOnceAndReprotectSaysSo)
{
	ConsoleLogEErecPerf.Enabled = true;
	ConsoleCapture capture;
	eeRamProtectPage(0x00101000);
	// Same page as the call before and still protected, so no second line is logged.
	eeRamProtectPage(0x00101800);
	EXPECT_EQ(capture.CountLines("Protected page @ 0x00101"), 1u);
	// Releases the page to mode 2, the state from which protecting it again is logged as a
	// re-protect.
	eeVirtWrite8(0x00101000, 1);
	eeRamProtectPage(0x00101000);
	EXPECT_EQ(capture.CountLines("Re-protecting page @ 0x00101"), 1u);
	EXPECT_EQ(eeRamProtectTable[0x101].mode, 1u);
	ConsoleLogEErecPerf.Enabled = false;
}

TEST_F(RamProtectTest, FaultsOutsideMainRamAreNotHandled)
{
	ASSERT_NE(eeRamWriteFaultListener, nullptr);
	const uintptr_t ram = uintptr_t(eeMemory->mainRam);
	// The two nearest misses: one byte below main RAM and the first byte past its 32 MB.
	for (uintptr_t addr : {ram - 1, ram + 0x2000000})
	{
		bool handled = false;
		eeRamWriteFaultListener->OnPageFaultEvent(PageFaultInfo{addr}, handled);
		EXPECT_FALSE(handled) << std::hex << addr;
	}
	EXPECT_TRUE(clears.empty());
}

TEST_F(RamProtectTest, ResetMakesEveryPageWritableAgain)
{
	eeRamProtectPage(0x00101000);
	// The last page of main RAM, table index 0x1FFF, checks that the reset reaches the end of the
	// table.
	eeRamProtectPage(0x01FFF000);
	eeRamResetProtection();
	eeVirtWrite32(0x00101000, 1);
	eeVirtWrite32(0x01FFFFFC, 2);
	EXPECT_TRUE(clears.empty());
	EXPECT_EQ(eeRamProtectTable[0x101].mode, 0u);
	EXPECT_EQ(eeRamProtectTable[0x1FFF].mode, 0u);
	EXPECT_EQ(RamWord(0x1FFFFFC), 2u);
}

TEST_F(RamProtectTest, AddressesOutsideRamAreIgnored)
{
	eeRamProtectPage(0xBFC00000);  // ROM
	eeRamProtectPage(0x1000F000);  // a register page
	for (const EeRamProtectEntry& e : eeRamProtectTable)
		ASSERT_EQ(e.mode, 0u);
}
}
