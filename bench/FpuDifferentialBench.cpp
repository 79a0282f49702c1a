// The FPU random differential's long run: many more generated COP1 programs than the CI test,
// each chain under the interpreter and the recompiler with the default settings. Prints the
// programs and instructions run, the mismatching programs (the first few named) and the forms
// never emitted. Optional arguments: chains (default 200) and programs per chain (default 200).
#include "FpuDifferential.h"
#include "QuietConsole.h"

#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "System/Base/Config.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
	const size_t chains = argc > 1 ? std::strtoul(argv[1], nullptr, 0) : 200;
	const size_t programs = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 200;
	constexpr size_t Length = 400;
	benchSilenceConsole();
	g_emuConfig.Cpu = CpuSettings();
	const auto start = std::chrono::steady_clock::now();
	std::set<std::string> emitted;
	size_t run = 0, mismatches = 0, failedRuns = 0;
	for (size_t c = 0; c < chains; c++)
	{
		const uint32_t seed = 0x5EED0000u + uint32_t(c);
		FpuDifferential::Generator generator(seed);
		const FpuDifferential::Chain chain = generator.Build(programs, Length);
		emitted.insert(generator.Emitted().begin(), generator.Emitted().end());
		const std::vector<uint32_t> interp = FpuDifferential::Run(chain, eeInterpCpu);
		const std::vector<uint32_t> rec = FpuDifferential::Run(chain, eeRecCpu);
		run += programs;
		if (interp.empty() || rec.size() != interp.size())
		{
			failedRuns++;
			std::printf("seed %08x: a run did not reach BREAK\n", seed);
			continue;
		}
		for (size_t p = 0; p < programs; p++)
		{
			for (size_t i = p * FpuDifferential::ResultWords; i < (p + 1) * FpuDifferential::ResultWords; i++)
			{
				if (rec[i] == interp[i])
					continue;
				if (mismatches++ < 10)
					std::printf("seed %08x program %zu word %zu: %08x instead of %08x\n", seed, p,
						i % FpuDifferential::ResultWords, rec[i], interp[i]);
				break;
			}
		}
	}
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	size_t missing = 0;
	for (const std::string& form : FpuDifferential::Generator::Forms())
	{
		if (!emitted.count(form))
		{
			std::printf("never emitted: %s\n", form.c_str());
			missing++;
		}
	}
	std::printf("programs run     %zu (%zu chains, %zu body instructions each)\n", run, chains, Length);
	std::printf("mismatches       %zu programs, %zu runs without BREAK\n", mismatches, failedRuns);
	std::printf("forms            %zu of %zu emitted\n", FpuDifferential::Generator::Forms().size() - missing,
		FpuDifferential::Generator::Forms().size());
	std::printf("time             %.1f s\n", seconds);
	return mismatches || failedRuns || missing ? 1 : 0;
}
