// Savestates of a machine that reads its disc: the CDVD reads ROM (tests/guest/vm), whose IOP
// program reads the same sectors round after round, saved at some point of its reads under one set
// of engines and loaded after the other set has run it on. The loaded machine reads on from where
// it was saved, and every sector arrives as the image holds it.
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"

#include "RunningMachine.h"

#include "System/Base/Config.h"
#include "System/StateArchive.h"
#include "cdvd/CdvdApi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Case
{
	const char* name;
	bool saveOnRecompilers, loadOnRecompilers;
	int savedAfterMs;  // how long past the first lines the machine reads before the save
};

void useRecompilers(QuarnConfig& config, bool on)
{
	CpuSettings::RecompilerOptions& rec = config.Cpu.Recompiler;
	rec.EnableEE = rec.EnableIOP = rec.EnableVU0 = rec.EnableVU1 = on;
}

// The program's lines, round after round: sectors 16 and 17 carry volume descriptors, 64 lies
// inside the image and 4096 past its end.
const std::vector<std::string> roundLines = {
	"CDVD read 00000010: error 00, CD001",
	"CDVD read 00000011: error 00, CD001",
	"CDVD read 00000040: error 00, -----",
	"CDVD read 00001000: error 01, -----",
	"CDVD reads done",
};

class DiscState : public ::testing::TestWithParam<Case>, public CapturedMachine
{
protected:
	void SetUp() override
	{
		ASSERT_FALSE(folder.path.empty());
		const std::string tree = folder.File("tree");
		ASSERT_EQ(std::system(("mkdir -p " + shellQuote(tree) + " && head -c 200000 /dev/zero > " +
								  shellQuote(tree + "/DATA.BIN") + " && " + shellQuote(QUARN_GENISOIMAGE) + " -quiet -o " +
								  shellQuote(iso) + " " + shellQuote(tree))
								 .c_str()),
			0);
		g_emuConfig.Cpu = CpuSettings();
		useRecompilers(g_emuConfig, GetParam().saveOnRecompilers);
		SetUpRom(QN_CDVD_READS_ROM);
		ConsoleLogIOPout.Enabled = true;
		cdvdSelectSource(CdvdSourceIso);
		cdvdSetSourceFile(wxString::FromUTF8(iso.c_str()));
	}

	void TearDown() override
	{
		ConsoleLogIOPout.Enabled = false;
		TearDownRom();
		g_emuConfig = saved;
	}

	// The program's lines so far, without their line feeds.
	std::vector<std::string> Reads() const
	{
		std::vector<std::string> lines = LinesStartingWith("CDVD read");
		for (std::string& line : lines)
			if (!line.empty() && line.back() == '\n')
				line.pop_back();
		return lines;
	}

	TempFolder folder;
	const std::string iso = folder.File("disc.iso");
	const QuarnConfig saved = g_emuConfig;
};

TEST_P(DiscState, ASaveWhileTheDiscIsReadGoesOnReadingFromThere)
{
	const Case& c = GetParam();
	const std::string file = folder.File("state.p2s");
	OnExecutor([] { TheCoreThread.Resume(); });
	WaitForLines("CDVD read", 2);
	std::this_thread::sleep_for(std::chrono::milliseconds(c.savedAfterMs));
	OnExecutor([] { TheCoreThread.Pause(); });
	const size_t atSave = Reads().size();
	OnExecutor([&] { StateFile_SaveToFile(wxString::FromUTF8(file.c_str()), false); });

	QuarnConfig other = g_emuConfig;
	useRecompilers(other, c.loadOnRecompilers);
	OnExecutor([&] {
		TheCoreThread.ChangeSettings(other);
		TheCoreThread.Resume();
	});
	WaitForLines("CDVD read", atSave + 7);
	OnExecutor([] { TheCoreThread.Pause(); });
	const size_t beforeLoad = Reads().size();
	OnExecutor([&] {
		StateZip_ReadArchive(wxString::FromUTF8(file.c_str()));
		TheCoreThread.Resume();
	});
	WaitForLines("CDVD read", beforeLoad + 11);
	OnExecutor([] { TheCoreThread.Pause(); });

	const std::vector<std::string> reads = Reads();
	for (size_t i = 0; i < beforeLoad; i++)
		ASSERT_EQ(reads[i], roundLines[i % roundLines.size()]) << "before the load, line " << i;
	// After the load the lines go on from the saved machine's last one.
	for (size_t i = beforeLoad; i < reads.size(); i++)
		ASSERT_EQ(reads[i], roundLines[(atSave + i - beforeLoad) % roundLines.size()]) << "after the load, line " << i;
}

INSTANTIATE_TEST_SUITE_P(Engines, DiscState,
	::testing::Values(Case{"interpreters_to_recompilers", false, true, 0}, Case{"recompilers_to_interpreters", true, false, 7},
		Case{"recompilers", true, true, 13}, Case{"interpreters", false, false, 3}, Case{"recompilers_late", true, true, 29}),
	[](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
} // namespace
