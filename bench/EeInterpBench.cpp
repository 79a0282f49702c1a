// Interpreter speed against native code: runs the workload of Workload.h as a guest program under
// the rig's EE interpreter and, compiled for the host, natively in the same process, and prints
// both times, their ratio and the guest instructions per second. Then the start-up cost of the
// rig: wall time and peak resident memory of quarn-rig running a one-instruction program.
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "Rig.h"
#include "WorkloadTiming.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
	constexpr int Repeats = 3;
	constexpr int NativeRepeats = 20;

	struct SpawnFigures
	{
		double seconds;
		long maxRssKb;
		int status;
	};

	// Runs the rig on a program with its output sent to /dev/null.
	SpawnFigures runRig(const std::string& rig, const std::string& program)
	{
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
		std::vector<char*> argv = {const_cast<char*>(rig.c_str()), const_cast<char*>(program.c_str()), nullptr};
		const auto start = std::chrono::steady_clock::now();
		pid_t pid;
		SpawnFigures f{0, 0, -1};
		if (posix_spawn(&pid, rig.c_str(), &actions, nullptr, argv.data(), environ) == 0)
		{
			int status = 0;
			rusage usage{};
			if (wait4(pid, &status, 0, &usage) == pid)
			{
				f.seconds = quarnBenchSecondsSince(start);
				f.maxRssKb = usage.ru_maxrss;
				f.status = status;
			}
		}
		posix_spawn_file_actions_destroy(&actions);
		return f;
	}
} // namespace

int main(int argc, char** argv)
{
	const std::string workload = argc > 1 ? argv[1] : QUARN_BENCH_WORKLOAD_ELF;
	const std::string trivial = argc > 2 ? argv[2] : QUARN_BENCH_TRIVIAL_ELF;
	const std::string rig = argc > 3 ? argv[3] : QUARN_BENCH_RIG;

	double interpBest = 1e9;
	Rig::RunResult result{};
	unsigned guestChecksum = 0;
	for (int i = 0; i < Repeats; i++)
	{
		std::string error;
		if (!Rig::LoadElfFile(workload, error))
		{
			std::fprintf(stderr, "ee-interp-bench: %s\n", error.c_str());
			return 2;
		}
		const auto start = std::chrono::steady_clock::now();
		result = Rig::Run(eeInterpCpu, false, 0, 4000000000ull);
		interpBest = std::min(interpBest, quarnBenchSecondsSince(start));
		guestChecksum = cpuRegs.GPR[2].uw[0];
	}
	unsigned nativeChecksum = 0;
	const double native = quarnBenchNativeSeconds(nativeChecksum, NativeRepeats);

	std::printf("workload           %s\n", workload.c_str());
	std::printf("stopped by         %s\n", result.stop == Rig::Stop::Break ? "BREAK" : "budget");
	std::printf("checksum           guest %08x, native %08x%s\n", guestChecksum, nativeChecksum,
		guestChecksum == nativeChecksum ? "" : "  MISMATCH");
	// A taken branch and its delay slot are one step of the provider.
	std::printf("guest steps        %" PRIu64 "\n", result.instructions);
	std::printf("interpreter        %.4f s (best of %d)\n", interpBest, Repeats);
	std::printf("native             %.4f s (best of %d)\n", native, NativeRepeats);
	std::printf("ratio              %.1fx native\n", native > 0 ? interpBest / native : 0.0);
	std::printf("speed              %.1f M guest steps/s\n", interpBest > 0 ? result.instructions / interpBest / 1e6 : 0.0);

	double startBest = 1e9;
	long rssBest = 0;
	for (int i = 0; i < Repeats; i++)
	{
		const SpawnFigures f = runRig(rig, trivial);
		if (f.status != 0)
		{
			std::fprintf(stderr, "ee-interp-bench: %s %s did not finish cleanly\n", rig.c_str(), trivial.c_str());
			return 2;
		}
		startBest = std::min(startBest, f.seconds);
		rssBest = rssBest ? std::min(rssBest, f.maxRssKb) : f.maxRssKb;
	}
	std::printf("rig start-up       %.1f ms, %.1f MB peak resident (trivial program, best of %d)\n",
		startBest * 1e3, rssBest / 1024.0, Repeats);
	return 0;
}
