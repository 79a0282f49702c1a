#include "emu/iop/IopTestSupport.h"
#include "TestSupport/ConsoleCapture.h"
#include "System/Base/Config.h"
#include "System/Base/TraceLog.h"
#include "emu/sio/memcard/TempFolder.h"

#ifdef QUARN_HAVE_RIG
#include "Rig.h"
#endif

#include "iop/HostFs.h"
#include "iop/IopCpu.h"
#include "iop/IopHw.h"
#include "iop/IrxImports.h"
#include "memory/Memory.h"
#include "ee/R5900.h"
#include "sio/SioOptions.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cstring>

namespace
{
enum : uint32_t
{
	PathAddr = 0x10000,
	BufAddr = 0x20000,
	StackAddr = 0x30000,
	ReturnAddr = 0x4000,
};

class HostFsTest : public IopTestSupport::IopTest
{
protected:
	void SetUp() override
	{
		IopTest::SetUp();
		ASSERT_NE(iopPageReadTable, nullptr);
		saved = sioOptions;
		sioOptions = SioHostOptions();
		g_emuConfig = QuarnConfig();
		g_emuConfig.McdEnableEjection = 0;  // a test turns ejection on where it checks it
		hleHostCloseAll();
		eeElfEntrySeen = false;
		hleSetHostRoot((folder.path + "/boot.elf").c_str());
		std::memset(&iopRegs, 0, sizeof(iopRegs));
		iopRegs.gpr[29] = StackAddr;
		iopRegs.gpr[31] = ReturnAddr;
	}
	void TearDown() override
	{
		hleHostCloseAll();
		hleHostBootedElf = false;
		hleHostRoot[0] = 0;
		sioOptions = saved;
	}
	void PutText(uint32_t addr, const char* text) { std::memcpy(iopMemory + addr, text, std::strlen(text) + 1); }
	// Calls a handler with a0-a2; returns whether it took the call.
	int Call(IrxHandler handler, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0)
	{
		iopRegs.gpr[4] = a0;
		iopRegs.gpr[5] = a1;
		iopRegs.gpr[6] = a2;
		iopRegs.pc = 0x1234;
		const int r = handler();
		if (r)
			EXPECT_EQ(iopRegs.pc, ReturnAddr);
		else
			EXPECT_EQ(iopRegs.pc, 0x1234u);
		return r;
	}
	int32_t V0() const { return int32_t(iopRegs.gpr[2]); }
	int32_t Open(const char* path, uint32_t flags)
	{
		PutText(PathAddr, path);
		if (!Call(hleHostOpen, PathAddr, flags))
			return 1;  // not taken
		return V0();
	}

	TempFolder folder;
	SioHostOptions saved;
};
}

TEST_F(HostFsTest, WriteThenReadRoundTripsInsideTheRoot)
{
	const int32_t h = Open("host:data.bin", IopOWrOnly | IopOCreat | IopOTrunc);
	ASSERT_EQ(h, 256);
	const char text[] = "round trip through host";
	std::memcpy(iopMemory + BufAddr, text, sizeof(text));
	ASSERT_TRUE(Call(hleHostWrite, uint32_t(h), BufAddr, sizeof(text)));
	EXPECT_EQ(V0(), int32_t(sizeof(text)));
	ASSERT_TRUE(Call(hleHostClose, uint32_t(h)));
	EXPECT_EQ(readFileBytes(folder.File("data.bin")), std::vector<uint8_t>(text, text + sizeof(text)));

	const int32_t r = Open("host0:/usr/local/data.bin", IopORdOnly);
	ASSERT_EQ(r, 256);  // the first entry was freed by the close
	ASSERT_TRUE(Call(hleHostLseek, uint32_t(r), 6, 0));
	EXPECT_EQ(V0(), 6);
	std::memset(iopMemory + BufAddr, 0, 64);
	ASSERT_TRUE(Call(hleHostRead, uint32_t(r), BufAddr, 64));
	EXPECT_EQ(V0(), int32_t(sizeof(text) - 6));
	EXPECT_STREQ(reinterpret_cast<char*>(iopMemory + BufAddr), text + 6);
	ASSERT_TRUE(Call(hleHostLseek, uint32_t(r), 0, 7));
	EXPECT_EQ(V0(), HostErrIo);
}

TEST_F(HostFsTest, PathsOutsideTheRootAreRefused)
{
	ASSERT_EQ(::mkdir(folder.File("root").c_str(), 0755), 0);
	ASSERT_EQ(::mkdir(folder.File("root/sub").c_str(), 0755), 0);
	ASSERT_TRUE(writeFileBytes(folder.File("outside.txt"), {1, 2, 3}));
	ASSERT_TRUE(writeFileBytes(folder.File("root/inside.txt"), {4, 5}));
	ASSERT_EQ(::symlink("/etc/passwd", folder.File("root/passwd").c_str()), 0);
	ASSERT_EQ(::symlink("/etc", folder.File("root/etc").c_str()), 0);
	ASSERT_EQ(::symlink("../outside.txt", folder.File("root/up.txt").c_str()), 0);
	ASSERT_EQ(::symlink(folder.File("new-outside.txt").c_str(), folder.File("root/dangling").c_str()), 0);
	ASSERT_EQ(::symlink("../inside.txt", folder.File("root/sub/link.txt").c_str()), 0);
	hleSetHostRoot((folder.path + "/root/boot.elf").c_str());

	const char* refused[] = {"host:../outside.txt", "host:sub/../../outside.txt", "host:/etc/passwd",
		"host:\\etc\\passwd", "host:C:\\a.bin", "host:passwd", "host:etc/passwd", "host:up.txt",
		"host:/usr/local/../outside.txt", "host:..\\outside.txt"};
	for (const char* path : refused)
		EXPECT_LT(Open(path, IopORdOnly), 0) << path;
	EXPECT_LT(Open("host:dangling", IopOWrOnly | IopOCreat), 0);
	EXPECT_LT(Open("host:etc/quarn-new", IopOWrOnly | IopOCreat), 0);
	EXPECT_NE(::access(folder.File("new-outside.txt").c_str(), F_OK), 0);
	EXPECT_EQ(hleHostOpenCount(), 0u);

	EXPECT_EQ(Open("host:sub/link.txt", IopORdOnly), 256);  // a link that stays inside
	// The absolute form of a path inside the root (fast boot names the boot ELF so) is served;
	// absolute paths that lead out are not.
	EXPECT_EQ(Open(("host:" + folder.File("root/inside.txt")).c_str(), IopORdOnly), 257);
	EXPECT_EQ(Open(("host:" + folder.File("root/sub/link.txt")).c_str(), IopORdOnly), 258);
	EXPECT_EQ(Open(("host:" + folder.File("outside.txt")).c_str(), IopORdOnly), HostErrAccess);
	EXPECT_EQ(Open(("host:" + folder.File("root/up.txt")).c_str(), IopORdOnly), HostErrAccess);
	EXPECT_EQ(Open(("host:" + folder.File("root/../outside.txt")).c_str(), IopORdOnly), HostErrAccess);
	EXPECT_EQ(Open(("host:" + folder.File("root/passwd")).c_str(), IopORdOnly), HostErrAccess);
	EXPECT_EQ(Open("host:./sub//../inside.txt", IopORdOnly), HostErrAccess);
	EXPECT_EQ(Open("host:missing.txt", IopORdOnly), HostErrNoEnt);
	EXPECT_EQ(Open("host:sub", IopORdOnly), HostErrIsDir);
}

TEST_F(HostFsTest, OverlongPathIsRefused)
{
	std::string path = "host:";
	path.append(1100, 'a');
	EXPECT_EQ(Open(path.c_str(), IopORdOnly), HostErrIo);  // longer than the buffer
	char out[HostRootSize];
	std::string name(HostRootSize - 10, 'b');
	EXPECT_EQ(hleResolveHostPath(("host:" + name).c_str(), out, sizeof(out)), HostErrIo);
}

TEST_F(HostFsTest, NothingIsServedWithoutBootElfOrOption)
{
	hleHostBootedElf = false;
	EXPECT_EQ(Open("host:data.bin", IopOWrOnly | IopOCreat), 1);
	g_emuConfig.HostFs = true;
	EXPECT_EQ(Open("host:data.bin", IopOWrOnly | IopOCreat), 256);

	// Booted from an ELF: served until the game's entry point, then only with the option.
	g_emuConfig.HostFs = false;
	hleHostBootedElf = true;
	EXPECT_EQ(Open("host:data.bin", IopORdOnly), 257);
	eeElfEntrySeen = true;
	EXPECT_EQ(Open("host:data.bin", IopORdOnly), 1);
	EXPECT_TRUE(Call(hleHostLseek, 257, 0, 2));  // handles opened before stay usable
	EXPECT_EQ(V0(), 0);
	EXPECT_EQ(::access(folder.File("data.bin").c_str(), F_OK), 0);
}

// A disc boot (no ELF, so no root) with the host file system option on: "host:" serves nothing,
// the working folder above all, and says so once.
TEST_F(HostFsTest, WithoutABootedElfNothingIsServedEvenWithTheOption)
{
	hleSetHostRoot("");
	g_emuConfig.HostFs = true;
	char cwd[4096];
	ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
	ASSERT_EQ(::chdir(folder.path.c_str()), 0);
	ConsoleCapture console;
	const int32_t first = Open("host:.profile", IopOWrOnly | IopOCreat | IopOTrunc);
	const int32_t second = Open("host:made.bin", IopOWrOnly | IopOCreat);
	ASSERT_EQ(::chdir(cwd), 0);
	EXPECT_EQ(first, 1) << "not taken: the guest's own ioman fails it";
	EXPECT_EQ(second, 1);
	EXPECT_NE(::access(folder.File(".profile").c_str(), F_OK), 0);
	EXPECT_NE(::access(folder.File("made.bin").c_str(), F_OK), 0);
	EXPECT_EQ(hleHostOpenCount(), 0u);
	EXPECT_EQ(console.CountLines("'host:' has no folder to serve"), 1u) << console.Text();
	char out[HostRootSize];
	EXPECT_LT(hleResolveHostPath("host:made.bin", out, sizeof(out)), 0);
}

// A seek whose target is refused (negative, or past what the guest's 32-bit result can hold)
// leaves the position where it was: the next write lands there.
TEST_F(HostFsTest, ARefusedSeekKeepsThePosition)
{
	const int32_t h = Open("host:seek.bin", IopORdWr | IopOCreat | IopOTrunc);
	ASSERT_EQ(h, 256);
	std::memcpy(iopMemory + BufAddr, "abcde", 5);
	ASSERT_TRUE(Call(hleHostWrite, uint32_t(h), BufAddr, 5));
	ASSERT_TRUE(Call(hleHostLseek, uint32_t(h), 2, 0));
	EXPECT_EQ(V0(), 2);
	const struct
	{
		int32_t offset, whence;
	} refused[] = {{0x7FFFFFFF, 1}, {-3, 1}, {-1, 0}, {0x7FFFFFFB, 2}, {-6, 2}};
	for (const auto& r : refused)
	{
		ASSERT_TRUE(Call(hleHostLseek, uint32_t(h), uint32_t(r.offset), uint32_t(r.whence)));
		EXPECT_EQ(V0(), HostErrIo) << r.offset << " from " << r.whence;
	}
	ASSERT_TRUE(Call(hleHostLseek, uint32_t(h), 0, 1));
	EXPECT_EQ(V0(), 2) << "the position moved";
	iopMemory[BufAddr] = 'x';
	ASSERT_TRUE(Call(hleHostWrite, uint32_t(h), BufAddr, 1));
	EXPECT_EQ(V0(), 1);
	ASSERT_TRUE(Call(hleHostLseek, uint32_t(h), 0x7FFFFFFA, 2));
	EXPECT_EQ(V0(), 0x7FFFFFFF) << "the largest target is taken";
	hleHostFdClose(h);
	EXPECT_EQ(readFileBytes(folder.File("seek.bin")), std::vector<uint8_t>({'a', 'b', 'x', 'd', 'e'}));
}

TEST_F(HostFsTest, DeviceNames)
{
	EXPECT_TRUE(hleIsHostDevicePath("host:a"));
	EXPECT_TRUE(hleIsHostDevicePath("host12:a"));
	EXPECT_FALSE(hleIsHostDevicePath("hostx:a"));
	EXPECT_FALSE(hleIsHostDevicePath("cdrom0:a"));
	ASSERT_TRUE(writeFileBytes(folder.File("f.bin"), {7}));
	EXPECT_EQ(Open("host12:f.bin", IopORdOnly), 256);
	EXPECT_EQ(Open("hostx:f.bin", IopORdOnly), 1);
}

TEST_F(HostFsTest, HandleTableFullAndReuse)
{
	ASSERT_TRUE(writeFileBytes(folder.File("f.bin"), {7}));
	for (int i = 0; i < 256; i++)
		ASSERT_EQ(Open("host:f.bin", IopORdOnly), 256 + i);
	EXPECT_EQ(Open("host:f.bin", IopORdOnly), HostErrMFile);
	ASSERT_TRUE(Call(hleHostClose, 256));
	EXPECT_EQ(Open("host:f.bin", IopORdOnly), 256);
	EXPECT_FALSE(Call(hleHostClose, 255));  // the IOP's own handles are not taken
	EXPECT_FALSE(Call(hleHostClose, 512));
}

TEST_F(HostFsTest, BuffersMustBeMappedAsAWhole)
{
	ASSERT_TRUE(writeFileBytes(folder.File("f.bin"), std::vector<uint8_t>(64, 0x3C)));
	const int32_t h = Open("host:f.bin", IopORdWr);
	ASSERT_EQ(h, 256);
	// Find the end of the mapped space: the last mapped page before an unmapped one.
	uint32_t page = 0;
	while (page < 0x2000 && iopPageWriteTable[page] && iopPageReadTable[page])
		page++;
	ASSERT_LT(page, 0x2000u);
	const uint32_t edge = page << 16;
	EXPECT_FALSE(Call(hleHostRead, uint32_t(h), edge - 16, 32));
	EXPECT_FALSE(Call(hleHostWrite, uint32_t(h), edge - 16, 32));
	EXPECT_FALSE(Call(hleHostRead, uint32_t(h), 0x100, 0xFFFFFFF0u));
	EXPECT_TRUE(Call(hleHostRead, uint32_t(h), edge - 16, 16));
	EXPECT_EQ(V0(), 16);
}

TEST_F(HostFsTest, StandardOutputCountsEveryByte)
{
	PutText(BufAddr, "hello");
	for (bool enabled : {false, true})
	{
		ConsoleLogIOPout.Enabled = enabled;
		EXPECT_TRUE(Call(hleHostWrite, 1, BufAddr, 5));
		EXPECT_EQ(V0(), 5);
	}
	ConsoleLogIOPout.Enabled = false;
}

TEST(HostRoot, SeparatorAndWorkingFolder)
{
	hleSetHostRoot("C:\\games\\x\\boot.elf");
	EXPECT_STREQ(hleHostRoot, "C:\\games\\x\\");
	hleSetHostRoot("/a\\b/c.elf");
	EXPECT_STREQ(hleHostRoot, "/a\\b/");
	hleSetHostRoot("plain.elf");
	char cwd[1001];
	ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
	EXPECT_EQ(std::string(hleHostRoot), std::string(cwd) + "/host/");
	hleHostRoot[0] = 0;
	hleHostBootedElf = false;
}


// --- import stubs and Kprintf -------------------------------------------------------------------

namespace
{
class IrxTest : public HostFsTest
{
protected:
	void PutWord(uint32_t addr, uint32_t v) { std::memcpy(iopMemory + addr, &v, 4); }
	std::string Format(const char* fmt, std::initializer_list<uint32_t> args)
	{
		PutText(PathAddr, fmt);
		uint32_t off = 4;
		for (uint32_t a : args)
		{
			PutWord(StackAddr + off, a);
			off += 4;
		}
		char out[1024];
		const size_t n = hleFormatKprintf(PathAddr, StackAddr, out, sizeof(out));
		return std::string(out, n);
	}
};
}

TEST_F(IrxTest, ImportModuleFoundAboveTheTableHeader)
{
	std::memset(iopMemory, 0, 0x3000);
	PutWord(0x1000, 0x41E00000);
	std::memcpy(iopMemory + 0x100C, "ioman\0\0\0", 8);
	PutWord(0x1020, 0x08000000);  // j ...
	PutWord(0x1024, 0x24000004);  // export 4 (open)
	const IopCpuState before = iopRegs;
	const char* name = static_cast<const char*>(hleFindIrxImportModule(0x80001024));
	ASSERT_NE(name, nullptr);
	EXPECT_EQ(std::string(name, 5), "ioman");
	EXPECT_EQ(std::memcmp(&before, &iopRegs, sizeof(iopRegs)), 0);
	// Nothing below: the walk ends at the start of RAM.
	PutWord(0x1000, 0);
	EXPECT_EQ(hleFindIrxImportModule(0x1024), nullptr);
	EXPECT_EQ(hleFindIrxImportModule(0), nullptr);
}

TEST_F(IrxTest, OnlyTheListedExportsAreTaken)
{
	EXPECT_NE(hleFindIrxHandler("sysmem", 14), nullptr);
	EXPECT_NE(hleFindIrxHandler("ioman\0\0\0", 8), nullptr);
	EXPECT_EQ(hleFindIrxHandler("ioman", 9), nullptr);
	EXPECT_EQ(hleFindIrxHandler("iomanX", 4), nullptr);
	EXPECT_EQ(hleFindIrxHandler("loadcore", 6), nullptr);
	EXPECT_NE(hleFindIrxLogHook("loadcore", 6), nullptr);
	EXPECT_NE(hleFindIrxLogHook("intrman", 4), nullptr);
	EXPECT_NE(hleFindIrxLogHook("sifcmd", 17), nullptr);
	iopRegs.pc = 0x1234;
	EXPECT_EQ(hleDispatchIrxCall("thmanXXX", 0x24000004), 0);
	EXPECT_EQ(hleDispatchIrxCall("intrman\0", 0x24000004), 0);
	EXPECT_EQ(iopRegs.pc, 0x1234u);
}

TEST_F(IrxTest, KprintfFormatsLikeTheCLibrary)
{
	PutText(0x5000, "name");
	char expect[64];
	std::snprintf(expect, sizeof(expect), "%d and %s", -7, "name");
	EXPECT_EQ(Format("%d and %s", {uint32_t(-7), 0x5000}), expect);
	std::snprintf(expect, sizeof(expect), "%5.2f|%x", double(float(3u)), 0xabcu);
	EXPECT_EQ(Format("%5.2f|%x", {3, 0xabc}), expect);
	EXPECT_EQ(Format("%-5d|%d", {42}), "5d|42");
	EXPECT_EQ(Format("%lld %ld", {10, 20}), "10 20");
	EXPECT_EQ(Format("%08X%%%c", {0xbeef, 'Z'}), "0000BEEF%Z");
	EXPECT_EQ(Format("%D %O", {9, 8}), "9 10");
	EXPECT_EQ(Format("[%99999d]", {1}), "[]");
	EXPECT_EQ(Format("%s", {0x7FFFFFF0}), "");  // text on an unmapped page
	EXPECT_EQ(Format("end %", {}), "end ");
	std::snprintf(expect, sizeof(expect), "%g", double(1234567u));
	EXPECT_EQ(Format("%g", {1234567}), expect);
	const std::string wide = Format("%1000d%1000d", {1, 2});
	EXPECT_EQ(wide.size(), 1023u);
}

TEST_F(IrxTest, KprintfStoresTheArgumentsOnTheStack)
{
	PutText(PathAddr, "x");
	iopRegs.gpr[4] = PathAddr;
	iopRegs.gpr[5] = 0x11;
	iopRegs.gpr[6] = 0x22;
	iopRegs.gpr[7] = 0x33;
	const uint32_t v0 = iopRegs.gpr[2] = 0x5555;
	EXPECT_EQ(hleKprintf(), 1);
	uint32_t words[4];
	std::memcpy(words, iopMemory + StackAddr, sizeof(words));
	EXPECT_EQ(words[0], PathAddr);
	EXPECT_EQ(words[3], 0x33u);
	EXPECT_EQ(iopRegs.gpr[2], v0);
	EXPECT_EQ(iopRegs.pc, ReturnAddr);
}

TEST_F(IrxTest, InterpreterTakesAListedImportAndRunsOthers)
{
	using namespace IopTestSupport;
	ASSERT_TRUE(writeFileBytes(folder.File("f.bin"), {1}));
	const int32_t h = Open("host:f.bin", IopORdOnly);
	ASSERT_EQ(h, 256);
	PutWord(0x1000, 0x41E00000);
	std::memcpy(iopMemory + 0x100C, "ioman\0\0\0", 8);
	PutWord(0x1100, 0x41E00000);
	std::memcpy(iopMemory + 0x110C, "thbase\0\0", 8);
	// ioman close: taken over, back at ra with v0 = 0.
	iopRegs.gpr[4] = uint32_t(h);
	iopRegs.gpr[2] = 0x99;
	loadCode(0x1020, {jump(2, 0x5000), 0x24000005});
	steps(1);
	EXPECT_EQ(iopRegs.pc, ReturnAddr);
	EXPECT_EQ(iopRegs.gpr[2], 0u);
	EXPECT_EQ(hleHostOpenCount(), 0u);
	// A stub of another module runs as a plain jump.
	loadCode(0x1120, {jump(2, 0x5000), 0x24000005});
	steps(1);  // the jump with its delay slot
	EXPECT_EQ(iopRegs.pc, 0x5000u);
}

TEST_F(IrxTest, KprintfTextReachesTheConsoleWhileIopOutIsOn)
{
	IopTestSupport::CapturedConsole console;
	PutText(PathAddr, "value %d\n");
	iopRegs.gpr[4] = PathAddr;
	iopRegs.gpr[5] = 42;
	ConsoleLogIOPout.Enabled = false;
	hleKprintf();
	EXPECT_EQ(console.Text(), "");
	ConsoleLogIOPout.Enabled = true;
	hleKprintf();
	ConsoleLogIOPout.Enabled = false;
	EXPECT_EQ(console.Text(), "value 42\n");
}

#if defined(QUARN_HAVE_RIG) && defined(QUARN_GUEST_IOP_DIR)
// A guest program whose Kprintf, host: and console buffers lie in the 256-byte SIF area: every
// lookup stays inside the area, a buffer that leaves it is refused, and no outside byte is read.
TEST_F(IrxTest, GuestBuffersInTheSifAreaStayInsideIt)
{
	std::vector<uint8_t> elf;
	const std::string guest = std::string(QUARN_GUEST_IOP_DIR) + "/iop_irx_bounds.elf";
	ASSERT_TRUE(Rig::ReadFile(guest, elf)) << guest;
	std::string error;
	ASSERT_TRUE(Rig::LoadIopElf(elf, error)) << error;
	// What lies after the area in the IOP block must not reach the host file.
	std::memset(iopMemory + IopMemoryArea1D00, 0x5A, 0x100);

	IopTestSupport::CapturedConsole console;
	ConsoleLogIOPout.Enabled = true;
	const Rig::RunResult run = Rig::RunIop(false, 0, 100000);
	ConsoleLogIOPout.Enabled = false;
	ASSERT_EQ(run.stop, Rig::Stop::Break);

	uint32_t results[5];
	std::memcpy(results, iopMemory + 0x180000, sizeof(results));
	EXPECT_EQ(results[1], 256u);          // the host file's handle
	EXPECT_EQ(results[2], 0xFFFFFFFFu);   // the 64 KB write leaves the area: declined
	EXPECT_EQ(results[3], 0x100u);        // the area itself is written whole
	EXPECT_EQ(results[4], 0x100u);        // handle 1 counts every byte
	EXPECT_EQ(console.Text(), "[][ABCDEFGH]\nABCDEFGH");

	const std::vector<uint8_t> written = readFileBytes(folder.File("out.bin"));
	ASSERT_EQ(written.size(), 0x100u);
	EXPECT_EQ(std::memcmp(written.data(), iopMemory + IopMemoryArea1D00, 0x100), 0);
}
#endif

#if defined(QUARN_HAVE_RIG) && defined(QUARN_GUEST_IOP_DIR)
namespace
{
// The guest program that opens, writes and closes one host: file.
class HostOpenGuest : public HostFsTest
{
protected:
	struct Results
	{
		int32_t open, write, close;
	};
	Results Run(const char* path, uint32_t flags)
	{
		std::vector<uint8_t> elf;
		const std::string guest = std::string(QUARN_GUEST_IOP_DIR) + "/iop_host_open.elf";
		EXPECT_TRUE(Rig::ReadFile(guest, elf)) << guest;
		std::string error;
		EXPECT_TRUE(Rig::LoadIopElf(elf, error)) << error;
		PutText(0x170000, path);
		std::memcpy(iopMemory + 0x170100, &flags, 4);
		EXPECT_EQ(Rig::RunIop(false, 0, 10000).stop, Rig::Stop::Break);
		Results r;
		std::memcpy(&r, iopMemory + 0x180000, sizeof(r));
		return r;
	}
	static constexpr uint32_t Create = IopOWrOnly | IopOCreat | IopOTrunc;
};
}

// The ELF boot's reset keeps the gate open; the reset of a later boot (a disc) closes it.
TEST_F(HostOpenGuest, GateClosesAtTheResetAfterTheElfBoot)
{
	iopCpuReset();  // the reset that starts the ELF's boot
	Results r = Run("host:first.bin", Create);
	EXPECT_EQ(r.open, 256);
	EXPECT_EQ(r.write, 4);
	EXPECT_EQ(readFileBytes(folder.File("first.bin")), std::vector<uint8_t>({'D', 'A', 'T', 'A'}));

	iopCpuReset();  // a disc boot
	r = Run("host:second.bin", Create);
	EXPECT_EQ(r.open, -1) << "the guest's own ioman gets the call";
	EXPECT_NE(::access(folder.File("second.bin").c_str(), F_OK), 0);
	r = Run("host:first.bin", Create);
	EXPECT_EQ(r.open, -1);
	EXPECT_EQ(readFileBytes(folder.File("first.bin")).size(), 4u) << "not truncated";

	hleSetHostRoot((folder.path + "/boot.elf").c_str());  // the next ELF boot opens it again
	iopCpuReset();
	EXPECT_EQ(Run("host:second.bin", Create).open, 256);
}

// A boot without an ELF (the path cleared) serves nothing of the host after its reset.
TEST_F(HostOpenGuest, BootWithoutAnElfKeepsTheGateClosed)
{
	hleSetHostRoot("");
	EXPECT_STREQ(hleHostRoot, "");
	iopCpuReset();
	EXPECT_FALSE(hleHostFsServed());
	EXPECT_EQ(Run("host:x.bin", Create).open, -1) << "the guest's own ioman gets the call";
}

// A FIFO in the root is refused at once instead of blocking the core thread in open or read.
TEST_F(HostOpenGuest, FifoIsRefusedWithoutBlocking)
{
	ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0644), 0);
	Results r = Run("host:fifo", IopORdOnly);
	EXPECT_EQ(r.open, HostErrAccess);
	r = Run("host:fifo", IopOWrOnly | IopOTrunc);
	EXPECT_LT(r.open, 0);
	EXPECT_EQ(hleHostOpenCount(), 0u);
}
#endif

TEST_F(HostFsTest, RootOfTheWholeFileSystem)
{
	hleSetHostRoot("/boot.elf");
	EXPECT_STREQ(hleHostRoot, "/");
	ASSERT_TRUE(writeFileBytes(folder.File("f.bin"), {7}));
	char out[HostRootSize];
	ASSERT_EQ(hleResolveHostPath(("host:/usr/local" + folder.File("f.bin")).c_str(), out, sizeof(out)), 0);
	EXPECT_EQ(std::string(out), folder.File("f.bin"));
	EXPECT_EQ(Open(("host:/usr/local" + folder.File("f.bin")).c_str(), IopORdOnly), 256);
	EXPECT_EQ(Open("host:/usr/local/dev/zero", IopORdOnly), HostErrAccess) << "not a regular file";
	EXPECT_EQ(Open("host:/usr/local/", IopORdOnly), HostErrIsDir);
}

TEST_F(HostFsTest, ElfFolderLongerThanTheRootIsNotServed)
{
	const std::string elf = "/" + std::string(HostRootSize + 50, 'd') + "/boot.elf";
	hleSetHostRoot(elf.c_str());
	EXPECT_STREQ(hleHostRoot, "");
	EXPECT_FALSE(hleHostFsServed());
	EXPECT_EQ(Open("host:x.bin", IopOWrOnly | IopOCreat), 1) << "not taken";
}

// Another process swaps a folder of the path for a link to outside the root while the guest
// creates files in it: no file is ever created or truncated outside.
TEST_F(HostFsTest, FolderSwappedForALinkCannotLeadOutside)
{
	const std::string outside = folder.File("outside");
	ASSERT_EQ(::mkdir(folder.File("root").c_str(), 0755), 0);
	ASSERT_EQ(::mkdir(folder.File("root/d").c_str(), 0755), 0);
	ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
	ASSERT_EQ(::symlink(outside.c_str(), folder.File("root/link").c_str()), 0);
	ASSERT_TRUE(writeFileBytes(outside + "/x.bin", {1, 2, 3}));
	hleSetHostRoot((folder.path + "/root/boot.elf").c_str());

	std::atomic<bool> stop{false};
	std::thread swapper([&] {
		const std::string a = folder.File("root/d"), b = folder.File("root/link");
		while (!stop.load())
			::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
	});
	for (int i = 0; i < 3000; i++)
	{
		const int32_t h = Open("host:d/x.bin", IopOWrOnly | IopOCreat | IopOTrunc);
		if (h >= 256)
			hleHostFdClose(h);
	}
	stop.store(true);
	swapper.join();
	EXPECT_EQ(readFileBytes(outside + "/x.bin").size(), 3u) << "the outside file was truncated";
	EXPECT_EQ(hleHostOpenCount(), 0u);
}
