// Fast boot on the test ROM in the running machine: the ROM's EELOAD at 0x82000 gets the boot
// ELF's path from the hook, reads the file through FILEIO on the IOP (the host: device behind the
// ioman import stubs) and starts it, on the interpreters and on the recompilers alike.
#include "System/Base/Config.h"
#include "ee/R5900.h"
#include "iop/HostFs.h"
#include "memory/Memory.h"

#include "TestSupport/ConsoleCapture.h"
#include "Utilities/Exceptions.h"

#include "RunningMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct ElfCase
{
	const char* name;
	bool rec;
	// Patches the copy of the host ELF guest: (file offset, 32-bit value); none runs it as built.
	std::vector<std::pair<uint32_t, uint32_t>> patch;
	const char* refusal;  // EELOAD's reason for refusing the file; null when the ELF runs
};

class FastBootRun : public ::testing::TestWithParam<ElfCase>, public RunningMachine
{
protected:
	void SetUp() override
	{
		g_emuConfig.Cpu = CpuSettings();
		g_emuConfig.Cpu.Recompiler.EnableEE = GetParam().rec;
		g_emuConfig.Cpu.Recompiler.EnableIOP = GetParam().rec;
		g_emuConfig.FastBoot = true;
		SetUpRom(QN_DEMO_ROM);
	}

	void TearDown() override
	{
		TearDownRom();
		g_emuConfig = saved;
		TheCoreThread.SetBootElfPath(std::string());
		hleHostRoot[0] = 0;
		hleHostBootedElf = false;
	}

	// The first guest line that begins with a or b, once it has come (or after a minute).
	std::string WaitForLine(const std::string& a, const std::string& b)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (std::chrono::steady_clock::now() < deadline)
		{
			for (const std::string& text : capture.RawTexts())
				if (text.rfind(a, 0) == 0 || text.rfind(b, 0) == 0)
					return text;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		return std::string();
	}

	const QuarnConfig saved = g_emuConfig;
	ConsoleCapture capture;
	TempFolder folder;
};

TEST_P(FastBootRun, EeloadLoadsTheBootElfThroughTheIop)
{
	const ElfCase& c = GetParam();
	std::vector<uint8_t> elf = readFileBytes(QN_HOST_ELF);
	ASSERT_GT(elf.size(), 52u);
	for (const auto& [offset, value] : c.patch)
	{
		const uint32_t phoff = uint32_t(elf[28] | elf[29] << 8 | elf[30] << 16 | uint32_t(elf[31]) << 24);
		// Offsets from 0x1000 up are taken in the first program header.
		const uint32_t at = offset >= 0x1000 ? phoff + offset - 0x1000 : offset;
		ASSERT_LE(at + 4, elf.size());
		for (int i = 0; i < 4; i++)
			elf[at + i] = uint8_t(value >> (8 * i));
	}
	const std::string path = folder.File("boot.elf");
	ASSERT_TRUE(writeFileBytes(path, elf));
	TheCoreThread.SetBootElfPath(path);

	OnExecutor([] { TheCoreThread.Resume(); });
	const std::string line = WaitForLine("Quarn host ELF:", "EELOAD:");
	OnExecutor([] { TheCoreThread.Suspend(true); });
	if (c.refusal)
		EXPECT_EQ(line, "EELOAD: cannot load host:" + path + ": " + c.refusal + "\n");
	else
		EXPECT_EQ(line, "Quarn host ELF: started by EELOAD, 40960 bytes of data intact\n");
	EXPECT_EQ(eeElfEntrySeen, c.refusal == nullptr);
	// A refused file leaves RAM untouched: every segment is checked before the first is copied.
	const std::vector<uint8_t> image = readFileBytes(std::string(QN_HOST_BIN));
	ASSERT_FALSE(image.empty());
	const uint8_t* loaded = eeMemory->mainRam + 0x100000;
	if (c.refusal)
		EXPECT_EQ(std::count(loaded, loaded + image.size(), 0), ptrdiff_t(image.size()));
	else
		EXPECT_EQ(std::memcmp(loaded, image.data(), image.size()), 0);
	EXPECT_EQ(hleHostOpenCount(), 0u) << "EELOAD closes the file";
}

// A boot ELF whose program header table lies past the end of the file: reading it for the game's
// details throws from the fast-boot hook, inside generated code on the recompiler. The core thread
// ends with the error kept for its owner; the process lives on.
class FastBootUnreadableElf : public FastBootRun
{
};

TEST_P(FastBootUnreadableElf, EndsTheRunWithItsError)
{
	std::vector<uint8_t> elf = readFileBytes(QN_HOST_ELF);
	ASSERT_GT(elf.size(), 52u);
	const uint32_t pastTheEnd = 0x00FFFFF0;
	std::memcpy(&elf[28], &pastTheEnd, 4);
	const std::string path = folder.File("broken.elf");
	ASSERT_TRUE(writeFileBytes(path, elf));
	TheCoreThread.SetBootElfPath(path);

	OnExecutor([] { TheCoreThread.Resume(); });
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (TheCoreThread.IsRunning() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	EXPECT_FALSE(TheCoreThread.IsRunning());
	EXPECT_FALSE(eeElfEntrySeen);
	bool rethrown = false;
	try
	{
		TheCoreThread.RethrowPendingError();
	}
	catch (const Exception::BaseException&)
	{
		rethrown = true;
	}
	EXPECT_TRUE(rethrown);
}

INSTANTIATE_TEST_SUITE_P(Cases, FastBootRun,
	::testing::Values(
		ElfCase{"Interpreters", false, {}, nullptr},
		ElfCase{"Recompilers", true, {}, nullptr},
		// p_filesz and p_memsz past the end of the file.
		ElfCase{"SegmentPastTheFile", true, {{0x1010, 0x00100000}, {0x1014, 0x00100000}},
			"a segment lies past the end of the file"},
		// p_vaddr in the loader's own image, at the top of RAM (its stack), beyond RAM.
		ElfCase{"SegmentOverEeload", false, {{0x1008, 0x00082100}, {24, 0x00082100}},
			"a segment lies outside the RAM it may load into"},
		ElfCase{"SegmentOverTheStack", true, {{0x1008, 0x01FF8000}, {24, 0x01FF8000}},
			"a segment lies outside the RAM it may load into"},
		ElfCase{"SegmentPastRam", false, {{0x1008, 0x82000000}, {24, 0x82000000}},
			"a segment lies outside the RAM it may load into"},
		ElfCase{"EntryOutside", true, {{24, 0x00080000}}, "its entry point lies outside its segments"},
		// e_machine 3 (Intel 80386).
		ElfCase{"NotMips", false, {{16, 0x00030002}}, "not a 32-bit little-endian MIPS executable"},
		// No ELF signature.
		ElfCase{"NotAnElf", true, {{0, 0x464C4500}}, "not an ELF file"}),
	[](const ::testing::TestParamInfo<ElfCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Engines, FastBootUnreadableElf,
	::testing::Values(ElfCase{"Interpreters", false, {}, nullptr}, ElfCase{"Recompilers", true, {}, nullptr}),
	[](const ::testing::TestParamInfo<ElfCase>& info) { return std::string(info.param.name); });
} // namespace
