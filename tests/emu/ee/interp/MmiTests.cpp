// The MMI instructions: every routine against a reference model written here with exact integer
// arithmetic on lanes cut out of two 64-bit halves, over random operands and every aliasing of
// rd, rs and rt; plus the edge cases with their values written out.
#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
	// d[0] holds bits 0 to 63 and d[1] bits 64 to 127, so lane 0 of any width is the least
	// significant one. The struct is exactly 16 bytes, which lets the harness copy it to and from
	// the registers with memcpy.
	struct Quad
	{
		uint64_t d[2];
		bool operator==(const Quad& o) const { return d[0] == o.d[0] && d[1] == o.d[1]; }
	};

	// Prints the high half first, so the text reads as one 128-bit hexadecimal number. It needs 16
	// + 1 + 16 characters and a terminator, 34 in all. GoogleTest uses this operator when a
	// comparison of two Quads fails.
	std::ostream& operator<<(std::ostream& os, const Quad& q)
	{
		char text[40];
		snprintf(text, sizeof text, "%016llx_%016llx", static_cast<unsigned long long>(q.d[1]),
			static_cast<unsigned long long>(q.d[0]));
		return os << text;
	}

	Quad words(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
	{
		// The words come in from least to most significant: words(1, 2, 3, 4) has d[0] =
		// 0x0000000200000001. The widening must precede the shift, because shifting a 32-bit value
		// by 32 is undefined.
		return {{w0 | (uint64_t(w1) << 32), w2 | (uint64_t(w3) << 32)}};
	}

	// Lane i of the given width in bits, zero-extended.
	uint64_t lane(const Quad& q, int bits, int i)
	{
		// The widths used are 8, 16, 32 and 64, which divide 64, so a lane never straddles the two
		// halves. Halfword 5 starts at bit 80, which is d[1] shifted right by 16.
		const int bit = bits * i;
		// Width 64 needs its own mask because 1ull << 64 is undefined.
		const uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
		return (q.d[bit / 64] >> (bit % 64)) & mask;
	}

	// Lane i read as a signed number of its width.
	int64_t slane(const Quad& q, int bits, int i)
	{
		const uint64_t v = lane(q, bits, i);
		if (bits == 64)
			return static_cast<int64_t>(v);
		// Sign extension by exclusive or and subtraction. For 8 bits, 0x80 becomes 0 and then
		// -128, while 0x7F becomes 0xFF and then 127.
		const uint64_t sign = 1ull << (bits - 1);
		return static_cast<int64_t>((v ^ sign) - sign);
	}

	// Cuts v to the lane width and leaves the other lanes alone. The models depend on that cut:
	// they pass in sums with a carry or negative numbers in two's complement, and the lane
	// receives the value modulo 2^bits.
	void setLane(Quad& q, int bits, int i, uint64_t v)
	{
		const int bit = bits * i;
		const uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
		uint64_t& d = q.d[bit / 64];
		d = (d & ~(mask << (bit % 64))) | ((v & mask) << (bit % 64));
	}

	// Valid for widths below 64; the models pass 8, 16 and 32. At 64 the subtraction would
	// overflow.
	int64_t smax(int bits) { return (int64_t(1) << (bits - 1)) - 1; }
	int64_t smin(int bits) { return -(int64_t(1) << (bits - 1)); }
	uint64_t umax(int bits) { return bits == 64 ? ~0ull : (1ull << bits) - 1; }

	// The clamped value comes back as a full 64-bit two's complement number, not cut to the lane.
	// PMFHL with sa 2 relies on this to store a sign-extended doubleword.
	uint64_t satS(int64_t v, int bits) { return static_cast<uint64_t>(v > smax(bits) ? smax(bits) : v < smin(bits) ? smin(bits) : v); }
	// The test for a negative value has to come first, since the cast would turn -1 into a huge
	// number and clamp it to the maximum instead of 0. For 8 bits, 256 gives 255 and -1 gives 0.
	uint64_t satU(int64_t v, int bits) { return v < 0 ? 0 : static_cast<uint64_t>(v) > umax(bits) ? umax(bits) : static_cast<uint64_t>(v); }
	// The left shift throws away whatever was in the upper word, then the signed right shift
	// copies bit 31 into it: 0x80000000 becomes 0xFFFFFFFF80000000.
	uint64_t sx32(uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v << 32) >> 32); }

	// The state a reference model sees and changes: the three operands (as read before any
	// write), HI, LO, the sa field of the instruction word and the shift-amount register.
	struct Machine
	{
		// rs and rt are copies, so a model may write rd lane by lane without disturbing its
		// sources. rd starts with the old destination value, so any part a model leaves unwritten
		// is expected to be preserved by the routine.
		Quad rs, rt, rd, hi, lo;
		uint32_t saField;
		uint32_t saReg;
	};

	using Reference = void (*)(Machine&);

	// The routine takes no arguments and works on cpuRegs, the reference on a Machine. The name
	// also seeds the random operands and becomes the GoogleTest name, so it must be unique and
	// made of letters and digits.
	struct MmiCase
	{
		const char* name;
		void (*routine)();
		Reference reference;
	};

	std::ostream& operator<<(std::ostream& os, const MmiCase& c) { return os << c.name; }

	// --- Reference models -----------------------------------------------------------------------

	template <int Bits, typename F>
	void lanes(Machine& m, F f)
	{
		// Replaces all 128 bits of rd. f may return more bits than the lane holds, because setLane
		// cuts them off.
		for (int i = 0; i < 128 / Bits; i++)
			setLane(m.rd, Bits, i, f(m, i));
	}

	// The carry out of a lane is dropped by setLane and never reaches the next one: in bytes, 0xFF
	// + 1 gives 0 and the neighbour is unchanged.
	template <int Bits>
	void wrapAdd(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return lane(m.rs, Bits, i) + lane(m.rt, Bits, i); }); }
	template <int Bits>
	void wrapSub(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return lane(m.rs, Bits, i) - lane(m.rt, Bits, i); }); }
	// The lanes are widened to 64 bits first, so the sum is exact before satS clamps it:
	// 0x7FFFFFFF + 1 is 2^31 here and comes out as 0x7FFFFFFF.
	template <int Bits>
	void satAddS(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return satS(slane(m.rs, Bits, i) + slane(m.rt, Bits, i), Bits); }); }
	template <int Bits>
	void satSubS(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return satS(slane(m.rs, Bits, i) - slane(m.rt, Bits, i), Bits); }); }
	template <int Bits>
	void satAddU(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return satU(int64_t(lane(m.rs, Bits, i) + lane(m.rt, Bits, i)), Bits); }); }
	// Each operand is made signed before the subtraction, so 1 - 2 is a true -1, which satU turns
	// into 0.
	template <int Bits>
	void satSubU(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return satU(int64_t(lane(m.rs, Bits, i)) - int64_t(lane(m.rt, Bits, i)), Bits); }); }
	// The result is a mask for each lane, all ones where the comparison holds and 0 elsewhere.
	// Lanes compare as signed numbers, so byte 0x7F is greater than 0x80.
	template <int Bits>
	void compareGt(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return slane(m.rs, Bits, i) > slane(m.rt, Bits, i) ? umax(Bits) : 0; }); }
	template <int Bits>
	void compareEq(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return lane(m.rs, Bits, i) == lane(m.rt, Bits, i) ? umax(Bits) : 0; }); }
	template <int Bits>
	void maxS(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return uint64_t(std::max(slane(m.rs, Bits, i), slane(m.rt, Bits, i))); }); }
	template <int Bits>
	void minS(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return uint64_t(std::min(slane(m.rs, Bits, i), slane(m.rt, Bits, i))); }); }
	// The absolute value is taken in 64 bits, where 2^31 can be represented, and then clamped, so
	// 0x80000000 gives 0x7FFFFFFF instead of itself.
	template <int Bits>
	void absS(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return satS(std::abs(slane(m.rt, Bits, i)), Bits); }); }

	// Shifts by the sa field as multiplication and division on exact integers.
	template <int Bits, int Mask>
	void shiftLeft(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return lane(m.rt, Bits, i) * (uint64_t(1) << (m.saField & Mask)); }); }
	// Dividing the zero-extended lane drops the bits shifted out and brings in zeros. Mask limits
	// the count to the lane width, so a halfword shift with sa 17 and mask 15 moves by 1.
	template <int Bits, int Mask>
	void shiftRightLogical(Machine& m) { lanes<Bits>(m, [](Machine& m, int i) { return lane(m.rt, Bits, i) / (uint64_t(1) << (m.saField & Mask)); }); }
	template <int Bits, int Mask>
	void shiftRightArith(Machine& m)
	{
		lanes<Bits>(m, [](Machine& m, int i) {
			const int64_t v = slane(m.rt, Bits, i);
			// C++ division rounds toward zero, while an arithmetic shift rounds down, hence the
			// separate path for negative values. For -3 shifted by 1, plain division would give
			// -1, but -((3 + 2 - 1) / 2) gives -2.
			const int64_t div = int64_t(1) << (m.saField & Mask);
			// Floor division.
			return uint64_t(v >= 0 ? v / div : -((-v + div - 1) / div));
		});
	}

	// rd[2i] = rt[tBase + step*i], rd[2i+1] = rs[sBase + step*i].
	template <int Bits, int TBase, int SBase, int Step>
	void interleaveRef(Machine& m)
	{
		// 64 / Bits pairs fill the whole of rd. PINTH uses bases 0 and 4 to pair the low halfwords
		// of rt with the high ones of rs; PINTEH uses step 2 to take the even halfwords of both,
		// up to lane 6.
		for (int i = 0; i < 64 / Bits; i++)
		{
			setLane(m.rd, Bits, 2 * i, lane(m.rt, Bits, TBase + Step * i));
			setLane(m.rd, Bits, 2 * i + 1, lane(m.rs, Bits, SBase + Step * i));
		}
	}

	template <int Bits>
	void packRef(Machine& m)
	{
		// Keeps the even-numbered lanes of each source, those of rt in the lower half and those of
		// rs in the upper. For words, rd becomes rt.w0, rt.w2, rs.w0, rs.w2.
		const int half = 64 / Bits;
		for (int i = 0; i < half; i++)
		{
			setLane(m.rd, Bits, i, lane(m.rt, Bits, 2 * i));
			setLane(m.rd, Bits, half + i, lane(m.rs, Bits, 2 * i));
		}
	}

	// L0 to L7 name the rt lane that goes to each rd lane. Word permutations read just the first
	// four entries, so the last four may stay at their defaults.
	template <int Bits, int L0, int L1, int L2, int L3, int L4 = 0, int L5 = 0, int L6 = 0, int L7 = 0>
	void permuteRef(Machine& m)
	{
		const int order[8] = {L0, L1, L2, L3, L4, L5, L6, L7};
		for (int i = 0; i < 128 / Bits; i++)
			setLane(m.rd, Bits, i, lane(m.rt, Bits, order[i]));
	}

	// kind 0 shifts left, 1 shifts right logically and any other value shifts right
	// arithmetically. Words 0 and 2 supply the values and counts; words 1 and 3 of both operands
	// have no influence.
	void variableShiftRef(Machine& m, int kind)
	{
		for (int j = 0; j < 2; j++)
		{
			const uint64_t t = lane(m.rt, 32, 2 * j);
			// The count wraps at 32, so 33 shifts by 1. With a count of at most 31, the product
			// for a left shift stays below 2^63 and is exact before it is reduced.
			const int n = int(lane(m.rs, 32, 2 * j) % 32);
			uint64_t r;
			if (kind == 0)
				r = (t * (uint64_t(1) << n)) % (uint64_t(1) << 32);
			else if (kind == 1)
				r = t / (uint64_t(1) << n);
			else
				r = uint64_t(slane(m.rt, 32, 2 * j) >> n);
			// The 32-bit result is sign-extended for every kind, the logical right shift included:
			// 0x80000000 shifted by 0 gives 0xFFFFFFFF80000000.
			setLane(m.rd, 64, j, sx32(r & 0xFFFFFFFF));
		}
	}

	// A 64-bit result into one pipeline's LO and HI doublewords.
	void setPipe(Machine& m, int k, uint64_t r)
	{
		// k selects the doubleword of both registers. The two words of r are extended separately:
		// 0xFFFFFFFE00000001 leaves 1 in LO and 0xFFFFFFFFFFFFFFFE in HI.
		setLane(m.lo, 64, k, sx32(r & 0xFFFFFFFF));
		setLane(m.hi, 64, k, sx32(r >> 32));
	}

	// Rebuilds the 64-bit accumulator from word 2k of HI and LO. The odd words, which normally
	// hold sign copies, are ignored, so arbitrary bits there must not change a multiply-add.
	uint64_t accOf(const Machine& m, int k) { return (lane(m.hi, 32, 2 * k) << 32) + lane(m.lo, 32, 2 * k); }

	void divSignedRef(int64_t n, int64_t d, uint64_t& q, uint64_t& r)
	{
		if (d == 0)
		{
			// Division by zero is defined here instead of trapping: the quotient is 1 for a
			// negative dividend and -1 otherwise, and the remainder is the dividend.
			q = n < 0 ? 1 : 0xFFFFFFFF;
			r = uint64_t(n);
		}
		else
		{
			q = uint64_t(n / d);  // in 64 bits, -2^31 / -1 = 2^31, whose low word is 0x80000000
			// The remainder takes the sign of the dividend, since the quotient is cut toward zero:
			// -7 / 2 gives -3 and -7 - (-3 * 2) = -1.
			r = uint64_t(n - (n / d) * d);
		}
		// Both results leave as plain 32-bit patterns. dividePipeRef sign-extends them to
		// doublewords, whereas the PDIVBW model stores them as words.
		q &= 0xFFFFFFFF;
		r &= 0xFFFFFFFF;
	}

	void divUnsignedRef(uint64_t n, uint64_t d, uint64_t& q, uint64_t& r)
	{
		// n and d must be zero-extended 32-bit values. A zero divisor gives an all-ones quotient
		// word and the dividend as remainder.
		q = d == 0 ? 0xFFFFFFFF : n / d;
		r = d == 0 ? n : n % d;
	}

	// rs.w[w] / rt.w[w] into pipeline k, quotient and remainder sign-extended.
	void dividePipeRef(Machine& m, int k, int w, bool isSigned)
	{
		uint64_t q, r;
		if (isSigned)
			divSignedRef(slane(m.rs, 32, w), slane(m.rt, 32, w), q, r);
		else
			divUnsignedRef(lane(m.rs, 32, w), lane(m.rt, 32, w), q, r);
		// Unsigned results are sign-extended as well, so dividing 0xFFFFFFFF by 1 leaves all 64
		// bits of the LO half set. k and w are separate because DIV1 puts word 0 into pipeline 1,
		// while PDIVW puts word 2 there.
		setLane(m.lo, 64, k, sx32(q));
		setLane(m.hi, 64, k, sx32(r));
	}

	// The largest product is 0x8000 * 0x8000 = 0x40000000, so one product fits a signed word.
	int64_t halfProduct(const Machine& m, int i) { return slane(m.rs, 16, i) * slane(m.rt, 16, i); }

	// Word of HI or LO that receives halfword product i.
	void setProductTarget(Machine& m, int i, uint64_t v)
	{
		// Each entry is a flag, 1 for HI and 0 for LO, and a word index. Products 0 and 1 go to
		// LO.w0 and LO.w1, 2 and 3 to HI.w0 and HI.w1, and 4 to 7 repeat this in words 2 and 3.
		static const int target[8][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}};
		setLane(target[i][0] ? m.hi : m.lo, 32, target[i][1], v);
	}

	uint64_t productTargetOf(const Machine& m, int i)
	{
		// Must equal the table in setProductTarget, or PMADDH and PMSUBH would accumulate from one
		// word and store into another.
		static const int target[8][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}};
		return lane(target[i][0] ? m.hi : m.lo, 32, target[i][1]);
	}

	// Call this after HI and LO hold their new values. rd then gets the results for products 0, 2,
	// 4 and 6, in that order.
	void rdFromEvenTargets(Machine& m)
	{
		m.rd = words(uint32_t(lane(m.lo, 32, 0)), uint32_t(lane(m.hi, 32, 0)), uint32_t(lane(m.lo, 32, 2)), uint32_t(lane(m.hi, 32, 2)));
	}

	// kind 0 is a signed product, 1 an unsigned one, 2 adds and 3 subtracts a signed product, and
	// 4 adds an unsigned one. j is both the pipeline and the doubleword of rd; the operands are
	// words 0 and 2.
	void wordMultiplyRef(Machine& m, int kind)
	{
		for (int j = 0; j < 2; j++)
		{
			const int64_t ss = slane(m.rs, 32, 2 * j), st = slane(m.rt, 32, 2 * j);
			const uint64_t us = lane(m.rs, 32, 2 * j), ut = lane(m.rt, 32, 2 * j);
			uint64_t r = 0;
			switch (kind)
			{
				case 0: r = uint64_t(ss * st); break;
				case 1: r = us * ut; break;
				// The signed product becomes unsigned before it is accumulated, so the sum wraps
				// modulo 2^64 without signed overflow. accOf has to run before the writes below
				// replace LO and HI.
				case 2: r = accOf(m, j) + uint64_t(ss * st); break;
				case 3: r = accOf(m, j) - uint64_t(ss * st); break;
				case 4: r = accOf(m, j) + us * ut; break;
			}
			setLane(m.lo, 32, 2 * j, r);
			// The odd words become copies of bits 31 and 63, which is the same layout setPipe
			// produces. rd differs: it takes the full 64-bit result rather than the sign-extended
			// LO.
			setLane(m.lo, 32, 2 * j + 1, (r >> 31) & 1 ? 0xFFFFFFFF : 0);
			setLane(m.hi, 32, 2 * j, r >> 32);
			setLane(m.hi, 32, 2 * j + 1, (r >> 63) ? 0xFFFFFFFF : 0);
			setLane(m.rd, 64, j, r);
		}
	}

	uint64_t pmfhlSource(const Machine& m, int i)
	{
		// LO.w0, LO.w1, HI.w0, HI.w1, LO.w2, LO.w3, HI.w2, HI.w3
		return lane((i & 2) ? m.hi : m.lo, 32, (i & 1) + 2 * (i / 4));
	}

	// In the multiply rows, setPipe must run before rd is set, because rd copies the LO doubleword
	// just written. These rows write only the low doubleword of rd. The pipeline-1 forms still
	// take their operands from word 0 of rs and rt, and just the accumulator and the result move
	// to the upper doublewords.
	const MmiCase kCases[] = {
		// Pipeline-1 and multiply-add (operands rs.w[0], rt.w[0]).
		{"MADD", MADD, [](Machine& m) { setPipe(m, 0, accOf(m, 0) + uint64_t(slane(m.rs, 32, 0) * slane(m.rt, 32, 0))); setLane(m.rd, 64, 0, lane(m.lo, 64, 0)); }},
		{"MADDU", MADDU, [](Machine& m) { setPipe(m, 0, accOf(m, 0) + lane(m.rs, 32, 0) * lane(m.rt, 32, 0)); setLane(m.rd, 64, 0, lane(m.lo, 64, 0)); }},
		{"MADD1", MADD1, [](Machine& m) { setPipe(m, 1, accOf(m, 1) + uint64_t(slane(m.rs, 32, 0) * slane(m.rt, 32, 0))); setLane(m.rd, 64, 0, lane(m.lo, 64, 1)); }},
		{"MADDU1", MADDU1, [](Machine& m) { setPipe(m, 1, accOf(m, 1) + lane(m.rs, 32, 0) * lane(m.rt, 32, 0)); setLane(m.rd, 64, 0, lane(m.lo, 64, 1)); }},
		{"MULT1", MULT1, [](Machine& m) { setPipe(m, 1, uint64_t(slane(m.rs, 32, 0) * slane(m.rt, 32, 0))); setLane(m.rd, 64, 0, lane(m.lo, 64, 1)); }},
		{"MULTU1", MULTU1, [](Machine& m) { setPipe(m, 1, lane(m.rs, 32, 0) * lane(m.rt, 32, 0)); setLane(m.rd, 64, 0, lane(m.lo, 64, 1)); }},
		{"DIV1", DIV1, [](Machine& m) { dividePipeRef(m, 1, 0, true); }},
		{"DIVU1", DIVU1, [](Machine& m) { dividePipeRef(m, 1, 0, false); }},
		{"MFHI1", MFHI1, [](Machine& m) { setLane(m.rd, 64, 0, lane(m.hi, 64, 1)); }},
		{"MFLO1", MFLO1, [](Machine& m) { setLane(m.rd, 64, 0, lane(m.lo, 64, 1)); }},
		{"MTHI1", MTHI1, [](Machine& m) { setLane(m.hi, 64, 1, lane(m.rs, 64, 0)); }},
		{"MTLO1", MTLO1, [](Machine& m) { setLane(m.lo, 64, 1, lane(m.rs, 64, 0)); }},
		{"PLZCW", PLZCW, [](Machine& m) {
			 // Counts the bits directly below bit 31 that equal it, without counting bit 31
			 // itself: 0 and 0xFFFFFFFF give 31, 1 gives 30 and 0x40000000 gives 0. Only words 0
			 // and 1 of rd are written.
			 for (int i = 0; i < 2; i++)
			 {
				 const uint64_t w = lane(m.rs, 32, i);
				 const uint64_t sign = (w >> 31) & 1;
				 uint64_t c = 0;
				 for (int b = 30; b >= 0 && ((w >> b) & 1) == sign; b--)
					 c++;
				 setLane(m.rd, 32, i, c);
			 }
		 }},
		{"PMFHL", PMFHL, [](Machine& m) {
			 // The sa field picks the format. The random test draws it from 0 to 31, so 27 of the
			 // 32 values take the default branch and check that rd stays as it was.
			 switch (m.saField)
			 {
				 case 0: m.rd = words(uint32_t(lane(m.lo, 32, 0)), uint32_t(lane(m.hi, 32, 0)), uint32_t(lane(m.lo, 32, 2)), uint32_t(lane(m.hi, 32, 2))); break;
				 case 1: m.rd = words(uint32_t(lane(m.lo, 32, 1)), uint32_t(lane(m.hi, 32, 1)), uint32_t(lane(m.lo, 32, 3)), uint32_t(lane(m.hi, 32, 3))); break;
				 case 2:
					 for (int j = 0; j < 2; j++)
					 {
						 // HI and LO words together form one signed 64-bit number, which is
						 // clamped to 32 bits and stored sign-extended. 0x0000000080000000 is
						 // +2^31 and gives 0x7FFFFFFF.
						 const int64_t x = int64_t((lane(m.hi, 32, 2 * j) << 32) | lane(m.lo, 32, 2 * j));
						 setLane(m.rd, 64, j, satS(x, 32));
					 }
					 break;
				 case 3:
					 for (int i = 0; i < 8; i++)
						 setLane(m.rd, 16, i, pmfhlSource(m, i));
					 break;
				 case 4:
					 // Each source word is read as signed and clamped to a halfword, where format
					 // 3 merely keeps the low 16 bits. 0x00008000 gives 0x7FFF and 0xFFFF7FFF
					 // gives 0x8000.
					 for (int i = 0; i < 8; i++)
						 setLane(m.rd, 16, i, satS(int64_t(sx32(pmfhlSource(m, i))), 16));
					 break;
				 default: break;
			 }
		 }},
		{"PMTHL", PMTHL, [](Machine& m) {
			 // Any nonzero sa leaves HI and LO untouched. With sa 0 only the even words are
			 // replaced, so words 1 and 3 of both registers must survive.
			 if (m.saField != 0)
				 return;
			 setLane(m.lo, 32, 0, lane(m.rs, 32, 0));
			 setLane(m.hi, 32, 0, lane(m.rs, 32, 1));
			 setLane(m.lo, 32, 2, lane(m.rs, 32, 2));
			 setLane(m.hi, 32, 2, lane(m.rs, 32, 3));
		 }},
		// Parallel add and subtract.
		{"PADDW", PADDW, wrapAdd<32>}, {"PSUBW", PSUBW, wrapSub<32>},
		{"PADDH", PADDH, wrapAdd<16>}, {"PSUBH", PSUBH, wrapSub<16>},
		{"PADDB", PADDB, wrapAdd<8>}, {"PSUBB", PSUBB, wrapSub<8>},
		{"PADDSW", PADDSW, satAddS<32>}, {"PSUBSW", PSUBSW, satSubS<32>},
		{"PADDSH", PADDSH, satAddS<16>}, {"PSUBSH", PSUBSH, satSubS<16>},
		{"PADDSB", PADDSB, satAddS<8>}, {"PSUBSB", PSUBSB, satSubS<8>},
		{"PADDUW", PADDUW, satAddU<32>}, {"PSUBUW", PSUBUW, satSubU<32>},
		{"PADDUH", PADDUH, satAddU<16>}, {"PSUBUH", PSUBUH, satSubU<16>},
		{"PADDUB", PADDUB, satAddU<8>}, {"PSUBUB", PSUBUB, satSubU<8>},
		// Immediate shifts.
		{"PSLLH", PSLLH, shiftLeft<16, 15>}, {"PSRLH", PSRLH, shiftRightLogical<16, 15>}, {"PSRAH", PSRAH, shiftRightArith<16, 15>},
		{"PSLLW", PSLLW, shiftLeft<32, 31>}, {"PSRLW", PSRLW, shiftRightLogical<32, 31>}, {"PSRAW", PSRAW, shiftRightArith<32, 31>},
		// Compare, min/max, absolute value.
		{"PCGTW", PCGTW, compareGt<32>}, {"PCGTH", PCGTH, compareGt<16>}, {"PCGTB", PCGTB, compareGt<8>},
		{"PCEQW", PCEQW, compareEq<32>}, {"PCEQH", PCEQH, compareEq<16>}, {"PCEQB", PCEQB, compareEq<8>},
		{"PMAXW", PMAXW, maxS<32>}, {"PMAXH", PMAXH, maxS<16>}, {"PMINW", PMINW, minS<32>}, {"PMINH", PMINH, minS<16>},
		{"PABSW", PABSW, absS<32>}, {"PABSH", PABSH, absS<16>},
		{"PADSBH", PADSBH, [](Machine& m) {
			 // The four lower halfwords subtract and the four upper ones add, both wrapping:
			 // 0x8000 - 1 gives 0x7FFF and 0x7FFF + 1 gives 0x8000.
			 for (int i = 0; i < 8; i++)
				 setLane(m.rd, 16, i, i < 4 ? lane(m.rs, 16, i) - lane(m.rt, 16, i) : lane(m.rs, 16, i) + lane(m.rt, 16, i));
		 }},
		// Extend, interleave, pack, copy.
		{"PEXTLW", PEXTLW, interleaveRef<32, 0, 0, 1>}, {"PEXTUW", PEXTUW, interleaveRef<32, 2, 2, 1>},
		{"PEXTLH", PEXTLH, interleaveRef<16, 0, 0, 1>}, {"PEXTUH", PEXTUH, interleaveRef<16, 4, 4, 1>},
		{"PEXTLB", PEXTLB, interleaveRef<8, 0, 0, 1>}, {"PEXTUB", PEXTUB, interleaveRef<8, 8, 8, 1>},
		{"PINTH", PINTH, interleaveRef<16, 0, 4, 1>}, {"PINTEH", PINTEH, interleaveRef<16, 0, 0, 2>},
		{"PPACW", PPACW, packRef<32>}, {"PPACH", PPACH, packRef<16>}, {"PPACB", PPACB, packRef<8>},
		{"PCPYLD", PCPYLD, [](Machine& m) { m.rd = {{m.rt.d[0], m.rs.d[0]}}; }},
		{"PCPYUD", PCPYUD, [](Machine& m) { m.rd = {{m.rs.d[1], m.rt.d[1]}}; }},
		{"PEXT5", PEXT5, [](Machine& m) {
			 for (int i = 0; i < 4; i++)
			 {
				 const uint64_t w = lane(m.rt, 32, i);
				 // The multipliers are shifts by 3, 11 and 19: each 5-bit field moves to the top
				 // of its own byte with three zero bits below, and bit 15 moves to bit 31. For w =
				 // 0x7C00 the third field is 31, giving 0x00F80000.
				 const uint64_t r = (w & 31) * 8 + ((w / 32) & 31) * 2048 + ((w / 1024) & 31) * 524288 + ((w / 32768) & 1) * 0x80000000ull;
				 setLane(m.rd, 32, i, r);
			 }
		 }},
		{"PPAC5", PPAC5, [](Machine& m) {
			 for (int i = 0; i < 4; i++)
			 {
				 const uint64_t w = lane(m.rt, 32, i);
				 // Undoes the PEXT5 layout. The low three bits of the three lower bytes and bits
				 // 24 to 30 are dropped, so 0x00070707 gives 0 and 0x80F8F8F8 gives 0xFFFF.
				 const uint64_t r = ((w / 8) & 31) + ((w / 2048) & 31) * 32 + ((w / 524288) & 31) * 1024 + ((w >> 31) & 1) * 32768;
				 setLane(m.rd, 32, i, r);
			 }
		 }},
		// Permutations.
		{"PEXEH", PEXEH, permuteRef<16, 2, 1, 0, 3, 6, 5, 4, 7>}, {"PREVH", PREVH, permuteRef<16, 3, 2, 1, 0, 7, 6, 5, 4>},
		{"PEXCH", PEXCH, permuteRef<16, 0, 2, 1, 3, 4, 6, 5, 7>}, {"PCPYH", PCPYH, permuteRef<16, 0, 0, 0, 0, 4, 4, 4, 4>},
		{"PEXEW", PEXEW, permuteRef<32, 2, 1, 0, 3>}, {"PROT3W", PROT3W, permuteRef<32, 1, 2, 0, 3>},
		{"PEXCW", PEXCW, permuteRef<32, 0, 2, 1, 3>},
		// Variable shifts and the funnel shift.
		{"PSLLVW", PSLLVW, [](Machine& m) { variableShiftRef(m, 0); }},
		{"PSRLVW", PSRLVW, [](Machine& m) { variableShiftRef(m, 1); }},
		{"PSRAVW", PSRAVW, [](Machine& m) { variableShiftRef(m, 2); }},
		{"QFSRV", QFSRV, [](Machine& m) {
			 // rt forms the low 16 bytes and rs the high 16, and rd is the 16-byte window that
			 // starts at the shift-amount register, not at the sa field. That register must be at
			 // most 15 here, which makes the last index 30.
			 uint8_t bytes[32];
			 for (int i = 0; i < 16; i++)
			 {
				 bytes[i] = uint8_t(lane(m.rt, 8, i));
				 bytes[16 + i] = uint8_t(lane(m.rs, 8, i));
			 }
			 for (int i = 0; i < 16; i++)
				 setLane(m.rd, 8, i, bytes[m.saReg + i]);
		 }},
		// Logical.
		{"PAND", PAND, [](Machine& m) { m.rd = {{m.rs.d[0] & m.rt.d[0], m.rs.d[1] & m.rt.d[1]}}; }},
		{"POR", POR, [](Machine& m) { m.rd = {{m.rs.d[0] | m.rt.d[0], m.rs.d[1] | m.rt.d[1]}}; }},
		{"PXOR", PXOR, [](Machine& m) { m.rd = {{m.rs.d[0] ^ m.rt.d[0], m.rs.d[1] ^ m.rt.d[1]}}; }},
		{"PNOR", PNOR, [](Machine& m) { m.rd = {{~(m.rs.d[0] | m.rt.d[0]), ~(m.rs.d[1] | m.rt.d[1])}}; }},
		// Halfword multiplies.
		{"PMULTH", PMULTH, [](Machine& m) {
			 for (int i = 0; i < 8; i++)
				 setProductTarget(m, i, uint64_t(halfProduct(m, i)));
			 rdFromEvenTargets(m);
		 }},
		{"PMADDH", PMADDH, [](Machine& m) {
			 // Every product has an accumulator word of its own and wraps modulo 2^32, so nothing
			 // carries between neighbouring words.
			 for (int i = 0; i < 8; i++)
				 setProductTarget(m, i, productTargetOf(m, i) + uint64_t(halfProduct(m, i)));
			 rdFromEvenTargets(m);
		 }},
		{"PMSUBH", PMSUBH, [](Machine& m) {
			 for (int i = 0; i < 8; i++)
				 setProductTarget(m, i, productTargetOf(m, i) - uint64_t(halfProduct(m, i)));
			 rdFromEvenTargets(m);
		 }},
		{"PHMADH", PHMADH, [](Machine& m) {
			 int64_t p[8];
			 for (int i = 0; i < 8; i++)
				 p[i] = halfProduct(m, i);
			 for (int k = 0; k < 4; k++)
			 {
				 // The even target gets the sum of a pair, the odd target just the odd product.
				 // With all halfwords 0x8000 each product is 0x40000000, so the targets hold
				 // 0x80000000 and 0x40000000.
				 setProductTarget(m, 2 * k, uint64_t(p[2 * k + 1] + p[2 * k]));
				 setProductTarget(m, 2 * k + 1, uint64_t(p[2 * k + 1]));
			 }
			 rdFromEvenTargets(m);
		 }},
		{"PHMSBH", PHMSBH, [](Machine& m) {
			 int64_t p[8];
			 for (int i = 0; i < 8; i++)
				 p[i] = halfProduct(m, i);
			 for (int k = 0; k < 4; k++)
			 {
				 setProductTarget(m, 2 * k, uint64_t(p[2 * k + 1] - p[2 * k]));
				 // -p - 1 is the bitwise complement of the odd product, so zero operands leave
				 // 0xFFFFFFFF in the odd targets rather than 0.
				 setProductTarget(m, 2 * k + 1, uint64_t(-p[2 * k + 1] - 1));
			 }
			 rdFromEvenTargets(m);
		 }},
		// Word multiplies.
		{"PMULTW", PMULTW, [](Machine& m) { wordMultiplyRef(m, 0); }},
		{"PMULTUW", PMULTUW, [](Machine& m) { wordMultiplyRef(m, 1); }},
		{"PMADDW", PMADDW, [](Machine& m) { wordMultiplyRef(m, 2); }},
		{"PMSUBW", PMSUBW, [](Machine& m) { wordMultiplyRef(m, 3); }},
		{"PMADDUW", PMADDUW, [](Machine& m) { wordMultiplyRef(m, 4); }},
		// 128-bit transfers.
		{"PMFHI", PMFHI, [](Machine& m) { m.rd = m.hi; }},
		{"PMFLO", PMFLO, [](Machine& m) { m.rd = m.lo; }},
		{"PMTHI", PMTHI, [](Machine& m) { m.hi = m.rs; }},
		{"PMTLO", PMTLO, [](Machine& m) { m.lo = m.rs; }},
		// Parallel divides.
		{"PDIVW", PDIVW, [](Machine& m) { dividePipeRef(m, 0, 0, true); dividePipeRef(m, 1, 2, true); }},
		{"PDIVUW", PDIVUW, [](Machine& m) { dividePipeRef(m, 0, 0, false); dividePipeRef(m, 1, 2, false); }},
		{"PDIVBW", PDIVBW, [](Machine& m) {
			 for (int i = 0; i < 4; i++)
			 {
				 uint64_t q, r;
				 // All four words of rs are divided by the same divisor, the signed lowest
				 // halfword of rt. For 100 / -7 the quotient is -14 (0xFFFFFFF2) and the remainder
				 // 2.
				 divSignedRef(slane(m.rs, 32, i), slane(m.rt, 16, 0), q, r);
				 setLane(m.lo, 32, i, q);
				 setLane(m.hi, 32, i, r);
			 }
		 }},
	};

	// --- Harness ----------------------------------------------------------------------------------

	void setGpr(int n, const Quad& q) { std::memcpy(&cpuRegs.GPR[n], &q, 16); }
	Quad gpr(int n)
	{
		Quad q;
		std::memcpy(&q, &cpuRegs.GPR[n], 16);
		return q;
	}
	// HI comes first in the argument list, and both registers are replaced in full.
	void setHiLo(const Quad& hi, const Quad& lo)
	{
		std::memcpy(&cpuRegs.HI, &hi, 16);
		std::memcpy(&cpuRegs.LO, &lo, 16);
	}
	Quad hiReg()
	{
		Quad q;
		std::memcpy(&q, &cpuRegs.HI, 16);
		return q;
	}
	Quad loReg()
	{
		Quad q;
		std::memcpy(&q, &cpuRegs.LO, 16);
		return q;
	}

	void setCode(int rd, int rs, int rt, uint32_t sa)
	{
		// Opcode 28 goes into the top six bits, with rs, rt, rd and sa at bits 21, 16, 11 and 6.
		// The low six function bits stay 0, because the tests call the routines directly instead
		// of decoding the word.
		cpuRegs.code = (28u << 26) | (uint32_t(rs) << 21) | (uint32_t(rt) << 16) | (uint32_t(rd) << 11) | (sa << 6);
	}

	// Lane values that hit the saturation and sign boundaries of every width more often than
	// uniform bits would.
	uint64_t edgyBits(std::mt19937_64& rng)
	{
		static const uint64_t pieces[] = {0, 1, 0xFF, 0x7F, 0x80, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000001};
		uint64_t v = rng();
		// Four tries, each replacing a randomly chosen halfword with a boundary pattern one time
		// in three. The pieces are cut to 16 bits, so 0x7FFFFFFF contributes 0xFFFF here.
		for (int k = 0; k < 4; k++)
		{
			const int slot = int(rng() % 4);
			if (rng() % 3 == 0)
				v = (v & ~(0xFFFFull << (16 * slot))) | ((pieces[rng() % 12] & 0xFFFF) << (16 * slot));
		}
		if (rng() % 4 == 0)
			v = (v & 0xFFFFFFFF00000000ull) | (pieces[rng() % 12] & 0xFFFFFFFF);
		// One value in eight is a bare piece, either in the low word with zeros above or, through
		// the factor 0x100000001, in both words: 0x80000000 becomes 0x8000000080000000.
		if (rng() % 8 == 0)
			v = pieces[rng() % 12] * ((rng() & 1) ? 1 : 0x100000001ull);
		return v;
	}

	Quad randomQuad(std::mt19937_64& rng) { return {{edgyBits(rng), edgyBits(rng)}}; }

	// Register choices (rd, rs, rt) covering every aliasing of the three operands.
	struct Aliasing
	{
		int rd, rs, rt;
	};
	// In order: all distinct, rd = rs, rd = rt, rs = rt, all three the same, and rd = register 0,
	// which must still read as zero afterwards.
	const Aliasing kAliasings[] = {{3, 1, 2}, {1, 1, 2}, {2, 1, 2}, {3, 1, 1}, {1, 1, 1}, {0, 1, 2}};

	class MmiReference : public ::testing::TestWithParam<MmiCase>
	{
	};

	TEST_P(MmiReference, MatchesModelForRandomOperandsAndEveryAliasing)
	{
		const MmiCase& c = GetParam();
		// Deriving the seed from the name gives each instruction a repeatable sequence that does
		// not change when rows of kCases are added or reordered.
		uint64_t seed = 0x5EED;
		for (const char* p = c.name; *p; p++)
			seed = seed * 131 + uint8_t(*p);
		std::mt19937_64 rng(seed);
		for (int iteration = 0; iteration < 300; iteration++)
		{
			// values[0] is not loaded into register 0, which is set to zero. It goes into register
			// 4, which no aliasing names, to show up stray writes.
			const Quad values[4] = {randomQuad(rng), randomQuad(rng), randomQuad(rng), randomQuad(rng)};
			const Quad hi = randomQuad(rng), lo = randomQuad(rng);
			const uint32_t sa = uint32_t(rng() % 32);
			const uint32_t saReg = uint32_t(rng() % 16);
			for (const Aliasing& a : kAliasings)
			{
				// The registers are loaded anew for every aliasing, because the previous call may
				// have changed rd, HI or LO.
				for (int n = 0; n < 4; n++)
					setGpr(n, n == 0 ? Quad{{0, 0}} : values[n]);
				setGpr(4, values[0]);
				setHiLo(hi, lo);
				cpuRegs.sa = saReg;
				setCode(a.rd, a.rs, a.rt, sa);

				// Has to be captured before the routine runs, as the routine overwrites cpuRegs.
				// The initialisers follow the field order of Machine: rs, rt, rd, hi, lo, saField,
				// saReg.
				Machine m{gpr(a.rs), gpr(a.rt), gpr(a.rd), hi, lo, sa, saReg};
				c.reference(m);
				c.routine();

				SCOPED_TRACE(::testing::Message() << c.name << " rd=" << a.rd << " rs=" << a.rs << " rt=" << a.rt
												  << " sa=" << sa << " SA=" << saReg << " iteration " << iteration);
				for (int n = 0; n < 4; n++)
				{
					// The test for register 0 comes first, so a model's rd is disregarded when rd
					// is 0. Instructions that do not write rd, such as DIV1, are checked too,
					// since m.rd then still holds the old value.
					const Quad expected = n == 0 ? Quad{{0, 0}} : (n == a.rd ? m.rd : values[n]);
					ASSERT_EQ(gpr(n), expected) << "GPR " << n;
				}
				ASSERT_EQ(gpr(4), values[0]) << "an unnamed register changed";
				ASSERT_EQ(hiReg(), m.hi) << "HI";
				ASSERT_EQ(loReg(), m.lo) << "LO";
			}
		}
	}

	INSTANTIATE_TEST_SUITE_P(AllInstructions, MmiReference, ::testing::ValuesIn(kCases),
		[](const ::testing::TestParamInfo<MmiCase>& info) { return std::string(info.param.name); });

	// --- Edge cases with their values written out ------------------------------------------------

	struct Edge
	{
		const char* what;
		void (*routine)();
		Quad rs, rt, hi, lo;
		uint32_t sa;     // instruction field
		uint32_t saReg;  // cpuRegs.sa
		Quad rd;         // expected destination (rd is register 3, its old value is all 0xEE bytes)
		Quad expectHi, expectLo;
		// When false, expectHi and expectLo are mere fillers and are not compared. The PMFHL rows,
		// for instance, list zeros there although HI and LO hold their operands.
		bool checkHiLo;
	};

	std::ostream& operator<<(std::ostream& os, const Edge& e) { return os << e.what; }

	// Rows that expect kOldRd.d[1] assert that the instruction writes only the low doubleword;
	// rows that expect all of kOldRd assert that rd is not written.
	const Quad kOldRd = {{0xEEEEEEEEEEEEEEEEull, 0xEEEEEEEEEEEEEEEEull}};
	const Quad kZero = {{0, 0}};
	Quad all(uint32_t w) { return words(w, w, w, w); }
	Quad dwords(uint64_t d0, uint64_t d1) { return {{d0, d1}}; }
	Quad halves(uint16_t h0, uint16_t h1, uint16_t h2, uint16_t h3, uint16_t h4, uint16_t h5, uint16_t h6, uint16_t h7)
	{
		return words(h0 | uint32_t(h1) << 16, h2 | uint32_t(h3) << 16, h4 | uint32_t(h5) << 16, h6 | uint32_t(h7) << 16);
	}

	// Some values traced: MADD starts from 2^64 - 1, adds 1 * 1 and wraps to 0. MULTU1 squares
	// 0xFFFFFFFF to 0xFFFFFFFE00000001, whose upper word is sign-extended in HI. PMADDW starts
	// with 7 in LO.w1, which is ignored as accumulator input and replaced by the sign of LO.w0.
	// PDIVBW takes only 0xFFF9, or -7, from 0x7777FFF9, so -2^31 gives quotient 0x12492492 and
	// remainder -2.
	const Edge kEdges[] = {
		{"MULTU1 of all ones", MULTU1, all(0xFFFFFFFF), all(0xFFFFFFFF), kZero, kZero, 0, 0,
			dwords(1, kOldRd.d[1]), dwords(0, 0xFFFFFFFFFFFFFFFEull), dwords(0, 1), true},
		{"MADD wraps the accumulator to 0", MADD, all(1), all(1), words(0xFFFFFFFF, 0x12345678, 0, 0), words(0xFFFFFFFF, 0x9ABCDEF0, 0, 0), 0, 0,
			dwords(0, kOldRd.d[1]), kZero, kZero, true},
		{"MADD1 leaves pipeline 0", MADD1, all(2), all(3), words(7, 7, 0, 0), words(9, 9, 5, 0), 0, 0,
			dwords(11, kOldRd.d[1]), dwords(0x0000000700000007ull, 0), dwords(0x0000000900000009ull, 11), true},
		{"DIV1 -2^31 / -1", DIV1, all(0x80000000), all(0xFFFFFFFF), kZero, kZero, 0, 0,
			kOldRd, dwords(0, 0), dwords(0, 0xFFFFFFFF80000000ull), true},
		{"DIV1 -5 / 0", DIV1, all(0xFFFFFFFB), kZero, kZero, kZero, 0, 0, kOldRd, dwords(0, 0xFFFFFFFFFFFFFFFBull), dwords(0, 1), true},
		{"DIV1 5 / 0", DIV1, all(5), kZero, kZero, kZero, 0, 0, kOldRd, dwords(0, 5), dwords(0, ~0ull), true},
		{"DIV1 -7 / 2", DIV1, all(0xFFFFFFF9), all(2), kZero, kZero, 0, 0, kOldRd, dwords(0, ~0ull), dwords(0, 0xFFFFFFFFFFFFFFFDull), true},
		{"DIVU1 all ones / 1", DIVU1, all(0xFFFFFFFF), all(1), kZero, kZero, 0, 0, kOldRd, dwords(0, 0), dwords(0, ~0ull), true},
		{"DIVU1 by 0", DIVU1, all(0x80000007), kZero, kZero, kZero, 0, 0, kOldRd, dwords(0, 0xFFFFFFFF80000007ull), dwords(0, ~0ull), true},
		{"MFHI1 keeps rd.d[1]", MFHI1, kZero, kZero, dwords(1, 0x1122334455667788ull), kZero, 0, 0,
			dwords(0x1122334455667788ull, kOldRd.d[1]), kZero, kZero, false},
		{"PLZCW", PLZCW, words(0, 0xFFFFFFFF, 7, 7), kZero, kZero, kZero, 0, 0, words(31, 31, 0xEEEEEEEE, 0xEEEEEEEE), kZero, kZero, false},
		{"PLZCW 1 and 0x40000000", PLZCW, words(1, 0x40000000, 0, 0), kZero, kZero, kZero, 0, 0, words(30, 0, 0xEEEEEEEE, 0xEEEEEEEE), kZero, kZero, false},
		{"PLZCW 0x80000000 and 0xC0000000", PLZCW, words(0x80000000, 0xC0000000, 0, 0), kZero, kZero, kZero, 0, 0, words(0, 1, 0xEEEEEEEE, 0xEEEEEEEE), kZero, kZero, false},
		{"PMFHL lw", PMFHL, kZero, kZero, words(0xA0, 0xA1, 0xA2, 0xA3), words(0xB0, 0xB1, 0xB2, 0xB3), 0, 0, words(0xB0, 0xA0, 0xB2, 0xA2), kZero, kZero, false},
		{"PMFHL uw", PMFHL, kZero, kZero, words(0xA0, 0xA1, 0xA2, 0xA3), words(0xB0, 0xB1, 0xB2, 0xB3), 1, 0, words(0xB1, 0xA1, 0xB3, 0xA3), kZero, kZero, false},
		{"PMFHL slw +2^31 and just above -2^31", PMFHL, kZero, kZero, words(0, 0, 0xFFFFFFFF, 0), words(0x80000000, 0, 0x80000001, 0), 2, 0,
			dwords(0x7FFFFFFF, 0xFFFFFFFF80000001ull), kZero, kZero, false},
		{"PMFHL slw below -2^31 and 2^32", PMFHL, kZero, kZero, words(0xFFFFFFFF, 0, 1, 0), words(0x7FFFFFFF, 0, 0, 0), 2, 0,
			dwords(0xFFFFFFFF80000000ull, 0x7FFFFFFF), kZero, kZero, false},
		{"PMFHL lh", PMFHL, kZero, kZero, words(0x00012345, 0xA1, 0xA2, 0xA3), words(0xB0, 0xB1, 0xB2, 0xB3), 3, 0,
			halves(0xB0, 0xB1, 0x2345, 0xA1, 0xB2, 0xB3, 0xA2, 0xA3), kZero, kZero, false},
		{"PMFHL sh", PMFHL, kZero, kZero, words(0x00008000, 0xFFFF7FFF, 0xFFFF8000, 0x7FFF), words(0x12, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF), 4, 0,
			halves(0x12, 0xFFFF, 0x7FFF, 0x8000, 0x8000, 0x7FFF, 0x8000, 0x7FFF), kZero, kZero, false},
		{"PMFHL sa 5 writes nothing", PMFHL, kZero, kZero, all(1), all(2), 5, 0, kOldRd, kZero, kZero, false},
		{"PMTHL sa 1 does nothing", PMTHL, all(9), kZero, all(1), all(2), 1, 0, kOldRd, all(1), all(2), true},
		{"PMTHL lw keeps the odd words", PMTHL, words(10, 11, 12, 13), kZero, all(1), all(2), 0, 0, kOldRd, words(11, 1, 13, 1), words(10, 2, 12, 2), true},
		{"PADDSW", PADDSW, words(0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 5), words(1, 0xFFFFFFFF, 0x80000000, 6), kZero, kZero, 0, 0,
			words(0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 11), kZero, kZero, false},
		{"PSUBSW", PSUBSW, words(0x80000000, 0x7FFFFFFF, 0, 5), words(1, 0xFFFFFFFF, 0x80000000, 6), kZero, kZero, 0, 0,
			words(0x80000000, 0x7FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF), kZero, kZero, false},
		{"PADDSH", PADDSH, halves(0x7FFF, 0x8000, 0x7FFE, 0, 0, 0, 0, 0), halves(1, 0x8000, 1, 0, 0, 0, 0, 0), kZero, kZero, 0, 0,
			halves(0x7FFF, 0x8000, 0x7FFF, 0, 0, 0, 0, 0), kZero, kZero, false},
		{"PSUBSH", PSUBSH, halves(0x8000, 0, 0, 0, 0, 0, 0, 0), halves(1, 0x8000, 0, 0, 0, 0, 0, 0), kZero, kZero, 0, 0,
			halves(0x8000, 0x7FFF, 0, 0, 0, 0, 0, 0), kZero, kZero, false},
		{"PADDSB", PADDSB, words(0x0000807F, 0, 0, 0), words(0x0000FF01, 0, 0, 0), kZero, kZero, 0, 0, words(0x0000807F, 0, 0, 0), kZero, kZero, false},
		{"PSUBSB", PSUBSB, words(0x00000080, 0, 0, 0), words(0x00008001, 0, 0, 0), kZero, kZero, 0, 0, words(0x00007F80, 0, 0, 0), kZero, kZero, false},
		{"PADDUB", PADDUB, words(0x000080FF, 0, 0, 0), words(0x00007F01, 0, 0, 0), kZero, kZero, 0, 0, words(0x0000FFFF, 0, 0, 0), kZero, kZero, false},
		{"PADDUW", PADDUW, words(0xFFFFFFFF, 1, 0, 0), words(1, 2, 0, 0), kZero, kZero, 0, 0, words(0xFFFFFFFF, 3, 0, 0), kZero, kZero, false},
		{"PSUBUW", PSUBUW, words(1, 5, 9, 0), words(2, 5, 3, 0xFFFFFFFF), kZero, kZero, 0, 0, words(0, 0, 6, 0), kZero, kZero, false},
		{"PSUBUB", PSUBUB, words(0x0000FF10, 0, 0, 0), words(0x00000120, 0, 0, 0), kZero, kZero, 0, 0, words(0x0000FE00, 0, 0, 0), kZero, kZero, false},
		{"PADDB wraps without carry", PADDB, words(0x000000FF, 0, 0, 0), words(1, 0, 0, 0), kZero, kZero, 0, 0, kZero, kZero, kZero, false},
		{"PSLLH sa 16 copies", PSLLH, kZero, all(0x80010001), kZero, kZero, 16, 0, all(0x80010001), kZero, kZero, false},
		{"PSRAH sa 17 shifts by 1", PSRAH, kZero, all(0x80010002), kZero, kZero, 17, 0, all(0xC0000001), kZero, kZero, false},
		{"PSRLW 0x80000000 by 31", PSRLW, kZero, all(0x80000000), kZero, kZero, 31, 0, all(1), kZero, kZero, false},
		{"PSLLW by 31", PSLLW, kZero, all(0xFFFFFFFF), kZero, kZero, 31, 0, all(0x80000000), kZero, kZero, false},
		{"PABSW", PABSW, kZero, words(0x80000000, 0xFFFFFFFF, 5, 0), kZero, kZero, 0, 0, words(0x7FFFFFFF, 1, 5, 0), kZero, kZero, false},
		{"PABSH", PABSH, kZero, halves(0x8000, 0xFFFF, 3, 0, 0, 0, 0, 0x8001), kZero, kZero, 0, 0, halves(0x7FFF, 1, 3, 0, 0, 0, 0, 0x7FFF), kZero, kZero, false},
		{"PCGTB 0x7F > 0x80", PCGTB, words(0x7F, 0, 0, 0), words(0x80, 0, 0, 0), kZero, kZero, 0, 0, words(0xFF, 0, 0, 0), kZero, kZero, false},
		{"PADSBH", PADSBH, halves(0x8000, 0, 0, 0, 0x7FFF, 0, 0, 0), halves(1, 0, 0, 0, 1, 0, 0, 0), kZero, kZero, 0, 0,
			halves(0x7FFF, 0, 0, 0, 0x8000, 0, 0, 0), kZero, kZero, false},
		{"PSLLVW 1 by 31, count 33", PSLLVW, words(31, 0, 33, 0), words(1, 0, 1, 0), kZero, kZero, 0, 0, dwords(0xFFFFFFFF80000000ull, 2), kZero, kZero, false},
		{"PSRLVW 0x80000000 by 0 and 1", PSRLVW, words(0, 0, 1, 0), words(0x80000000, 0, 0x80000000, 0), kZero, kZero, 0, 0,
			dwords(0xFFFFFFFF80000000ull, 0x40000000), kZero, kZero, false},
		{"PSRAVW 0x80000000 by 31", PSRAVW, words(31, 0, 0, 0), words(0x80000000, 0, 0, 0), kZero, kZero, 0, 0, dwords(~0ull, 0), kZero, kZero, false},
		{"QFSRV SA 0", QFSRV, dwords(0x1111, 0x2222), dwords(0x3333, 0x4444), kZero, kZero, 0, 0, dwords(0x3333, 0x4444), kZero, kZero, false},
		{"QFSRV SA 8", QFSRV, dwords(0x1111, 0x2222), dwords(0x3333, 0x4444), kZero, kZero, 0, 8, dwords(0x4444, 0x1111), kZero, kZero, false},
		{"QFSRV SA 15", QFSRV, dwords(0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull), dwords(0, 0xAB00000000000000ull), kZero, kZero, 0, 15,
			dwords(0x06050403020100ABull, 0x0E0D0C0B0A090807ull), kZero, kZero, false},
		{"PEXT5", PEXT5, kZero, words(0xFFFF7FFF, 0x8000, 0x001F, 0x7C00), kZero, kZero, 0, 0, words(0x00F8F8F8, 0x80000000, 0xF8, 0x00F80000), kZero, kZero, false},
		{"PPAC5", PPAC5, kZero, words(0x80F8F8F8, 0x00070707, 0x80000000, 0), kZero, kZero, 0, 0, words(0xFFFF, 0, 0x8000, 0), kZero, kZero, false},
		{"PCPYH", PCPYH, kZero, halves(0x1234, 1, 2, 3, 0xABCD, 5, 6, 7), kZero, kZero, 0, 0,
			halves(0x1234, 0x1234, 0x1234, 0x1234, 0xABCD, 0xABCD, 0xABCD, 0xABCD), kZero, kZero, false},
		{"PMULTH of 0x8000", PMULTH, all(0x80008000), all(0x80008000), kZero, kZero, 0, 0, all(0x40000000), all(0x40000000), all(0x40000000), true},
		{"PHMADH of 0x8000", PHMADH, all(0x80008000), all(0x80008000), kZero, kZero, 0, 0, all(0x80000000),
			words(0x80000000, 0x40000000, 0x80000000, 0x40000000), words(0x80000000, 0x40000000, 0x80000000, 0x40000000), true},
		{"PHMSBH of zero", PHMSBH, kZero, kZero, all(5), all(5), 0, 0, kZero, words(0, ~0u, 0, ~0u), words(0, ~0u, 0, ~0u), true},
		{"PMULTW 0x80000000 squared", PMULTW, all(0x80000000), all(0x80000000), kZero, kZero, 0, 0,
			dwords(0x4000000000000000ull, 0x4000000000000000ull), dwords(0x40000000, 0x40000000), kZero, true},
		{"PMULTUW all ones squared", PMULTUW, all(0xFFFFFFFF), all(0xFFFFFFFF), kZero, kZero, 0, 0,
			dwords(0xFFFFFFFE00000001ull, 0xFFFFFFFE00000001ull), dwords(~1ull, ~1ull), dwords(1, 1), true},
		{"PMADDW sign-extends LO", PMADDW, kZero, kZero, kZero, words(0x80000000, 7, 0, 0), 0, 0,
			dwords(0x80000000, 0), kZero, dwords(0xFFFFFFFF80000000ull, 0), true},
		{"PDIVW special cases", PDIVW, words(0x80000000, 0, 7, 0), words(0xFFFFFFFF, 0, 0xFFFFFFFE, 0), kZero, kZero, 0, 0,
			kOldRd, dwords(0, 1), dwords(0xFFFFFFFF80000000ull, 0xFFFFFFFFFFFFFFFDull), true},
		{"PDIVW by zero", PDIVW, words(0xFFFFFFFB, 0, 0, 0), kZero, kZero, kZero, 0, 0, kOldRd, dwords(0xFFFFFFFFFFFFFFFBull, 0), dwords(1, ~0ull), true},
		{"PDIVUW", PDIVUW, words(0x80000000, 0, 0x80000009, 0), words(1, 0, 0, 0), kZero, kZero, 0, 0, kOldRd,
			dwords(0, 0xFFFFFFFF80000009ull), dwords(0xFFFFFFFF80000000ull, ~0ull), true},
		{"PDIVBW by -7", PDIVBW, words(0x80000000, 100, 0, 0xFFFFFFF9), words(0x7777FFF9, 0x12345678, 0, 0), kZero, kZero, 0, 0, kOldRd,
			words(0xFFFFFFFE, 2, 0, 0), words(0x12492492, 0xFFFFFFF2, 0, 1), true},
		{"PDIVBW by -1 and by 0", PDIVBW, words(0x80000000, 3, 0, 0), words(0xFFFF, 0, 0, 0), kZero, kZero, 0, 0, kOldRd,
			words(0, 0, 0, 0), words(0x80000000, 0xFFFFFFFD, 0, 0), true},
		{"PDIVBW by 0", PDIVBW, words(0x80000000, 3, 0, 0), words(0xFFFF0000, 0, 0, 0), kZero, kZero, 0, 0, kOldRd,
			words(0x80000000, 3, 0, 0), words(1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF), true},
	};

	class MmiEdge : public ::testing::TestWithParam<Edge>
	{
	};

	TEST_P(MmiEdge, GivesTheListedResult)
	{
		const Edge& e = GetParam();
		// The operands sit in three different registers, 1 for rs, 2 for rt and 3 for rd, so the
		// table covers values only; aliasing is exercised by the other tests.
		setGpr(1, e.rs);
		setGpr(2, e.rt);
		setGpr(3, kOldRd);
		setHiLo(e.hi, e.lo);
		cpuRegs.sa = e.saReg;
		setCode(3, 1, 2, e.sa);
		e.routine();
		// EXPECT lets HI and LO be reported even when rd is already wrong. The random test uses
		// ASSERT so that one broken routine stops at its first mismatch.
		EXPECT_EQ(gpr(3), e.rd);
		if (e.checkHiLo)
		{
			EXPECT_EQ(hiReg(), e.expectHi);
			EXPECT_EQ(loReg(), e.expectLo);
		}
	}

	INSTANTIATE_TEST_SUITE_P(Listed, MmiEdge, ::testing::ValuesIn(kEdges));

	// The aliasing examples written out.
	TEST(MmiAliasing, PextlwOfOneRegisterDuplicatesEachWord)
	{
		// The routine must read its sources before writing. Storing word by word in place would
		// overwrite word 1 with 10 before it is read for word 2, giving 10 there instead of 20.
		setGpr(5, words(10, 20, 30, 40));
		setCode(5, 5, 5, 0);
		PEXTLW();
		EXPECT_EQ(gpr(5), words(10, 10, 20, 20));
	}

	TEST(MmiAliasing, PcpyudIntoRt)
	{
		setGpr(6, dwords(1, 2));
		setGpr(7, dwords(3, 4));
		// rd and rt are both register 7. The upper half of rs, 2, becomes the low half of the
		// result, and the upper half of rt, 4, stays in place.
		setCode(7, 6, 7, 0);
		PCPYUD();
		EXPECT_EQ(gpr(7), dwords(2, 4));
	}

	TEST(MmiAliasing, PmthiThenPmfhiCopiesAll128Bits)
	{
		setGpr(8, dwords(0x0123456789ABCDEFull, 0xFEDCBA9876543210ull));
		// One instruction word serves all four calls: PMTHI and PMTLO read rs, register 8, while
		// PMFHI and PMFLO write rd, register 9.
		setCode(9, 8, 0, 0);
		PMTHI();
		PMTLO();
		PMFHI();
		EXPECT_EQ(gpr(9), gpr(8));
		// Clears the copy that PMFHI left, so the second comparison can pass only if PMFLO really
		// writes the register.
		setGpr(9, kZero);
		PMFLO();
		EXPECT_EQ(gpr(9), gpr(8));
	}
} // namespace
