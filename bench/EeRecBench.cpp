// EE recompiler speed: the workload of Workload.h run compiled and interpreted as a guest program
// and, built for the host, natively in the same process; prints the best time of each and the
// ratios to native code, and the steady state of compiled code (a run of four times the rounds
// minus the short run) apart from compilation and start-up. Short and long runs come in pairs,
// each pair between native runs, and the ratios are taken against the native runs around each
// pair (the host's clock speed drifts); the steady state's spread over single pairs is printed
// with it. The IOP runs beside the EE as in the machine, idling in a wait
// loop as its kernel does when no module has work: once interpreted, once compiled, which leaves
// mostly the EE's own cost; the whole rig run of the workload ("quarn-rig --provider rec") is
// timed against the compiled run. The workload runs twice: with its table in the page of its
// code (the recompiler then checks its blocks' words at every run) and with the table on a page
// of its own. "--once PROGRAM ROUNDS [iop-rec] [code=FILE]" runs the recompiler once (the IOP
// interpreted, or compiled) and prints its cycle count: a short run for callgrind's instruction
// counts; FILE receives the generated code, whose address it prints.
#include "System/Base/Config.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "iop/IopCpu.h"
#include "x86/ee/iR5900.h"
#include "x86/iop/iR3000A.h"
#include "emitter/RecCodeReserve.h"
#include "Rig.h"
#include "WorkloadTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Runs are timed on the thread's CPU time: the machine runs in this thread, and a shared host's
// other programs then add nothing to a run but their share of the caches and cores.
using BenchClock = QuarnBenchThreadClock;

struct Timed
{
	double seconds;
	uint32_t checksum;
	bool finished;
};

Timed runGuest(const std::string& path, const EeCpuProvider& provider, unsigned rounds = QUARN_BENCH_ROUNDS)
{
	std::string error;
	if (!Rig::LoadElfFile(path, error))
	{
		std::fprintf(stderr, "ee-rec-bench: %s\n", error.c_str());
		return {0, 0, false};
	}
	cpuRegs.GPR[4].ud[0] = rounds;
	Rig::ParkIop();
	const auto start = BenchClock::now();
	const Rig::RunResult result = Rig::Run(provider, false, 0, 4000000000ull);
	return {quarnBenchSecondsSince(start), cpuRegs.GPR[2].uw[0], result.stop == Rig::Stop::Break};
}

// An IOP that runs nothing: its clock follows the EE's, which leaves the EE's own steady time and
// so the share of the IOP recompiler's wait loop in the figures with it.
int32_t iopIdleExecuteCycles(int32_t eeCycles)
{
	if (eeCycles <= 0)
		return eeCycles;
	iopRegs.cycle += uint32_t(eeCycles) / 8;
	return int32_t(uint32_t(eeCycles) % 8);
}

const IopCpuProvider iopIdleCpu = {nullptr, nullptr, nullptr, iopIdleExecuteCycles, iopInterpCpu.Clear, nullptr,
	nullptr, nullptr};

// The rig's front end on the workload, its output to a scratch file; the best of runs.
double bestRigRun(const std::string& path, int runs)
{
	FILE* out = std::tmpfile();
	FILE* err = std::tmpfile();
	double best = 1e9;
	for (int i = 0; out && err && i < runs; i++)
	{
		const auto start = BenchClock::now();
		Rig::Main({"--provider", "rec", "--budget", "4000000000", path}, out, err);
		best = std::min(best, quarnBenchSecondsSince(start));
	}
	if (out)
		std::fclose(out);
	if (err)
		std::fclose(err);
	return best;
}

// A run of LongFactor times the rounds compiles the same blocks: the difference of the two runs is
// steady compiled code, the rest of the short run compilation and start-up.
constexpr unsigned LongFactor = 4;
// Pairs of a short and a long run, each pair between native runs; the rig's runs, best of Runs.
constexpr int Pairs = 9;
constexpr int Runs = 5;

// Short and long compiled runs in pairs: the best times, and per pair the times over the native
// time around the pair. The short run's ratio is the least (the host's clock speed drifts, and
// a shared host only ever adds time); the steady state per round (their difference) and the
// compilation and start-up (the short run less its steady rounds) come from each pair alone,
// their medians the figures and their spreads printed with them.
struct PairedRuns
{
	Timed shortRun{1e9, 0, true}, longRun{1e9, 0, true};
	double native = 1e9;
	QuarnBenchRatios shortRatio, longRatio, pairSteady;
	bool finished = true, sameSums = true;

	QuarnBenchRatios pairCompile;  // per pair: the short run less its steady rounds, in seconds

	double Steady() const { return pairSteady.Median(); }
	double CompileSeconds() const { return pairCompile.Median(); }
	// No pair measured compilation above the spread of the steady state.
	bool CompileBelowNoise() const { return pairCompile.Low() <= 0; }
};

PairedRuns pairedRuns(const std::string& path, const EeCpuProvider& provider, int pairs, unsigned longRounds)
{
	PairedRuns runs;
	for (int i = 0; i < pairs && runs.finished; i++)
	{
		Timed shortRun{}, longRun{};
		unsigned sum = 0;
		const double native = quarnBenchNativeAround<BenchClock>(
			[&] {
				shortRun = runGuest(path, provider);
				if (shortRun.finished)
					longRun = runGuest(path, provider, longRounds);
			},
			sum);
		runs.finished = shortRun.finished && longRun.finished;
		runs.sameSums = runs.sameSums && (i == 0 || (shortRun.checksum == runs.shortRun.checksum &&
														longRun.checksum == runs.longRun.checksum));
		runs.shortRun = {std::min(runs.shortRun.seconds, shortRun.seconds), shortRun.checksum, shortRun.finished};
		runs.longRun = {std::min(runs.longRun.seconds, longRun.seconds), longRun.checksum, longRun.finished};
		runs.native = std::min(runs.native, native);
		runs.shortRatio.values.push_back(shortRun.seconds / native);
		runs.longRatio.values.push_back(longRun.seconds / native);
		const double steadySeconds = (longRun.seconds - shortRun.seconds) / (LongFactor - 1);
		runs.pairSteady.values.push_back(steadySeconds / native);
		runs.pairCompile.values.push_back(shortRun.seconds - steadySeconds);
	}
	return runs;
}
}

int main(int argc, char** argv)
{
	std::vector<std::string> paths;
	if (argc > 3 && std::string(argv[1]) == "--once")
	{
		g_emuConfig.GS.FrameLimitEnable = false;
		std::string codeFile;
		for (int i = 4; i < argc; i++)
		{
			const std::string option = argv[i];
			if (option == "iop-rec")
			{
				iopRecCpu.Reserve();
				iopCpu = &iopRecCpu;
				iopRecCpu.Reset();
			}
			else if (option.rfind("code=", 0) == 0)
				codeFile = option.substr(5);
		}
		const Timed once = runGuest(argv[2], eeRecCpu, unsigned(std::stoul(argv[3])));
		std::printf("checksum %08x  cycles %llu\n", once.checksum, (unsigned long long)cpuRegs.cycle);
		if (!codeFile.empty())
		{
			const uint8_t* const start = recEeCodeReserve->GetPtr();
			if (FILE* out = std::fopen(codeFile.c_str(), "wb"))
			{
				std::fwrite(start, 1, size_t(recEeCodePtr - start), out);
				std::fclose(out);
			}
			std::printf("code             %p, %zu bytes\n", static_cast<const void*>(start), size_t(recEeCodePtr - start));
		}
		return once.finished ? 0 : 1;
	}
	if (argc > 1)
		paths.push_back(argv[1]);
	else
		paths = {QUARN_BENCH_WORKLOAD_ELF, QUARN_BENCH_WORKLOAD_PAGED_ELF};

	// The machine runs as fast as it can: no frame limiter holds it to the guest's 59.94 fields.
	g_emuConfig.GS.FrameLimitEnable = false;

	unsigned nativeSum = 0;
	quarnBenchNativeSeconds(nativeSum);
	volatile unsigned longRounds = QUARN_BENCH_ROUNDS * LongFactor;
	const unsigned longSum = quarnBenchNative(longRounds);
	iopRecCpu.Reserve();
	bool same = true;
	for (const std::string& path : paths)
	{
		std::printf("workload         %s\n", path.c_str());
		for (const IopCpuProvider* iop : {&iopInterpCpu, &iopRecCpu})
		{
			iopCpu = iop;
			if (iop->Reset)
				iop->Reset();
			const PairedRuns rec = pairedRuns(path, eeRecCpu, Pairs, longRounds);
			QuarnBenchRatios interpRatio;
			Timed interp{1e9, 0, true};
			for (int i = 0; i < 2 && interp.finished; i++)
			{
				Timed run{};
				unsigned sum = 0;
				const double native = quarnBenchNativeAround<BenchClock>([&] { run = runGuest(path, eeInterpCpu); }, sum);
				interpRatio.values.push_back(run.seconds / native);
				interp = {std::min(interp.seconds, run.seconds), run.checksum, run.finished};
			}
			if (!rec.finished || !interp.finished)
			{
				std::fprintf(stderr, "ee-rec-bench: the program did not reach its BREAK\n");
				return 1;
			}
			std::printf("IOP              %s\n", iop == &iopRecCpu ? "recompiler" : "interpreter");
			quarnBenchPrintFigures(rec.native, nativeSum, {rec.shortRun.seconds, rec.shortRun.checksum, rec.shortRatio.Low()},
				{interp.seconds, interp.checksum, interpRatio.Low()});
			std::printf("recompiler long  %.4f s  (%ux the rounds, checksum %08x)\n", rec.longRun.seconds, LongFactor,
				rec.longRun.checksum);
			std::printf("steady state     %.2fx native  (long run minus short run, per round: the median of the pairs)\n", rec.Steady());
			std::printf("steady spread    %.2f-%.2fx  (single pairs of %zu, median %.2fx)\n", rec.pairSteady.Low(),
				rec.pairSteady.High(), rec.pairSteady.values.size(), rec.pairSteady.Median());
			if (rec.CompileBelowNoise())
				std::printf("compile, start   below the noise  (pairs %.4f-%.4f s)\n", rec.pairCompile.Low(),
					rec.pairCompile.High());
			else
				std::printf("compile, start   %.4f s of the short run  (pairs %.4f-%.4f s)\n", rec.CompileSeconds(),
					rec.pairCompile.Low(), rec.pairCompile.High());
			same = same && rec.sameSums && rec.shortRun.checksum == interp.checksum && rec.shortRun.checksum == nativeSum &&
				   rec.longRun.checksum == longSum;
			if (iop == &iopRecCpu)
			{
				iopCpu = &iopIdleCpu;
				const PairedRuns alone = pairedRuns(path, eeRecCpu, Pairs, longRounds);
				iopCpu = iop;
				// The wait loop's share is the difference of two sets of pairs: within the spread of
				// either it is not told apart from none.
				const double aloneRatio = alone.Steady();
				const double waitLoop = rec.Steady() - aloneRatio;
				const double noise = std::max(rec.pairSteady.High() - rec.pairSteady.Low(),
					alone.pairSteady.High() - alone.pairSteady.Low()) / 2;
				if (waitLoop > noise)
					std::printf("EE alone         %.2fx native steady  (IOP not run; its wait loop %.2fx of the steady state)\n",
						aloneRatio, waitLoop);
				else
					std::printf("EE alone         %.2fx native steady  (IOP not run; its wait loop below the noise, %.2fx)\n",
						aloneRatio, noise);
				same = same && alone.sameSums && alone.shortRun.checksum == nativeSum && alone.longRun.checksum == longSum;
				// The whole "quarn-rig --provider rec" run (machine reset, load, parked IOP, run)
				// against the compiled run above.
				const double rig = bestRigRun(path, Runs);
				std::printf("quarn-rig rec    %.4f s  (%.2fx the compiled run)\n", rig,
					rec.shortRun.seconds > 0 ? rig / rec.shortRun.seconds : 0.0);
			}
		}
	}
	iopCpu = &iopInterpCpu;
	return same ? 0 : 1;
}
