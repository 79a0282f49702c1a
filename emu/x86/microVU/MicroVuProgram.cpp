// Micro-program cache: block lists, program search, jump-target search and covered ranges.
#include "x86/microVU/MicroVu.h"

#include "Utilities/Console.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Each node owns its block's targetCache, and MvuBlockList::Clear frees both. A linked node is not
// moved, so the MvuBlock pointers handed out by Find and FindOrAdd hold until the list is cleared.
struct alignas(16) MvuBlockNode
{
	MvuBlock block;
	MvuBlockNode* next;
};

uint8_t* mvuCompileBlock(MicroVuState& mvu, uint32_t startAddress, const MvuPipelineState& state);
bool mvuPipelineKey(const MicroVuState& mvu, MvuPipelineState& key);

namespace
{
bool quickMatch(const MvuPipelineState& a, const MvuPipelineState& b)
{
	// Only the first 8 bytes of the states count here. Find takes this path when byte 0 of the key
	// is zero; other keys go through mvuStateCompare.
	return std::memcmp(a.bytes, b.bytes, 8) == 0;
}

// Whether live micro memory equals the program's copy over the range. A range that is open or
// has a negative bound never compares as equal.
bool rangeMatches(const MicroVuState& mvu, const MvuProgram& program, const ProgramRange& range)
{
	if (range.first < 0 || range.last < 0)
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintError("microVU%d: Negative Range![%d][%d]", int(mvu.vuIndex), int(range.first), int(range.last));
		return false;
	}
	// The last address is that of the final 8-byte pair and belongs to the range, hence the 8
	// added here and in the length below: first 0x10 and last 0x20 compare 0x18 bytes.
	if (range.last < range.first || uint32_t(range.last) + 8 > mvu.programBytes)
		return false;
	const uint8_t* live = mvu.Regs().microMem;
	return std::memcmp(live + range.first, program.codeCopy + range.first, size_t(range.last - range.first + 8)) == 0;
}

bool programMatches(const MicroVuState& mvu, const MvuProgram& program)
{
	// Only the covered ranges decide, so a program still matches when micro memory differs
	// elsewhere. An empty range list matches any memory.
	for (const ProgramRange& range : *program.coveredRanges)
		if (!rangeMatches(mvu, program, range))
			return false;
	return true;
}

MvuProgram* newProgram(MicroVuState& mvu, uint32_t index)
{
	void* memory = std::aligned_alloc(64, sizeof(MvuProgram));
	if (!memory)
		throw std::bad_alloc();
	// No constructor runs on this memory, so the zero fill is what makes the blockLists entries
	// null, which blockListOf tests before it creates a list. In turn FreePrograms deletes the
	// owned lists by hand and releases the program with free.
	std::memset(memory, 0, sizeof(MvuProgram));
	MvuProgram* program = static_cast<MvuProgram*>(memory);
	program->number = mvu.programCount++;
	program->coveredRanges = new std::list<ProgramRange>();
	program->startIndex = index;
	std::memcpy(program->codeCopy, mvu.Regs().microMem, mvu.microMemBytes);
	return program;
}

MvuBlockList* blockListOf(MvuProgram& program, uint32_t index)
{
	if (!program.blockLists[index])
		program.blockLists[index] = new MvuBlockList();
	return program.blockLists[index];
}

uint8_t* blockOrCompile(MicroVuState& mvu, MvuBlockList* list, uint32_t startAddress, const MvuPipelineState& key)
{
	if (MvuBlock* block = list->Find(mvu, key))
		return block->codeStart;
	return mvuCompileBlock(mvu, startAddress, key);
}

// Steps 4-7 of the search: quick table, program list, new program.
uint8_t* searchPrograms(MicroVuState& mvu, uint32_t index, uint32_t blockAddress, uint32_t newProgramAddress,
	const MvuPipelineState& key)
{
	MvuHitEntry& hit = mvu.hitCache[index];
	// A set entry is taken without comparing micro memory, so it may stay only while the program's
	// covered code is unchanged. Whether the rest of the copy still agrees is unknown, hence
	// copyState -1, which makes UpdateRanges compare before it records a range.
	if (hit.program)
	{
		mvu.copyState = -1;
		mvu.currentProgram = hit.program;
		return blockOrCompile(mvu, hit.blockList, blockAddress, key);
	}

	std::list<MvuProgram*>& list = *mvu.programLists[index];
	for (auto it = list.begin(); it != list.end(); ++it)
	{
		MvuProgram* program = *it;
		if (!programMatches(mvu, *program))
			continue;
		mvu.clearedSinceHit = 0;
		mvu.currentProgram = program;
		mvu.copyState = -1;
		hit = {blockListOf(*program, index), program};
		// Relinks the node without copying it, so the program used last is the first one compared
		// in the next search. The iterator is not advanced afterwards because the function
		// returns.
		list.splice(list.begin(), list, it);
		return blockOrCompile(mvu, hit.blockList, blockAddress, key);
	}

	mvu.clearedSinceHit = 0;
	// newProgram copies live micro memory right after this, so UpdateRanges need neither compare
	// nor refresh the copy.
	mvu.copyState = 1;
	MvuProgram* program = newProgram(mvu, index);
	if (DiagConsoleEnabled)
	{
		const double used = double(mvu.codePos - mvu.cacheStart);
		DiagConsole.PrintLineColored(mvu.vuIndex ? 5 : 4,
			"microVU%d: Cached Prog = [%03d] [PC=%04x] [List=%02d] (Cache=%3.3f%%) [%3.1fmb]", int(mvu.vuIndex),
			int(program->number), unsigned(blockAddress & ~7u), int(list.size() + 1),
			used / double(mvu.cacheLimit - mvu.cacheStart) * 100.0, used / 1048576.0);
	}
	// Set before compiling, because UpdateRanges records covered code in currentProgram.
	mvu.currentProgram = program;
	MvuBlockList* blocks = blockListOf(*program, index);
	list.push_front(program);
	hit = {blocks, program};
	return blockOrCompile(mvu, blocks, newProgramAddress, key);
}

template <int N>
uint8_t* findProgram(uint32_t startAddress, int32_t cycles)
{
	MicroVuState& mvu = N ? mvuState1 : mvuState0;
	if (startAddress > (N ? 0x3fffu : 0xfffu) && DiagConsoleEnabled)
		DiagConsole.PrintWarning("microVU%x Warning: startPC = 0x%x, cycles = 0x%x", unsigned(N), unsigned(startAddress),
			unsigned(cycles));
	// The code cache and the programs' heap are checked before every block compiled, so no run
	// can write past the cache; a full unit starts afresh as after a reset.
	// The blocks hold the data memory's address: memory reserved anew drops them.
	if (mvu.codePos + (1u << 20) > mvu.cacheLimit || mvu.programCount >= MvuProgramCap || mvu.blockDataMem != mvu.Regs().dataMem)
	{
		mvu.Reset(false);
		mvu.blockDataMem = mvu.Regs().dataMem;
	}
	mvu.cycleBudget = mvu.cyclesLeft = cycles;
	// Drops the low three bits and wraps into micro memory: on VU0 a start of 0x1008 becomes
	// 0x008, which is pair index 1.
	const uint32_t address = startAddress & (N ? 0x3ff8u : 0xff8u);
	// A state no block is keyed on (a countdown running) takes one step of the interpreter.
	if (!mvuPipelineKey(mvu, mvu.lastPipelineState))
		return mvu.stepFunction;
	return searchPrograms(mvu, address / 8, address, address, mvu.lastPipelineState);
}

template <int N>
uint8_t* findJumpTarget(uint32_t target, MvuBlock* block)
{
	MicroVuState& mvu = N ? mvuState1 : mvuState0;
	const uint32_t e = target & ~7u;
	// Wraps the target to a pair index; the mask needs PairCount to be a power of two. With 512
	// pairs, target 0x1010 gives 0x202 and then index 2.
	const uint32_t index = (e / 8) & (mvu.PairCount() - 1);
	// Allocated at the block's first jump search, with the entries value-initialised so that their
	// program pointers start as null. MvuBlockList::Clear frees the table with the block.
	if (!block->targetCache)
		block->targetCache = new MvuTargetEntry[2048]();
	MvuTargetEntry& entry = block->targetCache[index];
	// The cached code counts only while the quick table still names the same program for this
	// index. Once that entry is cleared or replaced, the jump goes through the search again.
	if (entry.program && entry.program == mvu.hitCache[index].program)
		return entry.code;
	++mvu.jumpSearches;
	// A full cache or program heap: the run goes back to the program search, which resets the
	// unit before it compiles (never under running code).
	if (mvu.codePos + (1u << 20) > mvu.cacheLimit || mvu.programCount >= MvuProgramCap)
		return mvu.exitFunction;
	uint8_t* code = searchPrograms(mvu, index, target, target & (mvu.programBytes - 8), block->exitState);
	// Each path through searchPrograms leaves the chosen program in hitCache[index], so the entry
	// is filled from there after the call, not before.
	entry = {mvu.hitCache[index].program, code};
	return code;
}
} // namespace

MvuBlock* MvuBlockList::Find(const MicroVuState& mvu, const MvuPipelineState& key) const
{
	if (key.bytes[0])
	{
		for (MvuBlockNode* node = exactHead; node; node = node->next)
			if (mvuStateCompare(mvu, key, node->block.entryState) == 15)
				return &node->block;
		return nullptr;
	}
	for (MvuBlockNode* node = quickHead; node; node = node->next)
		if (quickMatch(key, node->block.entryState))
			return &node->block;
	return nullptr;
}

MvuBlock* MvuBlockList::FindOrAdd(const MicroVuState& mvu, const MvuBlock& templateBlock)
{
	if (MvuBlock* found = Find(mvu, templateBlock.entryState))
		return found;
	MvuBlockNode* node = new MvuBlockNode();
	node->block = templateBlock;
	node->next = nullptr;
	// The choice of list must follow the same byte 0 test as Find, or the block would not be found
	// again and would be added twice.
	const bool exact = templateBlock.entryState.bytes[0] != 0;
	MvuBlockNode*& head = exact ? exactHead : quickHead;
	MvuBlockNode*& tail = exact ? exactTail : quickTail;
	++(exact ? exactCount : quickCount);
	if (tail)
		tail->next = node;
	else
		head = node;
	tail = node;
	return &node->block;
}

void MvuBlockList::Clear()
{
	for (MvuBlockNode* head : {quickHead, exactHead})
	{
		while (head)
		{
			MvuBlockNode* next = head->next;
			delete[] head->block.targetCache;
			delete head;
			head = next;
		}
	}
	quickHead = quickTail = exactHead = exactTail = nullptr;
	quickCount = exactCount = 0;
}

void MicroVuState::UpdateRanges(uint32_t address, bool opening)
{
	address &= programBytes - 8;
	MvuProgram& program = *currentProgram;
	std::list<ProgramRange>& ranges = *program.coveredRanges;
	if (opening)
	{
		// Code inside a closed range needs no new one. An open range has last -1 and cannot
		// contain an address, and a range of a single pair is passed over, so a new range can open
		// on it and absorb it when closing.
		for (const ProgramRange& r : ranges)
			if (r.first <= int32_t(address) && int32_t(address) <= r.last && r.first != r.last)
				return;
	}
	else if (ranges.empty() || ranges.front().last != -1)
		return;

	const uint8_t* live = Regs().microMem;
	// copyState is -1 for unknown, 0 for different and 1 for equal. The comparison of the whole
	// memory therefore runs at most once until a search sets the state back to -1.
	if (copyState == -1)
		copyState = std::memcmp(live, program.codeCopy, programBytes) == 0 ? 1 : 0;
	if (copyState == 0)
	{
		std::memcpy(program.codeCopy, live, programBytes);
		copyState = 1;
	}

	if (opening)
	{
		// The open range must stay at the front with last -1, since the closing call looks for it
		// only there.
		ranges.push_front({int32_t(address), -1});
		return;
	}
	ProgramRange& r = ranges.front();
	if (int32_t(address) >= r.first)
	{
		r.last = int32_t(address);
		bool merged = false;
		for (auto it = std::next(ranges.begin()); it != ranges.end(); ++it)
		{
			ProgramRange& q = *it;
			// Testing whether either end of q lies in r is enough: a longer q around r would have
			// contained r.first, and then the opening call returns early. For r 0x20 to 0x40 and q
			// 0x30 to 0x60, q grows to 0x20 to 0x60 and r is removed.
			const bool overlaps = (q.first >= r.first && q.first <= r.last) || (q.last >= r.first && q.last <= r.last);
			if (!overlaps)
				continue;
			q.first = std::min(q.first, r.first);
			q.last = std::max(q.last, r.last);
			merged = true;
		}
		if (merged)
			ranges.pop_front();
		return;
	}
	if (DiagConsoleEnabled)
		DiagConsole.PrintLineColored(1, "microVU%d: Prog Range Wrap [%04x] [%d]", int(vuIndex), unsigned(r.first), int(r.last));
	// The block ran past the end of micro memory, so its range is split. With 4096 bytes, a range
	// opened at 0xff0 and closed at 0x010 becomes 0xff0 to 0xff8 and 0 to 0x010.
	r.last = int32_t(programBytes - 8);
	ranges.push_front({0, int32_t(address)});
}

void MicroVuState::FreePrograms(bool deleteLists)
{
	for (uint32_t i = 0; i < PairCount(); ++i)
	{
		std::list<MvuProgram*>* list = programLists[i];
		if (list)
		{
			for (MvuProgram* program : *list)
			{
				for (uint32_t b = 0; b < PairCount(); ++b)
					delete program->blockLists[b];
				delete program->coveredRanges;
				std::free(program);
			}
			list->clear();
		}
		hitCache[i] = {nullptr, nullptr};
		if (deleteLists)
		{
			delete list;
			programLists[i] = nullptr;
		}
		else if (!list)
			programLists[i] = new std::list<MvuProgram*>();
	}
	currentProgram = nullptr;
}

size_t mvuProgramListLength(const MicroVuState& mvu, uint32_t startIndex)
{
	return mvu.programLists[startIndex] ? mvu.programLists[startIndex]->size() : 0;
}

uint8_t* QN_FASTCALL mvu0FindProgram(uint32_t startAddress, int32_t cycles) { return findProgram<0>(startAddress, cycles); }
uint8_t* QN_FASTCALL mvu1FindProgram(uint32_t startAddress, int32_t cycles) { return findProgram<1>(startAddress, cycles); }
uint8_t* QN_FASTCALL mvu0FindJumpTarget(uint32_t target, MvuBlock* block) { return findJumpTarget<0>(target, block); }
uint8_t* QN_FASTCALL mvu1FindJumpTarget(uint32_t target, MvuBlock* block) { return findJumpTarget<1>(target, block); }
