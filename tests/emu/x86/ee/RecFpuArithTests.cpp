// COP1 arithmetic and conversion recompilers against the interpreter's soft-float core, in both
// precision modes, under every clamp setting and with SSSE3/SSE4.1 forced off. Full precision and
// normal precision with the default settings (fpuOverflow alone) must agree on every pattern
// (exponent-0 patterns, exponent 255, saturation, flush, flags); the other clamp settings on
// normal numbers away from saturation, where the two models agree.
#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "memory/Memory.h"
#include "System/Base/Config.h"
#include "Rig.h"
#include "TestSupport/MipsEncoding.h"
#include "emitter/x86cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace MipsEncoding;

constexpr uint32_t CodeBase = 0x00100000;
constexpr uint32_t DataBase = 0x80800000;
constexpr uint32_t ResultBase = 0x80A00000;
constexpr uint32_t ResultBytes = 0x100000;

uint32_t lwc1(int f, uint32_t offset) { return immediate(0x31, a0, f, offset); }
uint32_t swc1(int f, uint32_t offset) { return immediate(0x39, a1, f, offset); }

// The settings a run compiles with.
struct Mode
{
	const char* name;
	bool full, overflow, extra, sse2Only;
	// Full precision and the defaults follow the interpreter on every pattern.
	bool Model() const { return full || (overflow && !extra); }
};

void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

class Settings
{
public:
	explicit Settings(const Mode& m) : m_saved(g_emuConfig), m_features((hostCpu.Identified ? void() : hostCpu.Identify(), hostCpu.Features))
	{
		auto& r = g_emuConfig.Cpu.Recompiler;
		r.fpuOverflow = m.overflow || m.full;
		r.fpuExtraOverflow = m.extra || m.full;
		r.fpuFullMode = m.full;
		if (m.sse2Only)
			hostCpu.Features &= ~(HostCpuInfo::FeatureSsse3 | HostCpuInfo::FeatureSse41);
	}
	~Settings()
	{
		g_emuConfig = m_saved;
		hostCpu.Features = m_features;
	}

private:
	QuarnConfig m_saved;
	uint32_t m_features;
};

std::vector<uint8_t> runProgram(const std::vector<uint32_t>& words, const std::vector<uint32_t>& data,
	const EeCpuProvider& provider, uint32_t resultBytes)
{
	std::string error;
	Rig::ResetMachine();
	uint8_t* ram = eeMemory->mainRam;
	std::memset(ram + (ResultBase & 0x1FFFFFF), 0, ResultBytes);
	std::memcpy(ram + (DataBase & 0x1FFFFFF), data.data(), data.size() * 4);
	std::vector<uint8_t> image(words.size() * 4);
	std::memcpy(image.data(), words.data(), image.size());
	EXPECT_TRUE(Rig::LoadFlat(image, CodeBase, error)) << error;
	EXPECT_EQ(Rig::Run(provider, false, 0, 40000000).stop, Rig::Stop::Break);
	const uint8_t* r = ram + (ResultBase & 0x1FFFFFF);
	return std::vector<uint8_t>(r, r + resultBytes);
}

std::vector<uint32_t> prologue()
{
	return {immediate(0x0F, 0, a0, DataBase >> 16), immediate(0x0F, 0, a1, ResultBase >> 16), cop1(4, zero, 0, 0)};
}

struct ArithForm
{
	const char* name;
	uint32_t rs, funct;
	bool writesAcc;
};

using FormList = std::vector<ArithForm>;

const FormList forms = {{"ADD.S", 16, 0, false}, {"SUB.S", 16, 1, false}, {"MUL.S", 16, 2, false},
	{"DIV.S", 16, 3, false}, {"SQRT.S", 16, 4, false}, {"RSQRT.S", 16, 22, false}, {"ADDA.S", 16, 24, true},
	{"SUBA.S", 16, 25, true}, {"MULA.S", 16, 26, true}, {"MADD.S", 16, 28, false}, {"MSUB.S", 16, 29, false},
	{"MADDA.S", 16, 30, true}, {"MSUBA.S", 16, 31, true}, {"CVT.W.S", 16, 36, false}, {"CVT.S.W", 20, 32, false}};

// Every COP1 instruction that takes register operands: the arithmetic above and the moves,
// MAX/MIN and the compares (these store FCR31's C; fd is written by none of them but MAX/MIN).
FormList allForms()
{
	FormList all = forms;
	all.insert(all.end(), {{"ABS.S", 16, 5, false}, {"MOV.S", 16, 6, false}, {"NEG.S", 16, 7, false},
		{"MAX.S", 16, 40, false}, {"MIN.S", 16, 41, false}, {"C.F.S", 16, 48, false}, {"C.EQ.S", 16, 50, false},
		{"C.LT.S", 16, 52, false}, {"C.LE.S", 16, 54, false}});
	return all;
}

// Patterns of every class: exponent-0 patterns, exponent 255, the range edges, powers of two
// whose products and quotients leave the range.
const uint32_t edges[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000, 0x80800000, 0x3F800000,
	0xBF800000, 0x33C00000, 0x3FC00000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x7FFFFFFF, 0xFFFFFFFF,
	0x5F800000, 0x60000000, 0x0D800000, 0x4F000000, 0xCF000000, 0x40490FDB, 0x3E800000, 0x00FFFFFF};

// Four words per case: S, T, ACC, and the integer of CVT.S.W.
std::vector<uint32_t> operands(bool normalOnly)
{
	std::mt19937 random(12116);
	std::vector<uint32_t> data;
	auto normal = [&]() {
		const uint32_t exponent = 80 + random() % 90;
		return (random() & 0x80000000) | exponent << 23 | (random() & 0x7FFFFF);
	};
	auto any = [&]() {
		static const uint32_t exponents[] = {0, 1, 2, 24, 25, 26, 100, 126, 127, 128, 150, 190, 230, 253, 254, 255};
		const uint32_t exponent = random() % 3 ? exponents[random() % 16] : random() % 256;
		return (random() & 0x80000000) | exponent << 23 | (random() % 4 ? random() & 0x7FFFFF : 0);
	};
	auto integer = [&]() { return normalOnly ? uint32_t(int32_t(random() % 0x2000000) - 0x1000000) : uint32_t(random()); };
	if (!normalOnly)
	{
		for (uint32_t s : edges)
			for (uint32_t t : edges)
				data.insert(data.end(), {s, t, edges[(s ^ t) % std::size(edges)], s});
	}
	for (int i = 0; i < 400; i++)
	{
		uint32_t s = normalOnly ? normal() : any();
		uint32_t t = normalOnly ? normal() : any();
		// Near-equal exponents for the adder's cancellation and alignment paths.
		if (i % 4 == 0)
			t = (t & 0x807FFFFF) | ((((s >> 23) & 0xFF) + random() % 5 - 2) & 0xFF) << 23;
		if (normalOnly && ((t >> 23) & 0xFF) < 80)
			t |= 0x20000000;
		data.insert(data.end(), {s, t, normalOnly ? normal() : any(), integer()});
	}
	return data;
}

// Every form over every case: the result and FCR31 (cleared before) stored; accumulator forms
// store ACC as MADD.S f4, f0, f0 reads it. The cases run again as a chain over cached registers
// with aliased destinations and flags accumulating.
std::vector<uint32_t> arithmeticProgram(const FormList& forms, size_t cases, uint32_t& resultBytes, bool chainAll)
{
	std::vector<uint32_t> w = prologue();
	uint32_t offset = 0;
	auto storeFlags = [&]() {
		w.push_back(cop1(2, t0, 31, 0));
		w.push_back(immediate(0x2B, a1, t0, offset));
		offset += 4;
	};
	auto flush = [&]() {
		w.push_back(immediate(0x09, a1, a1, offset));  // addiu a1, a1, offset
		resultBytes += offset;
		offset = 0;
	};
	resultBytes = 0;
	for (const ArithForm& f : forms)
	{
		for (size_t i = 0; i < cases; i++)
		{
			const uint32_t base = uint32_t(i * 16);
			for (int r = 1; r <= 4; r++)
				w.push_back(lwc1(r, base + (r - 1) * 4));
			w.push_back(single(24, 0, 3, 0));  // adda.s f3, f0: ACC := f3
			w.push_back(cop1(6, zero, 31, 0));
			w.push_back(cop1(f.rs, f.rs == 20 ? 0 : 2, f.rs == 20 ? 4 : 1, (5 << 6) | f.funct));
			storeFlags();
			if (f.writesAcc)
				w.push_back(single(28, 5, 0, 0));
			w.push_back(swc1(5, offset));
			offset += 4;
		}
		flush();
	}
	for (size_t i = 0; i < cases; i++)
	{
		const uint32_t base = uint32_t(i * 16);
		for (int r = 1; r <= 3; r++)
			w.push_back(lwc1(r, base + (r - 1) * 4));
		w.push_back(cop1(6, zero, 31, 0));
		w.push_back(single(0, 6, 1, 2));   // add.s f6, f1, f2
		w.push_back(single(1, 7, 6, 3));   // sub.s f7, f6, f3
		w.push_back(single(24, 0, 7, 1));  // adda.s f7, f1
		w.push_back(single(1, 1, 1, 7));   // sub.s f1, f1, f7
		w.push_back(single(0, 2, 2, 2));   // add.s f2, f2, f2
		if (chainAll)
		{
			w.push_back(single(2, 8, 6, 7));    // mul.s f8, f6, f7
			w.push_back(single(29, 9, 8, 2));   // msub.s f9, f8, f2
			w.push_back(single(3, 10, 9, 6));   // div.s f10, f9, f6
			w.push_back(single(31, 0, 10, 10)); // msuba.s f10, f10
			w.push_back(single(4, 11, 0, 9));   // sqrt.s f11, f9
			w.push_back(single(22, 9, 9, 8));   // rsqrt.s f9, f9, f8
		}
		w.push_back(single(28, 12, 1, 2));  // madd.s f12, f1, f2
		storeFlags();
		for (int r : {1, 2, 6, 7, 8, 9, 10, 11, 12})
		{
			w.push_back(swc1(r, offset));
			offset += 4;
		}
	}
	flush();
	w.push_back(special(0x0D, 0, 0, 0));
	return w;
}

const Mode modes[] = {{"Normal", false, false, false, false}, {"Overflow", false, true, false, false},
	{"ExtraOverflow", false, true, true, false}, {"Full", true, true, true, false},
	{"NormalSse2", false, false, false, true}, {"FullSse2", true, true, true, true}};

class RecFpuArith : public testing::TestWithParam<Mode>
{
};

// Every form over the four-word cases of data under both providers: results, FCR31 and the chain
// stored by the recompiler equal the interpreter's.
void expectInterpreterResults(const FormList& forms, const std::vector<uint32_t>& data, const Mode& mode)
{
	const size_t cases = data.size() / 4;
	uint32_t resultBytes = 0;
	const std::vector<uint32_t> w = arithmeticProgram(forms, cases, resultBytes, mode.Model());
	ASSERT_LE(resultBytes, ResultBytes);
	const Settings settings(mode);
	const std::vector<uint8_t> interp = runProgram(w, data, eeInterpCpu, resultBytes);
	const std::vector<uint8_t> rec = runProgram(w, data, eeRecCpu, resultBytes);
	int failures = 0;
	for (uint32_t i = 0; i < resultBytes && failures < 5; i += 4)
	{
		uint32_t a, b;
		std::memcpy(&a, &rec[i], 4);
		std::memcpy(&b, &interp[i], 4);
		if (a == b)
			continue;
		const uint32_t perForm = uint32_t(cases * 8);
		const size_t form = i / perForm;
		const size_t c = (i % perForm) / 8;
		if (form < std::size(forms))
			ADD_FAILURE() << forms[form].name << (i % 8 ? " result" : " FCR31") << " of " << std::hex << data[c * 4]
						  << ", " << data[c * 4 + 1] << " (ACC " << data[c * 4 + 2] << "): " << a << " vs " << b;
		else
			ADD_FAILURE() << "chain word " << std::dec << (i - perForm * std::size(forms)) / 4 << ": " << std::hex << a
						  << " vs " << b;
		failures++;
	}
}

TEST_P(RecFpuArith, EveryFormMatchesTheInterpreter)
{
	expectInterpreterResults(forms, operands(!GetParam().Model()), GetParam());
}

// The modes that follow the interpreter on every pattern.
class RecFpuModel : public RecFpuArith
{
};

// Every pair of a table of exponent 0, 1, 127, 254 and 255 values with both signs and the
// shortest, longest and a middle fraction, for every instruction; ACC walks the same table.
TEST_P(RecFpuModel, OperandTablePairsMatchTheInterpreter)
{
	std::vector<uint32_t> table;
	for (uint32_t exponent : {0u, 1u, 127u, 254u, 255u})
		for (uint32_t sign : {0u, 0x80000000u})
			for (uint32_t fraction : {0u, 1u, 0x400001u, 0x7FFFFFu})
				table.push_back(sign | exponent << 23 | fraction);
	std::vector<uint32_t> data;
	for (size_t i = 0; i < table.size(); i++)
		for (size_t j = 0; j < table.size(); j++)
			data.insert(data.end(), {table[i], table[j], table[(i * 7 + j * 3) % table.size()], table[i]});
	expectInterpreterResults(allForms(), data, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Modes, RecFpuArith, testing::ValuesIn(modes),
	[](const testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Modes, RecFpuModel, testing::Values(modes[1], modes[3], modes[5]),
	[](const testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

// The adder of the number model in C: the operand with the smaller exponent keeps the bits down
// to one below the larger one's last place, the exact sum is truncated to 24 bits.
uint32_t modelAdd(uint32_t a, uint32_t b)
{
	auto exponent = [](uint32_t x) { return int((x >> 23) & 0xFF); };
	if (exponent(a) < exponent(b))
		std::swap(a, b);
	const int d = exponent(a) - exponent(b);
	if (d >= 25)
		return a;
	const int64_t ma = int64_t((a & 0x7FFFFF) | 0x800000) << 1;
	int64_t mb = int64_t((b & 0x7FFFFF) | 0x800000) << 1;
	mb = d == 0 ? mb : mb >> d;
	int64_t sum = ((a ^ b) & 0x80000000) ? ma - mb : ma + mb;
	uint32_t sign = a & 0x80000000;
	if (sum < 0)
	{
		sum = -sum;
		sign ^= 0x80000000;
	}
	if (sum == 0)
		return 0;
	int e = exponent(a) - 1;
	while (sum >= (int64_t(1) << 25))
	{
		sum >>= 1;
		e++;
	}
	while (sum < (int64_t(1) << 24))
	{
		sum <<= 1;
		e--;
	}
	return sign | uint32_t(e + 1) << 23 | (uint32_t(sum >> 1) & 0x7FFFFF);
}

// Known results under every clamp setting and in both modes: 1.0 + 1.5 * 2^-24 is 1.0; 1/0 is
// the saturated quotient with D and SD; CVT.W.S of 2^31 saturates; in full precision and with the
// defaults 2^65 * 2^64 saturates with O and SO while 2^64 * 2^64 is 0x7F800000 without a flag, and
// RSQRT of 1.0 by 2^128 is 2^-64. The adder's C model agrees with both providers on random normal
// pairs.
TEST_P(RecFpuArith, EdgeTableAndAdderModel)
{
	const Mode& mode = GetParam();
	struct Case
	{
		uint32_t funct, s, t, result, flags;
		bool modelOnly;
	};
	std::vector<Case> cases = {{0, 0x3F800000, 0x33C00000, 0x3F800000, 0, false},
		{3, 0x3F800000, 0x00000000, mode.Model() ? 0x7FFFFFFFu : 0x7F7FFFFFu, 0x00010020, false},
		{36, 0x4F000000, 0, 0x7FFFFFFF, 0, false}, {36, 0xCF000000, 0, 0x80000000, 0, false},
		{36, 0x3FF33333, 0, 1, 0, false}, {36, 0xBFF33333, 0, 0xFFFFFFFF, 0, false},
		{2, 0x60000000, 0x5F800000, 0x7FFFFFFF, 0x00008010, true}, {2, 0x5F800000, 0x5F800000, 0x7F800000, 0, true},
		{2, 0x0D800000, 0x0D800000, 0x00000000, 0x00004008, true}, {0, 0x7F800000, 0x7F800000, 0x7FFFFFFF, 0x00008010, true},
		{4, 0xC0800000, 0, 0x40000000, 0x00020040, false}, {22, 0x3F800000, 0x7F800000, 0x1F800000, 0, true}};
	std::mt19937 random(125);
	for (int i = 0; i < 200; i++)
	{
		const uint32_t s = (random() & 0x80000000) | (100 + random() % 50) << 23 | (random() & 0x7FFFFF);
		const uint32_t t = (random() & 0x80000000) | ((((s >> 23) & 0xFF) - 28 + random() % 32) << 23) | (random() & 0x7FFFFF);
		cases.push_back({0, s, t, modelAdd(s, t), 0, false});
	}
	std::vector<uint32_t> data;
	std::vector<uint32_t> w = prologue();
	uint32_t offset = 0;
	for (const Case& c : cases)
	{
		const uint32_t base = uint32_t(data.size() * 4);
		data.insert(data.end(), {c.s, c.t});
		w.push_back(lwc1(1, base));
		w.push_back(lwc1(2, base + 4));
		w.push_back(cop1(6, zero, 31, 0));
		// sqrt reads ft: the operand goes in both fields.
		w.push_back(single(c.funct, 3, 1, c.funct == 4 ? 1 : 2));
		w.push_back(swc1(3, offset));
		w.push_back(cop1(2, t0, 31, 0));
		w.push_back(immediate(0x2B, a1, t0, offset + 4));
		offset += 8;
	}
	w.push_back(special(0x0D, 0, 0, 0));
	const Settings settings(mode);
	// Normal precision's clamps (compiled code only): +infinity + 1.0 saturates under fpuOverflow;
	// a negative NaN factor is -max under fpuExtraOverflow, the NaN product +max without it.
	const size_t clampCases = cases.size();
	if (mode.overflow && !mode.Model())
	{
		cases.push_back({0, 0x7F800000, 0x3F800000, 0x7F7FFFFF, 0, false});
		cases.push_back({2, 0xFFFFFFFF, 0x3F800000, mode.extra ? 0xFF7FFFFFu : 0x7F7FFFFFu, 0, false});
	}
	for (size_t i = clampCases; i < cases.size(); i++)
	{
		const uint32_t base = uint32_t(data.size() * 4);
		data.insert(data.end(), {cases[i].s, cases[i].t});
		w.insert(w.end() - 1, {lwc1(1, base), lwc1(2, base + 4), cop1(6, zero, 31, 0),
			single(cases[i].funct, 3, 1, 2), swc1(3, offset), cop1(2, t0, 31, 0), immediate(0x2B, a1, t0, offset + 4)});
		offset += 8;
	}
	for (const EeCpuProvider* provider : {&eeInterpCpu, &eeRecCpu})
	{
		const std::vector<uint8_t> r = runProgram(w, data, *provider, offset);
		for (size_t i = 0; i < cases.size(); i++)
		{
			const Case& c = cases[i];
			if ((c.modelOnly && !mode.Model()) || (i >= clampCases && provider == &eeInterpCpu))
				continue;
			uint32_t result, flags;
			std::memcpy(&result, &r[i * 8], 4);
			std::memcpy(&flags, &r[i * 8 + 4], 4);
			const bool interp = provider == &eeInterpCpu;
			// The interpreter always follows the model: 1/0 saturates to 0x7FFFFFFF there.
			const uint32_t expected = interp && c.funct == 3 ? 0x7FFFFFFFu : c.result;
			EXPECT_EQ(result, expected) << std::hex << c.funct << " " << c.s << " " << c.t << (interp ? " interp" : " rec");
			EXPECT_EQ(flags & 0x0003C078, c.flags) << std::hex << c.funct << " " << c.s << " " << c.t
												 << (interp ? " interp" : " rec");
		}
	}
}

// The same compare, with its operands loaded from memory and with them just computed into
// cached XMM registers (x + 0), sets the same condition.
TEST_P(RecFpuArith, CompareDoesNotDependOnAllocation)
{
	const uint32_t values[] = {0xBF800000, 0xC0000000, 0x3F800000, 0x40000000, 0x00000000, 0x80000000, 0x7F7FFFFF,
		0xFF7FFFFF, 0x3F800001};
	std::vector<uint32_t> data(std::begin(values), std::end(values));
	std::vector<uint32_t> w = prologue();
	uint32_t offset = 0;
	for (uint32_t funct : {50u, 52u, 54u})
	{
		for (size_t i = 0; i < std::size(values); i++)
		{
			for (size_t j = 0; j < std::size(values); j++)
			{
				for (bool cached : {false, true})
				{
					w.push_back(lwc1(cached ? 3 : 1, uint32_t(i * 4)));
					w.push_back(lwc1(cached ? 4 : 2, uint32_t(j * 4)));
					if (cached)
					{
						w.push_back(single(0, 1, 3, 0));  // add.s f1, f3, f0
						w.push_back(single(0, 2, 4, 0));
					}
					w.push_back(single(funct, 0, 1, 2));
					w.push_back(cop1(2, t0, 31, 0));
					w.push_back(immediate(0x2B, a1, t0, offset));
					offset += 4;
				}
			}
		}
	}
	w.push_back(special(0x0D, 0, 0, 0));
	const Settings settings(GetParam());
	const std::vector<uint8_t> r = runProgram(w, data, eeRecCpu, offset);
	const std::vector<uint8_t> interp = runProgram(w, data, eeInterpCpu, offset);
	for (uint32_t i = 0; i < offset; i += 8)
	{
		uint32_t memory, cached, expected;
		std::memcpy(&memory, &r[i], 4);
		std::memcpy(&cached, &r[i + 4], 4);
		std::memcpy(&expected, &interp[i], 4);
		EXPECT_EQ(memory & 0x00800000, cached & 0x00800000) << "compare " << i / 8;
		EXPECT_EQ(memory & 0x00800000, expected & 0x00800000) << "compare " << i / 8;
	}
}
}
