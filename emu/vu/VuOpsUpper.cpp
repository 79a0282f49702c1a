// VU float rules and flags, the upper (FMAC) operations of both units and their register usage.
#include "vu/VuOpsCommon.h"
#include "System/Base/Config.h"

#include <algorithm>

// Executes the VU upper instructions and reports which registers each one uses, for unit 0 and
// unit 1 through the template parameter N. An operation takes no arguments: it decodes the
// instruction word already placed in the unit's code member, copies its sources, computes on raw
// bit patterns with the eeFloat helpers and stores field by field. Arithmetic folds each field
// into the MAC flag first and derives the status flag from it afterwards. Operation and analysis
// tables share their indices, the last four opcodes leading to sub-tables indexed by bits 6-10. A
// static initialiser fills both sets, which has to happen before anything is dispatched.
static VuVector vuScratchVector;

// The operation's fd; with fd VF0 the result goes to a scratch vector, and the flags are still set.
static VuVector* vuFdTarget(VuRegisterFile& vu)
{
	const uint32_t fd = vuFd(vu.code);
	return fd ? &vu.VF[fd] : &vuScratchVector;
}

// --- Float rules ---------------------------------------------------------------------------------

uint32_t vuMacUpdate(VuRegisterFile& vu, int shift, const EeFloatResult& result)
{
	// The MAC flag holds four nibbles, Z, S, U and O from the bottom up, and shift picks the field
	// inside each: 3 for x down to 0 for w. Only this field's four bits are cleared, so the other
	// fields keep theirs.
	uint32_t mac = vu.macflag & ~(0x1111u << shift);
	if (result.bits & EeFloatSign)
		mac |= 0x10u << shift;
	// Overflow excludes the zero test, and U is set only together with Z. A negative overflow in x
	// (shift 3) gives 0x80 | 0x8000 = 0x8080; an underflow to +0 in w gives 0x0101.
	if (result.overflow)
		mac |= 0x1000u << shift;
	else if (eeFloatIsZero(result.bits))
		mac |= (result.underflow ? 0x101u : 1u) << shift;
	vu.macflag = mac;
	return result.bits;
}

// Bits 0-3 take the new Z, S, U and O; each also ORs into its sticky bit (6-9), which only
// FSSET or CTC2 clears. I, D and their sticky bits are kept.
void vuStatusUpdate(VuRegisterFile& vu)
{
	const uint32_t mac = vu.macflag;
	// Each nibble collapses to one bit, so one field is enough to raise a flag. This needs the MAC
	// bits of the whole operation, which is why callers run it after their field loop.
	const uint32_t now = ((mac & 0x000F) ? 1u : 0u) | ((mac & 0x00F0) ? 2u : 0u) |
		((mac & 0x0F00) ? 4u : 0u) | ((mac & 0xF000) ? 8u : 0u);
	// With a MAC flag of 0x0101, now is 5 (Z and U) and the sticky part is 0x140, so 0x145 is ORed
	// in. The 0xFF0 mask drops the old Z, S, U and O but keeps bits 4-11.
	vu.statusflag = (vu.statusflag & 0xFF0) | now | (now << 6);
}

void vuClipJudge(VuRegisterFile& vu, uint32_t fsx, uint32_t fsy, uint32_t fsz, uint32_t ftw)
{
	// The sign of ftw is dropped first, so w and -w give the same bounds.
	const uint32_t w = ftw & ~EeFloatSign;
	const uint32_t minusW = w | EeFloatSign;
	const uint32_t v[3] = {fsx, fsy, fsz};
	// The flag is a history of four judgements of six bits each. The older ones move up, the new
	// one enters at bits 0-5, and the final mask discards the one pushed past bit 23.
	uint32_t clip = vu.clipflag << 6;
	for (int i = 0; i < 3; ++i)
	{
		// Each coordinate owns two bits, the lower for above +|w| and the upper for below -|w|.
		// With w = 1, the point (2, -3, 0) sets bits 0 and 3, a judgement of 0x09.
		if (eeFloatLess(w, v[i]))
			clip |= 1u << (2 * i);
		if (eeFloatLess(v[i], minusW))
			clip |= 2u << (2 * i);
	}
	vu.clipflag = clip & 0xFFFFFF;
}

// Sign-magnitude patterns mapped to an unsigned order.
static uint32_t floatOrderKey(uint32_t p)
{
	// Negative patterns run backwards below 0x80000000 and positive ones upwards from it: -1.0
	// (0xBF800000) becomes 0x407FFFFF and 1.0 becomes 0xBF800000. No two patterns share a key; -0
	// lands directly below +0, and patterns with exponent 255 sort as very large numbers.
	return (p & 0x80000000) ? 0x7FFFFFFF - (p & 0x7FFFFFFF) : 0x80000000 + p;
}

// Returns one of the two patterns unchanged and touches no flags. Of +0 and -0 it picks +0.
uint32_t vuFloatMax(uint32_t a, uint32_t b)
{
	return floatOrderKey(a) >= floatOrderKey(b) ? a : b;
}

// The mirror of vuFloatMax on the same keys, so of +0 and -0 it picks -0.
uint32_t vuFloatMin(uint32_t a, uint32_t b)
{
	return floatOrderKey(a) <= floatOrderKey(b) ? a : b;
}

// Fills unassigned table slots so that dispatch can call through any index without testing for
// null.
void vuUndefinedOp()
{
}

// Leaves the record as the caller prepared it, so an unassigned opcode adds no register use of its
// own.
void vuEmptyUsage(VuRegUsage&)
{
}

// Both tables must have at least n entries. Run it before the vuSetOp calls, since it overwrites
// whatever is there.
void vuClearOpTables(VuOpRoutine* ops, VuAnalysisRoutine* uses, int n)
{
	std::fill_n(ops, n, vuUndefinedOp);
	std::fill_n(uses, n, vuEmptyUsage);
}

// --- Operations ----------------------------------------------------------------------------------

enum ArithFamily
{
	FamAdd,
	FamSub,
	FamMul,
	FamMadd,
	FamMsub,
};

// Operand forms: 0-3 broadcast of x..w, then Q, I and the register's own field.
enum OperandForm
{
	FormQ = 4,
	FormI = 5,
	FormReg = 6,
};

// Fetches the one value that all fields share. FormReg must not get here: any form other than 0-3
// and FormQ reads I, so callers test for FormReg first.
template <int N>
static uint32_t formOperand(const VuRegisterFile& vu, const VuVector& t, int form)
{
	if (form < 4)
		return t.UL[form];
	return vu.VI[form == FormQ ? VuRegQ : VuRegI].UL[0];
}

// Covers ADD, SUB, MUL, MADD and MSUB in every operand form, writing either fd or ACC. The
// template arguments are fixed per table slot, leaving only registers and dest to be decoded at
// run time.
template <int N, int Fam, int Form, bool ToAcc>
static void vuArith()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t code = vu.code;
	const uint32_t dest = vuDest(code);
	VuVector* d = ToAcc ? &vu.ACC : vuFdTarget(vu);
	// The sources are copied because d may be the same register as fs, ft or ACC. Without the
	// copies, ADDx with fd equal to ft would change the broadcast x before y, z and w had used it.
	const VuVector s = vu.VF[vuFs(code)];
	const VuVector t = vu.VF[vuFt(code)];
	const VuVector acc = vu.ACC;
	const uint32_t iBits = vu.VI[VuRegI].UL[0];
	const uint32_t shared = Form == FormReg ? 0 : formOperand<N>(vu, t, Form);
	for (int c = 0; c < 4; ++c)
	{
		const int shift = 3 - c;
		if (!vuDestHas(dest, c))
		{
			// A field outside dest keeps its register value, but its MAC bits are cleared, so they
			// cannot carry an earlier operation's result into the status flag.
			vu.macflag &= ~(0x1111u << shift);
			continue;
		}
		const uint32_t a = s.UL[c];
		const uint32_t b = Form == FormReg ? t.UL[c] : shared;
		EeFloatResult r;
		switch (Fam)
		{
			case FamAdd: r = eeFloatAdd(a, b); break;
			case FamSub: r = eeFloatSub(a, b); break;
			case FamMul: r = eeFloatMul(a, b); break;
			// Only the bits of the product go into the second step, so the flags recorded for MADD
			// and MSUB are those of the final add or subtract.
			case FamMadd: r = eeFloatAdd(acc.UL[c], eeFloatMul(a, b).bits); break;
			default: r = eeFloatSub(acc.UL[c], eeFloatMul(a, b).bits); break;
		}
		if (Fam == FamAdd && Form == FormI && !ToAcc && g_emuConfig.Gamefixes.VuAddSubHack && s.UL[c] == 0x4B1ED4A8 &&
			iBits == 0x43A02666)
			r = {0x4B1ED5E7, false, false};
		d->UL[c] = vuMacUpdate(vu, shift, r);
	}
	vuStatusUpdate(vu);
}

// OPMULA (ACC = fs x ft) and OPMSUB (fd = ACC - fs x ft), fields x, y, z only.
template <int N, bool Sub>
static void vuOuterProduct()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t code = vu.code;
	// OPMULA followed by OPMSUB with fs and ft exchanged gives the full cross product: the first
	// leaves one half in ACC, the second subtracts the other half from it.
	VuVector* d = !Sub ? &vu.ACC : vuFdTarget(vu);
	const VuVector s = vu.VF[vuFs(code)];
	const VuVector t = vu.VF[vuFt(code)];
	const VuVector acc = vu.ACC;
	// Source fields for x, y and z: x takes fs.y * ft.z, y takes fs.z * ft.x and z takes fs.x *
	// ft.y.
	static const int sf[3] = {1, 2, 0};
	static const int tf[3] = {2, 0, 1};
	// The dest bits are not consulted here; w of the target and its MAC bits stay as they were.
	for (int c = 0; c < 3; ++c)
	{
		const EeFloatResult p = eeFloatMul(s.UL[sf[c]], t.UL[tf[c]]);
		d->UL[c] = vuMacUpdate(vu, 3 - c, Sub ? eeFloatSub(acc.UL[c], p.bits) : p);
	}
	vuStatusUpdate(vu);
}

// MAX and MINI pick whole patterns through vuFloatMax and vuFloatMin, without arithmetic and
// without MAC or status changes.
template <int N, bool Max, int Form>
static void vuMinMax()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t code = vu.code;
	const uint32_t fd = vuFd(code);
	// VF0 must stay constant, and as there are no flags to produce, nothing is left to do. vuArith
	// cannot leave early like this, because its flags count even when fd is VF0.
	if (fd == 0)
		return;
	const uint32_t dest = vuDest(code);
	const VuVector s = vu.VF[vuFs(code)];
	const VuVector t = vu.VF[vuFt(code)];
	const uint32_t shared = Form == FormReg ? 0 : formOperand<N>(vu, t, Form);
	for (int c = 0; c < 4; ++c)
	{
		if (!vuDestHas(dest, c))
			continue;
		const uint32_t b = Form == FormReg ? t.UL[c] : shared;
		vu.VF[fd].UL[c] = Max ? vuFloatMax(s.UL[c], b) : vuFloatMin(s.UL[c], b);
	}
}

// Shift is the number of fraction bits in the fixed-point source: with Shift 4, the integer 24
// becomes 1.5. The source is copied because ft may be fs.
template <int N, int Shift>
static void vuItof()
{
	VuRegisterFile& vu = vuUnit<N>();
	const VuVector s = vu.VF[vuFs(vu.code)];
	vuSetFtFields(vu, [&](int c) { return eeFloatFromInt(s.SL[c], Shift); });
}

// The reverse of vuItof: with Shift 4, 1.5 becomes 24.
template <int N, int Shift>
static void vuFtoi()
{
	VuRegisterFile& vu = vuUnit<N>();
	const VuVector s = vu.VF[vuFs(vu.code)];
	vuSetFtFields(vu, [&](int c) { return eeFloatToInt(s.UL[c], Shift); });
}

template <int N>
static void vuAbs()
{
	VuRegisterFile& vu = vuUnit<N>();
	const VuVector s = vu.VF[vuFs(vu.code)];
	// The operand goes through eeFloatOperand before the sign is removed, so the result follows
	// the shared number model instead of being the raw pattern with one bit cleared.
	vuSetFtFields(vu, [&](int c) { return eeFloatOperand(s.UL[c]) & ~EeFloatSign; });
}

template <int N>
static void vuClip()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t code = vu.code;
	// A reference is enough here, since CLIP writes the clip flag and no VF register.
	const VuVector& s = vu.VF[vuFs(code)];
	vuClipJudge(vu, s.UL[0], s.UL[1], s.UL[2], vu.VF[vuFt(code)].UL[3]);
}

template <int N, int Sub>
static void vuUpperFdDispatch()
{
	// Bits 6-10 are the fd field of ordinary operations; here they select the entry, while Sub
	// comes from the two lowest opcode bits.
	vuUpperFdTable[N][Sub][(vuUnit<N>().code >> 6) & 0x1F]();
}

// --- Register usage ------------------------------------------------------------------------------

enum UpperUsageKind
{
	UseArith,     // fd.dest, fs.dest, second operand by form
	UseAccArith,  // (ACC.dest), fs.dest, second operand by form
	UseOpmsub,
	UseOpmula,
	UseConvert,   // ft.dest from fs.dest (ITOF, FTOI, ABS)
	UseClip,
};

// Flags of the arithmetic usage: which family rules apply.
enum UpperUsageFlags
{
	ReadsAcc = 1,      // MADD/MSUB families
	MaxRule = 2,       // VF0 bit when exactly one operand is VF0
	MaddRule = 4,      // VF0 bit when fs is VF0 and ft is not (MADDx/y/z)
	MulRule = 8,       // MULx/y/z: ft VF0 with dest xyzw reads nothing
	FsOnlyVf0 = 16,    // VF0 bit only for fs (MADDw, MULw)
	AccAlways = 32,    // accumulator forms that always read ACC
};

// Describes one instruction to the pipeline model and the recompilers. The record must arrive
// cleared: viRead and viWrite are only ORed into, and some paths leave the VF read members alone.
template <int N, int Kind, int Form, int Flags>
static void vuUpperUsage(VuRegUsage& u)
{
	const uint32_t code = vuUnit<N>().code;
	const uint32_t fs = vuFs(code), ft = vuFt(code), fd = vuFd(code), dest = vuDest(code);
	u.pipe = VuPipeFmac;
	bool vf0 = false;
	switch (Kind)
	{
		case UseArith:
		case UseAccArith:
		{
			if (Kind == UseArith)
			{
				u.vfWrite = static_cast<uint8_t>(fd);
			}
			else
			{
				u.viWrite |= VuUseAcc;
				// A partial dest makes ACC an input as well, because the fields not written must
				// survive: ADDA.x still depends on the earlier y, z and w.
				if ((Flags & (ReadsAcc | AccAlways)) || dest != 0xF)
					u.viRead |= VuUseAcc;
			}
			u.vfWriteMask = static_cast<uint8_t>(dest);
			if (Kind == UseArith && (Flags & ReadsAcc))
				u.viRead |= VuUseAcc;
			// For MULx, MULy and MULz, an ft of VF0 supplies the constant 0, so with all four
			// fields written neither fs nor ft is reported and no stall can come from them. MULw
			// is excluded because VF0's w is 1.
			const bool mulNothing = (Flags & MulRule) && ft == 0 && dest == 0xF;
			if (!mulNothing)
			{
				u.vfRead0 = static_cast<uint8_t>(fs);
				u.vfRead0Mask = static_cast<uint8_t>(dest);
			}
			if (Form == FormQ)
				u.viRead |= VuUseQ;
			else if (Form == FormI)
				u.viRead |= VuUseI;
			if (Form < 4 || Form == FormReg)
			{
				if (!mulNothing)
				{
					u.vfRead1 = static_cast<uint8_t>(ft);
					// A broadcast reads a single field of ft, with x as 8 and w as 1: form 2 (z)
					// gives mask 2. A pending write to other fields of ft then causes no stall.
					u.vfRead1Mask = static_cast<uint8_t>(Form == FormReg ? dest : (8u >> Form));
				}
				// Register number 0 means no read to VuPipeModel::testReads, so a use of VF0 is
				// reported separately through VuUseVf0. The rules are tried in this order and the
				// first flag present decides.
				if (Flags & MaxRule)
					vf0 = (fs == 0) != (ft == 0);
				else if (Flags & MaddRule)
					vf0 = fs == 0 && ft != 0;
				else if (Flags & MulRule)
					vf0 = fs == 0 && !mulNothing;
				else if (Flags & FsOnlyVf0)
					vf0 = fs == 0;
				else
					vf0 = fs == 0 || ft == 0;
			}
			else
			{
				vf0 = fs == 0;
			}
			break;
		}
		case UseOpmsub:
		case UseOpmula:
			if (Kind == UseOpmsub)
				u.vfWrite = static_cast<uint8_t>(fd);
			else
				u.viWrite |= VuUseAcc;
			// 14 is 8 + 4 + 2, the fields x, y and z.
			u.vfWriteMask = 14;
			u.vfRead0 = static_cast<uint8_t>(fs);
			u.vfRead0Mask = 14;
			u.vfRead1 = static_cast<uint8_t>(ft);
			u.vfRead1Mask = 14;
			// OPMSUB subtracts from ACC; OPMULA leaves ACC's w in place, so it too depends on the
			// previous value.
			u.viRead |= VuUseAcc;
			vf0 = fs == 0 || ft == 0;
			break;
		case UseConvert:
			// Conversions write ft, not fd, whose bits already served as the sub-table index.
			u.vfWrite = static_cast<uint8_t>(ft);
			u.vfWriteMask = static_cast<uint8_t>(dest);
			u.vfRead0 = static_cast<uint8_t>(fs);
			u.vfRead0Mask = static_cast<uint8_t>(dest);
			vf0 = fs == 0 && ft != 0;
			break;
		default: // CLIP
			u.vfRead0 = static_cast<uint8_t>(fs);
			u.vfRead0Mask = 14;
			u.vfRead1 = static_cast<uint8_t>(ft);
			u.vfRead1Mask = 1;
			u.viWrite |= VuUseClip;
			// CLIP shifts the older judgements up, so it reads the flag it writes. With vfWrite
			// left at 0, the VuUseClip write bit is what makes VuPipeModel::insert record a
			// clip-only entry (-18).
			u.viRead |= VuUseClip;
			vf0 = fs == 0 || ft == 0;
			break;
	}
	if (vf0)
		u.viRead |= VuUseVf0;
}

// Analysis of the four sub-tables, parallel to the operation sub-tables.
static VuAnalysisRoutine vuUpperFdAnalysis[2][4][32];

template <int N, int Sub>
static void vuUpperFdUsage(VuRegUsage& u)
{
	// Must use the same index as vuUpperFdDispatch, or an instruction would be analysed as a
	// different one.
	vuUpperFdAnalysis[N][Sub][(vuUnit<N>().code >> 6) & 0x1F](u);
}

// --- Tables --------------------------------------------------------------------------------------

VuOpRoutine vuUpperOpTable[2][64];
VuOpRoutine vuUpperFdTable[2][4][32];
// One block for both units' lower and upper analysis. Only the upper parts are filled here:
// entries 128-191 for unit 0 and 320-383 for unit 1.
VuAnalysisRoutine vuAnalysisTables[384];

// Fills the slots that repeat for x, y, z and w. The two lowest opcode bits are the broadcast
// field, so Bc is both the offset within each group of four and the sub-table number: for Bc 2,
// MADDz is opcode 0x0A and MADDAz is entry 2 of sub-table 2.
template <int N, int Bc>
static void fillBroadcast()
{
	VuOpRoutine* op = vuUpperOpTable[N];
	VuAnalysisRoutine* use = vuUpperAnalysis(N);
	vuSetOp(op, use, 0x00 + Bc, vuArith<N, FamAdd, Bc, false>, vuUpperUsage<N, UseArith, Bc, 0>);
	vuSetOp(op, use, 0x04 + Bc, vuArith<N, FamSub, Bc, false>, vuUpperUsage<N, UseArith, Bc, 0>);
	vuSetOp(op, use, 0x08 + Bc, vuArith<N, FamMadd, Bc, false>,
		vuUpperUsage<N, UseArith, Bc, ReadsAcc | (Bc == 3 ? FsOnlyVf0 : MaddRule)>);
	vuSetOp(op, use, 0x0C + Bc, vuArith<N, FamMsub, Bc, false>, vuUpperUsage<N, UseArith, Bc, ReadsAcc>);
	vuSetOp(op, use, 0x10 + Bc, vuMinMax<N, true, Bc>, vuUpperUsage<N, UseArith, Bc, MaxRule>);
	vuSetOp(op, use, 0x14 + Bc, vuMinMax<N, false, Bc>, vuUpperUsage<N, UseArith, Bc, 0>);
	vuSetOp(op, use, 0x18 + Bc, vuArith<N, FamMul, Bc, false>,
		vuUpperUsage<N, UseArith, Bc, Bc == 3 ? FsOnlyVf0 : MulRule>);
	VuOpRoutine* sub = vuUpperFdTable[N][Bc];
	VuAnalysisRoutine* subUse = vuUpperFdAnalysis[N][Bc];
	// ITOF and FTOI 0, 4, 12 and 15.
	constexpr int Shift = Bc == 0 ? 0 : Bc == 1 ? 4 : Bc == 2 ? 12 : 15;
	vuSetOp(sub, subUse, 0, vuArith<N, FamAdd, Bc, true>, vuUpperUsage<N, UseAccArith, Bc, 0>);
	vuSetOp(sub, subUse, 1, vuArith<N, FamSub, Bc, true>, vuUpperUsage<N, UseAccArith, Bc, 0>);
	vuSetOp(sub, subUse, 2, vuArith<N, FamMadd, Bc, true>, vuUpperUsage<N, UseAccArith, Bc, ReadsAcc>);
	vuSetOp(sub, subUse, 3, vuArith<N, FamMsub, Bc, true>, vuUpperUsage<N, UseAccArith, Bc, ReadsAcc>);
	// In entries 4 and 5 the sub-table number selects the fixed-point format instead of a
	// broadcast field, so sub-table 2 holds ITOF12 and FTOI12.
	vuSetOp(sub, subUse, 4, vuItof<N, Shift>, vuUpperUsage<N, UseConvert, 0, 0>);
	vuSetOp(sub, subUse, 5, vuFtoi<N, Shift>, vuUpperUsage<N, UseConvert, 0, 0>);
	vuSetOp(sub, subUse, 6, vuArith<N, FamMul, Bc, true>, vuUpperUsage<N, UseAccArith, Bc, Bc == 3 ? FsOnlyVf0 : MulRule>);
}

template <int N>
static void fillUpperUnit()
{
	VuOpRoutine* op = vuUpperOpTable[N];
	VuAnalysisRoutine* use = vuUpperAnalysis(N);
	// Clearing comes first so that opcodes without an assignment, such as 0x30-0x3B, end up as the
	// empty routines.
	vuClearOpTables(op, use, 64);
	// The four rows of 32 entries lie back to back, so one call starting at row 0 covers all 128.
	vuClearOpTables(vuUpperFdTable[N][0], vuUpperFdAnalysis[N][0], 4 * 32);
	fillBroadcast<N, 0>();
	fillBroadcast<N, 1>();
	fillBroadcast<N, 2>();
	fillBroadcast<N, 3>();

	vuSetOp(op, use, 0x1C, vuArith<N, FamMul, FormQ, false>, vuUpperUsage<N, UseArith, FormQ, 0>);
	vuSetOp(op, use, 0x1D, vuMinMax<N, true, FormI>, vuUpperUsage<N, UseArith, FormI, 0>);
	vuSetOp(op, use, 0x1E, vuArith<N, FamMul, FormI, false>, vuUpperUsage<N, UseArith, FormI, 0>);
	vuSetOp(op, use, 0x1F, vuMinMax<N, false, FormI>, vuUpperUsage<N, UseArith, FormI, 0>);
	vuSetOp(op, use, 0x20, vuArith<N, FamAdd, FormQ, false>, vuUpperUsage<N, UseArith, FormQ, 0>);
	vuSetOp(op, use, 0x21, vuArith<N, FamMadd, FormQ, false>, vuUpperUsage<N, UseArith, FormQ, ReadsAcc>);
	vuSetOp(op, use, 0x22, vuArith<N, FamAdd, FormI, false>, vuUpperUsage<N, UseArith, FormI, 0>);
	vuSetOp(op, use, 0x23, vuArith<N, FamMadd, FormI, false>, vuUpperUsage<N, UseArith, FormI, ReadsAcc>);
	vuSetOp(op, use, 0x24, vuArith<N, FamSub, FormQ, false>, vuUpperUsage<N, UseArith, FormQ, 0>);
	vuSetOp(op, use, 0x25, vuArith<N, FamMsub, FormQ, false>, vuUpperUsage<N, UseArith, FormQ, ReadsAcc>);
	vuSetOp(op, use, 0x26, vuArith<N, FamSub, FormI, false>, vuUpperUsage<N, UseArith, FormI, 0>);
	vuSetOp(op, use, 0x27, vuArith<N, FamMsub, FormI, false>, vuUpperUsage<N, UseArith, FormI, ReadsAcc>);
	vuSetOp(op, use, 0x28, vuArith<N, FamAdd, FormReg, false>, vuUpperUsage<N, UseArith, FormReg, 0>);
	vuSetOp(op, use, 0x29, vuArith<N, FamMadd, FormReg, false>, vuUpperUsage<N, UseArith, FormReg, ReadsAcc>);
	vuSetOp(op, use, 0x2A, vuArith<N, FamMul, FormReg, false>, vuUpperUsage<N, UseArith, FormReg, 0>);
	vuSetOp(op, use, 0x2B, vuMinMax<N, true, FormReg>, vuUpperUsage<N, UseArith, FormReg, 0>);
	vuSetOp(op, use, 0x2C, vuArith<N, FamSub, FormReg, false>, vuUpperUsage<N, UseArith, FormReg, 0>);
	vuSetOp(op, use, 0x2D, vuArith<N, FamMsub, FormReg, false>, vuUpperUsage<N, UseArith, FormReg, ReadsAcc>);
	vuSetOp(op, use, 0x2E, vuOuterProduct<N, true>, vuUpperUsage<N, UseOpmsub, 0, 0>);
	vuSetOp(op, use, 0x2F, vuMinMax<N, false, FormReg>, vuUpperUsage<N, UseArith, FormReg, 0>);

	// Opcodes 0x3C-0x3F only forward; operation and analysis must go to the same sub-table.
	vuSetOp(op, use, 0x3C, vuUpperFdDispatch<N, 0>, vuUpperFdUsage<N, 0>);
	vuSetOp(op, use, 0x3D, vuUpperFdDispatch<N, 1>, vuUpperFdUsage<N, 1>);
	vuSetOp(op, use, 0x3E, vuUpperFdDispatch<N, 2>, vuUpperFdUsage<N, 2>);
	vuSetOp(op, use, 0x3F, vuUpperFdDispatch<N, 3>, vuUpperFdUsage<N, 3>);
	VuOpRoutine(*sub)[32] = vuUpperFdTable[N];
	VuAnalysisRoutine(*subUse)[32] = vuUpperFdAnalysis[N];
	// From entry 7 on, the four sub-tables no longer hold the same operation per entry, so each
	// slot is set by itself.
	vuSetOp(sub[0], subUse[0], 7, vuArith<N, FamMul, FormQ, true>, vuUpperUsage<N, UseAccArith, FormQ, 0>);
	vuSetOp(sub[1], subUse[1], 7, vuAbs<N>, vuUpperUsage<N, UseConvert, 0, 0>);
	vuSetOp(sub[2], subUse[2], 7, vuArith<N, FamMul, FormI, true>, vuUpperUsage<N, UseAccArith, FormI, 0>);
	vuSetOp(sub[3], subUse[3], 7, vuClip<N>, vuUpperUsage<N, UseClip, 0, 0>);
	vuSetOp(sub[0], subUse[0], 8, vuArith<N, FamAdd, FormQ, true>, vuUpperUsage<N, UseAccArith, FormQ, 0>);
	vuSetOp(sub[1], subUse[1], 8, vuArith<N, FamMadd, FormQ, true>, vuUpperUsage<N, UseAccArith, FormQ, ReadsAcc>);
	vuSetOp(sub[2], subUse[2], 8, vuArith<N, FamAdd, FormI, true>, vuUpperUsage<N, UseAccArith, FormI, 0>);
	vuSetOp(sub[3], subUse[3], 8, vuArith<N, FamMadd, FormI, true>, vuUpperUsage<N, UseAccArith, FormI, ReadsAcc>);
	vuSetOp(sub[0], subUse[0], 9, vuArith<N, FamSub, FormQ, true>, vuUpperUsage<N, UseAccArith, FormQ, 0>);
	vuSetOp(sub[1], subUse[1], 9, vuArith<N, FamMsub, FormQ, true>, vuUpperUsage<N, UseAccArith, FormQ, ReadsAcc>);
	vuSetOp(sub[2], subUse[2], 9, vuArith<N, FamSub, FormI, true>, vuUpperUsage<N, UseAccArith, FormI, 0>);
	vuSetOp(sub[3], subUse[3], 9, vuArith<N, FamMsub, FormI, true>, vuUpperUsage<N, UseAccArith, FormI, ReadsAcc>);
	vuSetOp(sub[0], subUse[0], 10, vuArith<N, FamAdd, FormReg, true>, vuUpperUsage<N, UseAccArith, FormReg, 0>);
	vuSetOp(sub[1], subUse[1], 10, vuArith<N, FamMadd, FormReg, true>, vuUpperUsage<N, UseAccArith, FormReg, ReadsAcc>);
	vuSetOp(sub[2], subUse[2], 10, vuArith<N, FamMul, FormReg, true>, vuUpperUsage<N, UseAccArith, FormReg, 0>);
	vuSetOp(sub[0], subUse[0], 11, vuArith<N, FamSub, FormReg, true>, vuUpperUsage<N, UseAccArith, FormReg, 0>);
	vuSetOp(sub[1], subUse[1], 11, vuArith<N, FamMsub, FormReg, true>, vuUpperUsage<N, UseAccArith, FormReg, ReadsAcc>);
	vuSetOp(sub[2], subUse[2], 11, vuOuterProduct<N, false>, vuUpperUsage<N, UseOpmula, 0, 0>);
	// NOP (sub-table 3, entry 11): pipe none, nothing used.
}

// Can be run again without harm, as each unit's tables are cleared before they are filled.
void vuFillUpperTables()
{
	fillUpperUnit<0>();
	fillUpperUnit<1>();
}

// The comma expression runs the fill during static initialisation. The order between source files
// is not fixed, so a static initialiser elsewhere must not count on these tables being ready.
static const bool vuUpperTablesFilled = (vuFillUpperTables(), true);
