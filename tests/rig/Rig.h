// Guest test rig: builds the machine memory, loads a guest program, runs it on the providers asked
// for (interpreters, or recompilers with microVU or superVU) until a halt condition and dumps the
// registers. The rig never limits frames: a run takes as long as its processors need.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct EeCpuProvider;
struct IopCpuProvider;
class VuCpuProvider;
struct VuRegisterFile;

namespace Rig
{
	struct Options
	{
		std::string cpu = "ee";
		std::string provider = "interp";  // every processor of the run: interp, rec or svu
		std::string vuProvider;           // the VUs alone (empty: as provider)
		bool haveLoad = false;
		uint32_t loadAddr = 0;
		std::string romFile;
		bool haveHalt = false;
		uint32_t haltAddr = 0;
		uint64_t budget = 100000000;
		bool dump = false;
		bool help = false;
		std::string program;
		std::string dataFile;  // VU data memory image (--cpu vu0/vu1)
	};

	enum class Stop
	{
		Halt,    // reached the halt address
		Break,   // reached a BREAK instruction
		Budget,  // ran the whole instruction budget
	};

	// The --help text: the options and the address ranges a program may be loaded at.
	extern const char* const Usage;

	// Parses the command line; false with a one-line message in error.
	bool ParseArgs(const std::vector<std::string>& args, Options& options, std::string& error);

	// Resets the EE side (memory map, registers) so a program can be loaded.
	void ResetMachine();
	// Every register of a VU unit cleared (VF0 = 0, 0, 0, 1), its memory pointers kept.
	void ClearVuUnit(VuRegisterFile& vu);

	// Copies the loadable segments of an ELF image into EE memory (kseg0/kseg1 addresses land in
	// physical RAM) and sets the PC to its entry. False with a message for a malformed image.
	bool LoadElf(const std::vector<uint8_t>& image, std::string& error);
	// Copies a flat binary to address and sets the PC there.
	bool LoadFlat(const std::vector<uint8_t>& image, uint32_t address, std::string& error);
	// The same for the IOP: its 2 MB of RAM, its pc.
	bool LoadIopElf(const std::vector<uint8_t>& image, std::string& error);
	bool LoadIopFlat(const std::vector<uint8_t>& image, uint32_t address, std::string& error);
	// Resets the machine with the ROM image file as the configured BIOS, loaded by the memory
	// map's reset as the console's BIOS is: both processors start at the reset vector. False with
	// the BIOS loader's message for a file that is not a ROM image.
	bool BootRom(const std::string& path, std::string& error);
	bool ReadFile(const std::string& path, std::vector<uint8_t>& data);
	// Reads the ELF file at path, resets the machine and loads the program: the start of every
	// guest-program run. False with a message naming the file.
	bool LoadElfFile(const std::string& path, std::string& error);

	// The EE provider of a --provider kind: the interpreter, or the recompiler for "rec" and "svu".
	const EeCpuProvider* FindProvider(const std::string& name);

	// The providers of one run. "rec" puts the EE and IOP on their recompilers and the VUs on
	// microVU, "svu" the same with superVU, "interp" everything on the interpreters; vuKind (when
	// not empty) chooses for the VUs alone.
	struct Providers
	{
		const EeCpuProvider* ee;
		const IopCpuProvider* iop;
		VuCpuProvider* vu[2];
	};
	// Reserves what the kinds need and makes the VU and IOP providers active (vu0Cpu, vu1Cpu,
	// iopCpu); the EE provider is handed to Run.
	Providers SelectProviders(const std::string& kind, const std::string& vuKind);
	// Every provider back on its interpreter.
	void RestoreInterpreters();
	// The VU provider of a kind for unit 0 or 1, reserved (and reset once after its reservation).
	VuCpuProvider& VuProvider(int unit, const std::string& kind);
	// "EE rec, IOP rec, VU0 microVU, VU1 microVU (thread)": the processors a run of cpu uses.
	std::string DescribeProviders(const Providers& providers, const std::string& cpu);

	// Leaves the IOP in a wait loop in its RAM, as its kernel idles when no module has work: an EE
	// program run without an IOP program then does not run the IOP through the empty ROM.
	void ParkIop();

	struct RunResult
	{
		Stop stop;
		uint64_t instructions;  // provider steps: a taken branch and its delay slot are one step
	};
	// Runs until the halt address (when set), BREAK, or the budget (in provider steps; in EE cycles
	// for the recompiler, which has no steps). The halt address and BREAK are checked between
	// steps, so a delay slot never stops the run.
	RunResult Run(const EeCpuProvider& provider, bool haveHalt, uint32_t haltAddr, uint64_t budget);

	// The IOP interpreter, stepped the same way (a step is one instruction or a taken branch with its slot).
	RunResult RunIop(bool haveHalt, uint32_t haltAddr, uint64_t budget);
	// The IOP recompiler ("rec"): the budget counts IOP cycles, checked between slices of 64.
	RunResult RunIopRec(bool haveHalt, uint32_t haltAddr, uint64_t budget);

	// A VU micro program: the micro memory image (and a data memory image) loaded into unit 0 or
	// 1, run from start on the VU interpreter ("interp") or microVU ("rec") until the unit stops or
	// the budget (in VU cycles) is spent.
	RunResult RunVu(int unit, const std::string& provider, const std::vector<uint8_t>& micro,
		const std::vector<uint8_t>& data, uint32_t start, uint64_t budget);
	std::string DumpVuRegisters(int unit);

	// The register dump: one "name=value" line per register.
	std::string DumpRegisters();
	std::string DumpIopRegisters();

	// Host bytes behind an EE address in main RAM (kseg0/kseg1 folded), or null outside RAM.
	uint8_t* RamPointer(uint32_t address, uint32_t size);

	// The whole front end: returns the exit status (0 halt/BREAK, 3 budget, 2 bad arguments).
	int Main(const std::vector<std::string>& args, FILE* out, FILE* err);
}
