// 16-bit reads of the counter pages: live counts of running counters, the mode, target and hold
// words, and the stored word elsewhere. The upper halfword of every word reads as 0.
#include "hw/CountersRead16.h"

#include "hw/Counters.h"
#include "hw/EeHwRegisters.h"

#include <cstring>

// Register offsets within a counter's 0x800-byte block.
enum : uint32_t
{
	RegCount = 0x00,
	RegMode = 0x10,
	RegTarget = 0x20,
	RegHold = 0x30,
};

static uint16_t counterRead16(uint32_t address, uint32_t firstCounter)
{
	const uint32_t r = address & 0xFFFFFFFC;
	const uint32_t n = firstCounter + ((r >> 11) & 1);
	const EeCounter& c = eeCounters[n];
	uint16_t value;
	switch (r & 0x7FF)
	{
		case RegCount:
			value = static_cast<uint16_t>(eeCounterReadCount(n));
			break;
		case RegMode:
			value = static_cast<uint16_t>(c.mode);
			break;
		case RegTarget:
			value = static_cast<uint16_t>(c.target);
			break;
		case RegHold:
			if (n < 2)
			{
				value = static_cast<uint16_t>(c.hold);
				break;
			}
			[[fallthrough]];
		default:
			std::memcpy(&value, &eeHwRegs[r & 0xFFFC], sizeof(value));
			break;
	}
	return (address & 2) ? 0 : value;
}

uint16_t QN_FASTCALL eeCountersRead16Page0(uint32_t address)
{
	return counterRead16(address, 0);
}

uint16_t QN_FASTCALL eeCountersRead16Page1(uint32_t address)
{
	return counterRead16(address, 2);
}
