// EE recompiler speed: the integer workload run compiled, interpreted and as a native build of
// the same C code, in one process; prints each time and the ratios.
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "x86/ee/iR5900.h"
#include "Rig.h"

extern "C" {
#include "intloop_kernel.h"
}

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

	const auto nativeStart = std::chrono::steady_clock::now();
	const uint32_t nativeSum = intloopChecksum(iterations);
	const double native = std::chrono::duration<double>(std::chrono::steady_clock::now() - nativeStart).count();

	const Timed rec = runGuest(path, eeRecCpu);
	const Timed interp = runGuest(path, eeInterpCpu);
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
