// Integer arithmetic, logic, shifts, moves, multiply/divide, HI/LO, SA, traps and exceptions of
// the interpreter; expected values are exact arithmetic written out by hand.

#include "InterpTestSupport.h"

using namespace eeTest;

namespace
{
	namespace fn
	{
	// Function codes of the SPECIAL group, held in the low six bits of the instruction word.
	// MulDivTable relies on that position when it masks a word with 0x3f to recognise the
	// multiplies.
	enum : uint32_t
	{
		SLL = 0, SRL = 2, SRA = 3, SLLV = 4, SRLV = 6, SRAV = 7, MOVZ = 10, MOVN = 11, SYSCALL = 12,
		BREAK = 13, SYNC = 15, MFHI = 16, MTHI = 17, MFLO = 18, MTLO = 19, DSLLV = 20, DSRLV = 22,
		DSRAV = 23, MULT = 24, MULTU = 25, DIV = 26, DIVU = 27, ADD = 32, ADDU = 33, SUB = 34, SUBU = 35,
		AND = 36, OR = 37, XOR = 38, NOR = 39, MFSA = 40, MTSA = 41, SLT = 42, SLTU = 43, DADD = 44,
		DADDU = 45, DSUB = 46, DSUBU = 47, TGE = 48, TGEU = 49, TLT = 50, TLTU = 51, TEQ = 52, TNE = 54,
		DSLL = 56, DSRL = 58, DSRA = 59, DSLL32 = 60, DSRL32 = 62, DSRA32 = 63,
	};
	}
	namespace op
	{
	// Primary opcodes, held in the top six bits of the instruction word.
	enum : uint32_t
	{
		ADDI = 8, ADDIU = 9, SLTI = 10, SLTIU = 11, ANDI = 12, ORI = 13, XORI = 14, LUI = 15, DADDI = 24,
		DADDIU = 25, PREF = 51,
	};
	}
	namespace ri
	{
	// REGIMM selectors, which sit in the field that other formats use for rt. That is why these
	// instructions name only one source register.
	enum : uint32_t
	{
		TGEI = 8, TGEIU = 9, TLTI = 10, TLTIU = 11, TEQI = 12, TNEI = 14, MTSAB = 24, MTSAH = 25,
	};
	}

	// Put into bits 64-127 before an instruction runs. Being neither zero nor a sign fill, it
	// shows up a routine that clears or extends into the upper half.
	constexpr uint64_t HighMark = 0x0123456789abcdefull;

	// Sources in r1 (rs) and r2 (rt); register forms write r3, immediate forms r4.
	struct AluCase
	{
		const char* what;
		uint32_t word;
		uint64_t rs;
		// Not read by the immediate forms, whose rows give 0 here.
		uint64_t rt;
		// Has to agree with the word: 3 for words built by R(), 4 for those built by I().
		// Otherwise the test would look at a register the instruction never writes.
		uint32_t dest;
		uint64_t expect;
	};

	// GoogleTest prints a parameter through this operator, so a failing row shows its description
	// and not raw bytes. It has to stay in the namespace of the type to be found.
	std::ostream& operator<<(std::ostream& os, const AluCase& c) { return os << c.what; }

	// For shifts the value comes from r2. The fixed forms take the amount from sa and ignore r1,
	// while the variable forms take it from r1.
	constexpr uint32_t R(uint32_t funct, uint32_t sa = 0) { return special(funct, 1, 2, 3, sa); }
	constexpr uint32_t I(uint32_t op, uint32_t imm) { return immediate(op, 1, 4, imm); }

	// Word operations sign-extend their 32-bit result: 0x7fffffff + 1 gives 0x80000000, stored as
	// 0xffffffff80000000. Variable word shifts use five bits of the amount, so 33 shifts by 1, and
	// the doubleword ones use six. SLTIU sign-extends its immediate before the unsigned compare,
	// which turns 0xffff into all ones. A MOVZ or MOVN that does not move expects 0 because the
	// fixture zeroed r3.
	const AluCase aluCases[] = {
		{"ADDU wraps into a sign-extended word", R(fn::ADDU), 0x7fffffff, 1, 3, 0xffffffff80000000ull},
		{"ADDU reads only the words", R(fn::ADDU), 0x1234567800000001ull, 0xffffffff00000002ull, 3, 3},
		{"ADD without overflow", R(fn::ADD), 0xffffffff, 1, 3, 0},
		{"SUB minus one minus min", R(fn::SUB), 0xffffffff, 0x80000000, 3, 0x7fffffff},
		{"SUBU wraps", R(fn::SUBU), 0, 1, 3, 0xffffffffffffffffull},
		{"ADDI negative immediate", I(op::ADDI, 0xffff), 0, 0, 4, 0xffffffffffffffffull},
		{"ADDIU ignores the upper word", I(op::ADDIU, 1), 0x12345678ffffffffull, 0, 4, 0},
		{"DADDU wraps past max", R(fn::DADDU), 0x7fffffffffffffffull, 1, 3, 0x8000000000000000ull},
		{"DADD of opposite signs", R(fn::DADD), 0x8000000000000000ull, 0x7fffffffffffffffull, 3, 0xffffffffffffffffull},
		{"DSUB minus one minus min", R(fn::DSUB), 0xffffffffffffffffull, 0x8000000000000000ull, 3, 0x7fffffffffffffffull},
		{"DSUBU wraps", R(fn::DSUBU), 0, 1, 3, 0xffffffffffffffffull},
		{"DADDI sign-extends to 64 bits", I(op::DADDI, 0xffff), 0x100000000ull, 0, 4, 0xffffffffull},
		{"DADDIU wraps", I(op::DADDIU, 1), 0xffffffffffffffffull, 0, 4, 0},
		{"AND", R(fn::AND), 0xff00ff00ff00ff00ull, 0x0ff00ff00ff00ff0ull, 3, 0x0f000f000f000f00ull},
		{"OR", R(fn::OR), 0xff00000000000000ull, 0x00000000000000ffull, 3, 0xff000000000000ffull},
		{"XOR", R(fn::XOR), 0xffffffffffffffffull, 0x00000000ffffffffull, 3, 0xffffffff00000000ull},
		{"NOR", R(fn::NOR), 0, 0, 3, 0xffffffffffffffffull},
		{"ANDI clears bits 16-63", I(op::ANDI, 0x8001), 0xffffffffffffffffull, 0, 4, 0x8001},
		{"ORI keeps bits 16-63", I(op::ORI, 0x8000), 0xffff000000000001ull, 0, 4, 0xffff000000008001ull},
		{"XORI keeps bits 16-63", I(op::XORI, 0xffff), 0x8000000000001234ull, 0, 4, 0x800000000000edcbull},
		{"LUI sign-extends", I(op::LUI, 0x8000), 0, 0, 4, 0xffffffff80000000ull},
		{"SLT signed", R(fn::SLT), 0xffffffffffffffffull, 0, 3, 1},
		{"SLT 64-bit", R(fn::SLT), 0x100000000ull, 0xffffffffull, 3, 0},
		{"SLTU unsigned", R(fn::SLTU), 0xffffffffffffffffull, 0, 3, 0},
		{"SLTI against minus one", I(op::SLTI, 0xffff), 0xfffffffffffffffeull, 0, 4, 1},
		{"SLTIU 0xFFFF below all ones", I(op::SLTIU, 0xffff), 0xfffffffffffffffeull, 0, 4, 1},
		{"SLTIU 0xFFFF not below itself", I(op::SLTIU, 0xffff), 0xffffffffffffffffull, 0, 4, 0},
		{"SLL by 0 sign-extends", R(fn::SLL, 0), 0, 0x80000000, 3, 0xffffffff80000000ull},
		{"SLL by 31", R(fn::SLL, 31), 0, 0x3, 3, 0xffffffff80000000ull},
		{"SRL by 0 sign-extends", R(fn::SRL, 0), 0, 0x80000000, 3, 0xffffffff80000000ull},
		{"SRL by 1 clears bit 31", R(fn::SRL, 1), 0, 0xffffffff, 3, 0x7fffffff},
		{"SRL by 31", R(fn::SRL, 31), 0, 0x80000000, 3, 1},
		{"SRA by 31", R(fn::SRA, 31), 0, 0x80000000, 3, 0xffffffffffffffffull},
		{"SRA reads only the word", R(fn::SRA, 4), 0, 0x7fffffff00000000ull, 3, 0},
		{"SLLV masks the amount to 5 bits", R(fn::SLLV), 33, 0x40000000, 3, 0xffffffff80000000ull},
		{"SRLV by 32 is by 0", R(fn::SRLV), 32, 0x80000000, 3, 0xffffffff80000000ull},
		{"SRAV by 63 is by 31", R(fn::SRAV), 63, 0x80000000, 3, 0xffffffffffffffffull},
		{"DSLL by 31", R(fn::DSLL, 31), 0, 1, 3, 0x80000000ull},
		{"DSRL by 0", R(fn::DSRL, 0), 0, 0x8000000000000001ull, 3, 0x8000000000000001ull},
		{"DSRA by 31", R(fn::DSRA, 31), 0, 0x8000000000000000ull, 3, 0xffffffff00000000ull},
		{"DSLL32 by 31 shifts by 63", R(fn::DSLL32, 31), 0, 1, 3, 0x8000000000000000ull},
		{"DSRL32 by 31 shifts by 63", R(fn::DSRL32, 31), 0, 0x8000000000000000ull, 3, 1},
		{"DSRA32 by 31 shifts by 63", R(fn::DSRA32, 31), 0, 0x8000000000000000ull, 3, 0xffffffffffffffffull},
		{"DSRA32 by 0 shifts by 32", R(fn::DSRA32, 0), 0, 0x8000000100000000ull, 3, 0xffffffff80000001ull},
		{"DSLLV by 64 is by 0", R(fn::DSLLV), 64, 0x1234, 3, 0x1234},
		{"DSLLV by 63", R(fn::DSLLV), 63, 1, 3, 0x8000000000000000ull},
		{"DSRLV by 63", R(fn::DSRLV), 63, 0x8000000000000000ull, 3, 1},
		{"DSRAV by 63", R(fn::DSRAV), 63, 0x8000000000000000ull, 3, 0xffffffffffffffffull},
		{"MOVZ moves on zero", R(fn::MOVZ), 0x1122334455667788ull, 0, 3, 0x1122334455667788ull},
		{"MOVZ tests all 64 bits", R(fn::MOVZ), 0x1122334455667788ull, 0x100000000ull, 3, 0},
		{"MOVN moves on upper-word nonzero", R(fn::MOVN), 0x1122334455667788ull, 0x100000000ull, 3, 0x1122334455667788ull},
		{"MOVN keeps on zero", R(fn::MOVN), 0x1122334455667788ull, 0, 3, 0},
	};

	class AluTable : public RegisterFileTest, public ::testing::WithParamInterface<AluCase>
	{
	};
} // namespace

TEST_P(AluTable, ResultAndUpperHalf)
{
	const AluCase& c = GetParam();
	gpr(1) = c.rs;
	gpr(2) = c.rt;
	// Only the destination is marked, since it is the one register whose upper half the
	// instruction could disturb by writing its result.
	gprHigh(c.dest) = HighMark;
	execute(c.word);
	EXPECT_EQ(gpr(c.dest), c.expect) << std::hex << gpr(c.dest);
	EXPECT_EQ(gprHigh(c.dest), HighMark);
	// execute() does not advance the pc. It stays at the value from SetUp() unless the instruction
	// raises an exception and redirects it to a vector.
	EXPECT_EQ(cpuRegs.pc, InstrAddr + 4) << "no exception";
}

INSTANTIATE_TEST_SUITE_P(Integer, AluTable, ::testing::ValuesIn(aluCases));

namespace
{
	// There is no expected result: an overflowing instruction must leave its destination as it
	// was.
	struct OverflowCase
	{
		const char* what;
		uint32_t word;
		uint64_t rs;
		uint64_t rt;
	};

	std::ostream& operator<<(std::ostream& os, const OverflowCase& c) { return os << c.what; }

	// An addition overflows when both operands share a sign that the result lacks, a subtraction
	// when the operands differ in sign and the result's sign differs from the first. Zero minus
	// min is such a case, as 0 - (-2^31) = 2^31 exceeds the largest word, 2^31 - 1.
	const OverflowCase overflowCases[] = {
		{"ADD max plus one", R(fn::ADD), 0x7fffffff, 1},
		{"ADD min plus min", R(fn::ADD), 0x80000000, 0x80000000},
		{"ADDI reads only the word of rs", I(op::ADDI, 1), 0x000000017fffffffull, 0},
		{"ADDI min minus one", I(op::ADDI, 0xffff), 0xffffffff80000000ull, 0},
		{"SUB zero minus min", R(fn::SUB), 0, 0x80000000},
		{"SUB min minus one", R(fn::SUB), 0x80000000, 1},
		{"DADD max plus one", R(fn::DADD), 0x7fffffffffffffffull, 1},
		{"DADD min plus minus one", R(fn::DADD), 0x8000000000000000ull, 0xffffffffffffffffull},
		{"DADDI max plus one", I(op::DADDI, 1), 0x7fffffffffffffffull, 0},
		{"DSUB min minus one", R(fn::DSUB), 0x8000000000000000ull, 1},
		{"DSUB zero minus min", R(fn::DSUB), 0, 0x8000000000000000ull},
		{"DSUB max minus minus one", R(fn::DSUB), 0x7fffffffffffffffull, 0xffffffffffffffffull},
	};

	class OverflowTable : public RegisterFileTest, public ::testing::WithParamInterface<OverflowCase>
	{
	};
} // namespace

TEST_P(OverflowTable, RaisesIntegerOverflowAndKeepsTheDestination)
{
	const OverflowCase& c = GetParam();
	gpr(1) = c.rs;
	gpr(2) = c.rt;
	// Both possible destinations get a mark, r3 for the register forms and r4 for the immediate
	// ones, so one test body serves every row.
	gpr(3) = 0x5555;
	gpr(4) = 0x6666;
	execute(c.word);
	EXPECT_EQ(gpr(3), 0x5555u);
	EXPECT_EQ(gpr(4), 0x6666u);
	// The exception code starts at bit 2 of Cause: integer overflow is 12, and 12 << 2 = 0x30.
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x30u);
	// EPC names the faulting instruction itself, although the pc already stood four bytes past it
	// when the routine ran.
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], InstrAddr);
	EXPECT_EQ(cpuRegs.pc, GeneralVector);
	EXPECT_TRUE(cpuRegs.CP0[Cop0::Status] & Cop0Bits::EXL);
}

INSTANTIATE_TEST_SUITE_P(Integer, OverflowTable, ::testing::ValuesIn(overflowCases));

using IntegerExceptions = RegisterFileTest;

TEST_F(IntegerExceptions, OverflowWithBevUsesTheBootVector)
{
	// BEV is the only Status bit set. With EXL and ERL clear, EPC is still recorded, and only the
	// vector differs from the table test.
	cpuRegs.CP0[Cop0::Status] = Cop0Bits::BEV;
	gpr(1) = 0x7fffffff;
	gpr(2) = 1;
	execute(R(fn::ADD));
	EXPECT_EQ(cpuRegs.pc, BootGeneralVector);
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], InstrAddr);
}

TEST_F(IntegerExceptions, OverflowIntoRegisterZeroStillRaises)
{
	gpr(1) = 0x7fffffff;
	gpr(2) = 1;
	// Discarding the result must not discard the overflow check: the sum 0x7fffffff + 1 still
	// raises with rd = 0.
	execute(special(fn::ADD, 1, 2, 0));
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x30u);
	EXPECT_EQ(gpr(0), 0u);
}

TEST_F(IntegerExceptions, RegisterZeroIsNeverWritten)
{
	gpr(1) = 5;
	gpr(2) = 6;
	// The operands 5 and 6 keep ADD from overflowing, so the pc check below holds for it too. MULT
	// belongs here because it also copies LO, here 30, into rd.
	for (uint32_t word : {special(fn::ADDU, 1, 2, 0), special(fn::ADD, 1, 2, 0), immediate(op::LUI, 0, 0, 0x1234),
			 special(fn::DSLL32, 0, 2, 0, 3), special(fn::MFSA, 0, 0, 0), special(fn::MULT, 1, 2, 0)})
	{
		execute(word);
		EXPECT_EQ(gpr(0), 0u) << std::hex << word;
		EXPECT_EQ(cpuRegs.pc, InstrAddr + 4);
	}
}

namespace
{
	// r1 and r2 hold n and m; HI and LO carry marks in their pipeline-1 halves.
	struct MulDivCase
	{
		const char* what;
		uint32_t word;
		uint64_t rs;
		uint64_t rt;
		// LO takes the low product word or the quotient, HI the high product word or the
		// remainder. Each is a 32-bit value sign-extended to 64 bits, even for the unsigned
		// instructions.
		uint64_t lo;
		uint64_t hi;
	};

	std::ostream& operator<<(std::ostream& os, const MulDivCase& c) { return os << c.what; }

	// 0xffffffff squared is 0xfffffffe00000001, so LO is 1 and HI is 0xfffffffe sign-extended.
	// Signed division truncates toward zero: -7 / 2 leaves quotient -3 and remainder -1. Division
	// by zero raises nothing: HI receives the dividend, and LO becomes -1, or 1 when DIV has a
	// negative dividend. Min divided by -1 wraps back to min with remainder 0.
	const MulDivCase mulDivCases[] = {
		{"MULT max by two", R(fn::MULT), 0x7fffffff, 2, 0xfffffffffffffffeull, 0},
		{"MULT negative", R(fn::MULT), 0xffffffff, 0x80000000, 0xffffffff80000000ull, 0},
		{"MULT min by min", R(fn::MULT), 0x80000000, 0x80000000, 0, 0x40000000},
		{"MULT reads only the words", R(fn::MULT), 0x1111111100000003ull, 0x2222222200000005ull, 15, 0},
		{"MULTU all ones squared", R(fn::MULTU), 0xffffffff, 0xffffffff, 1, 0xfffffffffffffffeull},
		{"MULTU sign-extends the low half", R(fn::MULTU), 0x80000000, 1, 0xffffffff80000000ull, 0},
		{"DIV min by minus one", special(fn::DIV, 1, 2, 0), 0x80000000, 0xffffffff, 0xffffffff80000000ull, 0},
		{"DIV seven by zero", special(fn::DIV, 1, 2, 0), 7, 0, 0xffffffffffffffffull, 7},
		{"DIV minus seven by zero", special(fn::DIV, 1, 2, 0), 0xfffffff9, 0, 1, 0xfffffffffffffff9ull},
		{"DIV minus seven by two", special(fn::DIV, 1, 2, 0), 0xfffffff9, 2, 0xfffffffffffffffdull, 0xffffffffffffffffull},
		{"DIV seven by minus two", special(fn::DIV, 1, 2, 0), 7, 0xfffffffe, 0xfffffffffffffffdull, 1},
		{"DIVU all ones by one", special(fn::DIVU, 1, 2, 0), 0xffffffff, 1, 0xffffffffffffffffull, 0},
		{"DIVU five by zero", special(fn::DIVU, 1, 2, 0), 5, 0, 0xffffffffffffffffull, 5},
		{"DIVU remainder with bit 31", special(fn::DIVU, 1, 2, 0), 0xffffffff, 0xfffffffe, 1, 1},
		{"DIVU large remainder", special(fn::DIVU, 1, 2, 0), 0x80000001, 0x80000002, 0, 0xffffffff80000001ull},
	};

	class MulDivTable : public RegisterFileTest, public ::testing::WithParamInterface<MulDivCase>
	{
	};
} // namespace

TEST_P(MulDivTable, HiLoPipelineZero)
{
	const MulDivCase& c = GetParam();
	gpr(1) = c.rs;
	gpr(2) = c.rt;
	// A mark in rd, which a divide has to leave alone and a multiply has to replace.
	gpr(3) = 0x77;
	cpuRegs.HI.ud[1] = HighMark;
	// The complement of the HI mark, so that an exchange of the two upper halves would be noticed.
	cpuRegs.LO.ud[1] = ~HighMark;
	execute(c.word);
	EXPECT_EQ(cpuRegs.LO.ud[0], c.lo) << std::hex << cpuRegs.LO.ud[0];
	EXPECT_EQ(cpuRegs.HI.ud[0], c.hi) << std::hex << cpuRegs.HI.ud[0];
	EXPECT_EQ(cpuRegs.HI.ud[1], HighMark);
	EXPECT_EQ(cpuRegs.LO.ud[1], ~HighMark);
	// The multiplies copy LO into rd; the divides never write rd.
	const bool isMult = (c.word & 0x3f) == fn::MULT || (c.word & 0x3f) == fn::MULTU;
	// rd is compared with the full sign-extended LO value, not just its low word.
	EXPECT_EQ(gpr(3), isMult ? c.lo : 0x77u);
}

INSTANTIATE_TEST_SUITE_P(Integer, MulDivTable, ::testing::ValuesIn(mulDivCases));

using HiLoMoves = RegisterFileTest;

TEST_F(HiLoMoves, TransfersTouchOnlyTheLowDoublewords)
{
	gpr(1) = 0xaaaaaaaabbbbbbbbull;
	// Differs from the marks in HI and LO, so a move that copied all 128 bits of r1 would change
	// their upper halves visibly.
	gprHigh(1) = 0x1111;
	cpuRegs.HI.ud[1] = 0x2222;
	cpuRegs.LO.ud[1] = 0x3333;
	execute(special(fn::MTHI, 1, 0, 0));
	execute(special(fn::MTLO, 1, 0, 0));
	EXPECT_EQ(cpuRegs.HI.ud[0], 0xaaaaaaaabbbbbbbbull);
	EXPECT_EQ(cpuRegs.LO.ud[0], 0xaaaaaaaabbbbbbbbull);
	EXPECT_EQ(cpuRegs.HI.ud[1], 0x2222u);
	EXPECT_EQ(cpuRegs.LO.ud[1], 0x3333u);

	// Two different values tell MFHI and MFLO apart; after the moves above, HI and LO held the
	// same number.
	cpuRegs.HI.ud[0] = 0x10;
	cpuRegs.LO.ud[0] = 0x20;
	gprHigh(5) = 0x4444;
	gprHigh(6) = 0x5555;
	execute(special(fn::MFHI, 0, 0, 5));
	execute(special(fn::MFLO, 0, 0, 6));
	EXPECT_EQ(gpr(5), 0x10u);
	EXPECT_EQ(gpr(6), 0x20u);
	EXPECT_EQ(gprHigh(5), 0x4444u);
	EXPECT_EQ(gprHigh(6), 0x5555u);
}

TEST_F(HiLoMoves, ShiftAmountRegister)
{
	struct Case
	{
		uint32_t word;
		uint64_t rs;
		uint32_t sa;
	};
	// MTSA keeps the low four bits, so 0x13 gives 3. MTSAB XORs the low four bits of register and
	// immediate: 5 ^ 3 = 6. MTSAH XORs the low three bits and doubles the result, turning a
	// halfword count into bytes: 0x12 has low bits 2, 2 ^ 1 = 3, and sa becomes 6.
	const Case cases[] = {
		{special(fn::MTSA, 1, 0, 0), 0x13, 3},
		{special(fn::MTSA, 1, 0, 0), 0xfffffff0, 0},
		{regimm(ri::MTSAB, 1, 3), 5, 6},
		{regimm(ri::MTSAB, 1, 0xfff0), 0xf, 0xf},
		{regimm(ri::MTSAH, 1, 7), 0, 14},
		{regimm(ri::MTSAH, 1, 8), 0, 0},
		{regimm(ri::MTSAH, 1, 1), 0x12, 6},
	};
	for (const Case& c : cases)
	{
		gpr(1) = c.rs;
		execute(c.word);
		EXPECT_EQ(cpuRegs.sa, c.sa) << std::hex << c.word << " rs " << c.rs;
	}
	// With r0 as the source the immediate alone decides: 7 doubled is the 14 that MFSA reads back.
	execute(regimm(ri::MTSAH, 0, 7));
	// Starting from all ones proves that MFSA replaces the whole low doubleword and does not just
	// merge a few bits.
	gpr(3) = 0xffffffffffffffffull;
	gprHigh(3) = 0x99;
	execute(special(fn::MFSA, 0, 0, 3));
	EXPECT_EQ(gpr(3), 14u);
	EXPECT_EQ(gprHigh(3), 0x99u);
}

namespace
{
	struct TrapCase
	{
		const char* what;
		uint32_t word;
		uint64_t rs;
		uint64_t rt;
		bool traps;
	};

	std::ostream& operator<<(std::ostream& os, const TrapCase& c) { return os << c.what; }

	// The destination field is passed as 0, since a trap has no result register.
	constexpr uint32_t T(uint32_t funct) { return special(funct, 1, 2, 0); }
	constexpr uint32_t TI(uint32_t slot, uint32_t imm) { return regimm(slot, 1, imm); }

	// The compares use all 64 bits: 0x100000007 and 7 share a low word, yet TEQ does not trap.
	// Immediates are sign-extended even for the unsigned forms, so 0xffff means all ones. TLTIU
	// therefore traps for 0 and for 0xfffffffffffffffe, but not for all ones itself.
	const TrapCase trapCases[] = {
		{"TEQ equal", T(fn::TEQ), 7, 7, true},
		{"TEQ differs in the upper word", T(fn::TEQ), 0x100000007ull, 7, false},
		{"TNE equal", T(fn::TNE), 7, 7, false},
		{"TNE different", T(fn::TNE), 7, 8, true},
		{"TGE 64-bit signed", T(fn::TGE), 0x100000000ull, 0xffffffff, true},
		{"TGEU 64-bit unsigned", T(fn::TGEU), 0x100000000ull, 0xffffffff, true},
		{"TLT 64-bit", T(fn::TLT), 0x100000000ull, 0xffffffff, false},
		{"TLT negative", T(fn::TLT), 0xffffffffffffffffull, 0, true},
		{"TLTU negative is large", T(fn::TLTU), 0xffffffffffffffffull, 0, false},
		{"TGE equal", T(fn::TGE), 3, 3, true},
		{"TGEI minus one against zero", TI(ri::TGEI, 0), 0xffffffffffffffffull, 0, false},
		{"TGEIU 0xFFFF all ones", TI(ri::TGEIU, 0xffff), 0xffffffffffffffffull, 0, true},
		{"TGEIU 0xFFFF one below", TI(ri::TGEIU, 0xffff), 0xfffffffffffffffeull, 0, false},
		{"TLTIU 0xFFFF one below", TI(ri::TLTIU, 0xffff), 0xfffffffffffffffeull, 0, true},
		{"TLTIU 0xFFFF zero", TI(ri::TLTIU, 0xffff), 0, 0, true},
		{"TLTIU 0xFFFF all ones", TI(ri::TLTIU, 0xffff), 0xffffffffffffffffull, 0, false},
		{"TLTI minus two below minus one", TI(ri::TLTI, 0xffff), 0xfffffffffffffffeull, 0, true},
		{"TEQI minus one", TI(ri::TEQI, 0xffff), 0xffffffffffffffffull, 0, true},
		{"TEQI upper word counts", TI(ri::TEQI, 0xffff), 0xffffffffull, 0, false},
		{"TNEI equal", TI(ri::TNEI, 5), 5, 0, false},
	};

	class TrapTable : public RegisterFileTest, public ::testing::WithParamInterface<TrapCase>
	{
	};
} // namespace

TEST_P(TrapTable, TrapsExactlyWhenTheConditionHolds)
{
	const TrapCase& c = GetParam();
	gpr(1) = c.rs;
	gpr(2) = c.rt;
	execute(c.word);
	if (c.traps)
	{
		// The trap code is 13, and 13 << 2 = 0x34.
		EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x34u);
		EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], InstrAddr);
		EXPECT_EQ(cpuRegs.pc, GeneralVector);
	}
	else
	{
		// Cause is still the zero written by SetUp(), which shows that no exception was entered.
		EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0u);
		EXPECT_EQ(cpuRegs.pc, InstrAddr + 4);
	}
}

INSTANTIATE_TEST_SUITE_P(Integer, TrapTable, ::testing::ValuesIn(trapCases));

using SystemInstructions = RegisterFileTest;

TEST_F(SystemInstructions, BreakAndSyscallRaiseTheirCodes)
{
	execute(special(fn::BREAK, 0, 0, 0));
	// Break is code 9, giving 9 << 2 = 0x24; the system call below is code 8, giving 0x20.
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x24u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], InstrAddr);
	EXPECT_EQ(cpuRegs.pc, GeneralVector);

	// Returns to a clean state between the two exceptions. The first one left EXL set and the pc
	// at the vector, and with EXL set the second would not record its own EPC.
	SetUp();
	gpr(3) = 0x3c;  // an ordinary kernel call number
	execute(special(fn::SYSCALL, 0, 0, 0));
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x20u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], InstrAddr);
	EXPECT_EQ(cpuRegs.pc, GeneralVector);
}

TEST_F(SystemInstructions, ExceptionWithExlSetKeepsEpcAndStatus)
{
	// EXL set means an exception is already being handled. A second one must not overwrite the EPC
	// that the first handler returns through, but Cause and the pc still change.
	const uint32_t status = Cop0Bits::EXL | Cop0Bits::IE;
	cpuRegs.CP0[Cop0::Status] = status;
	cpuRegs.CP0[Cop0::EPC] = 0xdead0000;
	execute(special(fn::BREAK, 0, 0, 0));
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], 0xdead0000u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Status], status);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x24u);
	EXPECT_EQ(cpuRegs.pc, GeneralVector);
}

TEST_F(SystemInstructions, ExceptionWithErlSetRestartsAtReset)
{
	// With ERL set the exception goes to the reset address and not to the general vector. Status
	// and EPC stay untouched, while Cause still receives the trap code.
	const uint32_t status = Cop0Bits::ERL;
	cpuRegs.CP0[Cop0::Status] = status;
	cpuRegs.CP0[Cop0::EPC] = 0x1234;
	// Equal operands make the TEQ below trap.
	gpr(1) = 1;
	gpr(2) = 1;
	execute(special(fn::TEQ, 1, 2, 0));
	EXPECT_EQ(cpuRegs.pc, 0xbfc00000u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Status], status);
	EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], 0x1234u);
	EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x34u);
}

TEST_F(SystemInstructions, SyncAndPrefChangeNothing)
{
	// Gives each register a different value, such as 0x0101010101010101 in r1 and
	// 0x1f1f1f1f1f1f1f1f in r31, so that a stray write or swap is visible.
	for (uint32_t n = 0; n < 32; ++n)
		cpuRegs.GPR[n].ud[0] = n * 0x0101010101010101ull;
	cpuRegs.GPR[0].ud[0] = 0;
	R5900RegisterFile before = cpuRegs;
	for (uint32_t word : {special(fn::SYNC, 0, 0, 0), immediate(op::PREF, 1, 0, 0x40)})
	{
		// execute() stores the word in cpuRegs.code, so the snapshot needs the same word or the
		// comparison would fail on that field alone.
		before.code = word;
		execute(word);
		// Comparing the whole structure covers the pc, CP0, HI, LO and sa as well as the general
		// registers.
		EXPECT_EQ(std::memcmp(&before, &cpuRegs, sizeof(cpuRegs)), 0) << std::hex << word;
	}
}
