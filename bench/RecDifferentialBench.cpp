// The random differential programs of the EE recompiler tests, a longer run from other seeds:
// prints the programs run and the mismatches (with the first few described), and the forms the
// run never generated. Arguments: [programs per seed] [seeds].
#include "EeRandomPrograms.h"
#include "QuietConsole.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
	const uint32_t perSeed = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 5000;
	const uint32_t seeds = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 4;
	benchSilenceConsole();
	const auto start = std::chrono::steady_clock::now();
	uint64_t programs = 0, mismatches = 0;
	std::set<std::string> seen;
	for (uint32_t s = 0; s < seeds; s++)
	{
		const EeRandomPrograms::Summary summary = EeRandomPrograms::Run(0xB0E00000 + s, 0, perSeed);
		programs += summary.programs;
		mismatches += summary.mismatches;
		seen.insert(summary.formsSeen.begin(), summary.formsSeen.end());
		for (const std::string& report : summary.reports)
			std::printf("seed %08x %s\n", 0xB0E00000 + s, report.c_str());
	}
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	size_t missing = 0;
	for (const std::string& name : EeRandomPrograms::FormNames())
		if (!seen.count(name))
		{
			std::printf("never generated: %s\n", name.c_str());
			missing++;
		}
	std::printf("EE random differential: %llu programs, %llu mismatches, %zu forms never generated, %.1f s\n",
		static_cast<unsigned long long>(programs), static_cast<unsigned long long>(mismatches), missing, seconds);
	return mismatches ? 1 : 0;
}
