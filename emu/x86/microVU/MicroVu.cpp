// microVU providers, unit lifecycle, generated dispatcher functions, state compare and the block
// compiler (see the design note in MicroVu.h).
#include "x86/microVU/MicroVu.h"

#include "x86/microVU/MicroVuEmit.h"
#include "x86/microVU/MicroVuRegAlloc.h"
#include "x86/microVU/Vu1Thread.h"

#include "emitter/RecCodeReserve.h"
#include "emitter/x86cpu.h"
#include "emitter/x86instructions.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include <wx/intl.h>

#include <cstring>
#include <vector>

MicroVuState mvuState0;
MicroVuState mvuState1;
MicroVu0Provider mvu0Cpu;
MicroVu1Provider mvu1Cpu;

namespace
{
constexpr uint32_t TpcSlot = VuRegTpc;

uint32_t runningBit(uint32_t unit) { return unit ? 0x100 : 0x1; }

using StartFunction = void(QN_FASTCALL*)(uint8_t* code);
using CompareFunction = uint32_t(QN_FASTCALL*)(const void* a, const void* b);

// The start function enters a compiled block with the stack aligned for calls into C++ (the
// caller's call left it 4 bytes off, 12 more make 16) and the blocks' MXCSR word loaded (the
// interpreter's routines and step run under either word; the compiler, called by the link and
// jump-search paths, gets the caller's word back for the call); the exit function undoes both
// and returns to the caller of the start function. Blocks use EAX, ECX and EDX, and EBX for the
// deferred status updates (0 at a block's entry and end), which the two functions keep for the
// caller.
void emitDispatchers(MicroVuState& mvu)
{
	x86EmitPtr = mvu.dispatcherPage;
	mvu.startFunction = x86EmitPtr;
	x86Push(ebx);
	x86Sub(esp, 8);
	mvuEmitEnterNativeMxcsr(mvu.vuIndex);
	x86Xor(ebx, ebx);
	x86JmpReg(ecx);
	mvu.exitFunction = x86EmitPtr;
	mvuEmitLeaveNativeMxcsr(mvu.vuIndex);
	x86Add(esp, 8);
	x86Pop(ebx);
	x86Ret();

	// mvuStateCompare (ECX, EDX): 15 when the 160 bytes are equal.
	mvu.stateCompare = x86EmitPtr;
	std::vector<X86ForwardJump32> differ;
	differ.reserve(40);
	for (int32_t offset = 0; offset < 160; offset += 4)
	{
		x86MovLoad(eax, X86Indirect32(ecx).Build(0, offset, ecx, x86Empty32));
		x86Cmp(eax, X86Indirect32(edx).Build(0, offset, edx, x86Empty32));
		differ.emplace_back(X86CondCode::NE);
	}
	x86MovRegImm(eax, 15);
	x86Ret();
	for (const X86ForwardJump32& jump : differ)
		jump.SetTarget();
	x86MovRegImm(eax, 0);
	x86Ret();

	mvu.stepFunction = x86EmitPtr;
	x86CallRel32(reinterpret_cast<const void*>(mvu.vuIndex ? mvuStepPair<1> : mvuStepPair<0>));
	x86Sub(X86Indirect32::FromPointer(&mvu.cyclesLeft), 1);
	x86JumpTo(X86CondCode::Always, mvu.exitFunction);
}

[[noreturn]] void throwMissing(uint32_t index, const char* feature)
{
	throw Exception::HardwareDeficiency()
		.SetDiagMessage(wxString::Format(L"microVU%d recompiler init failed: %s is not available.", int(index), feature))
		.SetDisplayMessage(wxString::Format(
			wxGetTranslation(L"%s Extensions not found.  microVU requires a host CPU with MMX, SSE, and SSE2 extensions."),
			feature));
}
} // namespace

uint32_t mvuStateCompare(const MicroVuState& mvu, const MvuPipelineState& a, const MvuPipelineState& b)
{
	return reinterpret_cast<CompareFunction>(mvu.stateCompare)(&a, &b);
}

// One instruction pair as the interpreter provider steps it: TPC masked to micro memory, the
// interpreter's step, one cycle.
template <int N>
void QN_FASTCALL mvuStepPair()
{
	VuRegisterFile& vu = N ? VU1 : VU0;
	vu.VI[TpcSlot].UL[0] &= N ? 0x3fff : 0xfff;
	if (N)
		vu1InterpStep();
	else
		vu0InterpStep();
	vu.cycle += 1;
}

template void QN_FASTCALL mvuStepPair<0>();
template void QN_FASTCALL mvuStepPair<1>();

// --- Lifecycle -----------------------------------------------------------------------------------

void MicroVuState::Init(uint32_t index)
{
	if (!hostCpu.Identified)
		hostCpu.Identify();
	if (!(hostCpu.Features & HostCpuInfo::FeatureMmx))
		throwMissing(index, "MMX");
	if (!(hostCpu.Features & HostCpuInfo::FeatureSse))
		throwMissing(index, "SSE");
	if (!(hostCpu.Features & HostCpuInfo::FeatureSse2))
		throwMissing(index, "SSE2");
	// The native FMAC forms need DAZ: the MXCSR bits the host implements.
	if (mxcsrMask == MxcsrDefaultMask)
		hostCpu.ProbeMxcsrMask();

	std::memset(&block, 0, size_t(reinterpret_cast<uint8_t*>(&lastPipelineState + 1) - reinterpret_cast<uint8_t*>(&block)));
	vuIndex = index;
	macroMode = 0;
	cacheMb = MvuCacheMbMax;
	cacheBase = dispatcherPage = startFunction = exitFunction = stateCompare = stepFunction = nullptr;
	microMemBytes = programBytes = index ? 16384 : 4096;
	programWords = programBytes / 4;
	programWordMask = programWords - 1;
	ReserveCache();
	dispatcherPage = static_cast<uint8_t*>(HostVm::AllocExecPage());
	if (!dispatcherPage)
	{
		delete codeReserve; // nothing of a failed Init stays behind
		codeReserve = nullptr;
		cacheBase = nullptr;
		throw Exception::OutOfMemory(index ? L"Micro VU1 Dispatcher" : L"Micro VU0 Dispatcher");
	}
	std::memset(dispatcherPage, 0xcc, 4096);
	// Generated once: the page is never rewritten while generated code of the unit may run it.
	emitDispatchers(*this);
	delete xmmAllocator;
	xmmAllocator = new VuXmmAllocator(int(index));
}

void MicroVuState::ReserveCache()
{
	codeReserve = new RecCodeReserve(wxString::Format(L"Micro VU%u Recompiler Cache", unsigned(vuIndex)), 0);
	codeReserve->SetProfilerName(wxString::Format(L"mVU%urec", unsigned(vuIndex)));
	cacheBase = static_cast<uint8_t*>(codeReserve->Reserve(size_t(cacheMb) << 20, vuIndex ? 0x40000000 : 0x3c000000, 0));
	if (!cacheBase)
	{
		std::unique_ptr<RecCodeReserve> failed(codeReserve);
		codeReserve = nullptr;
		failed->ThrowIfUnmapped();
	}
}

void MicroVuState::Reset(bool decommit)
{
	if (decommit)
		codeReserve->Reset();
	std::memset(&lastPipelineState, 0, sizeof(lastPipelineState));
	copyState = -1;
	clearedSinceHit = 1;
	programCount = 0;
	codePos = cacheStart = cacheBase;
	cacheLimit = cacheBase + (size_t(cacheMb) - 3) * (1u << 20);
	FreePrograms(false);
}

void MicroVuState::Close()
{
	delete codeReserve;
	codeReserve = nullptr;
	cacheBase = nullptr;
	if (dispatcherPage)
		HostVm::FreeExecPage(dispatcherPage);
	dispatcherPage = startFunction = exitFunction = stateCompare = stepFunction = nullptr;
	FreePrograms(true);
}

// --- Providers -----------------------------------------------------------------------------------

MicroVuProvider::MicroVuProvider(int index)
{
	isInterpreter = 0;
	vuIndex = index;
}

MicroVuProvider::~MicroVuProvider()
{
	Shutdown();
}

void MicroVuProvider::Reserve()
{
	if (m_reserved.exchange(1) != 0)
		return;
	try
	{
		State().Init(uint32_t(vuIndex));
	}
	catch (...)
	{
		// Never left marked reserved while half initialised.
		m_reserved.store(0);
		throw;
	}
	useCount = 1;
	// The VU1 thread starts once, with the first reservation of microVU1, and then stays.
	if (vuIndex == 1)
		vu1Thread.StartOnce();
}

void MicroVuProvider::Shutdown()
{
	if (vuIndex == 1)
		vu1Thread.WaitForIdle();
	if (m_reserved.exchange(0) != 1)
		return;
	State().Close();
	useCount = 0;
}

void MicroVuProvider::Reset()
{
	if (vuIndex == 1)
		vu1Thread.WaitForIdle();
	if (IsReserved())
		State().Reset(true);
}

void MicroVuProvider::Execute(int32_t cycles)
{
	const uint32_t bit = runningBit(uint32_t(vuIndex));
	if (!IsReserved() || !(vuRunStat(vuIndex) & bit))
		return;
	MicroVuState& mvu = State();
	VuRegisterFile& vu = mvu.Regs();
	// Budget and stop rules of the interpreter provider: a unit that stopped with a branch or
	// an end still counting down finishes that one pair.
	while (cycles > 0)
	{
		if (!(vuRunStat(vuIndex) & bit))
		{
			if (vu.branchCountdown || vu.endCountdown)
				(vuIndex ? mvuStepPair<1> : mvuStepPair<0>)();
			return;
		}
		uint8_t* code = vuIndex ? mvu1FindProgram(vu.VI[TpcSlot].UL[0], cycles) : mvu0FindProgram(vu.VI[TpcSlot].UL[0], cycles);
		reinterpret_cast<StartFunction>(mvu.startFunction)(code);
		cycles = mvu.cyclesLeft;
	}
}

void MicroVuProvider::Clear(uint32_t, uint32_t)
{
	if (!IsReserved())
		return;
	MicroVuState& mvu = State();
	if (mvu.clearedSinceHit)
		return;
	mvu.clearedSinceHit = 1;
	std::memset(&mvu.lastPipelineState, 0, sizeof(mvu.lastPipelineState));
	for (uint32_t i = 0; i < mvu.PairCount(); ++i)
		mvu.hitCache[i] = {nullptr, nullptr};
}

uint32_t MicroVuProvider::CacheReserveMb() const
{
	return State().cacheMb;
}

void MicroVuProvider::SetCacheReserveMb(uint32_t mb)
{
	MicroVuState& mvu = State();
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("microVU%d: Changing cache size [%dmb]", int(vuIndex), int(mb));
	mvu.cacheMb = mb > MvuCacheMbMax ? MvuCacheMbMax : mb < MvuCacheMbMin ? MvuCacheMbMin : mb;
	if (!IsReserved())
		return;
	delete mvu.codeReserve;
	mvu.codeReserve = nullptr;
	mvu.ReserveCache();
	// The old cache is gone: drop the programs that point into it right away.
	mvu.Reset(false);
}
