// The vif_rules guest program: VIF0 and VIF1 chains for WL 0, MODE 3, the i-bit on the last
// command of a chain, FBRST.RST and MRK, NUM after an UNPACK without data, the w of V2-32 and V3-32
// rows and a fill walk whose CYCLE becomes CL 0. Its printed results are checked against values
// written here from those rules, with VIF1's rows interpreted, compiled and on the VU1 thread; so
// is vif_ibit's (an i-bit stop in the middle of a packet). Also built into the unpack tests
// (QN_GUEST_VIF_RULES_AS_UNPACK) under names of their own.
#include "Rig.h"
#include "TestSupport/ConsoleCapture.h"
#include "ee/R5900Interpreter.h"
#include "System/Base/Config.h"
#include "System/Base/TraceLog.h"
#include "vif/Vif.h"
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/Vu1Thread.h"
#include "x86/vif/VifUnpackCache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#ifdef QN_GUEST_VIF_RULES_AS_UNPACK
#define GuestVifRules UnpackGuestVifRules
#endif

namespace
{
enum class RowPath
{
	Interpreted,
	Compiled,
	Vu1Thread,
};

std::string word(const char* name, uint32_t v)
{
	char line[32];
	std::snprintf(line, sizeof(line), "%s %08X\n", name, v);
	return line;
}

// A line of rows, four fields each.
std::string rows(const char* name, std::initializer_list<uint32_t> fields)
{
	std::string line = std::string(name) + " ";
	for (uint32_t f : fields)
	{
		char hex[16];
		std::snprintf(hex, sizeof(hex), "%08X ", f);
		line += hex;
	}
	return line + "\n";
}

std::string expectedUnit(int u)
{
	constexpr uint32_t E = 0xEEEEEEEE;
	const uint32_t R0 = 0x100, R1 = 0x101, R2 = 0x102, R3 = 0x103;
	std::string out = u ? "U1\n" : "U0\n";
	out += word("wl0", 1);
	// 256 rows of ROW; on VU0 (256 rows in all) the later UNPACKs replace five of them with data
	// and COL (the ROW fill row and the kept rows stay ROW).
	out += word("rows", u ? 256 : 251);
	// CL 1, WL 0: one data row, then fill rows through cycle rows 1-3, the 5th and 6th row with
	// the 4th row's mask (kept).
	const uint32_t k0 = u ? E : R0, k1 = u ? E : R1, k2 = u ? E : R2, k3 = u ? E : R3;
	out += rows("cl1", {0x11, 0x12, 0x13, 0x14, R0, R1, R2, R3, 0x202, 0x202, 0x202, 0x202, k0, k1, k2, k3, k0, k1,
		k2, k3, k0, k1, k2, k3});
	// CL 0, WL 0: every row a fill row, COL of its cycle row.
	out += rows("cl0", {0x200, 0x200, 0x200, 0x200, 0x201, 0x201, 0x201, 0x201, 0x202, 0x202, 0x202, 0x202});
	// MODE 3: x, y, z stored as they are and copied into ROW; w from ROW.
	out += word("mode3", 1);
	out += rows("m3", {10, 20, 30, 4, 50, 60, 70, 4});
	out += rows("row", {50, 60, 70, 4});
	// The i-bit on the last command: the chain ends, STAT shows INT and VIS with FQC 0.
	out += word("inop", 1);
	out += word("stat", 0xC00);
	out += word("imask", 1);
	out += word("stat", 0xC00);
	out += word("mask", 0x1234);
	out += word("mrk", 0x40);
	out += word("mrk", 0);
	// NUM after an UNPACK of NUM 0 without data: VIF0's 8 bits read 0, VIF1 256.
	out += word("num0", 1);
	out += word("num", u ? 0x100 : 0);
	// 13 words left at the V2-32 data: w 0; 8 at the V3-32 data: the second element's w 0.
	out += rows("a", {0x31, 0x32, 0x31, 0, 0x33, 0x34, 0x33, 0, 0x41, 0x42, 0x43, 0x44, 0x44, 0x45, 0x46, 0});
	// 22 words left at the V2-32 data: w from the data; 17 at the V3-32 data: the first
	// element's w 0, the second's the MARK behind; V3-16: the low half of the MARK behind.
	out += rows("b", {0x51, 0x52, 0x51, 0x52, 0x53, 0x54, 0x53, 0x54, 0x61, 0x62, 0x63, 0, 0x64, 0x65, 0x66, 0x07001111,
		0x71, 0x72, 0x73, 0x74, 0x74, 0x75, 0x76, 0x2222});
	// The filling UNPACK whose CYCLE became CL 0 between its pieces ends with its last piece.
	out += word("fill", 1);
	out += word("num", 0);
	return out;
}

class GuestVifRules : public ::testing::TestWithParam<RowPath>
{
protected:
	void SetUp() override
	{
		savedCpu = g_emuConfig.Cpu;
		savedHacks = g_emuConfig.Speedhacks;
		savedVu1 = vu1Cpu;
		if (GetParam() == RowPath::Vu1Thread)
		{
			g_emuConfig.Cpu.Recompiler.UseMicroVU1 = true;
			g_emuConfig.Speedhacks.vuThread = true;
			if (!mvu1Cpu.IsReserved())
				mvu1Cpu.Reserve();
			mvu1Cpu.Reset();
			vu1Cpu = &mvu1Cpu;
		}
		vifUnpackRecompilerEnabled = GetParam() != RowPath::Interpreted;
	}
	void TearDown() override
	{
		vu1Thread.WaitForIdle();
		vifUnpackRecompilerEnabled = true;
		vu1Cpu = savedVu1;
		g_emuConfig.Cpu = savedCpu;
		g_emuConfig.Speedhacks = savedHacks;
	}

	// Runs the guest program on the EE interpreter; its printed lines against expected.
	void RunAndExpect(const char* name, const std::string& expected)
	{
		std::string error;
		ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_VIF_DIR) + "/" + name + ".elf", error)) << error;
		ASSERT_EQ(vu1ThreadInUse(), GetParam() == RowPath::Vu1Thread);
		ConsoleLogEEout.Enabled = true;
		ConsoleCapture capture;
		const Rig::RunResult result = Rig::Run(eeInterpCpu, false, 0, 50000000);
		ConsoleLogEEout.Enabled = false;
		ASSERT_EQ(result.stop, Rig::Stop::Break) << capture.RawText();
		EXPECT_EQ(capture.RawText(), expected);
		if (GetParam() != RowPath::Interpreted)
		{
			EXPECT_GT(nVif[0].compiled + nVif[1].compiled, 0u);
		}
	}

	CpuSettings savedCpu;
	SpeedhackSettings savedHacks;
	VuCpuProvider* savedVu1 = nullptr;
};

TEST_P(GuestVifRules, EachUnitLeavesWhatTheRulesSay)
{
	RunAndExpect("vif_rules", expectedUnit(0) + expectedUnit(1));
}

// vif_ibit: an i-bit stop in the middle of a normal-mode packet ends the channel as a whole
// packet (MADR 3 quadwords on, QWC 0, the DMAC and INTC bits), STAT INT, VIS and VPS 2 with FQC
// 0, the commands behind it not run; FBRST.STC runs them, the UNPACK among them.
std::string expectedIbitUnit(int u)
{
	std::string out = u ? "U1\n" : "U0\n";
	auto packet = [&](uint32_t stat, uint32_t mask) {
		out += word("end", 1) + word("madr", 0x30) + word("qwc", 0) + word("dmac", 1) + word("intc", 1);
		out += word("stat", stat) + word("mask", mask);
	};
	packet(0xC02, 0xAAAAAAAA);
	out += word("stc", 0) + word("mask", 0xCCCCCCCC);
	packet(0xC02, 0xFFFFFFFF);
	out += word("stc", 0) + word("mask", 0xCCCCCCCC);
	packet(0x840, 0xCCCCCCCC); // MARK: INT and MRK, no stop
	packet(0xC02, 0);
	out += word("row", 0xEEEEEEEE);
	out += word("stc", 0) + word("mask", 0);
	out += word("row", 0x61) + word("row", 0x64);
	return out;
}

TEST_P(GuestVifRules, IbitInTheMiddleOfAPacketEndsTheChannel)
{
	RunAndExpect("vif_ibit", expectedIbitUnit(0) + expectedIbitUnit(1));
}

INSTANTIATE_TEST_SUITE_P(Rows, GuestVifRules,
	::testing::Values(RowPath::Interpreted, RowPath::Compiled, RowPath::Vu1Thread),
	[](const ::testing::TestParamInfo<RowPath>& info) {
		return info.param == RowPath::Interpreted ? "Interpreted" : info.param == RowPath::Compiled ? "Compiled" : "Vu1Thread";
	});
} // namespace
