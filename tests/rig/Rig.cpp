// Guest test rig.
#include "Rig.h"

#include "iop/IopCpu.h"
#include "iop/IopHw.h"
#include "iop/IopInterpreter.h"
#include "iop/IopMemory.h"
#include "x86/iop/iR3000A.h"
#include "memory/Memory.h"
#include "System/Base/Host.h"
#include "System/Base/TraceLog.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "ee/R5900Exceptions.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"
#include "memory/vtlb.h"
#include "x86/ee/iR5900.h"
#include "vu/VuRegisters.h"
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/Vu1Thread.h"
#include "System/Base/Config.h"
#include "x86/superVU/SuperVu.h"

#include "Utilities/Console.h"
#include "Utilities/PlatformLayer.h"
#include "emitter/x86cpu.h"

#include <wx/filename.h>

#include <elf.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <xmmintrin.h>

namespace
{
	constexpr uint32_t RamSize = 0x2000000;

	bool parseNumber(const std::string& text, uint64_t max, uint64_t& value)
	{
		if (text.empty())
			return false;
		char* end = nullptr;
		errno = 0;
		const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
		if (errno || *end || text[0] == '-' || v > max)
			return false;
		value = v;
		return true;
	}

	// The EE's and IOP's fixed translation of kseg0/kseg1 to physical addresses. Only the three
	// windows kuseg, kseg0 and kseg1 load programs; other addresses (the mirrors above 512 MB,
	// kseg2 and kseg3) map to nothing.
	constexpr uint32_t NoPhysical = 0xFFFFFFFF;
	uint32_t fixedPhysical(uint32_t address)
	{
		const uint32_t window = address & 0xE0000000;
		if (window != 0 && window != 0x80000000 && window != 0xA0000000)
			return NoPhysical;
		return address & 0x1FFFFFFF;
	}

	bool isBreak(uint32_t code)
	{
		return (code & 0xFC00003F) == 0x0000000D;
	}

	// A misaligned pc holds no instruction: its fetch takes the address error.
	bool eeAtBreak()
	{
		return !(cpuRegs.pc & 3) && isBreak(eeVirtRead32(cpuRegs.pc));
	}

	// Guest text (raw writes) goes to the rig's output as it arrives; log lines to its errors.
	FILE* rigOut = stdout;
	FILE* rigErr = stderr;

	void rigWriteRaw(const wxString& text)
	{
		std::fputs(text.utf8_str(), rigOut);
		std::fflush(rigOut);
	}

	void rigWriteLn(const wxString& text)
	{
		std::fputs(text.utf8_str(), rigErr);
		std::fputc('\n', rigErr);
	}

	void rigNewline()
	{
		std::fputc('\n', rigErr);
	}

	void rigSetColour(ConsoleColour) {}
	void rigSetTitle(const wxString&) {}

	const ConsoleWriter rigConsoleWriter = {rigWriteRaw, rigWriteLn, rigSetColour, rigWriteLn, rigNewline, rigSetTitle, 0};

	// The BIOS the rig's host names.
	wxDirName rigBiosFolder;
	wxString rigBiosPath;

	// The host of one run: the BIOS a boot names, the rest from the host it replaces (the tests run
	// the front end many times in one process).
	class RigHost final : public Host
	{
	public:
		bool biosSet = false;

		bool BiosFilePath(wxString& path) override
		{
			if (!biosSet)
				return outer.BiosFilePath(path);
			path = rigBiosPath;
			return true;
		}
		wxString BiosFolder() override { return biosSet ? rigBiosFolder.ToString() : outer.BiosFolder(); }
		wxString SavestateFolder() override { return outer.SavestateFolder(); }
		wxString GameDbUserFile() override { return outer.GameDbUserFile(); }
		void ShowMessage(const std::string& title, const std::string& text) override { outer.ShowMessage(title, text); }
		bool PostUnclaimedException(Exception::BaseException* ex) override { return outer.PostUnclaimedException(ex); }

	private:
		Host& outer = host();
	};
	RigHost* rigHost = nullptr;

	struct RigBiosSettingsScope
	{
		RigHost run;
		Host* const saved = (rigHost = &run, hostInstall(&run));
		~RigBiosSettingsScope()
		{
			hostInstall(saved);
			rigHost = nullptr;
		}
	};

	// The rig runs as fast as its processors go: no frame limiter holds it to the guest's fields.
	struct RigFrameLimiterScope
	{
		bool saved = g_emuConfig.GS.FrameLimitEnable;
		RigFrameLimiterScope() { g_emuConfig.GS.FrameLimitEnable = false; }
		~RigFrameLimiterScope() { g_emuConfig.GS.FrameLimitEnable = saved; }
	};

	// Installs the rig's console for the life of one run.
	struct RigConsoleScope
	{
		ConsoleWriter saved = Console;
		bool savedEeOut = ConsoleLogEEout.Enabled;
		bool savedIopOut = ConsoleLogIOPout.Enabled;
		RigConsoleScope(FILE* out, FILE* err)
		{
			rigOut = out;
			rigErr = err;
			consoleSetWriter(rigConsoleWriter);
			ConsoleLogEEout.Enabled = true;
			ConsoleLogIOPout.Enabled = true;
		}
		~RigConsoleScope()
		{
			consoleSetWriter(saved);
			ConsoleLogEEout.Enabled = savedEeOut;
			ConsoleLogIOPout.Enabled = savedIopOut;
		}
	};
}

const char* const Rig::Usage =
	"usage: quarn-rig [--cpu ee|iop|vu0|vu1] [--provider interp|rec|svu] [--vu-provider interp|rec|svu]\n"
	"                 [--rom IMAGE.rom] [--load ADDRESS] [--halt ADDRESS] [--budget STEPS] [--dump] [PROGRAM]\n"
	"PROGRAM is an ELF file (or, with --load, a flat binary put at ADDRESS). It is loaded into main\n"
	"RAM only: EE 0x00000000-0x01FFFFFF, IOP 0x00000000-0x001FFFFF, or the same ranges at\n"
	"0x80000000 (kseg0) and 0xA0000000 (kseg1); a segment anywhere else is refused. IMAGE.rom\n"
	"(at most 4 MB, not empty) fills the ROM and both processors start at its reset vector.\n"
	"--provider puts every processor the run uses on its interpreter (interp) or its recompiler\n"
	"(rec: EE, IOP and microVU; svu: EE, IOP and superVU); --vu-provider chooses for the VUs alone.\n"
	"With --cpu vu0|vu1, PROGRAM is a micro memory image run on that VU. An EE program run without\n"
	"a ROM leaves the IOP in a wait loop in its RAM. No frame limiter holds a run back.\n"
	"Exit status: 0 at the halt address or BREAK, 3 when the budget ran out, 2 for bad arguments\n"
	"or files.\n";

bool Rig::ParseArgs(const std::vector<std::string>& args, Options& options, std::string& error)
{
	for (size_t i = 0; i < args.size(); i++)
	{
		const std::string& a = args[i];
		auto value = [&](std::string& out) {
			if (i + 1 >= args.size())
			{
				error = a + " needs a value";
				return false;
			}
			out = args[++i];
			return true;
		};
		std::string v;
		uint64_t n;
		if (a == "--cpu")
		{
			if (!value(v))
				return false;
			if (v != "ee" && v != "iop" && v != "vu0" && v != "vu1")
			{
				error = "unknown cpu '" + v + "' (ee, iop, vu0 or vu1)";
				return false;
			}
			options.cpu = v;
		}
		else if (a == "--provider" || a == "--vu-provider")
		{
			if (!value(v))
				return false;
			if (v != "interp" && v != "rec" && v != "svu")
			{
				error = "unknown provider '" + v + "' (interp, rec or svu)";
				return false;
			}
			(a == "--provider" ? options.provider : options.vuProvider) = v;
		}
		else if (a == "--load" || a == "--halt")
		{
			if (!value(v))
				return false;
			if (!parseNumber(v, 0xFFFFFFFF, n))
			{
				error = "bad address '" + v + "' for " + a;
				return false;
			}
			if (a == "--load")
			{
				options.haveLoad = true;
				options.loadAddr = static_cast<uint32_t>(n);
			}
			else
			{
				options.haveHalt = true;
				options.haltAddr = static_cast<uint32_t>(n);
			}
		}
		else if (a == "--rom")
		{
			if (!value(options.romFile))
				return false;
		}
		else if (a == "--data")
		{
			if (!value(options.dataFile))
				return false;
		}
		else if (a == "--budget")
		{
			if (!value(v))
				return false;
			if (!parseNumber(v, UINT64_MAX, n))
			{
				error = "bad instruction budget '" + v + "'";
				return false;
			}
			options.budget = n;
		}
		else if (a == "--dump")
		{
			options.dump = true;
		}
		else if (a == "--help" || a == "-h")
		{
			options.help = true;
			return true;
		}
		else if (a.size() > 1 && a[0] == '-')
		{
			error = "unknown option " + a;
			return false;
		}
		else if (options.program.empty())
		{
			options.program = a;
		}
		else
		{
			error = "more than one program given";
			return false;
		}
	}
	if (options.program.empty() && options.romFile.empty())
	{
		error = "no program given";
		return false;
	}
	return true;
}

const EeCpuProvider* Rig::FindProvider(const std::string& name)
{
	if (name == "interp")
		return &eeInterpCpu;
	if (name == "rec" || name == "svu")
		return &eeRecCpu;
	return nullptr;
}

namespace
{
	// A VU recompiler reserved once (and reset after its reservation).
	template <typename Provider>
	VuCpuProvider& reservedVu(Provider& rec)
	{
		if (!rec.IsReserved())
		{
			rec.Reserve();
			rec.Reset();
		}
		return rec;
	}
}

VuCpuProvider& Rig::VuProvider(int unit, const std::string& kind)
{
	if (kind == "rec")
		return unit ? reservedVu(mvu1Cpu) : reservedVu(mvu0Cpu);
	if (kind == "svu")
		return unit ? reservedVu(svu1Cpu) : reservedVu(svu0Cpu);
	return unit ? static_cast<VuCpuProvider&>(vu1InterpCpu) : vu0InterpCpu;
}

Rig::Providers Rig::SelectProviders(const std::string& kind, const std::string& vuKind)
{
	const std::string& vus = vuKind.empty() ? kind : vuKind;
	Providers p{FindProvider(kind), kind == "interp" ? &iopInterpCpu : &iopRecCpu, {&VuProvider(0, vus), &VuProvider(1, vus)}};
	// Reserve keeps a reservation that exists and makes one after a shutdown.
	if (p.iop == &iopRecCpu)
		iopRecCpu.Reserve();
	vu1Thread.WaitForIdle();
	iopCpu = p.iop;
	if (iopCpu->Reset)
		iopCpu->Reset();
	vu0Cpu = p.vu[0];
	vu1Cpu = p.vu[1];
	return p;
}

void Rig::RestoreInterpreters()
{
	vu1Thread.WaitForIdle();
	eeCpu = &eeInterpCpu;
	iopCpu = &iopInterpCpu;
	vu0Cpu = &vu0InterpCpu;
	vu1Cpu = &vu1InterpCpu;
}

std::string Rig::DescribeProviders(const Providers& p, const std::string& cpu)
{
	auto vuName = [](const VuCpuProvider* vu) {
		if (vu == &mvu0Cpu || vu == &mvu1Cpu)
			return "microVU";
		if (vu == &svu0Cpu || vu == &svu1Cpu)
			return "superVU";
		return "interp";
	};
	const std::string iop = std::string("IOP ") + (p.iop == &iopRecCpu ? "rec" : "interp");
	const std::string vu0 = std::string("VU0 ") + vuName(p.vu[0]);
	const std::string vu1 = std::string("VU1 ") + vuName(p.vu[1]) + (vu1ThreadInUse() ? " (thread)" : "");
	if (cpu == "iop")
		return iop;
	if (cpu == "vu0")
		return vu0;
	if (cpu == "vu1")
		return vu1;
	return std::string("EE ") + (p.ee == &eeRecCpu ? "rec" : "interp") + ", " + iop + ", " + vu0 + ", " + vu1;
}

void Rig::ParkIop()
{
	// BEQ $0,$0,-1 with a NOP in its delay slot, in kseg0 RAM. Without it the IOP would run the
	// empty ROM as NOPs and, past its end at 0xC0000000, the RAM mirrors of kseg2, which the IOP
	// recompiler leaves to the interpreter.
	constexpr uint32_t IdleLoop = 0x80001000;
	const uint32_t words[2] = {0x1000FFFFu, 0};
	std::memcpy(iopMemory + (IdleLoop & (IopMemoryRamSize - 1)), words, sizeof(words));
	iopRegs.pc = IdleLoop;
}

void Rig::ResetMachine()
{
	eeCpuReset();
	eeCpu = &eeInterpCpu;
	eeCpu->Reset();
}

void Rig::ClearVuUnit(VuRegisterFile& vu)
{
	uint8_t* const microMem = vu.microMem;
	uint8_t* const dataMem = vu.dataMem;
	std::memset(&vu, 0, sizeof(vu));
	vu.microMem = microMem;
	vu.dataMem = dataMem;
	vu.VF[0].F[3] = 1.0f;
}

uint8_t* Rig::RamPointer(uint32_t address, uint32_t size)
{
	const uint32_t phys = fixedPhysical(address);
	if (!eeMemory || phys >= RamSize || size > RamSize - phys)
		return nullptr;
	return eeMemory->mainRam + phys;
}

namespace
{
	// Programs fit main RAM, ROM images the 4 MB ROM; a folder, FIFO or device is refused.
	constexpr size_t MaxFileBytes = RamSize;

	bool readRigFile(const std::string& path, std::vector<uint8_t>& data, std::string& error)
	{
		return HostSys::ReadRegularFile(path, MaxFileBytes, data, error);
	}
}

bool Rig::ReadFile(const std::string& path, std::vector<uint8_t>& data)
{
	std::string error;
	return readRigFile(path, data, error);
}

bool Rig::LoadElfFile(const std::string& path, std::string& error)
{
	std::vector<uint8_t> image;
	if (!ReadFile(path, image))
	{
		error = "cannot read " + path;
		return false;
	}
	ResetMachine();
	if (LoadElf(image, error))
		return true;
	error = path + ": " + error;
	return false;
}

namespace
{
	// Host bytes behind an IOP address in its 2 MB of RAM (segments folded), or null outside it.
	uint8_t* iopRamPointer(uint32_t address, uint32_t size)
	{
		const uint32_t phys = fixedPhysical(address);
		if (!iopMemory || phys >= IopMemoryRamSize || size > IopMemoryRamSize - phys)
			return nullptr;
		return iopMemory + phys;
	}

	// Copies the loadable segments through ramPointer and sets entry.
	bool loadElfSegments(const std::vector<uint8_t>& image, std::string& error,
		uint8_t* (*ramPointer)(uint32_t, uint32_t), const char* ramName, uint32_t& entry)
	{
	Elf32_Ehdr eh;
	if (image.size() < sizeof(eh))
	{
		error = "not an ELF file (too short)";
		return false;
	}
	std::memcpy(&eh, image.data(), sizeof(eh));
	if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
		eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_MIPS)
	{
		error = "not a 32-bit little-endian MIPS ELF file";
		return false;
	}
	if (eh.e_phentsize != sizeof(Elf32_Phdr) || eh.e_phoff > image.size() ||
		static_cast<uint64_t>(eh.e_phnum) * sizeof(Elf32_Phdr) > image.size() - eh.e_phoff)
	{
		error = "ELF program headers lie outside the file";
		return false;
	}
	for (uint32_t i = 0; i < eh.e_phnum; i++)
	{
		Elf32_Phdr ph;
		std::memcpy(&ph, image.data() + eh.e_phoff + i * sizeof(ph), sizeof(ph));
		if (ph.p_type != PT_LOAD || ph.p_memsz == 0)
			continue;
		if (ph.p_filesz > ph.p_memsz || ph.p_offset > image.size() || ph.p_filesz > image.size() - ph.p_offset)
		{
			error = "ELF segment lies outside the file";
			return false;
		}
		uint8_t* dest = ramPointer(ph.p_vaddr, ph.p_memsz);
		if (!dest)
		{
			error = std::string("ELF segment lies outside ") + ramName;
			return false;
		}
		std::memcpy(dest, image.data() + ph.p_offset, ph.p_filesz);
		std::memset(dest + ph.p_filesz, 0, ph.p_memsz - ph.p_filesz);
	}
	entry = eh.e_entry;
	return true;
	}
}

bool Rig::LoadElf(const std::vector<uint8_t>& image, std::string& error)
{
	return loadElfSegments(image, error, RamPointer, "EE main RAM", cpuRegs.pc);
}

bool Rig::LoadIopElf(const std::vector<uint8_t>& image, std::string& error)
{
	return loadElfSegments(image, error, iopRamPointer, "IOP RAM", iopRegs.pc);
}

namespace
{
	bool loadFlatImage(const std::vector<uint8_t>& image, uint32_t address, std::string& error,
		uint8_t* (*ramPointer)(uint32_t, uint32_t), uint32_t ramSize, const char* ramName, uint32_t& entry)
	{
		uint8_t* dest = ramPointer(address, static_cast<uint32_t>(std::min<size_t>(image.size(), ramSize + 1)));
		if (!dest || image.size() > ramSize)
		{
			error = std::string("program does not fit in ") + ramName + " at the load address";
			return false;
		}
		std::memcpy(dest, image.data(), image.size());
		entry = address;
		return true;
	}
}

bool Rig::LoadIopFlat(const std::vector<uint8_t>& image, uint32_t address, std::string& error)
{
	return loadFlatImage(image, address, error, iopRamPointer, IopMemoryRamSize, "IOP RAM", iopRegs.pc);
}

bool Rig::LoadFlat(const std::vector<uint8_t>& image, uint32_t address, std::string& error)
{
	return loadFlatImage(image, address, error, RamPointer, RamSize, "EE main RAM", cpuRegs.pc);
}

bool Rig::BootRom(const std::string& path, std::string& error)
{
	const wxString file = wxString::FromUTF8(path.c_str());
	// The reset loads the BIOS the host names.
	const wxFileName name(file);
	rigBiosFolder = wxDirName(name.GetPath());
	rigBiosPath = rigBiosFolder.CombineFile(wxFileName(name.GetFullName())).GetFullPath();
	// Outside a run the BIOS is named for this reset alone.
	std::optional<RigBiosSettingsScope> bootOnly;
	if (!rigHost)
		bootOnly.emplace();
	rigHost->biosSet = true;
	try
	{
		ResetMachine();
	}
	catch (const Exception::BaseException& ex)
	{
		error = static_cast<const char*>(ex.DiagnosticText().utf8_str());
		return false;
	}
	return true;
}

namespace
{
	uint32_t compiledRunStart = 0;
	uint64_t compiledRunBudget = 0;

	// The eighths not yet folded into the cycle count too: code that never branches (the
	// interpreter steps of a run through unmapped or handler pages) only adds those.
	bool compiledRunOverBudget()
	{
		return cpuRegs.cycle + (eeInterpBlockCycles >> 3) - compiledRunStart >= compiledRunBudget;
	}

	void reportSkipped(const BaseR5900Exception& ex)
	{
		// Logged and skipped, as the core thread does.
		Console.PrintError("%s", ex.FormatMessage().utf8_str().data());
	}

	// The recompiler runs until it leaves generated code: at the halt address or a BREAK (it
	// compiles both as exits), or when the budget, counted in EE cycles, is spent (checked at
	// event tests).
	Rig::RunResult runCompiled(const EeCpuProvider& provider, bool haveHalt, uint32_t haltAddr, uint64_t budget)
	{
		// Reserved on first use, and again after a provider pack shut the recompiler down.
		if (!recEeCodeReserve)
			provider.Reserve();
		if (!hostCpu.Identified)
			hostCpu.Identify();
		hostCpu.ProbeMxcsrMask();
		// Generated code runs with the EE-FPU MXCSR word, as on the core thread.
		const uint32_t savedMxcsr = _mm_getcsr();
		_mm_setcsr(fpuMxcsr.bitmask & mxcsrMask);
		recEeHaltPc = haveHalt ? haltAddr : 0xFFFFFFFF;
		recEeHaltAtBreak = true;
		eeCpu = &provider;
		vtlbEeRecAvailable = true;
		provider.Reset();
		compiledRunStart = cpuRegs.cycle;
		compiledRunBudget = budget;
		// The budget's end is a test point's too: a run with no event due stops there.
		eeRecStopArmed = budget < 0x40000000;
		eeRecStopCycle = compiledRunStart + uint32_t(budget);
		eeInterpTestAtNextBranch();
		bool (*savedPoll)() = eeInterpShouldLeaveExecution;
		eeInterpShouldLeaveExecution = compiledRunOverBudget;
		Rig::RunResult result{Rig::Stop::Budget, 0};
		for (;;)
		{
			result.instructions = cpuRegs.cycle + (eeInterpBlockCycles >> 3) - compiledRunStart;
			if (haveHalt && cpuRegs.pc == haltAddr)
			{
				result.stop = Rig::Stop::Halt;
				break;
			}
			if (eeAtBreak())
			{
				result.stop = Rig::Stop::Break;
				break;
			}
			if (compiledRunOverBudget())
				break;
			try
			{
				provider.Execute();
			}
			catch (const BaseR5900Exception& ex)
			{
				reportSkipped(ex);
			}
		}
		eeInterpShouldLeaveExecution = savedPoll;
		eeRecStopArmed = false;
		_mm_setcsr(savedMxcsr);
		recEeHaltPc = 0xFFFFFFFF;
		recEeHaltAtBreak = false;
		eeCpu = &eeInterpCpu;
		vtlbEeRecAvailable = false;
		return result;
	}

	// The interpreter called directly: one fetch per step, the try block around the loop rather
	// than around every step, and a 32-bit count within slices of the budget. Compiled once with
	// and once without the halt test.
	template <bool HaveHalt>
	Rig::RunResult runInterpreter(uint32_t haltAddr, uint64_t budget)
	{
		constexpr bool haveHalt = HaveHalt;
		uint64_t count = 0;
		for (;;)
		{
			uint32_t done = 0;
			try
			{
				for (;;)
				{
					const uint32_t slice = static_cast<uint32_t>(std::min<uint64_t>(budget - count, 0x40000000));
					if (slice == 0 && haveHalt && cpuRegs.pc == haltAddr)
						return {Rig::Stop::Halt, count};
					if (slice == 0)
						return {eeAtBreak() ? Rig::Stop::Break : Rig::Stop::Budget, count};
					if (!haveHalt)
					{
						if (eeInterpRunUntilBreak(slice, done))
							return {Rig::Stop::Break, count + done};
					}
					for (done = haveHalt ? 0 : slice; done < slice; done++)
					{
						if (cpuRegs.pc == haltAddr)
							return {Rig::Stop::Halt, count + done};
						if (!eeInterpExecOneUnlessBreak())
							return {Rig::Stop::Break, count + done};
					}
					count += done;
					done = 0;
				}
			}
			catch (const BaseR5900Exception& ex)
			{
				reportSkipped(ex);
				count += done + 1;
			}
		}
	}
}

Rig::RunResult Rig::Run(const EeCpuProvider& provider, bool haveHalt, uint32_t haltAddr, uint64_t budget)
{
	if (&provider == &eeRecCpu)
		return runCompiled(provider, haveHalt, haltAddr, budget);
	if (&provider == &eeInterpCpu)
		return haveHalt ? runInterpreter<true>(haltAddr, budget) : runInterpreter<false>(haltAddr, budget);
	uint64_t count = 0;
	for (;;)
	{
		if (haveHalt && cpuRegs.pc == haltAddr)
			return {Stop::Halt, count};
		if (eeAtBreak())
			return {Stop::Break, count};
		if (count >= budget)
			return {Stop::Budget, count};
		try
		{
			provider.Step();
		}
		catch (const BaseR5900Exception& ex)
		{
			reportSkipped(ex);
		}
		count++;
	}
}

Rig::RunResult Rig::RunIop(bool haveHalt, uint32_t haltAddr, uint64_t budget)
{
	uint64_t count = 0;
	for (;;)
	{
		if (haveHalt && iopRegs.pc == haltAddr)
			return {Stop::Halt, count};
		if (isBreak(iopMemLoad32(iopRegs.pc)))
			return {Stop::Break, count};
		if (count >= budget)
			return {Stop::Budget, count};
		iopInterpStep();
		count++;
	}
}

Rig::RunResult Rig::RunIopRec(bool haveHalt, uint32_t haltAddr, uint64_t budget)
{
	// Time slices of 64 IOP cycles; the halt address and BREAK are checked between slices, and a
	// BREAK met inside one ends it in front of itself, before any exception handler runs.
	constexpr int32_t SliceEeCycles = 8 * 64;
	// Reserve keeps a reservation that exists and makes one after a shutdown; the reset drops
	// code compiled without the stop at BREAK.
	iopRecCpu.Reserve();
	const IopCpuProvider* const previous = iopCpu;
	iopCpu = &iopRecCpu;
	iopHaltAtBreak = true;
	iopRecCpu.Reset();
	const uint32_t startCycle = iopRegs.cycle;
	Stop stop = Stop::Budget;
	for (;;)
	{
		if (haveHalt && iopRegs.pc == haltAddr)
		{
			stop = Stop::Halt;
			break;
		}
		if (isBreak(iopMemLoad32(iopRegs.pc)))
		{
			stop = Stop::Break;
			break;
		}
		if (iopRegs.cycle - startCycle >= budget)
			break;
		iopRecCpu.ExecuteCycles(SliceEeCycles);
	}
	iopHaltAtBreak = false;
	iopHaltedAtBreak = false;
	iopRecCpu.Reset();
	iopCpu = previous;
	return {stop, iopRegs.cycle - startCycle};
}

std::string Rig::DumpIopRegisters()
{
	std::string out;
	char line[40];
	for (int i = 0; i < 32; i++)
	{
		std::snprintf(line, sizeof(line), "r%d=%08x\n", i, iopRegs.gpr[i]);
		out += line;
	}
	std::snprintf(line, sizeof(line), "hi=%08x\nlo=%08x\npc=%08x\n", iopRegs.hi, iopRegs.lo, iopRegs.pc);
	return out + line;
}

std::string Rig::DumpRegisters()
{
	std::string out;
	char line[80];
	auto quad = [&](const char* name, const GprReg128& r) {
		std::snprintf(line, sizeof(line), "%s=%016" PRIx64 "%016" PRIx64 "\n", name, r.ud[1], r.ud[0]);
		out += line;
	};
	auto word = [&](const char* name, uint32_t v) {
		std::snprintf(line, sizeof(line), "%s=%08x\n", name, v);
		out += line;
	};
	char name[8];
	for (int i = 0; i < 32; i++)
	{
		std::snprintf(name, sizeof(name), "r%d", i);
		quad(name, cpuRegs.GPR[i]);
	}
	quad("hi", cpuRegs.HI);
	quad("lo", cpuRegs.LO);
	word("sa", cpuRegs.sa);
	word("pc", cpuRegs.pc);
	for (int i = 0; i < 32; i++)
	{
		std::snprintf(name, sizeof(name), "f%d", i);
		word(name, cop1Regs.fpr[i].u);
	}
	word("fcr31", cop1Regs.fcr[31]);
	return out;
}

int Rig::Main(const std::vector<std::string>& args, FILE* out, FILE* err)
{
	Options options;
	std::string error;
	if (!ParseArgs(args, options, error))
	{
		std::fprintf(err, "quarn-rig: %s (--help lists the options)\n", error.c_str());
		return 2;
	}
	if (options.help)
	{
		std::fputs(Usage, out);
		return 0;
	}
	const bool iop = options.cpu == "iop";
	const bool vu = options.cpu == "vu0" || options.cpu == "vu1";

	std::vector<uint8_t> program, data;
	if (!options.program.empty() && !readRigFile(options.program, program, error))
	{
		std::fprintf(err, "quarn-rig: %s\n", error.c_str());
		return 2;
	}
	// The ROM is loaded by the BIOS loader at reset; refuse what is no ROM file before that.
	if (!options.romFile.empty())
	{
		std::vector<uint8_t> rom;
		if (!readRigFile(options.romFile, rom, error))
		{
			std::fprintf(err, "quarn-rig: %s\n", error.c_str());
			return 2;
		}
		if (rom.empty())
		{
			std::fprintf(err, "quarn-rig: %s: ROM image is empty\n", options.romFile.c_str());
			return 2;
		}
	}

	if (!options.dataFile.empty() && !readRigFile(options.dataFile, data, error))
	{
		std::fprintf(err, "quarn-rig: %s\n", error.c_str());
		return 2;
	}

	RigConsoleScope console(out, err);
	RigBiosSettingsScope biosSettings;
	RigFrameLimiterScope noLimiter;
	ResetMachine();
	if (vu)
	{
		const int unit = options.cpu == "vu1" ? 1 : 0;
		const std::string& kind = options.vuProvider.empty() ? options.provider : options.vuProvider;
		Providers providers{&eeInterpCpu, &iopInterpCpu, {&vu0InterpCpu, &vu1InterpCpu}};
		providers.vu[unit] = &VuProvider(unit, kind);
		std::fprintf(err, "providers: %s\n", DescribeProviders(providers, options.cpu).c_str());
		const RunResult result = RunVu(unit, kind, program, data, options.haveLoad ? options.loadAddr : 0, options.budget);
		std::fflush(out);
		if (options.dump)
			std::fputs(DumpVuRegisters(unit).c_str(), out);
		std::fprintf(err, "quarn-rig: %" PRIu64 " cycles\n", result.instructions);
		return result.stop == Stop::Budget ? 3 : 0;
	}
	bool loaded = true;
	if (!options.romFile.empty())
	{
		loaded = BootRom(options.romFile, error);
		if (!loaded)
		{
			std::fprintf(err, "quarn-rig: %s: %s\n", options.romFile.c_str(), error.c_str());
			return 2;
		}
	}
	else
		ResetMachine();
	if (!options.program.empty())
	{
		const uint32_t resumePc = iop ? iopRegs.pc : cpuRegs.pc;
		if (iop)
			loaded = options.haveLoad ? LoadIopFlat(program, options.loadAddr, error) : LoadIopElf(program, error);
		else
			loaded = options.haveLoad ? LoadFlat(program, options.loadAddr, error) : LoadElf(program, error);
		// With a ROM the machine starts at the reset vector; the program only fills memory.
		if (!options.romFile.empty())
			(iop ? iopRegs.pc : cpuRegs.pc) = resumePc;
	}
	if (!loaded)
	{
		std::fprintf(err, "quarn-rig: %s: %s\n", options.program.empty() ? options.romFile.c_str() : options.program.c_str(),
			error.c_str());
		return 2;
	}

	// Without a ROM the IOP has no program of its own beside an EE one.
	if (!iop && options.romFile.empty())
		ParkIop();
	const Providers providers = SelectProviders(options.provider, options.vuProvider);
	std::fprintf(err, "providers: %s\n", DescribeProviders(providers, options.cpu).c_str());
	const bool compiled = iop ? providers.iop == &iopRecCpu : providers.ee == &eeRecCpu;
	const RunResult result = iop ? (compiled ? RunIopRec(options.haveHalt, options.haltAddr, options.budget)
											 : RunIop(options.haveHalt, options.haltAddr, options.budget))
								 : Run(*providers.ee, options.haveHalt, options.haltAddr, options.budget);
	// Work a VU1 program left on the VU1 thread is part of the run.
	RestoreInterpreters();
	std::fflush(out);
	if (options.dump)
		std::fputs((iop ? DumpIopRegisters() : DumpRegisters()).c_str(), out);
	// The recompilers count cycles, the interpreters steps.
	std::fprintf(err, "quarn-rig: %" PRIu64 " %s\n", result.instructions, compiled ? "cycles" : "instructions");
	return result.stop == Stop::Budget ? 3 : 0;
}

Rig::RunResult Rig::RunVu(int unit, const std::string& provider, const std::vector<uint8_t>& micro,
	const std::vector<uint8_t>& data, uint32_t start, uint64_t budget)
{
	VuRegisterFile& vu = unit ? VU1 : VU0;
	const size_t size = unit ? 16384 : 4096;
	ClearVuUnit(vu);
	std::memset(vu.microMem, 0, size);
	std::memset(vu.dataMem, 0, size);
	std::memcpy(vu.microMem, micro.data(), std::min(size, micro.size()));
	std::memcpy(vu.dataMem, data.data(), std::min(size, data.size()));
	VuCpuProvider* const cpu = &VuProvider(unit, provider);
	// The image replaced micro memory: code compiled from an earlier run's image goes.
	cpu->Clear(0, uint32_t(size));
	const uint32_t bit = unit ? 0x100 : 0x1;
	vu.VI[VuRegTpc].UL[0] = start;
	vuVpuStat() |= bit;
	const uint32_t startCycle = vu.cycle;
	// Slices of at most 3,000,000 cycles, the VU1 run bound.
	while ((vuVpuStat() & bit) && vu.cycle - startCycle < budget)
	{
		const uint64_t left = budget - (vu.cycle - startCycle);
		cpu->Execute(int32_t(std::min<uint64_t>(left, 3000000)));
	}
	const bool stopped = !(vuVpuStat() & bit);
	return {stopped ? Stop::Halt : Stop::Budget, uint64_t(vu.cycle - startCycle)};
}

std::string Rig::DumpVuRegisters(int unit)
{
	const VuRegisterFile& vu = unit ? VU1 : VU0;
	std::string out;
	char line[96];
	for (int i = 0; i < 32; i++)
	{
		std::snprintf(line, sizeof(line), "vf%d=%08x %08x %08x %08x\n", i, vu.VF[i].UL[0], vu.VF[i].UL[1], vu.VF[i].UL[2],
			vu.VF[i].UL[3]);
		out += line;
	}
	for (int i = 0; i < 32; i++)
	{
		std::snprintf(line, sizeof(line), "vi%d=%08x\n", i, vu.VI[i].UL[0]);
		out += line;
	}
	std::snprintf(line, sizeof(line), "acc=%08x %08x %08x %08x\n", vu.ACC.UL[0], vu.ACC.UL[1], vu.ACC.UL[2], vu.ACC.UL[3]);
	out += line;
	uint32_t sum = 0;
	for (size_t i = 0; i < (unit ? 16384u : 4096u); ++i)
		sum = sum * 31 + vu.dataMem[i];
	std::snprintf(line, sizeof(line), "cycle=%08x\ndata=%08x\n", vu.cycle, sum);
	return out + line;
}
