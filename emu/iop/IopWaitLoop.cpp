#include "iop/IopWaitLoop.h"

#include "iop/IopCpu.h"
#include "iop/IopMemory.h"
#include "Utilities/MipsFields.h"

#include <algorithm>
#include <cstring>

bool iopWaitLoopPassesAtOnce = true;

namespace
{
// The longest wait loop looked for (the IOP recompiler's block length).
constexpr uint32_t MaxLoopSteps = 256;

// The host address of pc's 64 KB page of RAM or ROM, or null.
const uint8_t* codePage(uint32_t pc)
{
	const uint32_t page = (pc & 0x1fffffff) >> 16;
	if (!iopPageReadTable || page == IopPageHw || page == IopPageSif || (pc & 3))
		return nullptr;
	return iopPageReadTable[page];
}

uint32_t wordAt(const uint8_t* page, uint32_t addr)
{
	uint32_t word;
	std::memcpy(&word, page + (addr & 0xffff), 4);
	return word;
}


// BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ (the REGIMM forms that link excluded) and J.
bool nonLinkingBranchTo(uint32_t a, uint32_t w, uint32_t target)
{
	const uint32_t op = mipsOp(w);
	if (op == 2)
		return (((a + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2)) == target;
	const bool conditional = (op >= 4 && op <= 7) || (op == 1 && mipsRt(w) <= 1);
	return conditional && a + 4 + (static_cast<uint32_t>(static_cast<int16_t>(w & 0xFFFF)) << 2) == target;
}

// n / steps, a shift for the usual loop lengths.
uint32_t perPass(uint32_t n, uint32_t steps)
{
	return (steps & (steps - 1)) == 0 ? n >> __builtin_ctz(steps) : n / steps;
}

// Both counts are within the budget (an int32_t): no product overflows.
void chargePasses(uint32_t cycles)
{
	iopRegs.cycle += cycles;
	iopCycleBudget = static_cast<int32_t>(static_cast<uint32_t>(iopCycleBudget) - 8 * cycles);
}
}

uint32_t iopWaitLoopAt(uint32_t pc, uint32_t maxSteps)
{
	const uint8_t* const page = codePage(pc);
	if (!page)
		return 0;
	maxSteps = std::min(maxSteps, MaxLoopSteps);
	for (uint32_t n = 0; n + 1 < maxSteps && (pc & 0xFFFF) + 4 * (n + 1) < 0x10000; ++n)
	{
		const uint32_t a = pc + 4 * n;
		const uint32_t w = wordAt(page, a);
		if (w == 0)
			continue;
		return nonLinkingBranchTo(a, w, pc) && wordAt(page, a + 4) == 0 ? n + 2 : 0;
	}
	return 0;
}

bool iopWaitLoopGoesOn(uint32_t pc, uint32_t steps)
{
	const uint8_t* const page = codePage(pc);
	const uint32_t w = page ? wordAt(page, pc + 4 * (steps - 2)) : 0;
	const int32_t rs = static_cast<int32_t>(iopRegs.gpr[mipsRs(w)]);
	switch (mipsOp(w))
	{
		case 1: return mipsRt(w) == 0 ? rs < 0 : rs >= 0;
		case 4: return iopRegs.gpr[mipsRs(w)] == iopRegs.gpr[mipsRt(w)];
		case 5: return iopRegs.gpr[mipsRs(w)] != iopRegs.gpr[mipsRt(w)];
		case 6: return rs <= 0;
		case 7: return rs > 0;
		default: return true;  // J
	}
}

void iopSkipWaitLoopPasses(uint32_t steps)
{
	const int32_t idle = iopEventTestIdleCycles();
	if (idle <= 0 || iopCycleBudget <= 0)
		return;
	const uint32_t passes =
		std::min(perPass(uint32_t(idle - 1), steps), perPass(uint32_t(iopCycleBudget - 1), 8 * steps));
	chargePasses(passes * steps);
}

bool iopRunWaitLoopPasses(uint32_t steps)
{
	const int32_t idle = iopEventTestIdleCycles();
	const uint32_t toBudgetEnd = perPass(static_cast<uint32_t>(iopCycleBudget) + 8 * steps - 1, 8 * steps);
	const uint32_t toActing = idle > 0 ? perPass(static_cast<uint32_t>(idle) + steps - 1, steps) : 1;
	const uint32_t passes = std::min(toBudgetEnd, toActing);
	chargePasses(passes * steps);
	iopRegs.code = 0;  // the delay slot's NOP
	if (passes == toActing)
		iopTestEvents();
	return iopCycleBudget > 0;
}
