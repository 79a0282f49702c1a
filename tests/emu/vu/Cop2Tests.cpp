// The EE's COP2 instructions: macro operations publishing their results, transfers and control
// registers, micro-program calls and waits, and a guest program under the rig.
#include <gtest/gtest.h>

#include "ee/Cop2.h"
#include "ee/R5900Interpreter.h"
#include "VuTestUtil.h"

#ifdef QUARN_GUEST_VU_DIR
#include "Rig.h"
#endif

using namespace VuAsm;

namespace
{
// COP2 macro word: bits 26-31 = 0x12, bit 25 set, fields as in the micro instruction.
constexpr uint32_t Macro(uint32_t funct, uint32_t dest, uint32_t fd, uint32_t fs, uint32_t ft)
{
	return (0x12u << 26) | (1u << 25) | (dest << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
// Extension-table word: index = sub * 4 + bc.
constexpr uint32_t Macro2(uint32_t sub, uint32_t bc, uint32_t dest, uint32_t fs, uint32_t ft)
{
	return Macro(0x3C | bc, dest, sub, fs, ft);
}
// Transfer word: rs = format, rt = GPR, fs = VU register, bit 0 = interlock.
constexpr uint32_t Transfer(uint32_t rs, uint32_t rt, uint32_t fs, uint32_t interlock = 0)
{
	return (0x12u << 26) | (rs << 21) | (rt << 16) | (fs << 11) | interlock;
}

class Cop2 : public VuTest
{
protected:
	static void Run(uint32_t word)
	{
		cpuRegs.code = word;
		cop2MacroDispatch();
	}
};

TEST_F(Cop2, VaddPublishesStatusAndMacAtOnce)
{
	VU0.VF[1].UL[0] = 0x7FFFFFFF;
	VU0.VF[2].UL[0] = 0x7FFFFFFF;
	Run(Macro(0x28, X, 3, 1, 2));  // VADD.x vf3, vf1, vf2
	EXPECT_EQ(VU0.VF[3].UL[0], 0x7FFFFFFFu);
	EXPECT_EQ(VU0.VI[VuRegMac].UL[0], 0x8000u);  // O of x
	EXPECT_EQ(VU0.VI[VuRegStatus].UL[0], 0x208u);  // O and OS
}

TEST_F(Cop2, VmulPublishesUnderflowAndStickyFlags)
{
	VU0.statusflag = 0x208;
	VU0.VF[1].UL[1] = 0x1E3CE508;  // 1e-20
	Run(Macro(0x2A, Y, 3, 1, 1));  // VMUL.y vf3, vf1, vf1
	EXPECT_EQ(VU0.VF[3].UL[1], 0u);
	EXPECT_EQ(VU0.VI[VuRegMac].UL[0], 0x0404u);      // Z and U of y
	EXPECT_EQ(VU0.VI[VuRegStatus].UL[0], 0x345u);    // Z, U, ZS, US, and OS from before
}

TEST_F(Cop2, MinMaxAndConversionsLeaveFlagRegisters)
{
	VU0.statusflag = 0x5;
	VU0.macflag = 0x1234;
	for (uint32_t word : {Macro(0x2B, XYZW, 3, 1, 2), Macro(0x2F, XYZW, 3, 1, 2), Macro2(4, 0, XYZW, 1, 2),
			 Macro2(5, 0, XYZW, 1, 2), Macro2(7, 1, XYZW, 1, 2), Macro2(12, 0, XYZW, 1, 2)})
	{
		Run(word);
		EXPECT_EQ(VU0.VI[VuRegStatus].UL[0], 0u) << std::hex << word;
		EXPECT_EQ(VU0.VI[VuRegMac].UL[0], 0u) << std::hex << word;
		EXPECT_EQ(VU0.VI[VuRegClip].UL[0], 0u) << std::hex << word;
	}
}

TEST_F(Cop2, ClipPublishesOnlyClip)
{
	VU0.statusflag = 0x5;
	VU0.VF[1].UL[0] = 0x40400000;  // 3 > |w| = 1
	VU0.VF[2].UL[3] = 0x3F800000;
	Run(Macro2(7, 3, XYZW, 1, 2));
	EXPECT_EQ(VU0.VI[VuRegClip].UL[0], 0x1u);
	EXPECT_EQ(VU0.VI[VuRegStatus].UL[0], 0u);
}

TEST_F(Cop2, DivPublishesQuotientAndStatus)
{
	VU0.VF[1].UL[0] = 0x3F800000;
	Run(Macro2(14, 0, FieldSel(0, 0), 1, 2));  // VDIV Q, vf1.x, vf2.x (vf2 = 0)
	EXPECT_EQ(VU0.VI[VuRegQ].UL[0], 0x7FFFFFFFu);
	EXPECT_EQ(VU0.VI[VuRegStatus].UL[0] & 0x820, 0x820u);  // D and DS
	const VuRegisterFile before = VU0;
	Run(Macro2(14, 3, 0, 0, 0));  // VWAITQ
	EXPECT_EQ(VU0.code, Macro2(14, 3, 0, 0, 0));
	EXPECT_EQ(std::memcmp(&VU0.VI, &before.VI, sizeof(VU0.VI)), 0);
}

TEST_F(Cop2, MacroIntegerAndRandomOperations)
{
	VU0.VI[1].UL[0] = 0xFFFF;
	VU0.VI[2].UL[0] = 3;
	Run(Macro(0x30, 0, 4, 1, 2));  // VIADD vi4, vi1, vi2
	EXPECT_EQ(VU0.VI[4].UL[0], 2u);
	VU0.VI[VuRegR].UL[0] = 0x3FC00000;
	Run(Macro2(16, 0, X, 0, 5));  // VRNEXT vf5.x, R
	EXPECT_EQ(VU0.VF[5].UL[0], 0x3F800001u);
}

// Encodings that reach empty entries change nothing, not even VU0's instruction word.
class Cop2Empty : public Cop2, public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(Cop2Empty, ChangesNothing)
{
	VU0.code = 0xDEADBEEF;
	VU0.VF[1].UL[0] = 0x3F800000;
	const VuRegisterFile before = VU0;
	const uint32_t pc = cpuRegs.pc;
	Run(GetParam());
	EXPECT_EQ(std::memcmp(&VU0, &before, sizeof(VU0)), 0) << std::hex << GetParam();
	EXPECT_EQ(cpuRegs.pc, pc);
}

INSTANTIATE_TEST_SUITE_P(Encodings, Cop2Empty,
	::testing::Values(Transfer(0, 1, 1), Transfer(3, 1, 1), Transfer(7, 1, 1), Transfer(15, 1, 1),
		Transfer(8, 4, 0), Transfer(8, 31, 0), Macro(0x33, XYZW, 1, 1, 1), Macro(0x36, XYZW, 1, 1, 1),
		Macro(0x3B, XYZW, 1, 1, 1), Macro2(10, 3, XYZW, 1, 1), Macro2(12, 2, XYZW, 1, 1),
		Macro2(12, 3, XYZW, 1, 1), Macro2(17, 0, XYZW, 1, 1), Macro2(31, 3, XYZW, 1, 1)));

TEST_F(Cop2, Cfc2SignExtendsAndKeepsUpperHalf)
{
	cpuRegs.GPR[2].ud[1] = 0x1111222233334444ull;
	VU0.VI[5].UL[0] = 0x80000000;
	Run(Transfer(2, 2, 5));
	EXPECT_EQ(cpuRegs.GPR[2].ud[0], 0xFFFFFFFF80000000ull);
	EXPECT_EQ(cpuRegs.GPR[2].ud[1], 0x1111222233334444ull);
	VU0.VI[5].UL[0] = 0x7FFFFFFF;
	Run(Transfer(2, 2, 5));
	EXPECT_EQ(cpuRegs.GPR[2].ud[0], 0x7FFFFFFFull);
}

// CTC2 of a value, then CFC2 of the same register.
struct ControlCase
{
	uint32_t fs;
	uint32_t written;
	uint32_t read;
};

class Cop2Control : public Cop2, public ::testing::WithParamInterface<ControlCase>
{
};

TEST_P(Cop2Control, KeepsOnlyTheImplementedBits)
{
	const ControlCase& c = GetParam();
	cpuRegs.GPR[3].ud[0] = c.written;
	Run(Transfer(6, 3, c.fs));
	cpuRegs.GPR[4].ud[0] = 0x5555;
	Run(Transfer(2, 4, c.fs));
	EXPECT_EQ(cpuRegs.GPR[4].uw[0], c.read) << "register " << c.fs << std::hex << " written " << c.written;
}

INSTANTIATE_TEST_SUITE_P(Registers, Cop2Control,
	::testing::Values(ControlCase{0, 0xFFFFFFFF, 0}, ControlCase{1, 0x12345, 0x2345},
		ControlCase{15, 0xFFFFFFFF, 0xFFFF}, ControlCase{16, 0xFFFFFFFF, 0xFC0},  // sticky bits only
		ControlCase{17, 0xFFFFFFFF, 0},                                            // MAC: read-only
		ControlCase{18, 0xFFFFFFFF, 0xFFFFFF}, ControlCase{19, 0xFFFFFFFF, 0x2E30}, // clip; fixed
		ControlCase{20, 0xFFFFFFFF, 0x7FFFFF}, ControlCase{21, 0xFFFFFFFF, 0xFFFFFFFF},  // R; I
		ControlCase{22, 0x3F800000, 0x3F800000}, ControlCase{23, 0xFFFFFFFF, 0},    // Q; P read-only
		ControlCase{24, 0xFFFFFFFF, 0x0C0C}, ControlCase{25, 0xFFFFFFFF, 0},         // fixed; reserved
		ControlCase{19, 0, 0x2E30}, ControlCase{24, 0, 0x0C0C},
		ControlCase{26, 0xFFFFFFFF, 0}, ControlCase{27, 0xFFFFFFFF, 0xFFFF},        // TPC; CMSAR0
		ControlCase{29, 0xFFFFFFFF, 0}, ControlCase{30, 0xFFFFFFFF, 0}));           // VPU-STAT; reserved

TEST_F(Cop2, Cfc2ReadsTpcInInstructions)
{
	VU0.VI[VuRegTpc].UL[0] = 0x1F8;
	Run(Transfer(2, 4, 26));
	EXPECT_EQ(cpuRegs.GPR[4].ud[0], 0x3Fu);
}

TEST_F(Cop2, Ctc2ClipIsTheFlagClipShifts)
{
	cpuRegs.GPR[3].ud[0] = 0x3F;
	Run(Transfer(6, 3, 18));
	Run(Macro2(7, 3, XYZW, 1, 2));  // CLIP of zeros: no judgement
	EXPECT_EQ(VU0.VI[VuRegClip].UL[0], 0xFC0u);
	cpuRegs.GPR[3].ud[0] = 0;
	Run(Transfer(6, 3, 18));
	VU0.VF[1].UL[0] = 0x40400000;  // 3 > |w| = 1
	VU0.VF[2].UL[3] = 0x3F800000;
	Run(Macro2(7, 3, XYZW, 1, 2));
	EXPECT_EQ(VU0.VI[VuRegClip].UL[0], 0x1u) << "cleared by CTC2, the next judgement starts from 0";
}

TEST_F(Cop2, Ctc2StatusClearsTheStickyBitsResultsOrInto)
{
	VU0.statusflag = 0xFCF;
	VU0.VI[VuRegStatus].UL[0] = 0xFCF;
	cpuRegs.GPR[3].ud[0] = 0x040;  // keep ZS only
	Run(Transfer(6, 3, 16));
	EXPECT_EQ(VU0.VI[VuRegStatus].UL[0], 0x04Fu);
	VU0.VF[1].UL[0] = 0x3F800000;
	Run(Macro(0x28, X, 3, 1, 1));  // 1 + 1: no flags
	EXPECT_EQ(VU0.VI[VuRegStatus].UL[0], 0x040u);
}

struct FbrstCase
{
	uint32_t value;
	uint32_t fbrst;
	uint32_t vpuStat;
	uint32_t vif0Stat;
	uint32_t vif1Stat;
};

class Cop2Fbrst : public Cop2, public ::testing::WithParamInterface<FbrstCase>
{
};

// The D/T enable bits are stored first; a unit's reset then clears its own.
TEST_P(Cop2Fbrst, StoresEnablesThenResets)
{
	vuVpuStat() = 0x0606;
	vuFbrst() = 0x0C0C;
	eeHwReg32(0x10003800) = 0x4;
	eeHwReg32(0x10003C00) = 0x4;
	cpuRegs.GPR[4].ud[0] = GetParam().value;
	Run(Transfer(6, 4, 28));
	EXPECT_EQ(vuFbrst(), GetParam().fbrst);
	EXPECT_EQ(vuVpuStat(), GetParam().vpuStat);
	EXPECT_EQ(eeHwReg32(0x10003800), GetParam().vif0Stat);
	EXPECT_EQ(eeHwReg32(0x10003C00), GetParam().vif1Stat);
	Run(Transfer(2, 5, 28));
	EXPECT_EQ(cpuRegs.GPR[5].uw[0], GetParam().fbrst) << "CFC2 reads what is stored";
}

INSTANTIATE_TEST_SUITE_P(Values, Cop2Fbrst,
	::testing::Values(FbrstCase{0xFFFFFFFF, 0, 0, 0, 0}, FbrstCase{0x0F0F, 0, 0, 0, 0},
		FbrstCase{0x0C0C, 0x0C0C, 0x0606, 4, 4}, FbrstCase{0x0000, 0x0000, 0x0606, 4, 4},
		FbrstCase{0x0006, 0x0000, 0x0600, 0, 4}, FbrstCase{0x0C02, 0x0C00, 0x0600, 0, 4},
		FbrstCase{0x0208, 0x0008, 0x0006, 4, 0}));

TEST_F(Cop2, Ctc2ToCmsar1StoresAndStartsVu1InInstructions)
{
	Program(VU1, {{0, UpperNop | BitI | BitE}, {0, UpperNop | BitI}}, 0x200);
	cpuRegs.GPR[5].ud[0] = 0x00010040;  // instruction 0x40: byte 0x200
	Run(Transfer(6, 5, 31));
	EXPECT_EQ(VU1.VI[VuRegTpc].UL[0], 0x210u);
	EXPECT_EQ(vuVpuStat() & 0x100, 0u);
	Run(Transfer(2, 6, 31));
	EXPECT_EQ(cpuRegs.GPR[6].ud[0], 0x40u) << "stored, 16 bits";

	vuVpuStat() |= 0x100;  // running: stored, but VU1 is not started again
	cpuRegs.GPR[5].ud[0] = 0x80;
	Run(Transfer(6, 5, 31));
	EXPECT_EQ(VU1.VI[VuRegTpc].UL[0], 0x210u);
	EXPECT_EQ(VU0.VI[31].UL[0], 0x80u);
}

struct CallCase
{
	uint32_t word;
	uint32_t cmsar0;
	uint32_t programAt;  // micro memory address the start address wraps to
	uint32_t tpcAfter;
};

class Cop2Call : public Cop2, public ::testing::WithParamInterface<CallCase>
{
};

TEST_P(Cop2Call, StartsVu0AtScaledAddress)
{
	VU0.VI[VuRegCmsar0].UL[0] = GetParam().cmsar0;
	eeHwReg32(0x10003800) = 0x4;
	Program(VU0, {{0, UpperNop | BitI | BitE}, {0, UpperNop | BitI}}, GetParam().programAt);
	Run(GetParam().word);
	EXPECT_EQ(VU0.VI[VuRegTpc].UL[0], GetParam().tpcAfter);
	EXPECT_EQ(vuVpuStat() & 1, 0u);
	EXPECT_EQ(eeHwReg32(0x10003800), 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, Cop2Call,
	::testing::Values(CallCase{Macro(0x38, 0, 0x1F, 0x1F, 0xF), 0, 0xFF8, 8},  // VCALLMS 0x7FFF: 0x3FFF8
		CallCase{Macro(0x38, 0, 1, 0, 0), 0, 8, 0x18},                           // VCALLMS 1: 8
		CallCase{Macro(0x39, 0, 0, 0, 0), 0x12345678, 0x3C0, 0x3D0}));            // 0x5678 * 8

TEST_F(Cop2, InterlockedTransferWaitsForMBitSliceAndChargesEe)
{
	// An endless loop whose branch pair carries the M bit; 6144 pairs per slice, no stalls.
	Program(VU0, {{Lower(LoB, 0, 0, 0, -1), UpperNop | BitM}, {LowerNop, UpperNop}});
	vuVpuStat() = 1;
	VU0.VF[7].UL[0] = 0x1234;
	cpuRegs.cycle = 100;
	Run(Transfer(1, 8, 7, 1));  // QMFC2.I t0, vf7
	EXPECT_EQ(cpuRegs.GPR[8].uw[0], 0x1234u);
	EXPECT_EQ(VU0.cycle, 6144u);
	EXPECT_EQ(cpuRegs.cycle, 100u + 2 * 6144);
	EXPECT_EQ(vuVpuStat() & 1, 1u) << "still running";
	const uint32_t cycleBefore = cpuRegs.cycle;
	Run(Transfer(1, 8, 7, 0));  // no interlock: VU0 is left alone
	EXPECT_EQ(VU0.cycle, 6144u);
	EXPECT_EQ(cpuRegs.cycle, cycleBefore);
	vu0ClearRunState();
}

#ifdef QUARN_GUEST_VU_DIR
TEST_F(Cop2, GuestProgramCallsMicroProgramAndBranches)
{
	std::string error;
	ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_VU_DIR) + "/vu_cop2_macro.elf", error)) << error;
	// VU0 program: VI1 rounds of (ISUBIU vi1, 1; nop; IBNE vi1, vi0 back; nop), then VF3 = VF1 + VF2.
	Program(VU0, {{Lower(LoISUBIU, 0, 1, 1, 1), UpperNop}, {LowerNop, UpperNop}, {Lower(LoIBNE, 0, 0, 1, -3), UpperNop},
		{LowerNop, UpperNop}, {LowerNop, Upper(OpADD, XYZW, 3, 1, 2) | BitE}, {LowerNop, UpperNop}});
	const Rig::RunResult result = Rig::Run(eeInterpCpu, false, 0, 100000);
	ASSERT_EQ(result.stop, Rig::Stop::Break);
	EXPECT_EQ(cpuRegs.GPR[8].ud[0], 0x41B0000041300000ull);  // (11, 22)
	EXPECT_EQ(cpuRegs.GPR[8].ud[1], 0x4230000042040000ull);  // (33, 44)
	EXPECT_EQ(cpuRegs.GPR[14].ud[0] & 1, 0u) << "VU0 idle after the wait";
	EXPECT_EQ(VU0.VI[1].UL[0], 0u);
	EXPECT_EQ(cpuRegs.GPR[9].ud[0], 0xF0u) << "MAC of VSUB: S of every field";
	EXPECT_EQ(cpuRegs.GPR[13].ud[0], 0x82u) << "status of VSUB: S and its sticky bit";
	EXPECT_EQ(cpuRegs.GPR[10].ud[0], 1u) << "BC2F taken";
	EXPECT_EQ(cpuRegs.GPR[11].ud[0], 5u) << "BC2T not taken";
	EXPECT_EQ(cpuRegs.GPR[12].ud[0], 1u) << "BC2TL not taken skips its slot";
	EXPECT_EQ(cpuRegs.GPR[15].ud[0], 5u) << "BC2FL taken runs its slot";
}

bool leaveAtEveryPoll()
{
	return true;
}

// An exit request at every poll of the waits: each leaves with the PC on the waiting QMFC2.I (or
// on the branch whose delay slot holds it), and resuming runs it again until it completes.
TEST_F(Cop2, ExitRequestLeavesAWaitBeforeTheInstruction)
{
	std::string error;
	ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_VU_DIR) + "/vu_cop2_wait.elf", error)) << error;
	Program(VU0, {{Lower(LoISUBIU, 0, 1, 1, 1), UpperNop}, {LowerNop, UpperNop}, {Lower(LoIBNE, 0, 0, 1, -3), UpperNop},
		{LowerNop, UpperNop}, {LowerNop, Upper(OpADD, XYZW, 3, 1, 2) | BitE}, {LowerNop, UpperNop}});
	bool (*savedHook)() = eeInterpShouldLeaveExecution;
	eeInterpShouldLeaveExecution = leaveAtEveryPoll;
	std::vector<uint32_t> exits;
	Rig::RunResult result{Rig::Stop::Budget, 0};
	for (int attempt = 0; attempt < 200 && result.stop != Rig::Stop::Break; attempt++)
	{
		try
		{
			result = Rig::Run(eeInterpCpu, false, 0, 1000);
		}
		catch (Exception::ExitCpuExecute&)
		{
			exits.push_back(cpuRegs.pc);
			EXPECT_EQ(cpuRegs.branch, 0u);
		}
	}
	eeInterpShouldLeaveExecution = savedHook;
	ASSERT_EQ(result.stop, Rig::Stop::Break);

	constexpr uint32_t QmfcT0 = Transfer(1, 8, 3, 1);  // qmfc2.i $t0, $vf3
	constexpr uint32_t QmfcT2 = Transfer(1, 10, 3, 1);
	bool plain = false, slot = false;
	for (uint32_t pc : exits)
	{
		const uint32_t word = eeVirtRead32(pc);
		plain |= word == QmfcT0;
		slot |= (word >> 26) == 0x04 && eeVirtRead32(pc + 4) == QmfcT2;  // b, then the wait in its slot
		const uint32_t before = eeVirtRead32(pc - 4);
		EXPECT_FALSE(before == QmfcT0 || before == QmfcT2) << std::hex << pc << ": left just past a wait";
	}
	EXPECT_TRUE(plain && slot) << exits.size() << " exits";
	EXPECT_EQ(cpuRegs.GPR[8].ud[0], 0x41B0000041300000ull);  // (11, 22)
	EXPECT_EQ(cpuRegs.GPR[8].ud[1], 0x4230000042040000ull);  // (33, 44)
	EXPECT_EQ(cpuRegs.GPR[10].ud[0], 0x41B0000041300000ull);
	EXPECT_EQ(cpuRegs.GPR[9].ud[0], 0u) << "the branch was taken once the slot completed";
}
#endif
} // namespace
