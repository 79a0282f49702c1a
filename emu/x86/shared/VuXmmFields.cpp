// XMM field routines with their SSE4.1 and SSE2 forms.
#include "x86/shared/VuXmmFields.h"

#include "emitter/x86cpu.h"
#include "emitter/x86simd.h"

// Emits instructions that move selected fields; the data moves only when the emitted code runs.
// Merge and store turn a mask into a short sequence, preferring SSE4.1 insert, blend and extract,
// and otherwise using SSE2 shuffles that may use the source as scratch. The form is chosen at emit
// time from the host's features capped by this limit, so changing it affects only code emitted
// later.
VuXmmForms vuXmmFormsLimit = VuXmmForms::Avx2;

VuXmmForms vuXmmForms()
{
	if (!hostCpu.Identified)
		hostCpu.Identify();
	// AVX2 counts only together with SSE4.1, so code that sees Avx2 may use SSE4.1 forms too. The
	// comparison below relies on the enum running from narrow to wide.
	const VuXmmForms host = (hostCpu.Features2 & HostCpuInfo::Feature2Avx2) && (hostCpu.Features & HostCpuInfo::FeatureSse41)
		? VuXmmForms::Avx2
		: (hostCpu.Features & HostCpuInfo::FeatureSse41) ? VuXmmForms::Sse41
														 : VuXmmForms::Sse2;
	return host < vuXmmFormsLimit ? host : vuXmmFormsLimit;
}

namespace
{
const X86SimdOpcode MOVSS = X86Simd::op(0xF3, 0x10);
const X86SimdOpcode MOVSS_STORE = X86Simd::op(0xF3, 0x11);
const X86SimdOpcode MOVSD = X86Simd::op(0xF2, 0x10);
const X86SimdOpcode MOVHLPS = X86Simd::op(0, 0x12);
const X86SimdOpcode MOVLPS_STORE = X86Simd::op(0, 0x13);
const X86SimdOpcode MOVHPS_STORE = X86Simd::op(0, 0x17);
const X86SimdOpcode INSERTPS = X86Simd::op66(0x213A);
const X86SimdOpcode EXTRACTPS = X86Simd::op66(0x173A);

bool sse41()
{
	return vuXmmForms() >= VuXmmForms::Sse41;
}

X86Indirect plus(const X86Indirect& mem, int32_t offset)
{
	X86Indirect m;
	m.Copy(mem);
	m.Displacement += offset;
	return m;
}

// Between registers MOVSS replaces lane 0 and keeps lanes 1-3, unlike its load form, which zeroes
// them; the merges depend on this.
void movss(const X86RegXmm& d, const X86RegXmm& s) { x86SimdRegReg(MOVSS, d, s); }
void shufps(const X86RegXmm& d, const X86RegXmm& s, uint8_t imm) { x86ShufpsRegRegImm(d, s, imm); }
void pshufd(const X86RegXmm& d, const X86RegXmm& s, uint8_t imm) { x86SimdRegRegImm(X86Simd::PSHUFD, d, s, imm); }
void movaps(const X86RegXmm& d, const X86RegXmm& s) { x86SimdMovRegReg(X86Simd::MOVAPS, d, s); }
void storeSs(const X86Indirect& m, const X86RegXmm& r) { x86SimdRegMem(MOVSS_STORE, r, m); }
void storeLps(const X86Indirect& m, const X86RegXmm& r) { x86SimdRegMem(MOVLPS_STORE, r, m); }
void storeHps(const X86Indirect& m, const X86RegXmm& r) { x86SimdRegMem(MOVHPS_STORE, r, m); }
void extractps(const X86Indirect& m, const X86RegXmm& r, uint8_t lane)
{
	x86SimdRegMem(EXTRACTPS, r, m);
	*x86EmitPtr++ = lane; // the immediate follows the memory operand
}

// Lane 2 (z) or lane 3 (w) of r into a 32-bit slot: EXTRACTPS, or a move into lane 0 (r changes).
void storeUpperLane(const X86Indirect& m, const X86RegXmm& r, int lane, bool s41)
{
	if (s41)
		extractps(m, r, uint8_t(lane));
	else
	{
		if (lane == 2)
			x86SimdRegReg(MOVHLPS, r, r);
		else
			pshufd(r, r, 0xFF);
		storeSs(m, r);
	}
}

// VU mask bits reversed: bit 0 for lane 0 (x).
uint8_t laneMask(int32_t mask)
{
	// Mask 12 (x, y) becomes 3 and mask 5 (y, w) becomes 10, the bit order BLENDPS expects.
	return uint8_t(((mask & 8) >> 3) | ((mask & 4) >> 1) | ((mask & 2) << 1) | ((mask & 1) << 3));
}
} // namespace

void vuBroadcastXmmLane(const X86RegXmm& dest, const X86RegXmm& src, int lane)
{
	static const uint8_t imm[4] = {0x00, 0x55, 0xAA, 0xFF};
	if (lane >= 0 && lane < 4)
		pshufd(dest, src, imm[lane]);
}

void vuLoadXmmFields(const X86Indirect& mem, const X86RegXmm& reg, int32_t mask)
{
	switch (mask)
	{
		case 8: x86SimdRegMem(MOVSS, reg, mem); break;
		case 4: x86SimdRegMem(MOVSS, reg, plus(mem, 4)); break;
		case 2: x86SimdRegMem(MOVSS, reg, plus(mem, 8)); break;
		case 1: x86SimdRegMem(MOVSS, reg, plus(mem, 12)); break;
		// MOVAPS faults unless the quadword is 16-byte aligned.
		default: x86SimdMovLoad(X86Simd::MOVAPS, reg, mem); break;
	}
}

void vuMergeXmmFields(const X86RegXmm& d, const X86RegXmm& s, int32_t mask, bool srcInLane0)
{
	mask &= 15;
	if (d == s || mask == 0)
		return;
	// Masks 8 and 15 go to the switch, where a single MOVSS or MOVAPS does the work.
	if (sse41() && mask != 15 && mask != 8)
	{
		// Immediate bits 4-5 name the destination lane, so 0x20 puts lane 0 of s into z.
		if (srcInLane0 && (mask == 4 || mask == 2 || mask == 1))
			x86SimdRegRegImm(INSERTPS, d, s, mask == 4 ? 0x10 : mask == 2 ? 0x20 : 0x30);
		else
			x86SimdRegRegImm(X86Simd::BLENDPS, d, s, laneMask(mask));
		return;
	}
	// The sequences below expect each field in its own lane; the broadcast puts it there, at the
	// cost of the rest of s.
	if (srcInLane0 && (mask == 4 || mask == 2 || mask == 1))
		vuBroadcastXmmLane(s, s, 0);
	switch (mask)
	{
		// MOVHLPS brings d's z and w into s's low lanes, so s is (dz, dw, sz, sw); 0xC4 then
		// builds (dx, dy, dz, sw).
		case 1: x86SimdRegReg(MOVHLPS, s, d); shufps(d, s, 0xC4); break;
		case 2: x86SimdRegReg(MOVHLPS, s, d); shufps(d, s, 0x64); break;
		case 3: shufps(d, s, 0xE4); break;
		case 4: movss(s, d); x86SimdRegReg(MOVSD, d, s); break;
		// SHUFPS can only pair two lanes of d with two of s, giving (dx, dz, sy, sw); PSHUFD then
		// reorders them to (dx, sy, dz, sw). Masks 6, 9 and 10 work the same way.
		case 5: shufps(d, s, 0xD8); pshufd(d, d, 0xD8); break;
		case 6: shufps(d, s, 0x9C); pshufd(d, d, 0x78); break;
		case 7: movss(s, d); movaps(d, s); break;
		case 8: movss(d, s); break;
		case 9: shufps(d, s, 0xC9); pshufd(d, d, 0xD2); break;
		case 10: shufps(d, s, 0x8D); pshufd(d, d, 0x72); break;
		case 11: movss(d, s); shufps(d, s, 0xE4); break;
		case 12: x86SimdRegReg(MOVSD, d, s); break;
		// Here the result is built in s, since d's low lanes are overwritten with s's z and w
		// first.
		case 13: x86SimdRegReg(MOVHLPS, d, s); shufps(s, d, 0x64); movaps(d, s); break;
		case 14: x86SimdRegReg(MOVHLPS, d, s); shufps(s, d, 0xC4); movaps(d, s); break;
		default: movaps(d, s); break;
	}
}

void vuStoreXmmFields(const X86RegXmm& r, int32_t mask, const X86Indirect& m)
{
	const bool s41 = sse41();
	switch (mask)
	{
		case 0: break; // no field selected: nothing is written
		case 1: storeSs(plus(m, 12), r); break;
		case 2: storeSs(plus(m, 8), r); break;
		case 3: storeHps(plus(m, 8), r); break;
		case 4: storeSs(plus(m, 4), r); break;
		case 5:
			if (s41)
			{
				extractps(plus(m, 4), r, 1);
				extractps(plus(m, 12), r, 3);
			}
			else
			{
				// Swapping only x and y leaves w in lane 3 for the second shuffle.
				pshufd(r, r, 0xE1);
				storeSs(plus(m, 4), r);
				pshufd(r, r, 0xFF);
				storeSs(plus(m, 12), r);
			}
			break;
		// The order becomes (y, z, x, w), so one 8-byte store covers y and z.
		case 6: pshufd(r, r, 0xC9); storeLps(plus(m, 4), r); break;
		case 7:
			if (s41)
			{
				storeHps(plus(m, 8), r);
				extractps(plus(m, 4), r, 1);
			}
			else
			{
				// Rotates to (w, x, y, z): the high half holds y and z, and lane 0 holds w.
				pshufd(r, r, 0x93);
				storeHps(plus(m, 4), r);
				storeSs(plus(m, 12), r);
			}
			break;
		case 8: storeSs(m, r); break;
		// Lane 0 must be stored first, because the SSE2 path of storeUpperLane overwrites it.
		case 9: storeSs(m, r); storeUpperLane(plus(m, 12), r, 3, s41); break;
		case 10: storeSs(m, r); storeUpperLane(plus(m, 8), r, 2, s41); break;
		case 11: storeSs(m, r); storeHps(plus(m, 8), r); break;
		case 12: storeLps(m, r); break;
		case 13:
			if (s41)
			{
				storeLps(m, r);
				extractps(plus(m, 12), r, 3);
			}
			else
			{
				// Reorders to (w, z, x, y), so the high half stores x and y and lane 0 stores w.
				pshufd(r, r, 0x4B);
				storeHps(m, r);
				storeSs(plus(m, 12), r);
			}
			break;
		case 14: storeLps(m, r); storeUpperLane(plus(m, 8), r, 2, s41); break;
		default: x86SimdMovStore(X86Simd::MOVAPS, m, r); break;
	}
}
