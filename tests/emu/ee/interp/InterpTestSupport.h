// Instruction encoders and a register-file fixture for the integer interpreter tests.
#pragma once

#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"
#include "TestSupport/MipsEncoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace eeTest
{
	using MipsEncoding::immediate;
	using MipsEncoding::regimm;
	using MipsEncoding::special;

	// Address the instruction under test pretends to sit at.
	constexpr uint32_t InstrAddr = 0x00001000;

	// Every test starts from a zeroed register file with the pc past the instruction, as the
	// interpreter step leaves it.
	class RegisterFileTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			std::memset(&cpuRegs, 0, sizeof(cpuRegs));
			cpuRegs.pc = InstrAddr + 4;
		}

		void TearDown() override { std::memset(&cpuRegs, 0, sizeof(cpuRegs)); }

		static void execute(uint32_t word)
		{
			cpuRegs.code = word;
			eeCurrentOpcode()->interpRoutine();
		}

		static uint64_t& gpr(uint32_t n) { return cpuRegs.GPR[n].ud[0]; }
		static uint64_t& gprHigh(uint32_t n) { return cpuRegs.GPR[n].ud[1]; }
	};

	constexpr uint32_t CauseCodeMask = 0x7c;
	constexpr uint32_t GeneralVector = 0x80000180;
	constexpr uint32_t BootGeneralVector = 0xbfc00380;
} // namespace eeTest
