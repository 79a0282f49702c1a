// Savestates across engines: the VU1 picture guest saved while it runs under one set of CPU
// providers and loaded under another (interpreters, recompilers, microVU or superVU, the VU1
// thread, the EE cache). The loaded machine is the saved one byte for byte, and it goes on where it
// was saved: its lines continue in order and its picture arrives in GS local memory.
#include "TestSupport/Files.h"

#include "RunningMachine.h"

#include "System/Base/Config.h"
#include "System/Base/FreezeStream.h"
#include "System/StateArchive.h"
#include "gs/GsStandInState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
enum class Vu
{
	Interp,
	Micro,
	Super
};

struct Engines
{
	const char* name;
	bool ee, iop;
	Vu vu0, vu1;
	bool vuThread, eeCache;

	void Apply(QuarnConfig& config) const
	{
		CpuSettings::RecompilerOptions& rec = config.Cpu.Recompiler;
		rec.EnableEE = ee;
		rec.EnableIOP = iop;
		rec.EnableEECache = eeCache;
		rec.EnableVU0 = vu0 != Vu::Interp;
		rec.UseMicroVU0 = vu0 != Vu::Super;
		rec.EnableVU1 = vu1 != Vu::Interp;
		rec.UseMicroVU1 = vu1 != Vu::Super;
		config.Speedhacks.vuThread = vuThread;
	}
};

const Engines interpreters{"interpreters", false, false, Vu::Interp, Vu::Interp, false, false};
const Engines recompilers{"recompilers", true, true, Vu::Micro, Vu::Micro, false, false};
const Engines vuThread{"microVU1 thread", true, true, Vu::Micro, Vu::Micro, true, false};
const Engines superVu{"superVU", true, true, Vu::Super, Vu::Super, false, false};
const Engines eeCache{"interpreters with the EE cache", false, false, Vu::Interp, Vu::Interp, false, true};
const Engines mixed{"EE rec, IOP interp, superVU0, microVU1 thread", true, false, Vu::Super, Vu::Micro, true, false};

struct Case
{
	Engines save, load;
	int savedAfterMs;  // how long past the first round the machine runs before the save
};

class CrossEngineState : public ::testing::TestWithParam<Case>, public CapturedMachine
{
protected:
	void SetUp() override
	{
		ASSERT_FALSE(folder.path.empty());
		g_emuConfig.Cpu = CpuSettings();
		GetParam().save.Apply(g_emuConfig);
		SetUpRom(QN_VU1_PICTURE_ROM);
	}

	void TearDown() override
	{
		TearDownRom();
		g_emuConfig = saved;
	}

	// The round numbers of the guest's "VU1 picture NN" lines so far.
	std::vector<int> Rounds() const
	{
		std::vector<int> rounds;
		for (const std::string& line : LinesStartingWith("VU1 picture "))
			rounds.push_back(std::atoi(line.c_str() + 12));
		return rounds;
	}
	void WaitForRounds(size_t n) { WaitForLines("VU1 picture ", n); }

	// The whole machine as bytes (on the executor, with the machine held).
	std::vector<uint8_t> Machine()
	{
		std::vector<uint8_t> bytes;
		OnExecutor([&] {
			SafeArray<uint8_t> buffer;
			StateSaver(buffer).FreezeEverything();
			bytes.assign(buffer.GetPtr(), buffer.GetPtr() + buffer.GetSizeInBytes());
		});
		return bytes;
	}

	std::unique_ptr<GsStandIn::State> GsState()
	{
		std::vector<uint8_t> block;
		OnExecutor([&] { ThePluginManager.FreezeOut(PluginGS, block); });
		auto state = std::make_unique<GsStandIn::State>();
		EXPECT_EQ(block.size(), sizeof(GsStandIn::State));
		std::memcpy(state.get(), block.data(), std::min(block.size(), sizeof(GsStandIn::State)));
		return state;
	}

	// The offset of a 32-byte section tag in a machine's bytes (the size when there is none).
	static size_t FindTag(const std::vector<uint8_t>& bytes, const char* name)
	{
		char tag[32] = {};
		std::strncpy(tag, name, sizeof(tag) - 1);
		const auto at = std::search(bytes.begin(), bytes.end(), tag, tag + sizeof(tag));
		return size_t(at - bytes.begin());
	}

	TempFolder folder;
	const QuarnConfig saved = g_emuConfig;
};

TEST_P(CrossEngineState, LoadsTheSavedMachineAndGoesOnFromThere)
{
	const Case& c = GetParam();
	const std::string file = folder.File("state.p2s");
	OnExecutor([] { TheCoreThread.Resume(); });
	WaitForRounds(1);
	std::this_thread::sleep_for(std::chrono::milliseconds(c.savedAfterMs));
	OnExecutor([] { TheCoreThread.Pause(); });
	const size_t roundsAtSave = Rounds().size();
	const std::vector<uint8_t> atSave = Machine();
	OnExecutor([&] { StateFile_SaveToFile(wxString::FromUTF8(file.c_str()), false); });

	// The other engines take over (and run the machine on), then the state comes back.
	QuarnConfig other = g_emuConfig;
	c.load.Apply(other);
	OnExecutor([&] {
		TheCoreThread.ChangeSettings(other);
		TheCoreThread.Resume();
	});
	WaitForRounds(roundsAtSave + 2);
	OnExecutor([] { TheCoreThread.Pause(); });
	const size_t beforeLoad = Rounds().size();
	OnExecutor([&] { StateZip_ReadArchive(wxString::FromUTF8(file.c_str())); });
	const std::vector<uint8_t> loaded = Machine();
	// The GIF unit's section starts with the VU1 thread's mode of the machine that saved it, and a
	// PATH1 fed by the VU1 thread keeps the packets sent so far in its buffer: with the thread on
	// either side only the rest of the machine is compared byte for byte.
	const size_t gifStart = FindTag(atSave, "Gif Unit");
	ASSERT_EQ(FindTag(loaded, "Gif Unit"), gifStart);
	ASSERT_LT(gifStart, atSave.size());
	const std::vector<uint8_t>* sides[2] = {&atSave, &loaded};
	std::vector<uint8_t> compared[2];
	for (int side = 0; side < 2; side++)
	{
		const std::vector<uint8_t>& bytes = *sides[side];
		const size_t gifEnd = FindTag(bytes, "GIFdma");
		ASSERT_LT(gifEnd, bytes.size());
		compared[side].assign(bytes.begin(), bytes.begin() + gifStart);
		if (!c.save.vuThread && !c.load.vuThread)
			compared[side].insert(compared[side].end(), bytes.begin() + gifStart + 33, bytes.begin() + gifEnd);
		compared[side].insert(compared[side].end(), bytes.begin() + gifEnd, bytes.end());
	}
	ASSERT_EQ(compared[1].size(), compared[0].size());
	const auto differ = std::mismatch(compared[0].begin(), compared[0].end(), compared[1].begin());
	EXPECT_TRUE(differ.first == compared[0].end())
		<< "the loaded machine differs from the saved one at compared byte " << (differ.first - compared[0].begin());

	// From the saved point on: the next rounds in order, and the picture.
	OnExecutor([] { TheCoreThread.Resume(); });
	WaitForRounds(beforeLoad + 3);
	OnExecutor([] { TheCoreThread.Pause(); });
	const std::vector<int> all = Rounds();
	const std::vector<int> rounds(all.begin() + beforeLoad, all.end());
	ASSERT_GE(rounds.size(), 3u);
	EXPECT_TRUE(rounds[0] == int(roundsAtSave) || rounds[0] == int(roundsAtSave) + 1)
		<< "first round after the load " << rounds[0] << ", " << roundsAtSave << " before the save";
	for (size_t i = 1; i < rounds.size(); i++)
		EXPECT_EQ(rounds[i], rounds[i - 1] + 1) << i;
	const std::unique_ptr<GsStandIn::State> gs = GsState();
	// Frame buffer 0 is 64 pixels wide (FBW 1).
	for (uint32_t n = 0; n < 32 * 32; n++)
	{
		uint32_t pixel;
		std::memcpy(&pixel, gs->mem + ((n / 32) * 64 + n % 32) * 4, 4);
		ASSERT_EQ(pixel, uint32_t(int32_t(float(n) * 16385.0f))) << "pixel " << n;
	}
}

const Case cases[] = {
	{interpreters, vuThread, 0},
	{vuThread, interpreters, 30},
	{recompilers, superVu, 10},
	{superVu, vuThread, 50},
	{eeCache, recompilers, 20},
	{mixed, interpreters, 5},
	{vuThread, mixed, 80},
	{interpreters, eeCache, 40},
};

INSTANTIATE_TEST_SUITE_P(Engines, CrossEngineState, ::testing::ValuesIn(cases),
	[](const ::testing::TestParamInfo<Case>& info) {
		std::string name = std::string(info.param.save.name) + " to " + info.param.load.name;
		for (char& ch : name)
			if (!std::isalnum(static_cast<unsigned char>(ch)))
				ch = '_';
		return name + "_" + std::to_string(info.index);
	});
} // namespace
