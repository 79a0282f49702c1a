// IOP interpreter: decode tables, one step, the block loop of a time slice and the provider record.
// Every instruction costs one IOP cycle (eight EE cycles); no load delay is modelled.
#include "iop/IopInterpreter.h"
#include "iop/IopWaitLoop.h"

#include "iop/IopCpu.h"
#include "iop/IopDevices.h"
#include "iop/IopMemory.h"

#include "Utilities/Console.h"
#include "Utilities/MipsFields.h"


bool iopInDelaySlot;
bool iopBlockEnded;
uint32_t iopBranchTarget;
bool iopHaltAtBreak;
bool iopHaltedAtBreak;

namespace
{
constexpr uint32_t MaxBlockSteps = IopInterpMaxBlockSteps;

IopCpuState& r = iopRegs;

uint32_t rs() { return mipsRs(r.code); }
uint32_t rt() { return mipsRt(r.code); }
uint32_t rd() { return mipsRd(r.code); }
uint32_t sa() { return mipsSa(r.code); }
uint32_t immU() { return mipsImmU(r.code); }
uint32_t immS() { return static_cast<uint32_t>(mipsImm(r.code)); }
uint32_t branchTarget() { return r.pc + (immS() << 2); }
uint32_t& gpr(uint32_t n) { return r.gpr[n]; }
int32_t sgpr(uint32_t n) { return static_cast<int32_t>(r.gpr[n]); }

void setRd(uint32_t value)
{
	if (rd() != 0)
		gpr(rd()) = value;
}
void setRt(uint32_t value)
{
	if (rt() != 0)
		gpr(rt()) = value;
}
uint32_t address() { return gpr(rs()) + immS(); }

// Each unknown instruction word is reported once, so a loop over one cannot flood the console.
void unknownOp()
{
	static uint32_t warned[64];
	static uint32_t warnedCount;
	for (uint32_t i = 0; i < warnedCount; ++i)
	{
		if (warned[i] == r.code)
			return;
	}
	if (warnedCount == 64)
		return;
	warned[warnedCount++] = r.code;
	Console.PrintWarning("psx: Unimplemented op %x", r.code);
}

// Set when SYSCALL or BREAK enter an exception from a delay slot.
bool slotExcepted;

// --- Branches ---

void branchIf(bool taken)
{
	if (taken)
		iopInterpDoBranch(branchTarget());
}

void BEQ() { branchIf(gpr(rs()) == gpr(rt())); }
void BNE() { branchIf(gpr(rs()) != gpr(rt())); }
void BLEZ() { branchIf(sgpr(rs()) <= 0); }
void BGTZ() { branchIf(sgpr(rs()) > 0); }
void BLTZ() { branchIf(sgpr(rs()) < 0); }
void BGEZ() { branchIf(sgpr(rs()) >= 0); }

// The link is written whether or not the branch is taken; the condition read rs before it.
void linkBranchIf(bool taken)
{
	const uint32_t target = branchTarget();
	gpr(31) = r.pc + 4;
	if (taken)
		iopInterpDoBranch(target);
}
void BLTZAL() { linkBranchIf(sgpr(rs()) < 0); }
void BGEZAL() { linkBranchIf(sgpr(rs()) >= 0); }

uint32_t jumpTarget() { return mipsJumpTarget(r.code, r.pc); }

void J()
{
	const uint32_t target = jumpTarget();
	const uint32_t delayWord = iopMemLoad32(r.pc);
	if ((delayWord >> 16) == 0x2400)
	{
		const void* module = hleFindIrxImportModule(r.pc);
		if (module && hleDispatchIrxCall(module, delayWord))
			return;
	}
	iopInterpDoBranch(target);
}
void JAL()
{
	const uint32_t target = jumpTarget();
	gpr(31) = r.pc + 4;
	iopInterpDoBranch(target);
}
void JR() { iopInterpDoBranch(gpr(rs())); }
void JALR()
{
	const uint32_t target = gpr(rs());  // read before the link: rd = rs jumps to the old value
	if (rd() != 0)
		gpr(rd()) = r.pc + 4;
	iopInterpDoBranch(target);
}

// --- Arithmetic, logic, shifts ---

void ADD() { setRd(gpr(rs()) + gpr(rt())); }
void SUB() { setRd(gpr(rs()) - gpr(rt())); }
void AND() { setRd(gpr(rs()) & gpr(rt())); }
void OR() { setRd(gpr(rs()) | gpr(rt())); }
void XOR() { setRd(gpr(rs()) ^ gpr(rt())); }
void NOR() { setRd(~(gpr(rs()) | gpr(rt()))); }
void SLT() { setRd(sgpr(rs()) < sgpr(rt()) ? 1 : 0); }
void SLTU() { setRd(gpr(rs()) < gpr(rt()) ? 1 : 0); }
void ADDI() { setRt(gpr(rs()) + immS()); }
void SLTI() { setRt(sgpr(rs()) < static_cast<int32_t>(immS()) ? 1 : 0); }
void SLTIU() { setRt(gpr(rs()) < immS() ? 1 : 0); }
void ANDI() { setRt(gpr(rs()) & immU()); }
void ORI() { setRt(gpr(rs()) | immU()); }
void XORI() { setRt(gpr(rs()) ^ immU()); }
void LUI() { setRt(immU() << 16); }
void SLL() { setRd(gpr(rt()) << sa()); }
void SRL() { setRd(gpr(rt()) >> sa()); }
void SRA() { setRd(static_cast<uint32_t>(sgpr(rt()) >> sa())); }
void SLLV() { setRd(gpr(rt()) << (gpr(rs()) & 31)); }
void SRLV() { setRd(gpr(rt()) >> (gpr(rs()) & 31)); }
void SRAV() { setRd(static_cast<uint32_t>(sgpr(rt()) >> (gpr(rs()) & 31))); }

// --- Multiply and divide ---

void setHiLo(uint64_t value)
{
	r.hi = static_cast<uint32_t>(value >> 32);
	r.lo = static_cast<uint32_t>(value);
}
void MULT() { setHiLo(static_cast<uint64_t>(static_cast<int64_t>(sgpr(rs())) * sgpr(rt()))); }
void MULTU() { setHiLo(static_cast<uint64_t>(gpr(rs())) * gpr(rt())); }
void DIV()
{
	const int32_t n = sgpr(rs());
	const int32_t d = sgpr(rt());
	if (d == 0)
	{
		// The divider's result for a zero divisor: HI = rs, LO = -1 (1 for a negative rs).
		r.hi = static_cast<uint32_t>(n);
		r.lo = n < 0 ? 1u : 0xFFFFFFFFu;
		return;
	}
	if (n == INT32_MIN && d == -1)
	{
		// The quotient does not fit: LO keeps the dividend, HI is 0 (never the host divide).
		r.lo = static_cast<uint32_t>(n);
		r.hi = 0;
		return;
	}
	r.lo = static_cast<uint32_t>(n / d);
	r.hi = static_cast<uint32_t>(n % d);
}
void DIVU()
{
	const uint32_t d = gpr(rt());
	const uint32_t n = gpr(rs());
	if (d == 0)
	{
		r.hi = n;
		r.lo = 0xFFFFFFFFu;
		return;
	}
	r.lo = n / d;
	r.hi = n % d;
}
void MFHI() { setRd(r.hi); }
void MFLO() { setRd(r.lo); }
void MTHI() { r.hi = gpr(rs()); }
void MTLO() { r.lo = gpr(rs()); }

// --- Loads and stores ---

void LB() { const uint32_t v = static_cast<uint32_t>(static_cast<int8_t>(iopMemLoad8(address()))); setRt(v); }
void LBU() { const uint32_t v = iopMemLoad8(address()); setRt(v); }
// A misaligned halfword or word access is reported and skipped.
void LH()
{
	const uint32_t a = address();
	if (!iopAccessMisaligned(a, 1, false))
		setRt(static_cast<uint32_t>(static_cast<int16_t>(iopMemLoad16(a))));
}
void LHU()
{
	const uint32_t a = address();
	if (!iopAccessMisaligned(a, 1, false))
		setRt(iopMemLoad16(a));
}
void LW()
{
	const uint32_t a = address();
	if (!iopAccessMisaligned(a, 3, false))
		setRt(iopMemLoad32(a));
}
void SB() { iopMemStore8(address(), static_cast<uint8_t>(gpr(rt()))); }
void SH()
{
	const uint32_t a = address();
	if (!iopAccessMisaligned(a, 1, true))
		iopMemStore16(a, static_cast<uint16_t>(gpr(rt())));
}
void SW()
{
	const uint32_t a = address();
	if (!iopAccessMisaligned(a, 3, true))
		iopMemStore32(a, gpr(rt()));
}

// --- Coprocessor 0 ---

void MFC0() { setRt(r.cop0[rd()]); }
void MTC0() { r.cop0[rd()] = gpr(rt()); }
void RFE()
{
	uint32_t& status = r.cop0[IopCop0::Status];
	status = (status & ~0xfu) | ((status >> 2) & 0xf);
}

// --- Exceptions ---

void SYSCALL()
{
	r.pc -= 4;
	slotExcepted = iopInDelaySlot;
	iopRaiseException(IopExceptionSyscall, iopInDelaySlot);
}
void BREAK()
{
	r.pc -= 4;
	if (iopHaltAtBreak && !iopInDelaySlot)
	{
		r.cycle -= 1;
		iopCycleBudget += 8;
		iopHaltedAtBreak = true;
		iopBlockEnded = true;
		return;
	}
	slotExcepted = iopInDelaySlot;
	iopRaiseException(IopExceptionBreak, iopInDelaySlot);
}

// --- Decode tables ---

using Op = void (*)();
#define U unknownOp

const Op specialTable[64] = {
	SLL, U, SRL, SRA, SLLV, U, SRLV, SRAV,
	JR, JALR, U, U, SYSCALL, BREAK, U, U,
	MFHI, MTHI, MFLO, MTLO, U, U, U, U,
	MULT, MULTU, DIV, DIVU, U, U, U, U,
	ADD, ADD, SUB, SUB, AND, OR, XOR, NOR,
	U, U, SLT, SLTU, U, U, U, U,
	U, U, U, U, U, U, U, U,
	U, U, U, U, U, U, U, U,
};

const Op regimmTable[32] = {
	BLTZ, BGEZ, U, U, U, U, U, U,
	U, U, U, U, U, U, U, U,
	BLTZAL, BGEZAL, U, U, U, U, U, U,
	U, U, U, U, U, U, U, U,
};

const Op cop0Table[32] = {
	MFC0, U, MFC0, U, MTC0, U, MTC0, U,
	U, U, U, U, U, U, U, U,
	RFE, U, U, U, U, U, U, U,
	U, U, U, U, U, U, U, U,
};

void SPECIAL() { specialTable[mipsFunct(r.code)](); }
void REGIMM() { regimmTable[mipsRt(r.code)](); }
void COP0() { cop0Table[mipsRs(r.code)](); }
// Every coprocessor-2 encoding is unimplemented.
void COP2() { unknownOp(); }

const Op primaryTable[64] = {
	SPECIAL, REGIMM, J, JAL, BEQ, BNE, BLEZ, BGTZ,
	ADDI, ADDI, SLTI, SLTIU, ANDI, ORI, XORI, LUI,
	COP0, U, COP2, U, U, U, U, U,
	U, U, U, U, U, U, U, U,
	LB, LH, IopInterp::LWL, LW, LBU, LHU, IopInterp::LWR, U,
	SB, SH, IopInterp::SWL, SW, U, U, IopInterp::SWR, U,
	U, U, U, U, U, U, U, U,
	U, U, U, U, U, U, U, U,
};
#undef U

// --- Provider ---

void interpNothing() {}
void interpClear(uint32_t, uint32_t) {}
uint32_t interpCacheReserveMb() { return 0; }
void interpSetCacheReserveMb(uint32_t) {}

void interpExecute()
{
	for (;;)
		iopInterpStep();
}
}

void IopInterp::LWL()
{
	const uint32_t addr = address();
	const uint32_t w = iopMemLoad32(addr & ~3u);
	const uint32_t s = (addr & 3) * 8;
	if (rt() != 0)
		gpr(rt()) = (gpr(rt()) & (0x00ffffffu >> s)) | (w << (24 - s));
}

void IopInterp::LWR()
{
	const uint32_t addr = address();
	const uint32_t w = iopMemLoad32(addr & ~3u);
	const uint32_t s = (addr & 3) * 8;
	if (rt() != 0)
		gpr(rt()) = (gpr(rt()) & static_cast<uint32_t>(0xffffff00ull << (24 - s))) | (w >> s);
}

void IopInterp::SWL()
{
	const uint32_t addr = address();
	const uint32_t w = iopMemLoad32(addr & ~3u);
	const uint32_t s = (addr & 3) * 8;
	iopMemStore32(addr & ~3u, (w & static_cast<uint32_t>(0xffffff00ull << s)) | (gpr(rt()) >> (24 - s)));
}

void IopInterp::SWR()
{
	const uint32_t addr = address();
	const uint32_t w = iopMemLoad32(addr & ~3u);
	const uint32_t s = (addr & 3) * 8;
	iopMemStore32(addr & ~3u, (w & (0x00ffffffu >> (24 - s))) | (gpr(rt()) << s));
}

IopInterpOp iopInterpOpFor(uint32_t word)
{
	switch (mipsOp(word))
	{
		case 0: return specialTable[mipsFunct(word)];
		case 1: return regimmTable[mipsRt(word)];
		case 16: return cop0Table[mipsRs(word)];
		default: return primaryTable[mipsOp(word)];
	}
}

void iopInterpStep()
{
	const uint32_t word = iopMemFetch32(r.pc);
	r.pc += 4;
	r.cycle += 1;
	iopCycleBudget -= 8;
	r.code = word;
	if (word == 0)  // NOP (SLL r0, r0, 0): fills delay slots and empty memory
		return;
	// SPECIAL, the table met most often, indexed directly.
	const uint32_t primary = mipsOp(word);
	(primary ? primaryTable[primary] : specialTable[mipsFunct(word)])();
}

// A branch in a delay slot runs its own slot inside the outer one, and the innermost target wins.
// A run of branch words would nest once per word on the host stack: past this depth the branch
// goes to its target without running its slot.
constexpr uint32_t MaxNestedDelaySlots = 4096;
static uint32_t delaySlotDepth;

void iopInterpDoBranch(uint32_t target)
{
	iopBranchTarget = target;
	iopBlockEnded = true;
	if (__builtin_expect(delaySlotDepth >= MaxNestedDelaySlots, 0))
	{
		r.pc = target;
		return;
	}
	iopInDelaySlot = true;
	slotExcepted = false;
	delaySlotDepth++;
	try
	{
		iopInterpStep();
	}
	catch (...)
	{
		delaySlotDepth--;
		throw;
	}
	delaySlotDepth--;
	if (!slotExcepted)
		r.pc = iopBranchTarget;
	slotExcepted = false;
	iopInDelaySlot = false;
	iopTestEvents();
}

namespace
{
// The wait loop last found going on at a block start, with every input of that finding: the
// page's host address, the loop's words and the registers named by its branch's fields. A block
// start where all of them are the same finds the same loop, going on, without the look.
struct KnownWaitLoop
{
	uint32_t pc = 1;  // no loop starts at a misaligned address
	uint32_t steps = 0;
	const uint8_t* page = nullptr;
	uint32_t words[4] = {};
	uint32_t rsValue = 0, rtValue = 0;

	const uint8_t* pageOf(uint32_t at) const
	{
		return iopPageReadTable ? iopPageReadTable[(at & 0x1fffffff) >> 16] : nullptr;
	}
	uint32_t branch() const { return words[steps - 2]; }
	bool sameWords(const uint8_t* at) const
	{
		for (uint32_t i = 0; i < steps; ++i)
		{
			uint32_t w;
			std::memcpy(&w, at + 4 * i, 4);
			if (w != words[i])
				return false;
		}
		return true;
	}
	bool matches(uint32_t at) const
	{
		return at == pc && page && pageOf(at) == page &&
			sameWords(page + (at & 0xffff)) &&
			r.gpr[mipsRs(branch())] == rsValue && r.gpr[mipsRt(branch())] == rtValue;
	}
	void remember(uint32_t at, uint32_t loopSteps)
	{
		page = pageOf(at);
		if (!page)
			return;
		pc = at;
		steps = loopSteps;
		std::memcpy(words, page + (at & 0xffff), 4 * steps);
		rsValue = r.gpr[mipsRs(branch())];
		rtValue = r.gpr[mipsRt(branch())];
	}
};
KnownWaitLoop knownWaitLoop;

// The steps of the wait loop at pc, of up to four instructions, that takes its branch back with
// the registers as they are; 0 when there is none.
uint32_t waitLoopGoingOnAt(uint32_t pc)
{
	if (knownWaitLoop.matches(pc))
		return knownWaitLoop.steps;
	const uint32_t steps = iopWaitLoopAt(pc, 4);
	if (steps == 0 || !iopWaitLoopGoesOn(pc, steps))
		return 0;
	knownWaitLoop.remember(pc, steps);
	return steps;
}
}

int32_t iopInterpExecuteCycles(int32_t eeCycles)
{
	iopCycleBudget = eeCycles;
	iopCycleCarry = 0;
	iopHaltedAtBreak = false;
	if (eeCycles <= 0)
		return eeCycles;
	do
	{
		// A wait loop's passes that would change nothing but the time go at once. The look for one
		// at every block start stays short: loops of up to four instructions.
		if (iopWaitLoopPassesAtOnce)
		{
			if (const uint32_t steps = waitLoopGoingOnAt(r.pc))
			{
				if (!iopRunWaitLoopPasses(steps))
					break;
				continue;
			}
		}
		// A block ends at a taken branch, or after MaxBlockSteps instructions without one (code
		// that never branches, such as empty memory, would otherwise never look at the budget).
		iopBlockEnded = false;
		for (uint32_t n = 0; !iopBlockEnded && n < MaxBlockSteps; ++n)
			iopInterpStep();
	} while (iopCycleBudget > 0 && !iopHaltedAtBreak);
	return iopCycleBudget + iopCycleCarry;
}

const IopCpuProvider iopInterpCpu = {interpNothing, interpNothing, interpExecute, iopInterpExecuteCycles,
	interpClear, interpNothing, interpCacheReserveMb, interpSetCacheReserveMb};
const IopCpuProvider* iopCpu = &iopInterpCpu;
