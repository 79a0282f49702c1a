// Random VU micro programs and their runs (see the header).
//
// Register use keeps every program finite: VI01-VI12 are free for the operations, VI13 holds the
// target of the next JR or JALR (set two pairs before it, forward only), VI15 counts the one
// backward loop down (VI13 and VI15 stay out of a dense program's folding too). Branches go
// forward inside the program; the delay slot of a branch holds no branch, and an E bit stands only
// in the program's last pair but one.
#include "emu/x86/microVU/VuRandomPrograms.h"

#include <gtest/gtest.h>

#include "emu/vu/VuTestUtil.h"

#include "System/Base/Config.h"

#include <cstdio>

using namespace VuAsm;

namespace
{
const char* const formNames[] = {
	"ADD", "ADDbc", "ADDi", "ADDq", "SUB", "SUBbc", "SUBi", "SUBq", "MUL", "MULbc", "MULi", "MULq",
	"MADD", "MADDbc", "MADDi", "MADDq", "MSUB", "MSUBbc", "MSUBi", "MSUBq",
	"ADDA", "ADDAbc", "ADDAi", "ADDAq", "SUBA", "SUBAbc", "SUBAi", "SUBAq", "MULA", "MULAbc", "MULAi", "MULAq",
	"MADDA", "MADDAbc", "MADDAi", "MADDAq", "MSUBA", "MSUBAbc", "MSUBAi", "MSUBAq",
	"OPMULA", "OPMSUB", "MAX", "MAXbc", "MAXi", "MINI", "MINIbc", "MINIi", "ABS", "CLIP", "ITOF", "FTOI", "NOP",
	"IADD", "ISUB", "IADDI", "IAND", "IOR", "IADDIU", "ISUBIU", "MOVE", "MR32", "MFIR", "MTIR",
	"LQ", "SQ", "LQI", "LQD", "SQI", "SQD", "ILW", "ISW", "ILWR", "ISWR",
	"DIV", "SQRT", "RSQRT", "WAITQ",
	"ESADD", "ERSADD", "ELENG", "ERLENG", "EATANxy", "EATANxz", "ESUM", "ESQRT", "ERSQRT", "ERCPR", "ESIN", "EATAN",
	"EEXP", "WAITP", "MFP",
	"FSAND", "FSEQ", "FSOR", "FSSET", "FMAND", "FMEQ", "FMOR", "FCAND", "FCEQ", "FCOR", "FCSET", "FCGET",
	"RINIT", "RGET", "RNEXT", "RXOR", "XTOP", "XITOP", "XGKICK",
	"B", "BAL", "JR", "JALR", "IBEQ", "IBNE", "IBLTZ", "IBGTZ", "IBLEZ", "IBGEZ", "loop",
	"branch in a delay slot", "E bit in a delay slot", "early end", "I bit", "E bit", "M bit", "D bit", "T bit",
	"sliced run", "VU0", "VU1", "dense registers", "D stop", "T stop", "long branch", "second run", "continued run", "branch at the end", "raw upper word",
	"raw lower word", "over the end of micro memory", "budget cut short", "jump in a delay slot", "branch in a jump's delay slot",
	"branch in the loop branch's delay slot",
};
static_assert(sizeof(formNames) / sizeof(formNames[0]) == size_t(VuGenForm::Count), "one name per form");

constexpr uint32_t RegJump = 13;
constexpr uint32_t RegLoop = 15;
constexpr uint32_t FreeVi = 12;

// Operand patterns where the units' number model and IEEE part, or rounding reaches an edge.
const uint32_t specialOperands[] = {
	0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00400000, 0x00800000, 0x80800000, 0x00FFFFFF,
	0x7F7FFFFF, 0xFF7FFFFF, 0x7F000000, 0xFF000000, 0x7EFFFFFF, 0x7F800000, 0xFF800000, 0x7FC00000,
	0x7FFFFFFF, 0xFFFFFFFF, 0xFF800001, 0x3F800000, 0xBF800000, 0x3FFFFFFF, 0x40000000, 0xC0400000,
	0x01000000, 0x0C000000, 0x20000000, 0x5F000000, 0x60000000, 0xDF800000,
};

uint32_t randomOperand(std::mt19937& rng)
{
	const uint32_t kind = rng() % 16;
	if (kind < 4)
		return specialOperands[rng() % (sizeof(specialOperands) / 4)];
	if (kind < 6)
	{
		// Exponent 0, 1, 254 or 255 with a random fraction.
		static const uint32_t exponents[4] = {0, 1, 254, 255};
		return (rng() & 0x807FFFFF) | (exponents[rng() % 4] << 23);
	}
	if (kind < 8)
	{
		// Near the top or the bottom of the range: sums and products cross it.
		const uint32_t e = rng() % 2 ? 200 + rng() % 55 : 1 + rng() % 50;
		return (rng() & 0x807FFFFF) | (e << 23);
	}
	if (kind < 10)
	{
		// Small integers for ITOF and FTOI, in both readings.
		const int32_t v = int32_t(rng() % 2001) - 1000;
		if (rng() % 2)
			return uint32_t(v);
		const float f = float(v) / 16.0f;
		uint32_t bits;
		std::memcpy(&bits, &f, 4);
		return bits;
	}
	return (rng() & 0x807FFFFF) | ((110 + rng() % 36) << 23);
}

void setupState(uint32_t seed)
{
	std::mt19937 rng(seed);
	for (VuRegisterFile* vu : {&VU0, &VU1})
	{
		for (int r = 1; r < 32; ++r)
			for (int f = 0; f < 4; ++f)
				vu->VF[r].UL[f] = randomOperand(rng);
		for (int f = 0; f < 4; ++f)
			vu->ACC.UL[f] = randomOperand(rng);
		for (uint32_t i = 1; i <= FreeVi; ++i)
			vu->VI[i].UL[0] = rng() % 4 ? rng() % 1024 : rng() & 0xFFFF;
		vu->VI[RegLoop].UL[0] = 2;
		vu->VI[VuRegI].UL[0] = randomOperand(rng);
		vu->VI[VuRegQ].UL[0] = randomOperand(rng);
		vu->VI[VuRegP].UL[0] = randomOperand(rng);
		vu->VI[VuRegR].UL[0] = 0x3F800000 | (rng() & 0x7FFFFF);
		vu->statusflag = rng() & 0xFC0;
		vu->VI[VuRegStatus].UL[0] = vu->statusflag;
		vu->clipflag = rng() & 0xFFFFFF;
		vu->VI[VuRegClip].UL[0] = vu->clipflag;
		const uint32_t bytes = vu == &VU0 ? 4096 : 16384;
		for (uint32_t q = 0; q < bytes; q += 4)
		{
			const uint32_t word = rng() % 4 ? randomOperand(rng) : rng() % 1024;
			std::memcpy(vu->dataMem + q, &word, 4);
		}
	}
}

std::vector<std::pair<uint32_t, uint32_t>> kickLog;

uint32_t measureKick(const uint8_t*, uint32_t) { return 16; }
uint32_t submitKick(uint32_t, const uint8_t* data, uint32_t, bool)
{
	uint32_t first;
	std::memcpy(&first, data, 4);
	kickLog.push_back({uint32_t(data - VU1.dataMem), first});
	return 0;
}

// The settings every run takes: the defaults of a new configuration.
class DefaultSettingsScope
{
public:
	DefaultSettingsScope()
		: m_cpu(g_emuConfig.Cpu)
		, m_speedhacks(g_emuConfig.Speedhacks)
		, m_gamefixes(g_emuConfig.Gamefixes)
	{
		g_emuConfig.Cpu = CpuSettings();
		g_emuConfig.Speedhacks = SpeedhackSettings();
		g_emuConfig.Gamefixes = GamefixSettings();
	}
	~DefaultSettingsScope()
	{
		g_emuConfig.Cpu = m_cpu;
		g_emuConfig.Speedhacks = m_speedhacks;
		g_emuConfig.Gamefixes = m_gamefixes;
	}
	DefaultSettingsScope(const DefaultSettingsScope&) = delete;
	DefaultSettingsScope& operator=(const DefaultSettingsScope&) = delete;

private:
	CpuSettings m_cpu;
	SpeedhackSettings m_speedhacks;
	GamefixSettings m_gamefixes;
};
} // namespace

const char* vuGenFormName(VuGenForm form)
{
	return formNames[size_t(form)];
}

uint32_t VuProgramGenerator::Dest()
{
	const uint32_t dest = 1 + Pick(15);
	m_dests.set(dest);
	return dest;
}

uint32_t VuProgramGenerator::RandomUpper()
{
	const uint32_t fd = Vf(Pick(8) ? 1 + Pick(31) : 0), fs = Vf(Pick(32)), ft = Vf(Pick(32)), bc = Pick(4);
	// Arithmetic families: main-table opcodes of the broadcast, I, Q and vector forms, and the
	// accumulator forms' (table, entry) pairs.
	struct Arith
	{
		VuGenForm first, firstAcc;
		uint32_t bc, i, q, vec;
		uint32_t accBcEntry, accIEntry, accISub, accQEntry, accQSub, accVecSub, accVecEntry;
	};
	static const Arith families[5] = {
		{VuGenForm::Add, VuGenForm::AddA, 0x00, 0x22, 0x20, 0x28, 0, 8, 2, 8, 0, 0, 10},
		{VuGenForm::Sub, VuGenForm::SubA, 0x04, 0x26, 0x24, 0x2C, 1, 9, 2, 9, 0, 0, 11},
		{VuGenForm::Mul, VuGenForm::MulA, 0x18, 0x1E, 0x1C, 0x2A, 6, 7, 2, 7, 0, 2, 10},
		{VuGenForm::Madd, VuGenForm::MaddA, 0x08, 0x23, 0x21, 0x29, 2, 8, 3, 8, 1, 1, 10},
		{VuGenForm::Msub, VuGenForm::MsubA, 0x0C, 0x27, 0x25, 0x2D, 3, 9, 3, 9, 1, 1, 11},
	};
	const uint32_t kind = Pick(20);
	if (kind < 12)
	{
		const Arith& a = families[Pick(5)];
		const uint32_t form = Pick(4); // vector, broadcast, I, Q
		const uint32_t dest = Dest();
		static const uint32_t offsets[4] = {0, 1, 2, 3};
		if (Pick(3))
		{
			Note(VuGenForm(uint32_t(a.first) + offsets[form]));
			switch (form)
			{
				case 0: return Upper(a.vec, dest, fd, fs, ft);
				case 1: return Upper(a.bc + bc, dest, fd, fs, ft);
				case 2: return Upper(a.i, dest, fd, fs, ft);
				default: return Upper(a.q, dest, fd, fs, ft);
			}
		}
		Note(VuGenForm(uint32_t(a.firstAcc) + offsets[form]));
		switch (form)
		{
			case 0: return UpperSub(a.accVecSub, a.accVecEntry, dest, fs, ft);
			case 1: return UpperSub(bc, a.accBcEntry, dest, fs, ft);
			case 2: return UpperSub(a.accISub, a.accIEntry, dest, fs, ft);
			default: return UpperSub(a.accQSub, a.accQEntry, dest, fs, ft);
		}
	}
	switch (kind)
	{
		case 12: Note(VuGenForm::Opmula); return UpperSub(2, 11, 14, fs, ft);
		case 13: Note(VuGenForm::Opmsub); return Upper(0x2E, 14, fd, fs, ft);
		case 14:
		case 15:
		{
			const bool max = kind == 14;
			const uint32_t form = Pick(3);
			Note(VuGenForm(uint32_t(max ? VuGenForm::Max : VuGenForm::Mini) + form));
			const uint32_t dest = Dest();
			if (form == 0)
				return Upper(max ? 0x2B : 0x2F, dest, fd, fs, ft);
			if (form == 1)
				return Upper((max ? 0x10 : 0x14) + bc, dest, fd, fs, ft);
			return Upper(max ? 0x1D : 0x1F, dest, fd, fs, ft);
		}
		case 16: Note(VuGenForm::Abs); return UpperSub(1, 7, Dest(), fs, ft);
		case 17: Note(VuGenForm::Clip); return UpperSub(3, 7, 14, fs, ft);
		case 18:
		{
			const bool itof = Pick(2) != 0;
			Note(itof ? VuGenForm::Itof : VuGenForm::Ftoi);
			return UpperSub(Pick(4), itof ? 4 : 5, Dest(), fs, ft);
		}
		default: Note(VuGenForm::UpperNop); return UpperNop;
	}
}

uint32_t VuProgramGenerator::RandomLower(uint32_t pair, uint32_t length)
{
	const uint32_t it = Vi(1 + Pick(FreeVi)), is = Vi(Pick(FreeVi + 1)), id = Vi(1 + Pick(FreeVi));
	const uint32_t ft = Vf(Pick(32)), fs = Vf(Pick(32)), fsf = Pick(4), ftf = Pick(4);
	uint32_t kind = Pick(26);
	if (m_wide && Pick(2) == 0)
	{
		// MFIR/MTIR, the integer loads and stores, FDIV, EFU, flags, XGKICK/XTOP and branches.
		static const uint8_t weighted[] = {3, 4, 6, 7, 8, 10, 12, 13, 13, 15, 16, 17, 18};
		kind = weighted[Pick(sizeof(weighted))];
	}
	switch (kind)
	{
		case 0:
		{
			static const uint32_t functs[5] = {0x30, 0x31, 0x32, 0x34, 0x35};
			static const VuGenForm forms[5] = {VuGenForm::Iadd, VuGenForm::Isub, VuGenForm::Iaddi, VuGenForm::Iand, VuGenForm::Ior};
			const uint32_t k = Pick(5);
			Note(forms[k]);
			return Lower2(functs[k], k == 2 ? it : Vi(Pick(FreeVi + 1)), is, k == 2 ? Pick(32) : id);
		}
		case 1:
		{
			const bool add = Pick(2) != 0;
			Note(add ? VuGenForm::Iaddiu : VuGenForm::Isubiu);
			const uint32_t imm = Pick(4) ? Pick(64) : Pick(0x8000);
			return Lower(add ? LoIADDIU : LoISUBIU, (imm >> 11) & 15, it, is, int32_t(imm & 0x7FF));
		}
		case 2:
		{
			const bool mr32 = Pick(2) != 0;
			Note(mr32 ? VuGenForm::Mr32 : VuGenForm::Move);
			return LowerSub(mr32 ? 1 : 0, 0x0C, Dest(), ft, fs);
		}
		case 3: Note(VuGenForm::Mfir); return LowerSub(1, 0x0F, Dest(), ft, is);
		case 4: Note(VuGenForm::Mtir); return LowerSub(0, 0x0F, FieldSel(fsf, 0), it, fs);
		case 5:
		{
			const bool store = Pick(2) != 0;
			Note(store ? VuGenForm::Sq : VuGenForm::Lq);
			const int32_t imm = int32_t(Pick(4) ? Pick(64) : Pick(0x800));
			return store ? Lower(LoSQ, Dest(), is, fs, imm) : Lower(LoLQ, Dest(), ft, is, imm);
		}
		case 6:
		{
			const uint32_t k = Pick(4); // LQI, SQI, LQD, SQD
			static const VuGenForm forms[4] = {VuGenForm::Lqi, VuGenForm::Sqi, VuGenForm::Lqd, VuGenForm::Sqd};
			Note(forms[k]);
			return k % 2 ? LowerSub(k, 0x0D, Dest(), it, fs) : LowerSub(k, 0x0D, Dest(), ft, it);
		}
		case 7:
		{
			const bool store = Pick(2) != 0;
			if (Pick(2))
			{
				Note(store ? VuGenForm::Isw : VuGenForm::Ilw);
				return Lower(store ? LoISW : LoILW, Dest(), it, is, int32_t(Pick(0x800)));
			}
			Note(store ? VuGenForm::Iswr : VuGenForm::Ilwr);
			return LowerSub(store ? 3 : 2, 0x0F, Dest(), it, is);
		}
		case 8:
		case 9:
		{
			const uint32_t k = Pick(4); // DIV, SQRT, RSQRT, WAITQ
			static const VuGenForm forms[4] = {VuGenForm::Div, VuGenForm::Sqrt, VuGenForm::Rsqrt, VuGenForm::Waitq};
			Note(forms[k]);
			return k == 3 ? LowerSub(3, 0x0E, 0, 0, 0) : LowerSub(k, 0x0E, FieldSel(fsf, ftf), ft, fs);
		}
		case 10:
		case 11:
		{
			// (table, entry, vector operand)
			struct Efu
			{
				VuGenForm form;
				uint32_t table, entry;
				bool vector;
			};
			static const Efu efus[15] = {
				{VuGenForm::Esadd, 0, 0x1C, true}, {VuGenForm::Ersadd, 1, 0x1C, true}, {VuGenForm::Eleng, 2, 0x1C, true},
				{VuGenForm::Erleng, 3, 0x1C, true}, {VuGenForm::EatanXy, 0, 0x1D, true}, {VuGenForm::EatanXz, 1, 0x1D, true},
				{VuGenForm::Esum, 2, 0x1D, true}, {VuGenForm::Esqrt, 0, 0x1E, false}, {VuGenForm::Ersqrt, 1, 0x1E, false},
				{VuGenForm::Ercpr, 2, 0x1E, false}, {VuGenForm::Waitp, 3, 0x1E, false}, {VuGenForm::Esin, 0, 0x1F, false},
				{VuGenForm::Eatan, 1, 0x1F, false}, {VuGenForm::Eexp, 2, 0x1F, false}, {VuGenForm::Mfp, 0, 0x19, false},
			};
			const Efu& e = efus[Pick(15)];
			Note(e.form);
			if (e.form == VuGenForm::Waitp)
				return LowerSub(3, 0x1E, 0, 0, 0);
			if (e.form == VuGenForm::Mfp)
				return LowerSub(0, 0x19, Dest(), ft, 0);
			return LowerSub(e.table, e.entry, e.vector ? 0 : FieldSel(fsf, 0), 0, fs);
		}
		case 12:
		case 13:
		{
			// Status: imm12 in bit 21 and bits 0-10; MAC: it, is; clip: imm24.
			const uint32_t imm12 = Pick(0x1000);
			const uint32_t statusWord = ((imm12 & 0x800) << 10) | (imm12 & 0x7FF);
			switch (Pick(12))
			{
				case 0: Note(VuGenForm::Fsand); return (0x16u << 25) | (it << 16) | statusWord;
				case 1: Note(VuGenForm::Fseq); return (0x14u << 25) | (it << 16) | statusWord;
				case 2: Note(VuGenForm::Fsor); return (0x17u << 25) | (it << 16) | statusWord;
				case 3: Note(VuGenForm::Fsset); return (0x15u << 25) | statusWord;
				case 4: Note(VuGenForm::Fmand); return (0x1Au << 25) | (it << 16) | (is << 11);
				case 5: Note(VuGenForm::Fmeq); return (0x18u << 25) | (it << 16) | (is << 11);
				case 6: Note(VuGenForm::Fmor); return (0x1Bu << 25) | (it << 16) | (is << 11);
				case 7: Note(VuGenForm::Fcand); return (0x12u << 25) | (m_rng() & 0xFFFFFF);
				case 8: Note(VuGenForm::Fceq); return (0x10u << 25) | (Pick(2) ? 0 : m_rng() & 0xFFFFFF);
				case 9: Note(VuGenForm::Fcor); return (0x13u << 25) | (m_rng() & 0xFFFFFF);
				case 10: Note(VuGenForm::Fcset); return (0x11u << 25) | (m_rng() & 0xFFFFFF);
				default: Note(VuGenForm::Fcget); return (0x1Cu << 25) | (it << 16);
			}
		}
		case 14:
		{
			const uint32_t k = Pick(4); // RNEXT, RGET, RINIT, RXOR
			static const VuGenForm forms[4] = {VuGenForm::Rnext, VuGenForm::Rget, VuGenForm::Rinit, VuGenForm::Rxor};
			Note(forms[k]);
			return k < 2 ? LowerSub(k, 0x10, Dest(), ft, 0) : LowerSub(k, 0x10, FieldSel(fsf, 0), 0, fs);
		}
		case 15:
		{
			const uint32_t k = Pick(3); // XTOP, XITOP, XGKICK
			Note(k == 0 ? VuGenForm::Xtop : k == 1 ? VuGenForm::Xitop : VuGenForm::Xgkick);
			return k < 2 ? LowerSub(k, 0x1A, 0, it, 0) : LowerSub(0, 0x1B, 0, 0, is);
		}
		case 16:
		case 17:
		case 18:
		{
			// A forward branch inside the program (not into the last pair).
			if (pair + 4 >= length)
				break;
			const uint32_t reach = m_wide && Pick(4) == 0 ? 16 : 3;
			const int32_t offset = int32_t(1 + Pick(std::min<uint32_t>(reach, length - pair - 3)));
			if (offset > 3)
				Note(VuGenForm::LongBranch);
			struct Branch
			{
				VuGenForm form;
				uint32_t op;
			};
			static const Branch branches[8] = {{VuGenForm::B, 0x20}, {VuGenForm::Bal, 0x21}, {VuGenForm::Ibeq, 0x28},
				{VuGenForm::Ibne, 0x29}, {VuGenForm::Ibltz, 0x2C}, {VuGenForm::Ibgtz, 0x2D}, {VuGenForm::Iblez, 0x2E},
				{VuGenForm::Ibgez, 0x2F}};
			const Branch& b = branches[Pick(8)];
			Note(b.form);
			return Lower(b.op, 0, b.op == 0x21 ? it : Vi(Pick(FreeVi + 1)), is, offset);
		}
		default: break;
	}
	if (Pick(3) == 0)
	{
		Note(VuGenForm::Move);
		return LowerSub(0, 0x0C, Dest(), ft, fs);
	}
	return LowerNop;
}

namespace
{
bool isBranch(uint32_t lower)
{
	return (lower >> 25) >= 0x20 && (lower >> 25) <= 0x2F;
}
} // namespace

VuRandomProgram VuProgramGenerator::Next()
{
	VuRandomProgram p;
	p.unit = Pick(4) == 0 ? 0 : 1;
	Note(p.unit ? VuGenForm::Vu1 : VuGenForm::Vu0);
	p.stateSeed = m_rng();
	m_dense = m_wide && Pick(2) == 0;
	if (m_dense)
		Note(VuGenForm::DenseRegisters);
	if (m_wide && Pick(3) == 0)
	{
		// The D and T stop enables of the program's unit (FBRST bits 2/3, 10/11).
		const uint32_t enables = 1 + Pick(3);
		p.fbrst = enables << (p.unit ? 10 : 2);
		if (enables & 1)
			Note(VuGenForm::StopD);
		if (enables & 2)
			Note(VuGenForm::StopT);
	}
	const uint32_t length = m_wide && Pick(3) == 0 ? 40 + Pick(80) : 10 + Pick(40);
	// Pair index of the program's first pair: a quarter of the wide programs run over the end of
	// micro memory into its start.
	const uint32_t memPairs = p.unit ? 2048 : 512;
	const uint32_t first = m_wide && Pick(4) == 0 ? memPairs - 1 - Pick(length) : 0;
	p.base = 8 * first;
	if (first)
		Note(VuGenForm::Wrap);
	auto pairIndex = [&](uint32_t i) { return int32_t((first + i) % memPairs); };
	auto& pairs = p.pairs;
	for (uint32_t i = 0; i < length; ++i)
	{
		uint32_t upper = RandomUpper();
		uint32_t lower = RandomLower(i, length);
		if (m_wide && Pick(24) == 0)
		{
			// Any upper word without control bits: every field combination, the undefined opcodes.
			upper = m_rng() & 0x07FFFFFF;
			Note(VuGenForm::RawUpper);
		}
		if (m_wide && Pick(24) == 0)
		{
			// Any lower word but a branch, its register fields kept off VI13 and VI15.
			lower = m_rng();
			if (isBranch(lower))
				lower ^= 0x40000000;
			for (uint32_t shift : {6u, 11u, 16u})
				if (((lower >> shift) & 0x1D) == 0x0D)
					lower &= ~(1u << shift);
			Note(VuGenForm::RawLower);
		}
		if (Pick(14) == 0)
		{
			upper |= BitI;
			lower = randomOperand(m_rng);
			Note(VuGenForm::BitI);
		}
		// The M bit; D and T stop nothing while FBRST enables no stop.
		static const std::pair<uint32_t, VuGenForm> bits[3] = {{BitM, VuGenForm::BitM}, {BitD, VuGenForm::BitD}, {BitT, VuGenForm::BitT}};
		if (Pick(m_wide && p.fbrst ? 30 : 20) == 0)
		{
			const auto& bit = bits[Pick(3)];
			upper |= bit.first;
			Note(bit.second);
		}
		pairs.push_back({lower, upper});
	}
	auto setLower = [&](uint32_t i, uint32_t lower) {
		pairs[i].first = lower;
		pairs[i].second &= ~BitI;
	};
	// The first pair points VI13 at the end: a JR never finds an older target.
	setLower(0, Lower(LoIADDIU, 0, RegJump, 0, pairIndex(length - 2)));
	int32_t loopFirst = -1, loopLast = -1;
	if (length >= 16 && Pick(3) == 0)
	{
		// IADDIU VI15 = 2 at k, the body k+1..e, ISUBIU at e, IBNE VI15 back to k+1 at e+1; no
		// branch just before k jumps into the body.
		const uint32_t k = 5 + Pick(length - 12), e = k + 1 + Pick(3);
		for (uint32_t i = m_wide ? (k > 17 ? k - 17 : 1) : k - 4; i < k; ++i)
			if (isBranch(pairs[i].first))
				setLower(i, LowerNop);
		setLower(k, Lower(LoIADDIU, 0, RegLoop, 0, 2));
		setLower(e, Lower(LoISUBIU, 0, RegLoop, RegLoop, 1));
		setLower(e + 1, Lower(LoIBNE, 0, RegLoop, 0, int32_t(k + 1) - int32_t(e + 2)));
		loopFirst = int32_t(k + 1);
		loopLast = int32_t(e + 1);
		Note(VuGenForm::Loop);
	}
	int32_t jumpAt = -1;
	if (Pick(3) == 0)
	{
		const uint32_t j = 3 + Pick(length - 8), target = j + 2 + Pick(length - j - 3);
		const bool overLoop = loopFirst >= 0 && int32_t(j - 2) <= loopLast + 1 && int32_t(j) >= loopFirst - 1;
		if (!overLoop && !(int32_t(target) >= loopFirst && int32_t(target) <= loopLast))
		{
			setLower(j - 2, Lower(LoIADDIU, 0, RegJump, 0, pairIndex(target)));
			// The wide mode keeps a forward branch there: the jump in its delay slot.
			const uint32_t before = pairs[j - 1].first;
			if (isBranch(before) && !(m_wide && (before >> 25) != 0x24 && (before >> 25) != 0x25 && !(before & 0x400)))
				setLower(j - 1, LowerNop);
			jumpAt = int32_t(j);
			const bool link = Pick(2) != 0;
			Note(link ? VuGenForm::Jalr : VuGenForm::Jr);
			setLower(j, Lower(link ? 0x25 : 0x24, 0, link ? 1 + Pick(FreeVi) : 0, RegJump, 0));
		}
	}
	// A branch in a delay slot only where both go forward by their immediate (the interpreter takes
	// both: one pair at the first target, then the second); sometimes an E bit in a delay slot
	// (the pair at the target ends the program) or before the end. The E bit in the last pair
	// but one.
	auto branchAt = [&](uint32_t i) { return !(pairs[i].second & BitI) && isBranch(pairs[i].first); };
	auto forward = [&](uint32_t i) {
		const uint32_t op = pairs[i].first >> 25;
		return op != 0x24 && op != 0x25 && !(pairs[i].first & 0x400);
	};
	for (uint32_t i = 1; i < length; ++i)
	{
		if (!branchAt(i - 1) || !branchAt(i))
			continue;
		if (forward(i - 1) && forward(i) && Pick(3) == 0)
			Note(VuGenForm::BranchInDelaySlot);
		else if (m_wide && forward(i - 1) && int32_t(i) == jumpAt)
			Note(VuGenForm::JumpInDelaySlot);
		else if (m_wide && (int32_t(i - 1) == jumpAt || int32_t(i - 1) == loopLast) && forward(i) && Pick(2) == 0)
		{
			// After the jump or the loop's branch back, a forward branch: one pair at the first
			// target, then on at the second.
			Note(int32_t(i - 1) == jumpAt ? VuGenForm::BranchInJumpSlot : VuGenForm::BranchInLoopSlot);
		}
		else
			setLower(i, LowerNop);
	}
	for (uint32_t i = 1; i + 2 < length; ++i)
		if (branchAt(i - 1) && !branchAt(i) && Pick(10) == 0)
		{
			pairs[i].second |= BitE;
			Note(VuGenForm::EBitInDelaySlot);
		}
	if (Pick(10) == 0)
	{
		const uint32_t i = 1 + Pick(length - 3);
		if (!branchAt(i) && !branchAt(i - 1) && !branchAt(i + 1))
		{
			pairs[i].second |= BitE;
			Note(VuGenForm::EarlyEnd);
		}
	}
	pairs[length - 2].second |= BitE;
	Note(VuGenForm::BitE);
	if (m_wide && Pick(4) == 0)
	{
		// A branch in the E bit's pair or the last one: the program ends at its target, or with
		// the branch still counting down; backward too.
		const uint32_t at = length - 2 + Pick(2);
		static const uint32_t ops[8] = {0x20, 0x21, 0x24, 0x25, 0x28, 0x29, 0x2C, 0x2F};
		const uint32_t op = ops[Pick(8)];
		const int32_t offset = -int32_t(Pick(at + 2));
		const uint32_t link = Vi(1 + Pick(FreeVi));
		setLower(at, op == 0x24 || op == 0x25 ? Lower(op, 0, op == 0x25 ? link : 0, RegJump, 0)
											  : Lower(op, 0, op == 0x21 ? link : Vi(Pick(FreeVi + 1)), Vi(Pick(FreeVi + 1)), offset));
		Note(VuGenForm::EndBranch);
	}
	if (m_wide && Pick(3) == 0)
	{
		// Run again from other registers at a pair of the first half, the code compiled.
		p.rerun = true;
		p.rerunSeed = m_rng();
		p.rerunTpc = 8 * uint32_t(pairIndex(Pick(length / 2)));
		p.rerunContinues = Pick(2) != 0;
		Note(p.rerunContinues ? VuGenForm::Continued : VuGenForm::Rerun);
	}
	if (m_wide && Pick(6) == 0)
	{
		// A budget that may end before the program does: the unit is compared mid-program.
		p.slice = int32_t(1 + Pick(2 * length));
		p.slices = int(1 + Pick(3));
		Note(VuGenForm::CutShort);
	}
	else if (Pick(4) == 0)
	{
		p.slice = int32_t(1 + Pick(7));
		p.slices = 4000;
		Note(VuGenForm::Sliced);
	}
	else
	{
		p.slice = 100000;
		p.slices = 1;
	}
	return p;
}

std::vector<std::string> VuProgramGenerator::Missing() const
{
	std::vector<std::string> missing;
	const size_t forms = size_t(m_wide ? VuGenForm::Count : VuGenForm::DenseRegisters);
	for (size_t i = 0; i < forms; ++i)
		if (!m_seen.test(i))
			missing.push_back(formNames[i]);
	for (uint32_t d = 1; d < 16; ++d)
		if (!m_dests.test(d))
			missing.push_back("dest " + std::to_string(d));
	return missing;
}

namespace
{
struct RunStart
{
	bool fresh; // from the state of stateSeed at tpc; else on from the state the last run left
	bool clear; // the code is new to the provider
	uint32_t stateSeed, tpc;
};

VuRunDump runFrom(VuCpuProvider& cpu, const VuRandomProgram& p, const RunStart& start)
{
	VuRegisterFile& vu = p.unit ? VU1 : VU0;
	if (start.fresh)
	{
		VuTest::ResetMachine();
		const uint32_t memBytes = p.unit ? 16384 : 4096;
		uint32_t at = p.base;
		for (const auto& pair : p.pairs)
		{
			std::memcpy(vu.microMem + at, &pair.first, 4);
			std::memcpy(vu.microMem + at + 4, &pair.second, 4);
			at = (at + 8) % memBytes;
		}
		// Micro memory changed behind the recompilers' backs: tell them, as the VIF's MPG does.
		if (start.clear)
			cpu.Clear(0, p.unit ? 16384 : 4096);
		setupState(start.stateSeed);
		vuFbrst() = p.fbrst;
		vu.VI[VuRegTpc].UL[0] = start.tpc;
	}
	kickLog.clear();
	vuGifPath1 = {measureKick, nullptr, submitKick};
	const uint32_t running = p.unit ? 0x100 : 0x1;
	vuVpuStat() |= running;
	for (int i = 0; i < p.slices && (vuVpuStat() & running); ++i)
		cpu.Execute(p.slice);
	vuGifPath1 = {nullptr, nullptr, nullptr};
	VuRunDump dump{takeSnapshot(p.unit), kickLog, eeHwReg32(EeHwAddr::IntcStat), {}, {}};
	if (p.unit == 0)
	{
		const uint8_t* registers = reinterpret_cast<const uint8_t*>(&VU1);
		dump.vu1Registers.assign(registers, registers + 0x400);
	}
	return dump;
}
} // namespace

VuRunDump vuRunRandomProgram(VuCpuProvider& cpu, const VuRandomProgram& p)
{
	const DefaultSettingsScope settings;
	VuRunDump dump = runFrom(cpu, p, {true, true, p.stateSeed, p.base});
	// A continued run only where the first left TPC inside the program (a stop, a branch at the end).
	const VuRegisterFile& vu = p.unit ? VU1 : VU0;
	const uint32_t memBytes = p.unit ? 16384 : 4096;
	const bool inside = (vu.VI[VuRegTpc].UL[0] - p.base) % memBytes < 8 * p.pairs.size();
	if (p.rerun && (!p.rerunContinues || inside))
		dump.rerun.push_back(runFrom(cpu, p, {!p.rerunContinues, false, p.rerunSeed, p.rerunTpc}));
	return dump;
}

std::string vuRunDumpDifference(const VuRunDump& expected, const VuRunDump& actual)
{
	std::string text = vuSnapshotDifference(expected.state, actual.state);
	if (expected.kicks != actual.kicks)
		text += "XGKICK packets differ (" + std::to_string(expected.kicks.size()) + " against " +
			std::to_string(actual.kicks.size()) + ")\n";
	if (expected.intcStat != actual.intcStat)
		text += "INTC_STAT differs\n";
	if (expected.vu1Registers != actual.vu1Registers)
		text += "VU1's registers differ after the VU0 run\n";
	if (expected.rerun.size() != actual.rerun.size())
		text += "one provider ran the program a second time\n";
	else if (!expected.rerun.empty())
	{
		const std::string again = vuRunDumpDifference(expected.rerun[0], actual.rerun[0]);
		if (!again.empty())
			text += "in the second run:\n" + again;
	}
	return text;
}

std::string vuRandomProgramListing(const VuRandomProgram& p)
{
	char line[96];
	std::snprintf(line, sizeof(line), "VU%d, state seed %u, slice %d x %d, FBRST %03x, at %04x\n", p.unit, p.stateSeed,
		p.slice, p.slices, p.fbrst, p.base);
	std::string text = line;
	if (p.rerun)
	{
		if (p.rerunContinues)
			std::snprintf(line, sizeof(line), "run on where it stopped\n");
		else
			std::snprintf(line, sizeof(line), "run again from state seed %u at %04x\n", p.rerunSeed, p.rerunTpc);
		text += line;
	}
	for (size_t i = 0; i < p.pairs.size(); ++i)
	{
		std::snprintf(line, sizeof(line), "%04x: %08x %08x\n", uint32_t(p.base + i * 8) % (p.unit ? 16384 : 4096),
			p.pairs[i].first, p.pairs[i].second);
		text += line;
	}
	return text;
}


VuDifferentialResult vuRandomDifferential(uint32_t seed, uint32_t programs, VuCpuProvider* const interp[2],
	VuCpuProvider* const rec[2], size_t maxReports, VuGenMode mode)
{
	VuDifferentialResult result;
	VuProgramGenerator generator(seed, mode);
	for (uint32_t n = 0; n < programs; ++n)
	{
		const VuRandomProgram p = generator.Next();
		const VuRunDump expected = vuRunRandomProgram(*interp[p.unit], p);
		const std::string difference = vuRunDumpDifference(expected, vuRunRandomProgram(*rec[p.unit], p));
		++result.programs;
		if (difference.empty())
			continue;
		if (result.reports.size() < maxReports)
			result.reports.push_back("program " + std::to_string(n) + ":\n" + difference + vuRandomProgramListing(p));
		++result.mismatches;
	}
	result.missing = generator.Missing();
	return result;
}

void vuExpectGeneratedProgramsMatch(uint32_t seed, uint32_t programs, VuCpuProvider* const interp[2],
	VuCpuProvider* const rec[2], VuGenMode mode)
{
	const VuDifferentialResult result = vuRandomDifferential(seed, programs, interp, rec, 3, mode);
	EXPECT_EQ(result.mismatches, 0u);
	for (const std::string& report : result.reports)
		ADD_FAILURE() << report;
	EXPECT_EQ(result.missing, std::vector<std::string>{});
}
