// Test helpers of the VU tests: an encoder of VU instruction words from their field layout, the
// machine memory the units live in, and a reset of both units.
#pragma once

#include "memory/Memory.h"
#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"
#include "vu/VuOpsCommon.h"
#include "vu/VuRegisters.h"
#include "System/Base/Config.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace VuAsm
{
enum : uint32_t
{
	X = 8,
	Y = 4,
	Z = 2,
	W = 1,
	XYZW = 15,
};

// Upper-word control bits.
constexpr uint32_t BitI = 1u << 31, BitE = 1u << 30, BitM = 1u << 29, BitD = 1u << 28, BitT = 1u << 27;

// Upper word of the main table: opcode bits 0-5, fd 6-10, fs 11-15, ft 16-20, dest 21-24.
constexpr uint32_t Upper(uint32_t op, uint32_t dest, uint32_t fd, uint32_t fs, uint32_t ft)
{
	return op | (fd << 6) | (fs << 11) | (ft << 16) | (dest << 21);
}
// Upper word of sub-table t (opcodes 0x3C-0x3F), sub-opcode in bits 6-10.
constexpr uint32_t UpperSub(uint32_t t, uint32_t sub, uint32_t dest, uint32_t fs, uint32_t ft)
{
	return (0x3C + t) | (sub << 6) | (fs << 11) | (ft << 16) | (dest << 21);
}
constexpr uint32_t UpperNop = UpperSub(3, 11, 0, 0, 0);

// Lower word of the main table: opcode bits 25-31, dest 21-24, ft/it 16-20, fs/is 11-15, imm11 0-10.
constexpr uint32_t Lower(uint32_t op, uint32_t dest, uint32_t t, uint32_t s, int32_t imm11)
{
	return (op << 25) | (dest << 21) | (t << 16) | (s << 11) | (static_cast<uint32_t>(imm11) & 0x7FF);
}
// Lower word of the second table (opcode 0x40): function bits 0-5, id/fd 6-10.
constexpr uint32_t Lower2(uint32_t funct, uint32_t t, uint32_t s, uint32_t d)
{
	return (0x40u << 25) | (t << 16) | (s << 11) | (d << 6) | funct;
}
// Lower word of sub-table t (functions 0x3C-0x3F), sub-opcode in bits 6-10; the fsf/ftf selectors
// of the FDIV, EFU, MTIR and random forms take the place of dest (FieldSel).
constexpr uint32_t LowerSub(uint32_t t, uint32_t sub, uint32_t dest, uint32_t ft, uint32_t fs)
{
	return (0x40u << 25) | (dest << 21) | (ft << 16) | (fs << 11) | (sub << 6) | (0x3C + t);
}
constexpr uint32_t FieldSel(uint32_t fsf, uint32_t ftf)
{
	return (ftf << 2) | fsf;  // dest bits 21-22 fsf, 23-24 ftf
}
// MOVE vf0, vf0: the usual lower filler.
constexpr uint32_t LowerNop = LowerSub(0, 0x0C, 0, 0, 0);

// Upper opcodes used by the tests.
enum : uint32_t
{
	OpADDx = 0x00, OpSUBx = 0x04, OpMADDx = 0x08, OpMULx = 0x18, OpADDq = 0x20, OpADDi = 0x22, OpADD = 0x28,
	OpMADD = 0x29, OpMUL = 0x2A, OpMAX = 0x2B, OpSUB = 0x2C,
};
// Lower opcodes (main table).
enum : uint32_t
{
	LoLQ = 0x00, LoSQ = 0x01, LoILW = 0x04, LoISW = 0x05, LoIADDIU = 0x08, LoISUBIU = 0x09,
	LoFSAND = 0x16, LoB = 0x20, LoBAL = 0x21, LoJR = 0x24, LoIBEQ = 0x28, LoIBNE = 0x29,
};
} // namespace VuAsm

// The machine memory (shared with the rig), reset before each test together with both units.
class VuTest : public ::testing::Test
{
public:
	static void ResetMachine()
	{
		eeResetVmMemory();
		ResetUnit(VU0);
		ResetUnit(VU1);
		eeHwReg32(0x1000F000) = 0;
		eeHwReg32(0x10003800) = 0;
		eeHwReg32(0x10003C00) = 0;
		vuGifPath1 = {nullptr, nullptr, nullptr};
		g_emuConfig.Gamefixes.VuAddSubHack = false;
	}

protected:
	void SetUp() override { ResetMachine(); }

	static void ResetUnit(VuRegisterFile& vu)
	{
		uint8_t* micro = vu.microMem;
		uint8_t* data = vu.dataMem;
		std::memset(&vu, 0, sizeof(vu));
		vu.microMem = micro;
		vu.dataMem = data;
		vu.VF[0].F[3] = 1.0f;
	}

	// Writes (lower, upper) pairs at byte address at of a unit's micro memory.
	static void Program(VuRegisterFile& vu, const std::vector<std::pair<uint32_t, uint32_t>>& pairs, uint32_t at = 0)
	{
		for (const auto& p : pairs)
		{
			std::memcpy(vu.microMem + at, &p.first, 4);
			std::memcpy(vu.microMem + at + 4, &p.second, 4);
			at += 8;
		}
	}

	// Runs one upper operation on VU0 directly.
	static void RunUpper(uint32_t word)
	{
		VU0.code = word;
		vuUpperOpTable[0][word & 0x3F]();
	}

	static void RunLower(VuRegisterFile& vu, int unit, uint32_t word)
	{
		vu.code = word;
		vuLowerOpTable[unit][word >> 25]();
	}
};
