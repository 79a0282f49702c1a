// superVU emission driver: the entry, exit and lookup stubs, the pairs of every block (decoded at
// compile time, or as calls of the interpreter's step), the per-pair budget, run and TPC checks,
// and the block ends that jump straight into the child TPC names.
#include "x86/superVU/SuperVuEmit.h"

#include "x86/microVU/MicroVuEmit.h"

#include "hw/EeHwRegisters.h"

#include "emitter/x86cpu.h"
#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>
#include <new>

int32_t svuCyclesLeft;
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

constexpr uint32_t BitI = 1u << 31;
constexpr uint32_t BitE = 1u << 30;
constexpr uint32_t BitM = 1u << 29;
constexpr uint32_t BitD = 1u << 28;
constexpr uint32_t BitT = 1u << 27;

// Round toward zero, flush to zero, denormals are zero, every exception masked: the native FMAC
// forms need it; the interpreter's routines give the same results under any MXCSR.
uint32_t nativeMxcsr = 0xffc0;
uint32_t hostMxcsr;

// The upper emitter reads only the unit index of its state.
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
	const uint32_t bits[2][3] = {{BitD, N ? 10u : 2u, N ? 9u : 1u}, {BitT, N ? 11u : 3u, N ? 10u : 2u}};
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

const X86SimdOpcode MxcsrOp = X86Simd::op(0, 0xAE);
void stmxcsr(const void* p) { x86SimdRegMem(MxcsrOp, ebx, X86Indirect::FromPointer(p)); } // 0F AE /3
void ldmxcsr(const void* p) { x86SimdRegMem(MxcsrOp, edx, X86Indirect::FromPointer(p)); } // 0F AE /2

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

void emitLowerOp(uint32_t index, VuRegisterFile& vu, uint32_t pc, uint32_t lower)
{
	const VuOpRoutine routine = lowerRoutine(index, lower);
	if ((lower & 0xFE0007FFu) == 0x800006FCu)
	{
		// XGKICK hands the packet to the GIF unit (and the GS plugin): under the caller's MXCSR.
		ldmxcsr(&hostMxcsr);
		callRoutine(vu, lower, routine);
		ldmxcsr(&nativeMxcsr);
		return;
	}
	if ((svuEmitSwitches.integer && vuEmitIntegerOp(vu, lower)) || (svuEmitSwitches.moves && svuEmitNativeLower(index, vu, lower, routine)) ||
		(svuEmitSwitches.flow && svuEmitNativeFlow(index, vu, pc, lower)) || (svuEmitSwitches.flags && svuEmitNativeFlagOp(vu, lower)))
		return;
	callRoutine(vu, lower, routine);
}

// A pair as the interpreter's step runs it, decoded at compile time: the flag bits, the stall
// tests of both halves, the upper operation, the lower one on the registers as they were before
// the upper one wrote them (a lower write of the upper's VF register or clip flag dropped), the
// pipeline entries, the step's end and the cycle.
void emitDecodedPair(uint32_t index, const SvuInstruction& inst)
{
	VuRegisterFile& vu = index ? VU1 : VU0;
	const uint32_t upper = inst.upper, lower = inst.lower;
	x86MovMemImm(at32(&vu.VI[VuRegTpc].UL[0]), int32_t(inst.pc + 8));
	if (upper & BitE)
		x86MovMemImm(at32(&vu.endCountdown), 2);
	if (index == 0 && (upper & BitM))
		x86EmitAluMemImm(1, at32(&vu.flags), 2); // or
	if (upper & (BitD | BitT))
	{
		x86MovRegImm(ecx, int32_t(upper));
		call(reinterpret_cast<const void*>(index ? stopBits<1> : stopBits<0>));
	}

	const VuRegUsage uu = usageOf(vu, index, upper, true);
	const bool iBit = (upper & BitI) != 0;
	const VuRegUsage lu = iBit ? VuRegUsage{} : usageOf(vu, index, lower, false);
	const uint32_t upperReads = uu.pipe == VuPipeFmac ? packedReads(uu) : 0;
	const uint32_t lowerReads = lu.pipe == VuPipeFmac ? packedReads(lu) : 0;
	if (upperReads || lowerReads)
		callWith(reinterpret_cast<const void*>(index ? fmacReads<1> : fmacReads<0>), upperReads, lowerReads);
	if (iBit)
	{
		emitUpperOp(index, vu, upper);
		x86MovMemImm(at32(&vu.VI[VuRegI].UL[0]), int32_t(lower));
	}
	else
	{
		if (lu.pipe == VuPipeFdiv)
			call(reinterpret_cast<const void*>(index ? fdivWait<1> : fdivWait<0>));
		else if (lu.pipe == VuPipeEfu)
			call(reinterpret_cast<const void*>(index ? efuWait<1> : efuWait<0>));

		bool discardLower = false;
		uint32_t keepVf = 0;
		bool keepClip = false;
		if (uu.vfWrite)
		{
			if (lu.vfWrite == uu.vfWrite)
				discardLower = true;
			else if (lu.vfRead0 == uu.vfWrite || lu.vfRead1 == uu.vfWrite)
				keepVf = uu.vfWrite;
		}
		if (uu.viRead & VuUseClip)
		{
			if (lu.viWrite & VuUseClip)
				discardLower = true;
			else if (lu.viRead & VuUseClip)
				keepClip = true;
		}
		if (keepVf)
			copy128(&savedVf[index], &vu.VF[keepVf]);
		if (keepClip)
			copy32(&savedClip[index], &vu.VI[VuRegClip].UL[0]);
		emitUpperOp(index, vu, upper);
		if (!discardLower)
		{
			if (keepVf)
			{
				copy128(&upperVf[index], &vu.VF[keepVf]);
				copy128(&vu.VF[keepVf], &savedVf[index]);
			}
			if (keepClip)
			{
				copy32(&upperClip[index], &vu.VI[VuRegClip].UL[0]);
				copy32(&vu.VI[VuRegClip].UL[0], &savedClip[index]);
			}
			emitLowerOp(index, vu, inst.pc, lower);
			if (keepVf)
				copy128(&vu.VF[keepVf], &upperVf[index]);
			if (keepClip)
				copy32(&vu.VI[VuRegClip].UL[0], &upperClip[index]);
		}
	}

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

void emitBlock(uint32_t index, SvuBlock& b)
{
	VuRegisterFile& vu = index ? VU1 : VU0;
	const X86Indirect32 tpc = X86Indirect32::FromPointer(&vu.VI[VuRegTpc].UL[0]);
	const X86Indirect32 vpuStat = X86Indirect32::FromPointer(&VU0.VI[VuRegVpuStat].UL[0]);
	const X86Indirect32 left = X86Indirect32::FromPointer(&svuCyclesLeft);
	const uint32_t mask = index ? 0x3FF8 : 0xFF8;

	while (uintptr_t(x86EmitPtr) & 15)
		emitByte(0xCC);
	b.codeStart = x86EmitPtr;
	std::vector<X86ForwardJump32> toEnd;
	toEnd.reserve(b.insts.size());
	const size_t pairs = size_t(std::count_if(b.insts.begin(), b.insts.end(), [](const SvuInstruction& i) { return !i.IsDummy(); }));
	size_t n = 0;
	for (const SvuInstruction& inst : b.insts)
	{
		if (inst.IsDummy())
			continue;
		emitPair(index, inst);
		x86EmitAluMemImm(5, left, 1); // sub: one pair of budget
		x86JumpTo(X86CondCode::LE, exitStub);
		x86TestMemImm(vpuStat, int32_t(runningBit(index)));
		x86JumpTo(X86CondCode::E, exitStub);
		if (++n < pairs)
		{
			x86EmitAluMemImm(7, tpc, int32_t((inst.pc + 8) & mask)); // cmp
			toEnd.emplace_back(X86CondCode::NE);
		}
	}
	for (const X86ForwardJump32& jump : toEnd)
		jump.SetTarget();
	for (SvuBlock* child : b.children)
	{
		x86EmitAluMemImm(7, tpc, int32_t(child->startPc)); // cmp
		b.childJumps.push_back(reinterpret_cast<uint8_t*>(x86JeRel32(0)));
	}
	x86JumpTo(X86CondCode::Always, lookupStubs[index]);
	b.codeEnd = x86EmitPtr;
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
	x86EmitAluRegImm(4, esp, -16); // and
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

void svuRecompileProgram(uint32_t index, std::vector<std::unique_ptr<SvuBlock>>& blocks)
{
	for (std::unique_ptr<SvuBlock>& b : blocks)
		emitBlock(index, *b);
	for (std::unique_ptr<SvuBlock>& b : blocks)
	{
		for (size_t i = 0; i < b->children.size(); ++i)
		{
			uint8_t* disp = b->childJumps[i];
			const int32_t rel = int32_t(b->children[i]->codeStart - (disp + 4));
			std::memcpy(disp, &rel, 4);
		}
	}
}
