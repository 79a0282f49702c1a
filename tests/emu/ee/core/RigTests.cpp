// The quarn-rig front end: arguments, loading, halt conditions, dump format and exit status.
#include "memory/Memory.h"
#include "ee/R5900.h"
#include "iop/IopCpu.h"
#include "Rig.h"
#include "TestSupport/Files.h"
#include "TestSupport/RigFrontEnd.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
	// A folder of this process's own: the same tests may run at once in other processes.
	const TempFolder& tempFolder()
	{
		static const TempFolder folder;
		return folder;
	}

	std::string writeTemp(const std::string& name, const std::vector<uint32_t>& words)
	{
		const std::string path = tempFolder().File(name);
		std::ofstream f(path, std::ios::binary);
		f.write(reinterpret_cast<const char*>(words.data()), words.size() * 4);
		return path;
	}

	// addiu v0, zero, 0x1234 ; lui v1, 0x8000 ; j self ; nop  at 0x00200000
	const std::vector<uint32_t> Loop = {0x24021234, 0x3c038000, 0x08080002, 0x00000000};
	// addiu a0, zero, -1 ; break
	const std::vector<uint32_t> Break = {0x2404ffff, 0x0000000d};
}

TEST(RigFrontEnd, BadArgumentsExitWith2AndOneLine)
{
	for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
			 {}, {"--cpu", "gpu", "x"}, {"--budget", "-5", "x"}, {"--load", "zz", "x"}, {"--halt"},
			 {"--frobnicate", "x"}, {"a", "b"}, {"--provider", "rec", "x"}, {"/nonexistent/program"}})
	{
		const RigFrontEndRun c = runRigFrontEnd(args);
		EXPECT_EQ(c.status, 2) << (args.empty() ? "(none)" : args[0]);
		EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << c.err;
		EXPECT_TRUE(c.out.empty());
	}
}

// --provider puts every processor of the run on one kind, --vu-provider the VUs alone; the start
// line names them and the closing line says what the run counted. The IOP waits in its RAM.
TEST(RigFrontEnd, ProviderKindsCoverEveryProcessorAndTheLinesNameThem)
{
	const std::string path = writeTemp("break.bin", Break);
	const struct
	{
		std::vector<std::string> kinds;
		const char* providers;
		const char* counted;
	} cases[] = {
		{{}, "providers: EE interp, IOP interp, VU0 interp, VU1 interp\n", " instructions\n"},
		{{"--provider", "rec"}, "providers: EE rec, IOP rec, VU0 microVU, VU1 microVU\n", " cycles\n"},
		{{"--provider", "svu"}, "providers: EE rec, IOP rec, VU0 superVU, VU1 superVU\n", " cycles\n"},
		{{"--provider", "rec", "--vu-provider", "interp"}, "providers: EE rec, IOP rec, VU0 interp, VU1 interp\n", " cycles\n"},
		{{"--vu-provider", "svu"}, "providers: EE interp, IOP interp, VU0 superVU, VU1 superVU\n", " instructions\n"},
		{{"--cpu", "iop", "--provider", "rec"}, "providers: IOP rec\n", " cycles\n"},
	};
	for (const auto& c : cases)
	{
		std::vector<std::string> args = c.kinds;
		for (const char* a : {"--load", "0x00100000"})
			args.push_back(a);
		args.push_back(path);
		const RigFrontEndRun run = runRigFrontEnd(args);
		EXPECT_EQ(run.status, 0) << run.err;
		EXPECT_NE(run.err.find(c.providers), std::string::npos) << run.err;
		const size_t closing = run.err.rfind("quarn-rig: ");
		ASSERT_NE(closing, std::string::npos) << run.err;
		EXPECT_NE(run.err.find(c.counted, closing), std::string::npos) << run.err;
		if (c.kinds.empty() || c.kinds[0] != "--cpu")
		{
			EXPECT_EQ(iopRegs.pc & ~4u, 0x80001000u) << "the IOP waits in its RAM loop";
		}
	}
	EXPECT_EQ(runRigFrontEnd({"--vu-provider", "jit", path}).status, 2);
}

TEST(RigFrontEnd, MalformedElfExitsWith2)
{
	const std::string path = writeTemp("notelf.bin", {0x464c457f, 0x00010102, 0, 0});
	EXPECT_EQ(runRigFrontEnd({path}).status, 2);
}

TEST(RigFrontEnd, FlatBinaryStopsAtHaltAddress)
{
	const std::string path = writeTemp("loop.bin", Loop);
	const RigFrontEndRun c = runRigFrontEnd({"--load", "0x00200000", "--halt", "0x00200008", "--dump", path});
	EXPECT_EQ(c.status, 0);
	EXPECT_NE(c.out.find("r2=00000000000000000000000000001234\n"), std::string::npos) << c.out;
	EXPECT_NE(c.out.find("r3=0000000000000000ffffffff80000000\n"), std::string::npos);
	EXPECT_NE(c.out.find("pc=00200008\n"), std::string::npos);
}

TEST(RigFrontEnd, BudgetRunsOutWithStatus3)
{
	const std::string path = writeTemp("loop2.bin", Loop);
	const RigFrontEndRun c = runRigFrontEnd({"--load", "0x80200000", "--budget", "1000", path});
	EXPECT_EQ(c.status, 3);
	EXPECT_NE(c.err.find("1000 instructions"), std::string::npos) << c.err;
}

TEST(RigFrontEnd, BreakStopsWithStatus0AndTheDumpListsEveryRegister)
{
	const std::string path = writeTemp("break.bin", Break);
	const RigFrontEndRun c = runRigFrontEnd({"--load", "0xA0300000", "--dump", path});
	EXPECT_EQ(c.status, 0);
	std::vector<std::string> names;
	for (int i = 0; i < 32; i++)
		names.push_back("r" + std::to_string(i) + "=");
	names.insert(names.end(), {"hi=", "lo=", "sa=", "pc="});
	for (int i = 0; i < 32; i++)
		names.push_back("f" + std::to_string(i) + "=");
	names.push_back("fcr31=");

	size_t pos = 0;
	for (const std::string& n : names)
	{
		ASSERT_EQ(c.out.compare(pos, n.size(), n), 0) << "expected " << n << " at " << pos;
		const size_t end = c.out.find('\n', pos);
		const size_t digits = end - pos - n.size();
		const bool quad = n[0] == 'r' || n == "hi=" || n == "lo=";
		EXPECT_EQ(digits, quad ? 32u : 8u) << n;
		pos = end + 1;
	}
	EXPECT_EQ(pos, c.out.size());
	EXPECT_NE(c.out.find("r4=0000000000000000ffffffffffffffff\n"), std::string::npos);
	EXPECT_NE(c.out.find("pc=a0300004\n"), std::string::npos);
	EXPECT_NE(c.out.find("fcr31=01000001\n"), std::string::npos);
}

TEST(RigLoader, ElfSegmentsOutsideRamOrFileAreRefused)
{
	Rig::ResetMachine();
	std::vector<uint8_t> image(sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr) + 16, 0);
	Elf32_Ehdr eh{};
	std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
	eh.e_ident[EI_CLASS] = ELFCLASS32;
	eh.e_ident[EI_DATA] = ELFDATA2LSB;
	eh.e_machine = EM_MIPS;
	eh.e_phoff = sizeof(eh);
	eh.e_phentsize = sizeof(Elf32_Phdr);
	eh.e_phnum = 1;
	eh.e_entry = 0x80100000;
	Elf32_Phdr ph{};
	ph.p_type = PT_LOAD;
	ph.p_offset = sizeof(eh) + sizeof(ph);
	ph.p_vaddr = 0x80100000;
	ph.p_filesz = 16;
	ph.p_memsz = 32;
	auto build = [&]() {
		std::memcpy(image.data(), &eh, sizeof(eh));
		std::memcpy(image.data() + sizeof(eh), &ph, sizeof(ph));
	};
	std::string error;
	build();
	image[ph.p_offset] = 0x42;
	std::memset(Rig::RamPointer(0x100010, 16), 0xEE, 16);
	ASSERT_TRUE(Rig::LoadElf(image, error)) << error;
	EXPECT_EQ(eeMemory->mainRam[0x100000], 0x42);  // kseg0 lands in physical RAM
	EXPECT_EQ(eeMemory->mainRam[0x100010], 0);     // bss part cleared
	EXPECT_EQ(cpuRegs.pc, 0x80100000u);

	ph.p_filesz = 64;  // past the end of the file
	ph.p_memsz = 64;
	build();
	EXPECT_FALSE(Rig::LoadElf(image, error));

	ph.p_filesz = 16;
	ph.p_vaddr = 0x81FFFFF0;  // runs past the end of RAM
	ph.p_memsz = 0x20;
	build();
	EXPECT_FALSE(Rig::LoadElf(image, error));

	ph.p_vaddr = 0x80100000;
	eh.e_phnum = 0xFFFF;  // headers past the end of the file
	build();
	EXPECT_FALSE(Rig::LoadElf(image, error));

	// Only kuseg, kseg0 and kseg1 load: the mirrors above 512 MB and kseg2/kseg3 are refused.
	eh.e_phnum = 1;
	ph.p_memsz = 32;
	for (uint32_t vaddr : {0x20100000u, 0x60100000u, 0xC0100000u, 0xE0100000u})
	{
		ph.p_vaddr = vaddr;
		build();
		EXPECT_FALSE(Rig::LoadElf(image, error)) << std::hex << vaddr;
	}
	for (uint32_t vaddr : {0x00100000u, 0xA0100000u})
	{
		ph.p_vaddr = vaddr;
		build();
		EXPECT_TRUE(Rig::LoadElf(image, error)) << std::hex << vaddr;
	}
}

// Files that are not regular files are refused at once with a message, never read for ever
// (/dev/zero) or waited on (a FIFO); an empty ROM is no ROM.
TEST(RigFrontEnd, FoldersFifosDevicesAndEmptyRomsExitWith2)
{
	const std::string fifo = tempFolder().File("rig-fifo");
	ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
	const std::string empty = writeTemp("empty.rom", {});
	const struct
	{
		std::vector<std::string> args;
		const char* message;
	} cases[] = {
		{{::testing::TempDir()}, "is not a regular file"},
		{{fifo}, "is not a regular file"},
		{{"/dev/zero"}, "is not a regular file"},
		{{"--rom", "/dev/zero"}, "is not a regular file"},
		{{"--rom", empty}, "ROM image is empty"},
	};
	for (const auto& c : cases)
	{
		const RigFrontEndRun run = runRigFrontEnd(c.args);
		EXPECT_EQ(run.status, 2) << c.args.back();
		EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
	}
	std::remove(fifo.c_str());
}

TEST(RigFrontEnd, HelpNamesTheLoadRanges)
{
	const RigFrontEndRun run = runRigFrontEnd({"--help"});
	EXPECT_EQ(run.status, 0);
	EXPECT_NE(run.out.find("EE 0x00000000-0x01FFFFFF, IOP 0x00000000-0x001FFFFF"), std::string::npos) << run.out;
}

TEST(RigFrontEnd, GuestConsoleTextGoesToStandardOutput)
{
	// a1 = 0x00200100 (parameter block), v1 = 0x7C, a0 = 0x10 (console text), SYSCALL. With the
	// reset's Status (ERL set) the exception then restarts at the reset vector, the halt address.
	std::vector<uint32_t> words(0x44, 0);
	const uint32_t code[] = {0x3C050020, 0x34A50100, 0x2403007C, 0x24040010, 0x0000000C};
	std::copy(std::begin(code), std::end(code), words.begin());
	words[0x40] = 0x00200108;  // text address
	words[0x42] = 0x000A6968;  // "hi\n"
	const std::string path = writeTemp("hello.bin", words);
	const RigFrontEndRun c = runRigFrontEnd({"--load", "0x00200000", "--halt", "0xBFC00000", path});
	EXPECT_EQ(c.status, 0);
	EXPECT_EQ(c.out, "hi\n");
}

TEST(RigFrontEnd, RomImageStartsAtTheResetVector)
{
	// addiu v0, zero, 7 ; break, then the ROM directory at 0x10 ("RESET" 8 bytes, "ROMDIR" 64,
	// "ROMVER" 14, terminator) and the version record "0100XD20261221" at 0x50.
	const std::vector<uint32_t> rom = {0x24020007, 0x0000000d, 0, 0,
		0x45534552, 0x00000054, 0, 8, 0x444d4f52, 0x00005249, 0, 64, 0x564d4f52, 0x00005245, 0, 14, 0, 0, 0, 0,
		0x30303130, 0x30324458, 0x31323632, 0x00003132};
	const std::string path = writeTemp("reset.rom", rom);
	const RigFrontEndRun c = runRigFrontEnd({"--rom", path, "--dump"});
	EXPECT_EQ(c.status, 0) << c.err;
	EXPECT_NE(c.out.find("r2=00000000000000000000000000000007\n"), std::string::npos) << c.out;
	EXPECT_NE(c.out.find("pc=bfc00004\n"), std::string::npos);

	// The image is loaded as the BIOS is: a file without a ROM directory is refused.
	const std::string bare = writeTemp("bare.rom", {0x24020007, 0x0000000d});
	const RigFrontEndRun refused = runRigFrontEnd({"--rom", bare});
	EXPECT_EQ(refused.status, 2);
	EXPECT_NE(refused.err.find("'RESET' tag could not be found"), std::string::npos) << refused.err;
}

// The rig and the machine's units use the toolkit's base library only: loading its GUI library
// (and GTK with it) would triple the rig's start-up time.
TEST(RigFrontEnd, TheProcessLoadsNoGuiLibrary)
{
	std::ifstream maps("/proc/self/maps");
	ASSERT_TRUE(maps.is_open());
	std::string line;
	bool base = false;
	while (std::getline(maps, line))
	{
		base |= line.find("libwx_baseu") != std::string::npos;
		EXPECT_EQ(line.find("libwx_gtk"), std::string::npos) << line;
		EXPECT_EQ(line.find("libgtk-"), std::string::npos) << line;
		EXPECT_EQ(line.find("libgdk-"), std::string::npos) << line;
	}
	EXPECT_TRUE(base) << "the mappings were not read";
}
