// Emitted sequences run natively from a generated-code reservation and are checked against the
// same computation in C++.
#include "emitter/RecCodeReserve.h"
#include "emitter/x86emitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace
{
// Builds small functions with the emitter, calls them as 32-bit cdecl code and compares the
// results with C++ models of the same instructions. The fixture owns one code reservation and a
// write position that moves forward with each emitted function, so functions made earlier stay
// callable. Integer bodies read stack arguments through arg and leave the result in eax; SIMD
// bodies receive three pointers and store xmm0 through the first. The models work on fixed-width
// integers and raw lanes, so wrapping, partial registers and untouched lanes are compared as well.
typedef uint32_t (*Fn2)(uint32_t, uint32_t);
typedef uint32_t (*Fn4)(uint32_t, uint32_t, uint32_t, uint32_t);
typedef void (*VecFn)(void* out, const void* a, const void* b);

// Generated functions are written one after another into one reservation.
class X86Run : public ::testing::Test
{
protected:
	// Shared by the tests of the suite and created once. Function pointers returned by emit point
	// into it, so it has to outlive them.
	static RecCodeReserve* s_code;
	// First free byte of the reservation. emit moves it forward and nothing moves it back.
	static uint8_t* s_next;

	static void SetUpTestSuite()
	{
		// A repeated set-up keeps the existing reservation and its write position.
		if (s_code)
			return;
		HostVm::InstallPageFaultSource();
		s_code = new RecCodeReserve(L"Emitter run tests", 256 * 1024);
		s_code->SetProfilerName("EmitterRun");
		s_code->Reserve(16 * 1024 * 1024);
		// Stops the suite here if no memory was reserved, before s_next is taken from it.
		s_code->ThrowIfUnmapped();
		s_next = s_code->GetPtr();
	}

	// Emits body followed by RET at the next 16-byte boundary.
	template <typename F>
	static F emit(const std::function<void()>& body)
	{
		// Adding 15 and clearing the low four bits rounds up: an address ending in 01 moves to 10,
		// one ending in 10 stays.
		uint8_t* start = reinterpret_cast<uint8_t*>((uintptr_t(s_next) + 15) & ~uintptr_t(15));
		// The emit functions write at this shared position and advance it, so it must be set
		// before body runs and read back afterwards.
		x86EmitPtr = start;
		body();
		// RET pops the return address, so a body must leave esp as it found it.
		x86Ret();
		s_next = x86EmitPtr;
		EXPECT_LT(s_next, s_code->GetPtrEnd());
		// The cast cannot check the signature: F must have at least as many arguments as body
		// reads through arg.
		return reinterpret_cast<F>(start);
	}

	// The n-th 32-bit stack argument of a cdecl function (1-based).
	static X86Indirect32 arg(int n) { return X86Indirect32::FromAddressExpr(X86AddressExpr::FromRegDisp(esp, 4 * n)); }
};

RecCodeReserve* X86Run::s_code = nullptr;
uint8_t* X86Run::s_next = nullptr;

// Pairs around the signed and unsigned limits, where sums wrap, plus equal values and zeros. Code
// that divides by the second value has to skip the zero.
const uint32_t valuePairs[][2] = {{0, 0}, {1, 2}, {2, 1}, {0x7FFFFFFF, 1}, {0xFFFFFFFF, 0x80000000},
	{0x80000000, 0xFFFFFFFF}, {0x12345678, 0x9ABCDEF0}, {5, 5}, {0xFFFFFF80, 0x7F}};

// --- LEA and its reductions ---

TEST_F(X86Run, LeaMatchesAddressArithmetic)
{
	const struct
	{
		const char* Name;
		X86AddressExpr Expr;
		// Unsigned arithmetic wraps at 32 bits just as address arithmetic does: 0xFFFFFFFF + 8 is
		// 7.
		std::function<uint32_t(uint32_t, uint32_t)> Expected;
	} cases[] = {
		{"[ecx]", X86AddressExpr::FromRegDisp(ecx, 0), [](uint32_t a, uint32_t) { return a; }},
		{"[ecx+8]", X86AddressExpr::FromRegDisp(ecx, 8), [](uint32_t a, uint32_t) { return a + 8; }},
		{"[ecx-0x1000]", X86AddressExpr::FromRegMinusDisp(ecx, 0x1000), [](uint32_t a, uint32_t) { return a - 0x1000; }},
		{"[ecx*2]", X86AddressExpr::FromScaledReg(ecx, 2), [](uint32_t a, uint32_t) { return a * 2; }},
		{"[ecx*4]", X86AddressExpr::FromScaledReg(ecx, 4), [](uint32_t a, uint32_t) { return a * 4; }},
		{"[ecx*8]", X86AddressExpr::FromScaledReg(ecx, 8), [](uint32_t a, uint32_t) { return a * 8; }},
		{"[ecx*3]", X86AddressExpr::FromScaledReg(ecx, 3), [](uint32_t a, uint32_t) { return a * 3; }},
		{"[ecx*5]", X86AddressExpr::FromScaledReg(ecx, 5), [](uint32_t a, uint32_t) { return a * 5; }},
		{"[ecx*9-3]", X86AddressExpr(x86Empty32, ecx, 9, -3), [](uint32_t a, uint32_t) { return a * 9 - 3; }},
		{"[ecx*4+8]", X86AddressExpr(x86Empty32, ecx, 4, 8), [](uint32_t a, uint32_t) { return a * 4 + 8; }},
		{"[ecx+edx]", X86AddressExpr::FromRegReg(ecx, edx), [](uint32_t a, uint32_t b) { return a + b; }},
		{"[edx+ecx]", X86AddressExpr::FromRegReg(edx, ecx), [](uint32_t a, uint32_t b) { return a + b; }},
		{"[ecx+edx*2]", X86AddressExpr(ecx, edx, 2, 0), [](uint32_t a, uint32_t b) { return a + b * 2; }},
		{"[ecx+edx*8+0x7fffffff]", X86AddressExpr(ecx, edx, 8, 0x7FFFFFFF),
			[](uint32_t a, uint32_t b) { return a + b * 8 + 0x7FFFFFFF; }},
		{"[ecx+edx-1]", X86AddressExpr(ecx, edx, 1, -1), [](uint32_t a, uint32_t b) { return a + b - 1; }},
		{"0", X86AddressExpr::FromDisplacement(0), [](uint32_t, uint32_t) { return 0u; }},
		{"0x12345678", X86AddressExpr::FromDisplacement(0x12345678), [](uint32_t, uint32_t) { return 0x12345678u; }},
	};
	// cdecl lets a function change these three registers freely, so the bodies need no saves. ecx
	// and edx are also the inputs: a LEA replaced by several instructions must not overwrite a
	// source it still has to read.
	const X86Reg32 destinations[] = {eax, ecx, edx};
	for (const auto& c : cases)
	{
		for (const X86Reg32& dst : destinations)
		{
			const X86Indirect mem = X86Indirect::FromAddressExprPlain(c.Expr);
			Fn2 fn = emit<Fn2>([&] {
				// On entry [esp] is the return address, so arg(1) is [esp+4]. This holds as long
				// as the body pushes nothing.
				x86MovLoad(ecx, arg(1));
				x86MovLoad(edx, arg(2));
				x86Lea(dst, mem);
				// The return value is expected in eax, whichever register LEA wrote.
				x86MovRegReg(eax, dst);
			});
			for (const auto& v : valuePairs)
				EXPECT_EQ(fn(v[0], v[1]), c.Expected(v[0], v[1])) << "lea " << dst.Id << ", " << c.Name << " a=" << v[0];
		}
	}

	// [esp+4] reduces to MOV/ADD: loading through it reads the first argument.
	Fn2 viaStack = emit<Fn2>([] {
		x86Lea(ecx, X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegDisp(esp, 8)));
		x86MovLoad(eax, X86Indirect(ecx));
	});
	// With the return address at [esp], the second argument lies at [esp+8], hence 22.
	EXPECT_EQ(viaStack(11, 22), 22u);
}

// --- Shifts and rotates, by immediate and by CL ---

uint32_t shiftReference(int group, int bits, uint32_t value, uint32_t count)
{
	// Shifting a 32-bit one by 32 is undefined in C++, so full width gets its own mask.
	const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
	const uint64_t v = value & mask;
	// The processor uses the low five bits of the count, also for 8 and 16-bit operands: 33 acts
	// as 1.
	count &= 31;
	uint64_t r = v;
	switch (group)
	{
		case 0: // ROL
		case 1: // ROR
		{
			// A plain rotate repeats after bits positions. An 8-bit ROL by 9 is a rotate by 1:
			// 0x81 gives 0x103, and the final mask leaves 0x03.
			const uint32_t n = count % bits;
			if (n)
				r = group == 0 ? ((v << n) | (v >> (bits - n))) : ((v >> n) | (v << (bits - n)));
			break;
		}
		case 2: // RCL with CF clear: rotate through a (bits+1)-bit value
		case 3: // RCR
		{
			// The carry joins the ring, so an 8-bit operand repeats after 9 positions and a count
			// of 9 changes nothing. RCL of 0x81 by 1 gives 0x102: the top bit sits in the carry
			// position and the incoming carry was 0, so the operand becomes 0x02.
			const uint32_t n = count % (bits + 1);
			const uint64_t wide = v; // carry bit (bit `bits`) is 0
			const uint64_t wmask = (uint64_t(1) << (bits + 1)) - 1;
			uint64_t rot = wide;
			if (n)
				rot = group == 2 ? (((wide << n) | (wide >> (bits + 1 - n))) & wmask)
								 : (((wide >> n) | (wide << (bits + 1 - n))) & wmask);
			r = rot;
			break;
		}
		case 4: r = count >= 32 ? 0 : v << count; break;
		case 5: r = v >> count; break;
		case 7:
		{
			// The sign is spread from the operand's own top bit to 64 bits, so counts beyond the
			// width still fill with it: 8-bit 0x81 shifted by 9 is 0xFF.
			const int64_t s = bits == 32 ? int64_t(int32_t(v)) : bits == 16 ? int64_t(int16_t(v)) : int64_t(int8_t(v));
			r = uint64_t(s >> count);
			break;
		}
	}
	// Operations on al and ax leave the upper part of eax alone, so those bits of the input are
	// carried over.
	return (value & ~mask) | (uint32_t(r) & mask);
}

TEST_F(X86Run, ShiftsMatchReference)
{
	// The position is the group number that shiftReference switches on, so the order must match
	// its cases. Slot 6 has no operation and is skipped.
	const X86Group2Op* ops[8] = {&x86Rol, &x86Ror, &x86Rcl, &x86Rcr, &x86Shl, &x86Shr, nullptr, &x86Sar};
	const uint32_t values[] = {0x80000001, 0x12345678, 0xFFFFFFFF, 0x00008181, 0x000000C3};
	for (int g = 0; g < 8; g++)
	{
		if (!ops[g])
			continue;
		for (int bits : {8, 16, 32})
		{
			// The three registers are parts of eax, so loading and returning eax works for any
			// width.
			auto reg = [bits](const std::function<void(const X86Register&)>& f) {
				if (bits == 8)
					f(al);
				else if (bits == 16)
					f(ax);
				else
					f(eax);
			};
			// 8, 9, 16 and 17 are the counts at which plain and through-carry rotates wrap for the
			// narrow operands.
			for (uint32_t count : {1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u})
			{
				Fn2 byImm = emit<Fn2>([&] {
					x86MovLoad(eax, arg(1));
					x86Add(eax, 0); // clears CF for RCL/RCR
					reg([&](const X86Register& r) { (*ops[g])(r, uint8_t(count)); });
				});
				for (uint32_t v : values)
					EXPECT_EQ(byImm(v, 0), shiftReference(g, bits, v, count))
						<< "group " << g << " bits " << bits << " count " << count << " value " << std::hex << v;
			}
			Fn2 byCl = emit<Fn2>([&] {
				x86MovLoad(eax, arg(1));
				x86MovLoad(ecx, arg(2));
				// Clears CF after both loads. The loads are MOVs and would not disturb it, but the
				// rotate has to start from the zero carry that the reference assumes.
				x86Add(eax, 0);
				reg([&](const X86Register& r) { ops[g]->ByCl(r); });
			});
			for (uint32_t v : values)
				for (uint32_t count : {0u, 2u, 13u, 33u})
					EXPECT_EQ(byCl(v, count), shiftReference(g, bits, v, count))
						<< "group " << g << " bits " << bits << " by cl " << count;
		}
	}
}

// --- SETcc and CMOVcc ---

bool conditionHolds(int cc, uint32_t a, uint32_t b)
{
	// Recomputes the flags that CMP sets from a - b; the subtraction wraps as the processor's
	// does.
	const uint32_t r = a - b;
	const bool cf = a < b;
	const bool zf = r == 0;
	const bool sf = int32_t(r) < 0;
	// Signed overflow needs operands of different sign and a result whose sign differs from a. For
	// 0x80000000 - 1 = 0x7FFFFFFF both XORs have bit 31 set, so it is 1.
	const bool of = ((a ^ b) & (a ^ r)) >> 31;
	// Parity looks at the lowest byte alone and is set for an even number of ones: 0xFF - 0x7D =
	// 0x82 has two.
	const bool pf = !(__builtin_popcount(r & 0xFF) & 1);
	// The numbers are the condition codes of the instruction encoding; an odd code is the negation
	// of the even one before it.
	switch (cc)
	{
		case 0: return of;
		case 1: return !of;
		case 2: return cf;
		case 3: return !cf;
		case 4: return zf;
		case 5: return !zf;
		case 6: return cf || zf;
		case 7: return !cf && !zf;
		case 8: return sf;
		case 9: return !sf;
		case 10: return pf;
		case 11: return !pf;
		case 12: return sf != of;
		case 13: return sf == of;
		case 14: return zf || sf != of;
		default: return !zf && sf == of;
	}
}

TEST_F(X86Run, SetccAndCmovFollowComparison)
{
	// Chosen so that carry, overflow, sign, zero and parity differ between rows: 0x7FFFFFFF
	// against 0xFFFFFFFF sets both carry and overflow, 1 against 2 sets carry without overflow.
	const uint32_t pairs[][2] = {{0, 0}, {1, 2}, {2, 1}, {0x7FFFFFFF, 0xFFFFFFFF}, {0x80000000, 1}, {3, 0x80000003},
		{0xFF, 0x7D}, {0x12345678, 0x12345678}};
	for (int cc = 0; cc < 16; cc++)
	{
		Fn2 setcc = emit<Fn2>([cc] {
			x86MovLoad(edx, arg(1));
			// SETcc writes al alone, so the rest of eax must be zero beforehand. Clearing before
			// the compare keeps the flags intact whatever instruction does it.
			x86MovRegImm(eax, 0);
			x86Cmp(edx, arg(2));
			x86SetccReg(X86CondCode(cc), al);
		});
		Fn4 cmov = emit<Fn4>([cc] {
			x86MovLoad(edx, arg(1));
			x86MovLoad(eax, arg(3));
			x86Cmp(edx, arg(2));
			x86CmovRegMem(X86CondCode(cc), eax, arg(4));
		});
		// The same decision through a forward jump over a MOV.
		Fn4 jump = emit<Fn4>([cc] {
			// Starts with the value for a true condition. A taken jump keeps it, and otherwise the
			// load of arg(3) replaces it, so the results match those of cmov.
			x86MovLoad(eax, arg(4));
			x86MovLoad(edx, arg(1));
			x86Cmp(edx, arg(2));
			X86ForwardJump8 skip{X86CondCode(cc)};
			x86MovLoad(eax, arg(3));
			// Fixes the jump's distance to the current position, so it must come right after the
			// skipped code. The distance has to fit a signed byte.
			skip.SetTarget();
		});
		for (const auto& p : pairs)
		{
			const bool holds = conditionHolds(cc, p[0], p[1]);
			EXPECT_EQ(setcc(p[0], p[1]), holds ? 1u : 0u) << "set cc " << cc << " " << p[0] << "," << p[1];
			EXPECT_EQ(cmov(p[0], p[1], 111, 222), holds ? 222u : 111u) << "cmov cc " << cc;
			EXPECT_EQ(jump(p[0], p[1], 111, 222), holds ? 222u : 111u) << "jcc cc " << cc;
		}
	}

	Fn4 cmove = emit<Fn4>([] {
		x86MovLoad(ecx, arg(1));
		x86MovLoad(edx, arg(3));
		x86MovLoad(eax, arg(4));
		x86Cmp(ecx, arg(2));
		x86CmoveRegReg(eax, edx);
	});
	EXPECT_EQ(cmove(4, 4, 1, 2), 1u);
	EXPECT_EQ(cmove(4, 5, 1, 2), 2u);
}

TEST_F(X86Run, JumpsReachTheirTargets)
{
	// A resizable jump over a short body shrinks and moves the body; over a long one it stays near.
	for (int movs : {1, 40})
	{
		Fn2 fn = emit<Fn2>([movs] {
			x86MovLoad(eax, arg(1));
			x86TestRegReg(eax, eax);
			{
				// The jump gets its target when skip is destroyed at the closing brace, so the
				// inner block decides where it lands.
				X86ResizableJump skip(X86CondCode::NE);
				for (int i = 0; i < movs; i++)
					x86MovRegImm(eax, 0x1000 + i);
			}
			// Lies behind the target and runs on both paths. If the body were moved wrongly, this
			// addition would be lost or garbled.
			x86Add(eax, 1);
		});
		EXPECT_EQ(fn(0, 0), uint32_t(0x1000 + movs - 1 + 1)) << movs;
		EXPECT_EQ(fn(7, 0), 8u) << movs;
	}

	Fn2 near = emit<Fn2>([] {
		x86MovLoad(eax, arg(1));
		x86Cmp(eax, arg(2));
		X86ForwardJump32 over(X86CondCode::B);
		for (int i = 0; i < 100; i++)
			x86Add(eax, 0x01010101);
		over.SetTarget();
	});
	// 1 is below 2, so the additions are skipped. In the next check they all run and give
	// 0x64646466.
	EXPECT_EQ(near(1, 2), 1u);
	EXPECT_EQ(near(2, 1), 2u + 100u * 0x01010101u);
}

// --- Multiply, divide, extension loads ---

TEST_F(X86Run, MulDivAndExtensions)
{
	Fn2 mulHigh = emit<Fn2>([] {
		x86MovLoad(eax, arg(1));
		x86Mul(arg(2));
		// MUL leaves the 64-bit product in edx:eax, and the high half is what tells it from IMUL:
		// for 0xFFFFFFFF and 0x80000000 it is 0x7FFFFFFF unsigned but 0 signed.
		x86MovRegReg(eax, edx);
	});
	Fn2 imulHigh = emit<Fn2>([] {
		x86MovLoad(eax, arg(1));
		x86MovLoad(ecx, arg(2));
		x86Imul(ecx);
		x86MovRegReg(eax, edx);
	});
	Fn2 divQuot = emit<Fn2>([] {
		x86MovLoad(eax, arg(1));
		// DIV divides edx:eax, so a leftover edx would change the quotient or raise a divide error
		// when it no longer fits 32 bits.
		x86MovRegImm(edx, 0);
		x86Div(arg(2));
	});
	Fn2 negNot = emit<Fn2>([] {
		x86MovLoad(eax, arg(1));
		x86Neg(eax);
		// Flips the low half only: for input 1, NEG gives 0xFFFFFFFF and NOT leaves 0xFFFF0000.
		x86Not(ax);
	});
	for (const auto& v : valuePairs)
	{
		EXPECT_EQ(mulHigh(v[0], v[1]), uint32_t((uint64_t(v[0]) * v[1]) >> 32));
		EXPECT_EQ(imulHigh(v[0], v[1]), uint32_t(uint64_t(int64_t(int32_t(v[0])) * int32_t(v[1])) >> 32));
		// A zero divisor would fault in the emitted code and is undefined in C++.
		if (v[1])
		{
			EXPECT_EQ(divQuot(v[0], v[1]), v[0] / v[1]);
		}
		EXPECT_EQ(negNot(v[0], 0), (0u - v[0]) ^ 0xFFFFu);
	}

	// Static, because the address itself goes into the emitted code.
	static const uint8_t bytes[4] = {0x80, 0x7F, 0xFE, 0x01};
	const X86Indirect source = X86Indirect::FromPointer(bytes);
	Fn2 loads = emit<Fn2>([&] {
		x86Movsx.Load8(ecx, source);        // 0xFFFFFF80
		x86Movzx.Load16(edx, source);       // 0x7F80
		x86MovRegReg(eax, ecx);
		x86Xor(eax, edx);
		x86Movsx.Load16(ecx, X86Indirect::FromPointer(bytes + 2)); // 0x000001FE
		x86Add(eax, ecx);
	});
	// 0xFFFFFF80 ^ 0x7F80 is 0xFFFF8000, and adding 0x1FE gives 0xFFFF81FE. Had the zero extension
	// been a sign extension or the reverse, the upper half would differ.
	EXPECT_EQ(loads(0, 0), (0xFFFFFF80u ^ 0x7F80u) + 0x01FEu);
}
// --- SSE moves and arithmetic ---

union alignas(16) Vec
{
	// The members are views of the same 16 bytes. The 16-byte alignment is what MOVAPS needs to
	// store a result here.
	float f[4];
	double d[2];
	uint32_t u[4];
	int32_t i[4];
	int16_t h[8];
	uint8_t b[16];
};

// One instruction and its C++ model. NeedsFeature is a mask of host features, with 0 for cases
// that run unconditionally.
struct SimdCase
{
	const char* Name;
	std::function<void()> Op; // xmm0 = xmm0 op xmm1
	// Receives the result, then the values of xmm0 and xmm1. All 16 bytes are compared, so lanes
	// the instruction leaves alone must be filled from the first input.
	std::function<void(Vec&, const Vec&, const Vec&)> Reference;
	uint32_t NeedsFeature;
};

template <typename L>
std::function<void(Vec&, const Vec&, const Vec&)> floatLanes(L op)
{
	return [op](Vec& r, const Vec& a, const Vec& b) {
		for (int i = 0; i < 4; i++)
			r.f[i] = op(a.f[i], b.f[i]);
	};
}
template <typename L>
std::function<void(Vec&, const Vec&, const Vec&)> floatLow(L op)
{
	return [op](Vec& r, const Vec& a, const Vec& b) {
		// A scalar operation changes lane 0 and keeps the other lanes of the destination, hence
		// the copy first.
		r = a;
		r.f[0] = op(a.f[0], b.f[0]);
	};
}
template <typename L>
std::function<void(Vec&, const Vec&, const Vec&)> doubleLanes(L op, int lanes)
{
	return [op, lanes](Vec& r, const Vec& a, const Vec& b) {
		// With lanes set to 1 this models the scalar form, whose upper double comes from the first
		// input.
		r = a;
		for (int i = 0; i < lanes; i++)
			r.d[i] = op(a.d[i], b.d[i]);
	};
}
template <typename L>
std::function<void(Vec&, const Vec&, const Vec&)> wordLanes(L op)
{
	return [op](Vec& r, const Vec& a, const Vec& b) {
		// The lanes are promoted to int before op sees them, so saturation and the high half of a
		// product can be computed before the cut to 16 bits.
		for (int i = 0; i < 8; i++)
			r.h[i] = int16_t(op(a.h[i], b.h[i]));
	};
}
template <typename L>
std::function<void(Vec&, const Vec&, const Vec&)> dwordLanes(L op)
{
	return [op](Vec& r, const Vec& a, const Vec& b) {
		// Unsigned lanes make overflow wrap in a defined way; signed comparisons cast inside op.
		for (int i = 0; i < 4; i++)
			r.u[i] = op(a.u[i], b.u[i]);
	};
}

void simdOp(const X86SimdOpcode& op)
{
	x86SimdRegReg(op, xmm0, xmm1);
}

TEST_F(X86Run, SimdArithmeticMatchesCpp)
{
	using namespace X86Simd;
	auto add = [](auto x, auto y) { return x + y; };
	auto sub = [](auto x, auto y) { return x - y; };
	auto mul = [](auto x, auto y) { return x * y; };
	auto div = [](auto x, auto y) { return x / y; };
	// On a tie the second operand is returned, which is also the rule of MINPS and MAXPS.
	auto minf = [](auto x, auto y) { return x < y ? x : y; };
	auto maxf = [](auto x, auto y) { return x > y ? x : y; };
	const SimdCase cases[] = {
		{"addps", [] { simdOp(ADD.PS); }, floatLanes(add), 0},
		{"subps", [] { simdOp(SUB.PS); }, floatLanes(sub), 0},
		{"mulps", [] { simdOp(MUL.PS); }, floatLanes(mul), 0},
		{"divps", [] { simdOp(DIV.PS); }, floatLanes(div), 0},
		{"minps", [] { simdOp(MIN.PS); }, floatLanes(minf), 0},
		{"maxps", [] { simdOp(MAX.PS); }, floatLanes(maxf), 0},
		{"addss", [] { simdOp(ADD.SS); }, floatLow(add), 0},
		{"divss", [] { simdOp(DIV.SS); }, floatLow(div), 0},
		{"maxss", [] { x86MaxssRegReg(0, 1); }, floatLow(maxf), 0},
		{"minss", [] { x86MinssRegReg(0, 1); }, floatLow(minf), 0},
		{"sqrtps", [] { simdOp(SQRT.PS); },
			[](Vec& r, const Vec&, const Vec& b) {
				for (int i = 0; i < 4; i++)
					r.f[i] = std::sqrt(b.f[i]);
			},
			0},
		{"addpd", [] { simdOp(ADD.PD); }, doubleLanes(add, 2), 0},
		{"mulpd", [] { simdOp(MUL.PD); }, doubleLanes(mul, 2), 0},
		{"addsd", [] { x86AddsdRegNum(0, 1); }, doubleLanes(add, 1), 0},
		{"subsd", [] { x86SubsdRegNum(0, 1); }, doubleLanes(sub, 1), 0},
		{"andps", [] { simdOp(AND.PS); }, dwordLanes([](uint32_t x, uint32_t y) { return x & y; }), 0},
		{"andnps", [] { simdOp(ANDN.PS); }, dwordLanes([](uint32_t x, uint32_t y) { return ~x & y; }), 0},
		{"orps", [] { simdOp(OR.PS); }, dwordLanes([](uint32_t x, uint32_t y) { return x | y; }), 0},
		{"pxor", [] { simdOp(PXOR); }, dwordLanes([](uint32_t x, uint32_t y) { return x ^ y; }), 0},
		{"paddd", [] { simdOp(PADD.D); }, dwordLanes(add), 0},
		{"psubd", [] { simdOp(PSUB.D); }, dwordLanes(sub), 0},
		{"paddsw", [] { simdOp(PADD.SW); },
			wordLanes([](int x, int y) { return std::max(-32768, std::min(32767, x + y)); }), 0},
		{"pmullw", [] { simdOp(PMULLW); }, wordLanes([](int x, int y) { return x * y; }), 0},
		{"pmulhw", [] { simdOp(PMULHW); }, wordLanes([](int x, int y) { return (x * y) >> 16; }), 0},
		{"pcmpgtd", [] { simdOp(PCMPGT.D); },
			dwordLanes([](uint32_t x, uint32_t y) { return int32_t(x) > int32_t(y) ? 0xFFFFFFFFu : 0u; }), 0},
		{"cmpltps", [] { x86SimdCmpRegReg(CmpLT, xmm0, xmm1); },
			[](Vec& r, const Vec& a, const Vec& b) {
				// A comparison yields a mask per lane, all ones or all zeros, not a number.
				for (int i = 0; i < 4; i++)
					r.u[i] = a.f[i] < b.f[i] ? 0xFFFFFFFFu : 0u;
			},
			0},
		{"cmpeqss", [] { x86CmpEqSS(xmm0, xmm1); },
			[](Vec& r, const Vec& a, const Vec& b) {
				r = a;
				r.u[0] = a.f[0] == b.f[0] ? 0xFFFFFFFFu : 0u;
			},
			0},
		{"shufps_0x1b", [] { x86ShufpsRegRegImm(xmm0, xmm1, 0x1B); },
			[](Vec& r, const Vec& a, const Vec& b) {
				// Selector 0x1B is 00 01 10 11. Read from the low end it picks lanes 3 and 2 of
				// the first input, then 1 and 0 of the second.
				const Vec a0 = a;
				r.u[0] = a0.u[3];
				r.u[1] = a0.u[2];
				r.u[2] = b.u[1];
				r.u[3] = b.u[0];
			},
			0},
		{"unpcklps", [] { simdOp(UNPCKL.PS); },
			[](Vec& r, const Vec& a, const Vec& b) {
				const Vec a0 = a;
				r.u[0] = a0.u[0];
				r.u[1] = b.u[0];
				r.u[2] = a0.u[1];
				r.u[3] = b.u[1];
			},
			0},
		{"pshufd_0x4e", [] { x86SimdRegRegImm(PSHUFD, xmm0, xmm1, 0x4E); },
			[](Vec& r, const Vec&, const Vec& b) {
				// 0x4E read from the low end selects 2, 3, 0, 1, which swaps the two halves of the
				// source.
				r.u[0] = b.u[2];
				r.u[1] = b.u[3];
				r.u[2] = b.u[0];
				r.u[3] = b.u[1];
			},
			0},
		{"psrad_3", [] { x86SimdShiftImm(PSRA.D, xmm0, 3); },
			[](Vec& r, const Vec& a, const Vec&) {
				for (int i = 0; i < 4; i++)
					r.i[i] = a.i[i] >> 3;
			},
			0},
		{"psrldq_5", [] { x86SimdByteShiftImm(PSRL, xmm0, 5); },
			[](Vec& r, const Vec& a, const Vec&) {
				// The count is in bytes: byte 5 moves to byte 0 and the top five become zero.
				const Vec a0 = a;
				for (int i = 0; i < 16; i++)
					r.b[i] = i + 5 < 16 ? a0.b[i + 5] : 0;
			},
			0},
		{"pslldq_5", [] { x86SimdByteShiftImm(PSLL, xmm0, 5); },
			[](Vec& r, const Vec& a, const Vec&) {
				const Vec a0 = a;
				for (int i = 0; i < 16; i++)
					r.b[i] = i >= 5 ? a0.b[i - 5] : 0;
			},
			0},
		{"pinsrw_pextrw",
			[] {
				// ecx is free here because the pointer it held was used before the operation. eax
				// must stay untouched, as it addresses the result.
				x86PextrwRegReg(ecx, xmm1, 6);
				x86PinsrwRegReg(xmm0, ecx, 1);
			},
			[](Vec& r, const Vec& a, const Vec& b) {
				r = a;
				r.h[1] = b.h[6];
			},
			0},
		{"pminsd", [] { simdOp(PMINSD); },
			dwordLanes([](uint32_t x, uint32_t y) { return int32_t(x) < int32_t(y) ? x : y; }), HostCpuInfo::FeatureSse41},
		{"pmulld", [] { simdOp(PMULLD); }, dwordLanes(mul), HostCpuInfo::FeatureSse41},
		{"pabsd", [] { simdOp(PABSD); },
			[](Vec& r, const Vec&, const Vec& b) {
				// Negating as unsigned keeps 0x80000000 defined; it maps to itself, as PABSD does.
				for (int i = 0; i < 4; i++)
					r.u[i] = b.i[i] < 0 ? 0u - b.u[i] : b.u[i];
			},
			HostCpuInfo::FeatureSsse3},
		{"pinsrd_pextrd",
			[] {
				x86Sse4RegRegImm0(PEXTRD, xmm1, ecx);
				x86Sse4RegRegImm0(PINSRD, xmm0, ecx);
			},
			[](Vec& r, const Vec& a, const Vec& b) {
				r = a;
				r.u[0] = b.u[0];
			},
			HostCpuInfo::FeatureSse41},
	};

	HostCpuInfo host{};
	host.Identify();
	Vec a, b;
	// Signs and magnitudes are mixed, and lane 3 is equal in both inputs, so comparisons, minimum
	// and maximum also meet a tie.
	const float af[4] = {1.5f, -2.25f, 3e10f, 0.1f}, bf[4] = {0.5f, 4.0f, -1e-3f, 0.1f};
	std::memcpy(a.f, af, 16);
	std::memcpy(b.f, bf, 16);
	Vec ad, bd; // doubles and raw lanes with mixed signs
	ad.d[0] = 1.0 / 3.0;
	ad.d[1] = -7.5e100;
	bd.d[0] = 2.0;
	bd.d[1] = 1e-300;

	for (const SimdCase& c : cases)
	{
		// Running an instruction the host lacks would raise an invalid-opcode fault and end the
		// whole program.
		if (c.NeedsFeature && !(host.Features & c.NeedsFeature))
			continue;
		// Unaligned loads of the inputs, the operation, an aligned store of the result.
		VecFn fn = emit<VecFn>([&] {
			x86MovLoad(eax, arg(1));
			x86MovLoad(ecx, arg(2));
			x86MovLoad(edx, arg(3));
			x86SimdMovLoad(MOVUPS, xmm0, X86Indirect(ecx));
			x86SimdMovLoad(MOVUPS, xmm1, X86Indirect(edx));
			c.Op();
			x86SimdMovStore(MOVAPS, X86Indirect(eax), xmm0);
		});
		const std::string name = c.Name;
		// The inputs are chosen by name, so a new double case has to be added here or it will run
		// on the float bit patterns.
		const bool doubles = name == "addpd" || name == "mulpd" || name == "addsd" || name == "subsd";
		const Vec& x = doubles ? ad : a;
		const Vec& y = doubles ? bd : b;
		// One extra byte of offset puts the inputs at 1 and 34 from a 16-byte boundary, so neither
		// is aligned and the loads have to be MOVUPS.
		alignas(16) uint8_t unaligned[2][33];
		std::memcpy(unaligned[0] + 1, &x, 16);
		std::memcpy(unaligned[1] + 1, &y, 16);
		Vec out{}, expected{};
		fn(&out, unaligned[0] + 1, unaligned[1] + 1);
		c.Reference(expected, x, y);
		// The comparison is by bits, so a wrong sign of zero or a rounding difference counts as a
		// failure.
		EXPECT_EQ(std::memcmp(&out, &expected, 16), 0) << c.Name << " lane0 " << std::hex << out.u[0] << " vs "
													   << expected.u[0] << " lane3 " << out.u[3] << " vs "
													   << expected.u[3];
	}
}
}
