// Shared fixture of the EE hardware tests: the machine's memory built once per process and reset
// (memory map and hardware registers) before every test, plus console capture.
#pragma once

#include "TestSupport/ConsoleCapture.h"
#include "Utilities/Console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace eehwtest
{
// Resets the memory (rebuilding the EE map), the EE registers and the hardware registers; the
// DMA controller is left disabled and every channel idle.
void ResetMachine();

class EeHwTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
};

using ::ConsoleCapture;

// Accesses through the EE memory map (kuseg addresses are physical ones).
void Write8(uint32_t addr, uint8_t value);
void Write16(uint32_t addr, uint16_t value);
void Write32(uint32_t addr, uint32_t value);
void Write64(uint32_t addr, uint64_t value);
uint32_t Read32(uint32_t addr);
}
