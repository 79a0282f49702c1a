// The EE recompiler's provider: code cache, lookup table with its page tables, reset, Execute,
// the dispatcher page, and the clearing of compiled code.
//
// Every 32-bit guest word of main RAM, ROM and ROM1 has a lookup slot holding the host code that
// starts there, recCompileEntry, or recCompileEntryMidBlock. All fixed-segment aliases of one
// physical word (kuseg's untranslated view, kseg0, kseg1) share a slot. A page the TLB maps onto
// memory otherwise gets slot pages of its own when code first compiles there, and its blocks
// check their words at every entry; a TLB write clears the pages it changes and maps them anew.
// Pages outside those ranges point at one shared slot page that holds the bad-PC entry, which
// runs such code through the interpreter, one instruction at a time.
//
// Generated code is left by the exit code only. Host routines it calls run inside a guard that
// keeps whatever they throw and longjmps back to Execute, which rethrows outside generated code.
#include "x86/ee/iR5900.h"

#include "x86/shared/RecBlockList.h"
#include "x86/shared/RecGuarded.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"
#include "ee/R5900.h"
#include "ee/R5900Exceptions.h"
#include "memory/EeRamProtect.h"
#include "memory/Memory.h"
#include "memory/vtlb.h"
#include "System/Base/Config.h"

#include "emitter/RecCodeReserve.h"
#include "emitter/x86cpu.h"
#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Locks.h"


#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <vector>

uint32_t recEeCacheMb = 64;
uint8_t* recEeCodePtr = nullptr;
uint32_t recEeMaxCompiledAddr = 0;
volatile int32_t recEeResetPending = 0;
volatile int32_t recEeResetDone = 0;
uint8_t recEeExecuting = 0;
uint32_t recEeSlotTarget = 0;
RecCodeReserve* recEeCodeReserve = nullptr;
RecBlockList recEeBlocks;

uintptr_t* recRamLut = nullptr;
uintptr_t* recRomLut = nullptr;
uintptr_t* recRom1Lut = nullptr;
RecLutPageTable<RecLutPageShift> recLutPages;

uint8_t* recDispatchAfterEventTest = nullptr;
uint8_t* recDispatchByPc = nullptr;
uint8_t* recCompileEntry = nullptr;
uint8_t* recCompileEntryMidBlock = nullptr;
uint8_t* recEnterGeneratedCode = nullptr;
uint8_t* recLeaveGeneratedCode = nullptr;
uint8_t* recBadPcEntry = nullptr;
uint8_t* recManualMismatchEntry = nullptr;
uint8_t* recManualOverflowEntry = nullptr;
uint32_t recSavedEbp = 0;
uint32_t recSavedEsp = 0;
alignas(4096) uint8_t recEeDispatcherPage[4096];

// The RAM copy of compiled main-RAM blocks (the block compiler's stale-code check).
VmBitmapReserve* recEeRamCopy = nullptr;

namespace
{
constexpr uint32_t LutBytes = 0x2440000;
constexpr uint32_t LutBlockBytes = 0x4000;

// Lookup table pages fill with the compile entry when they are committed, so an untouched slot
// always compiles and a decommit is a complete clear.
class RecLutReserve final : public VmBitmapReserve
{
public:
	using VmBitmapReserve::VmBitmapReserve;

protected:
	void OnCommittedBlock(void* blockAddr) override
	{
		VmBitmapReserve::OnCommittedBlock(blockAddr);
		uintptr_t* slots = static_cast<uintptr_t*>(blockAddr);
		const uintptr_t entry = uintptr_t(recCompileEntry);
		for (uint32_t i = 0; i < m_block_pages * HostPageSize / sizeof(uintptr_t); i++)
			slots[i] = entry;
	}
};

RecLutReserve* lutReserve = nullptr;

// The slots of every unmapped page: a page of bad-PC entries.
alignas(16) uintptr_t badPcSlots[VtlbPageSize / sizeof(uintptr_t)];
// The slots of every page with keys of its own that no code compiled in yet: compile entries.
alignas(16) uintptr_t unusedOwnSlots[VtlbPageSize / sizeof(uintptr_t)];
// Slot pages of TLB-mapped pages, handed out as code compiles there; a full pool asks for a reset.
constexpr uint32_t OwnSlotBytes = 0x400000;
RecLutReserve* ownLutReserve = nullptr;
std::unordered_map<uint32_t, uint32_t> ownSlotPages; // virtual page -> page of the pool
uint32_t ownSlotPagesUsed = 0;

RecCodeExit recEeExit;
bool stackFrameReported = false;

void recEeReserve();
void recEeShutdown();
void recEeProviderReset();
void recEeStep() {}
void recEeExecute();
void followPageMapChanges();
void recEePollExitRequest();

void recEeRethrowException(const Exception::BaseException& ex)
{
	ex.ThrowCopy();
}

void recEeRethrowCpuException(const Exception::Ps2Generic& ex)
{
	ex.ThrowCopy();
}

uint32_t recEeCacheReserveMb()
{
	return recEeCacheMb;
}

void recEeSetCacheReserveMb(uint32_t mb)
{
	recEeCacheMb = mb;
}

bool hostHasSsse3()
{
	return hostCpu.Features & HostCpuInfo::FeatureSsse3;
}

void alignEmitPtr()
{
	if (!hostHasSsse3())
		x86EmitPtr = reinterpret_cast<uint8_t*>((uintptr_t(x86EmitPtr) + 15) & ~uintptr_t(15));
}

void recEeReserveCache()
{
	recReserveCodeCache(recEeCodeReserve, recEeCacheMb, {L"R5900-32 Recompiler Cache", 0x400000, "EErec", 0x30000000, 16});
}

void recEeReserve()
{
	hostCpu.Detect();
	const char* missing = nullptr;
	if (!(hostCpu.Features & HostCpuInfo::FeatureMmx))
		missing = "MMX";
	else if (!(hostCpu.Features & HostCpuInfo::FeatureSse))
		missing = "SSE";
	else if (!(hostCpu.Features & HostCpuInfo::FeatureSse2))
		missing = "SSE2";
	if (missing)
	{
		Exception::HardwareDeficiency ex;
		ex.SetDiagMessage(wxString::Format(L"R5900-32 recompiler init failed: %s is not available.", missing));
		ex.SetDisplayMessage(wxString::Format(L"%s Extensions not found.  The R5900-32 recompiler requires a host CPU with MMX, SSE, and SSE2 extensions.", missing));
		throw ex;
	}
	recEeReserveCache();
}

void recEeShutdown()
{
	delete recEeCodeReserve;
	recEeCodeReserve = nullptr;
	delete recEeRamCopy;
	recEeRamCopy = nullptr;
	delete lutReserve;
	lutReserve = nullptr;
	delete ownLutReserve;
	ownLutReserve = nullptr;
	ownSlotPages.clear();
	ownSlotPagesUsed = 0;
	recEeBlocks.Reset();
	recRamLut = recRomLut = recRom1Lut = nullptr;
	std::free(recConstPool);
	recConstPool = recConstPoolPos = nullptr;
}

void recEeProviderReset()
{
	if (recEeExecuting)
		__atomic_exchange_n(&recEeResetPending, 1, __ATOMIC_SEQ_CST);
	else
		recEeReset();
}

void recEeExecute()
{
	recEeResetDone = 0;
	recEeExecuting = 1;
	// A cancellation unwinds without a way through generated frames (they carry no unwind
	// records): it is held off while they run and acted on at the caller's next cancellation point.
	Threading::ScopedCancelDisable noCancel;
	// Count leaves as the interpreter's would, caught up with the test points that found
	// nothing due.
	struct ExecutingGuard
	{
		~ExecutingGuard()
		{
			recEeExecuting = 0;
			eeCop0CountCatchUp();
		}
	} guard;
	// A savestate, a reset or another provider may have changed the machine since the last run.
	eeInterpTestAtNextBranch();
	followPageMapChanges();
	recRunGeneratedCode(recEeExit, recEnterGeneratedCode);
	if (const std::exception_ptr pending = recEeExit.Take())
	{
		try
		{
			std::rethrow_exception(pending);
		}
		catch (Exception::ExitCpuExecute&)
		{
		}
	}
}

void recEePollExitRequest()
{
	if (recEeResetDone || (eeInterpShouldLeaveExecution && eeInterpShouldLeaveExecution()))
		throw Exception::ExitCpuExecute();
}

// Runs f; an exception is kept and generated code is left. A thread exit cannot come from a
// cancellation (held off in Execute), only from a routine that ends its thread.
template <typename F>
void guarded(F f)
{
	recGuarded(
		f,
		[] {
			try
			{
				throw;
			}
			catch (const BaseR5900Exception&)
			{
				// A skipped access in a delay slot keeps the branch.
				if (cpuRegs.branch)
					cpuRegs.pc = recEeSlotTarget;
			}
			catch (...)
			{
			}
			recEeExit.Keep();
		},
		[] {
			cpuRegs.branch = 0;
			recEeExit.Leave();
		});
}

void recEeEventTestEntry()
{
	guarded([] {
		eeEventTest();
		recEePollExitRequest();
	});
}

void QN_FASTCALL recEeCompileBlockEntry(uint32_t pc)
{
	guarded([pc] { recEeCompileBlock(pc); });
}

// Code outside the lookup table's pages, or in handler pages: one instruction through the
// interpreter, as the interpreter runs it. A branch folds its cycles and runs its event test
// itself, so the dispatcher that follows is the one by pc (the condition branches do so only
// when the interpreter is the provider in use, which it is for the step).
void recEeBadPc()
{
	guarded([] {
		struct InterpreterStep
		{
			const EeCpuProvider* const saved = eeCpu;
			InterpreterStep() { eeCpu = &eeInterpCpu; }
			~InterpreterStep() { eeCpu = saved; }
		} step;
		eeCop0CountCatchUp();
		eeInterpExecOneInRun();
		// Code that runs here in a loop never reaches the event dispatcher, which polls.
		recEePollExitRequest();
	});
}

void QN_FASTCALL recStackFrameCheckFailed(uint32_t whichEbp, uint32_t value)
{
	if (stackFrameReported)
		return;
	stackFrameReported = true;
	Console.PrintError("EE recompiler: %s was 0x%08X at a dispatcher, restored from the entry frame",
		whichEbp ? "EBP" : "ESP", value);
}

// The lookup jumps' exits for a misaligned pc, pointed at the bad-PC entry once it exists.
std::vector<X86ForwardJump32> misalignedExits;

// A misaligned pc has no slot of its own: the interpreter runs it, as it fetches there.
void emitLookupJump()
{
	misalignedExits.push_back(
		recEmitLookupJump({&cpuRegs.pc, recLutPages.slots, RecLutPageShift, RecPcAlignTest::CopyThenTestEax}));
}

uint8_t* genDispatcherReg()
{
	uint8_t* start = x86EmitPtr;
	recEmitStackFrameCheck();
	emitLookupJump();
	return start;
}

uint8_t* genJitCompile()
{
	alignEmitPtr();
	uint8_t* start = x86EmitPtr;
	recEmitStackFrameCheck();
	x86MovLoad(ecx, X86Indirect::FromPointer(&cpuRegs.pc));
	x86CallRel32(reinterpret_cast<const void*>(recEeCompileBlockEntry));
	emitLookupJump();
	return start;
}

uint8_t* genJitCompileInBlock()
{
	alignEmitPtr();
	uint8_t* start = x86EmitPtr;
	x86JumpTo(X86CondCode::Always, recCompileEntry);
	return start;
}

uint8_t* genEnterRecompiledCode()
{
	alignEmitPtr();
	uint8_t* start = x86EmitPtr;
	x86Push(ebp);
	x86MovRegReg(ebp, esp);
	x86And(esp, int32_t(0xFFFFFFF0));
	x86Sub(esp, 0x20);
	x86MovStore(X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegMinusDisp(ebp, 12)), edi);
	x86MovStore(X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegMinusDisp(ebp, 8)), esi);
	x86MovStore(X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegMinusDisp(ebp, 4)), ebx);
	x86MovMemImm(X86Indirect32::FromAddressExpr(X86AddressExpr::FromRegDisp(esp, 12)), 0);
	uint8_t* exitImm = x86EmitPtr - 4;
	x86MovStore(X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegDisp(esp, 8)), ebp);
	x86Lea(ebp, X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegDisp(esp, 8)));
	x86MovStore(X86Indirect::FromPointer(&recSavedEsp), esp);
	x86MovStore(X86Indirect::FromPointer(&recSavedEbp), ebp);
	x86JumpTo(X86CondCode::Always, recDispatchByPc);

	alignEmitPtr();
	recLeaveGeneratedCode = x86EmitPtr;
	const uint32_t exitAddr = uint32_t(uintptr_t(recLeaveGeneratedCode));
	std::memcpy(exitImm, &exitAddr, 4);
	x86Leave();
	x86MovLoad(edi, X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegMinusDisp(ebp, 12)));
	x86MovLoad(esi, X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegMinusDisp(ebp, 8)));
	x86MovLoad(ebx, X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegMinusDisp(ebp, 4)));
	x86Leave();
	x86Ret();
	return start;
}

// Entries of the manual-block checks and of unmapped code: CALLs, so that the host routines see
// the aligned stack of generated code.
uint8_t* genCallEntry(const void* routine, const uint8_t* after)
{
	alignEmitPtr();
	uint8_t* start = x86EmitPtr;
	x86CallRel32(routine);
	if (after)
		x86JumpTo(X86CondCode::Always, after);
	return start;
}
}

namespace
{
// 16 bytes of data after the block that a manual-block check reads (a copy of a group of its
// words, or the mask of a window), and the address field of the instruction that reads them
// (none for the second half of a 32-byte group).
struct WordCheckGroup
{
	uint8_t* site;
	uint32_t words[4];
};
std::vector<WordCheckGroup> wordCheckGroups;

// The instruction just emitted reads 16 bytes of check data; any absolute address gives the
// encoding with its 32-bit field last, which is filled in once the data is emitted.
void addCheckData(const uint32_t* data)
{
	WordCheckGroup group{x86EmitPtr - 4, {}};
	std::memcpy(group.words, data, sizeof(group.words));
	wordCheckGroups.push_back(group);
}

X86Indirect checkDataOperand()
{
	return X86Indirect::FromPointer(recEeDispatcherPage);
}

// Blocks of eight words or more with AVX2: groups of 32 bytes (YMM0 and YMM1), the last ending
// with the block; VZEROUPPER leaves the upper halves clean for the SSE code that follows.
void emitWordCompare32(const uint32_t* words, uint32_t n)
{
	for (uint32_t g = 0; g * 8 < n; g++)
	{
		const uint32_t k = std::min(g * 8, n - 8);
		const X86RegYmm& reg = g ? ymm1 : ymm0;
		x86VexRegMem(X86Simd::MOVDQU, reg, X86Indirect::FromPointer(words + k));
		x86VexRegRegMem(X86Simd::PXOR, reg, reg, checkDataOperand());
		addCheckData(words + k);
		wordCheckGroups.push_back(WordCheckGroup{nullptr, {words[k + 4], words[k + 5], words[k + 6], words[k + 7]}});
		if (g)
			x86VexRegRegReg(X86Simd::POR, ymm0, ymm0, ymm1);
	}
	x86VexRegReg(X86Simd::PTEST, ymm0, ymm0);
	x86Vzeroupper();
}
}

void recEmitBlockWordCompare(const uint32_t* words, uint32_t n)
{
	const bool sse41 = hostCpu.Features & HostCpuInfo::FeatureSse41;
	if (n < 3 || (n < 4 && !sse41))
	{
		// A word that differs jumps to the end with ZF clear.
		std::vector<X86ForwardJump8> differ;
		for (uint32_t k = 0; k < n; k++)
		{
			if (k)
				differ.emplace_back(X86CondCode::NE);
			x86Cmp(X86Indirect32::FromPointer(words + k), int32_t(words[k]));
		}
		for (const X86ForwardJump8& jump : differ)
			jump.SetTarget();
		return;
	}
	if (n < 4)
	{
		// One 16-byte window over the block, the word outside it masked: it starts with the block
		// unless that window would cross a cache line (a slower load) or leave RAM, where the one
		// ending with the block does not (manual blocks lie in RAM).
		const uint32_t* const ram = reinterpret_cast<const uint32_t*>(eeMemory->mainRam);
		const uint32_t index = uint32_t(words - ram);
		const bool afterCrosses = (uintptr_t(words) & 63) > 48 || index + 4 > sizeof(eeMemory->mainRam) / 4;
		const uint32_t before = afterCrosses && index >= 4 - n ? 4 - n : 0;
		const uint32_t* const window = words - before;
		uint32_t mask[4] = {};
		for (uint32_t k = 0; k < n; k++)
			mask[before + k] = 0xFFFFFFFF;
		x86SimdMovLoad(X86Simd::MOVUPS, xmm0, X86Indirect::FromPointer(window));
		x86SimdRegMem(X86Simd::PXOR, xmm0, checkDataOperand());
		addCheckData(window);
		x86SimdRegMem(X86Simd::PTEST, xmm0, checkDataOperand());
		addCheckData(mask);
		return;
	}
	if (n >= 8 && (hostCpu.Features2 & HostCpuInfo::Feature2Avx2))
	{
		emitWordCompare32(words, n);
		return;
	}
	// Groups at every fourth word; the last ends with the block and may overlap the one before.
	for (uint32_t g = 0; g * 4 < n; g++)
	{
		const uint32_t k = std::min(g * 4, n - 4);
		const X86RegXmm& reg = g ? xmm1 : xmm0;
		x86SimdMovLoad(X86Simd::MOVUPS, reg, X86Indirect::FromPointer(words + k));
		// With SSE4.1 the differences gather in XMM0 and PTEST sets ZF when there are none;
		// else the equal words' masks do, for PMOVMSKB.
		x86SimdRegMem(sse41 ? X86Simd::PXOR : X86Simd::PCMPEQ.D, reg, checkDataOperand());
		addCheckData(words + k);
		if (g)
			x86SimdRegReg(sse41 ? X86Simd::POR : X86Simd::PAND, xmm0, xmm1);
	}
	if (sse41)
		x86SimdRegRegNoResult(X86Simd::PTEST, xmm0, xmm0);
	else
	{
		x86SimdRegReg(X86Simd::PMOVMSKB, eax, xmm0);
		x86Cmp(eax, 0xFFFF);
	}
}

void recEeEmitWordCheckData()
{
	if (wordCheckGroups.empty())
		return;
	x86AlignCode(16, true);
	for (const WordCheckGroup& group : wordCheckGroups)
	{
		const uint32_t address = uint32_t(uintptr_t(x86EmitPtr));
		if (group.site)
			std::memcpy(group.site, &address, sizeof(address));
		for (uint32_t word : group.words)
			x86Write32(word);
	}
	wordCheckGroups.clear();
}

void recEeDropWordCheckData()
{
	wordCheckGroups.clear();
}

void QN_FASTCALL recManualBlockMismatch(uint32_t key, uint32_t count);
void QN_FASTCALL recManualPageOverflow(uint32_t key, uint32_t count);

const EeCpuProvider eeRecCpu = {
	recEeReserve,
	recEeShutdown,
	recEeProviderReset,
	recEeStep,
	recEeExecute,
	recEePollExitRequest,
	recEeRethrowException,
	recEeRethrowCpuException,
	recEeClear,
	recEeCacheReserveMb,
	recEeSetCacheReserveMb,
};

void QN_FASTCALL recEeCallGuarded(void (*routine)())
{
	guarded(routine);
}

void recEeLeaveFromHost()
{
	recEeExit.Leave();
}

bool recLutMapped(uint32_t pc)
{
	return uintptr_t(recLutSlot(pc)) - uintptr_t(badPcSlots) >= sizeof(badPcSlots);
}

bool recLutSlotWritable(const uintptr_t* slot)
{
	return uintptr_t(slot) - uintptr_t(badPcSlots) >= sizeof(badPcSlots) &&
		   uintptr_t(slot) - uintptr_t(unusedOwnSlots) >= sizeof(unusedOwnSlots);
}

uint32_t recKeyAddress(uint32_t key)
{
	if (key < 0x20000000)
		return 0x80000000 | key;
	if (key >= 0xA0000000 && key < 0xC0000000)
		return key - 0xA0000000;
	return key;
}

namespace
{
// kseg0 and kseg1 translate by fixed rules; every other segment through the TLB.
bool tlbTranslated(uint32_t v)
{
	return (v & 0xC0000000) != 0x80000000;
}

// The slots of a physical address of RAM, ROM or ROM1, or null.
uintptr_t* sliceSlots(uint32_t p)
{
	if (p < 0x2000000)
		return recRamLut + p / 4;
	if (p >= 0x1FC00000 && p < 0x20000000)
		return recRomLut + (p - 0x1FC00000) / 4;
	if (p >= 0x1E000000 && p < 0x1E040000)
		return recRom1Lut + (p - 0x1E000000) / 4;
	return nullptr;
}

uint32_t ownKey(uint32_t v)
{
	return v < 0x20000000 ? v + 0xA0000000 : v;
}

uintptr_t* ownSlots(uint32_t index)
{
	return static_cast<uintptr_t*>(ownLutReserve->GetPtr()) + index * (VtlbPageSize / sizeof(uintptr_t));
}

// Page v's slots start at slots, its keys at key.
void setPage(uint32_t v, const uintptr_t* slots, uint32_t key)
{
	recLutPages.Set(v, slots, key);
}

void setBadPage(uint32_t v)
{
	setPage(v, badPcSlots, 0x80000000 | (v & 0x1FFFFFFF));
}

// Slots and keys of page v from the EE page map: kseg0, kseg1 and kuseg's untranslated view of
// RAM, ROM or ROM1 share the physical ones; any other page the TLB maps onto memory has its own.
struct PageMapping
{
	const uintptr_t* slots;
	uint32_t key;
};

PageMapping pageMapping(uint32_t v)
{
	const PageMapping bad{badPcSlots, 0x80000000 | (v & 0x1FFFFFFF)};
	if (!tlbTranslated(v) || !vtlbTables.virtPageMap)
	{
		// Without a page map, kuseg is taken as its untranslated view.
		const uint32_t p = tlbTranslated(v) ? (v < 0x20000000 ? v : 0xFFFFFFFF) : v & 0x1FFFFFFF;
		const uintptr_t* slots = p != 0xFFFFFFFF ? sliceSlots(p) : nullptr;
		return slots ? PageMapping{slots, p} : bad;
	}
	uint32_t host, id;
	if (vtlbLookup(v, host, id))
		return bad;
	if (v < 0x20000000 && vtlbTables.physPageMap[v >> VtlbPageShift] == host)
	{
		const uintptr_t* slots = sliceSlots(v);
		return slots ? PageMapping{slots, v} : bad;
	}
	const auto it = ownSlotPages.find(v >> VtlbPageShift);
	return {it != ownSlotPages.end() ? ownSlots(it->second) : unusedOwnSlots, ownKey(v)};
}

void mapPage(uint32_t v)
{
	const PageMapping m = pageMapping(v);
	setPage(v, m.slots, m.key);
}

void clearBlocks(uint32_t address, uint32_t count);

// Page v follows the page map; what was compiled under the mapping it had goes first (unless the
// caller cleared it). Jumps linked into kuseg's untranslated view of a page that no longer has it
// wait for blocks of that view no more.
void remapPage(uint32_t v, bool cleared)
{
	const uint32_t vp = v >> RecLutPageShift;
	const PageMapping m = pageMapping(v);
	const int32_t table = int32_t(uint32_t(uintptr_t(m.slots)) - v), keyOffset = int32_t(m.key - v);
	if (recLutPages.slots[vp] == table && recLutPages.keyOffset[vp] == keyOffset)
		return;
	if (!cleared && recLutMapped(v))
		clearBlocks(v, VtlbPageSize / 4);
	const bool wasUntranslated = v < 0x20000000 && recLutPages.keyOffset[vp] == 0;
	setPage(v, m.slots, m.key);
	if (wasUntranslated && keyOffset != 0)
		recEeBlocks.DropLinks(v, v + VtlbPageSize);
}

// After a clear of the range (a TLB write's): its TLB-translated pages follow the page map.
void remapTranslatedPages(uint32_t address, uint32_t count)
{
	const uint32_t first = address >> VtlbPageShift;
	const uint32_t last = uint32_t(address + (count ? count * 4 - 1 : 0)) >> VtlbPageShift;
	for (uint32_t vp = first;; vp++)
	{
		const uint32_t v = vp << VtlbPageShift;
		if (tlbTranslated(v))
			remapPage(v, true);
		if (vp == last || vp == RecLutPages - 1)
			break;
	}
}

// The page map's version the page tables were derived at.
uint32_t lutMapVersion = 0;

// The memory map changed by other means than a TLB write (a machine reset rebuilds it after the
// recompiler's reset): every page follows it, pages with their own keys dropping their blocks.
void followPageMapChanges()
{
	if (!recRamLut || lutMapVersion == vtlbMapVersion)
		return;
	lutMapVersion = vtlbMapVersion;
	for (const auto& [vp, index] : ownSlotPages)
		clearBlocks(vp << VtlbPageShift, VtlbPageSize / 4);
	for (uint32_t vp = 0; vp < RecLutPages; vp++)
		if (tlbTranslated(vp << RecLutPageShift))
			remapPage(vp << RecLutPageShift, false);
}
}

bool recLutOwnPage(uint32_t pc)
{
	if (uintptr_t(recLutSlot(pc)) - uintptr_t(unusedOwnSlots) >= sizeof(unusedOwnSlots))
		return true;
	const uint32_t v = pc & ~(VtlbPageSize - 1);
	if (ownSlotPagesUsed == OwnSlotBytes / VtlbPageSize)
	{
		__atomic_exchange_n(&recEeResetPending, 1, __ATOMIC_SEQ_CST);
		setBadPage(v);
		return false;
	}
	ownSlotPages[v >> VtlbPageShift] = ownSlotPagesUsed;
	setPage(v, ownSlots(ownSlotPagesUsed++), ownKey(v));
	return true;
}

namespace
{
RecLutReserve* newLutReserve(const wchar_t* name, uint32_t blockBytes, uint32_t bytes)
{
	RecLutReserve* reserve = new RecLutReserve(name);
	reserve->SetBlockSize(blockBytes);
	reserve->Reserve(bytes);
	if (!reserve->GetPtr())
	{
		delete reserve;
		throw Exception::OutOfMemory(name);
	}
	return reserve;
}
}

void recEeAllocLut()
{
	if (!recEeRamCopy)
	{
		recEeRamCopy = new VmBitmapReserve(L"R5900 RAM copy");
		recEeRamCopy->SetBlockSize(0x4000);
		recEeRamCopy->Reserve(0x2000000);
	}
	if (!recRamLut)
		lutReserve = newLutReserve(L"R5900 RAM LUT", LutBlockBytes, LutBytes);
	recRamLut = static_cast<uintptr_t*>(lutReserve->GetPtr());
	recRomLut = recRamLut + 0x2000000 / sizeof(uintptr_t);
	recRom1Lut = recRamLut + 0x2400000 / sizeof(uintptr_t);

	if (!ownLutReserve)
		ownLutReserve = newLutReserve(L"R5900 TLB page LUT", VtlbPageSize, OwnSlotBytes);
	// A reset decommits the pool after this (or finds nothing compiled since the last one): its
	// pages are handed out afresh.
	ownSlotPages.clear();
	ownSlotPagesUsed = 0;
	for (uint32_t vp = 0; vp < RecLutPages; vp++)
		mapPage(vp << RecLutPageShift);
	lutMapVersion = vtlbMapVersion;

	if (!recConstPool)
	{
		recConstPool = static_cast<uint8_t*>(std::aligned_alloc(16, RecConstPoolBytes));
		if (!recConstPool)
			throw Exception::OutOfMemory(L"R5900-32 SIMD Constants Buffer");
		recConstPoolPos = recConstPool;
	}
	recEeGenerateDispatchers();
	for (uintptr_t& slot : badPcSlots)
		slot = uintptr_t(recBadPcEntry);
	for (uintptr_t& slot : unusedOwnSlots)
		slot = uintptr_t(recCompileEntry);
	recMmxUsed = 0;
}

void recEeReset()
{
	recEeAllocLut();
	if (__atomic_exchange_n(&recEeResetDone, 1, __ATOMIC_SEQ_CST))
		return;
	__atomic_exchange_n(&recEeResetPending, 0, __ATOMIC_SEQ_CST);
	Console.PrintLineColored(ConsoleColour(10), "EE/iR5900-32 Recompiler Reset");
	if (recEeCodeReserve)
		recEeCodeReserve->Reset();
	recEeRamCopy->Reset();
	lutReserve->Reset();
	ownLutReserve->Reset();
	recEeMaxCompiledAddr = 0;
	std::memset(recConstPool, 0, RecConstPoolBytes);
	recConstPoolReset();
	recEeBlocks.Reset();
	eeRamResetProtection();
	recEeCodePtr = recEeCodeReserve ? recEeCodeReserve->GetPtr() : nullptr;
	x86EmitPtr = recEeCodePtr;
	recBranchState = 0;
	recMmxUsed = 0;
}

void recEmitStackFrameCheck()
{
	if (!g_emuConfig.Cpu.Recompiler.StackFrameChecks)
		return;
	const X86Reg32* regs[2] = {&ebp, &esp};
	const uint32_t* saved[2] = {&recSavedEbp, &recSavedEsp};
	for (int i = 0; i < 2; i++)
	{
		x86Cmp(*regs[i], X86Indirect::FromPointer(saved[i]));
		X86ForwardJump8 same(X86CondCode::E);
		x86MovRegImm(ecx, i == 0 ? 1 : 0);
		x86MovRegReg(edx, *regs[i]);
		x86CallRel32(reinterpret_cast<const void*>(recStackFrameCheckFailed));
		x86MovLoad(*regs[i], X86Indirect::FromPointer(saved[i]));
		same.SetTarget();
	}
}

void recEeGenerateDispatchers()
{
	recWriteDispatcherPage(recEeDispatcherPage, [] {
		misalignedExits.clear();
		recDispatchAfterEventTest = x86EmitPtr;
		x86CallRel32(reinterpret_cast<const void*>(recEeEventTestEntry));
		recDispatchByPc = genDispatcherReg();
		recCompileEntry = genJitCompile();
		recCompileEntryMidBlock = genJitCompileInBlock();
		recEnterGeneratedCode = genEnterRecompiledCode();
		recBadPcEntry = genCallEntry(reinterpret_cast<const void*>(recEeBadPc), recDispatchByPc);
		recManualMismatchEntry = genCallEntry(reinterpret_cast<const void*>(recManualBlockMismatch), nullptr);
		recManualOverflowEntry = genCallEntry(reinterpret_cast<const void*>(recManualPageOverflow), nullptr);
		for (const X86ForwardJump32& exit : misalignedExits)
			recSetJumpTarget(exit, recBadPcEntry);
	});
	recEeBlocks.defaultTarget = uintptr_t(recCompileEntry);
	// Linked jumps leave the pc unstored; a site without its block falls into the store of the
	// pc and the event dispatcher that follow it.
	recEeBlocks.missFallsThrough = true;
}

namespace
{
void clearBlocks(uint32_t address, uint32_t count)
{
	const uint32_t a = recBlockKey(address);
	if (a < 0x2000000 && a >= recEeMaxCompiledAddr)
		return;
	const uint32_t e = a + count * 4;
	int top = recEeBlocks.FindIndex(e - 4);
	if (top < 0)
		return;
	uint32_t lower = 0xFFFFFFFF, upper = 0;
	const uint32_t next = top + 1 < recEeBlocks.Count() ? recEeBlocks[top + 1].key : 0xFFFFFFFF;
	int runTop = top;
	int i = top;
	for (; i >= 0 && i < recEeBlocks.Count(); i--)
	{
		RecBlockEntry& b = recEeBlocks[i];
		const uint32_t bEnd = b.key + b.count * 4u;
		uintptr_t* slot = recLutSlot(recKeyAddress(b.key));
		if (slot == recCurLutSlot)
		{
			if (runTop > i)
				recEeBlocks.Remove(i + 1, runTop);
			runTop = i - 1;
			continue;
		}
		if (bEnd <= a)
		{
			lower = std::max(lower, bEnd);
			break;
		}
		lower = std::min(lower, b.key);
		upper = std::max(upper, bEnd);
		*slot = uintptr_t(recCompileEntryMidBlock);
	}
	if (runTop > i)
		recEeBlocks.Remove(i + 1, runTop);
	upper = std::min(upper, next);
	for (int j = 0; j < recEeBlocks.Count(); j++)
	{
		const RecBlockEntry& b = recEeBlocks[j];
		if (recLutSlot(recKeyAddress(b.key)) == recCurLutSlot)
			continue;
		const uint32_t bEnd = b.key + b.count * 4u;
		if ((b.key < a && bEnd > a) || (a <= b.key && b.key < e))
		{
			// The walk stopped below this block: it cannot run again after its code changed.
			Console.PrintError("Impossible block clearing failure");
			*recLutSlot(recKeyAddress(b.key)) = uintptr_t(recCompileEntry);
			recEeBlocks.Remove(j, j);
			j--;
		}
	}
	// Slot by slot: the pages of a range of own keys need not be neighbours.
	if (upper > lower && lower != 0xFFFFFFFF)
		for (uint32_t key = lower; key < upper; key += 4)
			if (uintptr_t* slot = recLutSlot(recKeyAddress(key)); recLutSlotWritable(slot))
				*slot = uintptr_t(recCompileEntry);
}
}


// The early-return bound holds the highest block key end compiled in main RAM, so a range is
// compared by its physical key whatever segment alias it was given in. The TLB-translated pages
// of the range follow the page map afterwards: a TLB write clears the pages it changed.
void recEeClear(uint32_t address, uint32_t count)
{
	recMmxUsed = 0;
	__asm__ volatile("emms");
	if (!recRamLut)
		return;
	if (recLutMapped(address))
		clearBlocks(address, count);
	remapTranslatedPages(address, count);
}
