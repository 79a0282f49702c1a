// The dispatch pieces the EE and IOP recompilers share: the lookup table's page table, the
// lookup jump, the dispatcher page, the way in and out of generated code and the code cache's
// reservation.
#pragma once

#include "emitter/x86instructions.h"

#include <csetjmp>
#include <cstdint>
#include <exception>

class RecCodeReserve;

// One entry per guest page of 1 << Shift bytes, derived from the recompiler's memory map: the
// lookup slot of address A lies at slots[A >> Shift] + A, its block key is keyOffset[A >> Shift] + A
// (32-bit host and guest arithmetic; generated code reads slots directly).
template <uint32_t Shift>
struct RecLutPageTable
{
	static constexpr uint32_t PageShift = Shift;
	static constexpr uint32_t Pages = uint32_t(1) << (32 - Shift);

	int32_t slots[Pages];
	int32_t keyOffset[Pages];

	// Page v (its first address) has its slots at pageSlots and its keys from key on.
	void Set(uint32_t v, const uintptr_t* pageSlots, uint32_t key)
	{
		slots[v >> Shift] = int32_t(uint32_t(uintptr_t(pageSlots)) - v);
		keyOffset[v >> Shift] = int32_t(key - v);
	}
	uintptr_t* Slot(uint32_t a) const { return reinterpret_cast<uintptr_t*>(uintptr_t(uint32_t(slots[a >> Shift]) + a)); }
	uint32_t Key(uint32_t a) const { return a + uint32_t(keyOffset[a >> Shift]); }
};

// How a lookup jump tests the pc's alignment. Both tests give the same flags; each recompiler
// keeps its encoding: the EE's tests EAX after copying it to EBX, the IOP's tests AL before.
enum class RecPcAlignTest
{
	CopyThenTestEax,
	TestAlThenCopy,
};

struct RecLookupJumpForm
{
	const uint32_t* pc;       // the guest pc in the processor's state
	const int32_t* pageSlots; // RecLutPageTable::slots
	uint32_t pageShift;
	RecPcAlignTest alignTest;
};

// MOV EAX,[pc]; a misaligned pc leaves through the returned jump; MOV EBX,EAX; SHR EAX,shift;
// MOV ECX,[EAX*4 + pageSlots]; JMP [ECX+EBX].
X86ForwardJump32 recEmitLookupJump(const RecLookupJumpForm& form);

// After a block from first up to end compiled: the slots of its later words that still hold the
// compile entry get the mid-block entry (a jump there compiles a block of its own). slotOf gives
// a word's slot, or null where no block may be entered.
template <typename SlotOf>
void recMarkMidBlockSlots(uint32_t first, uint32_t end, SlotOf slotOf, const uint8_t* compileEntry,
	const uint8_t* midBlockEntry)
{
	for (uint32_t a = first + 4; a - first < end - first; a += 4)
		if (uintptr_t* slot = slotOf(a); slot && *slot == uintptr_t(compileEntry))
			*slot = uintptr_t(midBlockEntry);
}

// Points a forward jump emitted earlier at target.
void recSetJumpTarget(const X86ForwardJump32& jump, const void* target);

// Emits a recompiler's dispatchers at the start of page (the rest is INT3): the page is
// writable while emit runs with the emit position on it, then readable and executable only; the
// emit position is restored after.
void recBeginDispatcherPage(uint8_t (&page)[4096]);
void recEndDispatcherPage(uint8_t (&page)[4096]);
template <typename F>
void recWriteDispatcherPage(uint8_t (&page)[4096], F emit)
{
	uint8_t* const saved = x86EmitPtr;
	recBeginDispatcherPage(page);
	emit();
	x86EmitPtr = saved;
	recEndDispatcherPage(page);
}

// The way out of generated code for host routines it calls: what a routine threw is kept and
// the routine longjmps to the frame that entered generated code (nothing unwinds through it).
class RecCodeExit
{
public:
	std::jmp_buf jump;

	// Keeps the exception being handled (called inside a catch handler).
	void Keep();
	// The kept exception, or null; none is kept after.
	std::exception_ptr Take();
	[[noreturn]] void Leave() { std::longjmp(jump, 1); }

private:
	// Made on first use and never destroyed, so that nothing of it runs at exit.
	std::exception_ptr* m_pending = nullptr;
};

// Runs generated code from entry until it leaves, by its own exit or through exit.Leave().
void recRunGeneratedCode(RecCodeExit& exit, const uint8_t* entry);

// Reserves a recompiler's code cache of mb megabytes at about base, halving mb while a
// reservation fails and mb is at least halveFrom; a cache that cannot be reserved throws.
struct RecCodeCacheForm
{
	const wchar_t* name;
	size_t commitBytes;
	const char* profilerName;
	uintptr_t base;
	uint32_t halveFrom;
};
void recReserveCodeCache(RecCodeReserve*& reserve, uint32_t& mb, const RecCodeCacheForm& form);
