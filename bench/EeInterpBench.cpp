// Interpreter speed: runs a compute-bound integer guest program under the rig and prints the
// guest instructions executed, the wall time and the instructions per second.
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "Rig.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
	const std::string path = argc > 1 ? argv[1] : QUARN_BENCH_INTLOOP_ELF;
	std::string error;
	if (!Rig::LoadElfFile(path, error))
	{
		std::fprintf(stderr, "ee-interp-bench: %s\n", error.c_str());
		return 2;
	}

	const auto start = std::chrono::steady_clock::now();
	const Rig::RunResult result = Rig::Run(eeInterpCpu, false, 0, 2000000000);
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

	std::printf("program       %s\n", path.c_str());
	std::printf("stopped by    %s\n", result.stop == Rig::Stop::Break ? "BREAK" : "budget");
	std::printf("checksum      %08x\n", cpuRegs.GPR[2].uw[0]);
	// A taken branch and its delay slot are one step of the provider.
	std::printf("instructions  %" PRIu64 " (provider steps)\n", result.instructions);
	std::printf("wall time     %.3f s\n", seconds);
	std::printf("speed         %.2f M guest instructions/s\n", seconds > 0 ? result.instructions / seconds / 1e6 : 0.0);
	return 0;
}
