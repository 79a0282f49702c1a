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
#include "System/Base/Config.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Locks.h"
#include "System/StateArchive.h"
#include "System/PluginManager.h"
#include "System/Plugins.h"
#include "cdvd/CdvdDrive.h"
#include "cdvd/CdRom.h"
#include "ee/R5900Cop0.h"
#include "gs/GsRegs.h"
#include "hw/Counters.h"
#include "iop/IopCounters.h"
#include "iop/IopCpu.h"
#include "ipu/Ipu.h"
#include "sif/Sif.h"
#include "System/ZipWriter.h"
#include "vif/Vif.h"
#include "memory/vtlb.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "gif/GifUnit.h"
#include "hw/EeHwRegisters.h"
#include "memory/Memory.h"

#include <gtest/gtest.h>

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
	// The slot gets a state whose eeMemory byte 4096 is 1 (its file's bytes are returned); list gets
	// the machine's with 2 there.
	static std::vector<uint8_t> oldSlotAndNewState(const std::string& slot, ArchiveEntryList& list)
	{
		eeMemory->mainRam[4096] = 1;
		StateFile_SaveToFile(w(slot), false);
		eeMemory->mainRam[4096] = 2;
		StateBufferDownload(list);
		return readFileBytes(slot);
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

// A state loaded over a machine with other TLB entries maps only its own: the page the machine's
// entry mapped (onto RAM whose first byte the saved state holds as 1) misses again and reads 0.
TEST_F(SaveStateTest, ALoadUnmapsThePagesTheMachinesOwnEntriesMapped)
{
	ConsoleCapture console;
	const std::string a = file("a.p2s");
	StateFile_SaveToFile(w(a), false);
	cpuRegs.CP0[Cop0::PageMask] = 0;
	cpuRegs.CP0[Cop0::EntryHi] = 0x00020000;
	cpuRegs.CP0[Cop0::EntryLo0] = (0x00101000 >> 12 << 6) | 2;
	cpuRegs.CP0[Cop0::EntryLo1] = 0;
	tlbWriteEntry(1);
	ASSERT_EQ(eeVirtRead32(0x00020000) & 0xFF, 1u);
	ASSERT_EQ(loadFailure(a), "");
	EXPECT_EQ(eeVirtRead32(0x00020000), 0u);
	EXPECT_EQ(tlbEntries[1].EntryLo0, 0u);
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
			"Savestate cannot be loaded: some components are larger than the machine reads."},
		CraftCase{"internal structures larger than any block",
			"copy(change={'Quarn Internal Structures.dat': b'\\0' * (0x2000000 + 1)})",
			"Savestate cannot be loaded: some components are larger than the machine reads."},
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
			"Savestate cannot be loaded: some components are larger than the machine reads."},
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

// --- Loaded fields out of range ------------------------------------------------------------------

// A small zip editor: every member of an archive, and an archive of them written stored with their
// CRCs computed afresh.
using ArchiveMembers = std::vector<std::pair<wxString, std::vector<uint8_t>>>;

ArchiveMembers readMembers(const std::string& path)
{
	ArchiveMembers members;
	wxFFileInputStream file(wxString::FromUTF8(path.c_str()));
	wxZipInputStream zip(file);
	for (std::unique_ptr<wxZipEntry> e(zip.GetNextEntry()); e; e.reset(zip.GetNextEntry()))
	{
		std::vector<uint8_t> bytes(size_t(e->GetSize()));
		zip.Read(bytes.data(), bytes.size());
		EXPECT_EQ(zip.LastRead(), bytes.size());
		members.emplace_back(e->GetName(wxPATH_UNIX), std::move(bytes));
	}
	return members;
}

void writeMembers(const std::string& path, const ArchiveMembers& members)
{
	wxFFileOutputStream file(wxString::FromUTF8(path.c_str()));
	ZipWriter zip(file);
	for (const auto& [name, bytes] : members)
		ASSERT_TRUE(zip.AddStored(name, bytes.data(), uint32_t(bytes.size())));
	ASSERT_TRUE(zip.Close());
	ASSERT_TRUE(file.Close());
}

// The offset just behind a section tag in the internal structures.
size_t afterTag(const std::vector<uint8_t>& data, const char* tag)
{
	char padded[FreezeStream::TagSize] = {};
	std::strncpy(padded, tag, sizeof(padded) - 1);
	const auto at = std::search(data.begin(), data.end(), padded, padded + sizeof(padded));
	EXPECT_NE(at, data.end()) << tag;
	return size_t(at - data.begin()) + sizeof(padded);
}

// One field of one section: where it lies (bytes behind a tag), the value a damaged state gives it,
// the load's failure ("" for a field the load derives again), and a guest step that uses it.
struct FieldCase
{
	const char* what;
	void (*prepare)();
	const char* tag;
	size_t offset;
	uint32_t value;
	const char* failure;
	void (*step)();
};

class LoadedFields : public SaveStateTest, public ::testing::WithParamInterface<FieldCase>
{
};

TEST_P(LoadedFields, OutOfRangeAreRefusedOrDerivedAgain)
{
	const FieldCase& c = GetParam();
	if (c.prepare)
		c.prepare();
	const std::string a = file("a.p2s"), b = file("b.p2s");
	StateFile_SaveToFile(w(a), false);
	const std::vector<uint8_t> saved = machine();
	ArchiveMembers members = readMembers(a);
	const auto internal = std::find_if(members.begin(), members.end(),
		[](const auto& m) { return m.first == StateInternalMemberName; });
	ASSERT_NE(internal, members.end());
	std::vector<uint8_t>& data = internal->second;
	const size_t at = afterTag(data, c.tag) + c.offset;
	ASSERT_LE(at + 4, data.size());
	std::memcpy(&data[at], &c.value, 4);
	writeMembers(b, members);

	eeMemory->mainRam[4096] = 0xEE;
	const std::vector<uint8_t> before = machine();
	EXPECT_EQ(loadFailure(b), c.failure) << c.what;
	if (*c.failure)
		EXPECT_TRUE(machine() == before) << c.what << ": the machine is as it was";
	else
		EXPECT_TRUE(machine() == saved) << c.what << ": the state loads as it was saved";
	if (c.step)
		c.step();
}

// IPU: idle, or SETIQ waiting for its four quadwords.
void ipuIdle() { ipuResetState(); }
void ipuSetIqWaiting()
{
	ipuResetState();
	ipuWrite32(EeHwAddr::IpuCmd, 0x50000000);
	ASSERT_EQ(ipuCommandState.command, 0x50000000u);
}
// BDEC of a non-intra macroblock waiting for its first bits.
void ipuBdecWaiting()
{
	ipuResetState();
	ipuWrite32(EeHwAddr::IpuCmd, 0x20000000);
	ASSERT_EQ(ipuCommandState.command, 0x20000000u);
}
mem128_t quadwordOfBytes(uint8_t first)
{
	mem128_t q;
	for (int i = 0; i < 16; i++)
		reinterpret_cast<uint8_t*>(&q)[i] = uint8_t(first + i);
	return q;
}
// A quadword into the input FIFO lands there, and nowhere else.
void ipuPushOne()
{
	const IpuFifo out = ipuOutFifo;
	const uint32_t at = ipuInFifo.writePos >> 2;
	const mem128_t q = quadwordOfBytes(0x40);
	ASSERT_EQ(ipuInFifoPush(&q, 1), 1u);
	EXPECT_EQ(std::memcmp(&ipuInFifo.data[at], &q, 16), 0);
	EXPECT_EQ(std::memcmp(&out, &ipuOutFifo, sizeof(out)), 0);
}
// SETIQ takes its 64 bytes into the intra matrix.
void ipuSetIqFinishes()
{
	const mem128_t q[4] = {quadwordOfBytes(0), quadwordOfBytes(16), quadwordOfBytes(32), quadwordOfBytes(48)};
	ipuInFifoPush(q, 4);
	ipuResumeCommand();
	EXPECT_EQ(ipuCommandState.command, 0xffffffffu);
	for (int i = 0; i < 64; i++)
		EXPECT_EQ(ipuDecoder.intraQuantMatrix[i], i);
}
constexpr size_t IpuBits = 2 * sizeof(IpuFifo), IpuDecoder = IpuBits + sizeof(IpuBitBuffer) + 32 + 2 + 4,
	IpuCommand = IpuDecoder + sizeof(IpuDecoderState);

// SIF: a word into SIF0's FIFO stays in SIF0.
void sifClear() { sifReset(); }
void sif0WriteWords()
{
	const SifChannelState sif1 = sif1State;
	const uint32_t words[4] = {1, 2, 3, 4};
	sif0State.fifo.Write(words, 4);
	EXPECT_EQ(sif0State.fifo.count, 4u);
	EXPECT_EQ(std::memcmp(&sif1, &sif1State, sizeof(sif1)), 0);
}
constexpr size_t SifFifo = offsetof(SifChannelState, fifo);

// VIF1: four NOPs through its FIFO.
void vif1Clear() { vif1ClearState(); }
void vif1Nops()
{
	const mem128_t nops{};
	vif1FifoWrite(&nops);
	EXPECT_LT(vif1State.partialWords, 4u);
}
constexpr size_t Vif1State = 4;

// EE counter 0 counting bus cycles / 2; the load takes the rate from its MODE.
void eeCounter0Counting() { eeCounterWriteMode(0, CounterMode::Counting); }
void eeCounter0Reads()
{
	EXPECT_EQ(eeCounters[0].rate, 2u);
	EXPECT_EQ(eeCounters[0].interrupt, 9u);
	eeCounterReadCount(0);
}

// TLB entry 1: the even page 0x00020000 on physical 0x00100000.
void tlbEntry1Mapped()
{
	cpuRegs.CP0[Cop0::PageMask] = 0;
	cpuRegs.CP0[Cop0::EntryHi] = 0x00020000;
	cpuRegs.CP0[Cop0::EntryLo0] = (0x00100000 >> 12 << 6) | 2;
	cpuRegs.CP0[Cop0::EntryLo1] = 0;
	tlbWriteEntry(1);
}
void tlbEntry1Reads()
{
	EXPECT_EQ(tlbEntries[1].Mask, 0u);
	uint32_t word;
	std::memcpy(&word, eeMemory->mainRam + 0x00100000, 4);
	EXPECT_EQ(eeVirtRead32(0x00020000), word);
	tlbUnmapEntry(1);
	std::memset(&tlbEntries[1], 0, sizeof(TlbEntry));
	tlbDeriveEntry(tlbEntries[1]);
}
constexpr size_t TlbEntry1 = sizeof(cpuRegs) + sizeof(iopRegs) + sizeof(cop1Regs) + sizeof(TlbEntry);

// The sections behind "EE-Subsystems": the EE counters (144 bytes), then the GS registers.
constexpr size_t GsVideoModeField = 144 + 8192;
void vsyncRate() { UpdateVSyncRate(); }

// IOP counter 0 on the IOP clock.
void iopCounter0Reads()
{
	EXPECT_EQ(iopCounters[0].rate, 1u);
	iopCounterReadCount32(0);
}

void cdvdReset() { cdvdResetState(); }
void cdromData() { cdromReadData(); }

// The Gif Unit section: mode byte, GIF_STAT, SIGNAL, last transfer kind, then PATH1's notice count
// and fields.
constexpr size_t GifPath1Fields = 1 + 4 + 12 + 4 + 4;

INSTANTIATE_TEST_SUITE_P(Sections, LoadedFields,
	::testing::Values(
		FieldCase{"IPU input FIFO position past the end", ipuIdle, "IPU", offsetof(IpuFifo, writePos), 0x1234,
			"Savestate is damaged: IPU input FIFO position 0x1234 out of range.", ipuPushOne},
		FieldCase{"IPU input FIFO position between quadwords", ipuIdle, "IPU", offsetof(IpuFifo, writePos), 6,
			"Savestate is damaged: IPU input FIFO position 0x6 out of range.", ipuPushOne},
		FieldCase{"IPU output FIFO read position", ipuIdle, "IPU", sizeof(IpuFifo) + offsetof(IpuFifo, readPos), 32,
			"Savestate is damaged: IPU output FIFO read position 0x20 out of range.", ipuPushOne},
		FieldCase{"IPU input FIFO count beyond capacity", ipuIdle, "IPU", IpuBits + offsetof(IpuBitBuffer, ifc), 9,
			"Savestate is damaged: IPU input FIFO count 0x9 out of range.", ipuPushOne},
		FieldCase{"IPU bit buffer quadwords", ipuIdle, "IPU", IpuBits + offsetof(IpuBitBuffer, fp), 3,
			"Savestate is damaged: IPU bit buffer quadword count 0x3 out of range.", ipuPushOne},
		FieldCase{"IPU output position", ipuIdle, "IPU", IpuDecoder + offsetof(IpuDecoderState, outPos), 0x100000,
			"Savestate is damaged: IPU output position 0x100000 out of range.", ipuPushOne},
		FieldCase{"IPU negative command step", ipuSetIqWaiting, "IPU", IpuCommand + offsetof(IpuCommandState, step),
			0xFFFFFFFF, "Savestate is damaged: IPU command step 0 0xffffffff out of range.", ipuSetIqFinishes},
		FieldCase{"IPU command step past its groups", ipuSetIqWaiting, "IPU", IpuCommand + offsetof(IpuCommandState, step),
			9, "Savestate is damaged: IPU command step 0 0x9 out of range.", ipuSetIqFinishes},
		FieldCase{"IPU coefficient index past the block", ipuBdecWaiting, "IPU",
			IpuCommand + offsetof(IpuCommandState, step) + 4 * 4, 65,
			"Savestate is damaged: IPU command step 4 0x41 out of range.", ipuPushOne},
		FieldCase{"SIF0 FIFO write position past the end", sifClear, "SIFdma", SifFifo + offsetof(SifWordFifo, writePos),
			0x1234, "Savestate is damaged: SIF0 FIFO write position 0x1234 out of range.", sif0WriteWords},
		FieldCase{"SIF1 FIFO count beyond capacity", sifClear, "SIFdma",
			sizeof(SifChannelState) + SifFifo + offsetof(SifWordFifo, count), 129,
			"Savestate is damaged: SIF1 FIFO count 0x81 out of range.", sif0WriteWords},
		FieldCase{"VIF1 words of a partial quadword", vif1Clear, "VIF1dma", Vif1State + offsetof(VifUnitState, partialWords),
			0x40000000, "Savestate is damaged: VIF1 partial quadword words 0x40000000 out of range.", vif1Nops},
		FieldCase{"VIF1 partial data beyond its buffer", vif1Clear, "VIF1dma", Vif1State + sizeof(VifUnitState), 0x1001,
			"Savestate is damaged: VIF1 partial data size 0x1001 out of range.", vif1Nops},
		FieldCase{"VIF1 held words beyond its partial data", vif1Clear, "VIF1dma", Vif1State + offsetof(VifUnitState, heldWords),
			1, "Savestate is damaged: VIF1 held words 0x1 out of range.", vif1Nops},
		FieldCase{"EE counter with a zero rate", eeCounter0Counting, "EE-Subsystems", offsetof(EeCounter, rate), 0, "",
			eeCounter0Reads},
		FieldCase{"EE counter with another INTC line", eeCounter0Counting, "EE-Subsystems", offsetof(EeCounter, interrupt),
			40, "", eeCounter0Reads},
		FieldCase{"TLB entry with a huge mask", tlbEntry1Mapped, "cpuRegs", TlbEntry1 + offsetof(TlbEntry, Mask),
			0x7FFFFFFF, "", tlbEntry1Reads},
		FieldCase{"TLB entry with another physical page", tlbEntry1Mapped, "cpuRegs", TlbEntry1 + offsetof(TlbEntry, PFN0),
			0x7FFFF000, "", tlbEntry1Reads},
		FieldCase{"GS video mode", nullptr, "EE-Subsystems", GsVideoModeField, 7,
			"Savestate is damaged: GS registers video mode 0x7 out of range.", vsyncRate},
		FieldCase{"EE hardware OPH counter", nullptr, "EEhwState", 0, 0x100,
			"Savestate is damaged: EEhwState GIF_STAT OPH counter 0x100 out of range.", nullptr},
		FieldCase{"GIF path write position past its buffer", nullptr, "Gif Unit",
			GifPath1Fields + offsetof(GifPathFields, writePos), GifPathCapacity + 1,
			"Savestate is damaged: Gif Unit path write position 0x900001 out of range.", nullptr},
		FieldCase{"IOP counter with a zero rate", nullptr, "iopCounters", offsetof(IopCounter, rate), 0, "",
			iopCounter0Reads},
		FieldCase{"CDVD block size beyond the sector buffer", cdvdReset, "cdvd", offsetof(CdvdState, blockSize), 0x10000,
			"Savestate is damaged: CDVD block size 0x10000 out of range.", nullptr},
		FieldCase{"CDVD read mode", cdvdReset, "cdvd", offsetof(CdvdState, readMode), 9,
			"Savestate is damaged: CDVD read mode 0x9 out of range.", nullptr},
		FieldCase{"CD-ROM sector position", nullptr, "cdrom", offsetof(CdromState, cursor), 0x10000,
			"Savestate is damaged: CD-ROM sector position 0x10000 out of range.", cdromData}),
	[](const ::testing::TestParamInfo<FieldCase>& info) {
		std::string name;
		for (const char* p = info.param.what; *p; p++)
			if (std::isalnum(static_cast<unsigned char>(*p)))
				name += *p;
		return name;
	});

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

	// A slot that is a folder, a FIFO or a link that loops is no file, not an empty slot; the
	// archive reader never opens it (a FIFO would block).
	ASSERT_TRUE(wxMkdir(StateFile_SlotName(6)));
	ASSERT_EQ(::mkfifo(StateFile_SlotName(7).fn_str(), 0600), 0);
	ASSERT_EQ(::symlink(StateFile_SlotName(8).fn_str(), StateFile_SlotName(8).fn_str()), 0);
	for (int slot : {6, 7, 8})
	{
		EXPECT_FALSE(StateFile_LoadFromSlot(slot, false));
		EXPECT_EQ(console.CountLines(wxString::Format("Savestate slot %d is not a regular file.", slot).ToStdString()), 1u)
			<< console.Text();
	}
	EXPECT_EQ(loadFailure(StateFile_SlotName(7).ToStdString()), "The savestate is not a regular file.");
	EXPECT_EQ(loadFailure(StateFile_SlotName(6).ToStdString()), "The savestate is not a regular file.");
}

// Bytes of the internal structures behind what the machine reads are damage, not state.
TEST_F(SaveStateTest, InternalStructuresLongerThanTheMachineReadsAreRefused)
{
	const std::string a = file("a.p2s"), b = file("b.p2s");
	StateFile_SaveToFile(w(a), false);
	ArchiveMembers members = readMembers(a);
	size_t length = 0;
	for (auto& [name, bytes] : members)
		if (name == StateInternalMemberName)
		{
			length = bytes.size();
			const std::vector<uint8_t> once = bytes;
			bytes.insert(bytes.end(), once.begin(), once.end());
		}
	ASSERT_NE(length, 0u);
	writeMembers(b, members);
	eeMemory->mainRam[4096] = 0xEE;
	cpuRegs.GPR[5].uw[0] = 7;
	const std::vector<uint8_t> before = machine();
	EXPECT_EQ(loadFailure(b), wxString::Format("'Quarn Internal Structures.dat' is damaged: it holds 0x%x bytes, the machine "
	                                           "reads 0x%x.", unsigned(2 * length), unsigned(length)).ToStdString());
	EXPECT_TRUE(machine() == before);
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
		testHost().executor = running;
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
		testHost().executor = nullptr;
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

// A savestate folder removed while the machine runs is made again by the next save.
TEST_F(SaveStateSlots, ASaveMakesTheMissingSavestateFolder)
{
	const std::string states = file("states");
	testHostFolders().savestates = wxDirName(w(states));
	ASSERT_FALSE(wxDirExists(w(states)));
	States_SelectSlot(2);
	States_SaveCurrentSlot();
	WaitUntilDone();
	EXPECT_TRUE(wxDirExists(w(states)));
	EXPECT_EQ(loadFailure(slot(2)), "");
}

// A save reports its start, the end of the capture, the file's writing and its end (when the host
// has deleted the finished save thread); a load reports its start.
TEST_F(SaveStateSlots, TheHostHearsASavesStartAndEnd)
{
	testHost().TakeEvents();
	testHost().deleteSaveThreads = true;
	States_SelectSlot(2);
	States_SaveCurrentSlot();
	WaitUntilDone();
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	std::vector<std::string> events;
	while ((events.empty() || events.back() != "save finished") && std::chrono::steady_clock::now() < deadline)
	{
		std::vector<std::string> more = testHost().TakeEvents();
		events.insert(events.end(), more.begin(), more.end());
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	testHost().deleteSaveThreads = false;
	EXPECT_EQ(events, (std::vector<std::string>{"save started", "save captured", "save writing", "save finished"}));
	EXPECT_TRUE(StateFile_LoadFromSlot(2, false));
	WaitUntilDone();
	EXPECT_EQ(testHost().TakeEvents(), std::vector<std::string>{"load started"});
}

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
	StateFile_SaveToSlot(4);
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
	StateFile_SaveToSlot(3);
	WaitUntilDone();
	const std::vector<uint8_t> previous = readFileBytes(slot(3));
	ASSERT_FALSE(previous.empty());

	// The temporary archive goes to a device that is always full.
	ASSERT_EQ(sh("ln -s /dev/full " + shellQuote(slot(3) + ".tmp")), 0);
	{
		ConsoleCapture console;
		StateFile_SaveToSlot(3);
		WaitUntilDone();
		EXPECT_EQ(console.CountLines("(gzipThread) Data saved to disk without error."), 0u) << console.Text();
	}
	EXPECT_TRUE(readFileBytes(slot(3)) == previous);
	EXPECT_FALSE(wxFileExists(w(slot(3) + ".backup")));

	// A complete save keeps the previous file as the backup, which loads.
	StateFile_SaveToSlot(3);
	WaitUntilDone();
	EXPECT_TRUE(readFileBytes(slot(3) + ".backup") == previous);
	ConsoleCapture console;
	EXPECT_TRUE(StateFile_LoadFromSlot(3, true));
	WaitUntilDone();
	EXPECT_EQ(console.CountLines("Loading savestate from slot 3... (backup)"), 1u) << console.Text();
}

TEST_F(SaveStateTest, SlotCommandsNeedAnActiveMachine)
{
	ConsoleCapture console;
	States_SaveCurrentSlot();
	States_LoadCurrentSlot(true);
	EXPECT_EQ(console.CountLines("Save state: Aborting (VM is not active)."), 1u) << console.Text();
	EXPECT_EQ(console.CountLines("Load state: Aborting (VM is not active)."), 1u);
	EXPECT_EQ(SavingLoadingFlag.load(), 0);

	// The events themselves (here run at once: no executor) refuse too, write no file and report
	// the end of the capture (the front end gives its state menus back).
	testHost().TakeEvents();
	StateFile_SaveToSlot(1);
	{
		Threading::ScopedMutexLock writerDone(SavestateArchiveMutex);
	}
	EXPECT_EQ(console.CountLines("SysExecEvent_DownloadState: Cannot freeze/download an invalid VM state!"), 1u)
		<< console.Text();
	EXPECT_EQ(testHost().TakeEvents(), (std::vector<std::string>{"save started", "save captured"}));
	EXPECT_FALSE(wxFileExists(StateFile_SlotName(1)));
	EXPECT_FALSE(wxFileExists(StateFile_SlotName(1) + L".tmp"));
}
// A save killed after any of its file steps leaves a slot that loads: the old state before the
// single rename of ".tmp" onto the slot, the new one after it; the backup is always a whole file.
TEST_F(SaveStateTest, ASaveKilledAtAnyStepLeavesALoadableSlot)
{
	const std::string slot = file("kill.p2s");
	ArchiveEntryList list;
	const std::vector<uint8_t> old = oldSlotAndNewState(slot, list);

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

// A save whose backup cannot be kept (its name, or its temporary name, taken by a folder) fails
// and leaves the slot's previous state where it was.
TEST_F(SaveStateTest, ASaveWhoseBackupCannotBeKeptLeavesTheSlotAsItWas)
{
	const std::string slot = file("keep.p2s");
	ArchiveEntryList list;
	const std::vector<uint8_t> old = oldSlotAndNewState(slot, list);
	for (const char* taken : {".backup", ".backup.tmp"})
	{
		const std::string folder = slot + taken;
		ASSERT_TRUE(wxMkdir(w(folder))) << taken;
		std::string failure;
		try
		{
			StateZipArchive(w(slot)).Finish(list, true);
		}
		catch (const Exception::BaseException& ex)
		{
			failure = ex.GetDiagMessage().ToStdString();
		}
		EXPECT_EQ(failure, "Could not keep the previous savestate as '" + slot + ".backup'; the slot is left as it was.")
			<< taken;
		EXPECT_TRUE(readFileBytes(slot) == old) << taken;
		EXPECT_FALSE(wxFileExists(w(slot + ".tmp"))) << taken;
		EXPECT_TRUE(wxDirExists(w(folder))) << taken;
		ASSERT_TRUE(wxRmdir(w(folder)));
		EXPECT_EQ(loadFailure(slot), "");
		EXPECT_EQ(eeMemory->mainRam[4096], 1) << taken;
		eeMemory->mainRam[4096] = 2;
	}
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
// A plugin member whose record holds a port the PAD stand-in cannot index is refused by the plugin;
// the machine, the plugin's state included, is as it was.
TEST_F(SaveStateTest, APluginBlockOutOfRangeIsRefused)
{
	wxString paths[PluginKindCount];
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		paths[kind] = w(std::string(QN_STANDIN_DIR) + "/" + pluginShortName(kind) + "standin.so");
	ThePluginManager.Load(paths);
	const std::string a = file("a.p2s"), b = file("b.p2s");
	StateFile_SaveToFile(w(a), false);
	ArchiveMembers members = readMembers(a);
	const auto pad = std::find_if(members.begin(), members.end(), [](const auto& m) { return m.first == L"Plugin PAD.dat"; });
	ASSERT_NE(pad, members.end());
	ASSERT_GT(pad->second.size(), 2u);
	pad->second[2] = 7; // the port byte of the stand-in's record
	writeMembers(b, members);
	eeMemory->mainRam[4096] = 0xEE;
	const std::vector<uint8_t> before = machine();
	EXPECT_NE(loadFailure(b).find("plugin returned an error while loading the state"), std::string::npos);
	EXPECT_TRUE(machine() == before);
	ThePluginManager.UnloadAll();
}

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
