// Activity tests and formatted writes of the EE and IOP trace-log sources.
#include "iop/IopCpu.h"
#include "System/Base/Config.h"
#include "ee/R5900.h"
#include "System/Base/TraceLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
	struct ActiveCase
	{
		const char* what;
		uint8_t enabled;
		// Bit 0 is the unit's own switch as well as its group 0; bits 1 to 3 turn on groups 1 to
		// 3. With bit 0 clear the whole unit is silent, so 0x0E gives nothing and 0x05 gives
		// groups 0 and 2.
		uint32_t eeBits, iopBits;
		bool ownFlag;
		// Expected for an EE source of each group, then an IOP source of each group.
		bool ee[4], iop[4];
	};

	class TraceActiveTest : public ::testing::TestWithParam<ActiveCase>
	{
	};

	// One source of each unit and group.
	UnitTraceSource* const EeByGroup[4] = {&eeTraceSources[EeTraceMemory], &eeTraceSources[EeTraceCOP0],
		&eeTraceSources[EeTraceIPU], &eeTraceSources[EeTraceCounters]};
	// The position in each array is the group's bit number in the mask. Memory tracing sits in
	// group 0 for the EE but in group 1 for the IOP.
	UnitTraceSource* const IopByGroup[4] = {&iopTraceSources[IopTracePad], &iopTraceSources[IopTraceMemory],
		&iopTraceSources[IopTraceHwRegs], &iopTraceSources[IopTraceCDVD]};
}

TEST_P(TraceActiveTest, Table)
{
	const ActiveCase& c = GetParam();
	// The settings and the Enabled flags are globals that outlive the test, so every activity test
	// sets what it depends on.
	g_emuConfig.Trace = TraceLogSettings{c.enabled, c.eeBits, c.iopBits};
	for (int g = 0; g < 4; g++)
	{
		EeByGroup[g]->Enabled = c.ownFlag;
		IopByGroup[g]->Enabled = c.ownFlag;
		EXPECT_EQ(EeByGroup[g]->IsActive(), c.ee[g]) << c.what << ", EE group " << g;
		EXPECT_EQ(IopByGroup[g]->IsActive(), c.iop[g]) << c.what << ", IOP group " << g;
	}
}

// The expected arrays are the low four mask bits, gated by the master switch, the source's own
// flag and bit 0. For example 0x0B gives groups 0, 1 and 3.
INSTANTIATE_TEST_SUITE_P(Cases, TraceActiveTest,
	::testing::Values(
		ActiveCase{"master switch off", 0, 0xF, 0xF, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
		ActiveCase{"own flag off", 1, 0xF, 0xF, false, {0, 0, 0, 0}, {0, 0, 0, 0}},
		ActiveCase{"unit switch off", 1, 0x0E, 0x0E, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
		ActiveCase{"general only", 1, 0x01, 0x00, true, {1, 0, 0, 0}, {0, 0, 0, 0}},
		ActiveCase{"general and registers", 1, 0x05, 0x00, true, {1, 0, 1, 0}, {0, 0, 0, 0}},
		ActiveCase{"high bits ignored", 1, 0xFFFFFFF0, 0xFFFFFFF0, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
		ActiveCase{"IOP mask alone", 1, 0x00, 0x0B, true, {0, 0, 0, 0}, {1, 1, 0, 1}},
		ActiveCase{"everything", 1, 0x0F, 0x0F, true, {1, 1, 1, 1}, {1, 1, 1, 1}}));

TEST(TraceActive, MemorySourcesDifferByUnit)
{
	// Only group 0 is on in both units, which is enough for the EE source and not for the IOP one.
	g_emuConfig.Trace = TraceLogSettings{1, 0x01, 0x01};
	eeTraceSources[EeTraceMemory].Enabled = true;
	iopTraceSources[IopTraceMemory].Enabled = true;
	EXPECT_TRUE(eeTraceSources[EeTraceMemory].IsActive());
	EXPECT_FALSE(iopTraceSources[IopTraceMemory].IsActive());
}

TEST(TraceActive, SifSourceUsesItsFlagAlone)
{
	// Master switch and both masks are off, yet the SIF source follows its own flag.
	g_emuConfig.Trace = TraceLogSettings{0, 0, 0};
	sifTraceSource.Enabled = true;
	EXPECT_TRUE(sifTraceSource.IsActive());
	sifTraceSource.Enabled = false;
	EXPECT_FALSE(sifTraceSource.IsActive());
}

namespace
{
	class TraceWriteTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// A temporary file takes the log's place, and the fixed pc and cycle below make the
			// line prefixes predictable.
			emuLogFile = std::tmpfile();
			ASSERT_NE(emuLogFile, nullptr);
			cpuRegs.pc = 0x00100008;
			cpuRegs.cycle = 0x1234;
		}
		void TearDown() override
		{
			std::fclose(emuLogFile);
			// The pointer is cleared so that later writes do not reach a closed file.
			emuLogFile = nullptr;
		}
		std::string logged()
		{
			// Rewinding flushes what was written and moves to the start. Call this after the last
			// write of the test.
			std::rewind(emuLogFile);
			std::string text;
			int ch;
			while ((ch = std::fgetc(emuLogFile)) != EOF)
				text += static_cast<char>(ch);
			return text;
		}
	};
}

TEST_F(TraceWriteTest, LinePrefixPadsAndShowsPcAndCycle)
{
	// Write returns false even though the line is written, so the result does not tell whether it
	// was. Source names are padded to four characters ("EE  "), and the VIF code source puts
	// "vifCode_" before its text.
	EXPECT_FALSE(eeTraceSources[EeTraceCounters].Write("abc"));
	EXPECT_FALSE(eeTraceSources[EeTraceBios].Write("%s-%d", "x", 7));
	EXPECT_FALSE(eeTraceSources[EeTraceVIFcodes].Write("MSCAL"));
	EXPECT_EQ(logged(),
		"eCnt(00100008 00001234): abc\n"
		"EE  (00100008 00001234): x-7\n"
		"VIF (00100008 00001234): vifCode_MSCAL\n");
}

TEST_F(TraceWriteTest, IopSourcesShowTheIopPcAndCycle)
{
	// IOP sources take pc and cycle from iopRegs; the EE values from SetUp must not show up in the
	// line.
	iopRegs.pc = 0xBFC00010;
	iopRegs.cycle = 0xABCDEF;
	iopTraceSources[IopTraceCDVD].Write("read");
	EXPECT_EQ(logged(), "CDVD(bfc00010 00abcdef): read\n");
}

TEST_F(TraceWriteTest, EmptyTextStillWritesPrefixAndLineEnd)
{
	const char* empty = "";
	eeTraceSources[EeTraceCounters].Write("%s", empty);
	EXPECT_EQ(logged(), "eCnt(00100008 00001234): \n");
}

TEST(TraceWrite, WithoutLogNothingIsWritten)
{
	// A null log has to be tolerated: Write returns false without touching a stream.
	emuLogFile = nullptr;
	EXPECT_FALSE(eeTraceSources[EeTraceCounters].Write("abc"));
}
