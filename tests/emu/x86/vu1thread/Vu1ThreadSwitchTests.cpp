// The running machine with the "vuThread" setting changed while the VU1 picture guest runs: paused
// with programs still queued on the VU1 thread, or saved with the thread on and loaded with it off
// (and back). Every program the guest started runs once ("VU1 runs NN" counts them in VU1 memory),
// its rounds go on in order and its picture arrives in GS local memory.
#include "System/Base/Config.h"
#include "System/StateArchive.h"
#include "gs/GsStandInState.h"
#include "x86/microVU/Vu1Thread.h"

#include "RunningMachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string twoDigits(int n)
{
	return std::to_string(n / 10 % 10) + std::to_string(n % 10) + "\n";
}

class Vu1ThreadSwitch : public Vu1ThreadMachine
{
protected:
	Vu1ThreadSwitch() : Vu1ThreadMachine(QN_VU1_PICTURE_ROM) {}

	void SetUp() override
	{
		ASSERT_FALSE(folder.path.empty());
		Vu1ThreadMachine::SetUp();
	}

	size_t Rounds() const { return LinesStartingWith("VU1 picture ").size(); }

	// Paused, the setting changed, resumed; the machine runs on for two rounds.
	void SwitchThread(bool on)
	{
		QuarnConfig next = g_emuConfig;
		next.Speedhacks.vuThread = on;
		OnExecutor([&] {
			TheCoreThread.ChangeSettings(next);
			TheCoreThread.Resume();
		});
	}

	// Pauses once the VU1 thread runs a program (or after a while without one); without the thread
	// after a few milliseconds.
	void PauseWhileVu1Runs(int ms)
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		if (!g_emuConfig.Speedhacks.vuThread)
			std::this_thread::sleep_for(std::chrono::milliseconds(ms));
		else
			while (vu1Thread.IsIdle() && std::chrono::steady_clock::now() < deadline)
				std::this_thread::yield();
		OnExecutor([] { TheCoreThread.Pause(); });
	}

	// From the guest's first-th line on: "VU1 runs k" then "VU1 picture k", k counting up by one (a
	// state may have been saved between the two lines of a round), then the picture.
	void ExpectRoundsInOrder(size_t first = 0)
	{
		OnExecutor([] { TheCoreThread.Pause(); });
		const std::vector<std::string> texts = capture.RawTexts();
		ASSERT_LE(first, texts.size());
		int expected = -1;
		bool picture = false;
		size_t rounds = 0;
		for (size_t i = first; i < texts.size(); i++)
		{
			const std::string& line = texts[i];
			const bool isPicture = line.rfind("VU1 picture ", 0) == 0;
			if (!isPicture && line.rfind("VU1 runs ", 0) != 0)
				continue;
			const int n = std::atoi(line.c_str() + (isPicture ? 12 : 9));
			if (expected < 0)
				expected = n;
			else if (picture)
				ASSERT_TRUE(isPicture && n == expected) << "line " << i << ": " << line << " where round " << expected << " ends";
			else
				ASSERT_TRUE(!isPicture && n == expected) << "line " << i << ": " << line << " where round " << expected << " starts";
			picture = !isPicture;
			if (isPicture)
			{
				expected = (n + 1) % 100;
				rounds++;
			}
		}
		EXPECT_GE(rounds, 2u);
		std::vector<uint8_t> block;
		OnExecutor([&] { ThePluginManager.FreezeOut(PluginGS, block); });
		ASSERT_EQ(block.size(), sizeof(GsStandIn::State));
		const GsStandIn::State& gs = *reinterpret_cast<const GsStandIn::State*>(block.data());
		// Frame buffer 0 is 64 pixels wide (FBW 1).
		for (uint32_t n = 0; n < 32 * 32; n++)
		{
			uint32_t pixel;
			std::memcpy(&pixel, gs.mem + ((n / 32) * 64 + n % 32) * 4, 4);
			ASSERT_EQ(pixel, uint32_t(int32_t(float(n) * 16385.0f))) << "pixel " << n;
		}
	}

	TempFolder folder;
};

TEST_F(Vu1ThreadSwitch, OnAndOffWhileTheThreadRunsAProgram)
{
	OnExecutor([] { TheCoreThread.Resume(); });
	WaitForRounds(1);
	bool on = true;
	for (int i = 0; i < 12; i++)
	{
		PauseWhileVu1Runs(3 * i);
		on = !on;
		const size_t before = Rounds();
		SwitchThread(on);
		WaitForRounds(before + 2);
	}
	ExpectRoundsInOrder();
	EXPECT_EQ(LinesStartingWith("VU1 picture ")[0], "VU1 picture 00\n");
}

TEST_F(Vu1ThreadSwitch, SavedWithTheThreadOnLoadedWithItOffAndBack)
{
	const std::string file = folder.File("state.p2s");
	OnExecutor([] { TheCoreThread.Resume(); });
	WaitForRounds(2);
	for (const bool loadWith : {false, true})
	{
		SCOPED_TRACE(loadWith ? "saved with the thread off, loaded with it on" : "saved with the thread on, loaded with it off");
		PauseWhileVu1Runs(10);
		OnExecutor([&] { StateFile_SaveToFile(wxString::FromUTF8(file.c_str()), false); });
		const std::string atSave = LinesStartingWith("VU1 ").back();
		SwitchThread(loadWith);
		WaitForRounds(Rounds() + 2);
		OnExecutor([] { TheCoreThread.Pause(); });
		const size_t loadedFrom = capture.RawTexts().size();
		OnExecutor([&] { StateZip_ReadArchive(wxString::FromUTF8(file.c_str())); });
		OnExecutor([] { TheCoreThread.Resume(); });
		WaitForRounds(Rounds() + 3);
		ExpectRoundsInOrder(loadedFrom);
		// The loaded machine goes on from its saved point: the next round's line, or the one after it
		// when the save came in the middle of a line (the serial port's line buffer is the host's).
		const std::vector<std::string> texts = capture.RawTexts();
		std::string after;
		for (size_t i = loadedFrom; i < texts.size() && after.empty(); i++)
			if (texts[i].rfind("VU1 ", 0) == 0)
				after = texts[i];
		const bool pictureLast = atSave.rfind("VU1 picture ", 0) == 0;
		const int n = std::atoi(atSave.c_str() + (pictureLast ? 12 : 9));
		const std::string runs = "VU1 runs " + twoDigits(n + 1);
		const std::string picture = "VU1 picture " + twoDigits(pictureLast ? n + 1 : n);
		EXPECT_TRUE(after == (pictureLast ? runs : picture) || after == (pictureLast ? picture : runs))
			<< after << " after " << atSave;
		OnExecutor([] { TheCoreThread.Resume(); });
	}
}
} // namespace
