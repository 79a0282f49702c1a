// The random differential programs of the EE and IOP recompiler tests, a longer run from other
// seeds: prints the programs run and the mismatches (with the first few described), and the forms
// the run never generated. Arguments: [EE programs per seed] [seeds] [IOP programs]
// [standard|wide|misaligned] (the mode of the EE generator; the IOP's is wide unless standard; the
// IOP programs run once as they are and once ending in a BREAK with a handler installed).
// With --list SEED INDEX [standard|wide|misaligned] it prints one EE program disassembled with both
// providers' registers, marked where they differ: the start of a reduction.
#include "EeRandomPrograms.h"
#include "IopRandomProgram.h"
#include "QuietConsole.h"

#include "iop/IopCpu.h"
#include "iop/IopInterpreter.h"
#include "System/Base/Config.h"
#include "TestSupport/IopMachine.h"
#include "x86/iop/iR3000A.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
struct IopOutcome
{
	IopCpuState regs;
	std::vector<uint8_t> ram;
};

// A fresh IOP (as the IOP tests' fixture makes it), an endless loop at the exception vector, the
// program, then 40 slices of 4000 EE cycles on provider.
IopOutcome runIop(const IopCpuProvider& provider, const IopRandom::RandomProgram::Image& image)
{
	testIopMachineReset();
	IopRandom::RandomProgram::Image::copy(0x80, {IopRandom::jump(IopRandom::OpJ, 0x80), IopRandom::Nop});
	image.Load();
	iopCpu = &provider;
	provider.Reset();
	for (int i = 0; i < 40; i++)
		provider.ExecuteCycles(4000);
	iopCpu = &iopInterpCpu;
	const uint8_t* ram = iopDmaPointer(0);
	return {iopRegs, std::vector<uint8_t>(ram, ram + 0x200000)};
}

// endsInBreak: the programs end in a BREAK with a handler installed, run with iopHaltAtBreak.
void runIopPrograms(uint32_t count, bool wide, bool endsInBreak)
{
	const auto start = std::chrono::steady_clock::now();
	iopRecCpu.Reserve();
	// The IOP interpreter has no wait-loop speed hack: the comparison runs without it.
	g_emuConfig.Speedhacks.WaitLoop = 0;
	iopHaltAtBreak = endsInBreak;
	std::set<std::string> seen;
	uint64_t mismatches = 0;
	for (uint32_t seed = 0; seed < count; seed++)
	{
		IopRandom::RandomProgram program(0x10900000 + seed, &seen, wide, endsInBreak);
		const IopRandom::RandomProgram::Image image = program.Make();
		const IopOutcome interp = runIop(iopInterpCpu, image);
		const IopOutcome rec = runIop(iopRecCpu, image);
		if (std::memcmp(&interp.regs, &rec.regs, sizeof(interp.regs)) != 0 || interp.ram != rec.ram)
		{
			if (++mismatches <= 5)
				std::printf("IOP program of seed %08x differs (pc %08x / %08x)\n", 0x10900000 + seed, interp.regs.pc,
					rec.regs.pc);
		}
	}
	size_t missing = 0;
	for (const std::string& name : IopRandom::RandomProgram::FormNames(wide))
		if (count && !seen.count(name))
		{
			std::printf("IOP form never generated: %s\n", name.c_str());
			missing++;
		}
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	iopHaltAtBreak = false;
	std::printf("IOP random differential%s: %u programs, %llu mismatches, %zu forms never generated, %.1f s\n",
		endsInBreak ? " (ending in a BREAK, handler installed)" : "", count, static_cast<unsigned long long>(mismatches),
		missing, seconds);
}
}

EeRandomPrograms::Mode modeNamed(const std::string& name)
{
	if (name == "wide")
		return EeRandomPrograms::Mode::Wide;
	if (name == "misaligned")
		return EeRandomPrograms::Mode::Misaligned;
	return EeRandomPrograms::Mode::Standard;
}

int main(int argc, char** argv)
{
	if (argc >= 4 && std::string(argv[1]) == "--list")
	{
		benchSilenceConsole();
		std::fputs(EeRandomPrograms::Listing(uint32_t(std::strtoul(argv[2], nullptr, 0)),
					   uint32_t(std::strtoul(argv[3], nullptr, 0)), modeNamed(argc > 4 ? argv[4] : ""))
					   .c_str(),
			stdout);
		return 0;
	}
	const uint32_t perSeed = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 5000;
	const uint32_t seeds = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 4;
	const uint32_t iopPrograms = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 5000;
	const EeRandomPrograms::Mode mode = modeNamed(argc > 4 ? argv[4] : "");
	benchSilenceConsole();
	runIopPrograms(iopPrograms, mode != EeRandomPrograms::Mode::Standard, false);
	runIopPrograms(iopPrograms, mode != EeRandomPrograms::Mode::Standard, true);
	const auto start = std::chrono::steady_clock::now();
	uint64_t programs = 0, mismatches = 0;
	std::set<std::string> seen;
	for (uint32_t s = 0; s < seeds; s++)
	{
		const EeRandomPrograms::Summary summary = EeRandomPrograms::Run(0xB0E00000 + s, 0, perSeed, mode);
		programs += summary.programs;
		mismatches += summary.mismatches;
		seen.insert(summary.formsSeen.begin(), summary.formsSeen.end());
		for (const std::string& report : summary.reports)
			std::printf("seed %08x %s\n", 0xB0E00000 + s, report.c_str());
	}
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	size_t missing = 0;
	for (const std::string& name : EeRandomPrograms::FormNames(mode))
		if (!seen.count(name))
		{
			std::printf("never generated: %s\n", name.c_str());
			missing++;
		}
	std::printf("EE random differential: %llu programs, %llu mismatches, %zu forms never generated, %.1f s\n",
		static_cast<unsigned long long>(programs), static_cast<unsigned long long>(mismatches), missing, seconds);
	return mismatches ? 1 : 0;
}
