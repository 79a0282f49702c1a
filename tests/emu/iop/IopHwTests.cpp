// The IOP hardware register page: width rules, interrupt controller registers, plugin routing,
// page 3 and 8, the IOP console and the register names.
#include "IopTestSupport.h"

#include "iop/IopDma.h"
#include "ee/R5900.h"
#include "System/Base/TraceLog.h"

#include <vector>

using namespace IopTestSupport;

namespace
{
// Checks how guest loads and stores act on the IOP register page, compared with the raw image
// behind it. Tests seed or inspect the image with iopHwReg accessors, which bypass the register
// rules, and go through iopMemLoad and iopMemStore when the rules themselves are wanted. Depending
// on address and width, an access is stored, combined with the old value, dropped or passed to a
// plugin. Plugin callbacks and the console line buffer use state that outlives a single access, so
// tests set it up before the first store.
class IopHwTest : public IopTest
{
};

// The before and after values are whole words at checkAddr, which may differ from the stored
// address when a store reaches a neighbouring register.
struct WriteCase
{
	const char* name;
	int bits;
	uint32_t addr, before, value;
	uint32_t checkAddr, after;
};

class Page1WriteTest : public IopTest, public ::testing::WithParamInterface<WriteCase>
{
};

TEST_P(Page1WriteTest, StoresByTheWidthRule)
{
	const WriteCase& c = GetParam();
	// Seeding the image directly keeps the register's own store rule out of the starting value.
	iopHwReg32(c.checkAddr) = c.before;
	if (c.bits == 16)
		iopMemStore16(c.addr, static_cast<uint16_t>(c.value));
	else if (c.bits == 32)
		iopMemStore32(c.addr, c.value);
	else
		iopMemStore8(c.addr, static_cast<uint8_t>(c.value));
	EXPECT_EQ(iopHwReg32(c.checkAddr), c.after);
}

// IREG stores are ANDed with the old value, so a zero bit acknowledges an interrupt: 0x0000ffff
// with 0xfffffff7 leaves 0x0000fff7. The halfword form is zero-extended first and therefore clears
// the upper half too. For SIO STAT and SPU2 the width decides: the word store leaves the image
// alone, yet a byte store changes its one byte.
INSTANTIATE_TEST_SUITE_P(Cases, Page1WriteTest,
	::testing::Values(
		// A 16-bit store zero-extends to a word: the block count of the BCR goes.
		WriteCase{"BcrHalf", 16, 0x1f8010c4, 0x00100010, 0x0001, 0x1f8010c4, 0x00000001},
		WriteCase{"IregWord", 32, 0x1f801070, 0x0000ffff, 0xfffffff7, 0x1f801070, 0x0000fff7},
		WriteCase{"IregHalf", 16, 0x1f801070, 0xffffffff, 0xfff7, 0x1f801070, 0x0000fff7},
		// IREG_hi: the word at 0x1f801072 is ANDed, which reaches the low half of IMASK.
		WriteCase{"IregHiReachesImask", 16, 0x1f801072, 0xffffffff, 0x0000, 0x1f801074, 0xffff0000},
		WriteCase{"SioStatIgnored", 32, 0x1f801044, 0x12345678, 0xffffffff, 0x1f801044, 0x12345678},
		WriteCase{"SioStatByte", 8, 0x1f801044, 0x12345678, 0xff, 0x1f801044, 0x123456ff},
		WriteCase{"Spu2WordDropped", 32, 0x1f801c00, 0x11111111, 0x22222222, 0x1f801c00, 0x11111111},
		WriteCase{"Spu2HalfNotStored", 16, 0x1f801c00, 0x11111111, 0x2222, 0x1f801c00, 0x11111111},
		WriteCase{"Spu2ByteStored", 8, 0x1f801c00, 0x11111111, 0x22, 0x1f801c00, 0x11111122},
		WriteCase{"PlainRegister", 16, 0x1f801060, 0xffffffff, 0x0008, 0x1f801060, 0x00000008}),
	[](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A halfword or word read returns the old value and then clears the whole register, even when only
// the upper half was read. A byte read leaves it set.
TEST_F(IopHwTest, IctrlReadsClearItExceptBytes)
{
	iopHwReg32(IopHwIctrl) = 0x00010001;
	EXPECT_EQ(iopMemLoad8(IopHwIctrl), 1);
	EXPECT_EQ(iopHwReg32(IopHwIctrl), 0x00010001u);
	EXPECT_EQ(iopMemLoad16(IopHwIctrl + 2), 1);
	EXPECT_EQ(iopHwReg32(IopHwIctrl), 0u);
	iopHwReg32(IopHwIctrl) = 1;
	EXPECT_EQ(iopMemLoad32(IopHwIctrl), 1u);
	EXPECT_EQ(iopHwReg32(IopHwIctrl), 0u);
}

// An interrupt needs a pending IREG bit, the same bit in IMASK and a nonzero ICTRL. The IMASK
// store meets only the first two, so the event stays at 1000; the ICTRL store completes the set
// and pulls it to cycle 100 + 2.
TEST_F(IopHwTest, ImaskAndIctrlStoresTestInterrupts)
{
	eeInEventTest = true;
	iopRegs.cycle = 100;
	iopNextEventCycle = 1000;
	iopHwReg32(IopHwIreg) = 0x10;
	iopMemStore32(IopHwImask, 0x10);
	EXPECT_EQ(iopNextEventCycle, 1000u);  // ICTRL still 0
	iopMemStore32(IopHwIctrl, 1);
	EXPECT_EQ(iopNextEventCycle, 102u);
	eeInEventTest = false;
}

TEST_F(IopHwTest, ChcrStartsOnlyFromAWordWriteWithTheChannelEnabled)
{
	iopHwReg32(IopHwDmaPcr) = 1u << 27;  // channel 6
	iopHwReg32(iopDmaMadr(6)) = 0x100;
	// With a count of 1 the single word written is the end marker, so RAM at 0x100 shows whether
	// the clear ran.
	iopHwReg32(iopDmaBcr(6)) = 1;
	iopMemStore16(iopDmaChcr(6), 0x0002);
	EXPECT_EQ(ram32(0x100), 0u);
	iopMemStore32(iopDmaChcr(6), 0x11000002);
	EXPECT_EQ(ram32(0x100), 0xffffffu);
	EXPECT_EQ(iopHwReg32(iopDmaChcr(6)), 0x10000002u);
}

// Indexed by SPU2 core: channel 4 belongs to core 0 and channel 7 to core 1.
uint32_t lastMemAddr[2];
TEST_F(IopHwTest, Spu2MadrGoesToThePluginAndTheImage)
{
	spu2Plugin.WriteMemAddr = [](int core, uint32_t addr) { lastMemAddr[core] = addr; };
	spu2Plugin.ReadMemAddr = [](int core) -> uint32_t { return 0x00abcdef + core; };
	iopMemStore32(0x1f8010c0, 0x12345);
	iopMemStore16(0x1f801500, 0x777);
	EXPECT_EQ(lastMemAddr[0], 0x12345u);
	EXPECT_EQ(lastMemAddr[1], 0x777u);
	EXPECT_EQ(iopHwReg32(0x1f801500), 0x777u);
	EXPECT_EQ(iopMemLoad32(0x1f8010c0), 0x00abcdefu);
	// Reads come from the plugin, not from the 0x777 in the image; a halfword read keeps the low
	// half of 0x00abcdf0.
	EXPECT_EQ(iopMemLoad16(0x1f801500), 0xcdf0);
}

TEST_F(IopHwTest, Page3And8Specials)
{
	iopHwReg8(0x1f803100) = 0x55;
	// A byte read here gives a fixed 0x10, while the halfword read still sees the stored 0x55.
	EXPECT_EQ(iopMemLoad8(0x1f803100), 0x10);
	EXPECT_EQ(iopMemLoad16(0x1f803100), 0x55);
	iopHwReg32(0x1f808600) = 0x99;
	iopMemStore32(0x1f808600, 0x1234);  // no register decodes there: dropped
	EXPECT_EQ(iopHwReg32(0x1f808600), 0x99u);
	iopMemStore32(0x1f808100, 0x1234);
	EXPECT_EQ(iopHwReg32(0x1f808100), 0x1234u);
}

TEST_F(IopHwTest, ResetZeroesThePage)
{
	iopHwReg32(IopHwIctrl) = 1;
	iopHwReg32(IopHwDmaPcr) = 0xffffffff;
	iopHwReg32(iopDmaChcr(4)) = 0x01000201;
	iopHwReset();
	for (size_t i = 0; i < sizeof(iopHwRegs); ++i)
		ASSERT_EQ(iopHwRegs[i], 0) << i;
}

struct ConsoleCase
{
	const char* name;
	bool enabled;
	std::vector<uint8_t> bytes;
	std::string shown;
};

class IopConsoleTest : public IopTest, public ::testing::WithParamInterface<ConsoleCase>
{
};

TEST_P(IopConsoleTest, CollectsLinesFromTheStdoutRegister)
{
	const ConsoleCase& c = GetParam();
	CapturedConsole console;
	// The line buffer and the after-CR flag are globals, so both are reset or text from earlier
	// bytes would leak into this case.
	iopConsoleLength = 0;
	iopConsoleAfterCr = false;
	ConsoleLogIOPout.Enabled = c.enabled;
	for (uint8_t b : c.bytes)
		iopMemStore8(IopHwStdout, b);
	ConsoleLogIOPout.Enabled = false;
	EXPECT_EQ(console.Text(), c.shown);
	// The register keeps the last byte even with output disabled. This check needs a case with at
	// least one byte.
	EXPECT_EQ(iopHwReg8(IopHwStdout), c.bytes.back());
}

// A CR ends the line and the line feeds right after it are swallowed until another character
// arrives, so 41 42 0d 0a 0a 43 0a shows AB and C without an empty line between them.
INSTANTIATE_TEST_SUITE_P(Cases, IopConsoleTest,
	::testing::Values(ConsoleCase{"CrDropsFollowingLineFeeds", true, {0x41, 0x42, 0x0d, 0x0a, 0x0a, 0x43, 0x0a}, "AB\nC\n"},
		ConsoleCase{"Disabled", false, {0x41, 0x42, 0x0d, 0x0a}, ""},
		ConsoleCase{"NoLineEndYet", true, {0x41, 0x42}, ""}),
	[](const ::testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

TEST_F(IopHwTest, ConsoleLineOf1023BytesIsWrittenWithoutALineEnd)
{
	CapturedConsole console;
	iopConsoleLength = 0;
	iopConsoleAfterCr = false;
	ConsoleLogIOPout.Enabled = true;
	for (int i = 0; i < 1024; ++i)
		iopMemStore8(IopHwStdout, 'x');
	// The full buffer goes out without a line end and the 1024th byte waits in the next one, until
	// the line feed below releases it.
	EXPECT_EQ(console.Text(), std::string(1023, 'x'));
	iopMemStore8(IopHwStdout, 0x0a);
	ConsoleLogIOPout.Enabled = false;
	EXPECT_EQ(console.Text(), std::string(1023, 'x') + "x\n");
}

// A null name means the lookup must return null for that address and width.
struct NameCase
{
	uint32_t addr;
	int bits;
	const char* name;
};

class RegisterNameTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(RegisterNameTest, Names)
{
	const NameCase& c = GetParam();
	const char* got = iopHwRegisterName(c.addr, c.bits);
	if (!c.name)
		EXPECT_EQ(got, nullptr);
	else
		EXPECT_STREQ(got, c.name);
}

// The width is part of the lookup: 0x1f8010c4 names the size half for 16 bits and the whole BCR
// for 32.
INSTANTIATE_TEST_SUITE_P(Cases, RegisterNameTest,
	::testing::Values(NameCase{0x1f801048, 16, "SIO MODE"}, NameCase{0x1f801048, 32, "SIO_MODE+CTRL"},
		NameCase{0x1f8010c4, 16, "DMA4 BCR_size"}, NameCase{0x1f8010c4, 32, "DMA4 BCR"},
		NameCase{0x1f8010c6, 16, "[SPU]DMA4 BCR_count"}, NameCase{0x1f801114, 16, "CNT16_MODE"},
		NameCase{0x1f801116, 16, "Invalid Counter"}, NameCase{0x1f8014aa, 16, "CNT32_TARGET_hi"},
		NameCase{0x1f80380c, 8, "STDOUT"}, NameCase{0x1f808210, 32, "SIO2 param"},
		NameCase{0x1f808500, 32, "FW"}, NameCase{0x1f801d00, 16, "SPU2"}, NameCase{0x1f801090, 32, nullptr}));
}

namespace
{
struct DeviceCall
{
	char device;
	int bits;
	uint32_t addr, value;
	// Lets the recorded calls be compared as one vector, which also checks their order.
	bool operator==(const DeviceCall& o) const
	{
		return device == o.device && bits == o.bits && addr == o.addr && value == o.value;
	}
};
std::vector<DeviceCall> deviceCalls;

// Plugin pages and registers reach their plugin with the full address and the access width.
TEST_F(IopHwTest, DevicePagesReachTheirPlugins)
{
	deviceCalls.clear();
	dev9Plugin.write8 = [](uint32_t a, uint8_t v) { deviceCalls.push_back({'D', 8, a, v}); };
	dev9Plugin.write16 = [](uint32_t a, uint16_t v) { deviceCalls.push_back({'D', 16, a, v}); };
	dev9Plugin.write32 = [](uint32_t a, uint32_t v) { deviceCalls.push_back({'D', 32, a, v}); };
	dev9Plugin.read32 = [](uint32_t a) -> uint32_t { return a ^ 0xffffffff; };
	usbPlugin.write32 = [](uint32_t a, uint32_t v) { deviceCalls.push_back({'U', 32, a, v}); };
	fwPlugin.write32 = [](uint32_t a, uint32_t v) { deviceCalls.push_back({'F', 32, a, v}); };

	iopRegs.cop0[IopCop0::Status] |= IopStatusIsolateCache;  // does not hold device stores
	// The segment bits are stripped before the plugin sees the address, so 0xb0000004 arrives as
	// 0x10000004.
	iopMemStore8(0xb0000004, 0x12);
	iopMemStore16(0x10000006, 0x3456);
	iopMemStore32(0x1000fff0, 0x789abcde);
	iopMemStore16(0x1f80146e, 0x5555);
	iopMemStore8(0x1f80146e, 0x66);
	iopMemStore32(0x1f801604, 7);
	iopMemStore32(0x1f808410, 9);
	const std::vector<DeviceCall> expected = {{'D', 8, 0x10000004, 0x12}, {'D', 16, 0x10000006, 0x3456},
		{'D', 32, 0x1000fff0, 0x789abcde}, {'D', 16, 0x1f80146e, 0x5555}, {'D', 8, 0x1f80146e, 0x66},
		{'U', 32, 0x1f801604, 7}, {'F', 32, 0x1f808410, 9}};
	EXPECT_EQ(deviceCalls, expected);
	EXPECT_EQ(iopHwReg16(0x1f80146e), 0x5555);  // the 16-bit DEV9 write is also stored, the byte not
	// The address XORed with all ones, which proves the value came from the plugin's read
	// callback.
	EXPECT_EQ(iopMemLoad32(0x10000100), 0xeffffeffu);
	EXPECT_EQ(iopHwReg32(0x1f801604), 0u);
}
}
