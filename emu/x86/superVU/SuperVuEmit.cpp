// superVU emission driver: the entry, exit and lookup stubs; per block its entry, its per-pair
// code (pairs decoded at compile time or as calls of the interpreter's step, the pipeline model at
// run time, the budget, run and TPC checks after every pair) and its timed versions (the pipeline
// model at compile time, the budget tested once, XGKICK's transfer in its pair, with XgKickHack
// after a later entry); block ends that jump straight into the child TPC names.
#include "x86/superVU/SuperVuEmit.h"

#include "x86/microVU/MicroVuEmit.h"
#include "x86/shared/VuPipeEmitter.h"

#include "hw/EeHwRegisters.h"
#include "System/Base/Config.h"

#include "emitter/x86cpu.h"
#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <new>

int32_t svuCyclesLeft;
uint32_t svuTimedVersions;
uint32_t svuBusyEntries;
uint32_t svuSkippedLandings;
uint32_t svuSkippedMacStores;
uint32_t svuDeferredStatusUpdates;
uint32_t svuXgkickAddress;

SvuEmitSwitches svuEmitSwitches;

namespace
{
uint8_t* stubPage;
uint8_t* enterStub;
uint8_t* exitStub;
uint8_t* lookupStubs[2];
uint32_t savedEsp;

uint32_t runningBit(uint32_t index) { return index ? 0x100 : 0x1; }

template <int N>
void QN_FASTCALL stepPair()
{
	(N ? static_cast<VuCpuProvider&>(vu1InterpCpu) : vu0InterpCpu).Step();
}

uint8_t* QN_FASTCALL lookup(uint32_t pc, uint32_t index)
{
	return svuGetProgram(index, pc);
}

void emitByte(uint8_t b)
{
	*x86EmitPtr++ = b;
}

// --- Pairs ---------------------------------------------------------------------------------------


// Round toward zero, flush to zero, denormals are zero, every exception masked: the native FMAC
// forms need it; the interpreter's routines give the same results under any MXCSR.
uint32_t nativeMxcsr = 0xffc0;
uint32_t hostMxcsr;

// The upper emitter and the divider's read only the unit index of their state.
MicroVuState& upperState(uint32_t index)
{
	static MicroVuState states[2];
	states[index].vuIndex = index;
	return states[index];
}

// Run-time helpers of the pipeline model, called with the interpreter's own arguments.
template <int N>
void QN_FASTCALL fdivWait()
{
	vuFdivWait(N ? VU1 : VU0);
}

template <int N>
void QN_FASTCALL efuWait()
{
	vuEfuWait(N ? VU1 : VU0);
}

template <int N>
void QN_FASTCALL unitStart(uint32_t cycles, uint32_t efu)
{
	VuRegUsage usage{};
	usage.cycles = cycles;
	if (efu)
		vuEfuStart(N ? VU1 : VU0, usage);
	else
		vuFdivStart(N ? VU1 : VU0, usage);
}

// The D (FBRST enable bit 2 / 10, VPU_STAT bit 1 / 9) and T (3 / 11, 2 / 10) stops of a pair.
template <int N>
void QN_FASTCALL stopBits(uint32_t upper)
{
	VuRegisterFile& vu = N ? VU1 : VU0;
	const uint32_t bits[2][3] = {{VuUpperD, N ? 10u : 2u, N ? 9u : 1u}, {VuUpperT, N ? 11u : 3u, N ? 10u : 2u}};
	for (const auto& b : bits)
	{
		if ((upper & b[0]) && (vuFbrst() & (1u << b[1])))
		{
			vuVpuStatSet(1u << b[2]);
			intcRaiseIrq(6 + N);
			vu.endCountdown = 1;
		}
	}
}

// Scratch of the pair whose upper result its lower operation must not see.
VuVector savedVf[2];
VuVector upperVf[2];
uint32_t savedClip[2];
uint32_t upperClip[2];

X86Indirect32 at32(const void* p)
{
	return X86Indirect32::FromPointer(p);
}

void stmxcsr(const void* p) { x86Stmxcsr(X86Indirect::FromPointer(p)); }
void ldmxcsr(const void* p) { x86Ldmxcsr(X86Indirect::FromPointer(p)); }

void copy32(const void* dst, const void* src)
{
	x86MovLoad(eax, at32(src));
	x86MovStore(at32(dst), eax);
}

void copy128(const void* dst, const void* src)
{
	x86SimdMovLoad(X86Simd::MOVAPS, xmm7, X86Indirect::FromPointer(src));
	x86SimdMovStore(X86Simd::MOVAPS, X86Indirect::FromPointer(dst), xmm7);
}

void call(const void* f)
{
	x86CallRel32(f);
}

VuRegUsage usageOf(VuRegisterFile& vu, uint32_t index, uint32_t word, bool upper)
{
	const uint32_t saved = vu.code;
	vu.code = word;
	VuRegUsage usage{};
	if (upper)
		vuUpperAnalysis(int(index))[word & 0x3f](usage);
	else
		vuLowerAnalysis(int(index))[word >> 25](usage);
	vu.code = saved;
	return usage;
}

// The leaf routines of a word (the sub-tables resolved at compile time).
VuOpRoutine upperRoutine(uint32_t index, uint32_t upper)
{
	const uint32_t op = upper & 0x3f;
	return op >= 0x3c ? vuUpperFdTable[index][op - 0x3c][(upper >> 6) & 0x1f] : vuUpperOpTable[index][op];
}

VuOpRoutine lowerRoutine(uint32_t index, uint32_t lower)
{
	if ((lower >> 25) != 0x40)
		return vuLowerOpTable[index][lower >> 25];
	const uint32_t op = lower & 0x3f;
	return op >= 0x3c ? vuLower2SubTable[index][op & 3][(lower >> 6) & 0x1f] : vuLower2Table[index][op];
}

// An undefined word (the upper NOP among them) does nothing: no call.
void callRoutine(VuRegisterFile& vu, uint32_t word, VuOpRoutine routine)
{
	if (routine == vuUndefinedOp)
		return;
	x86MovMemImm(at32(&vu.code), int32_t(word));
	call(reinterpret_cast<const void*>(routine));
}

// The stall tests of a half's two VF reads as mvuFmacReads takes them (0: none).
uint32_t packedReads(const VuRegUsage& u)
{
	return uint32_t(u.vfRead0) | uint32_t(u.vfRead0Mask) << 8 | uint32_t(u.vfRead1) << 16 | uint32_t(u.vfRead1Mask) << 24;
}

// A half's FMAC entry as mvuFmacInsert takes it, with bit 31 marking it present.
uint32_t packedInsert(const VuRegUsage& u)
{
	return 0x80000000u | uint32_t(u.vfWrite) | uint32_t(u.vfWriteMask) << 8 | ((u.viWrite & VuUseClip) ? 0x10000u : 0);
}

// Both halves' FMAC stall tests, the upper half's first.
template <int N>
void QN_FASTCALL fmacReads(uint32_t upper, uint32_t lower)
{
	if (upper)
		mvuFmacReads<N>(upper);
	if (lower)
		mvuFmacReads<N>(lower);
}

// The FMAC entries of both halves (the upper half's first), the step's end and the cycle.
template <int N>
void QN_FASTCALL insertAndEnd(uint32_t upper, uint32_t lower)
{
	if (upper)
		mvuFmacInsert<N>(upper & 0x7FFFFFFFu);
	if (lower)
		mvuFmacInsert<N>(lower & 0x7FFFFFFFu);
	(N ? vu1InterpPairEnd : vu0InterpPairEnd)();
	(N ? VU1 : VU0).cycle += 1;
}

void callWith(const void* f, uint32_t a, uint32_t b)
{
	x86MovRegImm(ecx, int32_t(a));
	x86MovRegImm(edx, int32_t(b));
	call(f);
}

void emitUpperOp(uint32_t index, VuRegisterFile& vu, uint32_t upper)
{
	const VuOpRoutine routine = upperRoutine(index, upper);
	if (svuEmitSwitches.upper && (mvuEmitUpper(upperState(index), upper, routine) || svuEmitOtherUpper(vu, upper, routine)))
		return;
	callRoutine(vu, upper, routine);
}

// DIV, SQRT and RSQRT (the 0x40 group's entry 14 of tables 0-2).
bool isBranchWord(uint32_t lower)
{
	return (lower >> 25) >= 0x20 && (lower >> 25) <= 0x2f;
}

bool isDividerOp(uint32_t lower)
{
	return (lower >> 25) == 0x40 && (lower & 0x3c) == 0x3c && ((lower >> 6) & 0x1f) == 14 && (lower & 3) != 3;
}

// A lower word whose code (native or the interpreter's routine) neither reads nor writes the MAC
// and status flags as they stand: loads and stores, integer operations, moves, the clip flag
// operations, branches, the random-number operations, MFP, XTOP, XITOP and the EFU operations.
bool leavesMacAndStatus(uint32_t lower)
{
	const uint32_t op = lower >> 25;
	if (op == 0x40)
	{
		if ((lower & 0x3c) != 0x3c)
			return (lower & 0x3f) >= 0x30 && (lower & 0x3f) <= 0x35;
		const uint32_t table = lower & 3;
		const uint32_t entry = (lower >> 6) & 0x1f;
		if (entry == 12 || entry == 13 || entry == 15 || entry == 16)
			return true;
		if (entry == 25 || entry == 26) // MFP, XTOP, XITOP
			return table != 3;
		return entry >= 28 && !(entry == 30 && table == 3); // the EFU operations but WAITP
	}
	return op <= 0x01 || op == 0x04 || op == 0x05 || op == 0x08 || op == 0x09 || (op >= 0x10 && op <= 0x13) || op == 0x1c ||
		op == 0x20 || op == 0x21 || op == 0x24 || op == 0x25 || (op >= 0x28 && op <= 0x2f);
}

// xmm0Holds (in and out, may be null): the register xmm0 holds as the register file does. backup
// false: an integer operation leaves the VI write backup out; true is returned when it did.
bool emitLowerOp(uint32_t index, VuRegisterFile& vu, uint32_t pc, uint32_t lower, int32_t* xmm0Holds = nullptr,
	bool backup = true)
{
	int32_t none = -1;
	int32_t& held = xmm0Holds ? *xmm0Holds : none;
	const VuOpRoutine routine = lowerRoutine(index, lower);
	if ((lower & 0xFE0007FFu) == 0x800006FCu)
	{
		// XGKICK hands the packet to the GIF unit (and the GS plugin): under the caller's MXCSR.
		ldmxcsr(&hostMxcsr);
		callRoutine(vu, lower, routine);
		ldmxcsr(&nativeMxcsr);
		held = -1;
		return false;
	}
	// The integer, branch and flag emitters use general registers alone.
	if (svuEmitSwitches.integer && vuEmitIntegerOp(vu, lower, backup))
		return !backup;
	if ((svuEmitSwitches.flow && svuEmitNativeFlow(index, vu, pc, lower)) || (svuEmitSwitches.flags && svuEmitNativeFlagOp(vu, lower)) ||
		(svuEmitSwitches.moves && svuEmitNativeLower(index, vu, lower, routine, &held)))
		return false;
	if (routine == vuUndefinedOp)
		return false;
	held = -1;
	if ((svuEmitSwitches.efu && isDividerOp(lower) && mvuEmitLower(upperState(index), pc, lower)) ||
		(svuEmitSwitches.efu && vuEmitEfuOp(vu, index, lower)))
		return false;
	callRoutine(vu, lower, routine);
	return false;
}

// The flags, VF register and clip flag a pair's lower operation must not see of its upper one.
struct PairPlan
{
	VuRegUsage uu, lu;
	bool iBit;
	bool discardLower;
	uint32_t keepVf;
	bool keepClip;
};

PairPlan planPair(uint32_t index, VuRegisterFile& vu, const SvuInstruction& inst)
{
	PairPlan p{};
	p.uu = usageOf(vu, index, inst.upper, true);
	p.iBit = (inst.upper & VuUpperI) != 0;
	if (p.iBit)
		return p;
	p.lu = usageOf(vu, index, inst.lower, false);
	if (p.uu.vfWrite)
	{
		if (p.lu.vfWrite == p.uu.vfWrite)
			p.discardLower = true;
		else if (p.lu.vfRead0 == p.uu.vfWrite || p.lu.vfRead1 == p.uu.vfWrite)
			p.keepVf = p.uu.vfWrite;
	}
	if (p.uu.viRead & VuUseClip)
	{
		if (p.lu.viWrite & VuUseClip)
			p.discardLower = true;
		else if (p.lu.viRead & VuUseClip)
			p.keepClip = true;
	}
	return p;
}

// The operations of a pair in the interpreter's order: the upper one, then the lower one on the
// registers as they were before the upper one wrote them (a lower write of the upper's VF
// register or clip flag dropped), or the I register for an immediate.
void emitPairOps(uint32_t index, VuRegisterFile& vu, const SvuInstruction& inst, const PairPlan& p,
	const std::function<void()>& lowerOp = nullptr, const std::function<void()>& upperOp = nullptr)
{
	const auto upper = [&] {
		if (upperOp)
			upperOp();
		else
			emitUpperOp(index, vu, inst.upper);
	};
	if (p.iBit)
	{
		upper();
		x86MovMemImm(at32(&vu.VI[VuRegI].UL[0]), int32_t(inst.lower));
		return;
	}
	if (p.keepVf)
		copy128(&savedVf[index], &vu.VF[p.keepVf]);
	if (p.keepClip)
		copy32(&savedClip[index], &vu.VI[VuRegClip].UL[0]);
	upper();
	if (p.discardLower)
		return;
	if (p.keepVf)
	{
		copy128(&upperVf[index], &vu.VF[p.keepVf]);
		copy128(&vu.VF[p.keepVf], &savedVf[index]);
	}
	if (p.keepClip)
	{
		copy32(&upperClip[index], &vu.VI[VuRegClip].UL[0]);
		copy32(&vu.VI[VuRegClip].UL[0], &savedClip[index]);
	}
	if (lowerOp)
		lowerOp();
	else
		emitLowerOp(index, vu, inst.pc, inst.lower);
	if (p.keepVf)
		copy128(&vu.VF[p.keepVf], &upperVf[index]);
	if (p.keepClip)
		copy32(&vu.VI[VuRegClip].UL[0], &upperClip[index]);
}

// A pair as the interpreter's step runs it, with the pipeline model's routines at run time: the
// flag bits, the stall tests of both halves, the operations, the pipeline entries, the step's end
// and the cycle.
void emitDecodedPair(uint32_t index, const SvuInstruction& inst)
{
	VuRegisterFile& vu = index ? VU1 : VU0;
	const uint32_t upper = inst.upper;
	x86MovMemImm(at32(&vu.VI[VuRegTpc].UL[0]), int32_t(inst.pc + 8));
	if (upper & VuUpperE)
		x86MovMemImm(at32(&vu.endCountdown), 2);
	if (index == 0 && (upper & VuUpperM))
		x86Or(at32(&vu.flags), 2);
	if (upper & (VuUpperD | VuUpperT))
	{
		x86MovRegImm(ecx, int32_t(upper));
		call(reinterpret_cast<const void*>(index ? stopBits<1> : stopBits<0>));
	}

	const PairPlan p = planPair(index, vu, inst);
	const VuRegUsage& uu = p.uu;
	const VuRegUsage& lu = p.lu;
	const uint32_t upperReads = uu.pipe == VuPipeFmac ? packedReads(uu) : 0;
	const uint32_t lowerReads = lu.pipe == VuPipeFmac ? packedReads(lu) : 0;
	if (upperReads || lowerReads)
		callWith(reinterpret_cast<const void*>(index ? fmacReads<1> : fmacReads<0>), upperReads, lowerReads);
	if (lu.pipe == VuPipeFdiv)
		call(reinterpret_cast<const void*>(index ? fdivWait<1> : fdivWait<0>));
	else if (lu.pipe == VuPipeEfu)
		call(reinterpret_cast<const void*>(index ? efuWait<1> : efuWait<0>));
	emitPairOps(index, vu, inst, p);

	const uint32_t upperInsert = uu.pipe == VuPipeFmac ? packedInsert(uu) : 0;
	const void* const end = reinterpret_cast<const void*>(index ? insertAndEnd<1> : insertAndEnd<0>);
	if ((lu.pipe == VuPipeFdiv && (lu.viWrite & VuUseQ)) || (lu.pipe == VuPipeEfu && (lu.viWrite & VuUseP)))
	{
		if (upperInsert)
			callWith(reinterpret_cast<const void*>(index ? mvuFmacInsert<1> : mvuFmacInsert<0>), upperInsert & 0x7FFFFFFFu, 0);
		callWith(reinterpret_cast<const void*>(index ? unitStart<1> : unitStart<0>), lu.cycles, lu.pipe == VuPipeEfu ? 1 : 0);
		callWith(end, 0, 0);
	}
	else
		callWith(end, upperInsert, lu.pipe == VuPipeFmac ? packedInsert(lu) : 0);
}

void emitPair(uint32_t index, const SvuInstruction& inst)
{
	if (svuEmitSwitches.pairs)
		emitDecodedPair(index, inst);
	else
	{
		ldmxcsr(&hostMxcsr);
		call(reinterpret_cast<const void*>(index ? stepPair<1> : stepPair<0>));
		ldmxcsr(&nativeMxcsr);
	}
}

// Entries of a block's list that are no pair of their own (flag and Q writebacks, the flush).

bool isPair(const SvuInstruction& inst)
{
	return !inst.IsDummy();
}

std::vector<const SvuInstruction*> pairsOf(const SvuBlock& b)
{
	std::vector<const SvuInstruction*> pairs;
	for (const SvuInstruction& inst : b.insts)
		if (isPair(inst))
			pairs.push_back(&inst);
	return pairs;
}

void alignCode()
{
	while (uintptr_t(x86EmitPtr) & 15)
		emitByte(0xCC);
}

// A jump whose 32-bit displacement is patched once its target exists.
struct PendingJump
{
	uint8_t* end;
	SvuBlock* block;
	int version; // -1: the block's entry
};

void patchRel32(uint8_t* end, const uint8_t* target)
{
	const int32_t rel = int32_t(target - end);
	std::memcpy(end - 4, &rel, 4);
}

// --- Timed blocks --------------------------------------------------------------------------------
//
// A block whose pairs are all known at compile time is also compiled for each pipeline state it
// is entered with: the interpreter's pipeline model (eight FMAC entries of latency 3 taken lowest
// free first, the divider and the EFU; a stalled read moves the cycle to the entry's end plus one,
// retirement at every pair's end in that order) followed on cycle offsets from the block's entry,
// so each stall, each flag, Q and P retirement and the block's cycle count are decided here and
// generated code makes only those stores of the model that something reads before the block
// leaves, and the FMAC entries once where it leaves. The exit state of a timed block is known,
// so it jumps straight into its child's version for that state. A block is entered timed only
// with budget for all its pairs; from outside (a program's start, a lookup, a per-pair block's
// end) only with no branch or end counting down and the pipelines as one of its versions has
// them (every pipeline idle is tested first).

constexpr size_t MaxVersions = 6;

// The state as a block entered with it sees it: ages from the entry.
struct PipeKey
{
	int32_t words[8 * 4 + 2 * 3];
	bool operator==(const PipeKey& o) const { return std::memcmp(words, o.words, sizeof(words)) == 0; }
};

PipeKey keyOf(const VuPipeModelState& s)
{
	PipeKey k{};
	int32_t* w = k.words;
	for (const VuPipeModelState::Fmac& e : s.fmac)
	{
		if (e.busy)
		{
			w[0] = 1;
			w[1] = e.reg;
			w[2] = int32_t(e.fieldMask);
			w[3] = int32_t(s.cycle - e.startCycle);
		}
		w += 4;
	}
	for (const VuPipeModelState::Unit* u : {&s.fdiv, &s.efu})
	{
		if (u->busy)
		{
			w[0] = 1;
			w[1] = int32_t(s.cycle - u->startCycle);
			w[2] = int32_t(u->latency);
		}
		w += 3;
	}
	return k;
}

// The state at the entry of a block entered with k (cycle 0).
VuPipeModelState stateOf(const PipeKey& k)
{
	VuPipeModelState s{};
	const int32_t* w = k.words;
	for (VuPipeModelState::Fmac& e : s.fmac)
	{
		if (w[0])
			e = {1, w[1], uint32_t(w[2]), 0u - uint32_t(w[3]), VuFmacLatency};
		w += 4;
	}
	for (VuPipeModelState::Unit* u : {&s.fdiv, &s.efu})
	{
		if (w[0])
			*u = {1, 0u - uint32_t(w[1]), uint32_t(w[2])};
		w += 3;
	}
	return s;
}

struct Version
{
	PipeKey key;
	uint8_t* code;
};

// A block's versions as its entry finds them at run time (kept in the code cache beside the code).
struct VersionTable
{
	uint8_t* perPair;
	uint32_t count;
	PipeKey keys[MaxVersions];
	uint8_t* codes[MaxVersions];
};

// The version of the block for the unit's pipelines as they are, else the per-pair code: a
// version fits when every busy entry has the register, fields, age and latency of its key.
template <int N>
uint8_t* QN_FASTCALL findVersion(const VersionTable* table)
{
	const VuRegisterFile& vu = N ? VU1 : VU0;
	if (vu.branchCountdown || vu.endCountdown || vu.delayBranchPending)
		return table->perPair;
	PipeKey key{};
	int32_t* w = key.words;
	for (const FmacPipeEntry& e : vu.fmacPipe)
	{
		if (e.busy)
		{
			if (e.busy != 1 || e.latency != VuFmacLatency)
				return table->perPair;
			w[0] = 1;
			w[1] = e.reg;
			w[2] = int32_t(e.fieldMask);
			w[3] = int32_t(vu.cycle - e.startCycle);
		}
		w += 4;
	}
	const uint32_t unitBusy[2] = {vu.fdivPipe.busy, vu.efuPipe.busy};
	const uint32_t unitStart[2] = {vu.fdivPipe.startCycle, vu.efuPipe.startCycle};
	const uint32_t unitLatency[2] = {vu.fdivPipe.latency, vu.efuPipe.latency};
	for (int u = 0; u < 2; ++u)
	{
		if (unitBusy[u])
		{
			if (unitBusy[u] != 1)
				return table->perPair;
			w[0] = 1;
			w[1] = int32_t(vu.cycle - unitStart[u]);
			w[2] = int32_t(unitLatency[u]);
		}
		w += 3;
	}
	for (uint32_t v = 0; v < table->count; ++v)
	{
		if (table->keys[v] == key)
		{
			++svuBusyEntries;
			return table->codes[v];
		}
	}
	return table->perPair;
}

// Compile-time records of the program being emitted.
struct BlockCode
{
	uint8_t* perPair = nullptr; // the pairs with the pipeline model at run time
	bool timeable = false;
	std::vector<Version> versions;
	uint8_t* tableImm = nullptr; // the immediate of the entry's MOV ECX, version table
};

struct ProgramEmit
{
	uint32_t index;
	std::map<const SvuBlock*, BlockCode> code;
	std::vector<std::pair<SvuBlock*, size_t>> work; // versions still to emit
	std::vector<PendingJump> jumps;
	const uint8_t* limit = nullptr; // timed versions stop short of it (the cache's end)
};

// Room a timed version of a block and its per-pair code may take per pair: several times what
// FMAC arithmetic with a store emits (some 800 and 700 bytes).
constexpr size_t TimedBytesPerPair = 2048;
constexpr size_t PerPairBytesPerPair = 2048;

// A block runs timed unless a pair's effect depends on run-time state the model does not follow:
// the D and T stops (FBRST), a branch anywhere but in the pair before the last (its delay slot), a
// branch in a delay slot, an E bit anywhere but there.
bool timeable(const SvuBlock& b)
{
	const std::vector<const SvuInstruction*> pairs = pairsOf(b);
	if (pairs.empty())
		return false;
	for (size_t i = 0; i < pairs.size(); ++i)
	{
		const SvuInstruction& inst = *pairs[i];
		if (i && inst.pc != pairs[i - 1]->pc + 8)
			return false;
		const bool iBit = (inst.upper & VuUpperI) != 0;
		const bool beforeLast = i + 2 == pairs.size();
		if (inst.upper & (VuUpperD | VuUpperT))
			return false;
		if ((inst.upper & VuUpperE) && !beforeLast)
			return false;
		if (iBit)
			continue;
		const uint32_t op = inst.lower >> 25;
		if (op >= 0x20 && op <= 0x2F && !beforeLast)
			return false;
	}
	return true;
}

// What the first pass over a version finds for the second: the stores nothing reads (by number)
// and the FMAC operations whose status update waits for the next one (by number).
struct TimedPlan
{
	std::vector<bool> dead;
	std::vector<bool> defer;
};

// A timed version leaves the pipelines to the register file only where something reads them: at
// its end and before the program's finish. In between, the FMAC entries live at compile time
// alone (an entry's busy word, start, latency, register and mask are stored once, for the entries
// busy when the version leaves), and of the stores that may turn out dead (the flag landings, the
// inserts' copies of the flags into their entries and the FMAC forms' MAC stores) a first pass
// over the pairs finds those nothing reads and a second pass emits the version without them. The
// second pass also defers the status update of an FMAC operation that the next one follows with
// no reader between: it ORs its MAC byte into EBX, whose sticky bits the next update (or any
// reader) merges in, so the status flag is the interpreter's wherever it is read.
class TimedBlock : VuPipeEmitter<TimedBlock>
{
public:
	// plan: what the first pass found (null: the first pass, which makes no jumps to other code of
	// the program and records what it finds).
	TimedBlock(ProgramEmit& program, SvuBlock& block, const PipeKey& entry, const TimedPlan* plan)
		: VuPipeEmitter(program.index ? VU1 : VU0, stateOf(entry))
		, m_program(program)
		, m_block(block)
		, m_index(program.index)
		, m_entry(stateOf(entry))
		, m_plan(plan)
	{
		for (auto& copies : m_snapshot)
			for (uint32_t& id : copies)
				id = NoStore;
	}

	void emit();
	// The first pass's findings.
	TimedPlan plan() const;

private:
	// A store that may turn out dead, numbered in emission order (both passes number alike).
	template <class Emit>
	uint32_t removable(Emit emitStore, bool landing = false)
	{
		const uint32_t id = m_nextStore++;
		m_dead.resize(m_nextStore, false);
		if (!m_plan || !m_plan->dead[id])
			emitStore();
		else if (landing)
			++svuSkippedLandings;
		return id;
	}

	// Flag landings (MAC, status, clip into VI17, 16, 18). A landing nothing reads or writes before
	// the next landing of the same flag in this version is dead. The flags' computation stays
	// (sticky status, partial MAC updates feed the next results); only the copy into the register
	// file goes, and the block's last landing of each flag is always made, so the register file
	// leaves the version as the interpreter's does. An insert's copy of a flag into its entry is
	// needed only by a landing made from it or by the entry busy where the version leaves.
	static constexpr uint32_t NoStore = 0xFFFFFFFFu;
	struct Landing
	{
		uint32_t id = NoStore;
	};

	void land(Flag flag, const void* source)
	{
		static const uint32_t regs[FlagCount] = {VuRegMac, VuRegStatus, VuRegClip};
		Landing& last = m_landings[flag];
		if (last.id != NoStore)
			m_dead[last.id] = true;
		const uint8_t* const pipe = reinterpret_cast<const uint8_t*>(m_vu.fmacPipe);
		const uint8_t* const at = static_cast<const uint8_t*>(source);
		const bool fromEntry = at >= pipe && at < pipe + sizeof(m_vu.fmacPipe);
		const size_t entry = fromEntry ? size_t(at - pipe) / sizeof(FmacPipeEntry) : 0;
		const uint32_t copy = fromEntry ? m_snapshot[entry][flag] : NoStore;
		// No operation has written the flags since the entry's insert: they are its copy.
		const bool current = copy != NoStore && m_snapshotAt[entry] == m_flagWrites;
		const uint32_t* const flags[FlagCount] = {&m_vu.macflag, &m_vu.statusflag, &m_vu.clipflag};
		last.id = removable(
			[&] {
				if (current && flag == FlagStatus)
					mergeStatus();
				copy32(&m_vu.VI[regs[flag]].UL[0], current ? flags[flag] : source);
			},
			true);
		if (copy != NoStore && !current)
			m_reads.push_back({last.id, copy});
		if (current && flag != FlagClip)
			(flag == FlagMac ? m_mac : m_status).readers.push_back(last.id);
	}

	// Code that reads or writes the flag registers keeps the landings before it.
	void observeFlags(uint32_t viUse)
	{
		static const uint32_t uses[FlagCount] = {VuUseMac, VuUseStatus, VuUseClip};
		for (int f = 0; f < FlagCount; ++f)
			if (viUse & uses[f])
				m_landings[f] = {};
	}

	// ... and reads the MAC and status flags as they stand.
	void observeAllFlags()
	{
		observeFlags(VuUseStatus | VuUseMac | VuUseClip);
		macAndStatusRead();
	}

	// The MAC value of the last native FMAC operation, or the status update of the last one, and
	// what reads it: readers, the stores that read it when they are kept (an insert's copies, a
	// landing with no operation since its insert); read, code that reads it as it stands (a
	// routine, the flag and divider operations, the transfer, the program's end, the block's exit).
	struct FlagValue
	{
		uint32_t id = NoStore; // the MAC store, or the status update's number
		bool read = false;
		std::vector<uint32_t> readers;
	};

	void macAndStatusRead()
	{
		m_mac.read = true;
		m_status.read = true;
		mergeStatus();
	}

	// The sticky bits of the deferred updates into the status flag.
	void mergeStatus()
	{
		if (!m_statusDeferred)
			return;
		mvuEmitDeferredStatusMerge(upperState(m_index));
		m_statusDeferred = false;
	}

	void emitUpper(uint32_t upper);

	// The FMAC entries as the register file must hold them from here: the busy words that changed
	// since the version's entry, and the fields of the entries inserted since and busy now.
	void storeFmacEntries()
	{
		for (int i = 0; i < 8; ++i)
		{
			const VuPipeModelState::Fmac& e = m_pipe.fmac[i];
			const FmacPipeEntry& entry = m_vu.fmacPipe[i];
			const bool wasBusy = m_entry.fmac[i].busy != 0;
			if (e.busy && m_inserted[i])
			{
				if (!wasBusy)
				{
					x86MovMemImm(at32(&entry.busy), 1);
					x86MovMemImm(at32(&entry.latency), int32_t(VuFmacLatency));
				}
				x86MovLoad(eax, at32(&m_vu.cycle));
				x86Add(eax, int32_t(e.startCycle - uint32_t(m_cycleBase)));
				x86MovStore(at32(&entry.startCycle), eax);
				x86MovMemImm(at32(&entry.reg), e.reg);
				x86MovMemImm(at32(&entry.fieldMask), int32_t(e.fieldMask));
				for (int f = 0; f < FlagCount; ++f)
					if (m_snapshot[i][f] != NoStore)
						m_dead[m_snapshot[i][f]] = false;
			}
			else if (!e.busy && wasBusy)
				x86MovMemImm(at32(&entry.busy), 0);
		}
	}

	// The pipeline model's hooks beside VuPipeEmitter's.
	friend class VuPipeModel<TimedBlock>;
	friend class VuPipeEmitter<TimedBlock>;
	void fmacRetiring(int) {}
	void flagSuperseded(Flag) {}
	void storeFlag(Flag flag, const void* src) { land(flag, src); }

	void stallRetired(int i)
	{
		const FmacPipeEntry& entry = m_vu.fmacPipe[i];
		land(FlagMac, &entry.macflag);
		land(FlagStatus, &entry.statusflag);
		land(FlagClip, &entry.clipflag);
	}

	// The flags of the pair into the entry (dead unless a landing or the version's end reads them).
	void inserted(int i)
	{
		const FmacPipeEntry& entry = m_vu.fmacPipe[i];
		const uint32_t* const fields[FlagCount][2] = {{&entry.macflag, &m_vu.macflag}, {&entry.statusflag, &m_vu.statusflag},
			{&entry.clipflag, &m_vu.clipflag}};
		m_inserted[i] = true;
		for (int f = 0; f < FlagCount; ++f)
		{
			const uint32_t id = removable([&] {
				if (f == FlagStatus)
					mergeStatus();
				copy32(fields[f][0], fields[f][1]);
			});
			m_dead[id] = true;
			m_snapshot[i][f] = id;
		}
		m_mac.readers.push_back(m_snapshot[i][FlagMac]);
		m_status.readers.push_back(m_snapshot[i][FlagStatus]);
		m_snapshotAt[i] = m_flagWrites;
	}

	// The countdown into the register file: before the branch operations and the routines, the
	// program's finish and the version's exits.
	void flushBackupCountdown() { m_countdown.Flush(m_vu); }

	// The EFU forms' MXCSR word stays loaded from one EFU operation to the next while the pairs
	// between need neither the native word (FMAC arithmetic and the other upper operations) nor
	// the caller's (XGKICK, the program's end, the block's exits): each switch of the word costs
	// far more on the host than the operations around it. The interpreter's routines give the
	// same results under either word; the integer, move, memory, flag and branch emitters use
	// no float arithmetic.
	void useEfuMxcsr(bool efu)
	{
		if (efu == m_efuMxcsr)
			return;
		ldmxcsr(efu ? &vuEfuMxcsr : &nativeMxcsr);
		m_efuMxcsr = efu;
	}

	// backupRead: the VI write backup a lower write of this pair makes may be read (a branch or a
	// routine in the next pair, or the version's end while the countdown runs); else it is left out.
	void emitPair(const SvuInstruction& inst, bool branchPair, bool delaySlot, bool last, uint32_t pairsAfter, bool backupRead);
	void emitXgkick(const SvuInstruction& inst, bool last, uint32_t pairsAfter);
	void flushXgkick();
	// A jump to the child's code for the state the block leaves.
	void jumpToChild(SvuBlock* child, const PipeKey& key);

	ProgramEmit& m_program;
	SvuBlock& m_block;
	uint32_t m_index;
	MvuBackupCountdown m_countdown; // not known at the entry
	uint32_t m_backupReg = 0; // the VI register of the backup while the countdown runs
	// The block ends in a B, BAL or conditional branch and its delay slot, with no E bit: entered
	// with no branch pending (as every timed version is), the branch sets TPC for the block's end
	// and the countdown stays 0.
	bool m_knownBranch = false;
	bool m_endPending = false; // the previous pair had the E bit
	int m_kickDelay = 0;       // entries until the scheduled XGKICK transfer
	bool m_ended = false;
	int32_t m_cycleBase = 0; // cycles already added to the unit's cycle
	Landing m_landings[FlagCount];
	bool m_efuMxcsr = false; // vuEfuMxcsr is loaded, not nativeMxcsr
	const VuPipeModelState m_entry;
	const TimedPlan* m_plan;
	std::vector<bool> m_dead;
	uint32_t m_nextStore = 0;
	bool m_inserted[8] = {};                   // the entry's value comes from an insert of this version
	uint32_t m_snapshot[8][FlagCount];         // the copies of that insert, by flag (NoStore: none)
	uint32_t m_snapshotAt[8] = {};             // m_flagWrites at that insert
	uint32_t m_flagWrites = 0;                 // operations emitted that may write the flags
	std::vector<std::pair<uint32_t, uint32_t>> m_reads; // a landing and the insert's copy it reads
	FlagValue m_mac, m_status;
	std::vector<FlagValue> m_macOverwritten, m_statusOverwritten; // by the next native operation, unread
	uint32_t m_nextUpdate = 0;    // status updates numbered in emission order
	bool m_statusDeferred = false; // EBX holds updates not merged yet
	// The register xmm0 holds as the register file does (mvuEmitUpper's xmm0Holds): kept from one
	// upper operation to the next while the code between uses no XMM register and calls nothing.
	int32_t m_xmm0 = -1;
};

TimedPlan TimedBlock::plan() const
{
	TimedPlan plan;
	plan.dead = m_dead;
	for (const auto& read : m_reads)
		if (!plan.dead[read.first])
			plan.dead[read.second] = false;
	const std::vector<bool> stores = plan.dead;
	const auto unread = [&](const FlagValue& v) {
		return !v.read && std::all_of(v.readers.begin(), v.readers.end(), [&](uint32_t id) { return stores[id]; });
	};
	for (const FlagValue& v : m_macOverwritten)
		if (unread(v))
			plan.dead[v.id] = true;
	plan.defer.assign(m_nextUpdate, false);
	for (const FlagValue& v : m_statusOverwritten)
		if (unread(v))
			plan.defer[v.id] = true;
	return plan;
}

// An upper operation of the version: the FMAC forms' MAC store left out where the plan found it
// dead, their status update deferred where it says so.
void TimedBlock::emitUpper(uint32_t upper)
{
	const VuOpRoutine routine = upperRoutine(m_index, upper);
	if (routine == vuUndefinedOp)
		return; // the upper NOP among them: nothing, xmm0 keeps what it holds
	MicroVuState& state = upperState(m_index);
	const bool setsStatus = svuEmitSwitches.upper && mvuUpperSetsStatus(upper);
	// OPMULA and OPMSUB keep w's MAC bits: they read the value before them.
	const bool outer = (upper & 0x3f) == 0x2e || (upper & 0x7ff) == 0x2fe;
	const bool writesMac = setsStatus && !outer;
	const uint32_t update = setsStatus ? m_nextUpdate++ : NoStore;
	const bool defer = setsStatus && m_plan && m_plan->defer[update];
	if (setsStatus && !defer)
		mergeStatus(); // on the routine's path too
	else if (defer && !m_statusDeferred)
		x86Xor(ebx, ebx);
	MvuMacStore macStore{false, nullptr, 0};
	const uint32_t macId = writesMac ? m_nextStore++ : NoStore;
	if (writesMac)
	{
		m_dead.resize(m_nextStore, false);
		macStore.skip = m_plan && m_plan->dead[macId];
		svuSkippedMacStores += macStore.skip ? 1 : 0;
	}
	if (outer)
		m_mac.read = true;
	state.deferStatusUpdate = defer ? 1 : 0;
	const bool native = svuEmitSwitches.upper && mvuEmitUpper(state, upper, routine, false, &m_xmm0, writesMac ? &macStore : nullptr);
	state.deferStatusUpdate = 0;
	if (native)
	{
		if (writesMac)
		{
			if (m_mac.id != NoStore && !m_mac.read)
				m_macOverwritten.push_back(m_mac);
			m_mac = FlagValue{macId, false, {}};
		}
		if (setsStatus)
		{
			if (m_status.id != NoStore && !m_status.read)
				m_statusOverwritten.push_back(m_status);
			m_status = FlagValue{update, false, {}};
		}
		m_statusDeferred = m_statusDeferred || defer;
		svuDeferredStatusUpdates += defer ? 1 : 0;
		return;
	}
	m_xmm0 = -1;
	if (svuEmitSwitches.upper && svuEmitOtherUpper(m_vu, upper, routine))
		return; // MAX, MINI, ABS, CLIP, FTOI and ITOF leave the MAC and status flags alone
	macAndStatusRead();
	m_mac = {};
	m_status = {};
	callRoutine(m_vu, upper, routine);
}

// XGKICK of VU1: the pipelines drain at the pair and the packet goes at once, as the interpreter's
// routine does, so it holds the stores made until then and none of the next pair. With
// XgKickHack the transfer waits min(n, 4) - 1 further entries (n the pairs after the XGKICK in the
// block; at once in the block's last pair). VU0 has no GIF path: no operation.
void TimedBlock::emitXgkick(const SvuInstruction& inst, bool last, uint32_t pairsAfter)
{
	if (m_index == 0)
		return;
	if (m_kickDelay)
		flushXgkick();
	++m_flagWrites; // the pair's upper operation ran before the drain's landings
	pipes().waitEmpty();
	x86MovExtendLoad16(false, eax, X86Indirect16::FromPointer(&m_vu.VI[(inst.lower >> 11) & 15].US[0]));
	x86MovStore(at32(&svuXgkickAddress), eax);
	if (last || !g_emuConfig.Gamefixes.XgKickHack)
		flushXgkick();
	else
		m_kickDelay = int(std::min<uint32_t>(pairsAfter, 4));
}

void TimedBlock::flushXgkick()
{
	m_kickDelay = 0;
	++m_flagWrites;
	observeAllFlags();
	useEfuMxcsr(false);
	x86MovLoad(ecx, at32(&svuXgkickAddress));
	ldmxcsr(&hostMxcsr);
	call(reinterpret_cast<const void*>(vuXgkickTransfer));
	ldmxcsr(&nativeMxcsr);
	m_xmm0 = -1;
}

void TimedBlock::emitPair(const SvuInstruction& inst, bool branchPair, bool delaySlot, bool last, uint32_t pairsAfter, bool backupRead)
{
	VuRegisterFile& vu = m_vu;
	const uint32_t upper = inst.upper;
	// TPC is read only by the branch routines and after the block (a known branch sets it for the
	// block's end itself).
	if ((last || branchPair) && !m_knownBranch)
		x86MovMemImm(at32(&vu.VI[VuRegTpc].UL[0]), int32_t(inst.pc + 8));
	if (m_index == 0 && (upper & VuUpperM))
		x86Or(at32(&vu.flags), 2);

	const PairPlan p = planPair(m_index, vu, inst);
	if (p.uu.pipe == VuPipeFmac)
		pipes().testReads(p.uu);
	if (!p.iBit)
	{
		if (p.lu.pipe == VuPipeFmac)
			pipes().testReads(p.lu);
		else if (p.lu.pipe == VuPipeFdiv)
			pipes().wait(true);
		else if (p.lu.pipe == VuPipeEfu)
			pipes().wait(false);
	}
	observeFlags(p.uu.viRead | p.uu.viWrite | p.lu.viRead | p.lu.viWrite);
	if (upperRoutine(m_index, upper) != vuUndefinedOp)
		useEfuMxcsr(false);
	// The divider's native form cuts its double-precision result under the blocks' own word.
	if (!p.iBit && svuEmitSwitches.efu && isDividerOp(inst.lower))
		useEfuMxcsr(false);
	const uint8_t* const opsStart = x86EmitPtr;
	std::function<void()> lowerOp;
	bool backupLeftOut = false;
	if (!p.iBit && (inst.lower & 0xFE0007FFu) == 0x800006FCu)
		lowerOp = [&] {
			emitXgkick(inst, last, pairsAfter);
			m_xmm0 = -1;
		};
	else if (!p.iBit && svuEmitSwitches.efu && vuHasEfuEmitter(inst.lower))
		lowerOp = [&] {
			useEfuMxcsr(true);
			vuEmitEfuOp(vu, m_index, inst.lower, true);
			m_xmm0 = -1;
		};
	else if (branchPair && m_knownBranch)
		lowerOp = [&] {
			const int32_t backupReg = m_countdown.known < 0 ? SvuBackupUnknown : m_countdown.known == 0 ? -1 : int32_t(m_backupReg);
			svuEmitTimedBranch(m_index, vu, inst.pc, inst.lower, backupReg); // general registers alone
		};
	else
		lowerOp = [&] { backupLeftOut = emitLowerOp(m_index, vu, inst.pc, inst.lower, &m_xmm0, backupRead); };
	const bool lowerReadsFlags = !p.iBit && !leavesMacAndStatus(inst.lower);
	emitPairOps(
		m_index, vu, inst, p,
		[&] {
			if (lowerReadsFlags)
				macAndStatusRead();
			if (lowerReadsFlags || isBranchWord(inst.lower))
				flushBackupCountdown();
			if (p.keepVf)
				m_xmm0 = -1; // the register file holds the VF register as it was before the upper operation
			lowerOp();
		},
		[&] { emitUpper(upper); });
	// The pair's copies of the upper operation's VF register change the register file beside xmm0.
	if (p.keepVf)
		m_xmm0 = -1;
	if (x86EmitPtr != opsStart)
		++m_flagWrites; // any operation may have written the flags (a pair of NOPs emits nothing)
	if (!p.iBit && !p.discardLower && mvuLowerBackupWrite(inst.lower))
	{
		m_countdown.known = 2; // the operation starts the VI write backup
		m_backupReg = mvuLowerBackupWrite(inst.lower);
		if (!backupLeftOut)
			m_countdown.stored = 2;
	}

	if (p.uu.pipe == VuPipeFmac)
		pipes().insert(p.uu);
	if (!p.iBit)
	{
		if (p.lu.pipe == VuPipeFmac)
			pipes().insert(p.lu);
		else if (p.lu.pipe == VuPipeFdiv && (p.lu.viWrite & VuUseQ))
			pipes().start(true, p.lu.cycles);
		else if (p.lu.pipe == VuPipeEfu && (p.lu.viWrite & VuUseP))
			pipes().start(false, p.lu.cycles);
	}

	// The end of the pair: retirement, the VI backup, the branch countdown (a taken branch set it
	// to 2; its delay slot moves TPC to the target), the end countdown of an E bit.
	pipes().retireDue();
	m_countdown.PairEnd(m_vu);
	if ((branchPair || delaySlot) && !m_knownBranch)
		branchCountdownEnd(branchPair, delaySlot);
	if (m_endPending)
	{
		x86Add(at32(&vu.cycle), int32_t(m_pipe.cycle)); // add: the drain counts from here
		m_cycleBase = int32_t(m_pipe.cycle);
		storeFmacEntries();
		observeAllFlags();
		flushBackupCountdown();
		useEfuMxcsr(false);
		call(reinterpret_cast<const void*>(m_index ? vu1FinishProgram : vu0FinishProgram));
		m_xmm0 = -1;
		m_ended = true;
	}
	if (upper & VuUpperE)
		m_endPending = true;
	m_pipe.cycle += 1;
}

void TimedBlock::emit()
{
	const std::vector<const SvuInstruction*> pairs = pairsOf(m_block);
	const uint32_t n = uint32_t(pairs.size());
	const X86Indirect32 left = at32(&svuCyclesLeft);
	BlockCode& code = m_program.code[&m_block];

	if (n >= 2 && svuEmitSwitches.flow)
	{
		const SvuInstruction& branch = *pairs[n - 2];
		const uint32_t op = branch.lower >> 25;
		m_knownBranch = !(branch.upper & VuUpperI) && (op == 0x20 || op == 0x21 || op == 0x28 || op == 0x29 || (op >= 0x2C && op <= 0x2F));
		for (const SvuInstruction* inst : pairs)
			m_knownBranch = m_knownBranch && !(inst->upper & VuUpperE);
	}
	// Budget for every pair, else the per-pair code.
	x86Cmp(left, int32_t(n));
	X86ForwardJump32 perPair(X86CondCode::L);
	patchRel32(perPair.End, code.perPair);
	for (uint32_t i = 0; i < n; ++i)
	{
		const SvuInstruction& inst = *pairs[i];
		const bool branchPair = !(inst.upper & VuUpperI) && (inst.lower >> 25) >= 0x20 && (inst.lower >> 25) <= 0x2F;
		const bool delaySlot = i > 0 && !(pairs[i - 1]->upper & VuUpperI) && (pairs[i - 1]->lower >> 25) >= 0x20 &&
			(pairs[i - 1]->lower >> 25) <= 0x2F;
		const bool backupRead = i + 1 == n || (!(pairs[i + 1]->upper & VuUpperI) &&
			(isBranchWord(pairs[i + 1]->lower) || !leavesMacAndStatus(pairs[i + 1]->lower)));
		emitPair(inst, branchPair, delaySlot, i + 1 == n, n - 1 - i, backupRead);
		if (m_kickDelay && --m_kickDelay == 0)
			flushXgkick();
	}
	useEfuMxcsr(false); // blocks are entered with the native word
	macAndStatusRead(); // by the code after the version
	flushBackupCountdown();
	if (!m_ended)
		storeFmacEntries();
	if (int32_t(m_pipe.cycle) != m_cycleBase)
		x86Add(at32(&m_vu.cycle), int32_t(m_pipe.cycle) - m_cycleBase);
	x86Sub(left, int32_t(n));
	if (m_ended)
	{
		x86JumpTo(X86CondCode::Always, exitStub);
		return;
	}
	x86JumpTo(X86CondCode::LE, exitStub); // the budget is spent
	const PipeKey leaving = keyOf(m_pipe);
	const X86Indirect32 tpc = at32(&m_vu.VI[VuRegTpc].UL[0]);
	for (SvuBlock* child : m_block.children)
	{
		x86Cmp(tpc, int32_t(child->startPc));
		jumpToChild(child, leaving);
	}
	x86JumpTo(X86CondCode::Always, lookupStubs[m_index]);
}

void TimedBlock::jumpToChild(SvuBlock* child, const PipeKey& key)
{
	X86ForwardJump32 jump(X86CondCode::E);
	if (!m_plan)
		return; // the first pass: no jump is made from its code
	BlockCode& code = m_program.code[child];
	if (!code.timeable)
	{
		m_program.jumps.push_back({jump.End, child, -1});
		return;
	}
	for (size_t v = 0; v < code.versions.size(); ++v)
	{
		if (code.versions[v].key == key)
		{
			m_program.jumps.push_back({jump.End, child, int(v)});
			return;
		}
	}
	if (code.versions.size() >= MaxVersions)
	{
		m_program.jumps.push_back({jump.End, child, -1});
		return;
	}
	code.versions.push_back({key, nullptr});
	m_program.work.push_back({child, code.versions.size() - 1});
	m_program.jumps.push_back({jump.End, child, int(code.versions.size() - 1)});
}

// The per-pair code of a block, from its entry: the budget, the running bit and TPC after every
// pair; at the end a jump into the entry of the child TPC names, else the lookup of TPC.
void emitPerPairBlock(ProgramEmit& program, SvuBlock& b)
{
	const uint32_t index = program.index;
	VuRegisterFile& vu = index ? VU1 : VU0;
	const X86Indirect32 tpc = X86Indirect32::FromPointer(&vu.VI[VuRegTpc].UL[0]);
	const X86Indirect32 vpuStat = X86Indirect32::FromPointer(&VU0.VI[VuRegVpuStat].UL[0]);
	const X86Indirect32 left = X86Indirect32::FromPointer(&svuCyclesLeft);
	const uint32_t mask = index ? 0x3FF8 : 0xFF8;

	const std::vector<const SvuInstruction*> pairs = pairsOf(b);
	std::vector<X86ForwardJump32> toEnd;
	toEnd.reserve(pairs.size());
	b.pairEntries.clear();
	for (size_t n = 0; n < pairs.size(); ++n)
	{
		const SvuInstruction& inst = *pairs[n];
		// Each pair works on the register file alone: a run that left before it resumes here.
		b.pairEntries.push_back({inst.pc, x86EmitPtr});
		emitPair(index, inst);
		x86Sub(left, 1); // sub: one pair of budget
		x86JumpTo(X86CondCode::LE, exitStub);
		x86TestMemImm(vpuStat, int32_t(runningBit(index)));
		x86JumpTo(X86CondCode::E, exitStub);
		if (n + 1 < pairs.size())
		{
			x86Cmp(tpc, int32_t((inst.pc + 8) & mask));
			toEnd.emplace_back(X86CondCode::NE);
		}
	}
	for (const X86ForwardJump32& jump : toEnd)
		jump.SetTarget();
	for (SvuBlock* child : b.children)
	{
		x86Cmp(tpc, int32_t(child->startPc));
		X86ForwardJump32 jump(X86CondCode::E);
		program.jumps.push_back({jump.End, child, -1});
	}
	x86JumpTo(X86CondCode::Always, lookupStubs[index]);
}

// A block's entry from outside: its timed code for idle pipelines when nothing counts down, else
// the version that fits the pipelines as they are, else its per-pair code.
void emitBlockEntry(ProgramEmit& program, SvuBlock& b)
{
	VuRegisterFile& vu = program.index ? VU1 : VU0;
	BlockCode& code = program.code[&b];
	if (!code.timeable)
		return;
	x86MovLoad(eax, at32(&vu.branchCountdown));
	x86Or(eax, at32(&vu.endCountdown));
	for (const FmacPipeEntry& e : vu.fmacPipe)
		x86Or(eax, at32(&e.busy));
	x86Or(eax, at32(&vu.fdivPipe.busy));
	x86Or(eax, at32(&vu.efuPipe.busy));
	X86ForwardJump8 busy(X86CondCode::NE);
	x86Cmp(X86Indirect8::FromPointer(&vu.delayBranchPending), 0);
	X86ForwardJump32 idle(X86CondCode::E);
	program.jumps.push_back({idle.End, &b, 0});
	busy.SetTarget();
	x86MovRegImm(ecx, 1); // the version table, patched once it exists
	code.tableImm = x86EmitPtr - 4;
	call(reinterpret_cast<const void*>(program.index ? findVersion<1> : findVersion<0>));
	x86JmpReg(eax);
	code.versions.push_back({PipeKey{}, nullptr});
	program.work.push_back({&b, 0});
}
} // namespace

void svuEmitStubs()
{
	if (stubPage)
		return;
	// The native FMAC forms need DAZ; a word with bits the host lacks would fault in LDMXCSR.
	if (!hostCpu.Identified)
		hostCpu.Identify();
	if (mxcsrMask == MxcsrDefaultMask)
		hostCpu.ProbeMxcsrMask();
	nativeMxcsr &= mxcsrMask;
	stubPage = static_cast<uint8_t*>(HostVm::AllocExecPage());
	if (!stubPage)
		throw std::bad_alloc();
	std::memset(stubPage, 0xCC, 4096);
	uint8_t* const saved = x86EmitPtr;
	x86EmitPtr = stubPage;

	// Enter (code in ECX): the callee-saved registers and the stack pointer are kept, the stack
	// is aligned to 16 bytes for the calls generated code makes.
	enterStub = x86EmitPtr;
	for (uint8_t op : {0x55, 0x53, 0x56, 0x57}) // push ebp, ebx, esi, edi
		emitByte(op);
	x86MovStore(X86Indirect32::FromPointer(&savedEsp), esp);
	x86And(esp, -16);
	stmxcsr(&hostMxcsr);
	ldmxcsr(&nativeMxcsr);
	x86JmpReg(ecx);

	exitStub = x86EmitPtr;
	ldmxcsr(&hostMxcsr);
	x86MovLoad(esp, X86Indirect32::FromPointer(&savedEsp));
	for (uint8_t op : {0x5F, 0x5E, 0x5B, 0x5D}) // pop edi, esi, ebx, ebp
		emitByte(op);
	x86Ret();

	// Lookup of TPC's program from a block end: the caller's code may be anywhere in the cache,
	// so this stays outside it.
	for (uint32_t index : {0u, 1u})
	{
		VuRegisterFile& vu = index ? VU1 : VU0;
		lookupStubs[index] = x86EmitPtr;
		x86MovLoad(ecx, X86Indirect32::FromPointer(&vu.VI[VuRegTpc].UL[0]));
		x86MovRegImm(edx, int32_t(index));
		ldmxcsr(&hostMxcsr);
		x86CallRel32(reinterpret_cast<const void*>(lookup));
		ldmxcsr(&nativeMxcsr);
		x86JmpReg(eax);
	}
	x86EmitPtr = saved;
}

void svuEnter(uint8_t* code)
{
	using EnterFunction = void(QN_FASTCALL*)(uint8_t*);
	reinterpret_cast<EnterFunction>(enterStub)(code);
}

uint8_t* svuExitStub()
{
	return exitStub;
}

uint8_t* svuLookupStub(uint32_t index)
{
	return lookupStubs[index];
}

size_t svuProgramBytesBound(const std::vector<std::unique_ptr<SvuBlock>>& blocks)
{
	size_t bytes = 0;
	for (const std::unique_ptr<SvuBlock>& b : blocks)
		bytes += PerPairBytesPerPair * b->insts.size() + 256 + sizeof(VersionTable) + 16;
	return bytes;
}

void svuRecompileProgram(uint32_t index, std::vector<std::unique_ptr<SvuBlock>>& blocks)
{
	ProgramEmit program;
	program.index = index;
	if (const uint8_t* base = svuUnits[index].cacheBase)
		program.limit = base + SvuCacheBytes - 0x1000 - blocks.size() * (sizeof(VersionTable) + 16);
	for (const std::unique_ptr<SvuBlock>& b : blocks)
		program.code[b.get()].timeable = svuEmitSwitches.pairs && svuEmitSwitches.timed && timeable(*b);
	for (const std::unique_ptr<SvuBlock>& b : blocks)
	{
		alignCode();
		b->codeStart = x86EmitPtr;
		emitBlockEntry(program, *b);
		program.code[b.get()].perPair = x86EmitPtr;
		emitPerPairBlock(program, *b);
		b->codeEnd = x86EmitPtr;
	}
	// Versions for the states the blocks' ends hand on, as they are found.
	for (size_t w = 0; w < program.work.size(); ++w)
	{
		SvuBlock* const block = program.work[w].first;
		const size_t v = program.work[w].second;
		alignCode();
		BlockCode& code = program.code[block];
		code.versions[v].code = x86EmitPtr;
		const PipeKey key = code.versions[v].key;
		if (program.limit && x86EmitPtr + 256 + TimedBytesPerPair * block->insts.size() > program.limit)
		{
			// No room left in the cache: the version is the block's per-pair code.
			x86JumpTo(X86CondCode::Always, code.perPair);
			continue;
		}
		uint8_t* const start = x86EmitPtr;
		TimedBlock probe(program, *block, key, nullptr);
		probe.emit();
		const TimedPlan plan = probe.plan();
		x86EmitPtr = start;
		TimedBlock(program, *block, key, &plan).emit();
		++svuTimedVersions;
	}
	for (const PendingJump& j : program.jumps)
	{
		const BlockCode& code = program.code[j.block];
		patchRel32(j.end, j.version < 0 ? j.block->codeStart : code.versions[size_t(j.version)].code);
	}
	for (const std::unique_ptr<SvuBlock>& b : blocks)
	{
		const BlockCode& code = program.code[b.get()];
		if (!code.tableImm)
			continue;
		alignCode();
		VersionTable* table = reinterpret_cast<VersionTable*>(x86EmitPtr);
		x86EmitPtr += sizeof(VersionTable);
		std::memset(table, 0, sizeof(VersionTable));
		table->perPair = code.perPair;
		table->count = uint32_t(code.versions.size());
		for (size_t v = 0; v < code.versions.size(); ++v)
		{
			table->keys[v] = code.versions[v].key;
			table->codes[v] = code.versions[v].code;
		}
		const uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(table));
		std::memcpy(code.tableImm, &address, 4);
	}
}
