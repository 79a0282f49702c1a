// superVU emission driver: the entry, exit and lookup stubs, the pairs of every block (native or
// as calls of the interpreter's step), the per-pair budget, run and TPC checks, and the block
// ends that jump straight into the child TPC names.
#include "x86/superVU/SuperVuEmit.h"

#include "x86/microVU/MicroVuEmit.h"

#include "emitter/x86instructions.h"

#include "Utilities/VirtualMemory.h"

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

// --- Lower-only pairs ----------------------------------------------------------------------------

constexpr uint32_t UpperFlagBits = 0xF8000000; // I, E, M, D, T

// The upper word is a NOP with no flag bits.
bool plainUpperNop(uint32_t upper)
{
	return (upper & UpperFlagBits) == 0 && (upper & 0x7FF) == 0x2FF;
}

// A pair of an upper NOP and a lower operation outside the divider and the EFU is the lower
// operation (native or a direct call of its routine) between the step's FMAC tests and entry,
// then the step's end and the cycle: no upper operation, no stall of the other pipes.
bool emitLowerOnlyPair(uint32_t index, const SvuInstruction& inst)
{
	if (!svuEmitSwitches.lowerOnly || !plainUpperNop(inst.upper))
		return false;
	const VuRegUsage& usage = inst.usage[0];
	if (usage.pipe == VuPipeFdiv || usage.pipe == VuPipeEfu)
		return false;
	VuRegisterFile& vu = index ? VU1 : VU0;
	const bool fmac = usage.pipe == VuPipeFmac;
	x86MovMemImm(X86Indirect32::FromPointer(&vu.VI[VuRegTpc].UL[0]), int32_t(inst.pc + 8));
	if (fmac && (usage.vfRead0 || usage.vfRead1))
	{
		const uint32_t reads = uint32_t(usage.vfRead0) | uint32_t(usage.vfRead0Mask) << 8 | uint32_t(usage.vfRead1) << 16 |
			uint32_t(usage.vfRead1Mask) << 24;
		x86MovRegImm(ecx, int32_t(reads));
		x86CallRel32(reinterpret_cast<const void*>(index ? mvuFmacReads<1> : mvuFmacReads<0>));
	}
	const bool native = (svuEmitSwitches.integer && vuEmitIntegerOp(vu, inst.lower)) ||
		(svuEmitSwitches.moves && svuEmitNativeLower(index, vu, inst.lower));
	if (!native)
	{
		x86MovMemImm(X86Indirect32::FromPointer(&vu.code), int32_t(inst.lower));
		x86CallRel32(reinterpret_cast<const void*>(vuLowerOpTable[index][inst.lower >> 25]));
	}
	if (fmac)
	{
		x86MovRegImm(ecx, int32_t(uint32_t(usage.vfWrite) | uint32_t(usage.vfWriteMask) << 8 |
							   ((usage.viWrite & VuUseClip) ? 0x10000u : 0)));
		x86CallRel32(reinterpret_cast<const void*>(index ? mvuFmacInsert<1> : mvuFmacInsert<0>));
	}
	x86CallRel32(reinterpret_cast<const void*>(index ? vu1InterpPairEnd : vu0InterpPairEnd));
	x86EmitAluMemImm(0, X86Indirect32::FromPointer(&vu.cycle), 1); // add
	return true;
}

void emitPair(uint32_t index, const SvuInstruction& inst)
{
	if (!emitLowerOnlyPair(index, inst))
		x86CallRel32(reinterpret_cast<const void*>(index ? stepPair<1> : stepPair<0>));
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
	size_t n = 0;
	for (const SvuInstruction& inst : b.insts)
	{
		emitPair(index, inst);
		x86EmitAluMemImm(5, left, 1); // sub: one pair of budget
		x86JumpTo(X86CondCode::LE, exitStub);
		x86TestMemImm(vpuStat, int32_t(runningBit(index)));
		x86JumpTo(X86CondCode::E, exitStub);
		if (++n < b.insts.size())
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
	x86JmpReg(ecx);

	exitStub = x86EmitPtr;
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
		x86CallRel32(reinterpret_cast<const void*>(lookup));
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
