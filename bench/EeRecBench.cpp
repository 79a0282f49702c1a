// EE recompiler speed: the workload of Workload.h run compiled and interpreted as a guest program
// and, built for the host, natively in the same process; prints the best time of each and the
// ratios to native code. The IOP runs beside the EE as in the machine (its empty RAM is a
// stream of NOPs): once interpreted, once compiled, which leaves mostly the EE's own cost.
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "iop/IopCpu.h"
#include "x86/ee/iR5900.h"
#include "x86/iop/iR3000A.h"
#include "Rig.h"
#include "WorkloadTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace
{
struct Timed
{
	double seconds;
	uint32_t checksum;
	bool finished;
};

Timed runGuest(const std::string& path, const EeCpuProvider& provider)
{
	std::string error;
	if (!Rig::LoadElfFile(path, error))
	{
		std::fprintf(stderr, "ee-rec-bench: %s\n", error.c_str());
		return {0, 0, false};
	}
	const auto start = std::chrono::steady_clock::now();
	const Rig::RunResult result = Rig::Run(provider, false, 0, 4000000000ull);
	return {quarnBenchSecondsSince(start), cpuRegs.GPR[2].uw[0], result.stop == Rig::Stop::Break};
}
}

int main(int argc, char** argv)
{
	const std::string path = argc > 1 ? argv[1] : QUARN_BENCH_WORKLOAD_ELF;

	// Each figure is the best of a few runs: the host is shared and short runs are noisy.
	constexpr int Runs = 5;
	unsigned nativeSum = 0;
	const double native = quarnBenchNativeSeconds(nativeSum);
	auto best = [&](const EeCpuProvider& provider, int runs) {
		Timed result = runGuest(path, provider);
		for (int i = 1; i < runs && result.finished; i++)
			result.seconds = std::min(result.seconds, runGuest(path, provider).seconds);
		return result;
	};
	bool same = true;
	std::printf("workload         %s\n", path.c_str());
	for (const IopCpuProvider* iop : {&iopInterpCpu, &iopRecCpu})
	{
		if (iop == &iopRecCpu)
			iopRecCpu.Reserve();
		iopCpu = iop;
		if (iop->Reset)
			iop->Reset();
		const Timed rec = best(eeRecCpu, Runs);
		const Timed interp = best(eeInterpCpu, 2);
		if (!rec.finished || !interp.finished)
		{
			std::fprintf(stderr, "ee-rec-bench: the program did not reach its BREAK\n");
			return 1;
		}
		std::printf("IOP              %s\n", iop == &iopRecCpu ? "recompiler" : "interpreter");
		quarnBenchPrintFigures(native, nativeSum, rec.seconds, rec.checksum, interp.seconds, interp.checksum);
		same = same && rec.checksum == interp.checksum && rec.checksum == nativeSum;
	}
	iopCpu = &iopInterpCpu;
	return same ? 0 : 1;
}
