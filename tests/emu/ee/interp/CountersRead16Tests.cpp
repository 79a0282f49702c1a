// 16-bit reads of the EE counter pages.
#include "hw/Counters.h"
#include "hw/EeHwRegisters.h"
#include "hw/CountersRead16.h"
#include "ee/R5900.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
	// Places one counter, a CPU cycle and a stored register word in the emulator's globals, then
	// reads a halfword and compares it with the table. The address decides both which counter
	// receives the row's data and which page function does the read. The read happens twice and
	// the counter is compared byte by byte with a copy taken before, so a read that writes back a
	// caught-up count fails.
	struct ReadCase
	{
		const char* what;
		uint32_t address;
		EeCounter counter;  // put at the counter the address names
		uint32_t cycle;
		uint32_t stored;    // word in eeHwRegs at the address's word
		uint16_t expected;
	};

	uint16_t read16(uint32_t address)
	{
		// Bit 12 picks the page: counters 0 and 1 sit below 0x1000, counters 2 and 3 above.
		return (address & 0x1000) ? eeCountersRead16Page1(address) : eeCountersRead16Page0(address);
	}

	class CounterRead16Test : public ::testing::TestWithParam<ReadCase>
	{
	};

	// Started at cycle 100 with 2 cycles per tick, so at cycle 107 it reads 5 + 7 / 2 = 8.
	const EeCounter Running{5, 0x80, 0xFFFF, 0x1234, 2, 9, 100};
}

TEST_P(CounterRead16Test, Table)
{
	const ReadCase& c = GetParam();
	// Bits 12 and 11 form the counter number: 0x10001830 has both set and gives 3.
	const uint32_t n = ((c.address >> 12) & 1) * 2 + ((c.address >> 11) & 1);
	std::memset(eeCounters, 0, sizeof(eeCounters));
	eeCounters[n] = c.counter;
	cpuRegs.cycle = c.cycle;
	std::memcpy(&eeHwRegs[c.address & 0xFFFC], &c.stored, 4);
	const EeCounter before = eeCounters[n];
	EXPECT_EQ(read16(c.address), c.expected) << c.what;
	EXPECT_EQ(read16(c.address), c.expected) << c.what << " (second read)";
	EXPECT_EQ(std::memcmp(&before, &eeCounters[n], sizeof(before)), 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, CounterRead16Test,
	::testing::Values(
		ReadCase{"running count", 0x10000000, Running, 107, 0, 8},
		ReadCase{"cycle counter wrapped", 0x10000000, EeCounter{5, 0x80, 0xFFFF, 0, 2, 9, 0xFFFFFFFC}, 4, 0, 9},
		ReadCase{"sum cut to 16 bits", 0x10000800, EeCounter{0xFFFE, 0x81, 0xFFFF, 0, 32, 10, 0}, 5 * 32 + 31, 0, 3},
		ReadCase{"stopped counter", 0x10001000, EeCounter{77, 0x00, 0, 0, 2, 11, 0}, 5000, 0, 77},
		ReadCase{"hblank clocked", 0x10001800, EeCounter{77, 0x83, 0, 0, 2, 12, 0}, 5000, 0, 77},
		ReadCase{"upper half of COUNT", 0x10000002, Running, 107, 0xFFFFFFFF, 0},
		ReadCase{"upper half of MODE", 0x10000012, Running, 107, 0xFFFFFFFF, 0},
		ReadCase{"upper half of counter 3 TARGET", 0x10001822, EeCounter{0, 0, 0xABCD, 0, 2, 12, 0}, 0, 0, 0},
		ReadCase{"MODE, odd address", 0x10000011, EeCounter{0, 0x1C3, 0, 0, 2, 9, 0}, 0, 0, 0x1C3},
		ReadCase{"TARGET low 16 bits", 0x10000820, EeCounter{0, 0, 0x1ABCD, 0, 2, 10, 0}, 0, 0, 0xABCD},
		ReadCase{"HOLD of counter 0", 0x10000030, Running, 107, 0, 0x1234},
		ReadCase{"counter 2 has no HOLD", 0x10001030, Running, 107, 0xBEEF5678, 0x5678},
		ReadCase{"counter 3 has no HOLD", 0x10001830, Running, 107, 0x00009ABC, 0x9ABC},
		ReadCase{"stored word", 0x10000040, Running, 107, 0x87654321, 0x4321},
		ReadCase{"upper half of stored word", 0x10000042, Running, 107, 0x87654321, 0}));
