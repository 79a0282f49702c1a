// MMI recompilers against the interpreter: every form over 128-bit operand patterns loaded from
// memory, with rd aliasing rs, rt or both and a zero source, followed by scalar code that reads
// the result (the XMM copy must reach the register file first).
#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "memory/Memory.h"
#include "Rig.h"
#include "TestSupport/MipsEncoding.h"
#include "emitter/x86cpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace MipsEncoding;

constexpr uint32_t DataBase = 0x80180000;
constexpr uint32_t ResultBase = 0x80181000;
constexpr uint32_t ResultBytes = 0x7F00;

// MMI group (funct 0x08 MMI0, 0x28 MMI1, 0x09 MMI2, 0x29 MMI3) and its sub-operation in sa.
uint32_t mmiOp(uint32_t group, uint32_t sub, uint32_t rs, uint32_t rt, uint32_t rd)
{
	return (0x1Cu << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (sub << 6) | group;
}

struct MmiForm
{
	const char* name;
	uint32_t group, sub;
};

const MmiForm mmiForms[] = {
	{"PADDW", 0x08, 0}, {"PSUBW", 0x08, 1}, {"PCGTW", 0x08, 2}, {"PADDH", 0x08, 4}, {"PSUBH", 0x08, 5},
	{"PCGTH", 0x08, 6}, {"PMAXH", 0x08, 7}, {"PADDB", 0x08, 8}, {"PSUBB", 0x08, 9}, {"PCGTB", 0x08, 10},
	{"PADDSH", 0x08, 20}, {"PSUBSH", 0x08, 21}, {"PADDSB", 0x08, 24}, {"PSUBSB", 0x08, 25},
	{"PCEQW", 0x28, 2}, {"PCEQH", 0x28, 6}, {"PMINH", 0x28, 7}, {"PCEQB", 0x28, 10}, {"PADDUH", 0x28, 20},
	{"PSUBUH", 0x28, 21}, {"PADDUB", 0x28, 24}, {"PSUBUB", 0x28, 25},
	{"PAND", 0x09, 18}, {"PXOR", 0x09, 19}, {"POR", 0x29, 18}, {"PNOR", 0x29, 19},
	{"PEXTLW", 0x08, 18}, {"PEXTLH", 0x08, 22}, {"PEXTLB", 0x08, 26}, {"PEXTUW", 0x28, 18},
	{"PEXTUH", 0x28, 22}, {"PEXTUB", 0x28, 26}, {"PCPYLD", 0x09, 14}, {"PCPYUD", 0x29, 14},
	{"PMAXW", 0x08, 3}, {"PMINW", 0x28, 3}, {"PABSW", 0x28, 1}, {"PABSH", 0x28, 5}, {"PPACW", 0x08, 19},
	{"PPACH", 0x08, 23}, {"PPACB", 0x08, 27}, {"PINTH", 0x09, 10}, {"PINTEH", 0x29, 10},
	{"PADDSW", 0x08, 16}, {"PSUBSW", 0x08, 17}, {"PADDUW", 0x28, 16}, {"PSUBUW", 0x28, 17},
	{"PSLLVW", 0x09, 2}, {"PSRLVW", 0x09, 3}, {"PSRAVW", 0x29, 3}, {"PLZCW", 0x04, 0}, {"PADSBH", 0x28, 4},
};

// Immediate shifts (MMI funct, shift amount in sa) of rt into rd.
const MmiForm mmiShifts[] = {
	{"PSLLH", 0x34, 0}, {"PSRLH", 0x36, 0}, {"PSRAH", 0x37, 0}, {"PSLLW", 0x3C, 0}, {"PSRLW", 0x3E, 0},
	{"PSRAW", 0x3F, 0},
};

struct Outcome
{
	std::string registers;
	std::vector<uint8_t> results;
};

// handler: words placed at the common exception vector 0x80000180.
Outcome run(const std::vector<uint32_t>& words, const std::vector<uint8_t>& data, const EeCpuProvider& provider,
	const std::vector<uint32_t>& handler = {})
{
	std::string error;
	Rig::ResetMachine();
	uint8_t* ram = eeMemory->mainRam;
	std::memset(ram + (DataBase & 0x1FFFFFF), 0, 0x1000 + ResultBytes);
	std::memcpy(ram + (DataBase & 0x1FFFFFF), data.data(), data.size());
	std::memcpy(ram + 0x180, handler.data(), handler.size() * 4);
	std::vector<uint8_t> image(words.size() * 4);
	std::memcpy(image.data(), words.data(), image.size());
	EXPECT_TRUE(Rig::LoadFlat(image, 0x00100000, error)) << error;
	EXPECT_EQ(Rig::Run(provider, false, 0, 1000000).stop, Rig::Stop::Break);
	const uint8_t* r = ram + (ResultBase & 0x1FFFFFF);
	return {Rig::DumpRegisters(), std::vector<uint8_t>(r, r + ResultBytes)};
}

// A program whose a0 points at the operands and a1 at the result area; result(r) stores r in the
// next 16-byte slot.
struct ResultProgram
{
	std::vector<uint32_t> words = {immediate(0x0F, 0, a0, DataBase >> 16), immediate(0x0F, 0, a1, ResultBase >> 16),
		immediate(0x0D, a1, a1, ResultBase & 0xFFFF)};
	uint32_t offset = 0;

	void result(int r)
	{
		words.push_back(immediate(0x1F, a1, r, offset));  // sq r, offset(a1)
		offset += 16;
	}
};

TEST(RecMmi, EveryFormOverOperandPatternsAndAliasings)
{
	std::mt19937 random(1227);
	std::vector<uint8_t> data(16 * 8);
	const uint8_t patterns[][2] = {{0x00, 0x00}, {0xFF, 0xFF}, {0x7F, 0x80}, {0x80, 0x7F}, {0x01, 0xFF}};
	for (size_t i = 0; i < data.size(); i++)
		data[i] = i < 80 ? patterns[i / 16][i % 2] : uint8_t(random());
	// Entry 6: the lanes that saturate and overflow (words 0x80000000, 0x7FFFFFFF; halfword 0x8000).
	const uint32_t edges[4] = {0x80000000, 0x7FFFFFFF, 0xFFFF8000, 0x00008000};
	std::memcpy(&data[96], edges, sizeof(edges));

	ResultProgram program;
	std::vector<uint32_t>& w = program.words;
	uint32_t& offset = program.offset;
	const auto result = [&](int r) { program.result(r); };
	for (const MmiForm& f : mmiForms)
	{
		for (int a = 0; a < 8; a += 2)
		{
			const int b = (a * 3 + 1) % 8;
			const struct { int rd, rs, rt; } shapes[] = {{t0, s0, s1}, {s0, s0, s1}, {s1, s0, s1}, {t0, s0, s0},
				{t0, zero, s1}, {s0, s0, s0}, {t0, s0, zero}};
			for (const auto& shape : shapes)
			{
				const bool first = &shape == &shapes[0];
				w.push_back(immediate(0x1E, a0, s0, a * 16));  // lq s0
				w.push_back(immediate(0x1E, a0, s1, b * 16));  // lq s1
				w.push_back(mmiOp(f.group, f.sub, shape.rs, shape.rt, shape.rd));
				result(shape.rd);
				if (first)
				{
					w.push_back(special(0x2D, shape.rd, zero, t1));  // daddu t1, rd, zero: reads the result
					result(t1);
				}
			}
		}
	}
	// Lane rearrangements of rt.
	const MmiForm shuffles[] = {{"PCPYH", 0x29, 27}, {"PEXCH", 0x29, 26}, {"PEXCW", 0x29, 30}, {"PEXEH", 0x09, 26},
		{"PEXEW", 0x09, 30}, {"PREVH", 0x09, 27}, {"PROT3W", 0x09, 31}};
	for (const MmiForm& f : shuffles)
	{
		for (int rd : {int(t0), int(s1)})
		{
			w.push_back(immediate(0x1E, a0, s1, 96));
			w.push_back(mmiOp(f.group, f.sub, 0, s1, rd));
			result(rd);
		}
	}
	// QFSRV at every byte shift (MTSAB sets sa), with rd aliasing a source.
	for (uint32_t shift = 0; shift < 16; shift++)
	{
		for (int rd : {int(t0), int(s0)})
		{
			w.push_back(immediate(0x1E, a0, s0, 96));
			w.push_back(immediate(0x1E, a0, s1, 112));
			w.push_back(regimm(24, zero, shift));     // mtsab zero, shift
			w.push_back(mmiOp(0x28, 27, s0, s1, rd)); // qfsrv rd, s0, s1
			result(rd);
		}
	}
	// HI/LO: 128-bit moves mixed with the scalar multiply and moves of pipeline 0 and 1.
	w.push_back(immediate(0x1E, a0, s0, 80));
	w.push_back(immediate(0x1E, a0, s1, 96));
	w.push_back(mmiOp(0x29, 8, s0, 0, 0));    // pmthi s0
	w.push_back(mmiOp(0x29, 9, s1, 0, 0));    // pmtlo s1
	w.push_back(special(0x10, 0, 0, t2));     // mfhi t2: low half from the XMM copy
	w.push_back((0x1Cu << 26) | (t3 << 11) | 0x12);  // mflo1 t3: high half
	result(t2);
	result(t3);
	w.push_back(special(0x18, s0, s1, t4));   // mult t4, s0, s1: pipeline 0 of HI/LO
	w.push_back(mmiOp(0x09, 8, 0, 0, t5));    // pmfhi t5
	w.push_back(mmiOp(0x09, 9, 0, 0, t6));    // pmflo t6
	result(t5);
	result(t6);
	for (const MmiForm& f : mmiShifts)
	{
		for (uint32_t sa : {0u, 1u, 7u, 15u, 16u, 31u})
		{
			for (int rd : {int(t0), int(s1)})
			{
				w.push_back(immediate(0x1E, a0, s1, 80));  // lq s1: random lanes
				w.push_back(mmiOp(f.group, sa, 0, s1, rd));
				result(rd);
			}
		}
	}
	w.push_back(special(0x0D, 0, 0, 0));
	ASSERT_LE(offset, ResultBytes);

	const Outcome interp = run(w, data, eeInterpCpu);
	const Outcome rec = run(w, data, eeRecCpu);
	EXPECT_EQ(rec.registers, interp.registers);
	for (uint32_t i = 0; i < offset; i += 16)
	{
		if (std::memcmp(&rec.results[i], &interp.results[i], 16) != 0)
		{
			const uint32_t index = i / 16;
			ADD_FAILURE() << "result " << index << " (" << (index / 32 < std::size(mmiForms) ? mmiForms[index / 32].name : "a later form")
						  << ")";
			break;
		}
	}
}

uint32_t cop0Move(uint32_t rsField, uint32_t rt, uint32_t rd)
{
	return (0x10u << 26) | (rsField << 21) | (rt << 16) | (rd << 11);
}

// Values held dirty in XMM registers (more of them than there are registers) must reach the
// register file before whatever reads it there: both outcomes of a branch and its delay slot, a
// likely branch whose slot is dropped, COP2 transfers compiled as calls of their interpreter
// routines, and a SYSCALL whose handler reads and changes a cached register.
TEST(RecMmi, CachedRegistersAreFlushedAcrossBranchesCallsAndExceptions)
{
	constexpr int k0 = 26, k1 = 27, t8 = 24, t9 = 25, ra = 31;
	std::mt19937 random(1306);
	std::vector<uint8_t> data(16 * 4);
	for (uint8_t& b : data)
		b = uint8_t(random());
	const uint32_t paddw = 0x08, por = 0x29;
	auto op = [](uint32_t group, uint32_t sub, int rs, int rt, int rd) { return mmiOp(group, sub, rs, rt, rd); };
	std::vector<uint32_t> w = {immediate(0x0F, 0, k0, 0x7000), cop0Move(4, k0, 12),  // Status: CU0-2, no EXL/ERL/BEV
		immediate(0x0F, 0, a0, DataBase >> 16), immediate(0x0F, 0, a1, ResultBase >> 16),
		immediate(0x0D, a1, a1, ResultBase & 0xFFFF), immediate(0x1E, a0, s0, 0), immediate(0x1E, a0, s1, 16), immediate(0x1E, a0, s2, 32),
		op(por, 18, zero, zero, t5), immediate(0x0D, zero, s3, 0), immediate(0x0D, zero, v1, 2)};
	const size_t loop = w.size();
	// Ten dirty results, so that some are written back by victim choice.
	const int chain[] = {t0, t1, t2, t3, t4, t6, t7, t8, t9, ra};
	for (int i = 0; i < 10; i++)
		w.push_back(op(paddw, 0, i == 0 ? s0 : chain[i - 1], i % 2 ? s1 : s2, chain[i]));
	w.push_back(immediate(0x04, s3, zero, 3));              // beq s3, zero, to the beql (taken in the first round)
	w.push_back(op(paddw, 0, t3, s0, t4));                  // delay slot: reads a cached value
	w.push_back(op(por, 18, t4, t3, t5));                   // not-taken path
	w.push_back(immediate(0x1F, a1, t5, 0x300));
	w.push_back(immediate(0x14, s3, zero, 1));              // beql s3, zero, past its slot, which runs only when taken
	w.push_back(op(paddw, 0, t5, t4, t5));
	for (int i = 0; i < 10; i++)
		w.push_back(immediate(0x1F, a1, chain[i], i * 16));
	w.push_back(immediate(0x1F, a1, t5, 0xA0));
	// COP2 transfers through the interpreter: QMTC2 reads t9 from the register file, QMFC2 writes
	// k1 there, and the next MMI instruction reads it back.
	w.push_back((0x12u << 26) | (5u << 21) | (uint32_t(t9) << 16) | (1u << 11));  // qmtc2 t9, vf1
	w.push_back((0x12u << 26) | (1u << 21) | (uint32_t(k1) << 16) | (1u << 11));  // qmfc2 k1, vf1
	w.push_back(op(paddw, 0, k1, s1, t7));
	w.push_back(immediate(0x1F, a1, t7, 0xB0));
	// The handler stores t6, sets it to s1 and returns; the code after the SYSCALL reads t6.
	w.push_back(op(paddw, 0, t6, s2, t6));
	w.push_back(special(0x0C, 0, 0, 0));                    // syscall
	w.push_back(op(paddw, 0, t6, s0, t8));
	w.push_back(immediate(0x1F, a1, t8, 0xC0));
	w.push_back(op(paddw, 0, s0, t4, s0));                  // the next round starts from other values
	w.push_back(immediate(0x09, s3, s3, 1));
	w.push_back(immediate(0x09, a1, a1, 0x400));
	w.push_back(immediate(0x05, s3, v1, uint32_t(int32_t(loop) - int32_t(w.size()) - 1)));  // bne s3, v1, loop
	w.push_back(0);
	w.push_back(special(0x0D, 0, 0, 0));
	const std::vector<uint32_t> handler = {immediate(0x1F, a1, t6, 0xD0), op(por, 18, s1, zero, t6),
		cop0Move(0, k0, 14), immediate(0x09, k0, k0, 4), cop0Move(4, k0, 14), 0x42000018};  // eret

	const Outcome interp = run(w, data, eeInterpCpu, handler);
	const Outcome rec = run(w, data, eeRecCpu, handler);
	EXPECT_EQ(rec.registers, interp.registers);
	for (uint32_t i = 0; i < 0x800; i += 16)
		EXPECT_EQ(std::memcmp(&rec.results[i], &interp.results[i], 16), 0) << "result at +0x" << std::hex << i;
	// Both rounds ran their handler.
	EXPECT_NE(std::memcmp(&interp.results[0xD0], &interp.results[0x4D0], 16), 0);

}

// The host CPU record with SSSE3 and SSE4.1 cleared for the test's lifetime (when forced), so
// that the SSE2 forms compile on any host.
class HostFeatures
{
public:
	explicit HostFeatures(bool sse2Only)
		: m_saved((hostCpu.Identified ? void() : hostCpu.Identify(), hostCpu.Features))
	{
		if (sse2Only)
			hostCpu.Features &= ~(HostCpuInfo::FeatureSsse3 | HostCpuInfo::FeatureSse41);
	}
	~HostFeatures() { hostCpu.Features = m_saved; }

private:
	uint32_t m_saved;
};

class RecMmiHiLo : public testing::TestWithParam<bool>
{
};

// The operand words: random lanes, then the edges (-1 and 1 for the word multiplies, the colour
// patterns, a LO word that saturates in PMFHL.SH, the signed extremes).
std::vector<uint8_t> hiLoData()
{
	std::mt19937 random(1270);
	std::vector<uint32_t> words(4 * 12);
	for (uint32_t& v : words)
		v = random();
	const uint32_t edges[4][4] = {{0xFFFFFFFF, 0x12345678, 0xFFFFFFFF, 0x80000000},
		{0x00000001, 0xFFFFFFFF, 0x7FFFFFFF, 0x00000001}, {0x0000FFFF, 0x80F8F8F8, 0x00007C1F, 0x00012345},
		{0x80000000, 0x7FFFFFFF, 0xFFFF8000, 0x00008000}};
	std::memcpy(&words[32], edges, sizeof(edges));
	std::vector<uint8_t> data(words.size() * 4);
	std::memcpy(data.data(), words.data(), data.size());
	return data;
}

TEST_P(RecMmiHiLo, MultipliesAndHiLoFormsMatchTheInterpreter)
{
	const HostFeatures features(GetParam());
	// funct, sa (MMI2 0x09 / MMI3 0x29 sub-operations, or PMFHL/PMTHL with their format).
	const MmiForm forms[] = {{"PMULTH", 0x09, 28}, {"PMADDH", 0x09, 16}, {"PMSUBH", 0x09, 20}, {"PHMADH", 0x09, 17},
		{"PHMSBH", 0x09, 21}, {"PMULTW", 0x09, 12}, {"PMADDW", 0x09, 0}, {"PMSUBW", 0x09, 4},
		{"PMULTUW", 0x29, 12}, {"PMADDUW", 0x29, 0}, {"PDIVW", 0x09, 13}, {"PDIVUW", 0x29, 13},
		{"PDIVBW", 0x09, 29}, {"PEXT5", 0x08, 30}, {"PPAC5", 0x08, 31}, {"PMTHL", 0x31, 0}, {"PMTHL.1", 0x31, 1},
		{"PMFHL.LW", 0x30, 0}, {"PMFHL.UW", 0x30, 1}, {"PMFHL.SLW", 0x30, 2}, {"PMFHL.LH", 0x30, 3},
		{"PMFHL.SH", 0x30, 4}, {"PMFHL.5", 0x30, 5}, {"PMFHL.31", 0x30, 31}};
	std::vector<uint32_t> w = {immediate(0x0F, 0, a0, DataBase >> 16), immediate(0x0F, 0, a1, ResultBase >> 16),
		immediate(0x0D, a1, a1, ResultBase & 0xFFFF)};
	uint32_t offset = 0;
	auto result = [&](int r) {
		w.push_back(immediate(0x1F, a1, r, offset));
		offset += 16;
	};
	std::vector<const char*> names;
	for (const MmiForm& f : forms)
	{
		const bool group = f.group == 0x08 || f.group == 0x09 || f.group == 0x29;
		for (int a : {0, 8})
		{
			const int b = (a * 5 + 7) % 12;
			const struct { int rd, rs, rt; } shapes[] = {{t0, s0, s1}, {s0, s0, s1}, {s1, s0, s1}, {zero, s0, s1},
				{t0, s0, s0}, {t0, zero, s1}, {t0, s1, zero}};
			for (const auto& shape : shapes)
			{
				w.push_back(immediate(0x1E, a0, s0, a * 16));
				w.push_back(immediate(0x1E, a0, s1, b * 16));
				w.push_back(immediate(0x1E, a0, t2, ((a + 1) % 12) * 16));
				w.push_back(immediate(0x1E, a0, t3, ((b + 2) % 12) * 16));
				w.push_back(immediate(0x1E, a0, t0, ((a + 4) % 12) * 16));
				w.push_back(mmiOp(0x29, 8, t2, 0, 0));  // pmthi t2
				w.push_back(mmiOp(0x29, 9, t3, 0, 0));  // pmtlo t3
				w.push_back(group ? mmiOp(f.group, f.sub, shape.rs, shape.rt, shape.rd)
								  : mmiOp(f.group, f.sub, shape.rs, 0, shape.rd));
				result(shape.rd);
				w.push_back(mmiOp(0x09, 8, 0, 0, t4));  // pmfhi t4
				w.push_back(mmiOp(0x09, 9, 0, 0, t5));  // pmflo t5
				result(t4);
				result(t5);
				w.push_back(special(0x10, 0, 0, t6));  // mfhi t6: HI's low half through scalar code
				result(t6);
				for (int i = 0; i < 4; i++)
					names.push_back(f.name);
			}
		}
	}
	w.push_back(special(0x0D, 0, 0, 0));
	ASSERT_LE(offset, ResultBytes);

	const std::vector<uint8_t> data = hiLoData();
	const Outcome interp = run(w, data, eeInterpCpu);
	const Outcome rec = run(w, data, eeRecCpu);
	EXPECT_EQ(rec.registers, interp.registers);
	for (uint32_t i = 0; i < offset; i += 16)
	{
		if (std::memcmp(&rec.results[i], &interp.results[i], 16) != 0)
		{
			ADD_FAILURE() << "result " << i / 16 << " (" << names[i / 16] << ")";
			break;
		}
	}
}

// Known results: PEXT5 of 0x0000FFFF, PPAC5 of 0x80F8F8F8, PMULTW of -1 and 1, PMULTUW of
// 0xFFFFFFFF squared, PMFHL.SH of LO.w0 = 0x00012345.
TEST_P(RecMmiHiLo, EdgeValues)
{
	const HostFeatures features(GetParam());
	const uint32_t data[] = {0x0000FFFF, 0x0000FFFF, 0x0000FFFF, 0x0000FFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 1, 0,
		1, 0, 0x00012345, 0, 0, 0};
	std::vector<uint8_t> bytes(sizeof(data));
	std::memcpy(bytes.data(), data, sizeof(data));
	std::vector<uint32_t> w = {immediate(0x0F, 0, a0, DataBase >> 16), immediate(0x0F, 0, a1, ResultBase >> 16),
		immediate(0x0D, a1, a1, ResultBase & 0xFFFF)};
	for (int q = 0; q < 4; q++)
		w.push_back(immediate(0x1E, a0, s0 + q, q * 16));
	uint32_t offset = 0;
	auto result = [&](int r) {
		w.push_back(immediate(0x1F, a1, r, offset));
		offset += 16;
	};
	w.push_back(mmiOp(0x08, 30, 0, s0, t0));  // pext5 t0, s0
	result(t0);
	w.push_back(mmiOp(0x08, 31, 0, t0, t1));  // ppac5 t1, t0
	result(t1);
	w.push_back(mmiOp(0x09, 12, s1, s2, t2));  // pmultw t2, s1, s2
	result(t2);
	w.push_back(mmiOp(0x09, 9, 0, 0, t3));
	result(t3);
	w.push_back(mmiOp(0x09, 8, 0, 0, t3));
	result(t3);
	w.push_back(mmiOp(0x29, 12, s1, s1, t2));  // pmultuw t2, s1, s1
	w.push_back(mmiOp(0x09, 9, 0, 0, t3));
	result(t3);
	w.push_back(mmiOp(0x09, 8, 0, 0, t3));
	result(t3);
	w.push_back(mmiOp(0x29, 9, s3, 0, 0));   // pmtlo s3
	w.push_back(mmiOp(0x29, 8, zero, 0, 0)); // pmthi zero
	w.push_back(mmiOp(0x30, 4, 0, 0, t4));   // pmfhl.sh t4
	result(t4);
	w.push_back(special(0x0D, 0, 0, 0));

	const uint64_t ones = ~0ull;
	const uint64_t expected[][2] = {{0x80F8F8F880F8F8F8, 0x80F8F8F880F8F8F8}, {0x0000FFFF0000FFFF, 0x0000FFFF0000FFFF},
		{ones, ones}, {ones, ones}, {ones, ones}, {1, 1}, {0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFFFFFE},
		{0x000000007FFF, 0}};
	for (const EeCpuProvider* provider : {&eeInterpCpu, &eeRecCpu})
	{
		const Outcome o = run(w, bytes, *provider);
		for (size_t i = 0; i < std::size(expected); i++)
		{
			uint64_t got[2];
			std::memcpy(got, &o.results[i * 16], 16);
			EXPECT_EQ(got[0], expected[i][0]) << "result " << i << (provider == &eeRecCpu ? " rec" : " interp");
			EXPECT_EQ(got[1], expected[i][1]) << "result " << i << (provider == &eeRecCpu ? " rec" : " interp");
		}
	}
}

INSTANTIATE_TEST_SUITE_P(Hosts, RecMmiHiLo, testing::Values(false, true),
	[](const testing::TestParamInfo<bool>& info) { return info.param ? "Sse2Only" : "Native"; });
}

namespace
{
// The scalar HI/LO moves of both pipelines with source and destination each held dirty in an XMM
// register or only in the register file (and, for the moves to HI/LO, a constant source), then
// the mirror move in the same block: the moved half arrives, the other half of the 128-bit
// destination keeps its value. The same for the halves that multiplies and divides write.
TEST(RecMmi, ScalarHiLoMovesAndProductsWhereverTheOperandsLive)
{
	enum Where { Memory, Xmm, Constant };
	struct Move
	{
		const char* name;
		uint32_t word;  // gpr operand t0 (rd for MF, rs for MT)
		int hiLo;       // 0 HI, 1 LO
		bool toHiLo;
		uint32_t back;  // the mirror move, into t1 or from t1
	};
	const auto mf = [](uint32_t funct, bool pipe1) {
		return pipe1 ? (0x1Cu << 26) | (t0 << 11) | funct : special(funct, 0, 0, t0);
	};
	const auto mt = [](uint32_t funct, bool pipe1) {
		return pipe1 ? (0x1Cu << 26) | (t0 << 21) | funct : special(funct, t0, 0, 0);
	};
	const auto rd = [](uint32_t w, int r) { return (w & ~(31u << 11)) | (uint32_t(r) << 11); };
	const auto rs = [](uint32_t w, int r) { return (w & ~(31u << 21)) | (uint32_t(r) << 21); };
	const Move moves[] = {
		{"MFHI", mf(0x10, false), 0, false, rs(mt(0x11, false), t1)},
		{"MFLO", mf(0x12, false), 1, false, rs(mt(0x13, false), t1)},
		{"MTHI", mt(0x11, false), 0, true, rd(mf(0x10, false), t1)},
		{"MTLO", mt(0x13, false), 1, true, rd(mf(0x12, false), t1)},
		{"MFHI1", mf(0x10, true), 0, false, rs(mt(0x11, true), t1)},
		{"MFLO1", mf(0x12, true), 1, false, rs(mt(0x13, true), t1)},
		{"MTHI1", mt(0x11, true), 0, true, rd(mf(0x10, true), t1)},
		{"MTLO1", mt(0x13, true), 1, true, rd(mf(0x12, true), t1)},
	};
	std::mt19937 random(1227);
	std::vector<uint8_t> data(16 * 4);
	for (uint8_t& b : data)
		b = uint8_t(random());

	ResultProgram program;
	std::vector<uint32_t>& w = program.words;
	uint32_t& offset = program.offset;
	const auto result = [&](int r) { program.result(r); };
	const auto endBlock = [&] {
		w.push_back(jump(2, 0x00100000 + (w.size() + 2) * 4));  // j to the next word
		w.push_back(0);
	};
	std::vector<std::string> names;
	for (const Move& m : moves)
	{
		for (Where gpr : {Memory, Xmm, Constant})
		{
			if (gpr == Constant && !m.toHiLo)
				continue;
			for (Where hiLo : {Memory, Xmm})
			{
				// t0, t1, HI and LO hold known 128-bit values, only in the register file.
				w.push_back(immediate(0x1E, a0, t0, 0));   // lq t0
				w.push_back(immediate(0x1E, a0, t1, 16));  // lq t1
				w.push_back(immediate(0x1E, a0, s2, 32));  // lq s2
				w.push_back(immediate(0x1E, a0, s3, 48));  // lq s3
				w.push_back(mmiOp(0x29, 8, s2, 0, 0));     // pmthi s2
				w.push_back(mmiOp(0x29, 9, s3, 0, 0));     // pmtlo s3
				endBlock();
				if (gpr == Xmm)
					w.push_back(mmiOp(0x29, 18, t0, zero, t0));  // por t0, t0, zero: t0 dirty in XMM
				else if (gpr == Constant)
					w.push_back(immediate(0x0F, 0, t0, 0x8001));  // lui t0, 0x8001
				if (hiLo == Xmm)
					w.push_back(mmiOp(0x29, m.hiLo ? 9 : 8, m.hiLo ? s3 : s2, 0, 0));  // pmthi/pmtlo again
				w.push_back(m.word);
				w.push_back(m.back);
				endBlock();
				result(t0);
				result(t1);
				w.push_back(mmiOp(0x09, 8, 0, 0, t2));  // pmfhi t2
				w.push_back(mmiOp(0x09, 9, 0, 0, t3));  // pmflo t3
				result(t2);
				result(t3);
				static const char* const whereNames[] = {"memory", "XMM", "constant"};
				names.push_back(std::string(m.name) + ", GPR in " + whereNames[gpr] + ", HI/LO in " + whereNames[hiLo]);
			}
		}
	}
	// Multiplies and divides of both pipelines write their half of HI and LO held in XMM
	// registers (the other half must survive), from constant operands and from memory.
	const struct { const char* name; uint32_t word; } products[] = {
		{"MULT", special(0x18, s0, s1, t0)}, {"MULT1", (0x1Cu << 26) | (s0 << 21) | (s1 << 16) | (t0 << 11) | 0x18},
		{"DIV", special(0x1A, s0, s1, 0)}, {"DIV1", (0x1Cu << 26) | (s0 << 21) | (s1 << 16) | 0x1A},
	};
	for (const auto& p : products)
	{
		for (bool constant : {false, true})
		{
			w.push_back(immediate(0x1E, a0, t0, 0));  // lq t0
			w.push_back(immediate(0x1E, a0, t1, 16)); // lq t1
			w.push_back(immediate(0x1E, a0, s2, 32));
			w.push_back(immediate(0x1E, a0, s3, 48));
			if (constant)
			{
				w.push_back(immediate(0x09, zero, s0, 0xFF9C));  // addiu s0, zero, -100
				w.push_back(immediate(0x09, zero, s1, 7));
			}
			else
			{
				w.push_back(immediate(0x37, a0, s0, 0));  // ld s0
				w.push_back(immediate(0x37, a0, s1, 8));
			}
			w.push_back(mmiOp(0x29, 8, s2, 0, 0));  // pmthi s2
			w.push_back(mmiOp(0x29, 9, s3, 0, 0));  // pmtlo s3
			w.push_back(p.word);
			endBlock();
			result(t0);
			result(t1);
			w.push_back(mmiOp(0x09, 8, 0, 0, t2));
			w.push_back(mmiOp(0x09, 9, 0, 0, t3));
			result(t2);
			result(t3);
			names.push_back(std::string(p.name) + (constant ? " of constants" : " of memory operands"));
		}
	}
	w.push_back(special(0x0D, 0, 0, 0));
	ASSERT_LE(offset, ResultBytes);

	const Outcome interp = run(w, data, eeInterpCpu);
	const Outcome rec = run(w, data, eeRecCpu);
	EXPECT_EQ(rec.registers, interp.registers);
	static const char* const slots[] = {"t0", "t1", "HI", "LO"};
	for (uint32_t i = 0; i < offset; i += 16)
		EXPECT_EQ(std::memcmp(&rec.results[i], &interp.results[i], 16), 0) << names[i / 64] << ": " << slots[(i / 16) % 4];
}
}
