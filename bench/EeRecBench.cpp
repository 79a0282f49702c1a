// EE recompiler speed: the integer workload run compiled, interpreted and as a native build of
// the same C code, in one process; prints the best time of each and the ratios.
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "x86/ee/iR5900.h"
#include "Rig.h"

extern "C" {
#include "intloop_kernel.h"
}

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
	const Rig::RunResult result = Rig::Run(provider, false, 0, 2000000000);
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	return {seconds, cpuRegs.GPR[2].uw[0], result.stop == Rig::Stop::Break};
}
}

int main(int argc, char** argv)
{
	const std::string path = argc > 1 ? argv[1] : QUARN_BENCH_INTLOOP_ELF;
	volatile unsigned int iterations = 3000000;

	// Each figure is the best of a few runs: the host is shared and short runs are noisy.
	constexpr int Runs = 5;
	double native = 1e9;
	uint32_t nativeSum = 0;
	for (int i = 0; i < Runs; i++)
	{
		const auto nativeStart = std::chrono::steady_clock::now();
		nativeSum = intloopChecksum(iterations);
		native = std::min(native, std::chrono::duration<double>(std::chrono::steady_clock::now() - nativeStart).count());
	}
	auto best = [&](const EeCpuProvider& provider) {
		Timed result = runGuest(path, provider);
		for (int i = 1; i < Runs && result.finished; i++)
		{
			const Timed again = runGuest(path, provider);
			result.seconds = std::min(result.seconds, again.seconds);
		}
		return result;
	};
	const Timed rec = best(eeRecCpu);
	const Timed interp = best(eeInterpCpu);
	if (!rec.finished || !interp.finished)
	{
		std::fprintf(stderr, "ee-rec-bench: the program did not reach its BREAK\n");
		return 1;
	}
	std::printf("program          %s\n", path.c_str());
	std::printf("checksum         native %08x  recompiler %08x  interpreter %08x\n", nativeSum, rec.checksum,
		interp.checksum);
	std::printf("native           %.4f s\n", native);
	std::printf("recompiler       %.4f s  (%.2fx native)\n", rec.seconds, native > 0 ? rec.seconds / native : 0.0);
	std::printf("interpreter      %.4f s  (%.2fx native, %.2fx recompiler)\n", interp.seconds,
		native > 0 ? interp.seconds / native : 0.0, rec.seconds > 0 ? interp.seconds / rec.seconds : 0.0);
	return rec.checksum == interp.checksum && rec.checksum == nativeSum ? 0 : 1;
}
