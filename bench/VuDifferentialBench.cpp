// The long run of the VU random differential: generated micro programs on the VU interpreter and
// on microVU and superVU, dumps compared. Arguments: programs, seed, "wide" for the wide mode.
// Prints the programs run, the mismatches per recompiler and the first mismatches found.
#include "QuietConsole.h"
#include "emu/x86/microVU/VuRandomPrograms.h"
#include "TestSupport/MachineMemory.h"

#include "vu/VuRegisters.h"
#include "x86/microVU/MicroVu.h"
#include "x86/superVU/SuperVu.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
	const uint32_t programs = argc > 1 ? uint32_t(std::atoi(argv[1])) : 20000;
	const uint32_t seed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 0)) : 0x5eed2026;
	const VuGenMode mode = argc > 3 && std::string(argv[3]) == "wide" ? VuGenMode::Wide : VuGenMode::Standard;
	benchSilenceConsole();
	testMachineMemory();
	mvu0Cpu.Reserve();
	mvu1Cpu.Reserve();
	svu0Cpu.Reserve();
	svu1Cpu.Reserve();
	VuCpuProvider* const interp[2] = {&vu0InterpCpu, &vu1InterpCpu};
	VuCpuProvider* const micro[2] = {&mvu0Cpu, &mvu1Cpu};
	VuCpuProvider* const super[2] = {&svu0Cpu, &svu1Cpu};
	int failed = 0;
	for (const auto& rec : {std::make_pair("microVU", micro), std::make_pair("superVU", super)})
	{
		const auto start = std::chrono::steady_clock::now();
		const VuDifferentialResult result = vuRandomDifferential(seed, programs, interp, rec.second, 3, mode);
		const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		std::printf("%s: %u programs, %u mismatches (%.1f s)\n", rec.first, result.programs, result.mismatches, seconds);
		for (const std::string& name : result.missing)
			std::printf("  never emitted: %s\n", name.c_str());
		for (const std::string& report : result.reports)
			std::printf("%s\n", report.c_str());
		failed |= result.mismatches != 0;
	}
	return failed;
}
