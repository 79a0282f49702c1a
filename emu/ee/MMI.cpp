// Interpreter routines of the R5900 multimedia (MMI) instructions: pipeline-1 multiply/divide,
// HI/LO transfers and the 128-bit parallel lane operations.
//
// Every routine copies its source registers before it writes anything, so rd may be rs or rt.
// Register 0 is never written; multiplies and divides still update HI and LO then.
#include "ee/MMI.h"

#include "ee/R5900.h"
#include "ee/R5900InterpFields.h"
#include "ee/R5900OpcodeTables.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
	GprReg128 rsValue() { return cpuRegs.GPR[eeCodeRs()]; }
	GprReg128 rtValue() { return cpuRegs.GPR[eeCodeRt()]; }

	void writeRd(const GprReg128& value)
	{
		if (const uint32_t rd = eeCodeRd())
			cpuRegs.GPR[rd] = value;
	}

	GprReg128 doublewords(uint64_t low, uint64_t high)
	{
		GprReg128 r;
		r.ud[0] = low;
		r.ud[1] = high;
		return r;
	}

	void writeRdLow(uint64_t value) { eeSetGprD(eeCodeRd(), value); }

	// 64-bit shifts in which a count of 64 or more gives 0.
	uint64_t shr64(uint64_t v, uint32_t n) { return n >= 64 ? 0 : v >> n; }
	uint64_t shl64(uint64_t v, uint32_t n) { return n >= 64 ? 0 : v << n; }

	// Lane arrays of one register, T being the lane type (signed or unsigned, 8 to 64 bits).
	template <typename T>
	struct Lanes
	{
		static constexpr int count = 16 / sizeof(T);
		T v[count];
	};

	template <typename T>
	Lanes<T> lanesOf(const GprReg128& r)
	{
		Lanes<T> l;
		std::memcpy(l.v, &r, 16);
		return l;
	}

	template <typename T>
	GprReg128 regOf(const Lanes<T>& l)
	{
		GprReg128 r;
		std::memcpy(&r, l.v, 16);
		return r;
	}

	// rd lane i = op(rs lane i, rt lane i) for every lane of type T.
	template <typename T, typename Op>
	void eachLane(Op op)
	{
		const Lanes<T> s = lanesOf<T>(rsValue());
		const Lanes<T> t = lanesOf<T>(rtValue());
		Lanes<T> r;
		for (int i = 0; i < Lanes<T>::count; i++)
			r.v[i] = static_cast<T>(op(s.v[i], t.v[i]));
		writeRd(regOf(r));
	}

	// rd lane i = op(rt lane i): the immediate shifts and the absolute values.
	template <typename T, typename Op>
	void eachRtLane(Op op)
	{
		eachLane<T>([&](T, T t) { return op(t); });
	}

	// Clamps an exact result to the range of the signed lane type T.
	template <typename T>
	T saturateSigned(int64_t e)
	{
		return static_cast<T>(std::clamp<int64_t>(e, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
	}

	template <typename T>
	T addSaturateUnsigned(T a, T b)
	{
		const uint64_t s = static_cast<uint64_t>(a) + b;
		return static_cast<T>(std::min<uint64_t>(s, std::numeric_limits<T>::max()));
	}

	template <typename T>
	T subSaturateUnsigned(T a, T b)
	{
		return a > b ? static_cast<T>(a - b) : T(0);
	}

	template <typename T>
	T absSaturate(T a)
	{
		if (a == std::numeric_limits<T>::min())
			return std::numeric_limits<T>::max();
		return static_cast<T>(a < 0 ? -a : a);
	}

	// rd[2i] = rt[tBase + step * i], rd[2i + 1] = rs[sBase + step * i]: the extend and
	// interleave instructions.
	template <typename T>
	void interleave(int tBase, int sBase, int step)
	{
		const Lanes<T> s = lanesOf<T>(rsValue());
		const Lanes<T> t = lanesOf<T>(rtValue());
		Lanes<T> r;
		for (int i = 0; i < Lanes<T>::count / 2; i++)
		{
			r.v[2 * i] = t.v[tBase + step * i];
			r.v[2 * i + 1] = s.v[sBase + step * i];
		}
		writeRd(regOf(r));
	}

	// rd lower half = the even lanes of rt, upper half = the even lanes of rs.
	template <typename T>
	void packEven()
	{
		const Lanes<T> s = lanesOf<T>(rsValue());
		const Lanes<T> t = lanesOf<T>(rtValue());
		Lanes<T> r;
		constexpr int half = Lanes<T>::count / 2;
		for (int i = 0; i < half; i++)
		{
			r.v[i] = t.v[2 * i];
			r.v[half + i] = s.v[2 * i];
		}
		writeRd(regOf(r));
	}

	// rd lane i = rt lane order[i].
	template <typename T>
	void permuteRt(const int (&order)[Lanes<T>::count])
	{
		const Lanes<T> t = lanesOf<T>(rtValue());
		Lanes<T> r;
		for (int i = 0; i < Lanes<T>::count; i++)
			r.v[i] = t.v[order[i]];
		writeRd(regOf(r));
	}

	// The variable word shifts: even words of rt shifted by the even words of rs, sign-extended.
	template <typename Op>
	void variableShift(Op op)
	{
		const GprReg128 s = rsValue();
		const GprReg128 t = rtValue();
		GprReg128 r;
		for (int j = 0; j < 2; j++)
			r.ud[j] = eeSext32(op(t.uw[2 * j], s.uw[2 * j] & 31));
		writeRd(r);
	}

	// --- HI/LO pipelines ----------------------------------------------------------------------------

	// Stores a 64-bit result into pipeline k's LO and HI doublewords, each half sign-extended.
	void setPipeline(int k, uint64_t value)
	{
		cpuRegs.LO.ud[k] = eeSext32(static_cast<uint32_t>(value));
		cpuRegs.HI.ud[k] = eeSext32(static_cast<uint32_t>(value >> 32));
	}

	// HI.w[2k] : LO.w[2k], the accumulator of the multiply-add forms.
	uint64_t pipelineAccumulator(int k)
	{
		return (static_cast<uint64_t>(cpuRegs.HI.uw[2 * k]) << 32) | cpuRegs.LO.uw[2 * k];
	}

	uint64_t signedProduct(uint32_t a, uint32_t b)
	{
		return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b));
	}

	uint64_t unsignedProduct(uint32_t a, uint32_t b) { return static_cast<uint64_t>(a) * b; }

	void multiplyAdd(int k, uint64_t product)
	{
		setPipeline(k, pipelineAccumulator(k) + product);
		writeRdLow(cpuRegs.LO.ud[k]);
	}

	// The product-target order of the halfword multiplies: product i goes to this word.
	uint32_t& productTarget(int i)
	{
		GprReg128& reg = (i & 2) ? cpuRegs.HI : cpuRegs.LO;
		return reg.uw[(i & 1) + 2 * (i >> 2)];
	}

	struct HalfProducts
	{
		uint32_t p[8];
	};

	HalfProducts halfProducts()
	{
		const GprReg128 s = rsValue();
		const GprReg128 t = rtValue();
		HalfProducts r;
		for (int i = 0; i < 8; i++)
			r.p[i] = static_cast<uint32_t>(static_cast<int32_t>(s.sh[i]) * t.sh[i]);
		return r;
	}

	// rd = LO.w[0], HI.w[0], LO.w[2], HI.w[2]: what every halfword multiply leaves in rd.
	void writeRdEvenProducts()
	{
		GprReg128 r;
		r.uw[0] = cpuRegs.LO.uw[0];
		r.uw[1] = cpuRegs.HI.uw[0];
		r.uw[2] = cpuRegs.LO.uw[2];
		r.uw[3] = cpuRegs.HI.uw[2];
		writeRd(r);
	}

	// PMULTH, PMADDH, PMSUBH: op(target word of product i, product i) for every product.
	template <typename Op>
	void eachHalfProduct(Op op)
	{
		const HalfProducts p = halfProducts();
		for (int i = 0; i < 8; i++)
			op(productTarget(i), p.p[i]);
		writeRdEvenProducts();
	}

	// The word multiplies: lane j takes rs.w[2j] and rt.w[2j], the result r[j] goes to
	// LO.d[j] / HI.d[j] (each half sign-extended) and whole to rd.d[j].
	template <typename Op>
	void wordLanes(Op op)
	{
		const GprReg128 s = rsValue();
		const GprReg128 t = rtValue();
		uint64_t r[2];
		for (int j = 0; j < 2; j++)
		{
			r[j] = op(j, s.uw[2 * j], t.uw[2 * j]);
			setPipeline(j, r[j]);
		}
		if (const uint32_t rd = eeCodeRd())
		{
			cpuRegs.GPR[rd].ud[0] = r[0];
			cpuRegs.GPR[rd].ud[1] = r[1];
		}
	}

	// Quotient to LO.d[k], remainder to HI.d[k], both sign-extended from bit 31.
	void setDivideResult(int k, const MmiQuotient& r)
	{
		cpuRegs.LO.ud[k] = eeSext32(r.quotient);
		cpuRegs.HI.ud[k] = eeSext32(r.remainder);
	}

	// PDIVW/PDIVUW: the even words of rs divided by those of rt, lane j into pipeline j.
	void parallelWordDivide(MmiQuotient (*divide)(uint32_t, uint32_t))
	{
		const GprReg128 s = rsValue();
		const GprReg128 t = rtValue();
		for (int j = 0; j < 2; j++)
			setDivideResult(j, divide(s.uw[2 * j], t.uw[2 * j]));
	}

	uint32_t clamp16(uint32_t w) { return static_cast<uint16_t>(saturateSigned<int16_t>(static_cast<int32_t>(w))); }
} // namespace

MmiQuotient mmiDivideSigned(uint32_t n, uint32_t d)
{
	if (n == 0x80000000u && d == 0xFFFFFFFFu)
		return {0x80000000u, 0};
	if (d == 0)
		return {static_cast<int32_t>(n) < 0 ? 1u : 0xFFFFFFFFu, n};
	const int32_t q = static_cast<int32_t>(n) / static_cast<int32_t>(d);
	const int32_t r = static_cast<int32_t>(n) % static_cast<int32_t>(d);
	return {static_cast<uint32_t>(q), static_cast<uint32_t>(r)};
}

MmiQuotient mmiDivideUnsigned(uint32_t n, uint32_t d)
{
	if (d == 0)
		return {0xFFFFFFFFu, n};
	return {n / d, n % d};
}

// --- Pipeline-1 multiply and divide, pipeline-0/1 multiply-add ------------------------------

void MADD() { multiplyAdd(0, signedProduct(rsValue().uw[0], rtValue().uw[0])); }
void MADDU() { multiplyAdd(0, unsignedProduct(rsValue().uw[0], rtValue().uw[0])); }
void MADD1() { multiplyAdd(1, signedProduct(rsValue().uw[0], rtValue().uw[0])); }
void MADDU1() { multiplyAdd(1, unsignedProduct(rsValue().uw[0], rtValue().uw[0])); }

void MULT1()
{
	setPipeline(1, signedProduct(rsValue().uw[0], rtValue().uw[0]));
	writeRdLow(cpuRegs.LO.ud[1]);
}

void MULTU1()
{
	setPipeline(1, unsignedProduct(rsValue().uw[0], rtValue().uw[0]));
	writeRdLow(cpuRegs.LO.ud[1]);
}

void DIV1() { setDivideResult(1, mmiDivideSigned(rsValue().uw[0], rtValue().uw[0])); }
void DIVU1() { setDivideResult(1, mmiDivideUnsigned(rsValue().uw[0], rtValue().uw[0])); }

void MFHI1() { writeRdLow(cpuRegs.HI.ud[1]); }
void MFLO1() { writeRdLow(cpuRegs.LO.ud[1]); }
void MTHI1() { cpuRegs.HI.ud[1] = rsValue().ud[0]; }
void MTLO1() { cpuRegs.LO.ud[1] = rsValue().ud[0]; }

void PLZCW()
{
	const GprReg128 s = rsValue();
	const uint32_t rd = eeCodeRd();
	if (!rd)
		return;
	for (int i = 0; i < 2; i++)
	{
		const uint32_t v = (s.uw[i] & 0x80000000u) ? ~s.uw[i] : s.uw[i];
		// v has bit 31 clear: the sign-bit copies below bit 31 are its leading zeros after bit 31.
		cpuRegs.GPR[rd].uw[i] = v == 0 ? 31 : static_cast<uint32_t>(__builtin_clz(v)) - 1;
	}
}

void PMFHL()
{
	const GprReg128& hi = cpuRegs.HI;
	const GprReg128& lo = cpuRegs.LO;
	const uint32_t order[8] = {lo.uw[0], lo.uw[1], hi.uw[0], hi.uw[1], lo.uw[2], lo.uw[3], hi.uw[2], hi.uw[3]};
	GprReg128 r;
	const uint32_t variant = eeCodeSa();
	switch (variant)
	{
		case 0: // lw: the lower words of each pipeline
		case 1: // uw: the upper words
			for (int j = 0; j < 2; j++)
			{
				r.uw[2 * j] = lo.uw[2 * j + variant];
				r.uw[2 * j + 1] = hi.uw[2 * j + variant];
			}
			break;
		case 2: // slw
			for (int j = 0; j < 2; j++)
			{
				const int64_t x = static_cast<int64_t>((static_cast<uint64_t>(hi.uw[2 * j]) << 32) | lo.uw[2 * j]);
				r.sd[j] = saturateSigned<int32_t>(x);
			}
			break;
		case 3: // lh
			for (int i = 0; i < 8; i++)
				r.uh[i] = static_cast<uint16_t>(order[i]);
			break;
		case 4: // sh
			for (int i = 0; i < 8; i++)
				r.uh[i] = static_cast<uint16_t>(clamp16(order[i]));
			break;
		default:
			return;
	}
	writeRd(r);
}

void PMTHL()
{
	if (eeCodeSa() != 0)
		return;
	const GprReg128 s = rsValue();
	cpuRegs.LO.uw[0] = s.uw[0];
	cpuRegs.HI.uw[0] = s.uw[1];
	cpuRegs.LO.uw[2] = s.uw[2];
	cpuRegs.HI.uw[2] = s.uw[3];
}

// --- Parallel add and subtract ---------------------------------------------------------------

void PADDW() { eachLane<uint32_t>([](uint32_t a, uint32_t b) { return a + b; }); }
void PSUBW() { eachLane<uint32_t>([](uint32_t a, uint32_t b) { return a - b; }); }
void PADDH() { eachLane<uint16_t>([](uint16_t a, uint16_t b) { return a + b; }); }
void PSUBH() { eachLane<uint16_t>([](uint16_t a, uint16_t b) { return a - b; }); }
void PADDB() { eachLane<uint8_t>([](uint8_t a, uint8_t b) { return a + b; }); }
void PSUBB() { eachLane<uint8_t>([](uint8_t a, uint8_t b) { return a - b; }); }

void PADDSW() { eachLane<int32_t>([](int64_t a, int64_t b) { return saturateSigned<int32_t>(a + b); }); }
void PSUBSW() { eachLane<int32_t>([](int64_t a, int64_t b) { return saturateSigned<int32_t>(a - b); }); }
void PADDSH() { eachLane<int16_t>([](int64_t a, int64_t b) { return saturateSigned<int16_t>(a + b); }); }
void PSUBSH() { eachLane<int16_t>([](int64_t a, int64_t b) { return saturateSigned<int16_t>(a - b); }); }
void PADDSB() { eachLane<int8_t>([](int64_t a, int64_t b) { return saturateSigned<int8_t>(a + b); }); }
void PSUBSB() { eachLane<int8_t>([](int64_t a, int64_t b) { return saturateSigned<int8_t>(a - b); }); }

void PADDUW() { eachLane<uint32_t>(addSaturateUnsigned<uint32_t>); }
void PSUBUW() { eachLane<uint32_t>(subSaturateUnsigned<uint32_t>); }
void PADDUH() { eachLane<uint16_t>(addSaturateUnsigned<uint16_t>); }
void PSUBUH() { eachLane<uint16_t>(subSaturateUnsigned<uint16_t>); }
void PADDUB() { eachLane<uint8_t>(addSaturateUnsigned<uint8_t>); }
void PSUBUB() { eachLane<uint8_t>(subSaturateUnsigned<uint8_t>); }

// --- Immediate shifts --------------------------------------------------------------------------

void PSLLH()
{
	const uint32_t n = eeCodeSa() & 15;
	eachRtLane<uint16_t>([n](uint16_t t) { return static_cast<uint32_t>(t) << n; });
}

void PSRLH()
{
	const uint32_t n = eeCodeSa() & 15;
	eachRtLane<uint16_t>([n](uint16_t t) { return t >> n; });
}

void PSRAH()
{
	const uint32_t n = eeCodeSa() & 15;
	eachRtLane<int16_t>([n](int16_t t) { return t >> n; });
}

void PSLLW()
{
	const uint32_t n = eeCodeSa();
	eachRtLane<uint32_t>([n](uint32_t t) { return t << n; });
}

void PSRLW()
{
	const uint32_t n = eeCodeSa();
	eachRtLane<uint32_t>([n](uint32_t t) { return t >> n; });
}

void PSRAW()
{
	const uint32_t n = eeCodeSa();
	eachRtLane<int32_t>([n](int32_t t) { return t >> n; });
}

// --- Compare, min/max, absolute value --------------------------------------------------------

void PCGTW() { eachLane<int32_t>([](int32_t a, int32_t b) { return a > b ? -1 : 0; }); }
void PCGTH() { eachLane<int16_t>([](int16_t a, int16_t b) { return a > b ? -1 : 0; }); }
void PCGTB() { eachLane<int8_t>([](int8_t a, int8_t b) { return a > b ? -1 : 0; }); }
void PCEQW() { eachLane<int32_t>([](int32_t a, int32_t b) { return a == b ? -1 : 0; }); }
void PCEQH() { eachLane<int16_t>([](int16_t a, int16_t b) { return a == b ? -1 : 0; }); }
void PCEQB() { eachLane<int8_t>([](int8_t a, int8_t b) { return a == b ? -1 : 0; }); }
void PMAXW() { eachLane<int32_t>([](int32_t a, int32_t b) { return std::max(a, b); }); }
void PMAXH() { eachLane<int16_t>([](int16_t a, int16_t b) { return std::max(a, b); }); }
void PMINW() { eachLane<int32_t>([](int32_t a, int32_t b) { return std::min(a, b); }); }
void PMINH() { eachLane<int16_t>([](int16_t a, int16_t b) { return std::min(a, b); }); }
void PABSW() { eachRtLane<int32_t>(absSaturate<int32_t>); }
void PABSH() { eachRtLane<int16_t>(absSaturate<int16_t>); }

void PADSBH()
{
	const GprReg128 s = rsValue();
	const GprReg128 t = rtValue();
	GprReg128 r;
	for (int i = 0; i < 4; i++)
		r.uh[i] = static_cast<uint16_t>(s.uh[i] - t.uh[i]);
	for (int i = 4; i < 8; i++)
		r.uh[i] = static_cast<uint16_t>(s.uh[i] + t.uh[i]);
	writeRd(r);
}

// --- Extend, interleave, pack, copy ------------------------------------------------------------

void PEXTLW() { interleave<uint32_t>(0, 0, 1); }
void PEXTUW() { interleave<uint32_t>(2, 2, 1); }
void PEXTLH() { interleave<uint16_t>(0, 0, 1); }
void PEXTUH() { interleave<uint16_t>(4, 4, 1); }
void PEXTLB() { interleave<uint8_t>(0, 0, 1); }
void PEXTUB() { interleave<uint8_t>(8, 8, 1); }
void PINTH() { interleave<uint16_t>(0, 4, 1); }
void PINTEH() { interleave<uint16_t>(0, 0, 2); }

void PPACW() { packEven<uint32_t>(); }
void PPACH() { packEven<uint16_t>(); }
void PPACB() { packEven<uint8_t>(); }

void PCPYLD() { writeRd(doublewords(rtValue().ud[0], rsValue().ud[0])); }
void PCPYUD() { writeRd(doublewords(rsValue().ud[1], rtValue().ud[1])); }

// 1-5-5-5 colour words to 8-8-8-8 and back.
void PEXT5()
{
	eachRtLane<uint32_t>([](uint32_t w) {
		return ((w & 0x8000u) << 16) | ((w & 0x7C00u) << 9) | ((w & 0x03E0u) << 6) | ((w & 0x001Fu) << 3);
	});
}

void PPAC5()
{
	eachRtLane<uint32_t>([](uint32_t w) {
		return ((w >> 16) & 0x8000u) | ((w >> 9) & 0x7C00u) | ((w >> 6) & 0x03E0u) | ((w >> 3) & 0x001Fu);
	});
}

// --- Permutations of rt ------------------------------------------------------------------------

void PEXEH() { permuteRt<uint16_t>({2, 1, 0, 3, 6, 5, 4, 7}); }
void PREVH() { permuteRt<uint16_t>({3, 2, 1, 0, 7, 6, 5, 4}); }
void PEXCH() { permuteRt<uint16_t>({0, 2, 1, 3, 4, 6, 5, 7}); }
void PCPYH() { permuteRt<uint16_t>({0, 0, 0, 0, 4, 4, 4, 4}); }
void PEXEW() { permuteRt<uint32_t>({2, 1, 0, 3}); }
void PROT3W() { permuteRt<uint32_t>({1, 2, 0, 3}); }
void PEXCW() { permuteRt<uint32_t>({0, 2, 1, 3}); }

// --- Variable shifts and the funnel shift ------------------------------------------------------

void PSLLVW() { variableShift([](uint32_t t, uint32_t n) { return t << n; }); }
void PSRLVW() { variableShift([](uint32_t t, uint32_t n) { return t >> n; }); }
void PSRAVW() { variableShift([](uint32_t t, uint32_t n) { return static_cast<uint32_t>(static_cast<int32_t>(t) >> n); }); }

void QFSRV()
{
	const GprReg128 s = rsValue();
	const GprReg128 t = rtValue();
	// cpuRegs.sa holds a byte count of 0-15.
	const uint32_t n = 8 * (cpuRegs.sa & 15);
	GprReg128 r;
	if (n == 0)
		r = t;
	else if (n < 64)
	{
		r.ud[0] = (t.ud[0] >> n) | (t.ud[1] << (64 - n));
		r.ud[1] = (t.ud[1] >> n) | (s.ud[0] << (64 - n));
	}
	else
	{
		r.ud[0] = shr64(t.ud[1], n - 64) | shl64(s.ud[0], 128 - n);
		r.ud[1] = shr64(s.ud[0], n - 64) | shl64(s.ud[1], 128 - n);
	}
	writeRd(r);
}

// --- Logical -----------------------------------------------------------------------------------

void PAND() { eachLane<uint64_t>([](uint64_t a, uint64_t b) { return a & b; }); }
void POR() { eachLane<uint64_t>([](uint64_t a, uint64_t b) { return a | b; }); }
void PXOR() { eachLane<uint64_t>([](uint64_t a, uint64_t b) { return a ^ b; }); }
void PNOR() { eachLane<uint64_t>([](uint64_t a, uint64_t b) { return ~(a | b); }); }

// --- Halfword multiplies -------------------------------------------------------------------------

void PMULTH() { eachHalfProduct([](uint32_t& target, uint32_t p) { target = p; }); }
void PMADDH() { eachHalfProduct([](uint32_t& target, uint32_t p) { target += p; }); }
void PMSUBH() { eachHalfProduct([](uint32_t& target, uint32_t p) { target -= p; }); }

void PHMADH()
{
	const HalfProducts p = halfProducts();
	for (int i = 0; i < 8; i += 2)
	{
		productTarget(i) = p.p[i + 1] + p.p[i];
		productTarget(i + 1) = p.p[i + 1];
	}
	writeRdEvenProducts();
}

void PHMSBH()
{
	const HalfProducts p = halfProducts();
	for (int i = 0; i < 8; i += 2)
	{
		productTarget(i) = p.p[i + 1] - p.p[i];
		productTarget(i + 1) = ~p.p[i + 1];
	}
	writeRdEvenProducts();
}

// --- Word multiplies ---------------------------------------------------------------------------

void PMULTW() { wordLanes([](int, uint32_t a, uint32_t b) { return signedProduct(a, b); }); }
void PMULTUW() { wordLanes([](int, uint32_t a, uint32_t b) { return unsignedProduct(a, b); }); }
void PMADDW() { wordLanes([](int j, uint32_t a, uint32_t b) { return pipelineAccumulator(j) + signedProduct(a, b); }); }
void PMSUBW() { wordLanes([](int j, uint32_t a, uint32_t b) { return pipelineAccumulator(j) - signedProduct(a, b); }); }
void PMADDUW() { wordLanes([](int j, uint32_t a, uint32_t b) { return pipelineAccumulator(j) + unsignedProduct(a, b); }); }

// --- 128-bit HI/LO transfers -------------------------------------------------------------------

void PMFHI() { writeRd(cpuRegs.HI); }
void PMFLO() { writeRd(cpuRegs.LO); }
void PMTHI() { cpuRegs.HI = rsValue(); }
void PMTLO() { cpuRegs.LO = rsValue(); }

// --- Parallel divides --------------------------------------------------------------------------

void PDIVW() { parallelWordDivide(mmiDivideSigned); }
void PDIVUW() { parallelWordDivide(mmiDivideUnsigned); }

void PDIVBW()
{
	const GprReg128 s = rsValue();
	const uint32_t d = static_cast<uint32_t>(static_cast<int32_t>(rtValue().sh[0]));
	for (int i = 0; i < 4; i++)
	{
		const MmiQuotient r = mmiDivideSigned(s.uw[i], d);
		cpuRegs.LO.uw[i] = r.quotient;
		cpuRegs.HI.uw[i] = r.remainder;
	}
}
