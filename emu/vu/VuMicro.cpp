// VU micro-program control, the pipeline model, the pair step and the two interpreter providers.
#include "vu/VuOpsCommon.h"
#include "vu/VuPipeModel.h"
#include "hw/EeHwRegisters.h"
#include "vu/Vu1Ring.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"

#include "Utilities/Console.h"

namespace
{
// The bound of a run that cannot be left for an exit request (a VU-finish event, a VIF command, a
// VU1 start): an endless program is left running after it and the caller goes on.
constexpr int32_t VuRunBound = 3000000;
// A wait that has run this many unit cycles warns (once per unit) that the program does not end.
constexpr uint32_t RunToEndWarnCycles = 0x7FFFFFFF;
// The program that reached the run bound was reported; again only for another program (started
// since, or a unit whose cycle count went back).
bool boundReported[2];
uint32_t boundReportedAt[2];

template <int N>
constexpr uint32_t runningBit()
{
	return N ? 0x100 : 0x1;
}

// The model on the register file: each effect applied at once.
class Pipes
{
public:
	explicit Pipes(VuRegisterFile& vu)
		: m_vu(vu)
	{
	}
	VuPipeModel<Pipes> model() { return VuPipeModel<Pipes>(*this); }

	FmacPipeEntry& fmac(int i) { return m_vu.fmacPipe[i]; }
	FdivPipeEntry& fdiv() { return m_vu.fdivPipe; }
	EfuPipeEntry& efu() { return m_vu.efuPipe; }
	uint32_t& cycle() { return m_vu.cycle; }

	void stallRetired(int i) { retireFmac(i); }
	void dueFmac(int i) { retireFmac(i); }
	void dueUnit(bool divider) { retireUnit(divider); }
	void dueEnd() {}
	void waited(bool divider) { retireUnit(divider); }
	void inserted(int i)
	{
		FmacPipeEntry& e = m_vu.fmacPipe[i];
		e.macflag = m_vu.macflag;
		e.statusflag = m_vu.statusflag;
		e.clipflag = m_vu.clipflag;
	}
	void started(bool divider)
	{
		if (divider)
		{
			m_vu.fdivPipe.value.UL[0] = m_vu.newQ.UL[0];
			m_vu.fdivPipe.statusflag = m_vu.statusflag;
		}
		else
			m_vu.efuPipe.value.UL[0] = m_vu.newP.UL[0];
	}

private:
	void retireFmac(int i)
	{
		const FmacPipeEntry& e = m_vu.fmacPipe[i];
		m_vu.VI[VuRegMac].UL[0] = e.macflag;
		m_vu.VI[VuRegStatus].UL[0] = e.statusflag;
		m_vu.VI[VuRegClip].UL[0] = e.clipflag;
	}
	void retireUnit(bool divider)
	{
		if (divider)
		{
			m_vu.VI[VuRegQ].UL[0] = m_vu.fdivPipe.value.UL[0];
			m_vu.VI[VuRegStatus].UL[0] = m_vu.fdivPipe.statusflag;
		}
		else
			m_vu.VI[VuRegP].UL[0] = m_vu.efuPipe.value.UL[0];
	}

	VuRegisterFile& m_vu;
};
} // namespace

// --- Pipeline ------------------------------------------------------------------------------------

void vuRetirePipes(VuRegisterFile& vu)
{
	Pipes pipes(vu);
	pipes.model().retireDue();
}

void vuFmacTestStall(VuRegisterFile& vu, uint32_t reg, uint32_t mask)
{
	Pipes pipes(vu);
	pipes.model().testStall(reg, mask);
}

void vuFdivWait(VuRegisterFile& vu)
{
	Pipes pipes(vu);
	pipes.model().wait(true);
}

void vuEfuWait(VuRegisterFile& vu)
{
	Pipes pipes(vu);
	pipes.model().wait(false);
}

void vuFmacInsert(VuRegisterFile& vu, const VuRegUsage& usage)
{
	Pipes pipes(vu);
	pipes.model().insert(usage);
}

void vuFdivStart(VuRegisterFile& vu, const VuRegUsage& usage)
{
	Pipes pipes(vu);
	pipes.model().start(true, usage.cycles);
}

void vuEfuStart(VuRegisterFile& vu, const VuRegUsage& usage)
{
	Pipes pipes(vu);
	pipes.model().start(false, usage.cycles);
}

void vuWaitPipesEmpty(VuRegisterFile& vu)
{
	Pipes pipes(vu);
	pipes.model().waitEmpty();
}

// --- Pair step -----------------------------------------------------------------------------------

namespace
{
void testFmacReads(VuRegisterFile& vu, const VuRegUsage& u)
{
	if (u.vfRead0)
		vuFmacTestStall(vu, u.vfRead0, u.vfRead0Mask);
	if (u.vfRead1)
		vuFmacTestStall(vu, u.vfRead1, u.vfRead1Mask);
}

// VU1's D/T stop bits of programs on the VU1 thread, for VPU_STAT on the EE side: queued before
// their interrupt and taken with it.
uint32_t vu1QueuedStops;

template <int N>
void stopOnBit(uint32_t upper, uint32_t bit, uint32_t enableBit, uint32_t statBit)
{
	VuRegisterFile& vu = vuUnit<N>();
	if ((upper & bit) && (vuStopEnables(N) & (1u << enableBit)))
	{
		vuRunStatSet(N, 1u << statBit);
		// EE state belongs to the EE thread: the VU1 thread queues its raise for the event test.
		if (N && vu1CurrentRing())
		{
			__atomic_fetch_or(&vu1QueuedStops, 1u << statBit, __ATOMIC_RELEASE);
			intcQueueIrq(7);
		}
		else
			intcRaiseIrq(6 + N);
		vu.endCountdown = 1;
	}
}

template <int N>
void finishProgram()
{
	VuRegisterFile& vu = vuUnit<N>();
	vu.viBackupCountdown = 0;
	vuWaitPipesEmpty(vu);
	vuRunStatClear(N, runningBit<N>());
	// On the VU1 thread the worker's copy of VIF1_STAT: the EE side clears VEW of its own.
	Vu1Ring* const worker = N ? vu1CurrentRing() : nullptr;
	(worker ? worker->vifRegsCopy[0] : eeHwReg32(N ? EeHwAddr::Vif1Stat : EeHwAddr::Vif0Stat)) &= ~VifStatWaitingForVu;
}

// The end of every pair: pipeline retirement, the VI backup, branch and end countdowns.
template <int N>
void pairEnd()
{
	VuRegisterFile& vu = vuUnit<N>();
	vuRetirePipes(vu);

	if (vu.viBackupCountdown)
		--vu.viBackupCountdown;

	if (vu.branchCountdown && --vu.branchCountdown == 0)
	{
		vu.VI[VuRegTpc].UL[0] = vu.branchTarget;
		if (vu.delayBranchPending)
		{
			// The pair at the first target is the second branch's delay slot: one pair, then the
			// second target.
			vu.branchCountdown = 1;
			if (N == 0 && DiagConsoleEnabled)
				DiagConsole.PrintWarning("VU0 - Branch/Jump in Delay Slot");
			vu.branchTarget = vu.delayBranchTarget;
			vu.delayBranchTarget = 0;
			vu.delayBranchPending = 0;
		}
	}

	if (vu.endCountdown && --vu.endCountdown == 0)
		finishProgram<N>();
}

template <int N>
void interpStep()
{
	VuRegisterFile& vu = vuUnit<N>();
	const uint32_t tpc = vu.VI[VuRegTpc].UL[0];
	uint32_t lower, upper;
	std::memcpy(&lower, vu.microMem + tpc, 4);
	std::memcpy(&upper, vu.microMem + tpc + 4, 4);
	vu.VI[VuRegTpc].UL[0] = tpc + 8;

	if (upper & VuUpperE)
		vu.endCountdown = 2;
	if (N == 0 && (upper & VuUpperM))
		vu.flags |= 2;
	stopOnBit<N>(upper, VuUpperD, N ? 10 : 2, N ? 9 : 1);
	stopOnBit<N>(upper, VuUpperT, N ? 11 : 3, N ? 10 : 2);

	VuRegUsage uu{};
	VuRegUsage lu{};
	vu.code = upper;
	vuUpperAnalysis(N)[upper & 0x3F](uu);
	if (uu.pipe == VuPipeFmac)
		testFmacReads(vu, uu);

	const bool iBit = (upper & VuUpperI) != 0;
	if (iBit)
	{
		vu.code = upper;
		vuUpperOpTable[N][upper & 0x3F]();
		vu.VI[VuRegI].UL[0] = lower;
	}
	else
	{
		vu.code = lower;
		vuLowerAnalysis(N)[lower >> 25](lu);
		if (lu.pipe == VuPipeFmac)
			testFmacReads(vu, lu);
		else if (lu.pipe == VuPipeFdiv)
			vuFdivWait(vu);
		else if (lu.pipe == VuPipeEfu)
			vuEfuWait(vu);

		bool discardLower = false;
		int savedVf = 0;
		VuVector savedVfValue{};
		bool savedClip = false;
		uint32_t savedClipValue = 0;
		if (uu.vfWrite)
		{
			if (lu.vfWrite == uu.vfWrite)
			{
				discardLower = true;
			}
			else if (lu.vfRead0 == uu.vfWrite || lu.vfRead1 == uu.vfWrite)
			{
				savedVf = uu.vfWrite;
				savedVfValue = vu.VF[savedVf];
			}
		}
		if (uu.viRead & VuUseClip)
		{
			if (lu.viWrite & VuUseClip)
			{
				if (DiagConsoleEnabled)
					DiagConsole.PrintWarning("*QUARN*: Warning, VI write to the same reg in both lower/upper cycle");
				discardLower = true;
			}
			else if (lu.viRead & VuUseClip)
			{
				savedClip = true;
				savedClipValue = vu.VI[VuRegClip].UL[0];
			}
		}

		vu.code = upper;
		vuUpperOpTable[N][upper & 0x3F]();
		if (!discardLower)
		{
			VuVector upperVf{};
			uint32_t upperClip = 0;
			if (savedVf)
			{
				upperVf = vu.VF[savedVf];
				vu.VF[savedVf] = savedVfValue;
			}
			if (savedClip)
			{
				upperClip = vu.VI[VuRegClip].UL[0];
				vu.VI[VuRegClip].UL[0] = savedClipValue;
			}
			vu.code = lower;
			vuLowerOpTable[N][lower >> 25]();
			if (savedVf)
				vu.VF[savedVf] = upperVf;
			if (savedClip)
				vu.VI[VuRegClip].UL[0] = upperClip;
		}
	}

	if (uu.pipe == VuPipeFmac)
		vuFmacInsert(vu, uu);
	if (!iBit)
	{
		if (lu.pipe == VuPipeFmac)
			vuFmacInsert(vu, lu);
		else if (lu.pipe == VuPipeFdiv && (lu.viWrite & VuUseQ))
			vuFdivStart(vu, lu);
		else if (lu.pipe == VuPipeEfu && (lu.viWrite & VuUseP))
			vuEfuStart(vu, lu);
	}
	pairEnd<N>();
}

template <int N>
void providerStep()
{
	VuRegisterFile& vu = vuUnit<N>();
	vu.VI[VuRegTpc].UL[0] &= N ? 0x3FFF : 0xFFF;
	interpStep<N>();
	vu.cycle += 1;
}

template <int N>
void providerExecute(int32_t cycles)
{
	VuRegisterFile& vu = vuUnit<N>();
	while (cycles > 0)
	{
		if (!(vuRunStat(N) & runningBit<N>()))
		{
			if (vu.branchCountdown || vu.endCountdown)
				providerStep<N>();
			return;
		}
		providerStep<N>();
		--cycles;
	}
}
} // namespace

void vu0InterpStep()
{
	interpStep<0>();
}

void vu1InterpStep()
{
	interpStep<1>();
}

void vu0InterpPairEnd()
{
	pairEnd<0>();
}

void vu1InterpPairEnd()
{
	pairEnd<1>();
}

// --- Providers -----------------------------------------------------------------------------------

VuCpuProvider::VuCpuProvider()
	: useCount(0)
	, isInterpreter(0)
	, vuIndex(0)
	, lastEeCycle(0)
{
}

VuCpuProvider::~VuCpuProvider() = default;

void VuCpuProvider::RunProgram(bool startUp)
{
	const uint32_t bit = vuIndex ? 0x100 : 0x1;
	if (!(vuVpuStat() & bit))
		return;
	if (startUp)
	{
		Execute(8192);
		if (vuVpuStat() & bit)
		{
			eeSetNextEvent(cpuRegs.cycle, 0x4800);
			lastEeCycle = cpuRegs.cycle + 0x4000;
		}
		return;
	}
	const int32_t delta = static_cast<int32_t>((cpuRegs.cycle - lastEeCycle) & ~1u);
	if (delta > 0)
	{
		Execute(delta / 2);
		if (vuVpuStat() & bit)
		{
			eeSetNextEvent(cpuRegs.cycle, 0x800);
			lastEeCycle = cpuRegs.cycle;
		}
	}
	else
	{
		eeSetNextEvent(cpuRegs.cycle, -delta);
	}
}

Vu0InterpProvider::Vu0InterpProvider()
{
	isInterpreter = 1;
	vuIndex = 0;
}

void Vu0InterpProvider::Execute(int32_t cycles)
{
	providerExecute<0>(cycles);
}

void Vu0InterpProvider::Step()
{
	providerStep<0>();
}

Vu1InterpProvider::Vu1InterpProvider()
{
	isInterpreter = 1;
	vuIndex = 1;
}

Vu1InterpProvider::~Vu1InterpProvider()
{
	vu1Ring().WaitForIdle();
}

void Vu1InterpProvider::Shutdown()
{
	vu1Ring().WaitForIdle();
}

void Vu1InterpProvider::Reset()
{
	vu1Ring().WaitForIdle();
}

void Vu1InterpProvider::Execute(int32_t cycles)
{
	providerExecute<1>(cycles);
}

void Vu1InterpProvider::Step()
{
	providerStep<1>();
}

Vu0InterpProvider vu0InterpCpu;
Vu1InterpProvider vu1InterpCpu;
VuCpuProvider* vu0Cpu = &vu0InterpCpu;
VuCpuProvider* vu1Cpu = &vu1InterpCpu;
void (*vu0CpuClear)(uint32_t offset, uint32_t size) = [](uint32_t offset, uint32_t size) { vu0Cpu->Clear(offset, size); };
void (*vu1CpuClear)(uint32_t offset, uint32_t size) = [](uint32_t offset, uint32_t size) { vu1Cpu->Clear(offset, size); };

// --- Micro-program control -----------------------------------------------------------------------

namespace
{
// The unit's registers when it runs a program here, VU0's M-bit mark cleared; null when it is
// idle. VU1 running on the EE side while the VU1 thread is in use is a program that ran on the
// core thread when the thread came into use, or that a state loaded: the thread runs it on, as a
// continued start would, and the caller does not wait for it.
VuRegisterFile* runningUnit(int unit)
{
	if (!(vuRunStat(unit) & (unit ? 0x100 : 0x1)))
		return nullptr;
	if (unit == 1 && vu1ThreadInUse() && !vu1CurrentRing())
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintError("MTVU: VU0.VI[REG_VPU_STAT].UL & 0x100");
		vu1ExecMicro(0xFFFFFFFF);
		return nullptr;
	}
	if (unit == 0)
		VU0.flags &= ~2u;
	return unit ? &VU1 : &VU0;
}
} // namespace

uint32_t vuRunSlices(int unit, int32_t slice, bool stopAtMBit, bool chargeEe)
{
	static bool warned[2];
	VuRegisterFile* const running = runningUnit(unit);
	if (!running)
		return 0;
	VuRegisterFile& vu = *running;
	const uint32_t bit = unit ? 0x100 : 0x1;
	const uint32_t start = vu.cycle;
	for (;;)
	{
		const uint32_t mark = vu.cycle;
		(unit ? vu1Cpu : vu0Cpu)->Execute(slice);
		if (chargeEe)
			cpuRegs.cycle += 2 * (vu.cycle - mark);
		if (!(vuRunStat(unit) & bit) || (stopAtMBit && (vu.flags & 2)))
			break;
		if (!warned[unit] && vu.cycle - start >= RunToEndWarnCycles)
		{
			warned[unit] = true;
			Console.PrintWarning("VU%d micro program does not end; still waiting for it", unit);
		}
		if (eeCpu && eeCpu->PollExitRequest)
			eeCpu->PollExitRequest();
	}
	return vu.cycle - start;
}

uint32_t vuRunToEnd(int unit)
{
	VuRegisterFile* const running = runningUnit(unit);
	if (!running)
		return 0;
	VuRegisterFile& vu = *running;
	const uint32_t start = vu.cycle;
	(unit ? vu1Cpu : vu0Cpu)->Execute(VuRunBound);
	if ((vuRunStat(unit) & (unit ? 0x100 : 0x1)) && (!boundReported[unit] || start < boundReportedAt[unit]))
	{
		boundReported[unit] = true;
		boundReportedAt[unit] = vu.cycle;
		Console.PrintWarning("VU%d micro program did not end within %d cycles; left running at TPC 0x%04x", unit,
			VuRunBound, unsigned(vu.VI[VuRegTpc].UL[0]));
	}
	return vu.cycle - start;
}

void vu0ExecMicro(uint32_t startAddress)
{
	if (vuVpuStat() & 0x1)
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintWarning("vu0ExecMicro > Stalling for previous microprogram to finish");
		vuRunToEnd(0);
	}
	vuVpuStatReplace(0xFFu, 0x1);
	boundReported[0] = false;
	if (startAddress != 0xFFFFFFFF)
		VU0.VI[VuRegTpc].UL[0] = startAddress & 0xFF8;  // 4 KB of micro memory
	vu0Cpu->RunProgram(true);
}

void vu1ExecMicro(uint32_t startAddress)
{
	if (vu1ThreadInUse())
	{
		// The program runs on the VU1 thread; the EE does not wait for it.
		const uint32_t start = startAddress == 0xFFFFFFFF ? startAddress : startAddress & 0x3FF8;
		vu1Ring().ExecMicro(start, eeHwReg32(EeHwAddr::Vif1Stat + VifTop), eeHwReg32(EeHwAddr::Vif1Stat + VifItop));
		// The EE side sees VU1 stopped: the worker keeps its run state in a word of its own. A stop
		// of an earlier program not yet taken goes with the start, as the start clears it.
		__atomic_store_n(&vu1QueuedStops, 0u, __ATOMIC_RELAXED);
		vuVpuStatClear(0xFF00u);
		return;
	}
	vuRunToEnd(1);
	vuVpuStatReplace(0xFF00u, 0x100);
	boundReported[1] = false;
	if (startAddress != 0xFFFFFFFF)
		VU1.VI[VuRegTpc].UL[0] = startAddress & 0x3FF8;  // 16 KB of micro memory
	vu1Cpu->Execute(VuRunBound);
}

void vu1WaitIdle()
{
	vuRunToEnd(1);
}

void vu1TakeQueuedStops()
{
	const uint32_t bits = __atomic_exchange_n(&vu1QueuedStops, 0u, __ATOMIC_ACQUIRE);
	if (bits)
		vuVpuStatSet(bits);
}

void QN_FASTCALL vu0FinishProgram()
{
	finishProgram<0>();
}

void QN_FASTCALL vu1FinishProgram()
{
	finishProgram<1>();
}

void vu0ClearRunState()
{
	vuVpuStatClear(0xFFu);
	vuFbrst() &= ~0xFFu;
	eeHwReg32(EeHwAddr::Vif0Stat) &= ~VifStatWaitingForVu;
}

void vu1ClearRunState()
{
	// A program the VU1 thread left running stops with the reset too, once the thread is idle.
	if (vu1ThreadInUse() && !vu1CurrentRing())
	{
		vu1Ring().WaitForIdle();
		vu1Ring().vpuStatCopy = 0;
	}
	__atomic_store_n(&vu1QueuedStops, 0u, __ATOMIC_RELAXED);
	vuVpuStatClear(0xFF00u);
	vuFbrst() &= ~0xFF00u;
	eeHwReg32(EeHwAddr::Vif1Stat) &= ~VifStatWaitingForVu;
}
