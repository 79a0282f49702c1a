// IOP recompiler speed: the workload of Workload.h built for the IOP, run to its BREAK on the IOP
// interpreter and on the recompiler, and built for the host, natively, all in one process; prints
// the best time of each, the ratios to native code and the recompiler's speed-up. The recompiler
// runs in pairs: from a reset (compiling every block) and again over the code it kept; the
// difference within a pair is the compilation's time, the whole run less it the steady state. "--once RUNS [ELF] [code=FILE]" runs the
// recompiler only, once from a reset and RUNS - 1 times over the code it kept, for callgrind's
// instruction counts: the counts of two RUNS differ by one steady run; FILE receives the host code
// of every compiled block, one after the other, and each block's guest address, host address and
// offset in FILE are printed (for objdump's --adjust-vma). "--park SLICE SLICES" runs the rig's
// parked IOP (a wait loop) on the recompiler for SLICES slices of SLICE EE cycles, the IOP's share
// of a machine whose IOP has nothing to do, for the same counts ("exact" after them: the
// "WaitLoop" speed hack off).
#include "System/Base/Config.h"
#include "iop/IopCpu.h"
#include "iop/IopInterpreter.h"
#include "x86/iop/iR3000A.h"
#include "x86/shared/RecBlockList.h"
#include "Rig.h"
#include "WorkloadTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
struct Timed
{
	double seconds;
	uint32_t checksum;
	uint32_t cycles;
	bool finished;
};

Timed runGuest(const std::vector<uint8_t>& elf, const IopCpuProvider& provider, bool reset = true)
{
	std::string error;
	Rig::ResetMachine();
	if (!Rig::LoadIopElf(elf, error))
	{
		std::fprintf(stderr, "iop-rec-bench: %s\n", error.c_str());
		return {0, 0, 0, false};
	}
	iopCpu = &provider;
	if (reset)
		provider.Reset();
	const auto start = QuarnBenchThreadClock::now();
	// Slices of 4096 IOP cycles until the BREAK's exception has been taken.
	bool finished = false;
	for (int slice = 0; slice < 2000000 && !finished; ++slice)
	{
		provider.ExecuteCycles(8 * 4096);
		finished = (iopRegs.cop0[IopCop0::Cause] & 0x7c) == IopExceptionBreak;
	}
	const double seconds = quarnBenchSecondsSince(start);
	iopCpu = &iopInterpCpu;
	return {seconds, iopRegs.gpr[2], iopRegs.cycle, finished};
}
}

int main(int argc, char** argv)
{
	if (argc > 3 && std::string(argv[1]) == "--park")
	{
		if (argc > 4 && std::string(argv[4]) == "exact")
			g_emuConfig.Speedhacks.WaitLoop = 0;
		Rig::ResetMachine();
		Rig::ParkIop();
		iopRecCpu.Reserve();
		iopCpu = &iopRecCpu;
		iopRecCpu.Reset();
		const int32_t slice = std::stoi(argv[2]);
		const long slices = std::stol(argv[3]);
		int32_t left = 0;
		for (long i = 0; i < slices; i++)
			left = iopRecCpu.ExecuteCycles(slice + left);
		std::printf("parked IOP       %u IOP cycles, pc %08x\n", iopRegs.cycle, iopRegs.pc);
		iopCpu = &iopInterpCpu;
		iopRecCpu.Shutdown();
		return 0;
	}
	const bool once = argc > 2 && std::string(argv[1]) == "--once";
	std::string path = QUARN_BENCH_IOP_WORKLOAD_ELF, codeFile;
	for (int i = once ? 3 : 1; i < argc; i++)
	{
		const std::string option = argv[i];
		if (once && option.rfind("code=", 0) == 0)
			codeFile = option.substr(5);
		else
			path = option;
	}
	std::vector<uint8_t> elf;
	if (!Rig::ReadFile(path, elf))
	{
		std::fprintf(stderr, "iop-rec-bench: cannot read %s\n", path.c_str());
		return 1;
	}
	if (once)
	{
		iopRecCpu.Reserve();
		Timed run = runGuest(elf, iopRecCpu);
		for (int i = 1; i < std::stoi(argv[2]) && run.finished; i++)
			run = runGuest(elf, iopRecCpu, false);
		std::printf("checksum %08x  IOP cycles %u\n", run.checksum, run.cycles);
		if (!codeFile.empty())
		{
			if (FILE* out = std::fopen(codeFile.c_str(), "wb"))
			{
				long offset = 0;
				for (int i = 0; i < recIopBlocks.Count(); i++)
				{
					const RecBlockEntry& block = recIopBlocks[i];
					std::printf("block %08x  %u words  host %08lx, %u bytes at file offset %ld\n", block.key,
						unsigned(block.count), static_cast<unsigned long>(block.hostCode), unsigned(block.hostSize), offset);
					std::fwrite(reinterpret_cast<const void*>(block.hostCode), 1, block.hostSize, out);
					offset += block.hostSize;
				}
				std::fclose(out);
			}
		}
		iopRecCpu.Shutdown();
		return run.finished ? 0 : 1;
	}
	unsigned nativeSum = 0;
	const double native = quarnBenchNativeSeconds<QuarnBenchThreadClock>(nativeSum);

	iopRecCpu.Reserve();
	auto best = [&](const IopCpuProvider& provider, int runs, bool reset = true) {
		Timed result = runGuest(elf, provider, reset);
		for (int i = 1; i < runs && result.finished; i++)
			result.seconds = std::min(result.seconds, runGuest(elf, provider, reset).seconds);
		return result;
	};
	const Timed interp = best(iopInterpCpu, 5);
	// Pairs of a run from a reset and a run over the code it kept, back to back: the compilation's
	// time is their difference within a pair (the median over the pairs), the steady state the
	// whole run less it.
	Timed rec{1e9, 0, 0, true};
	QuarnBenchRatios compile;
	uint32_t steadySum = nativeSum;
	for (int i = 0; i < 10 && rec.finished; i++)
	{
		const Timed whole = runGuest(elf, iopRecCpu, true);
		const Timed again = runGuest(elf, iopRecCpu, false);
		rec = {std::min(rec.seconds, whole.seconds), whole.checksum, whole.cycles, whole.finished && again.finished};
		steadySum = again.checksum;
		compile.values.push_back(whole.seconds - again.seconds);
	}
	if (!interp.finished || !rec.finished)
	{
		std::fprintf(stderr, "iop-rec-bench: the workload did not reach its BREAK\n");
		return 1;
	}
	std::printf("workload         %s (%u IOP cycles)\n", path.c_str(), rec.cycles);
	quarnBenchPrintFigures(native, nativeSum, rec.seconds, rec.checksum, interp.seconds, interp.checksum);
	const double compileSeconds = compile.Median();
	if (compileSeconds > 0 && compile.Low() > 0)
	{
		const double steady = rec.seconds - compileSeconds;
		std::printf("steady state     %.4f s  (%.2fx native)  compilation %.4f s  (pairs %.4f-%.4f s)\n", steady,
			native > 0 ? steady / native : 0.0, compileSeconds, compile.Low(), compile.High());
	}
	else
		std::printf("steady state     %.4f s  (%.2fx native)  compilation below the noise  (pairs %.4f-%.4f s)\n",
			rec.seconds, native > 0 ? rec.seconds / native : 0.0, compile.Low(), compile.High());
	iopRecCpu.Shutdown();
	return interp.checksum == rec.checksum && rec.checksum == nativeSum && steadySum == nativeSum ? 0 : 1;
}
