// The integer recompilers against the interpreter: every instruction form over a table of
// operands, each source once a constant known to the compiler (built in the same block) and once
// a value loaded from memory; partial-word loads and stores at every byte offset; branches taken
// and not taken in every form. Registers, HI/LO and the result area must agree.
//
// Left out, as specified for generated code: the overflow-trapping forms (ADD, SUB, DADD, DSUB,
// ADDI, DADDI) raise no overflow exception and misaligned accesses no address error, so only the
// non-trapping forms and aligned accesses are compared.
#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "memory/Memory.h"
#include "Rig.h"
#include "hw/EeHwRegisters.h"
#include "memory/vtlb.h"
#include "vu/VuRegisters.h"
#include "TestSupport/MipsEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace MipsEncoding;

constexpr uint32_t CodeBase = 0x00100000;
constexpr uint32_t DataBase = 0x80180000;   // operands, then the result area's address
constexpr uint32_t ResultBase = 0x80181000; // 8 bytes per stored result
constexpr uint32_t ResultBytes = 0x2000;

uint32_t mmi(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd)
{
	return (0x1Cu << 26) | (rs << 21) | (rt << 16) | (rd << 11) | funct;
}

class Program
{
public:
	std::vector<uint32_t> words;
	uint32_t resultOffset = 0;

	void emit(uint32_t w) { words.push_back(w); }

	// r := value, every step foldable by the recompiler's constant propagation.
	void loadConst(int r, uint64_t value)
	{
		const uint32_t hi = uint32_t(value >> 32), lo = uint32_t(value);
		emit(immediate(0x0D, zero, r, hi >> 16));
		emit(special(0x38, 0, r, r, 16));  // dsll r, r, 16
		emit(immediate(0x0D, r, r, hi & 0xFFFF));
		emit(special(0x3C, 0, r, r, 0));   // dsll32 r, r, 0
		emit(immediate(0x0D, zero, at, lo >> 16));
		emit(special(0x38, 0, at, at, 16));
		emit(immediate(0x0D, at, at, lo & 0xFFFF));
		emit(special(0x25, r, at, r));     // or r, r, at
	}

	void ld(int rt, int base, int16_t offset) { emit(immediate(0x37, base, rt, uint16_t(offset))); }
	void sd(int rt, int base, int16_t offset) { emit(immediate(0x3F, base, rt, uint16_t(offset))); }

	// Stores r to the next result slot through a1.
	void result(int r)
	{
		sd(r, a1, int16_t(resultOffset));
		resultOffset += 8;
	}

	void finish() { emit(special(0x0D, 0, 0, 0)); }

	// a0 := the operand area, a1 := the result area, and the four registers of a random chain
	// loaded from the first operands.
	void startChain(const int (&pool)[4])
	{
		emit(immediate(0x0F, 0, a0, DataBase >> 16));
		emit(immediate(0x0F, 0, a1, ResultBase >> 16));
		emit(immediate(0x0D, a1, a1, ResultBase & 0xFFFF));
		for (int i = 0; i < 4; i++)
			ld(pool[i], a0, int16_t(8 * i));
	}
};

struct Outcome
{
	std::vector<std::string> registers;
	std::vector<uint8_t> results;
};

std::vector<std::string> lines(const std::string& text)
{
	std::vector<std::string> out;
	size_t start = 0;
	for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
		out.push_back(text.substr(start, end - start));
	return out;
}

uint8_t* ram(uint32_t address)
{
	return eeMemory->mainRam + (address & 0x1FFFFFF);
}

Outcome run(const Program& program, const std::vector<uint64_t>& data, const EeCpuProvider& provider,
	void (*prepare)() = nullptr)
{
	std::string error;
	Rig::ResetMachine();
	if (prepare)
		prepare();
	std::memset(ram(DataBase), 0, 0x1000 + ResultBytes);
	std::memcpy(ram(DataBase), data.data(), data.size() * 8);
	std::vector<uint8_t> image(program.words.size() * 4);
	std::memcpy(image.data(), program.words.data(), image.size());
	EXPECT_TRUE(Rig::LoadFlat(image, CodeBase, error)) << error;
	const Rig::RunResult result = Rig::Run(provider, false, 0, 1000000);
	EXPECT_EQ(result.stop, Rig::Stop::Break);
	const uint8_t* r = ram(ResultBase);
	return {lines(Rig::DumpRegisters()), std::vector<uint8_t>(r, r + ResultBytes)};
}

void expectSame(const Program& program, const std::vector<uint64_t>& data, const std::string& what,
	const std::vector<std::string>& skipped = {}, void (*prepare)() = nullptr)
{
	const Outcome interp = run(program, data, eeInterpCpu, prepare);
	const Outcome rec = run(program, data, eeRecCpu, prepare);
	ASSERT_EQ(interp.registers.size(), rec.registers.size());
	for (size_t i = 0; i < interp.registers.size(); i++)
	{
		bool skip = false;
		for (const std::string& s : skipped)
			skip |= interp.registers[i].rfind(s + "=", 0) == 0;
		if (!skip)
		{
			EXPECT_EQ(rec.registers[i], interp.registers[i]) << what;
		}
	}
	for (uint32_t i = 0; i < ResultBytes; i += 8)
	{
		uint64_t a, b;
		std::memcpy(&a, &interp.results[i], 8);
		std::memcpy(&b, &rec.results[i], 8);
		EXPECT_EQ(b, a) << what << ": result slot " << i / 8;
	}
}

struct Form
{
	const char* name;
	uint32_t word;  // rd = t0, rs = s0, rt = s1 (or sa/imm filled in by the builder)
	enum Kind { ThreeReg, Imm, ShiftImm, HiLo, Pipe1HiLo } kind;
};

std::vector<Form> forms()
{
	auto r3 = [](uint32_t funct) { return special(funct, s0, s1, t0); };
	return {
		{"ADDU", r3(0x21), Form::ThreeReg}, {"SUBU", r3(0x23), Form::ThreeReg}, {"DADDU", r3(0x2D), Form::ThreeReg},
		{"DSUBU", r3(0x2F), Form::ThreeReg}, {"AND", r3(0x24), Form::ThreeReg}, {"OR", r3(0x25), Form::ThreeReg},
		{"XOR", r3(0x26), Form::ThreeReg}, {"NOR", r3(0x27), Form::ThreeReg}, {"SLT", r3(0x2A), Form::ThreeReg},
		{"SLTU", r3(0x2B), Form::ThreeReg}, {"SLLV", special(4, s1, s0, t0), Form::ThreeReg},
		{"SRLV", special(6, s1, s0, t0), Form::ThreeReg}, {"SRAV", special(7, s1, s0, t0), Form::ThreeReg},
		{"DSLLV", special(0x14, s1, s0, t0), Form::ThreeReg}, {"DSRLV", special(0x16, s1, s0, t0), Form::ThreeReg},
		{"DSRAV", special(0x17, s1, s0, t0), Form::ThreeReg}, {"MOVZ", r3(0x0A), Form::ThreeReg},
		{"MOVN", r3(0x0B), Form::ThreeReg},
		{"MULT", r3(0x18), Form::HiLo}, {"MULTU", r3(0x19), Form::HiLo}, {"DIV", special(0x1A, s0, s1, 0), Form::HiLo},
		{"DIVU", special(0x1B, s0, s1, 0), Form::HiLo}, {"MULT1", mmi(0x18, s0, s1, t0), Form::Pipe1HiLo},
		{"MULTU1", mmi(0x19, s0, s1, t0), Form::Pipe1HiLo}, {"DIV1", mmi(0x1A, s0, s1, 0), Form::Pipe1HiLo},
		{"DIVU1", mmi(0x1B, s0, s1, 0), Form::Pipe1HiLo}, {"MADD", mmi(0x00, s0, s1, t0), Form::HiLo},
		{"MADDU", mmi(0x01, s0, s1, t0), Form::HiLo}, {"MADD1", mmi(0x20, s0, s1, t0), Form::Pipe1HiLo},
		{"MADDU1", mmi(0x21, s0, s1, t0), Form::Pipe1HiLo}, {"MTHI", special(0x11, s0, 0, 0), Form::HiLo},
		{"MTLO", special(0x13, s0, 0, 0), Form::HiLo}, {"MTHI1", mmi(0x11, s0, 0, 0), Form::Pipe1HiLo},
		{"MTLO1", mmi(0x13, s0, 0, 0), Form::Pipe1HiLo},
		{"ADDIU", immediate(0x09, s0, t0, 0), Form::Imm}, {"DADDIU", immediate(0x19, s0, t0, 0), Form::Imm},
		{"SLTI", immediate(0x0A, s0, t0, 0), Form::Imm}, {"SLTIU", immediate(0x0B, s0, t0, 0), Form::Imm},
		{"ANDI", immediate(0x0C, s0, t0, 0), Form::Imm}, {"ORI", immediate(0x0D, s0, t0, 0), Form::Imm},
		{"XORI", immediate(0x0E, s0, t0, 0), Form::Imm}, {"LUI", immediate(0x0F, 0, t0, 0), Form::Imm},
		{"SLL", special(0, 0, s0, t0), Form::ShiftImm}, {"SRL", special(2, 0, s0, t0), Form::ShiftImm},
		{"SRA", special(3, 0, s0, t0), Form::ShiftImm}, {"DSLL", special(0x38, 0, s0, t0), Form::ShiftImm},
		{"DSRL", special(0x3A, 0, s0, t0), Form::ShiftImm}, {"DSRA", special(0x3B, 0, s0, t0), Form::ShiftImm},
		{"DSLL32", special(0x3C, 0, s0, t0), Form::ShiftImm}, {"DSRL32", special(0x3E, 0, s0, t0), Form::ShiftImm},
		{"DSRA32", special(0x3F, 0, s0, t0), Form::ShiftImm},
	};
}

// Sets s0 = a and s1 = b, each a constant (mode bit 0 for s0, bit 1 for s1) or loaded from the
// operand area.
void setOperands(Program& p, int mode, uint64_t a, uint64_t b)
{
	if (mode & 1)
		p.loadConst(s0, a);
	else
		p.ld(s0, a0, 0);
	if (mode & 2)
		p.loadConst(s1, b);
	else
		p.ld(s1, a0, 8);
}

Program buildAluProgram(int mode, uint64_t a, uint64_t b)
{
	const bool constant = mode == 3;
	Program p;
	p.emit(immediate(0x0F, 0, a0, DataBase >> 16));
	if (constant)
		p.emit(immediate(0x0F, 0, a1, ResultBase >> 16)), p.emit(immediate(0x0D, a1, a1, ResultBase & 0xFFFF));
	else
		p.ld(a1, a0, 16);  // the result area's address as a value from memory
	for (const Form& f : forms())
	{
		for (int alias = 0; alias < (f.kind == Form::ThreeReg ? 2 : 1); alias++)
		{
			setOperands(p, mode, a, b);
			p.loadConst(t0, 0x0123456789ABCDEFull);  // the old destination (MOVZ/MOVN keep it)
			uint32_t w = f.word;
			if (f.kind == Form::Imm)
				w |= uint32_t(b) & 0xFFFF;
			else if (f.kind == Form::ShiftImm)
				w |= (uint32_t(b) & 31) << 6;
			if (alias)
				w = (w & ~(31u << 11)) | (s0 << 11);  // rd = rs
			p.emit(w);
			p.result(alias ? s0 : t0);
			if (f.kind == Form::HiLo || f.kind == Form::Pipe1HiLo)
			{
				const uint32_t base = f.kind == Form::HiLo ? 0x10 : 0x10;
				if (f.kind == Form::HiLo)
				{
					p.emit(special(base, 0, 0, t1));      // mfhi t1
					p.emit(special(base + 2, 0, 0, t2));  // mflo t2
				}
				else
				{
					p.emit(mmi(0x10, 0, 0, t1));  // mfhi1
					p.emit(mmi(0x12, 0, 0, t2));  // mflo1
				}
				p.result(t1);
				p.result(t2);
			}
		}
	}
	p.finish();
	return p;
}

std::vector<uint64_t> operandValues()
{
	std::mt19937_64 random(20261227);
	return {0, 1, ~0ull, 0x7FFFFFFF, 0x80000000, 5, uint64_t(-5), 0xFFFFFFFF80000000ull, random(), random()};
}

class RecIntegerForms : public ::testing::TestWithParam<int>
{
};

TEST_P(RecIntegerForms, EveryFormOverTheOperandTable)
{
	const int mode = GetParam();
	const std::vector<uint64_t> values = operandValues();
	for (uint64_t a : values)
	{
		for (uint64_t b : values)
		{
			const Program p = buildAluProgram(mode, a, b);
			char what[96];
			std::snprintf(what, sizeof(what), "mode %d operands %016llx, %016llx", mode, (unsigned long long)a,
				(unsigned long long)b);
			expectSame(p, {a, b, ResultBase}, what);
			if (HasFailure())
				return;
		}
	}
}

std::string modeName(const ::testing::TestParamInfo<int>& info)
{
	static const char* const names[] = {"BothFromMemory", "RsConstant", "RtConstant", "BothConstant"};
	return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Operands, RecIntegerForms, ::testing::Values(0, 1, 2, 3), modeName);

TEST(RecIntegerEdges, PartialWordAccessesAtEveryByteOffset)
{
	for (bool constant : {true, false})
	{
		Program p;
		p.emit(immediate(0x0F, 0, a0, DataBase >> 16));
		if (constant)
			p.emit(immediate(0x0F, 0, a1, ResultBase >> 16)), p.emit(immediate(0x0D, a1, a1, ResultBase & 0xFFFF));
		else
			p.ld(a1, a0, 16);
		const uint32_t loads[] = {0x22, 0x26, 0x1A, 0x1B};   // LWL, LWR, LDL, LDR
		const uint32_t stores[] = {0x2A, 0x2E, 0x2C, 0x2D};  // SWL, SWR, SDL, SDR
		for (uint32_t op : loads)
		{
			for (int offset = 0; offset < 8; offset++)
			{
				p.loadConst(t0, 0xAABBCCDDEEFF0011ull);
				int base = a0;
				if (!constant)
				{
					p.ld(a2, a0, 32);  // the operand area's address as a value from memory
					base = a2;
				}
				p.emit(immediate(op, base, t0, uint16_t(24 + offset)));
				p.result(t0);
			}
		}
		for (uint32_t op : stores)
		{
			for (int offset = 0; offset < 8; offset++)
			{
				p.ld(t1, a0, 24);
				p.sd(t1, a1, int16_t(p.resultOffset));  // the slot starts as the data doubleword
				p.loadConst(t0, 0x1122334455667788ull);
				p.emit(immediate(op, a1, t0, uint16_t(p.resultOffset + offset)));
				p.resultOffset += 8;
			}
		}
		p.finish();
		expectSame(p, {0, 0, ResultBase, 0x8877665544332211ull, DataBase}, constant ? "constant base" : "register base");
	}
}

}

TEST(RecIntegerEdges, CoprocessorTransfers)
{
	for (bool constant : {true, false})
	{
		Program p;
		p.emit(immediate(0x0F, 0, a0, DataBase >> 16));
		p.emit(immediate(0x0F, 0, a1, ResultBase >> 16));
		p.emit(immediate(0x0D, a1, a1, ResultBase & 0xFFFF));
		int base = a0;
		if (!constant)
		{
			p.ld(a2, a0, 16);
			base = a2;
		}
		p.emit(immediate(0x31, base, 1, 24));  // lwc1 f1, 24(base)
		p.emit(immediate(0x39, a1, 1, 0));     // swc1 f1, 0(a1)
		p.emit(immediate(0x36, base, 1, 40));  // lqc2 vf1, 32(base): the low four bits are cleared
		p.emit(immediate(0x3E, a1, 1, 16));    // sqc2 vf1, 16(a1)
		p.emit(immediate(0x36, base, 0, 32));  // lqc2 vf0: read, nothing written
		p.finish();
		expectSame(p, {0, 0, DataBase, 0x8877665544332211ull, 0x0123456789ABCDEFull, 0xFEDCBA9876543210ull},
			constant ? "constant base" : "register base");
	}
}

// DI by Status: EIE cleared in kernel mode or at an exception level or with EDI, kept in user mode.
TEST(RecIntegerEdges, DisableInterruptsByStatus)
{
	const uint32_t statuses[] = {0x00010000, 0x00010018, 0x00030018, 0x00010012, 0x00010014, 0x00010008};
	Program p;
	p.emit(immediate(0x0F, 0, a1, ResultBase >> 16));
	p.emit(immediate(0x0D, a1, a1, ResultBase & 0xFFFF));
	for (uint32_t status : statuses)
	{
		p.emit(immediate(0x0F, 0, t0, status >> 16));
		p.emit(immediate(0x0D, t0, t0, status & 0xFFFF));
		p.emit((16u << 26) | (4u << 21) | (t0 << 16) | (12u << 11));  // mtc0 t0, Status
		p.emit((16u << 26) | (16u << 21) | 0x39);                      // di
		p.emit((16u << 26) | (t1 << 16) | (12u << 11));               // mfc0 t1, Status
		p.result(t1);
	}
	p.emit((16u << 26) | (4u << 21) | (zero << 16) | (12u << 11));  // Status 0 before the BREAK
	p.finish();
	expectSame(p, {}, "DI");
}

uint32_t mfc0(uint32_t rt, uint32_t rd, uint32_t sel = 0)
{
	return (16u << 26) | (rt << 16) | (rd << 11) | sel;
}

uint32_t mtc0(uint32_t rt, uint32_t rd, uint32_t sel = 0)
{
	return (16u << 26) | (4u << 21) | (rt << 16) | (rd << 11) | sel;
}

// COP0 moves: plain registers from a constant and from memory, the Status read mask, Compare
// acknowledging the timer interrupt, the debug registers and the performance counters, whose
// undefined selector 2 leaves rt as it was.
TEST(RecIntegerEdges, Cop0RegisterMoves)
{
	for (bool constant : {true, false})
	{
		Program p;
		p.emit(immediate(0x0F, 0, a1, ResultBase >> 16));
		p.emit(immediate(0x0D, a1, a1, ResultBase & 0xFFFF));
		p.emit(immediate(0x0F, 0, a0, DataBase >> 16));
		auto value = [&](int r, uint32_t v, int slot) {
			if (constant)
			{
				p.emit(immediate(0x0F, 0, r, v >> 16));
				p.emit(immediate(0x0D, r, r, v & 0xFFFF));
			}
			else
				p.ld(r, a0, int16_t(slot * 8));
		};
		value(t0, 0x89ABCDEF, 0);
		p.emit(mtc0(t0, 14));  // EPC
		p.emit(mfc0(t1, 14));
		p.result(t1);
		value(t0, 0xFFFFFFFF, 1);
		p.emit(mtc0(t0, 12));  // Status, read back through its mask
		p.emit(mfc0(t1, 12));
		p.result(t1);
		p.emit(mtc0(zero, 12));
		value(t0, 0x00008000, 2);
		p.emit(mtc0(t0, 13));  // Cause with IP7
		value(t0, 0x12345678, 3);
		p.emit(mtc0(t0, 11));  // Compare: IP7 goes
		p.emit(mfc0(t1, 13));
		p.result(t1);
		p.emit(mfc0(t1, 11));
		p.result(t1);
		value(t2, 0x5555AAAA, 4);
		p.emit(mtc0(t2, 24));
		p.emit(mfc0(t2, 24));  // debug registers: t2 unchanged
		p.result(t2);
		p.emit(mtc0(zero, 25, 0));  // PCCR 0: nothing counts
		p.emit(mfc0(t3, 25, 0));
		p.result(t3);
		value(t0, 0x00000777, 5);
		p.emit(mtc0(t0, 25, 1));
		p.emit(mfc0(t3, 25, 1));
		p.result(t3);
		value(t0, 0x80000123, 6);
		p.emit(mtc0(t0, 25, 3));
		p.emit(mfc0(t3, 25, 3));
		p.result(t3);
		p.emit(mfc0(t2, 25, 2));  // MFPS with specifier 1: PCCR
		p.result(t2);
		// PCCR keeps bits 1-9 and 11-19 of 0x7FFFFFFF (event 31 on both counters counts nothing);
		// MFPS reads it by any specifier, MTPS other than 0 does nothing, MFPC/MTPC reach PCR0 or
		// PCR1 by sel bit 1 whatever the specifier.
		value(t0, 0x7FFFFFFF, 7);
		p.emit(mtc0(t0, 25, 0));
		for (uint32_t sel : {0u, 2u, 62u})
		{
			p.emit(mfc0(t3, 25, sel));
			p.result(t3);
		}
		value(t0, 0x00000444, 8);
		p.emit(mtc0(t0, 25, 4));
		p.emit(mfc0(t3, 25, 0));
		p.result(t3);
		p.emit(mtc0(t0, 25, 5));
		p.emit(mfc0(t3, 25, 1));
		p.result(t3);
		value(t0, 0x00000555, 9);
		p.emit(mtc0(t0, 25, 63));
		for (uint32_t sel : {3u, 7u, 61u})
		{
			p.emit(mfc0(t3, 25, sel));
			p.result(t3);
		}
		p.finish();
		expectSame(p, {0x89ABCDEF, 0xFFFFFFFF, 0x8000, 0x12345678, 0x5555AAAA, 0x777, 0x80000123, 0x7FFFFFFF, 0x444, 0x555},
			constant ? "constant operands" : "operands from memory");
	}
}

uint32_t tlbOp(uint32_t funct)
{
	return (16u << 26) | (16u << 21) | funct;
}

void setReg(Program& p, int r, uint32_t v)
{
	p.emit(immediate(0x0F, 0, r, v >> 16));
	p.emit(immediate(0x0D, r, r, v & 0xFFFF));
}

// COP0 register cop0 := v, through t0.
void setCop0(Program& p, int cop0, uint32_t v)
{
	setReg(p, t0, v);
	p.emit(mtc0(t0, cop0));
}

// The TLB instructions run their interpreter routines in the middle of a block: entries written
// at Index (TLBWI) and at Random (TLBWR) are found by TLBP, a missing one is not, and TLBR reads
// an entry back into the COP0 registers.
TEST(RecIntegerEdges, TlbWritesProbesAndReads)
{
	Program p;
	setReg(p, a1, ResultBase);
	auto set = [&](int cop0, uint32_t v) { setCop0(p, cop0, v); };
	auto read = [&](int cop0) {
		p.emit(mfc0(t1, cop0));
		p.result(t1);
	};
	set(5, 0);                     // PageMask: 4 KB pages
	set(2, (0x200u << 6) | 0x1F);  // EntryLo0: PFN 0x200, cached, dirty, valid, global
	set(3, (0x201u << 6) | 0x1F);  // EntryLo1
	set(10, 0x00400000);           // EntryHi
	set(0, 7);                     // Index
	p.emit(tlbOp(2));              // tlbwi
	set(10, 0x00800000);
	set(1, 9);                     // Random
	p.emit(tlbOp(6));              // tlbwr
	set(2, 0);
	set(3, 0);
	for (uint32_t entryHi : {0x00800000u, 0x00400000u, 0x01000000u})
	{
		set(10, entryHi);
		p.emit(tlbOp(8));  // tlbp
		read(0);
	}
	set(0, 9);
	p.emit(tlbOp(1));  // tlbr
	read(10);
	read(2);
	read(3);
	read(5);
	p.finish();
	expectSame(p, {}, "TLB");
}

// Code outside the lookup table's pages (the scratchpad, mapped by a TLB entry) runs one
// instruction at a time through the bad-PC entry, never by a jump through host memory.
TEST(RecIntegerEdges, CodeOutsideTheLookupTableRunsThroughTheBadPcEntry)
{
	Program p;
	setReg(p, a1, ResultBase);
	setCop0(p, 5, 0);
	setCop0(p, 10, 0x70000000);  // EntryHi
	setCop0(p, 2, 0x80000007);   // EntryLo0: scratchpad, dirty, valid, global
	setCop0(p, 3, 0x80000007);
	setCop0(p, 0, 1);
	p.emit(tlbOp(2));  // tlbwi
	setReg(p, t3, 0x70000000);
	const uint32_t routine[] = {immediate(0x09, zero, t4, 5), special(0x21, t4, t4, t5), special(0x08, ra, 0, 0),
		immediate(0x09, t5, t5, 1)};  // t4 = 5; t5 = t4 + t4; jr ra; (slot) t5 += 1
	for (uint32_t i = 0; i < 4; i++)
	{
		setReg(p, t2, routine[i]);
		p.emit(immediate(0x2B, t3, t2, uint16_t(i * 4)));  // sw t2, 4i(t3)
	}
	p.emit(special(0x09, t3, 0, ra));  // jalr t3
	p.emit(0);
	p.result(t5);
	p.result(t4);
	p.finish();
	expectSame(p, {}, "scratchpad code");
	const Outcome rec = run(p, {}, eeRecCpu);
	uint64_t t5Value;
	std::memcpy(&t5Value, rec.results.data(), 8);
	EXPECT_EQ(t5Value, 11u);
}

constexpr uint32_t HandlerPage = 0x00200000;

// Words of a routine served by a read handler: t4 = 7; t5 = t4 + t4; jr ra; (slot) t5 += 1.
uint32_t QN_FASTCALL handlerPageRead32(uint32_t addr)
{
	const uint32_t routine[] = {immediate(0x09, zero, t4, 7), special(0x21, t4, t4, t5), special(0x08, ra, 0, 0),
		immediate(0x09, t5, t5, 1)};
	const uint32_t i = (addr & 0xFFF) / 4;
	return i < 4 ? routine[i] : 0;
}

void mapHandlerPage()
{
	VtlbHandlerSet set{};
	set.read32 = handlerPageRead32;
	vtlbMapHandler(vtlbRegisterHandlerSet(set), HandlerPage, VtlbPageSize);
	vtlbMapVirtual(HandlerPage, HandlerPage, VtlbPageSize);
	vtlbMapVirtual(0x80000000 | HandlerPage, HandlerPage, VtlbPageSize);
}

// Guest code in a page that a handler serves runs through the interpreter, instruction by
// instruction, never as words read as zero.
TEST(RecIntegerEdges, CodeInAHandlerPageRunsThroughTheInterpreter)
{
	Program p;
	setReg(p, a1, ResultBase);
	setReg(p, t3, 0x80000000 | HandlerPage);
	p.emit(special(0x09, t3, 0, ra));  // jalr t3
	p.emit(0);
	p.result(t5);
	p.result(t4);
	p.finish();
	expectSame(p, {}, "handler-page code", {}, mapHandlerPage);
	const Outcome rec = run(p, {}, eeRecCpu, mapHandlerPage);
	uint64_t t5Value;
	std::memcpy(&t5Value, rec.results.data(), 8);
	EXPECT_EQ(t5Value, 15u);
}

// Routine words: t4 = value; t5 = t4 + t4; jr ra; (slot) t5 += 1.
std::vector<uint32_t> doublingRoutine(uint16_t value)
{
	return {immediate(0x09, zero, t4, value), special(0x21, t4, t4, t5), special(0x08, ra, 0, 0), immediate(0x09, t5, t5, 1)};
}

uint32_t segmentCase;
constexpr uint32_t TlbCodePage = 0x00104000;

void placeSegmentRoutines()
{
	const uint32_t low = segmentCase & 0x1FFFFFFF;
	// The RAM word a segment alias at the same offset would name, and the one the TLB maps there.
	const std::vector<uint32_t> alias = doublingRoutine(9), mapped = doublingRoutine(5);
	std::memcpy(ram(low), alias.data(), alias.size() * 4);
	if (segmentCase >> 28 == 0xB)
		std::memcpy(VU0.dataMem + (low & 0xFFF), mapped.data(), mapped.size() * 4);
	else
		std::memcpy(ram(TlbCodePage), mapped.data(), mapped.size() * 4);
}

// Code in the user and supervisor segments runs what the TLB maps there, and code through kseg1
// above RAM what the physical map holds there (VU0 data memory at 0x11004000), also after the RAM
// word of the same offset ran compiled.
TEST(RecIntegerEdges, CodeInMappedSegmentsRunsWhatTheTlbAndThePhysicalMapHoldThere)
{
	for (const uint32_t pc : {0x20002000u, 0x30002000u, 0xC0002000u, 0xD0002000u, 0xB1004000u})
	{
		SCOPED_TRACE(pc);
		segmentCase = pc;
		Program p;
		setReg(p, a1, ResultBase);
		if (pc >> 28 != 0xB)
		{
			setCop0(p, 5, 0);
			setCop0(p, 10, pc);                         // EntryHi: the even page at pc
			setCop0(p, 2, ((TlbCodePage >> 12) << 6) | 0x1F);  // EntryLo0
			setCop0(p, 3, 0);
			setCop0(p, 0, 2);
			p.emit(tlbOp(2));  // tlbwi
		}
		setReg(p, t3, 0x80000000 | (pc & 0x1FFFFFF));
		p.emit(special(0x09, t3, 0, ra));  // jalr t3: the RAM routine, compiled first
		p.emit(0);
		p.result(t5);
		setReg(p, t3, pc);
		p.emit(special(0x09, t3, 0, ra));  // jalr t3
		p.emit(0);
		p.result(t5);
		p.finish();
		expectSame(p, {}, "segment code", {}, placeSegmentRoutines);
		const Outcome rec = run(p, {}, eeRecCpu, placeSegmentRoutines);
		uint64_t t5Value[2];
		std::memcpy(t5Value, rec.results.data(), 16);
		EXPECT_EQ(t5Value[0], 19u);
		EXPECT_EQ(t5Value[1], 11u);
	}
}

// Count advances by the cycles since its last update and at least 1 per read, also for a read
// into $0. Compiled code charges cycles at block ends, so within one block each read is one more.
TEST(RecIntegerEdges, CountReadsAdvanceCount)
{
	Program p;
	p.emit(immediate(0x09, zero, t0, 100));
	p.emit(mtc0(t0, 9));
	p.emit(mfc0(t1, 9));
	p.emit(mfc0(zero, 9));
	p.emit(mfc0(t2, 9));
	p.finish();
	std::string error;
	Rig::ResetMachine();
	std::vector<uint8_t> image(p.words.size() * 4);
	std::memcpy(image.data(), p.words.data(), image.size());
	ASSERT_TRUE(Rig::LoadFlat(image, CodeBase, error)) << error;
	ASSERT_EQ(Rig::Run(eeRecCpu, false, 0, 100000).stop, Rig::Stop::Break);
	EXPECT_EQ(cpuRegs.GPR[t1].ud[0], 101u);
	EXPECT_EQ(cpuRegs.GPR[t2].ud[0], 103u) << "the read into $0 advanced Count too";
}

// The COP0 branches test the DMA controller's condition: true when every channel that D_PCR
// enables has its D_STAT bit set.
uint32_t dmacPcr, dmacStat;

void setDmacCondition()
{
	std::memcpy(&eeHwRegs[EeHwAddr::DmacPcr & 0xFFFF], &dmacPcr, 4);
	std::memcpy(&eeHwRegs[EeHwAddr::DmacStat & 0xFFFF], &dmacStat, 4);
}

TEST(RecIntegerEdges, Cop0BranchesOnTheDmaCondition)
{
	const uint32_t forms[] = {0, 1, 2, 3};  // BC0F, BC0T, BC0FL, BC0TL in the rt field
	const uint32_t settings[][2] = {{0, 0}, {0x3FF, 0}, {0x3FF, 0x3FF}, {0x001, 0x000}, {0x001, 0x001}};
	for (const auto& setting : settings)
	{
		Program p;
		p.emit(immediate(0x0F, 0, a1, ResultBase >> 16));
		p.emit(immediate(0x0D, a1, a1, ResultBase & 0xFFFF));
		for (uint32_t form : forms)
		{
			p.emit(immediate(0x0D, zero, t0, 0));
			p.emit((16u << 26) | (8u << 21) | (form << 16) | 3);  // bc0x +3
			p.emit(immediate(0x09, t0, t0, 1));
			p.emit(immediate(0x09, t0, t0, 2));
			p.emit(immediate(0x09, t0, t0, 4));
			p.emit(immediate(0x09, t0, t0, 8));
			p.result(t0);
		}
		p.finish();
		dmacPcr = setting[0];
		dmacStat = setting[1];
		expectSame(p, {}, "D_PCR " + std::to_string(setting[0]) + " D_STAT " + std::to_string(setting[1]), {},
			setDmacCondition);
	}
}

// Traps are compared by the exception guest program, which handles the exception it raises.
TEST(RecIntegerEdges, ShiftAmountMoves)
{
	for (bool constant : {true, false})
	{
		Program p;
		p.emit(immediate(0x0F, 0, a0, DataBase >> 16));
		p.emit(immediate(0x0F, 0, a1, ResultBase >> 16));
		p.emit(immediate(0x0D, a1, a1, ResultBase & 0xFFFF));
		const uint32_t saForms[] = {
			special(0x29, s0, 0, 0),                  // mtsa s0
			regimm(24, s1, 3),                        // mtsab s1, 3
			regimm(25, s1, 3),                        // mtsah s1, 3
		};
		for (uint32_t form : saForms)
		{
			if (constant)
				p.loadConst(s0, 0x123), p.loadConst(s1, 5);
			else
				p.ld(s0, a0, 0), p.ld(s1, a0, 8);
			p.emit(form);
			p.emit(special(0x28, 0, 0, t0));  // mfsa t0
			p.result(t0);
		}
		p.finish();
		const Outcome rec = run(p, {0x123, 5}, eeRecCpu);
		uint64_t sa[3];
		std::memcpy(sa, rec.results.data(), sizeof(sa));
		EXPECT_EQ(sa[0], 3u);
		EXPECT_EQ(sa[1], 6u);
		EXPECT_EQ(sa[2], 12u);
		expectSame(p, {0x123, 5}, constant ? "constant" : "from memory");
	}
}

// BLTZAL not taken: does the interpreter write the link register?
bool interpreterLinksNotTaken()
{
	Program p;
	p.emit(immediate(0x0D, 0, ra, 0x1234));
	p.emit(regimm(16, zero, 2));
	p.emit(0);
	p.finish();
	run(p, {}, eeInterpCpu);
	return cpuRegs.GPR[ra].uw[0] != 0x1234;
}

namespace
{
// Branch forms: t0 collects 1 (delay slot), 2 and 4 (fall-through), 8 (target).
struct BranchForm
{
	const char* name;
	uint32_t op, rt;  // primary opcode, or REGIMM (op 1) with rt selecting the form
	bool twoRegister, links;
};

TEST(RecIntegerEdges, BranchesTakenAndNotConstantAndFromMemoryLikelyAndLinking)
{
	const BranchForm branches[] = {
		{"BEQ", 4, 0, true, false}, {"BNE", 5, 0, true, false}, {"BLEZ", 6, 0, false, false},
		{"BGTZ", 7, 0, false, false}, {"BEQL", 20, 0, true, false}, {"BNEL", 21, 0, true, false},
		{"BLEZL", 22, 0, false, false}, {"BGTZL", 23, 0, false, false}, {"BLTZ", 1, 0, false, false},
		{"BGEZ", 1, 1, false, false}, {"BLTZL", 1, 2, false, false}, {"BGEZL", 1, 3, false, false},
		{"BLTZAL", 1, 16, false, true}, {"BGEZAL", 1, 17, false, true}, {"BLTZALL", 1, 18, false, true},
		{"BGEZALL", 1, 19, false, true},
	};
	const uint64_t values[] = {0, 1, ~0ull, 0x100000000ull, 0x8000000000000000ull};
	// Linking branches link on both paths in generated code; an interpreter that links only when
	// taken is compared on everything but the link.
	const bool compareLinks = interpreterLinksNotTaken();
	for (bool constant : {true, false})
	{
		for (const BranchForm& b : branches)
		{
			Program p;
			p.emit(immediate(0x0F, 0, a0, DataBase >> 16));
			p.emit(immediate(0x0F, 0, a1, ResultBase >> 16));
			p.emit(immediate(0x0D, a1, a1, ResultBase & 0xFFFF));
			for (uint64_t va : values)
			{
				for (uint64_t vb : {0ull, 1ull, ~0ull})
				{
					for (int rs : {int(s0), int(ra)})
					{
						if (rs == ra && !b.links)
							continue;
						if (constant)
							p.loadConst(rs, va), p.loadConst(s1, vb);
						else
						{
							p.loadConst(t3, va), p.loadConst(t4, vb);
							p.sd(t3, a0, 0), p.sd(t4, a0, 8);
							p.ld(rs, a0, 0), p.ld(s1, a0, 8);
						}
						p.emit(immediate(0x0D, zero, t0, 0));
						const uint32_t rtField = b.twoRegister ? uint32_t(s1) : b.rt;
						p.emit((b.op << 26) | (uint32_t(rs) << 21) | (rtField << 16) | 3);
						p.emit(immediate(0x09, t0, t0, 1));
						p.emit(immediate(0x09, t0, t0, 2));
						p.emit(immediate(0x09, t0, t0, 4));
						p.emit(immediate(0x09, t0, t0, 8));
						p.result(t0);
						if (compareLinks || !b.links)
							p.result(ra);
					}
				}
			}
			p.finish();
			expectSame(p, {}, std::string(b.name) + (constant ? " constant" : " from memory"),
				compareLinks || !b.links ? std::vector<std::string>{} : std::vector<std::string>{"r31"});
			if (::testing::Test::HasFailure())
				return;
		}
	}
}

// Chains over four registers where each instruction tends to read or overwrite the result of the
// one before (the recompiler keeps such a result in a host register until it is stored): the
// 32-bit ALU, shift, compare and multiply forms with every aliasing of rd, rs and rt, then a
// reader or writer of another kind (64-bit ALU, compare, MMI through the XMM cache, a store and
// reload, a load base, a trap test the interpreter runs, a branch with such a form in its delay
// slot, HI/LO moves).
TEST(RecIntegerEdges, ResultsReadOrOverwrittenByTheNextInstruction)
{
	const int pool[] = {t0, t1, t2, t3};
	std::mt19937 random(0x4E1D57u);
	auto reg = [&] { return uint32_t(pool[random() % 4]); };
	auto imm16 = [&] {
		static const uint32_t edges[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x100, 0xFFC};
		return random() % 2 ? edges[random() % 7] : random() & 0xFFFF;
	};
	// A form of the chain; its registers drawn so that one source is often the last result.
	auto chained = [&](uint32_t last) {
		const uint32_t rs = random() % 3 ? last : reg(), rt = random() % 2 ? last : reg();
		const uint32_t rd = random() % 3 ? last : reg();
		switch (random() % 12)
		{
			case 9: return special(0x2A, rs, rt, rd);                     // slt
			case 10: return immediate(0x0B, rs, rd, imm16());             // sltiu
			case 0: return special(0x21, rs, rt, rd);                     // addu
			case 1: return special(0x23, rs, rt, rd);                     // subu
			case 2: return immediate(0x09, rs, rd, imm16());              // addiu
			case 3: return immediate(0x0C, rs, rd, imm16());              // andi
			case 4: return immediate(0x0D, rs, rd, imm16());              // ori
			case 5: return immediate(0x0E, rs, rd, imm16());              // xori
			case 6: return special(0x00, 0, rt, rd, random() % 32);       // sll
			case 7: return special(0x02, 0, rt, rd, random() % 32);       // srl
			case 8: return special(0x18, rs, rt, rd);                     // mult (rd := LO)
			default: return special(0x03, 0, rt, rd, random() % 32);      // sra
		}
	};
	for (int program = 0; program < 200; program++)
	{
		Program p;
		p.startChain(pool);
		uint32_t last = reg();
		for (int step = 0; step < 24; step++)
		{
			const int length = 1 + int(random() % 4);
			for (int k = 0; k < length; k++)
			{
				const uint32_t w = chained(last);
				p.emit(w);
				if ((w >> 26) == 0)
					last = (w >> 11) & 31;
				else
					last = (w >> 16) & 31;
			}
			const uint32_t other = reg();
			switch (random() % 12)
			{
				case 11:
					if (other == last)
						break;
					// A branch between the result (held again) and its low word zero-extended:
					// equal only when bit 31 is clear.
					p.emit(special(0x3C, 0, last, other));       // dsll32
					p.emit(special(0x3E, 0, other, other));      // dsrl32
					p.emit(immediate(0x09, last, last, 0));      // addiu
					p.emit(immediate(0x05, last, other, 2));     // bne
					p.emit(chained(last));
					p.emit(chained(last));
					break;
				case 9:
					// The result as a load's base: andi, addu a0 (held), ld.
					p.emit(immediate(0x0C, last, other, 0x38));
					p.emit(special(0x21, other, a0, other));
					p.ld(other, other, 0x40);
					break;
				case 10:
					// The result as a store's value, read back.
					p.emit(immediate(0x2B, a0, last, 0x80));  // sw
					p.emit(immediate(0x27, a0, other, 0x80)); // lwu
					break;
				case 0: p.emit(special(0x2D, last, reg(), other)); break;      // daddu
				case 1: p.emit(special(0x2A, reg(), last, other)); break;      // slt
				case 2: p.emit(mmi(0x08, last, reg(), other)); break;          // paddw
				case 3:
					p.sd(last, a0, 0x40);
					p.ld(other, a0, 0x40);
					break;
				case 4: p.emit(special(0x36, last, last, 0)); break;          // tne (never traps)
				case 5:
				{
					// A branch on the result over one word, a chained form in the delay slot.
					const uint32_t branches[] = {immediate(0x05, last, reg(), 2), immediate(0x04, reg(), last, 2),
						immediate(0x04, last, zero, 2), immediate(0x15, last, reg(), 2), immediate(0x06, last, 0, 2),
						immediate(0x07, last, 0, 2), regimm(0, last, 2), regimm(1, last, 2), regimm(3, last, 2)};
					p.emit(branches[random() % 9]);
					p.emit(chained(last));
					p.emit(chained(last));
					break;
				}
				case 6:
					p.emit(special(0x13, last, 0, 0));   // mtlo
					p.emit(special(0x12, 0, 0, other));  // mflo
					break;
				case 7: p.emit(special(0x25, last, other, other)); break;      // or
				default: p.emit(special(0x3C, 0, last, other)); break;          // dsll32
			}
			last = random() % 2 ? other : last;
		}
		for (int r : pool)
			p.result(r);
		p.finish();
		// Edge values beside random ones, so that compares and branches meet 0, 1 and the signs.
		static const uint64_t edges[] = {0, 1, ~0ull, 0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0x100000000ull};
		std::vector<uint64_t> data;
		for (int i = 0; i < 4; i++)
			data.push_back(random() % 2 ? edges[random() % 7] : uint64_t(random()) << 32 | random());
		expectSame(p, data, "program " + std::to_string(program));
		if (::testing::Test::HasFailure())
			return;
	}
}
}

namespace
{
// A random chain of results over a pool of four registers, each often read by the next one to
// three instructions and then overwritten, loads among them (their result read next, or branched
// on at once), and between them ways out of generated code: stores, a load of the overwritten
// register, a branch over one word, an interpreter call (LDL), a call of a subroutine and, last,
// the BREAK at which the registers are read.
Program buildDeadResultProgram(std::mt19937& random)
{
	const int pool[] = {t0, t1, t2, t3};
	auto reg = [&] { return uint32_t(pool[random() % 4]); };
	auto alu = [&](uint32_t rs, uint32_t rt, uint32_t rd) {
		switch (random() % 8)
		{
			case 0: return special(0x21, rs, rt, rd);                // addu
			case 1: return special(0x23, rs, rt, rd);                // subu
			case 2: return immediate(0x09, rs, rd, random() & 0xFFFF); // addiu
			case 3: return immediate(0x0C, rs, rd, random() & 0xFFFF); // andi
			case 4: return special(0x02, 0, rt, rd, random() % 32);  // srl
			case 5: return special(0x00, 0, rt, rd, random() % 32);  // sll
			case 6: return special(0x2A, rs, rt, rd);                // slt
			default: return special(0x18, rs, rt, rd);               // mult
		}
	};
	static const uint32_t loads[] = {0x23, 0x21, 0x25, 0x20, 0x24, 0x27};  // lw lh lhu lb lbu lwu
	Program p;
	p.startChain(pool);
	for (int step = 0; step < 32; step++)
	{
		const uint32_t r = reg();
		if (random() % 3 == 0)
		{
			p.emit(immediate(loads[random() % 6], a0, r, (random() % 8) * 4));
			if (random() % 3 == 0)
			{
				// A branch on the loaded value over one word (bltz, bgez, blez, bgtz, bne).
				const uint32_t branches[] = {regimm(0, r, 2), regimm(1, r, 2), immediate(0x06, r, 0, 2),
					immediate(0x07, r, 0, 2), immediate(0x05, r, reg(), 2)};
				p.emit(branches[random() % 5]);
				p.emit(alu(reg(), reg(), reg()));
				p.emit(alu(reg(), reg(), reg()));
			}
		}
		else
			p.emit(alu(reg(), reg(), r));
		// Readers of r, then r overwritten.
		for (int k = int(random() % 4); k > 0; k--)
		{
			uint32_t other = reg();
			if (other == r)
				other = uint32_t(pool[(other - t0 + 1) % 4]);
			p.emit(alu(random() % 2 ? r : reg(), r, other));
		}
		switch (random() % 7)
		{
			case 0: p.emit(immediate(0x2B, a0, r, 0x80)); break;      // sw r
			case 1: p.emit(immediate(0x23, a0, reg(), 0x84)); break;  // lw of another (maybe r)
			case 2:
				p.emit(immediate(0x05, r, reg(), 2));  // bne r, x, +2
				p.emit(alu(reg(), reg(), reg()));
				p.emit(alu(reg(), reg(), reg()));
				break;
			case 3: p.emit(immediate(0x1A, a0, reg(), 0x13)); break;  // ldl (interpreter call)
			case 4: p.emit(jump(3, CodeBase + 0xF00)), p.emit(0); break;  // jal to jr ra
			default: break;
		}
		p.emit(alu(reg(), reg(), r));
		if (random() % 4 == 0)
			p.result(reg());
	}
	for (int r : pool)
		p.result(r);
	// A result left for the register dump at the BREAK, overwritten after it.
	const uint32_t last = reg();
	p.emit(alu(reg(), reg(), last));
	p.finish();
	p.emit(alu(reg(), reg(), last));
	p.words.resize(0xF00 / 4, 0);
	p.emit(special(0x08, ra, 0, 0));  // jr ra
	p.emit(0);
	return p;
}
}

TEST(RecIntegerEdges, ResultsNeverStoredBecauseOverwrittenAndLoadedValuesHeld)
{
	std::mt19937 random(0xDEAD5u);
	static const uint64_t edges[] = {0, 1, ~0ull, 0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0x80, 0x8000};
	for (int program = 0; program < 200; program++)
	{
		const Program p = buildDeadResultProgram(random);
		std::vector<uint64_t> data;
		for (int i = 0; i < 8; i++)
			data.push_back(random() % 2 ? edges[random() % 8] : uint64_t(random()) << 32 | random());
		expectSame(p, data, "program " + std::to_string(program));
		if (HasFailure())
			return;
	}
}

// Code that changes under compiled blocks of the page it runs in: a loop whose body a store of
// the loop patches (the page becomes one of checked manual blocks), then scratchpad DMA (RAM to
// the scratchpad and back) that writes new code over a subroutine already compiled there, once
// while the page is write-protected and once while it holds manual blocks.
TEST(RecIntegerEdges, CodePatchedInTheRunningPageAndByDma)
{
	constexpr uint32_t Sub = CodeBase + 0x800, Body = CodeBase + 0x700, Staging = DataBase + 0x800;
	const uint32_t patched = immediate(0x09, s2, s2, 3);  // addiu s2, s2, 3
	std::vector<uint32_t> w = {
		immediate(0x0F, 0, a0, DataBase >> 16), immediate(0x0F, 0, a1, ResultBase >> 16),
		immediate(0x0D, a1, a1, ResultBase & 0xFFFF), immediate(0x0F, 0, s4, CodeBase >> 16),
		// Loop of four rounds through Body; the first round patches Body's first word after the call.
		immediate(0x09, zero, s3, 4), immediate(0x0F, 0, t4, patched >> 16), immediate(0x0D, t4, t4, patched & 0xFFFF),
		jump(3, Body), 0,  // 7: loop head
		immediate(0x09, s3, s3, 0xFFFF), immediate(0x09, zero, t5, 3),
		immediate(0x05, s3, t5, 2), 0,  // bne s3, 3: past the patch
		immediate(0x2B, s4, t4, 0x700),  // sw t4, Body
		immediate(0x05, s3, zero, uint32_t(-9)), 0,  // bnez s3, loop head
		// The subroutine once, then the DMA of new code over it, twice.
		jump(3, Sub), 0, special(0x21, v0, zero, s0),
		immediate(0x0F, 0, s1, 0xB000), immediate(0x0D, s1, s1, 0xD000),  // fromSPR
		immediate(0x0F, 0, s7, 0xB000), immediate(0x0D, s7, s7, 0xD400),  // toSPR
		immediate(0x09, zero, t0, 1), immediate(0x0F, 0, t1, 0xB000), immediate(0x0D, t1, t1, 0xE000),
		immediate(0x2B, t1, t0, 0),  // DMAC_CTRL: DMAE
		immediate(0x0F, 0, t6, Staging >> 16), immediate(0x0D, t6, t6, Staging & 0xFFFF),
	};
	auto set = [&](uint32_t r, uint32_t v) {
		w.push_back(immediate(0x0F, 0, r, v >> 16));
		w.push_back(immediate(0x0D, r, r, v & 0xFFFF));
	};
	// One quadword between RAM at madr and scratchpad offset 0 through the channel at base.
	auto transfer = [&](uint32_t base, uint32_t madr) {
		const uint32_t regs[][2] = {{0x10, madr}, {0x20, 1}, {0x80, 0}, {0x00, 0x100}};  // MADR QWC SADR CHCR
		for (const auto& r : regs)
		{
			set(t0, r[1]);
			w.push_back(immediate(0x2B, base, t0, r[0]));
		}
		w.push_back(immediate(0x23, base, t0, 0));  // until STR clears
		w.push_back(immediate(0x0C, t0, t0, 0x100));
		w.push_back(immediate(0x05, t0, zero, uint32_t(-3)));
		w.push_back(0);
	};
	for (int round = 0; round < 2; round++)
	{
		const uint32_t code[] = {immediate(0x09, zero, v0, uint32_t(7 + round)), special(0x08, ra, 0, 0), 0, 0};
		for (int i = 0; i < 4; i++)
		{
			set(t0, code[i]);
			w.push_back(immediate(0x2B, t6, t0, uint32_t(4 * i)));
		}
		transfer(s7, Staging);
		transfer(s1, Sub);
		w.push_back(jump(3, Sub));
		w.push_back(0);
		w.push_back(special(0x21, v0, zero, round ? s6 : s5));
		// A store into the page: from now on it holds manual blocks.
		w.push_back(immediate(0x2B, s4, zero, 0xFF0));
	}
	Program p;
	p.words = w;
	for (uint32_t r : {s0, s2, s3, s5, s6})
		p.result(int(r));
	p.finish();
	p.words.resize(0x700 / 4, 0);
	p.emit(immediate(0x09, s2, s2, 1));  // Body: addiu s2, s2, 1
	p.emit(special(0x08, ra, 0, 0));
	p.emit(0);
	p.words.resize(0x800 / 4, 0);
	p.emit(immediate(0x09, zero, v0, 1));  // Sub: addiu v0, zero, 1
	p.emit(special(0x08, ra, 0, 0));
	p.emit(0);
	p.emit(0);
	expectSame(p, {}, "patched code");
	const Outcome rec = run(p, {}, eeRecCpu);
	uint64_t got[5];
	std::memcpy(got, rec.results.data(), sizeof(got));
	EXPECT_EQ(got[0], 1u) << "the subroutine before the DMA";
	EXPECT_EQ(got[1], 1u + 3 + 3 + 3) << "the body patched after its first run";
	EXPECT_EQ(got[3], 7u) << "DMA over a write-protected page";
	EXPECT_EQ(got[4], 8u) << "DMA over a page of manual blocks";
}

// Results kept in ECX for the instructions after the next: a source taken from there while the
// result of the instruction before moves there (ORI and XORI keep the source's upper word), added
// and subtracted from there, and branched on from there; over values with bit 31 set and clear.
TEST(RecIntegerEdges, ResultsKeptInEcxForLaterInstructions)
{
	const std::vector<std::vector<uint32_t>> sequences = {
		{special(0x21, t1, zero, t0), immediate(0x0C, t0, t2, 0xFF), immediate(0x0D, t0, t3, 1), special(0x21, t2, t2, t1)},
		{special(0x21, t1, zero, t0), immediate(0x0C, t0, t2, 0xFF), immediate(0x0E, t0, t3, 0x8001), special(0x23, t2, t0, t1)},
		{immediate(0x23, a0, t0, 8), special(0x02, 0, t1, t3, 16), special(0x00, 0, t0, t2, 5), special(0x21, t2, t0, t2),
			special(0x23, t0, t2, t3)},
		{special(0x21, t1, zero, t0), immediate(0x0C, t0, t2, 0x100), special(0x02, 0, t0, t3, 3), immediate(0x04, t2, zero, 2),
			immediate(0x09, t3, t3, 1), immediate(0x09, t3, t3, 2)},
		{special(0x21, t1, zero, t0), special(0x03, 0, t0, t2, 31), special(0x00, 0, t0, t3, 1), regimm(0, t2, 2),
			immediate(0x09, t3, t3, 1), immediate(0x09, t3, t3, 2)},
	};
	const uint64_t values[] = {0xFFFFFFFF80000000ull, 0x7FFFFF00, 0xFFFFFFFFFFFFFFFFull, 0x100};
	for (size_t i = 0; i < sequences.size(); i++)
	{
		for (uint64_t v : values)
		{
			Program p;
			const int pool[] = {t0, t1, t2, t3};
			p.startChain(pool);
			for (uint32_t w : sequences[i])
				p.emit(w);
			for (int r : pool)
				p.result(r);
			p.finish();
			expectSame(p, {v ^ 0x5A5A, v, v, v}, "sequence " + std::to_string(i));
		}
	}
}
