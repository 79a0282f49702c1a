// The EE block compiler: finds the end of the block, protects its guest code, compiles its
// instructions through their records and ends it.
//
// Main-RAM code is protected by write-protecting its host page; a page that was written while
// it held code compiles manual blocks, which compare their words on every run. Instructions
// without a recompiler compile as calls of their interpreter routine.
#include "x86/ee/iR5900.h"

#include "x86/ee/RecAnalysis.h"
#include "x86/ee/iR5900Recompilers.h"
#include "x86/shared/RecBlockList.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"
#include "x86/ee/iR5900Recompilers.h"
#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"
#include "memory/EeRamProtect.h"
#include "memory/Memory.h"
#include "memory/vtlb.h"
#include "System/Base/Config.h"
#include "System/Base/TraceLog.h"

#include "emitter/RecCodeReserve.h"
#include "emitter/x86instructions.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/MipsFields.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

uint32_t recCompilePc = 0;
uint32_t recBlockEndPc = 0;
uint32_t recBranchTarget = 0xFFFFFFFF;
uint32_t recBranchState = 0;
uint32_t recBlockCycles = 0;
uint8_t recIdleLoop = 0;
uintptr_t* recCurLutSlot = nullptr;
RecBlockEntry* recCurBlock = nullptr;
uint8_t recPcStored = 0;
uint8_t recCodeStored = 0;
uint8_t recInDelaySlot = 0;
uint8_t recInNotTakenSlot = 0;
uint32_t recDelaySlotTarget = RecTargetInRegister;
uint32_t recEeHaltPc = 0xFFFFFFFF;
bool recEeHaltAtBreak = false;

extern VmBitmapReserve* recEeRamCopy;

uint16_t recManualPageCounter[0x2000];
uint8_t recManualPageClears[0x2000];

namespace
{
uint8_t recPressureCheckArmed = 1;
std::vector<RecInstInfo> instInfo;
uint32_t blockStartPc = 0;

struct CompileSnapshot
{
	uint16_t mmxUsed;
	uint32_t blockCycles;
	uint32_t constKnown;
	uint32_t constStored;
	uint32_t constValue[32][4];
	RecInstInfo* curInstInfo;
	RecMmxReg mmx[8];
	RecXmmReg xmm[8];
	RecProvedAlignment aligned[32];
};
CompileSnapshot snapshot;

// Host address of a physical word (a block key of RAM, ROM or ROM1); null in handler pages.
uint32_t* physWord(uint32_t phys)
{
	const uint32_t entry = vtlbTables.physPageMap[(phys & 0x1FFFFFFF) >> 12];
	if (entry & VtlbHandlerFlag)
		return nullptr;
	return reinterpret_cast<uint32_t*>(uintptr_t(entry) + (phys & 0xFFF));
}

// Host address of the guest word at a pc, as the interpreter fetches it (through the TLB's
// mappings); null in handler pages.
uint32_t* hostWord(uint32_t pc)
{
	if (!vtlbTables.virtPageMap)
		return physWord(pc);
	uint32_t host, id;
	if (vtlbLookup(pc, host, id))
		return nullptr;
	return reinterpret_cast<uint32_t*>(uintptr_t(host));
}

// A block key of a page with slots of its own (a TLB-mapped page): its code is not protected by
// its host page, so its blocks check their words at every entry.
bool isOwnKey(uint32_t key)
{
	return key >= 0x20000000;
}

uint32_t readCodeWord(uint32_t address)
{
	const uint32_t* p = hostWord(address);
	return p ? *p : 0;
}

bool isBranchWord(uint32_t w)
{
	const uint32_t op = mipsOp(w);
	const uint32_t rt = mipsRt(w);
	if (op == 1)
		return rt < 4 || (rt >= 16 && rt < 20);
	return (op >= 2 && op <= 7) || (op >= 20 && op <= 23);
}

bool isBreakWord(uint32_t w)
{
	return (w & 0xFC00003F) == 0x0000000D;
}

// Every word that moves the pc itself: jumps, branches (also the coprocessor ones) and ERET. In
// a delay slot such a word nests a second branch, which only the interpreter runs.
bool isControlWord(uint32_t w)
{
	const uint32_t op = mipsOp(w), rs = mipsRs(w);
	if (op == 0)
		return mipsFunct(w) == 8 || mipsFunct(w) == 9;
	if (op >= 16 && op <= 18 && rs == 8)
		return true;
	if (op == 16 && rs == 16 && mipsFunct(w) == 0x18)
		return true;
	return isBranchWord(w);
}

// The instruction-cache flush: a CACHE form that addresses the instruction cache (operations
// below 0x10) or SYNC.P. The block ends after it, so the words after it run from a block that
// checks or was cleared after their change, as the console fetches them anew after the flush.
bool isInstructionFlushWord(uint32_t w)
{
	if (mipsOp(w) == 0x2F)
		return mipsRt(w) < 0x10;
	return (w & 0xFC00003F) == 0x0F && (w & 0x400);
}

// The delay slot of a branch at i compiles with it when it is an ordinary word that follows
// the branch in the same mapped range (a slot past the end of RAM or ROM is in none).
bool slotCompiles(uint32_t i)
{
	const uint32_t* const here = hostWord(i);
	return recBlockKey(i + 4) == recBlockKey(i) + 4 && recLutMapped(i + 4) && here && hostWord(i + 4) == here + 1 &&
		   !isControlWord(readCodeWord(i + 4));
}

bool inMainRam(uint32_t key)
{
	if (key >= 0x2000000 || !eeMemory)
		return false;
	const uint32_t* p = physWord(key);
	return p && reinterpret_cast<const uint8_t*>(p) >= eeMemory->mainRam &&
		   reinterpret_cast<const uint8_t*>(p) < eeMemory->mainRam + sizeof(eeMemory->mainRam);
}

// False when the block at pc must run on the interpreter.
bool scanBlock(uint32_t pc, bool& fallThrough)
{
	recBranchTarget = 0xFFFFFFFF;
	for (uint32_t i = pc;; i += 4)
	{
		if (i != pc && (i & 0xFFF) == 0)
		{
			recBlockEndPc = i;
			fallThrough = true;
			if (ConsoleLogEErecPerf.Enabled)
				ConsoleLogEErecPerf.WriteNarrow("Pagesplit @ %08X : size=%d insts", pc, (i - pc) / 4);
			return true;
		}
		if (i != pc)
		{
			const uintptr_t slot = *recLutSlot(i);
			if ((slot != uintptr_t(recCompileEntry) && slot != uintptr_t(recCompileEntryMidBlock)) || i == recEeHaltPc)
			{
				recBlockEndPc = i;
				fallThrough = true;
				return true;
			}
		}
		const uint32_t w = readCodeWord(i);
		const uint32_t op = mipsOp(w);
		const uint32_t rs = mipsRs(w);
		if (op == 16 && rs == 16 && mipsFunct(w) == 0x18)
		{
			recBlockEndPc = i + 4;
			return true;
		}
		if (isInstructionFlushWord(w))
		{
			recBlockEndPc = i + 4;
			fallThrough = true;
			return true;
		}
		if (!isControlWord(w))
			continue;
		if (!slotCompiles(i))
		{
			// The block ends in front of the branch; a block it starts runs on the interpreter.
			if (i == pc)
				return false;
			recBlockEndPc = i;
			fallThrough = true;
			return true;
		}
		if (op == 0)
			recBlockEndPc = i + 8;
		else if (op == 2 || op == 3)
		{
			recBranchTarget = mipsJumpTarget(w, i + 4);
			recBlockEndPc = i + 8;
		}
		else
		{
			recBranchTarget = i + 4 + uint32_t(mipsImm(w) * 4);
			if (recBranchTarget > pc && recBranchTarget < i)
				recBlockEndPc = recBranchTarget;
			else
				recBlockEndPc = i + 8;
		}
		return true;
	}
}

void detectWaitLoop(uint32_t pc)
{
	recIdleLoop = 1;
	uint32_t invariant = 1, readOutside = 0;
	auto bit = [](uint32_t r) { return 1u << r; };
	for (uint32_t i = pc; i < recBlockEndPc; i += 4)
	{
		if (i == recBlockEndPc - 8)
			continue;
		const uint32_t w = readCodeWord(i);
		const uint32_t op = mipsOp(w), rs = mipsRs(w), rt = mipsRt(w), rd = mipsRd(w);
		const uint32_t fn = mipsFunct(w);
		if (w == 0 || op == 0x2F || (op == 0 && fn == 0x0F))
			continue;
		auto oneSource = [&](uint32_t dst) {
			if (invariant & bit(rs))
				invariant |= bit(dst);
			else
			{
				readOutside |= bit(rs);
				if (readOutside & bit(dst))
					return false;
			}
			return true;
		};
		bool ok = true;
		if ((op >= 8 && op <= 15) || op == 0x18 || op == 0x19)
			ok = oneSource(rt);
		else if (op == 0 && fn >= 0x20 && fn <= 0x2F && fn != 0x28 && fn != 0x29)
		{
			if ((invariant & bit(rs)) && (invariant & bit(rt)))
				invariant |= bit(rd);
			else
			{
				readOutside |= bit(rs) | bit(rt);
				ok = !(readOutside & bit(rd));
			}
		}
		else if ((op >= 0x20 && op <= 0x27) || op == 0x37 || op == 0x1A || op == 0x1B)
			ok = oneSource(rt);
		else if (op >= 16 && op <= 19 && rs < 4)
			invariant |= bit(rt);
		else
			ok = false;
		if (!ok)
		{
			recIdleLoop = 0;
			return;
		}
	}
}

void prepareAnalysis(uint32_t n)
{
	if (instInfo.size() < n + 1)
		instInfo.resize(n + 10);
	RecInstInfo exit{};
	std::memset(exit.regs, 5, sizeof(exit.regs));
	std::memset(exit.fpuRegs, 1, sizeof(exit.fpuRegs));
	for (uint32_t i = 0; i <= n; i++)
		instInfo[i] = exit;
	recCurInstInfo = instInfo.data();
}

// The exits of a manual block's checks, taken to stubs after its end: the block's pc, key and
// word count, and the jumps to patch.
struct ManualExit
{
	uint32_t pc, key, count;
	std::vector<uintptr_t> mismatchSites, overflowSites;
};
ManualExit manualExit;

// Each stub stores the pc and hands the routine behind entry the key and the count.
void emitManualExitStubs()
{
	for (auto [sites, entry] : {std::pair{&manualExit.mismatchSites, recManualMismatchEntry},
			 std::pair{&manualExit.overflowSites, recManualOverflowEntry}})
	{
		if (sites->empty())
			continue;
		for (uintptr_t site : *sites)
			recPatchJumpSite(site, uintptr_t(x86EmitPtr));
		x86MovMemImm(X86Indirect32::FromPointer(&cpuRegs.pc), int32_t(manualExit.pc));
		x86MovRegImm(ecx, int32_t(manualExit.key));
		x86MovRegImm(edx, int32_t(manualExit.count));
		x86JumpTo(X86CondCode::Always, entry);
		sites->clear();
	}
}

void protectBlock(uint32_t pc, uint32_t key, uint32_t n)
{
	const bool own = isOwnKey(key);
	if (!own && !inMainRam(key))
		return;
	// A delay slot may lie in the next page: both pages guard the block.
	const uint32_t page = own ? 0 : key >> 12, lastPage = own ? 0 : (key + n * 4 - 4) >> 12;
	if (!own && eeRamProtectTable[page].mode != 2 && eeRamProtectTable[lastPage].mode != 2)
	{
		for (uint32_t p = page; p <= lastPage; p++)
		{
			eeRamProtectPage(p << 12);
			recManualPageCounter[p] = 0;
		}
		return;
	}
	// A mismatch leaves generated code through a stub after the block, which resumes at the pc
	// stored there.
	manualExit = ManualExit{pc, key, n, {}, {}};
	const uint32_t* words = own ? hostWord(pc) : physWord(key);
	recEmitBlockWordCompare(words, n);
	manualExit.mismatchSites.push_back(recEmitJccToStub(X86CondCode::NE));
	if (!own && pc != 0x81FC0 && recManualPageClears[page] <= 3)
	{
		x86Add(X86Indirect16::FromPointer(&recManualPageCounter[page]), int32_t(n));
		manualExit.overflowSites.push_back(recEmitJccToStub(X86CondCode::B));
		if (ConsoleLogEErecPerf.Enabled)
			ConsoleLogEErecPerf.WriteColoredNarrow(ConsoleColour(6),
				"Manual block @ %08X : size =%3d  page/offs = 0x%05X/0x%03X  inpgsz = %d  clearcnt = %d", pc, n, page,
				key & 0xFFF, n * 4, recManualPageClears[page]);
	}
	else if (ConsoleLogEErecPerf.Enabled)
		ConsoleLogEErecPerf.WriteNarrow("Uncounted Manual block @ 0x%08X : size =%3d page/offs = 0x%05X/0x%03X  inpgsz = %d", pc,
			n, page, key & 0xFFF, n * 4);
}

// Older blocks that overlap this one and whose words changed since they were compiled go.
void clearStaleOverlaps(uint32_t pc, uint32_t key, uint32_t endKey)
{
	const uint8_t* copy = static_cast<const uint8_t*>(recEeRamCopy->GetPtr());
	for (int i = recEeBlocks.FindIndex(endKey - 4); i >= 0; i--)
	{
		const RecBlockEntry& b = recEeBlocks[i];
		if (&b == recCurBlock || b.key >= endKey)
			continue;
		if (b.key + b.count * 4u <= key)
			return;
		if (std::memcmp(copy + b.key, physWord(b.key), b.count * 4u) == 0)
			continue;
		const uint32_t count = recCurBlock->count;
		recEeClear(pc, count);
		const int j = recEeBlocks.FindIndex(key);
		recCurBlock = (j >= 0 && recEeBlocks[j].Contains(key)) ? &recEeBlocks[j] : nullptr;
		return;
	}
}

void finishBlock(uint32_t pc, uint32_t key, uint8_t* host, bool fallThrough)
{
	const uint32_t count = (recCompilePc - pc) / 4;
	recCurBlock->count = uint16_t(count);
	const uint32_t end = recCompilePc;
	// The block's keys run on with its words (the word after it may lie in a page of other keys).
	const uint32_t endKey = key + (end - pc);
	const bool ram = inMainRam(key);
	if (ram)
	{
		clearStaleOverlaps(pc, key, endKey);
		std::memcpy(static_cast<uint8_t*>(recEeRamCopy->GetPtr()) + key, physWord(key), end - pc);
		if (endKey > recEeMaxCompiledAddr)
			recEeMaxCompiledAddr = endKey;
	}
	*recCurLutSlot = uintptr_t(host);
	recMarkMidBlockSlots(
		pc, end,
		[](uint32_t a) {
			uintptr_t* slot = recLutSlot(a);
			return recLutSlotWritable(slot) ? slot : nullptr;
		},
		recCompileEntry, recCompileEntryMidBlock);
	// No taken branch ends these: the cycles are carried, and no event test runs.
	if (recBranchState == 2)
	{
		recFlushCallerSaved(RecFlushBlockEnd);
		recEeBlockEndCarry(0xFFFFFFFF);
	}
	else if (fallThrough || recBranchState == 0)
	{
		recFlushCallerSaved(RecFlushBlockEnd);
		recEeBlockEndCarry(end);
	}
	emitManualExitStubs();
	recEeEmitWordCheckData();
	recEeEmitMissPaths();
	recCurLutSlot = nullptr;
	if (recCurBlock)
		recCurBlock->hostSize = uint16_t(x86EmitPtr - host);
	recCurBlock = nullptr;
	recEeCodePtr = x86EmitPtr;
}

bool relievePressure(bool mmx)
{
	const int remaining = int(recBlockEndPc - recCompilePc) / 4;
	for (int i = 0; i < 8; i++)
	{
		if (mmx)
		{
			RecMmxReg& e = recMmxRegs[i];
			if (e.inUse && !e.needed && (e.mode & RecModeWrite) && e.reg <= 33 &&
				!recInstInfoFindWrite(recCurInstInfo + 1, remaining, RecInstRegGpr, e.reg))
			{
				recFreeMMXreg(i);
				e.inUse = 1;
				return true;
			}
		}
		else
		{
			RecXmmReg& e = recXmmRegs[i];
			if (e.inUse && !e.needed && (e.mode & RecModeWrite) && e.kind == RecXmmGpr &&
				!recInstInfoFindWrite(recCurInstInfo + 1, remaining, RecInstRegGpr, e.reg))
			{
				recFreeXMMreg(i);
				e.inUse = 1;
				return true;
			}
		}
	}
	return false;
}

// The GPRs a word reads and writes, whether its compiled code never leaves generated code (no
// memory access, call or branch): the integer ALU instructions and NOP, and whether it keeps ESI
// (those and the plain loads and stores, whose writes are known). Words of any other kind count
// as reading rs and rt.
struct WordUse
{
	bool exitFree;
	uint32_t reads, writes;
	bool keepsEsi = exitFree;
	bool writesKnown = true; // false: writes may leave out registers the word changes
};

WordUse wordUse(uint32_t w)
{
	if (w == 0)
		return {true, 0, 0};
	const uint32_t rs = 1u << mipsRs(w), rt = 1u << mipsRt(w), rd = 1u << mipsRd(w);
	const uint32_t code = cpuRegs.code;
	cpuRegs.code = w;
	void (*const routine)() = recEeRoutineOf(*eeCurrentOpcode());
	cpuRegs.code = code;
	static void (*const threeRegister[])() = {recADD, recSUB, recDADD, recDSUB, recAND, recOR, recXOR, recNOR,
		recSLT, recSLTU, recSLLV, recSRLV, recSRAV, recDSLLV, recDSRLV, recDSRAV};
	static void (*const shiftImmediate[])() = {recSLL, recSRL, recSRA, recDSLL, recDSRL, recDSRA, recDSLL32,
		recDSRL32, recDSRA32};
	static void (*const immediate[])() = {recADDI, recDADDI, recANDI, recORI, recXORI, recSLTI, recSLTIU};
	auto in = [routine](auto& list) { return std::find(std::begin(list), std::end(list), routine) != std::end(list); };
	if (in(threeRegister))
		return {true, rs | rt, rd & ~1u};
	if (in(shiftImmediate))
		return {true, rt, rd & ~1u};
	if (in(immediate))
		return {true, rs, rt & ~1u};
	if (routine == recLUI)
		return {true, 0, rt & ~1u};
	static void (*const loads[])() = {recLB, recLBU, recLH, recLHU, recLW, recLWU, recLD};
	static void (*const stores[])() = {recSB, recSH, recSW, recSD};
	if (in(loads))
		return {false, rs, rt & ~1u, true};
	if (in(stores))
		return {false, rs | rt, 0, true};
	return {false, rs | rt, 0, false, false};
}

// Instructions whose every generator takes a held result (through recClaimHeld, or the
// branches' compare): the held result of the instruction before may stay in EAX for them.
bool takesHeldResult(const R5900Opcode* op)
{
	static void (*const routines[])() = {recADD, recSUB, recADDI, recANDI, recORI, recXORI, recSLL, recSRL, recSRA,
		recBEQ, recBNE, recBLEZ, recBGTZ, recBLTZ, recBGEZ, recBEQL, recBNEL, recBLEZL, recBGTZL, recBLTZL, recBGEZL,
		recBLTZAL, recBGEZAL, recBLTZALL, recBGEZALL};
	for (void (*r)() : routines)
		if (recEeRoutineOf(*op) == r)
			return true;
	return false;
}

// The word of the next instruction of the block when it follows the current one and takes a
// held result (a NOP included); false otherwise.
bool nextTakesHeldResult(bool delaySlot, uint32_t& word)
{
	if (delaySlot || recInNotTakenSlot || recBranchState || recCompilePc >= recBlockEndPc)
		return false;
	const uint32_t code = cpuRegs.code;
	cpuRegs.code = word = readCodeWord(recCompilePc);
	const bool takes = word == 0 || takesHeldResult(eeCurrentOpcode());
	cpuRegs.code = code;
	return takes;
}

// After an instruction: the held result stays for the next instruction of the block when that
// one takes it; otherwise it is stored here, before any other code is emitted.
void settleHeldResult(bool delaySlot)
{
	uint32_t word;
	if (recHeldGpr < 0 || nextTakesHeldResult(delaySlot, word))
		return;
	if (!delaySlot && recGprDeadAfter(recHeldGpr))
		recForgetHeld(recHeldGpr);
	else if (delaySlot)
		recStoreHeldResult();
	else
	{
		// The next instruction takes the value from EAX as stored; ESI keeps it for later ones.
		const int held = recHeldGpr;
		recStoreHeldResult();
		recKeepInEsi(held, recCompilePc + 4, -1, -1);
	}
}

void stampNextWrites()
{
	const int count = int(recBlockEndPc - recCompilePc) / 4 + 1;
	for (RecMmxReg& e : recMmxRegs)
	{
		if (!e.inUse)
			continue;
		const int d = recInstInfoFindWrite(recCurInstInfo, count, RecInstRegGpr, e.reg);
		e.lastUse = d > 0 ? uint16_t(1000 - d) : 0;
	}
	for (RecXmmReg& e : recXmmRegs)
	{
		if (!e.inUse)
			continue;
		const int d = recInstInfoFindWrite(recCurInstInfo, count, e.kind, e.reg);
		e.lastUse = d > 0 ? uint16_t(1000 - d) : 0;
	}
}
}

void QN_FASTCALL recEePreBlockCheck(uint32_t)
{
}

void QN_FASTCALL recManualBlockMismatch(uint32_t key, uint32_t count)
{
	if (ConsoleLogEErecPerf.Enabled)
		ConsoleLogEErecPerf.WriteColoredNarrow(ConsoleColour(16), "Clearing Manual Block @ 0x%08X  [size=%d]", key, count * 4);
	recEeClear(recKeyAddress(key), count);
	recEeLeaveFromHost();
}

void QN_FASTCALL recManualPageOverflow(uint32_t key, uint32_t)
{
	recEeClear(recKeyAddress(key & 0xFFFFF000), 1024);
	recManualPageClears[(key >> 12) & 0x1FFF]++;
	eeRamProtectPage(key);
	recEeLeaveFromHost();
}

bool recNextInstructionReads(int gpr)
{
	uint32_t word;
	return nextTakesHeldResult(recInDelaySlot, word) && (wordUse(word).reads >> gpr & 1);
}

namespace
{
// True when the words after the current one overwrite gpr within a short run of the block whose
// every word (the overwriting one included) passes allowed.
template <typename Allowed>
bool overwrittenInRun(int gpr, Allowed allowed)
{
	// The scan stays far from the size that ends a block early, where every value is stored.
	constexpr uint32_t Window = 8;
	if (gpr <= 0 || gpr > 31 || recInDelaySlot || recInNotTakenSlot || recBranchState ||
		x86EmitPtr - recEeCodePtr > 3072)
		return false;
	for (uint32_t pc = recCompilePc, k = 0; k < Window && pc < recBlockEndPc; pc += 4, k++)
	{
		const uint32_t w = readCodeWord(pc);
		if (!allowed(w))
			return false;
		if (wordUse(w).writes >> gpr & 1)
			return true;
	}
	return false;
}
}

bool recGprDeadAfter(int gpr)
{
	return overwrittenInRun(gpr, [gpr](uint32_t w) {
		const WordUse use = wordUse(w);
		return use.exitFree && !(use.reads >> gpr & 1);
	});
}

bool recWordKeepsUnstoredCopies(uint32_t word, uint32_t mask)
{
	if (word == 0)
		return true;
	const uint32_t code = cpuRegs.code;
	cpuRegs.code = word;
	const R5900Opcode* op = eeCurrentOpcode();
	cpuRegs.code = code;
	const WordUse use = wordUse(word);
	if (!use.exitFree || !takesHeldResult(op))
		return false;
	if (!(use.reads & mask))
		return true;
	// Their generators read register sources as low words only, through the copies.
	static void (*const lowWordReaders[])() = {recADD, recSUB, recADDI, recANDI, recSLL, recSRL, recSRA};
	return std::find(std::begin(lowWordReaders), std::end(lowWordReaders), recEeRoutineOf(*op)) !=
		   std::end(lowWordReaders);
}

bool recGprOverwrittenFromCopy(int gpr)
{
	return overwrittenInRun(gpr, [gpr](uint32_t w) { return recWordKeepsUnstoredCopies(w, 1u << gpr); });
}

bool recGprReadInRun(int gpr, uint32_t pc)
{
	constexpr uint32_t Window = 8;
	if (gpr <= 0 || gpr > 31)
		return false;
	for (uint32_t k = 0; k < Window && pc < recBlockEndPc; pc += 4, k++)
	{
		const uint32_t w = readCodeWord(pc);
		const WordUse use = wordUse(w);
		if (!use.keepsEsi || isControlWord(w))
			return false;
		if (use.reads >> gpr & 1)
			return true;
		if (use.writes >> gpr & 1)
			return false;
	}
	return false;
}

uint32_t recPcAfterInstruction()
{
	return recInDelaySlot ? recCompilePc + 4 : recCompilePc;
}

void recSnapshotCompileState()
{
	snapshot.mmxUsed = recMmxUsed;
	snapshot.blockCycles = recBlockCycles;
	snapshot.constKnown = recGprConstKnown;
	snapshot.constStored = recGprConstStored;
	std::memcpy(snapshot.constValue, recGprConstValue, sizeof(snapshot.constValue));
	snapshot.curInstInfo = recCurInstInfo;
	std::memcpy(snapshot.mmx, recMmxRegs, sizeof(snapshot.mmx));
	std::memcpy(snapshot.xmm, recXmmRegs, sizeof(snapshot.xmm));
	std::memcpy(snapshot.aligned, recProvedAlignment, sizeof(snapshot.aligned));
}

void recRestoreCompileState()
{
	recMmxUsed = snapshot.mmxUsed;
	recBlockCycles = snapshot.blockCycles;
	recGprConstKnown = snapshot.constKnown;
	recGprConstStored = snapshot.constStored;
	std::memcpy(recGprConstValue, snapshot.constValue, sizeof(snapshot.constValue));
	recCurInstInfo = snapshot.curInstInfo;
	std::memcpy(recMmxRegs, snapshot.mmx, sizeof(snapshot.mmx));
	std::memcpy(recXmmRegs, snapshot.xmm, sizeof(snapshot.xmm));
	std::memcpy(recProvedAlignment, snapshot.aligned, sizeof(snapshot.aligned));
}

uint32_t recCompileNotTakenSlot(bool likely)
{
	const uint32_t slotPc = recCompilePc;
	if (likely || slotPc == recEeHaltPc)
	{
		recCompilePc += 4;
		return likely ? slotPc + 4 : slotPc;
	}
	// The slot runs as the next instruction: its exceptions name no branch.
	recInNotTakenSlot = 1;
	recCompileOneInstruction(0);
	recInNotTakenSlot = 0;
	return slotPc + 4;
}

// An exception taken (the pc moved) leaves through the event test, as the interpreter's exception
// entry tests: a loop of exceptions still reaches the events.
void recCallInterpreter(void (*routine)())
{
	recFlushAndCall(routine);
	recEmitLeaveIfPcMoved();
}

void recCompileOneInstruction(int delaySlot)
{
	cpuRegs.code = readCodeWord(recCompilePc);
	if (!delaySlot)
	{
		recCompilePc += 4;
		recPcStored = 0;
		recCodeStored = 0;
	}
	recInDelaySlot = uint8_t(delaySlot);
	if (recCurInstInfo < instInfo.data() + instInfo.size() - 1)
		recCurInstInfo++;
	stampNextWrites();

	const R5900Opcode* op = eeCurrentOpcode();
	if (const uint32_t unstored = recUnstoredCopies();
		unstored && (delaySlot || recInNotTakenSlot || !recWordKeepsUnstoredCopies(cpuRegs.code, unstored)))
		recStoreUnstoredCopies();
	if (delaySlot || recInNotTakenSlot || (cpuRegs.code != 0 && !takesHeldResult(op)))
		recForgetEcxCopy();
	if (delaySlot || recInNotTakenSlot || isControlWord(cpuRegs.code) || !wordUse(cpuRegs.code).keepsEsi)
		recForgetEsiCopy();
	// The block scan hands every branch with such a slot to the interpreter.
	if (delaySlot && isControlWord(cpuRegs.code))
		throw Exception::RuntimeError().SetDiagMessage(
			wxString::Format(L"EE recompiler: branch %08X compiled in a delay slot at %08X", cpuRegs.code, recCompilePc));

	// The interpreter's costs, whatever the dual-issue bit of Config: the recompiler leaves the
	// interpreter's time.
	if (cpuRegs.code == 0)
		recBlockCycles += 9;
	else
	{
		const bool haltHere = recEeHaltAtBreak && !delaySlot && isBreakWord(cpuRegs.code);
		if (haltHere)
		{
			// The test driver stops before a BREAK, with the pc on it and the BREAK not charged.
			recFlushCallerSaved(RecFlushBlockEnd);
			x86MovMemImm(X86Indirect32::FromPointer(&cpuRegs.pc), int32_t(recPcAfterInstruction() - 4));
			recEmitCarryCycles(recEeBlockEighths());
			x86JumpTo(X86CondCode::Always, recLeaveGeneratedCode);
		}
		recBlockCycles += op->costEighths;
		if (!haltHere)
		{
			if (const auto routine = recEeRoutineOf(*op))
				routine();
			else
				recCallInterpreter(op->interpRoutine);
		}
		const WordUse use = wordUse(cpuRegs.code);
		recForgetEcxCopy(use.writes);
		recForgetEsiCopy(use.writes);
		recForgetProvedAlignment(use.writesKnown ? use.writes : ~0u);
	}

	if (!delaySlot && recPressureCheckArmed)
	{
		int mmxDirty = 0, xmmDirty = 0;
		for (const RecMmxReg& e : recMmxRegs)
			mmxDirty += e.inUse && (e.mode & RecModeWrite);
		for (const RecXmmReg& e : recXmmRegs)
			xmmDirty += e.inUse && (e.mode & RecModeWrite);
		if (mmxDirty > 3 && relievePressure(true))
			recPressureCheckArmed = 0;
		else if (xmmDirty > 2)
			relievePressure(false);
	}
	else
		recPressureCheckArmed = 1;

	recClearNeededX86regs();
	recClearNeededMMXregs();
	recClearNeededXMMregs();

	if (delaySlot)
	{
		recCompilePc += 4;
		recPcStored = 0;
		recCodeStored = 0;
	}
	recInDelaySlot = 0;
	if (!delaySlot && x86EmitPtr - recEeCodePtr > 4096)
		recBlockEndPc = recCompilePc;
	settleHeldResult(delaySlot);
}

void recCompileDelaySlot(uint32_t target)
{
	recDelaySlotTarget = target;
	recCompileOneInstruction(1);
}

bool recEeSkipMpegFix(uint32_t pc)
{
	// sceMpegIsEnd: LW rt, 0x40(A0); JR RA; LW V0, 0(rt) in the delay slot.
	if (recBlockEndPc != pc + 12)
		return false;
	const uint32_t load = eeVirtRead32(pc);
	const uint32_t rt = mipsRt(load);
	if ((load & 0xFFE0FFFF) != 0x8C800040 || eeVirtRead32(pc + 4) != 0x03E00008 ||
		eeVirtRead32(pc + 8) != ((rt << 21) | 0x8C020000))
		return false;
	// The video reports its end at once: V0 = 1, back to the caller.
	x86MovMemImm(X86Indirect32::FromPointer(&cpuRegs.GPR[2].uw[0]), 1);
	x86MovMemImm(X86Indirect32::FromPointer(&cpuRegs.GPR[2].uw[1]), 0);
	x86MovLoad(eax, X86Indirect32::FromPointer(&cpuRegs.GPR[31].uw[0]));
	x86MovStore(X86Indirect32::FromPointer(&cpuRegs.pc), eax);
	recEeBlockEndJump(0xFFFFFFFF);
	recBranchState = 1;
	recCompilePc = recBlockEndPc;
	Console.PrintLineColored(12, "sceMpegIsEnd pattern found! Recompiling skip video fix...");
	return true;
}

void QN_FASTCALL recEeCompileBlock(uint32_t pc)
{
	// Unmapped pages and misaligned pcs have no slots of their own: the lookup jump after the
	// compile sends them to the interpreter.
	if (!recLutMapped(pc) || (pc & 3) || !recLutOwnPage(pc))
		return;
	const uint8_t* cacheEnd = recEeCodeReserve->GetPtr() + size_t(recEeCodeReserve->GetReservedPages()) * 4096;
	if (recEeCodePtr >= cacheEnd - 0x10000)
		__atomic_exchange_n(&recEeResetPending, 1, __ATOMIC_SEQ_CST);
	else if (((recConstPoolPos - recConstPool) & ~3) >= 0x1FF00)
	{
		Console.PrintLine("EE recompiler stack reset");
		__atomic_exchange_n(&recEeResetPending, 1, __ATOMIC_SEQ_CST);
	}
	if (recEeResetPending)
		recEeReset();

	bool fallThrough = false;
	const bool compiles = hostWord(pc) && pc != recEeHaltPc && scanBlock(pc, fallThrough);
	// Entries start a 16-byte fetch block; a block whose branch goes back to its own start (a
	// loop) starts a 64-byte line, so its speed does not hang on where the code before it ended.
	x86EmitPtr = recEeCodePtr;
	x86AlignCode(compiles && recBranchTarget == pc ? 64 : 16);
	recEeCodePtr = x86EmitPtr;
	uint8_t* const host = x86EmitPtr;
	recCurLutSlot = recLutSlot(pc);
	const uint32_t key = recBlockKey(pc);
	blockStartPc = pc;

	const auto range = recEeBlocks.links.equal_range(key);
	for (auto it = range.first; it != range.second; ++it)
		recPatchJumpSite(it->second, uintptr_t(host));
	recCurBlock = recEeBlocks.Insert(key, uintptr_t(host));
	recEeDropMissPaths();
	manualExit.mismatchSites.clear();
	manualExit.overflowSites.clear();
	recEeDropWordCheckData();

	// Linked jumps enter without storing the pc: what reads it here stores it first.
	const bool readsPc = (eeFastBootPending && key == 0x82000) || (gameElfEntry != 0xFFFFFFFF && key == recBlockKey(gameElfEntry));
	if (readsPc)
		x86MovMemImm(X86Indirect32::FromPointer(&cpuRegs.pc), int32_t(pc));
	if (eeFastBootPending && key == 0x82000)
	{
		// Both hooks may throw (a file the fast boot cannot read, a request to leave): guarded.
		x86MovRegImm(ecx, int32_t(uintptr_t(eeloadReplaceOsdsys)));
		x86CallRel32(reinterpret_cast<const void*>(recEeCallGuarded));
		x86Cmp(X86Indirect32::FromPointer(&cpuRegs.pc), int32_t(pc));
		x86JumpTo(X86CondCode::NE, recDispatchByPc);
	}
	if (gameElfEntry != 0xFFFFFFFF && key == recBlockKey(gameElfEntry))
	{
		x86MovRegImm(ecx, int32_t(uintptr_t(eeElfEntryReached)));
		x86CallRel32(reinterpret_cast<const void*>(recEeCallGuarded));
	}

	recBranchState = 0;
	recBlockCycles = 0;
	recCompilePc = pc;
	recMmxUsed = 0;
	recGprConstStored = 1;
	recGprConstKnown = 1;
	std::memset(recGprConstValue, 0, sizeof(recGprConstValue[0]));
	recResetHeldResult();
	recResetRegisterTables();
	recForgetProvedAlignment(~0u);
	recInDelaySlot = 0;

	if (g_emuConfig.Cpu.Recompiler.PreBlockCheckEE)
	{
		x86MovRegImm(ecx, int32_t(pc));
		x86CallRel32(reinterpret_cast<const void*>(recEePreBlockCheck));
	}

	if (!compiles)
	{
		// Handler pages and a branch whose delay slot cannot compile with it run through the
		// interpreter; the test driver's halt address leaves.
		recBlockEndPc = pc + 4;
		recCompilePc = pc + 4;
		x86MovMemImm(X86Indirect32::FromPointer(&cpuRegs.pc), int32_t(pc));
		x86JumpTo(X86CondCode::Always, pc == recEeHaltPc ? recLeaveGeneratedCode : recBadPcEntry);
		recBranchState = 1;
		finishBlock(pc, key, host, false);
		return;
	}

	if (recBranchTarget == pc)
		detectWaitLoop(pc);
	else
		recIdleLoop = 0;
	const uint32_t n = (recBlockEndPc - pc) / 4;
	prepareAnalysis(n);
	protectBlock(pc, key, n);

	recCurInstInfo = instInfo.data();
	const bool skipped = g_emuConfig.Gamefixes.SkipMPEGHack && recEeSkipMpegFix(pc);
	while (!skipped && recCompilePc < recBlockEndPc)
	{
		recCompileOneInstruction(0);
		if (recBranchState)
			break;
	}
	finishBlock(pc, key, host, fallThrough);
}
