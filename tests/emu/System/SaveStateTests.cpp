// Savestates: the stream's tags and ends, the whole machine through archives (checked with unzip,
// zipinfo and cmp), archives crafted with Python's zipfile, slots and an interrupted save.
#include "TestSupport/BiosSettings.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"
#include "TestSupport/MachineMemory.h"
#include "TestSupport/MipsEncoding.h"
#include "emu/iop/IopSliceConsumer.h"
#include "TestSupport/Process.h"

#include "RunningMachine.h"

#include "memory/BiosImage.h"
#include "System/Config.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Locks.h"
#include "System/StateArchive.h"
#include "System/PluginManager.h"
#include "System/Plugins.h"
#include "cdvd/CdvdDrive.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "gif/GifUnit.h"
#include "hw/EeHwRegisters.h"
#include "memory/Memory.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/log.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
int sh(const std::string& command)
{
	return std::system(("/bin/bash -c " + shellQuote(command)).c_str());
}

class SaveStateTest : public ::testing::Test
{
protected:
	TempFolder folder;

	void SetUp() override
	{
		ASSERT_FALSE(folder.path.empty());
		eeCpuReset();
		gifUnit.Reset(false);
		for (uint32_t i = 0; i < 0x2000000; i += 4096)
			eeMemory->mainRam[i] = uint8_t(i >> 12);
		iopMemory[0x1234] = 0x5A;
		cpuRegs.GPR[5].uw[0] = 0xCAFEF00D;
		BiosChecksum = 0x11223344;
		BiosDescription = L"Test    v01.00(21/12/2026)  Devel";
		installTestSettings().savestates = wxDirName(wxString::FromUTF8(folder.path.c_str()));
	}
	void TearDown() override { clearTestSettings(); }

	std::string file(const std::string& name) const { return folder.File(name); }
	static wxString w(const std::string& s) { return wxString::FromUTF8(s.c_str()); }
	// The whole machine as bytes, to compare states.
	static std::vector<uint8_t> machine()
	{
		SafeArray<uint8_t> buffer;
		StateSaver(buffer).FreezeEverything();
		return std::vector<uint8_t>(buffer.GetPtr(), buffer.GetPtr() + buffer.GetSizeInBytes());
	}
	// Runs a Python script with the archive folder as its working directory.
	int python(const std::string& script)
	{
		const std::string path = file("craft.py");
		writeFileBytes(path, std::vector<uint8_t>(script.begin(), script.end()));
		return sh("cd " + shellQuote(folder.path) + " && python3 craft.py");
	}
	// The load's failure text, or "" when it loads.
	static std::string loadFailure(const std::string& path)
	{
		try
		{
			StateZip_ReadArchive(w(path));
		}
		catch (const Exception::BaseException& ex)
		{
			return ex.GetDiagMessage().ToStdString();
		}
		return "";
	}
};

TEST_F(SaveStateTest, SaveLoadAndSaveAgainGiveTheSameArchive)
{
	const std::string a = file("a.p2s"), b = file("b.p2s");
	// The GIF unit holds a SIGNAL and half a PATH2 packet: its path record and bytes are saved.
	gifUnit.signalData[0] = 0x1234;
	gifUnit.signalPending = true;
	gifUnit.lastTransferKind = GifDirect;
	GifPath& path2 = gifUnit.paths[GifPath2];
	for (uint32_t i = 0; i < 32; i++)
		path2.data[i] = uint8_t(0xA0 + i);
	path2.writePos = 32;
	path2.readPos = 16;
	path2.packet.offset = 0;
	path2.packet.size = 16;
	path2.state = GifPathPacked;
	StateFile_SaveToFile(w(a), false);
	const std::vector<uint8_t> saved = machine();
	gifUnit.Reset(false);

	eeMemory->mainRam[4096] = 0xEE;
	iopMemory[0x1234] = 0;
	cpuRegs.GPR[5].uw[0] = 0;
	StateZip_ReadArchive(w(a));
	EXPECT_EQ(eeMemory->mainRam[4096], 1);
	EXPECT_EQ(iopMemory[0x1234], 0x5A);
	EXPECT_EQ(cpuRegs.GPR[5].uw[0], 0xCAFEF00Du);
	EXPECT_TRUE(gifUnit.signalPending);
	EXPECT_EQ(gifUnit.signalData[0], 0x1234u);
	EXPECT_EQ(path2.writePos, 32u);
	EXPECT_EQ(path2.data[31], 0xBF);
	EXPECT_EQ(path2.state, GifPathPacked);
	EXPECT_TRUE(machine() == saved);

	StateFile_SaveToFile(w(b), false);
	for (const std::string& p : {a, b})
		EXPECT_EQ(sh("unzip -tq " + shellQuote(p) + " >/dev/null"), 0) << p;
	EXPECT_EQ(sh("cmp <(unzip -p " + shellQuote(a) + " 'Quarn Internal Structures.dat') <(unzip -p " + shellQuote(b) +
		" 'Quarn Internal Structures.dat')"), 0);
	EXPECT_EQ(sh("cmp <(unzip -p " + shellQuote(a) + " eeMemory.bin) <(unzip -p " + shellQuote(b) + " eeMemory.bin)"), 0);
	// The version member comes first, stored, holding 00 00 0A 9A.
	const std::string info = commandOutput("zipinfo -v " + shellQuote(a));
	const size_t at = info.find("Quarn Savestate Version.id");
	ASSERT_NE(at, std::string::npos) << info;
	EXPECT_NE(info.find("compression method:", at), std::string::npos);
	EXPECT_NE(info.substr(at, 1500).find("none (stored)"), std::string::npos) << info.substr(at, 1500);
	EXPECT_EQ(commandOutput("unzip -p " + shellQuote(a) + " 'Quarn Savestate Version.id' | od -An -tx1 | tr -d ' \\n'"), "00000a9a");
	EXPECT_EQ(commandOutput("unzip -Z1 " + shellQuote(a) + " | head -3 | tr '\\n' '|'"),
		"Quarn Savestate Version.id|Quarn Internal Structures.dat|eeMemory.bin|");
}

TEST_F(SaveStateTest, MemberNamesDifferingInCaseLoad)
{
	const std::string a = file("a.p2s");
	StateFile_SaveToFile(w(a), false);
	ASSERT_EQ(python("import zipfile\n"
	                 "src = zipfile.ZipFile('a.p2s')\n"
	                 "dst = zipfile.ZipFile('upper.p2s', 'w')\n"
	                 "for i in src.infolist():\n"
	                 "    dst.writestr(i.filename.upper(), src.read(i.filename))\n"
	                 "dst.close()\n"), 0);
	eeMemory->mainRam[4096] = 0xEE;
	EXPECT_EQ(loadFailure(file("upper.p2s")), "");
	EXPECT_EQ(eeMemory->mainRam[4096], 1);
}

// The eighths of a cycle that the EE carries from one instruction to the next go with the state:
// the loaded machine goes on cycle for cycle as the saved one did. A state written before they
// were kept holds 0 in their word and loads with none carried.
TEST_F(SaveStateTest, TheCarriedEighthsGoWithTheState)
{
	using namespace MipsEncoding;
	constexpr uint32_t Loop = 0x00100000;
	// addiu v0, v0, 1 (9 eighths); sll zero, zero, 0 (9); bne v0, v1, Loop (11); its delay slot
	// (9): 38 eighths a round, so the carry moves through every value.
	const uint32_t words[] = {immediate(9, v0, v0, 1), 0, immediate(5, v0, v1, 0xfffd), 0};
	std::memcpy(eeMemory->mainRam + Loop, words, sizeof(words));
	IopSliceConsumer::Scope idleIop;
	cpuRegs.pc = Loop;
	cpuRegs.GPR[v1].ud[0] = 0x10000;
	// The cycle after each step of a run, started as a provider's run starts.
	const auto run = [] {
		std::vector<uint32_t> cycles;
		eeInterpTestAtNextBranch();
		for (int i = 0; i < 120; i++)
		{
			eeInterpExecOneInRun();
			cycles.push_back(cpuRegs.cycle);
		}
		return cycles;
	};
	run();
	eeInterpExecOneInRun(); // past the addiu: eighths not folded yet
	const uint32_t carried = eeInterpBlockCycles;
	ASSERT_GE(carried, 9u);
	const std::string a = file("a.p2s");
	StateFile_SaveToFile(w(a), false);
	const std::vector<uint8_t> saved = machine();
	const std::vector<uint32_t> next = run();

	// Another machine (here the run on, with nothing carried) loads it.
	eeInterpBlockCycles = 0;
	StateZip_ReadArchive(w(a));
	EXPECT_EQ(eeInterpBlockCycles, carried);
	EXPECT_TRUE(machine() == saved);
	EXPECT_TRUE(run() == next);

	// The state as a build that did not keep them wrote it: the same layout and version, 0 in
	// the word.
	const size_t word = 32 + 4 + 256 + 32 + offsetof(R5900RegisterFile, carriedEighths);
	ASSERT_EQ(python("import zipfile\n"
	                 "src = zipfile.ZipFile('a.p2s')\n"
	                 "dst = zipfile.ZipFile('old.p2s', 'w')\n"
	                 "for i in src.infolist():\n"
	                 "    d = bytearray(src.read(i.filename))\n"
	                 "    if i.filename == 'Quarn Internal Structures.dat':\n"
	                 "        assert d[" + std::to_string(word) + ":" + std::to_string(word + 4) + "] == bytes([" +
	                 std::to_string(carried) + ", 0, 0, 0])\n"
	                 "        d[" + std::to_string(word) + ":" + std::to_string(word + 4) + "] = bytes(4)\n"
	                 "    dst.writestr(i, bytes(d))\n"
	                 "dst.close()\n"), 0);
	eeInterpBlockCycles = 3;
	EXPECT_EQ(loadFailure(file("old.p2s")), "");
	EXPECT_EQ(eeInterpBlockCycles, 0u);
	// The rest is the saved machine (the word sits behind the memory blocks and the VU memories).
	std::vector<uint8_t> expected = saved;
	std::memset(&expected[StateMemoryBlocksSize + 0xa000 + word], 0, 4);
	EXPECT_TRUE(machine() == expected);
}

struct CraftCase
{
	const char* what;
	const char* script; // Python lines run with src = the saved archive, dst = the crafted one
	const char* failure;
};

class CraftedArchives : public SaveStateTest, public ::testing::WithParamInterface<CraftCase>
{
};

TEST_P(CraftedArchives, AreRefusedAndLeaveTheMachineAsItWas)
{
	const CraftCase& c = GetParam();
	StateFile_SaveToFile(w(file("a.p2s")), false);
	ASSERT_EQ(python(std::string("import zipfile, struct, os\n"
	                             "src = zipfile.ZipFile('a.p2s')\n"
	                             "names = [i.filename for i in src.infolist()]\n"
	                             "dst = zipfile.ZipFile('c.p2s', 'w')\n"
	                             "def copy(skip=(), change={}):\n"
	                             "    for n in names:\n"
	                             "        if n in skip: continue\n"
	                             "        dst.writestr(n, change.get(n, src.read(n)))\n"
	                             "def flip(name, at):\n" // one bit of a stored member changed, its CRC kept
	                             "    global dst\n"
	                             "    dst.close()\n"
	                             "    d = bytearray(open('c.p2s', 'rb').read())\n"
	                             "    off = zipfile.ZipFile('c.p2s').getinfo(name).header_offset\n"
	                             "    n, e = struct.unpack('<HH', d[off + 26:off + 30])\n"
	                             "    d[off + 30 + n + e + at] ^= 1\n"
	                             "    open('c.p2s', 'wb').write(d)\n"
	                             "    dst = zipfile.ZipFile('unused.zip', 'w')\n"
	                             "def badcrc(name):\n" // the CRC in both headers changed, the data kept
	                             "    global dst\n"
	                             "    dst.close()\n"
	                             "    d = bytearray(open('c.p2s', 'rb').read())\n"
	                             "    n = name.encode()\n"
	                             "    for sig, at, name_at in ((b'PK\\x03\\x04', 14, 30), (b'PK\\x01\\x02', 16, 46)):\n"
	                             "        i = d.find(sig)\n"
	                             "        while i >= 0:\n"
	                             "            if d[i + name_at:i + name_at + len(n)] == n: d[i + at] ^= 1\n"
	                             "            i = d.find(sig, i + 4)\n"
	                             "    open('c.p2s', 'wb').write(d)\n"
	                             "    dst = zipfile.ZipFile('unused.zip', 'w')\n") +
	                 c.script + "\ndst.close()\n"),
		0)
	    << c.what;
	// Change the machine after the save, so a load that goes wrong would show.
	eeMemory->mainRam[4096] = 0xEE;
	cpuRegs.GPR[5].uw[0] = 7;
	const std::vector<uint8_t> before = machine();
	EXPECT_EQ(loadFailure(file("c.p2s")), c.failure) << c.what;
	EXPECT_TRUE(machine() == before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Archives, CraftedArchives,
	::testing::Values(
		CraftCase{"no version member", "copy(skip=['Quarn Savestate Version.id'])",
			"Savestate file does not contain 'Quarn Savestate Version.id'"},
		CraftCase{"no version and no internal structures",
			"copy(skip=['Quarn Savestate Version.id', 'Quarn Internal Structures.dat'])",
			"Savestate file does not contain 'Quarn Savestate Version.id'"},
		CraftCase{"no internal structures", "copy(skip=['Quarn Internal Structures.dat'])",
			"Savestate file does not contain 'Quarn Internal Structures.dat'"},
		CraftCase{"a newer version", "copy(change={'Quarn Savestate Version.id': struct.pack('<I', 0x9A0A0001)})",
			"Savestate uses an unsupported or unknown savestate version.\n(Quarn ver=9a0a0000, state ver=9a0a0001)"},
		CraftCase{"an older major version", "copy(change={'Quarn Savestate Version.id': struct.pack('<I', 0x99000000)})",
			"Savestate uses an unknown savestate version.\n(Quarn ver=9a0a0000, state ver=99000000)"},
		CraftCase{"no eeMemory.bin", "copy(skip=['eeMemory.bin'])",
			"Savestate cannot be loaded: some required components were not found or are incomplete."},
		CraftCase{"a short member", "copy(change={'eeHwRegs.bin': b'\\x01' * 100})",
			"Savestate cannot be loaded: some required components were not found or are incomplete."},
		CraftCase{"a long member", "copy(change={'vu0Memory.bin': b'\\x01' * 0x1001})",
			"Savestate cannot be loaded: some required components were not found or are incomplete."},
		CraftCase{"internal structures larger than any block",
			"copy(change={'Quarn Internal Structures.dat': b'\\0' * (0x2000000 + 1)})",
			"Savestate cannot be loaded: some required components were not found or are incomplete."},
		CraftCase{"a huge declared size",
			"copy()\ndst.close()\nd = bytearray(open('c.p2s', 'rb').read())\n"
			"n = b'Quarn Internal Structures.dat'\n"
			"for sig, at in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
			"    i = d.find(sig)\n"
			"    while i >= 0:\n"
			"        name_at = i + (30 if at == 22 else 46)\n"
			"        if d[name_at:name_at + len(n)] == n: d[i + at:i + at + 4] = struct.pack('<I', 0x7FFFFFFF)\n"
			"        i = d.find(sig, i + 4)\n"
			"open('c.p2s', 'wb').write(d)\ndst = zipfile.ZipFile('unused.zip', 'w')",
			"Savestate cannot be loaded: some required components were not found or are incomplete."},
		CraftCase{"a misspelt tag in the internal structures",
			"d = bytearray(src.read('Quarn Internal Structures.dat')); d[0:4] = b'BIOX'\n"
			"copy(change={'Quarn Internal Structures.dat': bytes(d)})",
			"Savestate data corruption detected while reading tag: BIOS"},
		CraftCase{"internal structures cut short",
			"copy(change={'Quarn Internal Structures.dat': src.read('Quarn Internal Structures.dat')[:600]})",
			"Savestate data ends at byte 600, inside a block of 984 bytes at byte 324."},
		CraftCase{"a truncated file", "dst.close()\nd = open('a.p2s', 'rb').read()\nopen('c.p2s', 'wb').write(d[:len(d) // 2])\n"
		                              "dst = zipfile.ZipFile('unused.zip', 'w')",
			"Savestate file is not a valid gzip archive."},
		CraftCase{"an empty file", "dst.close()\nopen('c.p2s', 'wb').close()\ndst = zipfile.ZipFile('unused.zip', 'w')",
			"Savestate file is not a valid gzip archive."},
		CraftCase{"a text file", "dst.close()\nopen('c.p2s', 'w').write('not a savestate\\n' * 100)\n"
		                         "dst = zipfile.ZipFile('unused.zip', 'w')",
			"Savestate file is not a valid gzip archive."},
		CraftCase{"a changed byte in eeMemory.bin", "copy()\nflip('eeMemory.bin', 0x12345)",
			"'eeMemory.bin' is damaged: its data does not match its CRC."},
		CraftCase{"a changed byte in the last member", "copy()\nflip('vu1MicroMem.bin', 0x3FFF)",
			"'vu1MicroMem.bin' is damaged: its data does not match its CRC."},
		CraftCase{"a deflated member whose CRC is wrong",
			"dst.close()\ndst = zipfile.ZipFile('c.p2s', 'w', zipfile.ZIP_DEFLATED)\ncopy()\nbadcrc('iopMemory.bin')",
			"'iopMemory.bin' is damaged: its data does not match its CRC."},
		CraftCase{"a changed byte in the internal structures", "copy()\nflip('Quarn Internal Structures.dat', 40)",
			"'Quarn Internal Structures.dat' is damaged: its data does not match its CRC."},
		CraftCase{"a changed byte in a plugin member", "copy()\ndst.writestr('Plugin PAD.dat', b'\\x07' * 64)\n"
		                                               "flip('Plugin PAD.dat', 10)",
			"'Plugin PAD.dat' is damaged: its data does not match its CRC."}));

TEST_F(SaveStateTest, ALoadWaitsForTheArchiveBeingWritten)
{
	const std::string target = file("threaded.p2s");
	auto list = std::make_unique<ArchiveEntryList>();
	StateBufferDownload(*list);
	const std::vector<uint8_t> saved = machine();
	eeMemory->mainRam[4096] = 0xEE;
	{
		GzipSaveThread writer(std::move(list), w(target), false);
		writer.Start(); // holds the archive lock once started
		EXPECT_EQ(loadFailure(target), "");
		EXPECT_EQ(eeMemory->mainRam[4096], 1);
		EXPECT_TRUE(machine() == saved);
		writer.Block();
	}
	EXPECT_FALSE(wxFileExists(w(target + ".tmp")));
}

TEST(GzipSaveThread, HoldsTheArchiveLockUntilTheArchiveIsComplete)
{
	TempFolder folder;
	const std::string target = folder.File("small.p2s");
	auto list = std::make_unique<ArchiveEntryList>();
	list->buffer.ExactAlloc(3000);
	std::memset(list->buffer.GetPtr(), 0x42, 3000);
	list->entries = {{L"first.bin", 0, 1000}, {L"empty.bin", 1000, 0}, {L"second.bin", 1000, 2000}};
	GzipSaveThread writer(std::move(list), wxString::FromUTF8(target.c_str()), false);
	writer.Start();
	{
		// The lock is taken in the thread's start-up, before Start returns.
		Threading::ScopedMutexLock lock(SavestateArchiveMutex);
		EXPECT_TRUE(wxFileExists(wxString::FromUTF8(target.c_str())));
	}
	writer.Block();
	EXPECT_EQ(commandOutput("unzip -Z1 " + shellQuote(target) + " | tr '\\n' '|'"),
		"Quarn Savestate Version.id|first.bin|second.bin|");
}

TEST_F(SaveStateTest, SlotsAndTheirNames)
{
	const std::pair<int, int> selections[] = {{11, 10}, {-1, 0}, {4, 4}};
	for (auto [asked, got] : selections)
	{
		States_SelectSlot(asked);
		EXPECT_EQ(States_GetCurrentSlot(), got);
	}
	States_SelectSlot(9);
	States_CycleSlotForward();
	EXPECT_EQ(States_GetCurrentSlot(), 0);
	States_SelectSlot(10);
	States_CycleSlotForward();
	EXPECT_EQ(States_GetCurrentSlot(), 1);
	States_SelectSlot(0);
	States_CycleSlotBackward();
	EXPECT_EQ(States_GetCurrentSlot(), 9);
	States_SelectSlot(10);
	States_CycleSlotBackward();
	EXPECT_EQ(States_GetCurrentSlot(), 9);

	BootDiscSerial.clear();
	BootElfCrc = 0xABC;
	EXPECT_EQ(StateFile_SlotName(3).ToStdString(), file("BIOS (00000ABC).03.p2s"));
	BootDiscSerial = L"../x";
	EXPECT_EQ(StateFile_SlotName(10).ToStdString(), file("BIOS (00000ABC).10.p2s"));
	BootDiscSerial.clear();
	BootElfCrc = 0;

	ConsoleCapture console;
	EXPECT_FALSE(StateFile_LoadFromSlot(5, true));
	EXPECT_EQ(console.CountLines("Savestate slot 5 (backup) is empty."), 1u) << console.Text();
}

TEST_F(SaveStateTest, StreamTagsEndsAndBiosInfo)
{
	SafeArray<uint8_t> buffer;
	StateSaver saver(buffer);
	saver.FreezeBiosInfo();
	EXPECT_EQ(saver.GetPosition(), 32 + 4 + 256);
	{
		StateLoader loader(buffer);
		loader.FreezeBiosInfo();
		EXPECT_EQ(loader.GetPosition(), saver.GetPosition());
	}
	// A description of more than 256 UTF-8 bytes is cut to 256, with no terminating NUL.
	BiosDescription = wxString(L'x', 300);
	SafeArray<uint8_t> longer;
	StateSaver(longer).FreezeBiosInfo();
	EXPECT_EQ(longer[32 + 4 + 255], 'x');

	// Another BIOS: two lines, and the load goes on.
	BiosChecksum = 0x55667788;
	ConsoleCapture console;
	StateLoader(buffer).FreezeBiosInfo();
	EXPECT_EQ(console.CountLines("Warning: BIOS Version Mismatch, savestate may be unstable!"), 1u) << console.Text();
	EXPECT_EQ(console.CountLines("Savestate BIOS: Test    v01.00(21/12/2026)  Devel (crc=0x11223344)"), 1u);

	// A buffer that ends inside a block.
	SafeArray<uint8_t> cut(40);
	std::memcpy(cut.GetPtr(), buffer.GetPtr(), 40);
	StateLoader short_(cut);
	EXPECT_THROW(short_.FreezeBiosInfo(), Exception::SaveStateLoadError);
	EXPECT_EQ(short_.GetPosition(), 36);
}
// The slot commands on a running machine, through the executor and the save thread.
class SaveStateSlots : public SaveStateTest, public RunningMachine
{
protected:
	static SysExecutorWorker* running;

	void SetUp() override
	{
		SaveStateTest::SetUp();
		RunningMachine::SetUp();
		testHostFolders().savestates = wxDirName(wxString::FromUTF8(folder.path.c_str()));
		running = executor.get();
		stateArchiveServices.executor = [] { return running; };
		OnExecutor([] { TheCoreThread.Resume(); });
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (!TheCoreThread.IsMachineActive() && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		ASSERT_TRUE(TheCoreThread.IsMachineActive());
		// Held still, so that its state can be compared.
		OnExecutor([] { TheCoreThread.Pause(); });
	}
	void TearDown() override
	{
		WaitUntilDone();
		stateArchiveServices.executor = nullptr;
		g_emuConfig.BackupSavestate = false;
		RunningMachine::TearDown();
		SaveStateTest::TearDown();
	}
	// Until the queued events and the save thread are done.
	void WaitUntilDone()
	{
		OnExecutor([] {});
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		while ((SavingLoadingFlag.load() || statePendingSaves()) && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		ASSERT_EQ(SavingLoadingFlag.load(), 0);
		ASSERT_EQ(statePendingSaves(), 0);
	}
	static std::string slot(int n) { return StateFile_SlotName(n).ToStdString(); }
};
SysExecutorWorker* SaveStateSlots::running;

TEST_F(SaveStateSlots, SaveAndLoadRunThroughTheExecutorOneAtATime)
{
	States_SelectSlot(2);
	ConsoleCapture console;
	{
		// The save thread waits for the archive lock: the save is still pending meanwhile.
		Threading::ScopedMutexLock held(SavestateArchiveMutex);
		States_SaveCurrentSlot();
		States_SaveCurrentSlot();
		States_LoadCurrentSlot(false);
		EXPECT_EQ(console.CountLines("Load or save action is already pending."), 2u) << console.Text();
	}
	WaitUntilDone();
	EXPECT_EQ(console.CountLines("Saving savestate to slot 2..."), 1u) << console.Text();
	EXPECT_EQ(console.CountLines("(gzipThread) Data saved to disk without error."), 1u) << console.Text();
	EXPECT_EQ(sh("unzip -tq " + shellQuote(slot(2)) + " >/dev/null"), 0);
	EXPECT_FALSE(wxFileExists(w(slot(2) + ".tmp")));

	const uint8_t savedByte = eeMemory->mainRam[4096];
	eeMemory->mainRam[4096] = uint8_t(savedByte ^ 0xEE);
	States_LoadCurrentSlot(false);
	WaitUntilDone();
	EXPECT_EQ(console.CountLines("Loading savestate from slot 2..."), 1u) << console.Text();
	// A loaded state runs, even from a paused machine; the guest never writes that byte.
	EXPECT_EQ(TheCoreThread.GetExecMode(), VmThreadBase::ExecOpened);
	EXPECT_EQ(eeMemory->mainRam[4096], savedByte);
}

// A load names each plugin it loads once and saves nothing, also when it fails and puts the
// machine back: the copy it keeps to undo itself is its own business.
TEST_F(SaveStateSlots, ALoadLogsWhatItLoadsAndNothingItSaves)
{
	ASSERT_TRUE(StateFile_SaveToSlot(4));
	WaitUntilDone();
	const auto count = [](const ConsoleCapture& console, const char* verb) {
		size_t n = 0;
		for (int32_t kind = 0; kind < PluginKindCount; kind++)
			n += console.CountLines(std::string(verb) + " " + pluginShortName(kind));
		return n;
	};
	{
		ConsoleCapture console;
		ASSERT_TRUE(StateFile_LoadFromSlot(4, false));
		WaitUntilDone();
		EXPECT_EQ(count(console, "Loading"), size_t(PluginKindCount)) << console.Text();
		EXPECT_EQ(count(console, "Saving"), 0u) << console.Text();
	}

	// Internal structures cut short fail after the plugins were loaded.
	ASSERT_EQ(python("import os, zipfile\n"
	                 "src = zipfile.ZipFile(r'" + slot(4) + "')\n"
	                 "dst = zipfile.ZipFile('cut.p2s', 'w')\n"
	                 "for i in src.infolist():\n"
	                 "    d = src.read(i.filename)\n"
	                 "    if i.filename == 'Quarn Internal Structures.dat': d = d[:600]\n"
	                 "    dst.writestr(i, d)\n"
	                 "dst.close()\n"
	                 "os.replace('cut.p2s', r'" + slot(4) + "')\n"), 0);
	ConsoleCapture console;
	ASSERT_TRUE(StateFile_LoadFromSlot(4, false));
	WaitUntilDone();
	EXPECT_EQ(console.CountLines("Savestate data ends at byte 600"), 1u) << console.Text();
	EXPECT_EQ(count(console, "Loading"), size_t(PluginKindCount)) << console.Text();
	EXPECT_EQ(count(console, "Saving"), 0u) << console.Text();
}

TEST_F(SaveStateSlots, AnInterruptedSaveLeavesTheSlotAsItWas)
{
	g_emuConfig.BackupSavestate = true;
	ASSERT_TRUE(StateFile_SaveToSlot(3));
	WaitUntilDone();
	const std::vector<uint8_t> previous = readFileBytes(slot(3));
	ASSERT_FALSE(previous.empty());

	// The temporary archive goes to a device that is always full.
	ASSERT_EQ(sh("ln -s /dev/full " + shellQuote(slot(3) + ".tmp")), 0);
	{
		ConsoleCapture console;
		ASSERT_TRUE(StateFile_SaveToSlot(3));
		WaitUntilDone();
		EXPECT_EQ(console.CountLines("(gzipThread) Data saved to disk without error."), 0u) << console.Text();
	}
	EXPECT_TRUE(readFileBytes(slot(3)) == previous);
	EXPECT_FALSE(wxFileExists(w(slot(3) + ".backup")));

	// A complete save keeps the previous file as the backup, which loads.
	ASSERT_TRUE(StateFile_SaveToSlot(3));
	WaitUntilDone();
	EXPECT_TRUE(readFileBytes(slot(3) + ".backup") == previous);
	ConsoleCapture console;
	EXPECT_TRUE(StateFile_LoadFromSlot(3, true));
	WaitUntilDone();
	EXPECT_EQ(console.CountLines("Loading savestate from slot 3... (backup)"), 1u) << console.Text();
}

bool stateMenusOn = true;

TEST_F(SaveStateTest, SlotCommandsNeedAnActiveMachine)
{
	ConsoleCapture console;
	States_SaveCurrentSlot();
	States_LoadCurrentSlot(true);
	EXPECT_EQ(console.CountLines("Save state: Aborting (VM is not active)."), 1u) << console.Text();
	EXPECT_EQ(console.CountLines("Load state: Aborting (VM is not active)."), 1u);
	EXPECT_EQ(SavingLoadingFlag.load(), 0);

	// The events themselves (here run at once: no executor) refuse too, write no file and give the
	// state menus back.
	stateArchiveServices.enableStateMenus = [](bool on) { stateMenusOn = on; };
	ASSERT_TRUE(StateFile_SaveToSlot(1));
	stateArchiveServices.enableStateMenus = nullptr;
	{
		Threading::ScopedMutexLock writerDone(SavestateArchiveMutex);
	}
	EXPECT_EQ(console.CountLines("SysExecEvent_DownloadState: Cannot freeze/download an invalid VM state!"), 1u)
		<< console.Text();
	EXPECT_TRUE(stateMenusOn);
	EXPECT_FALSE(wxFileExists(StateFile_SlotName(1)));
	EXPECT_FALSE(wxFileExists(StateFile_SlotName(1) + L".tmp"));
}
// A save killed after any of its file steps leaves a slot that loads: the old state before the
// single rename of ".tmp" onto the slot, the new one after it; the backup is always a whole file.
TEST_F(SaveStateTest, ASaveKilledAtAnyStepLeavesALoadableSlot)
{
	const std::string slot = file("kill.p2s");
	eeMemory->mainRam[4096] = 1;
	StateFile_SaveToFile(w(slot), false);
	const std::vector<uint8_t> old = readFileBytes(slot);
	eeMemory->mainRam[4096] = 2;
	ArchiveEntryList list;
	StateBufferDownload(list);

	struct Kill
	{
		StateZipStep step;
		uint8_t slotByte; // eeMemory byte 4096 of the state the slot then holds
	};
	const Kill kills[] = {{StateZipStep::Piece, 1}, {StateZipStep::Written, 1}, {StateZipStep::BackupMade, 1},
		{StateZipStep::BackupRenamed, 1}, {StateZipStep::Moved, 2}};
	for (const Kill& kill : kills)
	{
		ASSERT_TRUE(writeFileBytes(slot, old));
		std::remove((slot + ".backup").c_str());
		static StateZipStep killAt;
		killAt = kill.step;
		std::fflush(nullptr);
		const pid_t pid = fork();
		if (pid == 0)
		{
			stateZipStepHook = [](StateZipStep step) {
				if (step == killAt)
					raise(SIGKILL);
			};
			StateZipArchive(w(slot)).Finish(list, true);
			_exit(0);
		}
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << int(kill.step);

		eeMemory->mainRam[4096] = 0xEE;
		EXPECT_EQ(loadFailure(slot), "") << int(kill.step);
		EXPECT_EQ(eeMemory->mainRam[4096], kill.slotByte) << int(kill.step);
		if (wxFileExists(w(slot + ".backup")))
		{
			EXPECT_TRUE(readFileBytes(slot + ".backup") == old) << int(kill.step);
		}
		// The steps after the backup's rename have made it.
		EXPECT_EQ(wxFileExists(w(slot + ".backup")), kill.step >= StateZipStep::BackupRenamed) << int(kill.step);
		for (const char* left : {".tmp", ".backup.tmp"})
			std::remove((slot + left).c_str());
	}

	// Run to the end: the slot holds the new state and its backup the old file.
	ASSERT_TRUE(writeFileBytes(slot, old));
	StateZipArchive(w(slot)).Finish(list, true);
	EXPECT_TRUE(readFileBytes(slot + ".backup") == old);
	EXPECT_EQ(loadFailure(slot), "");
	EXPECT_EQ(eeMemory->mainRam[4096], 2);
	EXPECT_FALSE(wxFileExists(w(slot + ".tmp")));
	EXPECT_FALSE(wxFileExists(w(slot + ".backup.tmp")));
}

// A save whose last step cannot be done (the slot's name is a folder) leaves the folder, no
// temporary file and no backup.
TEST_F(SaveStateTest, ASlotNamedLikeAFolderIsRefusedWithoutLeftovers)
{
	const std::string slot = file("folder.p2s");
	ASSERT_EQ(sh("mkdir " + shellQuote(slot)), 0);
	EXPECT_THROW(StateFile_SaveToFile(w(slot), true), Exception::BadStream);
	EXPECT_TRUE(wxDirExists(w(slot)));
	EXPECT_FALSE(wxFileExists(w(slot + ".tmp")));
	EXPECT_FALSE(wxFileExists(w(slot + ".backup")));
}

// A file that cannot be created or opened is one savestate error; the toolkit logs nothing of its own.
TEST_F(SaveStateTest, AFileThatCannotBeOpenedIsReportedOnlyByItsError)
{
	struct Messages : wxLog
	{
		std::string text;
		void DoLogTextAtLevel(wxLogLevel, const wxString& msg) override { text += msg.ToStdString() + "\n"; }
	};
	Messages* messages = new Messages;
	std::unique_ptr<wxLog> previous(wxLog::SetActiveTarget(messages));
	const std::string missing = file("missing-folder/a.p2s");
	EXPECT_THROW(StateFile_SaveToFile(w(missing), false), Exception::CannotCreateStream);
	EXPECT_EQ(loadFailure(missing), "Cannot open file for reading.");
	wxLog::FlushActive();
	EXPECT_EQ(messages->text, "");
	delete wxLog::SetActiveTarget(previous.release());
}

// The savestate events' failures reach the front end as savestate errors, which it logs (and shows)
// without ending the run: the machine goes on and the slot is as it was.
template <typename Event>
struct Exposed : Event
{
	using Event::Event;
	using Event::InvokeEvent;
};

TEST_F(SaveStateTest, EventFailuresAreSavestateErrors)
{
	const std::string notAFolder = file("plain-file");
	ASSERT_TRUE(writeFileBytes(notAFolder, {1, 2, 3}));
	const std::string damaged = file("damaged.p2s");
	ASSERT_TRUE(writeFileBytes(damaged, std::vector<uint8_t>(100, 'x')));
	auto filled = std::make_shared<ArchiveEntryList>();
	StateBufferDownload(*filled);

	struct Case
	{
		const char* what;
		std::function<void()> run;
		bool save;
		const char* diag; // a part of the diagnostic text
	};
	const Case cases[] = {
		{"download without a machine",
			[] { Exposed<SysExecEvent_DownloadState>(std::make_shared<ArchiveEntryList>()).InvokeEvent(); }, true,
			"Cannot freeze/download an invalid VM state!"},
		{"archive in a folder that is a file",
			[&] { Exposed<SysExecEvent_ZipToDisk>(filled, w(notAFolder + "/slot.p2s"), true).InvokeEvent(); }, true,
			"slot.p2s.tmp"},
		{"load of a missing file", [&] { Exposed<SysExecEvent_UnzipFromDisk>(w(file("none.p2s"))).InvokeEvent(); },
			false, "Cannot open file for reading."},
		{"load of a file that is no archive", [&] { Exposed<SysExecEvent_UnzipFromDisk>(w(damaged)).InvokeEvent(); },
			false, "Savestate file is not a valid gzip archive."},
	};
	for (const Case& c : cases)
	{
		const std::vector<uint8_t> before = machine();
		try
		{
			c.run();
			ADD_FAILURE() << c.what << ": no failure";
		}
		catch (const Exception::SaveStateSaveError& ex)
		{
			EXPECT_TRUE(c.save) << c.what;
			EXPECT_NE(ex.DiagnosticText().ToStdString().find(c.diag), std::string::npos) << c.what << ": " << ex.DiagnosticText();
		}
		catch (const Exception::SaveStateLoadError& ex)
		{
			EXPECT_FALSE(c.save) << c.what;
			EXPECT_NE(ex.DiagnosticText().ToStdString().find(c.diag), std::string::npos) << c.what << ": " << ex.DiagnosticText();
		}
		catch (const Exception::BaseException& ex)
		{
			ADD_FAILURE() << c.what << ": another error: " << ex.DiagnosticText();
		}
		EXPECT_TRUE(machine() == before) << c.what;
	}
}

// A plugin whose freeze export fails, in size mode or in save mode, fails the whole freeze: no
// entry is listed, and neither the direct save nor the save thread touches the slot.
TEST_F(SaveStateTest, AFailedPluginFreezeWritesNothing)
{
	const std::string slot = file("plugin.p2s");
	StateFile_SaveToFile(w(slot), false);
	const std::vector<uint8_t> old = readFileBytes(slot);
	for (const char* variant : {"PADfreezesizefails", "PADfreezesavefails"})
	{
		wxString paths[PluginKindCount];
		for (int32_t kind = 0; kind < PluginKindCount; kind++)
			paths[kind] = w(std::string(QN_STANDIN_DIR) + "/" + pluginShortName(kind) + "standin.so");
		paths[PluginPAD] = w(std::string(QN_PAD_VARIANT_DIR) + "/" + variant + ".so");
		ThePluginManager.Load(paths);

		ConsoleCapture console;
		auto list = std::make_shared<ArchiveEntryList>();
		EXPECT_THROW(StateBufferDownload(*list), Exception::FreezePluginFailure) << variant;
		EXPECT_TRUE(list->entries.empty()) << variant;
		EXPECT_THROW(StateFile_SaveToFile(w(slot), true), Exception::FreezePluginFailure) << variant;
		// The archive event after a failed download starts a save thread with nothing to write.
		Exposed<SysExecEvent_ZipToDisk>(list, w(slot), true).InvokeEvent();
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		{
			Threading::ScopedMutexLock writerDone(SavestateArchiveMutex);
		}
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		while (statePendingSaves() && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		EXPECT_EQ(console.CountLines("(gzipThread) Data saved to disk without error."), 0u) << console.Text();
		EXPECT_TRUE(readFileBytes(slot) == old) << variant;
		EXPECT_FALSE(wxFileExists(w(slot + ".backup"))) << variant;
		EXPECT_FALSE(wxFileExists(w(slot + ".tmp"))) << variant;
		ThePluginManager.UnloadAll();
	}
}
} // namespace
