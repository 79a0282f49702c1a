// The COP1 unit: the number model's cases with their bit patterns written out (the console's
// recorded values among them), random operands against a reference built from the C library's
// double arithmetic (sums with the adder's cut operand, products summed from their Booth partial
// products, the root exact or innocuously rounded in double) with the model's truncation,
// saturation and flush written here by value, every case again under a hostile MXCSR,
// the transfers, control registers and branch fall-through, and a disassembly check that the
// routines use no x87 arithmetic.
#include "memory/Memory.h"
#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>
#include <xmmintrin.h>

namespace
{
	// Calls the COP1 routines directly on the global cpuRegs and cop1Regs and compares what they
	// leave there with listed patterns or a separately computed result. Arithmetic goes through
	// run(), which loads the operands, encodes the instruction and swaps the host MXCSR around the
	// call. References follow the host rounding mode, so they are computed under the normal MXCSR
	// before the routine runs. Later fixtures reset the registers they share, then drive
	// transfers, loads, stores and branches. The last test disassembles the running binary and
	// walks from the routines into their local helpers.
	constexpr uint32_t Reset31 = 0x01000001;
	// The condition bit: the compares set or clear it and the BC1 branches test it.
	constexpr uint32_t C = 0x00800000;
	constexpr uint32_t I = 0x00020000 | 0x40;  // with its sticky bit
	constexpr uint32_t D = 0x00010000 | 0x20;
	constexpr uint32_t O = 0x00008000 | 0x10;
	constexpr uint32_t U = 0x00004000 | 0x08;
	// The cause bits without their sticky partners, for instructions that clear a flag but keep
	// its record. MAX_S started with Reset31 | O | U must end with 0x01000019: both causes gone,
	// sticky bits 0x10 and 0x08 still there.
	constexpr uint32_t OnlyO = 0x00008000;
	constexpr uint32_t OnlyU = 0x00004000;
	constexpr uint32_t OnlyD = 0x00010000;

	constexpr uint32_t One = 0x3F800000;
	constexpr uint32_t MinusOne = 0xBF800000;
	// The largest finite IEEE value, but not the largest here: the model also counts with exponent
	// 255, so its limit is Top below.
	constexpr uint32_t Max = 0x7F7FFFFF;
	constexpr uint32_t MinusMax = 0xFF7FFFFF;
	// The names Inf and NaN describe the IEEE reading. In this model they are ordinary numbers,
	// 2^128 and 1.5 x 2^128.
	constexpr uint32_t Inf = 0x7F800000;
	constexpr uint32_t NaN = 0x7FC00000;

	// The usual host default: round to nearest, exceptions masked, denormals neither flushed nor
	// taken as zero.
	constexpr uint32_t NormalCsr = 0x1F80;
	// Round toward zero, flush-to-zero and denormals-are-zero, exceptions masked.
	constexpr uint32_t HostileCsr = 0x1F80 | 0x6000 | 0x8000 | 0x0040;

	// Tells run() which register to read back. None is for the compares, whose result is the
	// condition bit in FCR31; run() then reports the value as 0.
	enum class Dest
	{
		Fd,
		Acc,
		None
	};

	// FPU register numbers of one instruction.
	struct Registers
	{
		uint32_t fs, ft, fd;
	};
	// Keeps fd apart from the sources, so a routine that fails to write fd leaves the marker from
	// run() visible.
	constexpr Registers Distinct = {1, 2, 3};

	uint32_t cop1S(uint32_t funct, Registers r = Distinct)
	{
		// Opcode 17 with format 16 selects single-precision COP1. With the default registers and
		// funct 0 the word is 0x460208C0, an add of f1 and f2 into f3.
		return (17u << 26) | (16u << 21) | (r.ft << 16) | (r.fs << 11) | (r.fd << 6) | funct;
	}

	// The complete input of one run. Fields an instruction does not use are still loaded; the
	// accumulator matters to the MADD and MSUB family, and fcr31 shows which earlier flags
	// survive.
	struct Operands
	{
		uint32_t fs, ft, acc, fcr31;
	};

	struct Outcome
	{
		uint32_t value;  // fd or ACC
		uint32_t fcr31;
	};

	// Runs the routine under the given MXCSR and checks that the MXCSR comes back unchanged. With
	// aliased registers the value of the last-named source wins.
	Outcome run(void (*routine)(), uint32_t funct, const Operands& in, Dest dest, uint32_t csr, Registers r = Distinct)
	{
		// The marker goes in first. When fd is also a source, the operand written next replaces
		// it; the other order would destroy the operand.
		cop1Regs.fpr[r.fd].u = 0xDEADBEEF;
		cop1Regs.fpr[r.fs].u = in.fs;
		cop1Regs.fpr[r.ft].u = in.ft;
		cop1Regs.ACC.u = in.acc;
		cop1Regs.fcr[31] = in.fcr31;
		// The routine takes no arguments and finds its register numbers in this word, so it must
		// be set before the call.
		cpuRegs.code = cop1S(funct, r);
		const uint32_t saved = _mm_getcsr();
		// Just the routine runs under the test's MXCSR. The caller's value is back before the
		// EXPECT below, so the test library does not work under a changed rounding mode.
		_mm_setcsr(csr);
		routine();
		const uint32_t after = _mm_getcsr();
		_mm_setcsr(saved);
		// The low six MXCSR bits are exception flags that ordinary SSE arithmetic raises, so they
		// are masked out. Rounding, flush, denormal and mask bits must match.
		EXPECT_EQ(after & ~0x3Fu, csr & ~0x3Fu) << "MXCSR control bits changed";
		const uint32_t value = dest == Dest::Fd ? cop1Regs.fpr[r.fd].u : dest == Dest::Acc ? cop1Regs.ACC.u : 0;
		return {value, cop1Regs.fcr[31]};
	}

	// --- Edge cases ----------------------------------------------------------------------------------

	struct Edge
	{
		const char* what;
		void (*routine)();
		uint32_t funct;
		Dest dest;
		Operands in;
		Outcome out;
	};

	// GoogleTest prints parameters through this operator; without it a failing row would be shown
	// as raw bytes.
	std::ostream& operator<<(std::ostream& os, const Edge& e) { return os << e.what; }

	// Exponent 255 with a full fraction, (2 - 2^-23) x 2^128. Overflowing results saturate to it
	// with their sign.
	constexpr uint32_t Top = 0x7FFFFFFF;       // the largest magnitude
	constexpr uint32_t MinusTop = 0xFFFFFFFF;

	// The operands of a row are fs, ft, ACC and the incoming FCR31; the outcome is the result and
	// the outgoing FCR31. The square root rows carry their operand in ft. Many values separate
	// truncation from rounding: 0x3FFFFFFF + 1 is 3 - 2^-23, which truncates to 0x403FFFFF but
	// would round to nearest as 0x40400000. When adding a row, keep funct and dest in step with
	// the routine, since nothing checks them against each other.
	const Edge kEdges[] = {
		{"ADD 0 + 0x7F800000", ADD_S, 0, Dest::Fd, {0, Inf, 0, Reset31}, {Inf, Reset31}},
		{"ADD 0x7F800000 + 0x7F800000 saturates", ADD_S, 0, Dest::Fd, {Inf, Inf, 0, Reset31}, {Top, Reset31 | O}},
		{"ADD 0x3FFFFFFF + 1 truncates", ADD_S, 0, Dest::Fd, {0x3FFFFFFF, One, 0, Reset31}, {0x403FFFFF, Reset31}},
		{"ADD largest finite doubled is ordinary", ADD_S, 0, Dest::Fd, {Max, Max, 0, Reset31}, {Top, Reset31}},
		{"ADD top + top saturates", ADD_S, 0, Dest::Fd, {Top, Top, 0, Reset31}, {Top, Reset31 | O}},
		{"ADD NaN pattern + 1 is a number", ADD_S, 0, Dest::Fd, {NaN, One, 0, Reset31}, {NaN, Reset31}},
		{"ADD denormal + 0 is zero", ADD_S, 0, Dest::Fd, {0x00000001, 0, 0, Reset31}, {0, Reset31}},
		{"ADD -0 + -0", ADD_S, 0, Dest::Fd, {0x80000000, 0x80000000, 0, Reset31}, {0x80000000, Reset31}},
		{"ADD cuts the smaller operand to one guard bit", ADD_S, 0, Dest::Fd, {One, 0x33C00000, 0, Reset31}, {One, Reset31}},
		{"ADD 25 exponents apart: the smaller counts as zero", ADD_S, 0, Dest::Fd, {0xBF800000, 0x337FFFFF, 0, Reset31}, {MinusOne, Reset31}},
		{"ADD keeps an earlier O", ADD_S, 0, Dest::Fd, {One, One, 0, Reset31 | O}, {0x40000000, Reset31 | O}},
		{"SUB -top - top saturates negative", SUB_S, 1, Dest::Fd, {MinusTop, Top, 0, Reset31}, {MinusTop, Reset31 | O}},
		{"SUB 1 - 2^-24 keeps the guard bit", SUB_S, 1, Dest::Fd, {One, 0x33800000, 0, Reset31}, {0x3F7FFFFF, Reset31}},
		{"SUB x - x is +0", SUB_S, 1, Dest::Fd, {MinusOne, MinusOne, 0, Reset31}, {0, Reset31}},
		{"SUB of the smallest normals underflows", SUB_S, 1, Dest::Fd, {0x00800001, 0x00800000, 0, Reset31}, {0, Reset31 | U}},
		{"MUL into the denormal range", MUL_S, 2, Dest::Fd, {0x0D800000, 0x2B800000, 0, Reset31}, {0, Reset31 | U}},
		{"MUL into the denormal range, negative", MUL_S, 2, Dest::Fd, {0x8D800000, 0x2B800000, 0, Reset31}, {0x80000000, Reset31 | U}},
		{"MUL far below the range flushes with U", MUL_S, 2, Dest::Fd, {0x0D800000, 0x21800000, 0, Reset31}, {0, Reset31 | U}},
		{"MUL truncates", MUL_S, 2, Dest::Fd, {0x3F800801, 0x3F800801, 0, Reset31}, {0x3F801002, Reset31}},
		{"MUL of exponent-255 operands saturates", MUL_S, 2, Dest::Fd, {Inf, 0x40000000, 0, Reset31}, {Top, Reset31 | O}},
		{"MUL 2^127 x 2 reaches exponent 255", MUL_S, 2, Dest::Fd, {0x7F000000, 0x40000000, 0, Reset31}, {Inf, Reset31}},
		// The console's products of exact multiplications whose ft has significand bit 1 set.
		{"MUL 1 x 0x3FFFFFFF is one unit below", MUL_S, 2, Dest::Fd, {One, 0x3FFFFFFF, 0, Reset31}, {0x3FFFFFFE, Reset31}},
		{"MUL 1 x top is one unit below", MUL_S, 2, Dest::Fd, {One, Top, 0, Reset31}, {0x7FFFFFFE, Reset31}},
		{"MUL 1 x -top is one unit below", MUL_S, 2, Dest::Fd, {One, MinusTop, 0, Reset31}, {0xFFFFFFFE, Reset31}},
		{"MUL 1.5 x 0x3F800002 is one unit below", MUL_S, 2, Dest::Fd, {0x3FC00000, 0x3F800002, 0, Reset31}, {0x3FC00002, Reset31}},
		{"MUL 0x3FFFFFFF x 1 is exact", MUL_S, 2, Dest::Fd, {0x3FFFFFFF, One, 0, Reset31}, {0x3FFFFFFF, Reset31}},
		{"MUL 2 x 0x3F800001 is exact (bit 1 clear)", MUL_S, 2, Dest::Fd, {0x40000000, 0x3F800001, 0, Reset31}, {0x40000001, Reset31}},
		{"MULA 1 x 0x3FFFFFFF", MULA_S, 26, Dest::Acc, {One, 0x3FFFFFFF, 0, Reset31}, {0x3FFFFFFE, Reset31}},
		{"MADD's product is the multiplier's", MADD_S, 28, Dest::Fd, {One, 0x3FFFFFFF, 0, Reset31}, {0x3FFFFFFE, Reset31}},
		{"DIV 1/+0", DIV_S, 3, Dest::Fd, {One, 0, 0, Reset31}, {Top, Reset31 | D}},
		{"DIV -1/+0", DIV_S, 3, Dest::Fd, {MinusOne, 0, 0, Reset31}, {MinusTop, Reset31 | D}},
		{"DIV 1/-0", DIV_S, 3, Dest::Fd, {One, 0x80000000, 0, Reset31}, {MinusTop, Reset31 | D}},
		{"DIV +0/+0", DIV_S, 3, Dest::Fd, {0, 0, 0, Reset31}, {Top, Reset31 | I}},
		{"DIV +0/-0", DIV_S, 3, Dest::Fd, {0, 0x80000000, 0, Reset31}, {MinusTop, Reset31 | I}},
		{"DIV 1/denormal is a division by zero", DIV_S, 3, Dest::Fd, {One, 0x00000001, 0, Reset31}, {Top, Reset31 | D}},
		{"DIV denormal/+0 is zero by zero", DIV_S, 3, Dest::Fd, {0x00000001, 0, 0, Reset31}, {Top, Reset31 | I}},
		{"DIV exponent-255 pattern/0 is nonzero", DIV_S, 3, Dest::Fd, {0xFF800000, 0, 0, Reset31}, {MinusTop, Reset31 | D}},
		{"DIV max/0.5 is ordinary", DIV_S, 3, Dest::Fd, {Max, 0x3F000000, 0, Reset31}, {Top, Reset31}},
		{"DIV top/0.5 saturates silently", DIV_S, 3, Dest::Fd, {Top, 0x3F000000, 0, Reset31}, {Top, Reset31}},
		{"DIV into the denormal range is silent", DIV_S, 3, Dest::Fd, {0x03800000, 0x44800000, 0, Reset31}, {0, Reset31}},
		{"DIV 1/3 rounds to nearest", DIV_S, 3, Dest::Fd, {One, 0x40400000, 0, Reset31}, {0x3EAAAAAB, Reset31}},
		{"SQRT 4", SQRT_S, 4, Dest::Fd, {0, 0x40800000, 0, Reset31}, {0x40000000, Reset31}},
		{"SQRT -4 sets I", SQRT_S, 4, Dest::Fd, {0, 0xC0800000, 0, Reset31}, {0x40000000, Reset31 | I}},
		{"SQRT -0 is +0", SQRT_S, 4, Dest::Fd, {0, 0x80000000, 0, Reset31}, {0, Reset31}},
		{"SQRT negative denormal is +0", SQRT_S, 4, Dest::Fd, {0, 0x80000001, 0, Reset31}, {0, Reset31}},
		{"SQRT 2^128", SQRT_S, 4, Dest::Fd, {0, Inf, 0, Reset31}, {0x5F800000, Reset31}},
		{"SQRT top", SQRT_S, 4, Dest::Fd, {0, Top, 0, Reset31}, {0x5FB504F3, Reset31}},
		{"SQRT clears D, keeps I", SQRT_S, 4, Dest::Fd, {0, 0x40800000, 0, Reset31 | D | I}, {0x40000000, (Reset31 | D | I) & ~OnlyD}},
		{"SQRT positive denormal", SQRT_S, 4, Dest::Fd, {0, 0x00000005, 0, Reset31}, {0, Reset31}},
		{"RSQRT 1/sqrt 4", RSQRT_S, 22, Dest::Fd, {One, 0x40800000, 0, Reset31}, {0x3F000000, Reset31}},
		{"RSQRT by +0", RSQRT_S, 22, Dest::Fd, {One, 0, 0, Reset31}, {Top, Reset31 | D}},
		{"RSQRT by -0 sets D, not I; the sign is fs's", RSQRT_S, 22, Dest::Fd, {One, 0x80000000, 0, Reset31}, {Top, Reset31 | D}},
		{"RSQRT +0 by -0", RSQRT_S, 22, Dest::Fd, {0, 0x80000000, 0, Reset31}, {Top, Reset31 | D}},
		{"RSQRT -0 by -0", RSQRT_S, 22, Dest::Fd, {0x80000000, 0x80000000, 0, Reset31}, {MinusTop, Reset31 | D}},
		{"RSQRT -1 by +0", RSQRT_S, 22, Dest::Fd, {MinusOne, 0, 0, Reset31}, {MinusTop, Reset31 | D}},
		{"RSQRT 3 by 3 truncates the quotient", RSQRT_S, 22, Dest::Fd, {0x40400000, 0x40400000, 0, Reset31}, {0x3FDDB3D7, Reset31}},
		{"RSQRT top by top", RSQRT_S, 22, Dest::Fd, {Top, Top, 0, Reset31}, {0x5FB504F2, Reset31}},
		{"RSQRT 1 by 2^128", RSQRT_S, 22, Dest::Fd, {One, Inf, 0, Reset31}, {0x1F800000, Reset31}},
		{"RSQRT of -4 sets I", RSQRT_S, 22, Dest::Fd, {One, 0xC0800000, 0, Reset31}, {0x3F000000, Reset31 | I}},
		{"ADDA saturates into ACC", ADDA_S, 24, Dest::Acc, {Top, Top, 0, Reset31}, {Top, Reset31 | O}},
		{"SUBA", SUBA_S, 25, Dest::Acc, {One, 0x40000000, 0, Reset31}, {MinusOne, Reset31}},
		{"MULA into the denormal range", MULA_S, 26, Dest::Acc, {0x0D800000, 0x2B800000, One, Reset31}, {0, Reset31 | U}},
		{"MADD with a saturating product is silent", MADD_S, 28, Dest::Fd, {0x7F000000, 0x7F000000, 0, Reset31}, {Top, Reset31}},
		{"MADDA with a saturating product is silent", MADDA_S, 30, Dest::Acc, {0x7F000000, 0x7F000000, 0, Reset31}, {Top, Reset31}},
		{"MADD sum saturates", MADD_S, 28, Dest::Fd, {0x7F000000, 0x7F000000, Top, Reset31}, {Top, Reset31 | O}},
		// (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24: the product is truncated to 1 + 2^-11 first.
		{"MADD truncates the product", MADD_S, 28, Dest::Fd, {0x3F800800, 0x3F800800, MinusOne, Reset31}, {0x3A000000, Reset31}},
		{"MADDA truncates the product", MADDA_S, 30, Dest::Acc, {0x3F800800, 0x3F800800, MinusOne, Reset31}, {0x3A000000, Reset31}},
		{"MSUB truncates the product", MSUB_S, 29, Dest::Fd, {0x3F800800, 0x3F800800, One, Reset31}, {0xBA000000, Reset31}},
		{"MSUBA truncates the product", MSUBA_S, 31, Dest::Acc, {0x3F800800, 0x3F800800, One, Reset31}, {0xBA000000, Reset31}},
		{"MADDA takes a denormal ACC as zero", MADDA_S, 30, Dest::Acc, {0, 0, 0x00000001, Reset31}, {0, Reset31}},
		{"MADD takes a denormal ACC as zero", MADD_S, 28, Dest::Fd, {0, 0, 0x00000001, Reset31}, {0, Reset31}},
		{"MADDA with a top ACC saturates", MADDA_S, 30, Dest::Acc, {0x7F000000, One, Top, Reset31}, {Top, Reset31 | O}},
		{"MADD leaves ACC", MADD_S, 28, Dest::Acc, {One, One, One, Reset31}, {One, Reset31}},
		{"CVT_W just below 2^31", CVT_W, 36, Dest::Fd, {0x4EFFFFFF, 0, 0, Reset31}, {0x7FFFFF80, Reset31}},
		{"CVT_W 2^31 saturates", CVT_W, 36, Dest::Fd, {0x4F000000, 0, 0, Reset31}, {0x7FFFFFFF, Reset31}},
		{"CVT_W -2^31", CVT_W, 36, Dest::Fd, {0xCF000000, 0, 0, Reset31}, {0x80000000, Reset31}},
		{"CVT_W below -2^31 saturates", CVT_W, 36, Dest::Fd, {0xCF000001, 0, 0, Reset31}, {0x80000000, Reset31}},
		{"CVT_W just above -2^31", CVT_W, 36, Dest::Fd, {0xCEFFFFFF, 0, 0, Reset31}, {0x80000080, Reset31}},
		{"CVT_W -2.5 truncates", CVT_W, 36, Dest::Fd, {0xC0200000, 0, 0, Reset31}, {0xFFFFFFFE, Reset31}},
		{"CVT_W 0.999", CVT_W, 36, Dest::Fd, {0x3F7FBE77, 0, 0, Reset31}, {0, Reset31}},
		{"CVT_W exponent 255", CVT_W, 36, Dest::Fd, {NaN, 0, 0, Reset31}, {0x7FFFFFFF, Reset31}},
		{"CVT_W negative exponent 255", CVT_W, 36, Dest::Fd, {0xFFC00000, 0, 0, Reset31}, {0x80000000, Reset31}},
		{"CVT_W denormal", CVT_W, 36, Dest::Fd, {0x00000001, 0, 0, Reset31}, {0, Reset31}},
		{"MAX -0 < +0", MAX_S, 40, Dest::Fd, {0x80000000, 0, 0, Reset31 | O | U}, {0, (Reset31 | O | U) & ~(OnlyO | OnlyU)}},
		{"MAX +0 > -0", MAX_S, 40, Dest::Fd, {0, 0x80000000, 0, Reset31}, {0, Reset31}},
		{"MIN +0 > -0", MIN_S, 41, Dest::Fd, {0, 0x80000000, 0, Reset31}, {0x80000000, Reset31}},
		{"MIN -0 < +0", MIN_S, 41, Dest::Fd, {0x80000000, 0, 0, Reset31}, {0x80000000, Reset31}},
		{"MAX -denormal < +0", MAX_S, 40, Dest::Fd, {0x80000001, 0, 0, Reset31}, {0, Reset31}},
		{"MIN -0 and -denormal are equal: fs", MIN_S, 41, Dest::Fd, {0x80000000, 0x807FFFFF, 0, Reset31}, {0x80000000, Reset31}},
		{"MAX exponent-255 fs is large", MAX_S, 40, Dest::Fd, {NaN, One, 0, Reset31}, {NaN, Reset31}},
		{"MIN exponent-255 fs is large", MIN_S, 41, Dest::Fd, {NaN, One, 0, Reset31}, {One, Reset31}},
		{"MAX exponent-255 ft is large", MAX_S, 40, Dest::Fd, {One, NaN, 0, Reset31}, {NaN, Reset31}},
		{"MAX of denormals: equal zeros give fs", MAX_S, 40, Dest::Fd, {0x00000001, 0x00000002, 0, Reset31}, {0x00000001, Reset31}},
		{"MIN of negatives", MIN_S, 41, Dest::Fd, {MinusOne, 0xC0000000, 0, Reset31}, {0xC0000000, Reset31}},
		{"ABS of a negative exponent-255 pattern", ABS_S, 5, Dest::Fd, {0xFF800000, 0, 0, Reset31 | O | U}, {Inf, (Reset31 | O | U) & ~(OnlyO | OnlyU)}},
		{"NEG", NEG_S, 7, Dest::Fd, {0x00000001, 0, 0, Reset31 | O}, {0x80000001, (Reset31 | O) & ~OnlyO}},
		{"MOV keeps the flags", MOV_S, 6, Dest::Fd, {0xFFC00001, 0, 0, Reset31 | O | U}, {0xFFC00001, Reset31 | O | U}},
		{"C_EQ +0 -0", C_EQ, 50, Dest::None, {0, 0x80000000, 0, Reset31}, {0, Reset31 | C}},
		{"C_EQ 0 and a denormal", C_EQ, 50, Dest::None, {0, 0x00000001, 0, Reset31}, {0, Reset31 | C}},
		{"C_EQ top and itself", C_EQ, 50, Dest::None, {Top, Top, 0, Reset31}, {0, Reset31 | C}},
		{"C_EQ exponent-255 pattern and itself", C_EQ, 50, Dest::None, {NaN, NaN, 0, Reset31}, {0, Reset31 | C}},
		{"C_EQ max and 2^128 differ", C_EQ, 50, Dest::None, {Max, Inf, 0, Reset31 | C}, {0, Reset31}},
		{"C_LT 0 < top", C_LT, 52, Dest::None, {0, Top, 0, Reset31}, {0, Reset31 | C}},
		{"C_LT max < 2^128", C_LT, 52, Dest::None, {Max, Inf, 0, Reset31}, {0, Reset31 | C}},
		{"C_LT of denormals is false", C_LT, 52, Dest::None, {0x80000001, 1, 0, Reset31 | O | C}, {0, Reset31 | O}},
		{"C_LT -0 < +0 is false", C_LT, 52, Dest::None, {0x80000000, 0, 0, Reset31 | C}, {0, Reset31}},
		{"C_LT -top < -max", C_LT, 52, Dest::None, {MinusTop, MinusMax, 0, Reset31}, {0, Reset31 | C}},
		{"C_LE equal", C_LE, 54, Dest::None, {One, One, 0, Reset31}, {0, Reset31 | C}},
		{"C_LE denormal <= 0", C_LE, 54, Dest::None, {0x807FFFFF, 0, 0, Reset31}, {0, Reset31 | C}},
		{"C_LE 1 <= -1 is false", C_LE, 54, Dest::None, {One, MinusOne, 0, Reset31 | C}, {0, Reset31}},
		{"C_F", C_F, 48, Dest::None, {One, One, 0, Reset31 | C | I}, {0, Reset31 | I}},
	};

	class FpuEdge : public ::testing::TestWithParam<Edge>
	{
	};

	TEST_P(FpuEdge, GivesTheListedPatternAndFlags)
	{
		const Edge& e = GetParam();
		// The second pass catches a routine that depends on the host's rounding or denormal
		// settings, since the expected pattern stays the same.
		for (const uint32_t csr : {NormalCsr, HostileCsr})
		{
			const Outcome out = run(e.routine, e.funct, e.in, e.dest, csr);
			// Names the MXCSR of the pass in which a comparison below fails.
			SCOPED_TRACE(::testing::Message() << "MXCSR " << std::hex << csr);
			EXPECT_EQ(out.value, e.out.value) << std::hex << out.value << " instead of " << e.out.value;
			EXPECT_EQ(out.fcr31, e.out.fcr31) << std::hex << out.fcr31 << " instead of " << e.out.fcr31;
		}
	}

	INSTANTIATE_TEST_SUITE_P(Listed, FpuEdge, ::testing::ValuesIn(kEdges));

	// The operand is the raw integer in fs, not a float pattern, and FCR31 must come back
	// untouched even when low bits are lost.
	TEST(FpuConvert, IntegersTruncateTowardZero)
	{
		struct Row
		{
			uint32_t in, out;
		};
		// Above 2^24 a float steps by 2 or more, so low bits drop. 2^24 + 3 must become 2^24 + 2
		// (0x4B800001), where rounding to nearest would give 2^24 + 4. The negative row shows that
		// the cut goes toward zero, not downward.
		const Row rows[] = {
			{0x7FFFFFFF, 0x4EFFFFFF}, // the console's values
			{0x4EFFFFFF, 0x4E9DFFFF},
			{0x3FC147AE, 0x4E7F051E},
			{16777217, 0x4B800000},   // 2^24 + 1
			{16777219, 0x4B800001},   // 2^24 + 3
			{uint32_t(-16777219), 0xCB800001},
			{0xFFFFFFFF, 0xBF800000}, // -1
			{0x80000000, 0xCF000000}, // -2^31
			{0x80000001, 0xCEFFFFFF},
			{0, 0},
		};
		for (const Row& r : rows)
			for (const uint32_t csr : {NormalCsr, HostileCsr})
			{
				const Outcome out = run(CVT_S, 32, {r.in, 0, 0, Reset31}, Dest::Fd, csr);
				EXPECT_EQ(out.value, r.out) << std::hex << r.in << " under MXCSR " << csr;
				EXPECT_EQ(out.fcr31, Reset31);
			}
	}

	// --- Random operands against the reference ------------------------------------------------------

	int exponentField(uint32_t x) { return (x >> 23) & 0xFF; }
	// The model has no denormals: exponent field 0 means zero whatever the fraction holds, so
	// 0x807FFFFF is a negative zero.
	bool isZeroOrDenormal(uint32_t x) { return exponentField(x) == 0; }
	bool negative(uint32_t x) { return (x >> 31) != 0; }
	// The saturated result that the division references return for a zero divisor.
	uint32_t signedTop(bool neg) { return neg ? 0xFFFFFFFFu : 0x7FFFFFFFu; }

	// The model value of a pattern: exponent 0 is a signed zero, exponent 255 an ordinary exponent.
	double refOperand(uint32_t x)
	{
		// The significand with its hidden bit is taken as a 24-bit integer, hence 150 = 127 + 23.
		// For 0x3F800000 this gives 0x800000 x 2^-23 = 1. Exponent 255 needs no special case, and
		// double holds every such value exactly.
		const double magnitude = isZeroOrDenormal(x) ? 0.0 : std::ldexp(double((x & 0x7FFFFF) | 0x800000), exponentField(x) - 150);
		// Negating 0.0 yields -0.0, so the sign of a zero survives into the reference arithmetic.
		return negative(x) ? -magnitude : magnitude;
	}

	// Division and square root round to nearest; the other references that round, the reciprocal
	// root's quotient included, cut toward zero.
	enum class Round
	{
		Zero,
		Nearest
	};

	// Rounds an exactly held value to 24 significant bits and the model's range; flags O/U into
	// fcr when flagging.
	uint32_t refResult(double v, uint32_t& fcr, bool flagging, Round round)
	{
		// signbit sees the sign of -0.0, which a comparison with zero would miss, and the early
		// return below depends on it.
		const uint32_t sign = std::signbit(v) ? 0x80000000u : 0;
		if (v == 0)
			return sign;
		int e;
		// For v = 3, f is 0.75 and e is 2. Scaling gives q = 0xC00000, the biased exponent is 2 -
		// 1 + 127 = 128, and the packed result is 0x40400000.
		const double f = std::frexp(std::fabs(v), &e);  // [0.5, 1)
		double q = std::ldexp(f, 24);
		// nearbyint follows the host's current rounding mode, so a reference using Round::Nearest
		// must run under the default mode.
		q = round == Round::Zero ? std::trunc(q) : std::nearbyint(q);
		// Rounding up can carry to 2^24, one bit too many. Without the renormalisation the mask at
		// the end would leave a zero fraction with the old exponent, half the right value.
		if (q == 16777216.0)
		{
			q /= 2;
			e++;
		}
		// frexp returns a fraction below 1 while the format uses 1.x, so the exponent is one lower
		// than e.
		const int biased = e - 1 + 127;
		// The limit is 255 rather than 254 because exponent 255 holds ordinary numbers; 2^127 x 2
		// is still representable as 0x7F800000.
		if (biased > 255)
		{
			if (flagging)
				fcr |= O;
			return sign | 0x7FFFFFFF;
		}
		// Results below 2^-126 become a signed zero instead of a denormal. The test uses the
		// exponent after rounding, so a value that rounds up to 2^-126 is kept.
		if (biased < 1)
		{
			if (flagging)
				fcr |= U;
			return sign;
		}
		// The mask removes the hidden bit, which the format does not store.
		return sign | uint32_t(biased) << 23 | (uint32_t(q) & 0x7FFFFF);
	}

	// The adder: the operand with the smaller exponent field keeps its value down to half the
	// larger one's last place (cut toward zero); the exact sum is then truncated.
	double adderSum(uint32_t a, uint32_t b)
	{
		const double x = refOperand(a), y = refOperand(b);
		// With equal exponents both operands are multiples of the same last place, so nothing is
		// cut and the double sum is exact.
		if (exponentField(a) == exponentField(b))
			return x + y;
		const bool aLarger = exponentField(a) > exponentField(b);
		// The last place of the larger operand is 2^(exponent - 150), so half of it is 2^(exponent
		// - 151). Next to 1.0 that is 2^-24.
		const double half = std::ldexp(1.0, (aLarger ? exponentField(a) : exponentField(b)) - 151);
		const double smaller = aLarger ? y : x;
		// The cut can change the final result. For 1 - 1.5 x 2^-24 the smaller operand becomes
		// 2^-24 and the answer is 0x3F7FFFFF; truncating the uncut difference would give
		// 0x3F7FFFFE. Dividing by a power of two adds no rounding of its own.
		const double cut = std::trunc(smaller / half) * half;
		const double sum = (aLarger ? x : y) + cut;
		if (sum == 0 && !(std::signbit(x) && std::signbit(y)))
			return 0.0;
		return sum;
	}

	using RefFn = Outcome (*)(const Operands&);

	// Pairs a routine with the function that predicts it. Forms that differ just in their
	// destination share a reference, and dest tells run() where to look.
	struct RandomCase
	{
		const char* name;
		void (*routine)();
		uint32_t funct;
		Dest dest;
		RefFn reference;
	};

	std::ostream& operator<<(std::ostream& os, const RandomCase& c) { return os << c.name; }

	// The FPU's multiplier: ft's significand recoded radix-4 Booth (digits -2..2 from overlapping bit
	// triples), fs's significand times each digit as a two's-complement partial product, and the
	// sum of all partial products with columns 0 and 1 left out.
	double boothProduct(uint32_t a, uint32_t b)
	{
		// A zero factor skips the partial products, but the result still takes the combined sign,
		// as -0 x 1 = -0.
		if (isZeroOrDenormal(a) || isZeroOrDenormal(b))
			return (negative(a) != negative(b)) ? -0.0 : 0.0;
		const int64_t x = int64_t((a & 0x7FFFFF) | 0x800000);
		// Shifting left by one puts the zero below bit 0, so the first triple can be read like the
		// later ones.
		const uint64_t y = uint64_t((b & 0x7FFFFF) | 0x800000) << 1;  // bit -1 is 0
		int64_t sum = 0;
		// Twelve triples reach bit 23, which is set in a normalised significand. The thirteenth
		// holds just that bit and adds the carry that makes the digits sum to an unsigned number.
		for (int i = 0; i < 13; i++)
		{
			// Indexed by three neighbouring bits, the lowest shared with the previous triple.
			// Index 3 (011) is +2 and index 4 (100) is -2.
			static const int digits[8] = {0, 1, 1, 2, -2, -1, -1, 0};
			const int64_t digit = digits[(y >> (2 * i)) & 7];
			// Digit 0 is negative when bit 1 of ft's significand is set, and that makes exact
			// products fall short. For 1 x 0x3FFFFFFF, digit 0 is -1 and digit 12 is +1. The first
			// partial product should be -0x800000 but becomes (-0x800000 - 1) & ~3 = -0x800004.
			// The sum ends 4 too low, and truncation then gives 0x3FFFFFFE. Swapping fs and ft
			// changes such results, so the argument order matters.
			if (i > 0)
				sum += digit * x * (int64_t(1) << (2 * i));
			else  // a negative digit's partial product is the ones' complement (d x - 1); its two
				  // lowest columns and the negation bit are not summed
				sum += (digit * x - (digit < 0 ? 1 : 0)) & ~int64_t(3);
		}
		// The sum stays below 2^48 and converts to double exactly. Each significand carries a
		// scale of 2^-150, hence 300.
		const double magnitude = std::ldexp(double(sum), exponentField(a) + exponentField(b) - 300);
		return (negative(a) != negative(b)) ? -magnitude : magnitude;
	}

	// 0 add, 1 subtract, 2 multiply.
	template <int Op>
	double exactArith(uint32_t a, uint32_t b)
	{
		// Subtraction flips the sign bit of the pattern, so the adder treats it as an addition of
		// the opposite operand, zeros included.
		return Op == 0 ? adderSum(a, b) : Op == 1 ? adderSum(a, b ^ 0x80000000) : boothProduct(a, b);
	}

	// Flags are ORed into the incoming FCR31, so an O or U already there stays even when this
	// result is in range.
	template <int Op>
	Outcome refArith(const Operands& in)
	{
		Outcome o{0, in.fcr31};
		o.value = refResult(exactArith<Op>(in.fs, in.ft), o.fcr31, true, Round::Zero);
		return o;
	}

	Outcome refDiv(const Operands& in)
	{
		Outcome o{0, in.fcr31};
		if (isZeroOrDenormal(in.ft))
		{
			o.fcr31 |= isZeroOrDenormal(in.fs) ? I : D;
			o.value = signedTop(negative(in.fs) != negative(in.ft));
			return o;
		}
		// Rounding the double quotient again to 24 bits is innocuous (53 >= 2 x 24 + 2).
		o.value = refResult(refOperand(in.fs) / refOperand(in.ft), o.fcr31, false, Round::Nearest);
		// A zero or denormal dividend gives a zero with the combined sign: 0x807FFFFF / 1 is
		// 0x80000000.
		if (isZeroOrDenormal(in.fs))
			o.value = (in.fs ^ in.ft) & 0x80000000;
		return o;
	}

	uint32_t refRoot(uint32_t x)
	{
		uint32_t ignored = 0;
		// The root of a nonzero operand lies between 2^-63 and about 2^64.5, well inside the
		// range, so no flag can arise. A zero of either sign gives +0.
		return isZeroOrDenormal(x) ? 0 : refResult(std::sqrt(std::fabs(refOperand(x))), ignored, false, Round::Nearest);
	}

	Outcome refSqrt(const Operands& in)
	{
		Outcome o{0, in.fcr31};
		// Negative zeros and negative denormals do not raise I. Other negative operands do, and
		// the root of the magnitude is returned.
		if (negative(in.ft) && !isZeroOrDenormal(in.ft))
			o.fcr31 |= I;
		o.value = refRoot(in.ft);
		o.fcr31 &= ~OnlyD;
		return o;
	}

	Outcome refRsqrt(const Operands& in)
	{
		Outcome o{0, in.fcr31};
		// Unlike the division reference, this raises D even for zero over zero, and the sign comes
		// from fs alone, because a root has no sign to contribute.
		if (isZeroOrDenormal(in.ft))
		{
			o.fcr31 |= D;
			o.value = signedTop(negative(in.fs));
			return o;
		}
		if (negative(in.ft))
			o.fcr31 |= I;
		// Two roundings in sequence: the root goes to 24 bits to nearest, then the quotient is
		// truncated. For Top by Top the root is 0x5FB504F3 and the result 0x5FB504F2.
		o.value = refResult(refOperand(in.fs) / refOperand(refRoot(in.ft)), o.fcr31, false, Round::Zero);
		if (isZeroOrDenormal(in.fs))
			o.value = in.fs & 0x80000000;
		return o;
	}

	// MADD/MSUB and the accumulator forms: truncated product (silent), then the adder.
	template <int Op>
	Outcome refMadd(const Operands& in)
	{
		Outcome o{0, in.fcr31};
		uint32_t ignored = 0;
		// The product is packed back into 24 bits before the addition, so its lost bits cannot
		// reach the sum. Its range flags go to a throwaway variable.
		const uint32_t product = refResult(boothProduct(in.fs, in.ft), ignored, false, Round::Zero);
		// Flags come from the sum alone. 2^127 x 2^127 saturates to Top without a flag, and adding
		// it to zero stays silent; adding it to an ACC of Top raises O. Subtraction flips the
		// product's sign, giving ACC - product.
		o.value = refResult(adderSum(in.acc, Op == 0 ? product : product ^ 0x80000000), o.fcr31, true, Round::Zero);
		return o;
	}

	Outcome refCvtW(const Operands& in)
	{
		const double v = refOperand(in.fs);
		Outcome o{0, in.fcr31};
		// Both limits are tested before the cast, because converting an out-of-range double to
		// int32_t is undefined. Patterns with exponent 255 are large numbers here and saturate by
		// their sign.
		if (v >= 2147483648.0)
			o.value = 0x7FFFFFFF;
		else if (v <= -2147483648.0)
			o.value = 0x80000000;
		else
			o.value = uint32_t(int32_t(std::trunc(v)));
		return o;
	}

	Outcome refCvtS(const Operands& in)
	{
		uint32_t ignored = 0;
		// A 32-bit integer fits a double exactly, so the cut to 24 bits is the one place where
		// precision is lost. The magnitude is at most 2^31, so the range checks cannot fire.
		return {refResult(double(int32_t(in.fs)), ignored, false, Round::Zero), in.fcr31};
	}

	// Rel is 0 for equal, 1 for less, otherwise less or equal.
	template <int Rel>
	Outcome refCompare(const Operands& in)
	{
		// Comparing as doubles makes -0 equal +0, and denormals arrive here as zeros. Patterns
		// with exponent 255 are plain numbers, so even the NaN pattern equals itself.
		const double a = refOperand(in.fs), b = refOperand(in.ft);
		const bool c = Rel == 0 ? a == b : Rel == 1 ? a < b : a <= b;
		return {0, c ? (in.fcr31 | C) : (in.fcr31 & ~C)};
	}

	template <bool IsMax>
	Outcome refMaxMin(const Operands& in)
	{
		// -0 below +0: a zero's sign decides between zeros.
		auto key = [](uint32_t x) { return std::make_pair(refOperand(x), isZeroOrDenormal(x) && !negative(x)); };
		// The pairs compare by value first. The second part differs just between zeros, where it
		// puts +0 and positive denormals above the negative ones.
		const auto a = key(in.fs), b = key(in.ft);
		// The comparison is strict, so equal keys return fs: the maximum of 0x00000001 and
		// 0x00000002 is 0x00000001.
		const bool takeFt = IsMax ? a < b : b < a;
		// The chosen pattern is returned unchanged, denormals included. The O and U causes are
		// cleared while their sticky bits stay.
		return {takeFt ? in.ft : in.fs, in.fcr31 & ~(OnlyO | OnlyU)};
	}

	// MOV_S, ABS_S, NEG_S and C_F have no entry here; the edge table covers them.
	const RandomCase kRandom[] = {
		{"ADD_S", ADD_S, 0, Dest::Fd, refArith<0>},
		{"SUB_S", SUB_S, 1, Dest::Fd, refArith<1>},
		{"MUL_S", MUL_S, 2, Dest::Fd, refArith<2>},
		{"DIV_S", DIV_S, 3, Dest::Fd, refDiv},
		{"SQRT_S", SQRT_S, 4, Dest::Fd, refSqrt},
		{"RSQRT_S", RSQRT_S, 22, Dest::Fd, refRsqrt},
		{"ADDA_S", ADDA_S, 24, Dest::Acc, refArith<0>},
		{"SUBA_S", SUBA_S, 25, Dest::Acc, refArith<1>},
		{"MULA_S", MULA_S, 26, Dest::Acc, refArith<2>},
		{"MADD_S", MADD_S, 28, Dest::Fd, refMadd<0>},
		{"MSUB_S", MSUB_S, 29, Dest::Fd, refMadd<1>},
		{"MADDA_S", MADDA_S, 30, Dest::Acc, refMadd<0>},
		{"MSUBA_S", MSUBA_S, 31, Dest::Acc, refMadd<1>},
		{"CVT_W", CVT_W, 36, Dest::Fd, refCvtW},
		{"CVT_S", CVT_S, 32, Dest::Fd, refCvtS},
		{"MAX_S", MAX_S, 40, Dest::Fd, refMaxMin<true>},
		{"MIN_S", MIN_S, 41, Dest::Fd, refMaxMin<false>},
		{"C_EQ", C_EQ, 50, Dest::None, refCompare<0>},
		{"C_LT", C_LT, 52, Dest::None, refCompare<1>},
		{"C_LE", C_LE, 54, Dest::None, refCompare<2>},
	};

	// Patterns weighted toward the class boundaries: zeros, denormals, the smallest normals, the
	// largest finite values, infinities and NaNs, near-ties, and operands whose product or
	// quotient leaves the range.
	uint32_t randomPattern(std::mt19937& rng)
	{
		static const uint32_t specials[] = {0, 0x80000000, 1, 0x807FFFFF, 0x00800000, 0x80800000, Max, MinusMax, Inf,
			0xFF800000, NaN, 0xFFFFFFFF, One, MinusOne, 0x3F800001, 0x4F000000, 0xCF000000, 0x4EFFFFFF};
		// Sign and fraction are drawn before the switch even when a case ignores them.
		const uint32_t sign = (rng() & 1) << 31;
		const uint32_t fraction = rng() & 0x007FFFFF;
		// The exponent ranges force the outcome when both factors come from the same case. Two
		// small ones reach at most 40 + 40 - 127 = -47, well below 1. Two large ones start at 210
		// + 210 - 127 = 293, above 255.
		switch (rng() % 8)
		{
			case 0: return specials[rng() % (sizeof specials / sizeof specials[0])];
			case 1: return sign | (rng() % 3) << 23 | fraction;             // denormal or tiny normal
			case 2: return sign | (253 + rng() % 3) << 23 | fraction;       // huge, infinity or NaN
			case 3: return sign | (1 + rng() % 40) << 23 | fraction;        // small: products underflow
			case 4: return sign | (210 + rng() % 44) << 23 | fraction;      // large: products overflow
			case 5: return sign | (120 + rng() % 40) << 23 | (rng() & 7);   // short significands: exact ties
			default: return static_cast<uint32_t>(rng());
		}
	}

	class FpuReference : public ::testing::TestWithParam<RandomCase>
	{
	};

	TEST_P(FpuReference, MatchesForRandomOperandsUnderAnyMxcsr)
	{
		const RandomCase& c = GetParam();
		// Seeding with funct gives each instruction its own repeatable operand sequence.
		std::mt19937 rng(0xF1u + c.funct);
		const uint32_t saved = _mm_getcsr();
		for (int iteration = 0; iteration < 4000; iteration++)
		{
			// Braces evaluate their members from left to right, so fs, ft and ACC are drawn in
			// that order. Random incoming flags reveal whether an instruction keeps or clears
			// them; D comes without its sticky bit.
			const Operands in{randomPattern(rng), randomPattern(rng), randomPattern(rng),
				Reset31 | (rng() & 1 ? C : 0) | (rng() & 1 ? O : 0) | (rng() & 1 ? I : 0) | (rng() & 1 ? OnlyD : 0)};
			// fd = fs = ft in one register: both sources see the same value.
			const Operands same{in.ft, in.ft, in.acc, in.fcr31};
			// The references use host double arithmetic and nearbyint, both governed by MXCSR, so
			// the expected values are fixed under the normal setting before the routine sees
			// either one.
			_mm_setcsr(NormalCsr);
			const Outcome expected = c.reference(in);
			const Outcome expectedSame = c.reference(same);
			_mm_setcsr(saved);
			for (const uint32_t csr : {NormalCsr, HostileCsr})
			{
				const Outcome out = run(c.routine, c.funct, in, c.dest, csr);
				ASSERT_EQ(out.value, expected.value) << std::hex << c.name << " fs=" << in.fs << " ft=" << in.ft
													<< " acc=" << in.acc << " MXCSR " << csr;
				ASSERT_EQ(out.fcr31, expected.fcr31) << std::hex << c.name << " fs=" << in.fs << " ft=" << in.ft
													 << " acc=" << in.acc << " MXCSR " << csr;
				// With one register in all three roles, the routine must read both operands before
				// writing fd. Accumulator forms leave f4 alone and are checked through ACC.
				const Outcome aliased = run(c.routine, c.funct, same, c.dest, csr, {4, 4, 4});
				ASSERT_EQ(aliased.value, expectedSame.value) << std::hex << c.name << " f4=" << in.ft << " acc=" << in.acc;
				ASSERT_EQ(aliased.fcr31, expectedSame.fcr31) << std::hex << c.name << " f4=" << in.ft << " acc=" << in.acc;
			}
		}
	}

	// The generator puts the instruction name into the test name, which must consist of letters,
	// digits and underscores.
	INSTANTIATE_TEST_SUITE_P(Arithmetic, FpuReference, ::testing::ValuesIn(kRandom),
		[](const ::testing::TestParamInfo<RandomCase>& info) { return std::string(info.param.name); });

	// --- Transfers and branch fall-through -------------------------------------------------------------

	uint32_t cop1(uint32_t fmt, uint32_t rt, uint32_t fs) { return (17u << 26) | (fmt << 21) | (rt << 16) | (fs << 11); }

	// CFC1 r4, fcr[n]; the value of r4 afterwards.
	uint64_t readControl(uint32_t n)
	{
		// Overwrites cpuRegs.code and r4, so a caller that needs either must set it again
		// afterwards.
		cpuRegs.code = cop1(2, 4, n);
		CFC1();
		return cpuRegs.GPR[4].ud[0];
	}

	// Works on the register globals alone: zeroed, then given the two control register values by
	// hand, without a CPU reset.
	class FpuTransfer : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			std::memset(&cpuRegs, 0, sizeof cpuRegs);
			std::memset(&cop1Regs, 0, sizeof cop1Regs);
			cop1Regs.fcr[0] = 0x2E30;
			cop1Regs.fcr[31] = Reset31;
			// pc is already past the instruction, as a routine expects: the branch counts as being
			// at 0x1000 and its delay slot at 0x1004.
			cpuRegs.pc = 0x1004;
		}
	};

	TEST_F(FpuTransfer, Mfc1SignExtendsAndKeepsTheUpperHalf)
	{
		// The registers are 128 bits wide; this fills the upper half, which the move must leave
		// alone.
		cpuRegs.GPR[5].ud[1] = 0x1122334455667788ull;
		cop1Regs.fpr[7].u = 0x80000000;
		cpuRegs.code = cop1(0, 5, 7);
		MFC1();
		EXPECT_EQ(cpuRegs.GPR[5].ud[0], 0xFFFFFFFF80000000ull);
		EXPECT_EQ(cpuRegs.GPR[5].ud[1], 0x1122334455667788ull);
		cop1Regs.fpr[7].u = One;
		// The same instruction word is used again; just the source changed, to show that a clear
		// top bit extends with zeros.
		MFC1();
		EXPECT_EQ(cpuRegs.GPR[5].ud[0], 0x000000003F800000ull);
		// Names r0 as the destination, which must still read zero.
		cpuRegs.code = cop1(0, 0, 7);
		MFC1();
		EXPECT_EQ(cpuRegs.GPR[0].ud[0], 0u);
	}

	TEST_F(FpuTransfer, Cfc1ReadsFcr0BelowSixteenAndFcr31Above)
	{
		const struct
		{
			uint32_t fs;
			uint64_t expected;
		} rows[] = {{0, 0x2E30}, {31, 0x01000001}, {1, 0x2E30}, {5, 0x2E30}, {15, 0x2E30}, {16, 0x01000001},
			{30, 0x01000001}};
		for (const auto& r : rows)
		{
			// A known value, so a CFC1 that writes nothing cannot pass by leaving an earlier
			// result in r4.
			cpuRegs.GPR[4].ud[0] = 0xABCD;
			cpuRegs.code = cop1(2, 4, r.fs);
			CFC1();
			EXPECT_EQ(cpuRegs.GPR[4].ud[0], r.expected) << "control register " << r.fs;
		}
		// Placed directly in the register with bit 31 set, a bit CTC1 would not store, to show
		// that the read sign-extends.
		cop1Regs.fcr[31] = 0x80800000;
		EXPECT_EQ(readControl(31), 0xFFFFFFFF80800000ull);
	}

	TEST_F(FpuTransfer, Mtc1AndCtc1CopyRawWords)
	{
		// The upper word is filled to show that MTC1 copies just the low 32 bits, and copies them
		// without altering a pattern with exponent 255.
		cpuRegs.GPR[6].ud[0] = 0xFFFFFFFF7F800001ull;
		cpuRegs.code = cop1(4, 6, 9);
		MTC1();
		EXPECT_EQ(cop1Regs.fpr[9].u, 0x7F800001u);
		cpuRegs.code = cop1(4, 0, 9);
		MTC1();
		EXPECT_EQ(cop1Regs.fpr[9].u, 0u);

		cpuRegs.code = cop1(6, 6, 0);
		CTC1();
		EXPECT_EQ(cop1Regs.fcr[0], 0x2E30u) << "FCR0 is read-only";
	}

	TEST_F(FpuTransfer, Ctc1KeepsTheWritableBitsOfFcr31)
	{
		// The writable bits are 0x0083C078: C, the four causes and the four sticky flags. Bits 24
		// and 0 read as one whatever is written, so writing all ones gives 0x0083C078 | 0x01000001
		// = 0x0183C079. The last row sets the other bits, and nothing of it remains.
		const struct
		{
			uint32_t written, read;
		} rows[] = {
			{0xFFFFFFFF, 0x0183C079},
			{3, 0x01000001},
			{0, 0x01000001},  // clears C and every flag; bits 24 and 0 stay
			{0x00800000, 0x01800001},
			{0x0003C078, 0x0103C079},
			{0xFE7C3F86, 0x01000001},
		};
		for (const auto& r : rows)
		{
			// Starts with all flags set, so a row must show bits being cleared as well as set.
			cop1Regs.fcr[31] = Reset31 | C | I | D | O | U;
			cpuRegs.GPR[6].ud[0] = r.written;
			cpuRegs.code = cop1(6, 6, 31);
			CTC1();
			EXPECT_EQ(readControl(31), uint64_t(r.read)) << std::hex << r.written;
		}
		cpuRegs.GPR[6].ud[0] = 0;
		cpuRegs.code = cop1(6, 6, 20);
		CTC1();
		EXPECT_EQ(cop1Regs.fcr[31], 0x01000001u) << "registers 1-30 ignore writes";
	}

	TEST_F(FpuTransfer, BranchesNotTakenFallThroughOrSkipTheSlot)
	{
		const struct
		{
			void (*routine)();
			uint32_t rt;
			bool conditionSet;
			uint32_t pcAfter;
		} rows[] = {
			{BC1F, 0, true, 0x1004},  // runs its delay slot as the next instruction
			{BC1T, 1, false, 0x1004},
			{BC1FL, 2, true, 0x1008}, // skips its delay slot
			{BC1TL, 3, false, 0x1008},
		};
		for (const auto& r : rows)
		{
			cpuRegs.pc = 0x1004;
			cop1Regs.fcr[31] = r.conditionSet ? (Reset31 | C) : Reset31;
			// rt selects the variant: bit 0 branches on a set condition, bit 1 makes it a likely
			// branch. The offset of -1 would lead to 0x1000, so a branch taken by mistake differs
			// from both expected addresses.
			cpuRegs.code = cop1(8, r.rt, 0) | 0xFFFF;
			r.routine();
			EXPECT_EQ(cpuRegs.pc, r.pcAfter) << "rt " << r.rt;
		}
	}

	TEST_F(FpuTransfer, MisalignedLoadAndStoreChangeNothing)
	{
		// The load uses address 0x00100002 and the store 0x00100003, neither a multiple of 4. The
		// register must keep its value and pc must not move.
		cpuRegs.GPR[8].ud[0] = 0x00100002;
		cop1Regs.fpr[4].u = 0x12345678;
		cpuRegs.code = (49u << 26) | (8u << 21) | (4u << 16);  // LWC1 f4, 0(r8)
		LWC1();
		EXPECT_EQ(cop1Regs.fpr[4].u, 0x12345678u);
		cpuRegs.code = (57u << 26) | (8u << 21) | (4u << 16) | 1;  // SWC1 f4, 1(r8)
		SWC1();
		EXPECT_EQ(cpuRegs.pc, 0x1004u);
	}

	// --- Through EE memory and the branch routine ----------------------------------------------------

	constexpr uint32_t Base = 0x00100000;

	// The mask folds the address into 32 MB of RAM and clears the low two bits, so the reference
	// is word-aligned.
	uint32_t& ramWord(uint32_t addr) { return *reinterpret_cast<uint32_t*>(eeMemory->mainRam + (addr & 0x1FFFFFC)); }

	// The CPU reset runs once for the suite. Before each test just the general registers and FCR31
	// are set again, so pc, RAM and FPU registers carry over and a test must set those it uses.
	class FpuMachine : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite() { eeCpuReset(); }
		void SetUp() override
		{
			std::memset(&cpuRegs.GPR, 0, sizeof cpuRegs.GPR);
			cop1Regs.fcr[31] = Reset31;
		}
		static void execute(uint32_t word)
		{
			cpuRegs.code = word;
			// pc moves on before the routine runs, because branches compute their target and find
			// their delay slot from the address after the instruction.
			cpuRegs.pc += 4;
			eeCurrentOpcode()->interpRoutine();
		}
	};

	TEST_F(FpuMachine, ResetValuesOfTheControlRegisters)
	{
		eeCpuReset();
		EXPECT_EQ(cop1Regs.fcr[0], 0x2E30u);
		EXPECT_EQ(cop1Regs.fcr[31], Reset31);
		// Reads the same two registers again through CFC1, so the reset values are checked as a
		// program would see them.
		EXPECT_EQ(readControl(0), 0x2E30u);
		EXPECT_EQ(readControl(31), 0x01000001u);
	}

	TEST_F(FpuMachine, LoadAndStoreMoveRawPatterns)
	{
		ramWord(Base + 8) = Inf;
		cpuRegs.GPR[1].ud[0] = Base;
		cpuRegs.code = (49u << 26) | (1u << 21) | (4u << 16) | 8;  // LWC1 f4, 8(r1)
		LWC1();
		EXPECT_EQ(cop1Regs.fpr[4].u, Inf) << "no clamp on a load";

		cop1Regs.fpr[5].u = 0x00000001;
		// The offset field is signed: 0xFFFC means -4, so the store lands just below Base.
		cpuRegs.code = (57u << 26) | (1u << 21) | (5u << 16) | 0xFFFC;  // SWC1 f5, -4(r1)
		SWC1();
		EXPECT_EQ(ramWord(Base - 4), 0x00000001u);

		ramWord(4) = 0xCAFEF00D;
		// 0xFFFFFFFC + 8 exceeds 32 bits and leaves 4, the word filled above.
		cpuRegs.GPR[1].ud[0] = 0xFFFFFFFC;  // the address wraps to 4
		cpuRegs.code = (49u << 26) | (1u << 21) | (6u << 16) | 8;
		LWC1();
		EXPECT_EQ(cop1Regs.fpr[6].u, 0xCAFEF00Du);
		EXPECT_EQ(cop1Regs.fcr[31], Reset31);
	}

	// Serves as a delay slot marker: r5 starts at zero and counts how often the slot ran.
	constexpr uint32_t AddiuR5 = (9u << 26) | (5u << 21) | (5u << 16) | 1;  // addiu r5, r5, 1

	TEST_F(FpuMachine, TakenBranchRunsItsDelaySlot)
	{
		// BC1T -1 at Base: the target is the branch itself.
		ramWord(Base + 4) = AddiuR5;
		cop1Regs.fcr[31] = Reset31 | C;
		// The target counts from the delay slot: Base + 4 - 4 = Base. The routine runs the slot
		// itself before it returns, so r5 is already 1 when pc reaches the target.
		cpuRegs.pc = Base + 4;
		cpuRegs.code = cop1(8, 1, 0) | 0xFFFF;
		BC1T();
		EXPECT_EQ(cpuRegs.pc, Base);
		EXPECT_EQ(cpuRegs.GPR[5].ud[0], 1u);
	}

	TEST_F(FpuMachine, LikelyBranchNotTakenSkipsItsDelaySlot)
	{
		ramWord(Base + 4) = AddiuR5;
		// C is set, so a branch on a clear condition is not taken. pc then steps over the slot to
		// Base + 8; a taken branch would have gone to Base + 16.
		cop1Regs.fcr[31] = Reset31 | C;
		cpuRegs.pc = Base + 4;
		cpuRegs.code = cop1(8, 2, 0) | 3;  // BC1FL +3
		BC1FL();
		EXPECT_EQ(cpuRegs.pc, Base + 8);
		EXPECT_EQ(cpuRegs.GPR[5].ud[0], 0u);
	}

	TEST_F(FpuMachine, ComparisonDecidesTheFollowingBranch)
	{
		ramWord(Base + 8) = AddiuR5;
		cop1Regs.fpr[1].u = One;
		cop1Regs.fpr[2].u = One;
		cpuRegs.pc = Base;
		// The compare sits at Base, the branch at Base + 4 and its slot at Base + 8. The offset
		// 0x10 counts words, so the target is Base + 8 + 0x40.
		execute(cop1S(50));                 // C.EQ.S f1, f2
		execute(cop1(8, 1, 0) | 0x10);      // BC1T +16
		EXPECT_EQ(cpuRegs.pc, Base + 8 + 0x40);
		EXPECT_EQ(cpuRegs.GPR[5].ud[0], 1u);

		// CTC1 clearing C makes BC1F take its branch.
		ramWord(Base + 0x108) = AddiuR5;
		cpuRegs.pc = Base + 0x100;
		// C is still set from the compare, so BC1F can be taken just if CTC1 really clears it. r5
		// goes on counting and reaches 2.
		cpuRegs.GPR[7].ud[0] = Reset31;
		execute(cop1(6, 7, 31));            // CTC1 r7, fcr31
		execute(cop1(8, 0, 0) | 0x20);      // BC1F +32
		EXPECT_EQ(cpuRegs.pc, Base + 0x108 + 0x80);
		EXPECT_EQ(cpuRegs.GPR[5].ud[0], 2u);
	}

	// --- No x87 arithmetic in the routines ---------------------------------------------------------------

	TEST(FpuCode, UsesNoX87Arithmetic)
	{
		char self[4096];
		const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
		ASSERT_GT(n, 0);
		// readlink does not terminate the string; the size passed to it leaves room for this zero.
		self[n] = 0;
		// Demangling gives names such as ADD_S(), which the list of roots below relies on. Leaving
		// out the raw bytes puts the mnemonic right after the address.
		const std::string command = std::string("objdump -d -C --no-show-raw-insn '") + self + "' 2>/dev/null";
		FILE* pipe = popen(command.c_str(), "r");
		if (!pipe)
			GTEST_SKIP() << "objdump not available";

		// Function bodies by demangled name.
		std::map<std::string, std::vector<std::string>> bodies;
		std::string current;
		char line[1024];
		while (fgets(line, sizeof line, pipe))
		{
			std::string s(line);
			const size_t open = s.find(" <");
			// A function header looks like an address followed by " <name>:". The name starts two
			// characters after the match, and five characters go in total: the two before it and
			// the three after.
			if (open != std::string::npos && s.size() > 3 && s.compare(s.size() - 3, 3, ">:\n") == 0)
			{
				current = s.substr(open + 2, s.size() - open - 5);
				continue;
			}
			// Instruction lines have a colon and a tab after the address; the text behind them is
			// kept for the function read last.
			if (!current.empty() && s.find(":\t") != std::string::npos)
				bodies[current].push_back(s.substr(s.find(":\t") + 2));
		}
		pclose(pipe);
		// popen starts a shell, so it succeeds even when objdump is missing. That case shows up
		// here as empty output.
		if (bodies.empty())
			GTEST_SKIP() << "objdump gave no output";

		const char* roots[] = {"MFC1()", "CFC1()", "MTC1()", "CTC1()", "LWC1()", "SWC1()", "BC1F()", "BC1T()", "BC1FL()",
			"BC1TL()", "ADD_S()", "SUB_S()", "MUL_S()", "DIV_S()", "SQRT_S()", "ABS_S()", "MOV_S()", "NEG_S()", "RSQRT_S()",
			"ADDA_S()", "SUBA_S()", "MULA_S()", "MADD_S()", "MSUB_S()", "MADDA_S()", "MSUBA_S()", "CVT_W()", "MAX_S()",
			"MIN_S()", "C_F()", "C_EQ()", "C_LT()", "C_LE()", "CVT_S()"};
		// Follow calls into the unit's local helpers.
		std::vector<std::string> work(std::begin(roots), std::end(roots));
		std::set<std::string> seen;
		while (!work.empty())
		{
			const std::string name = work.back();
			work.pop_back();
			// Skips functions already visited, which also ends the walk when helpers call each
			// other or jump within themselves.
			if (!seen.insert(name).second)
				continue;
			const auto it = bodies.find(name);
			// A name absent from the disassembly fails the test; otherwise its code would go
			// unchecked without notice.
			ASSERT_NE(it, bodies.end()) << name << " not found in the disassembly";
			for (const std::string& insn : it->second)
			{
				std::istringstream words(insn);
				std::string mnemonic;
				words >> mnemonic;
				// x87 loads and stores appear where a float is returned; arithmetic never may.
				const bool x87 = !mnemonic.empty() && mnemonic[0] == 'f' && mnemonic.rfind("fld", 0) != 0 && mnemonic.rfind("fst", 0) != 0;
				EXPECT_FALSE(x87) << name << ": " << insn;
				// Follows just calls and jumps into the unnamed namespace; code reached outside it
				// is not inspected unless it is one of the roots.
				const size_t target = insn.find("<(anonymous namespace)::");
				// Jumps count as well as calls, since a tail call ends a function with a jump.
				if ((mnemonic == "call" || mnemonic[0] == 'j') && target != std::string::npos)
				{
					std::string callee = insn.substr(target + 1, insn.rfind('>') - target - 1);
					// A target inside a function is printed with an offset such as +0x1a. Cutting
					// it off gives the name under which the body is stored.
					const size_t offset = callee.rfind("+0x");
					if (offset != std::string::npos)
						callee.resize(offset);
					work.push_back(callee);
				}
			}
		}
		// The visited set must hold at least as many functions as the list has roots.
		EXPECT_GE(seen.size(), std::size(roots));
	}
} // namespace
