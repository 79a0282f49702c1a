// The IOP recompiler's provider, code cache, lookup table, block compiler and clearing.
//
// Every 32-bit word of IOP RAM, ROM and ROM1 has a lookup slot holding the host code of the block
// that starts there, or null (not compiled). All segment aliases of one physical word share a slot.
// A block is a host function: it runs its instructions and returns how many it ran. Plain ALU
// instructions and loads that hit main RAM are compiled inline; every other instruction (and
// every other address) calls the interpreter's routine for it with pc and the instruction word
// stored first, so both implementations share one meaning.
// Cycles (one per instruction, eight EE cycles of budget) are charged before every call and at
// every exit, so whatever a call observes equals the interpreter's state at that step.
//
// A block ends at its first branch or jump (whose routine runs the delay slot), after
// MaxBlockInsns instructions, or early when a call moved pc (exception, interrupt, import call) or
// a store dropped compiled code. The slice loop mirrors the interpreter's: the budget is tested
// after each taken branch and after IopInterpMaxBlockSteps instructions without one; the last few
// instructions before that bound, and code outside RAM and ROM, run through the interpreter.
#include "x86/iop/iR3000A.h"

#include "x86/iop/iR3000AAnalysis.h"

#include "x86/ee/RecBlockList.h"
#include "iop/IopInterpreter.h"
#include "iop/IopMemory.h"
#include "memory/Memory.h"

#include "emitter/RecCodeReserve.h"
#include "emitter/x86types.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

uint32_t recIopCacheMb = 32;
RecBlockList recIopBlocks;
uint32_t recIopMaxCompiledAddr = 0;

namespace
{
constexpr uint32_t MaxBlockInsns = RecIopMaxBlockInsns;
constexpr uint32_t CacheMargin = 0x10000;  // a block of MaxBlockInsns stays well inside this
constexpr uint32_t RamSlots = 0x200000 / 4;
constexpr uint32_t RomSlots = 0x400000 / 4;
constexpr uint32_t Rom1Slots = 0x40000 / 4;

RecCodeReserve* codeReserve = nullptr;
uint8_t* codePtr = nullptr;
uintptr_t* lutMemory = nullptr;
uintptr_t* pageSlice[0x10000];    // slots of the page's first word, or null
int32_t physKeyOffset[0x10000];
uint8_t codeDropped;               // set by Clear when it dropped a block; tested after stores

using BlockFn = uint32_t (*)();

// --- Raw x86 emitters (absolute memory operands) ---

void emit8(uint32_t v) { x86Write8(v); }
void emit32(uint32_t v) { x86Write32(v); }
uint32_t addrOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
void modrmAbs(uint32_t op, uint32_t reg, const void* m)
{
	emit8(op);
	emit8(0x05 | (reg << 3));
	emit32(addrOf(m));
}
void movEaxLoad(const void* m) { emit8(0xA1); emit32(addrOf(m)); }
void movEaxStore(const void* m) { emit8(0xA3); emit32(addrOf(m)); }
void movMemImm(const void* m, uint32_t imm) { modrmAbs(0xC7, 0, m); emit32(imm); }
void movEaxImm(uint32_t imm) { emit8(0xB8); emit32(imm); }
void callRel(const void* fn)
{
	emit8(0xE8);
	emit32(addrOf(fn) - (addrOf(x86EmitPtr) + 4));
}
void exitWith(uint32_t count)
{
	emit8(0x83); emit8(0xC4); emit8(0x0C);  // ADD ESP,12
	movEaxImm(count);
	emit8(0xC3);
}

// --- Compile state ---

uint32_t pendingCycles;  // instructions not yet charged
uint32_t lastWord;
bool lastInline;         // the last compiled instruction did not store its word in IopCpuState

void flushCycles()
{
	if (!pendingCycles)
		return;
	modrmAbs(0x81, 0, &iopRegs.cycle); emit32(pendingCycles);           // ADD [cycle],n
	modrmAbs(0x81, 5, &iopCycleBudget); emit32(pendingCycles * 8);      // SUB [budget],8n
	pendingCycles = 0;
}
void flushState(uint32_t pc)
{
	flushCycles();
	if (lastInline)
		movMemImm(&iopRegs.code, lastWord);
	movMemImm(&iopRegs.pc, pc);
}

const uint32_t* gprPtr(uint32_t n) { return &iopRegs.gpr[n]; }

// ALU group of the x86 two-operand forms: 0 ADD, 1 OR, 4 AND, 5 SUB, 6 XOR, 7 CMP.
void aluEaxMem(uint32_t group, uint32_t n)
{
	if (n == 0)
	{
		if (group == 4)
		{
			emit8(0x31); emit8(0xC0);  // XOR EAX,EAX
		}
		else if (group == 7)
		{
			emit8(0x83); emit8(0xF8); emit8(0x00);  // CMP EAX,0
		}
		return;
	}
	modrmAbs(0x03 | (group << 3), 0, gprPtr(n));
}
void aluEaxImm(uint32_t group, uint32_t imm)
{
	emit8(0x05 | (group << 3));
	emit32(imm);
}
void loadGpr(uint32_t n)
{
	if (n == 0)
	{
		emit8(0x31); emit8(0xC0);
	}
	else
		movEaxLoad(gprPtr(n));
}
void setcc(uint32_t cc)
{
	emit8(0x0F); emit8(0x90 | cc); emit8(0xC0);  // SETcc AL
	emit8(0x0F); emit8(0xB6); emit8(0xC0);       // MOVZX EAX,AL
}

// Compiles w inline when it is a plain register or HI/LO operation; false for everything else.
bool compileInline(uint32_t w)
{
	const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
	const uint32_t sa = (w >> 6) & 31, immU = w & 0xFFFF;
	const uint32_t immS = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(immU)));
	uint32_t dest;
	if (op == 0)
	{
		const uint32_t funct = w & 63;
		dest = rd;
		switch (funct)
		{
			case 0x00: case 0x02: case 0x03:  // SLL, SRL, SRA
				if (dest == 0)
					return true;
				loadGpr(rt);
				if (sa)
				{
					emit8(0xC1); emit8(funct == 0 ? 0xE0 : funct == 2 ? 0xE8 : 0xF8); emit8(sa);
				}
				break;
			case 0x20: case 0x21: case 0x22: case 0x23:  // ADD, ADDU, SUB, SUBU (no overflow trap)
			case 0x24: case 0x25: case 0x26: case 0x27:  // AND, OR, XOR, NOR
			{
				if (dest == 0)
					return true;
				static const uint8_t groups[8] = {0, 0, 5, 5, 4, 1, 6, 1};
				loadGpr(rs);
				aluEaxMem(groups[funct - 0x20], rt);
				if (funct == 0x27)
				{
					emit8(0xF7); emit8(0xD0);  // NOT EAX
				}
				break;
			}
			case 0x2A: case 0x2B:  // SLT, SLTU
				if (dest == 0)
					return true;
				loadGpr(rs);
				if (rt == 0)
					aluEaxImm(7, 0);
				else
					modrmAbs(0x3B, 0, gprPtr(rt));
				setcc(funct == 0x2A ? 0xC : 0x2);
				break;
			case 0x10: case 0x12:  // MFHI, MFLO
				if (dest == 0)
					return true;
				movEaxLoad(funct == 0x10 ? &iopRegs.hi : &iopRegs.lo);
				break;
			case 0x11: case 0x13:  // MTHI, MTLO
				loadGpr(rs);
				movEaxStore(funct == 0x11 ? &iopRegs.hi : &iopRegs.lo);
				return true;
			case 0x18: case 0x19:  // MULT, MULTU: EDX:EAX to HI:LO
				loadGpr(rs);
				if (rt == 0)
				{
					emit8(0x31); emit8(0xC0);  // XOR EAX,EAX
					emit8(0x31); emit8(0xD2);  // XOR EDX,EDX
				}
				else
					modrmAbs(0xF7, funct == 0x18 ? 5 : 4, gprPtr(rt));  // IMUL / MUL dword [rt]
				movEaxStore(&iopRegs.lo);
				modrmAbs(0x89, 2, &iopRegs.hi);  // MOV [hi],EDX
				return true;
			default:
				return false;
		}
	}
	else
	{
		dest = rt;
		switch (op)
		{
			case 0x08: case 0x09: case 0x0C: case 0x0D: case 0x0E:  // ADDI, ADDIU, ANDI, ORI, XORI
			{
				if (dest == 0)
					return true;
				loadGpr(rs);
				const uint32_t group = op <= 0x09 ? 0 : op == 0x0C ? 4 : op == 0x0D ? 1 : 6;
				aluEaxImm(group, op <= 0x09 ? immS : immU);
				break;
			}
			case 0x0A: case 0x0B:  // SLTI, SLTIU
				if (dest == 0)
					return true;
				loadGpr(rs);
				aluEaxImm(7, immS);
				setcc(op == 0x0A ? 0xC : 0x2);
				break;
			case 0x0F:  // LUI
				if (dest == 0)
					return true;
				movMemImm(gprPtr(dest), immU << 16);
				return true;
			default:
				return false;
		}
	}
	movEaxStore(gprPtr(dest));
	return true;
}

// The call of the interpreter routine of w, with pc and the instruction word stored first; a
// moved pc (exception, interrupt, import call) leaves the block.
void emitInterpreterCall(uint32_t w, uint32_t pc)
{
	movMemImm(&iopRegs.code, w);
	movMemImm(&iopRegs.pc, pc);
	flushCycles();
	callRel(reinterpret_cast<const void*>(iopInterpOpFor(w)));
}
void emitLeaveIfPcMoved(uint32_t pc, uint32_t count)
{
	modrmAbs(0x81, 7, &iopRegs.pc); emit32(pc);  // CMP [pc],next
	emit8(0x74); emit8(0x09);                    // JE over the exit
	exitWith(count);
}

// Loads from main RAM (the first 8 MB of the physical space, four mirrors of the 2 MB, naturally
// aligned) read it directly, as the interpreter's page table does; any other address takes the
// interpreter's routine. False for words that are no load.
bool compileRamLoad(uint32_t w, uint32_t pc, uint32_t count)
{
	const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
	uint8_t opcode[2];
	uint32_t alignMask;
	switch (op)
	{
		case 0x20: opcode[0] = 0x0F; opcode[1] = 0xBE; alignMask = 0; break;  // LB: MOVSX r32,m8
		case 0x24: opcode[0] = 0x0F; opcode[1] = 0xB6; alignMask = 0; break;  // LBU: MOVZX r32,m8
		case 0x21: opcode[0] = 0x0F; opcode[1] = 0xBF; alignMask = 1; break;  // LH: MOVSX r32,m16
		case 0x25: opcode[0] = 0x0F; opcode[1] = 0xB7; alignMask = 1; break;  // LHU: MOVZX r32,m16
		case 0x23: opcode[0] = 0; opcode[1] = 0x8B; alignMask = 3; break;     // LW: MOV r32,m32
		default: return false;
	}
	const uint32_t immS = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF)));
	// Both paths start with the cycles charged.
	flushCycles();
	if (rs == 0)
	{
		emit8(0x31); emit8(0xC9);  // XOR ECX,ECX
	}
	else
		modrmAbs(0x8B, 1, gprPtr(rs));  // MOV ECX,[rs]
	if (immS)
	{
		emit8(0x81); emit8(0xC1); emit32(immS);  // ADD ECX,imm
	}
	emit8(0xF7); emit8(0xC1); emit32(0x1F800000 | alignMask);  // TEST ECX,mask
	emit8(0x0F); emit8(0x85); emit32(0);                       // JNZ slow
	uint8_t* const toSlow = x86EmitPtr;
	emit8(0x81); emit8(0xE1); emit32(0x1FFFFF);  // AND ECX,0x1FFFFF
	modrmAbs(0x8B, 2, &iopMemory);               // MOV EDX,[iopMemory]
	if (opcode[0])
		emit8(opcode[0]);
	emit8(opcode[1]); emit8(0x04); emit8(0x0A);  // r32 := [EDX+ECX]
	if (rt != 0)
		movEaxStore(gprPtr(rt));
	emit8(0xE9); emit32(0);  // JMP done
	uint8_t* const toDone = x86EmitPtr;
	const int32_t slowRel = static_cast<int32_t>(x86EmitPtr - toSlow);
	std::memcpy(toSlow - 4, &slowRel, 4);
	emitInterpreterCall(w, pc);
	emitLeaveIfPcMoved(pc, count);
	const int32_t doneRel = static_cast<int32_t>(x86EmitPtr - toDone);
	std::memcpy(toDone - 4, &doneRel, 4);
	return true;
}

bool endsBlock(uint32_t w)
{
	const uint32_t op = w >> 26;
	if (op == 0)
		return (w & 63) == 8 || (w & 63) == 9;
	if (op == 1)
	{
		const uint32_t rt = (w >> 16) & 31;
		return rt == 0 || rt == 1 || rt == 16 || rt == 17;
	}
	return op >= 2 && op <= 7;
}
bool isStore(uint32_t w)
{
	const uint32_t op = w >> 26;
	return op >= 0x28 && op <= 0x2E;
}

void lutFill(uint32_t addr, uint32_t count)
{
	for (uint32_t i = 0; i < count; ++i, addr += 4)
	{
		if (uintptr_t* slot = recIopLutSlot(addr))
			*slot = 0;
	}
}

void reserveCache()
{
	if (!codeReserve)
		codeReserve = new RecCodeReserve(L"R3000A Recompiler Cache", 0x200000);
	codeReserve->SetProfilerName("IOPrec");
	while (!codeReserve->GetPtr())
	{
		if (codeReserve->Reserve(size_t(recIopCacheMb) << 20, 0x34000000))
			break;
		if (recIopCacheMb < 4)
			break;
		recIopCacheMb /= 2;
	}
	codeReserve->ThrowIfUnmapped();
}

void mapPage(uintptr_t* slice, uint32_t segment, uint32_t page, uint32_t slicePage)
{
	// The key folds the segments and the RAM mirrors, so that a write through any alias finds
	// every block compiled for that word.
	pageSlice[segment + page] = slice + slicePage * (0x10000 / 4);
	const uint32_t mirror = slice == lutMemory ? (page - slicePage) : 0;
	physKeyOffset[segment + page] = -static_cast<int32_t>((segment + mirror) << 16);
}

void recIopReset()
{
	if (!lutMemory)
	{
		lutMemory = new (std::nothrow) uintptr_t[RamSlots + RomSlots + Rom1Slots];
		if (!lutMemory)
			throw Exception::OutOfMemory(L"R3000A BASEBLOCK lookup tables");
	}
	if (codeReserve)
		codeReserve->Reset();
	std::memset(lutMemory, 0, sizeof(uintptr_t) * (RamSlots + RomSlots + Rom1Slots));
	std::memset(pageSlice, 0, sizeof(pageSlice));
	std::memset(physKeyOffset, 0, sizeof(physKeyOffset));
	uintptr_t* ram = lutMemory;
	uintptr_t* rom = ram + RamSlots;
	uintptr_t* rom1 = rom + RomSlots;
	for (uint32_t segment : {0x0000u, 0x8000u, 0xA000u})
	{
		for (uint32_t i = 0; i < 0x80; ++i)
			mapPage(ram, segment, i, i & 31);
		for (uint32_t i = 0x1FC0; i < 0x2000; ++i)
			mapPage(rom, segment, i, i - 0x1FC0);
		for (uint32_t i = 0x1E00; i < 0x1E04; ++i)
			mapPage(rom1, segment, i, i - 0x1E00);
	}
	recIopBlocks.Reset();
	recIopMaxCompiledAddr = 0;
	codePtr = codeReserve ? codeReserve->GetPtr() : nullptr;
}

void recIopShutdown()
{
	delete codeReserve;
	codeReserve = nullptr;
	delete[] lutMemory;
	lutMemory = nullptr;
	recIopBlocks.Reset();
	codePtr = nullptr;
}

void recIopExecute() {}

void recIopClear(uint32_t address, uint32_t count)
{
	const uint32_t end = address + 4 * count;
	for (uint32_t a = address; a < end;)
	{
		const uintptr_t* slot = recIopLutSlot(a);
		const uint32_t a0 = recIopPhysAddr(a);
		if (a0 >= recIopMaxCompiledAddr || !slot || recIopBlocks.Count() == 0)
		{
			a += 4;
			continue;
		}
		uint32_t lo = a0, hi = a0 + 4;
		const int i = recIopBlocks.FindIndex(lo);
		if (i >= 0 && recIopBlocks[i].Contains(lo))
		{
			// The union of every block overlapping the word goes.
			int first = i, last = i;
			hi = std::max(hi, recIopBlocks[i].key + 4u * recIopBlocks[i].count);
			lo = recIopBlocks[i].key;
			while (first > 0 && recIopBlocks[first - 1].key + 4u * recIopBlocks[first - 1].count > a0)
			{
				--first;
				lo = std::min(lo, recIopBlocks[first].key);
				hi = std::max(hi, recIopBlocks[first].key + 4u * recIopBlocks[first].count);
			}
			while (last + 1 < recIopBlocks.Count() && recIopBlocks[last + 1].key < hi)
			{
				++last;
				hi = std::max(hi, recIopBlocks[last].key + 4u * recIopBlocks[last].count);
			}
			recIopBlocks.Remove(first, last);
			lutFill(lo, (hi - lo) / 4);
			codeDropped = 1;
		}
		a += std::max<uint32_t>(4, hi - a0);
	}
}

uint32_t recIopCacheReserveMb() { return recIopCacheMb; }
void recIopSetCacheReserveMb(uint32_t mb) { recIopCacheMb = mb; }

int32_t recIopExecuteCycles(int32_t eeCycles)
{
	iopCycleBudget = eeCycles;
	iopCycleCarry = 0;
	if (eeCycles <= 0)
		return eeCycles;
	do
	{
		iopBlockEnded = false;
		uint32_t steps = 0;
		while (!iopBlockEnded && steps < IopInterpMaxBlockSteps)
		{
			const uintptr_t* slot = recIopLutSlot(iopRegs.pc);
			const uint8_t* code = nullptr;
			if (slot && IopInterpMaxBlockSteps - steps >= MaxBlockInsns && codeReserve)
				code = *slot ? reinterpret_cast<const uint8_t*>(*slot) : recIopCompileBlock(iopRegs.pc);
			if (!code)
			{
				iopInterpStep();
				++steps;
				continue;
			}
			codeDropped = 0;
			steps += reinterpret_cast<BlockFn>(const_cast<uint8_t*>(code))();
		}
	} while (iopCycleBudget > 0);
	return iopCycleBudget + iopCycleCarry;
}

void recIopReserve()
{
	reserveCache();
}
}

uintptr_t* recIopLutSlot(uint32_t addr)
{
	uintptr_t* base = pageSlice[addr >> 16];
	return base ? base + ((addr & 0xFFFF) >> 2) : nullptr;
}

uint32_t recIopPhysAddr(uint32_t addr)
{
	return addr + static_cast<uint32_t>(physKeyOffset[addr >> 16]);
}

const uint8_t* recIopCompileBlock(uint32_t start)
{
	uintptr_t* slot = recIopLutSlot(start);
	if (!slot || !codeReserve || (start & 3))
		return nullptr;
	if (codePtr + CacheMargin >= codeReserve->GetPtr() + size_t(codeReserve->GetReservedPages()) * HostPageSize)
	{
		recIopReset();
		slot = recIopLutSlot(start);
	}
	const uint32_t phys = recIopPhysAddr(start);
	uint8_t* const blockStart = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(codePtr) + 15) & ~uintptr_t(15));
	x86EmitPtr = blockStart;
	pendingCycles = 0;
	lastInline = false;
	emit8(0x83); emit8(0xEC); emit8(0x0C);  // SUB ESP,12: calls see a 16-byte aligned stack

	uint32_t pc = start;
	uint32_t count = 0;
	bool ended = false;
	while (!ended && count < MaxBlockInsns)
	{
		const uint32_t w = iopMemLoad32(pc);
		pc += 4;
		++count;
		++pendingCycles;
		lastWord = w;
		if (compileInline(w))
		{
			lastInline = true;
			continue;
		}
		if (compileRamLoad(w, pc, count))
		{
			lastInline = true;  // the word is stored on the slow path only
			continue;
		}
		lastInline = false;
		emitInterpreterCall(w, pc);
		if (endsBlock(w))
		{
			exitWith(count);  // the routine ran the delay slot when taken and set pc
			ended = true;
			break;
		}
		emitLeaveIfPcMoved(pc, count);
		if (isStore(w))
		{
			modrmAbs(0x80, 7, &codeDropped); emit8(0);  // CMP byte [codeDropped],0
			emit8(0x74); emit8(0x09);
			exitWith(count);
		}
	}
	if (!ended)
	{
		flushState(pc);
		exitWith(count);
	}
	recIopAnalyzeBlock(start, pc, iopMemLoad32);
	codePtr = x86EmitPtr;

	*slot = reinterpret_cast<uintptr_t>(blockStart);
	int index = recIopBlocks.FindIndex(phys);
	if (index >= 0 && recIopBlocks.Count() > 0 && recIopBlocks[index].key == phys)
		recIopBlocks[index].hostCode = reinterpret_cast<uintptr_t>(blockStart);
	else
	{
		RecBlockEntry* entry = recIopBlocks.AddAndLink(phys, reinterpret_cast<uintptr_t>(blockStart));
		index = static_cast<int>(entry - &recIopBlocks[0]);
	}
	recIopBlocks[index].count = static_cast<uint16_t>(count);
	recIopBlocks[index].hostSize = static_cast<uint16_t>(codePtr - blockStart);
	if (!(pc & 0x10000000))
		recIopMaxCompiledAddr = std::max(recIopMaxCompiledAddr, recIopPhysAddr(pc - 4) + 4);
	return blockStart;
}

const IopCpuProvider iopRecCpu = {recIopReserve, recIopReset, recIopExecute, recIopExecuteCycles, recIopClear,
	recIopShutdown, recIopCacheReserveMb, recIopSetCacheReserveMb};
