// superVU providers, code caches, program tables, lookup, invalidation and the run loop (see the
// design note in SuperVu.h).
#include "x86/superVU/SuperVu.h"
#include "vu/Vu1Ring.h"

#include "System/Base/Config.h"
#include "ee/R5900.h"

#include "emitter/RecCodeReserve.h"
#include "emitter/x86types.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <wx/intl.h>

#include <algorithm>
#include <cstring>

SvuUnit svuUnits[2];
uint32_t svuCompileCount;
SuperVu0Provider svu0Cpu;
SuperVu1Provider svu1Cpu;

namespace
{
// Set while generated code runs: a cache reset asked for then waits until the run has left
// through the exit (the lookup's caller is code in the cache).
bool svuRunning;
bool svuResetPending;

uint32_t runningBit(uint32_t index) { return index ? 0x100 : 0x1; }

void deleteAll(std::list<SvuProgram*>& list)
{
	for (SvuProgram* program : list)
		delete program;
	list.clear();
}

// Both units' tables and caches reset for a compilation that lacks room; false when the caller is
// generated code and the reset has to wait until the run has left.
bool resetForRoom(uint32_t index)
{
	Console.PrintLine("SuperVU%u: Recompiler cache reset...", unsigned(index));
	if (svuRunning)
	{
		svuResetPending = true;
		return false;
	}
	svuReset(0);
	svuReset(1);
	return true;
}
} // namespace

bool SvuProgram::IsSame(const uint8_t* microMem) const
{
	for (const SvuProgramRange& r : ranges)
		if (std::memcmp(microMem + r.start, r.copy.get(), r.size) != 0)
			return false;
	return true;
}

namespace
{
// The program's resume entries go into the unit's table (it is active) or out of it.
void registerResumes(SvuUnit& u, SvuProgram* program)
{
	for (const auto& r : program->resumes)
		u.resumeTable[r.first / 8] = program;
}

void dropResumes(SvuUnit& u, SvuProgram* program)
{
	for (const auto& r : program->resumes)
		if (u.resumeTable[r.first / 8] == program)
			u.resumeTable[r.first / 8] = nullptr;
}

// The host address at which program resumes a run at pc (the pc is one of its resumes).
uint8_t* resumeEntry(const SvuProgram& program, uint32_t pc)
{
	for (const auto& r : program.resumes)
		if (r.first == pc)
			return r.second;
	return nullptr;
}
} // namespace

void svuReserve(uint32_t index)
{
	SvuUnit& u = svuUnits[index];
	if (u.cache)
		return;
	u.index = index;
	u.memBytes = index ? 16384 : 4096;
	std::unique_ptr<RecCodeReserve> cache(
		new RecCodeReserve(wxString::Format(L"SuperVU%u Recompiler Cache", unsigned(index)), 0));
	void* base = nullptr;
	try
	{
		base = cache->Reserve(SvuCacheBytes, SvuCacheBase[index], SvuCacheBound);
	}
	catch (Exception::VirtualMemoryMapConflict&)
	{
		base = nullptr;
	}
	if (!base)
	{
		throw Exception::VirtualMemoryMapConflict(cache->GetName())
			.SetDiagMessage(L"SuperVU failed to allocate virtual memory below 256MB.")
			.SetDisplayMessage(wxGetTranslation(
				L"Out of Memory (sorta): The SuperVU recompiler was unable to reserve the specific memory ranges "
				L"required, and will not be available for use.  This is not a critical error, since the sVU rec is "
				L"obsolete, and you should use microVU instead anyway. :)"));
	}
	cache->SetProfilerName(wxString::Format(L"sVU%urec", unsigned(index)));
	u.cacheBase = static_cast<uint8_t*>(base);
	u.cache = cache.release();
	svuEmitStubs();
}

void svuShutdown(uint32_t index)
{
	SvuUnit& u = svuUnits[index];
	for (std::list<SvuProgram*>& list : u.cached)
		deleteAll(list);
	u.cached.clear();
	deleteAll(u.active);
	u.programTable.clear();
	u.blockTable.clear();
	u.resumeTable.clear();
	delete u.cache;
	u.cache = nullptr;
	u.cacheBase = u.codePos = nullptr;
}

void svuReset(uint32_t index)
{
	SvuUnit& u = svuUnits[index];
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("SuperVU%d: Resetting function and block lists.", int(index));
	u.programTable.assign(u.Pairs(), nullptr);
	u.blockTable.assign(u.Pairs(), nullptr);
	u.resumeTable.assign(u.Pairs(), nullptr);
	u.cached.resize(u.Pairs());
	for (std::list<SvuProgram*>& list : u.cached)
		deleteAll(list);
	deleteAll(u.active);
	if (u.cache && u.cacheBase)
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintLine("SuperVU%u: Resetting recompiler cache.", unsigned(index));
		u.cache->Reset();
		u.codePos = u.cacheBase;
	}
	u.reset = true;
}

void svuClear(uint32_t index, uint32_t start, uint32_t size)
{
	SvuUnit& u = svuUnits[index];
	if (u.programTable.empty())
		return;
	const uint32_t end = start + ((size + 7) & ~7u);
	for (auto it = u.active.begin(); it != u.active.end();)
	{
		SvuProgram* program = *it;
		const bool overlaps = std::any_of(program->ranges.begin(), program->ranges.end(),
			[&](const SvuProgramRange& r) { return r.start < end && start < uint32_t(r.start) + r.size; });
		if (!overlaps)
		{
			++it;
			continue;
		}
		const uint32_t pair = program->startPc / 8;
		u.programTable[pair] = nullptr;
		dropResumes(u, program);
		std::list<SvuProgram*>& list = u.cached[pair];
		list.push_back(program);
		if (list.size() > SvuCachedListMax)
		{
			delete list.front();
			list.pop_front();
		}
		it = u.active.erase(it);
	}
}

uint8_t* svuGetProgram(uint32_t index, uint32_t startPc)
{
	SvuUnit& u = svuUnits[index];
	startPc &= u.memBytes - 8;
	const uint32_t pair = startPc / 8;
	if (SvuProgram* program = u.programTable[pair])
		return program->entry;
	// A run that left inside an active program (its budget spent after any pair) goes on there
	// rather than compiling a program from every pc it stopped at.
	if (SvuProgram* program = u.resumeTable[pair])
		if (uint8_t* entry = resumeEntry(*program, startPc))
			return entry;
	std::list<SvuProgram*>& list = u.cached[pair];
	for (auto it = list.begin(); it != list.end(); ++it)
	{
		if (!(*it)->IsSame(u.Regs().microMem))
			continue;
		SvuProgram* program = *it;
		u.programTable[pair] = program;
		u.active.splice(u.active.end(), list, it);
		registerResumes(u, program);
		return program->entry;
	}
	if (SvuProgram* program = svuCompileProgram(index, startPc))
	{
		u.programTable[pair] = program;
		return program->entry;
	}
	u.Regs().VI[VuRegTpc].UL[0] = startPc;
	return svuExitStub();
}

SvuProgram* svuCompileProgram(uint32_t index, uint32_t startPc)
{
	SvuUnit& u = svuUnits[index];
	if ((u.codePos < u.cacheBase || u.codePos >= u.cacheBase + SvuCacheBytes - SvuCacheMargin) && !resetForRoom(index))
		return nullptr;
	std::vector<std::unique_ptr<SvuBlock>> blocks = svuBuildProgramGraph(index, startPc);
	svuAnalyzeProgram(blocks);
	// A long program can need more than the margin: the cache is reset first, never overrun.
	if (u.codePos + svuProgramBytesBound(blocks) > u.cacheBase + SvuCacheBytes && !resetForRoom(index))
		return nullptr;
	++svuCompileCount;
	std::unique_ptr<SvuProgram> program(new SvuProgram());
	program->startPc = startPc;

	uint8_t* const savedEmit = x86EmitPtr;
	x86EmitPtr = u.codePos;
	svuRecompileProgram(index, blocks);
	u.codePos = x86EmitPtr;
	x86EmitPtr = savedEmit;
	program->entry = blocks.front()->codeStart;

	program->ranges.reserve(blocks.size());
	for (const std::unique_ptr<SvuBlock>& b : blocks)
	{
		SvuProgramRange r;
		r.start = uint16_t(b->startPc);
		r.size = uint16_t(b->endPc - b->startPc);
		r.copy.reset(new uint8_t[r.size ? r.size : 1]);
		std::memcpy(r.copy.get(), u.Regs().microMem + r.start, r.size);
		program->ranges.push_back(std::move(r));
		program->resumes.insert(program->resumes.end(), b->pairEntries.begin(), b->pairEntries.end());
	}
	u.active.push_back(program.get());
	registerResumes(u, program.get());
	return program.release();
}

// --- Providers -----------------------------------------------------------------------------------

SuperVuProvider::SuperVuProvider(int index)
{
	isInterpreter = 0;
	vuIndex = index;
}

SuperVuProvider::~SuperVuProvider()
{
	svuShutdown(uint32_t(vuIndex));
}

bool SuperVuProvider::IsReserved() const
{
	return svuUnits[vuIndex].cache != nullptr;
}

void SuperVuProvider::Reserve()
{
	svuReserve(uint32_t(vuIndex));
	useCount = 1;
}

void SuperVuProvider::Shutdown()
{
	if (vuIndex && vu1ThreadInUse())
		vu1Ring().WaitForIdle();
	svuShutdown(uint32_t(vuIndex));
	useCount = 0;
}

void SuperVuProvider::Reset()
{
	if (vuIndex && vu1ThreadInUse())
		vu1Ring().WaitForIdle();
	svuReset(uint32_t(vuIndex));
}

void SuperVuProvider::Execute(int32_t cycles)
{
	const uint32_t index = uint32_t(vuIndex);
	SvuUnit& u = svuUnits[index];
	VuRegisterFile& vu = u.Regs();
	const uint32_t bit = runningBit(index);
	if (!IsReserved())
		return;
	if (u.programTable.empty())
		svuReset(index); // reserved but never reset: the tables come first
	// Both units under the budget rules of the interpreter provider (VU1 too, so an endless VU1
	// program returns to the caller's run bound): one cycle of budget per pair, and a unit that
	// stopped with a branch or an end still counting down finishes that one pair.
	while (cycles > 0)
	{
		if (!(vuVpuStat() & bit))
		{
			if (vu.branchCountdown || vu.endCountdown)
				(index ? static_cast<VuCpuProvider&>(vu1InterpCpu) : vu0InterpCpu).Step();
			return;
		}
		if (svuResetPending)
		{
			svuResetPending = false;
			svuReset(0);
			svuReset(1);
		}
		uint8_t* code = svuGetProgram(index, vu.VI[VuRegTpc].UL[0]);
		svuCyclesLeft = cycles;
		const uint32_t startCycle = vu.cycle;
		svuRunning = true;
		svuEnter(code);
		svuRunning = false;
		const uint32_t ran = vu.cycle - startCycle;
		cpuRegs.cycle += std::min<uint32_t>(ran, 3000) * g_emuConfig.Speedhacks.VUCycleSteal;
		cycles = svuCyclesLeft;
	}
}

void SuperVuProvider::Clear(uint32_t address, uint32_t size)
{
	if (IsReserved())
		svuClear(uint32_t(vuIndex), address, size);
}

void SuperVu1Provider::ResumeXGkick()
{
	Console.PrintWarning("ResumeXGkick() Not implemented!");
}
