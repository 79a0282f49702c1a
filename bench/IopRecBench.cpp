// IOP recompiler speed: the integer workload built for the IOP, run to its BREAK on the IOP
// interpreter and on the recompiler in one process; prints the best time of each and the ratio.
#include "iop/IopCpu.h"
#include "iop/IopInterpreter.h"
#include "x86/iop/iR3000A.h"
#include "Rig.h"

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

Timed runGuest(const std::vector<uint8_t>& elf, const IopCpuProvider& provider)
{
	std::string error;
	Rig::ResetMachine();
	if (!Rig::LoadIopElf(elf, error))
	{
		std::fprintf(stderr, "iop-rec-bench: %s\n", error.c_str());
		return {0, 0, 0, false};
	}
	iopCpu = &provider;
	provider.Reset();
	const auto start = std::chrono::steady_clock::now();
	// Slices of 4096 IOP cycles until the BREAK's exception has been taken.
	bool finished = false;
	for (int slice = 0; slice < 200000 && !finished; ++slice)
	{
		provider.ExecuteCycles(8 * 4096);
		finished = (iopRegs.cop0[IopCop0::Cause] & 0x7c) == IopExceptionBreak;
	}
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	iopCpu = &iopInterpCpu;
	return {seconds, iopRegs.gpr[2], iopRegs.cycle, finished};
}
}

int main(int argc, char** argv)
{
	const std::string path = argc > 1 ? argv[1] : QUARN_BENCH_IOP_INTLOOP_ELF;
	std::vector<uint8_t> elf;
	if (!Rig::ReadFile(path, elf))
	{
		std::fprintf(stderr, "iop-rec-bench: cannot read %s\n", path.c_str());
		return 1;
	}
	iopRecCpu.Reserve();
	constexpr int Runs = 3;
	auto best = [&](const IopCpuProvider& provider) {
		Timed result = runGuest(elf, provider);
		for (int i = 1; i < Runs && result.finished; i++)
		{
			const Timed again = runGuest(elf, provider);
			result.seconds = std::min(result.seconds, again.seconds);
		}
		return result;
	};
	const Timed interp = best(iopInterpCpu);
	const Timed rec = best(iopRecCpu);
	if (!interp.finished || !rec.finished)
	{
		std::fprintf(stderr, "iop-rec-bench: the workload did not reach its BREAK\n");
		return 1;
	}
	std::printf("IOP workload: %u IOP cycles, checksum %08x (interpreter) %08x (recompiler)\n", rec.cycles,
		interp.checksum, rec.checksum);
	std::printf("interpreter  %.3f s\nrecompiler   %.3f s\nrecompiler speed: %.2fx the interpreter's\n",
		interp.seconds, rec.seconds, interp.seconds / rec.seconds);
	iopRecCpu.Shutdown();
	return interp.checksum == rec.checksum ? 0 : 1;
}
