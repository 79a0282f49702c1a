// Sampling profiler: the source registry, the counting of a fed sample stream and its report,
// the sampling thread over a real thread, and the formatted file writer.
#include "debug/FilePrint.h"
#include "debug/Profiler.h"

#include "TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/log.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace
{
// Drives the profiler by feeding it addresses as samples, and once by letting its own thread
// sample a spinning one. These static arrays serve as code ranges: a sample inside a registered
// one counts for that source. Reports turn the counts into percentages of turns and clear them.
// Sources and module records belong to the process, so the fixture removes the fixed names and the
// records after each test. The last test covers formatted writes to a wxFFile.
alignas(64) uint8_t eeCode[4096];
alignas(64) uint8_t iopCode[4096];
alignas(64) uint8_t vuCode[4][256];

const ProfilerVuChoice bothMicroVu = {true, true};

class ProfilerTest : public ::testing::Test
{
protected:
	void TearDown() override
	{
		// Names a test did not register are harmless here; any other name must be unregistered by
		// the test itself.
		for (const wchar_t* name : {L"EErec", L"IOPrec", L"mVU0rec", L"mVU1rec", L"sVU0rec", L"sVU1rec"})
			profilerUnregisterSource(name);
		profilerClearModules();
	}
};

TEST_F(ProfilerTest, RegistrationKeepsTheFirstRangeAndUnregisteringTwiceIsHarmless)
{
	profilerRegisterSource(L"EErec", eeCode, sizeof(eeCode));
	profilerRegisterSource(L"EErec", iopCode, 16);
	const void* base = nullptr;
	uint32_t size = 0;
	ASSERT_TRUE(profilerFindSource(L"EErec", base, size));
	EXPECT_EQ(base, eeCode);
	EXPECT_EQ(size, sizeof(eeCode));
	EXPECT_FALSE(profilerHasSource(L"eerec")); // names compare case-sensitively

	// The range is inclusive of its last byte and nothing past it.
	EXPECT_TRUE(profilerCountInSources(reinterpret_cast<uintptr_t>(eeCode + sizeof(eeCode) - 1)));
	EXPECT_FALSE(profilerCountInSources(reinterpret_cast<uintptr_t>(eeCode + sizeof(eeCode))));

	profilerUnregisterSource(L"EErec");
	EXPECT_FALSE(profilerHasSource(L"EErec"));
	profilerUnregisterSource(L"EErec");
	EXPECT_FALSE(profilerHasSource(L"EErec"));
}

// Each thread counts while the other may be registering, so lookups can overlap insertions. The
// prefixes keep the two sets of 200 names apart, and a lost insertion shows as a missing name.
TEST_F(ProfilerTest, RegistrationFromTwoThreadsKeepsEveryName)
{
	auto worker = [](const char* prefix) {
		for (int i = 0; i < 200; ++i)
		{
			const wxString name = wxString::Format(L"%s%d", prefix, i);
			profilerRegisterSource(name, eeCode, 16);
			profilerCountInSources(reinterpret_cast<uintptr_t>(eeCode));
		}
	};
	std::thread a(worker, "A"), b(worker, "B");
	a.join();
	b.join();
	for (int i = 0; i < 200; ++i)
	{
		EXPECT_TRUE(profilerHasSource(wxString::Format(L"A%d", i)));
		EXPECT_TRUE(profilerHasSource(wxString::Format(L"B%d", i)));
		// TearDown does not know these names, so they are removed here.
		profilerUnregisterSource(wxString::Format(L"A%d", i));
		profilerUnregisterSource(wxString::Format(L"B%d", i));
	}
}

TEST_F(ProfilerTest, ReportWithoutSourcesHasOnlyTheTotal)
{
	ConsoleCapture capture;
	// No source has a hit, so 501 turns give 0.00%; the line goes both to the console and into the
	// returned text.
	const wxString text = profilerReport(501, bothMicroVu);
	EXPECT_EQ(text, L"Sampling Profiler Results:\n| Recs Total: 0.00% |\n\n");
	EXPECT_NE(capture.Text().find("| Recs Total: 0.00% |"), std::string::npos);
}

TEST_F(ProfilerTest, TwoThreadFeedSharesAreTakenOverTurns)
{
	profilerRegisterSource(L"EErec", eeCode, sizeof(eeCode));
	profilerRegisterSource(L"IOPrec", iopCode, sizeof(iopCode));
	const uintptr_t ee = reinterpret_cast<uintptr_t>(eeCode + 100);
	const uintptr_t iop = reinterpret_cast<uintptr_t>(iopCode + 8);
	uint32_t turns = 0;
	ConsoleCapture capture;
	// Both samples of a turn fall in EErec: 1002 hits over 501 turns are 200%, because shares are
	// taken over turns and not over samples.
	for (int i = 0; i < 501; ++i)
		profilerSampleTurn(turns, ee, &ee, bothMicroVu);
	EXPECT_EQ(turns, 501u);
	EXPECT_TRUE(capture.Text().empty()); // the report comes with the next turn

	// Turn 502 prints the report before it counts its own samples, so IOPrec still reads 0.00%;
	// the turn count restarts and this turn makes it 1.
	profilerSampleTurn(turns, ee, &iop, bothMicroVu);
	EXPECT_EQ(turns, 1u);
	EXPECT_NE(capture.Text().find("| EErec: 200.00% || IOPrec: 0.00% || Recs Total: 200.00% |"), std::string::npos)
		<< capture.Text();

	// Hit counts restart after a report: one turn so far, EE main sample and IOP second sample.
	const wxString text = profilerReport(turns, bothMicroVu);
	EXPECT_NE(text.Find(L"| EErec: 100.00% || IOPrec: 100.00% || Recs Total: 200.00% |"), wxNOT_FOUND) << text;
}

struct VuChoiceCase
{
	ProfilerVuChoice vu;
	const wchar_t* codeList;
};

class ProfilerVuChoiceTest : public ProfilerTest, public ::testing::WithParamInterface<VuChoiceCase>
{
};

TEST_P(ProfilerVuChoiceTest, UnusedVuRecompilersAreLeftOutButCounted)
{
	const wchar_t* names[4] = {L"mVU0rec", L"mVU1rec", L"sVU0rec", L"sVU1rec"};
	for (int i = 0; i < 4; ++i)
		profilerRegisterSource(names[i], vuCode[i], sizeof(vuCode[i]));
	uint32_t turns = 0;
	for (int i = 0; i < 4; ++i)
	{
		const uintptr_t pc = reinterpret_cast<uintptr_t>(vuCode[i]);
		// A null second address feeds one sample a turn, so each range ends with one hit in four
		// turns, 25%.
		profilerSampleTurn(turns, pc, nullptr, GetParam().vu);
	}
	ConsoleCapture capture;
	const wxString text = profilerReport(turns, GetParam().vu);
	EXPECT_EQ(text, wxString(L"Sampling Profiler Results:\n") + GetParam().codeList + L"\n\n");
}

// Each flag shows or hides its own mVU entry, but the two sVU entries vanish only when both flags
// are set. Hidden hits stay in the total: with both set, 25% and 25% are listed beside 100%.
INSTANTIATE_TEST_SUITE_P(Choices, ProfilerVuChoiceTest, ::testing::Values(
	VuChoiceCase{{true, true}, L"| mVU0rec: 25.00% || mVU1rec: 25.00% || Recs Total: 100.00% |"},
	VuChoiceCase{{true, false}, L"| mVU0rec: 25.00% || sVU0rec: 25.00% || sVU1rec: 25.00% || Recs Total: 100.00% |"},
	VuChoiceCase{{false, true}, L"| mVU1rec: 25.00% || sVU0rec: 25.00% || sVU1rec: 25.00% || Recs Total: 100.00% |"},
	VuChoiceCase{{false, false}, L"| sVU0rec: 25.00% || sVU1rec: 25.00% || Recs Total: 100.00% |"}));

TEST_F(ProfilerTest, SamplesOutsideSourcesCountByModule)
{
	void* anon = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(anon, MAP_FAILED);
	const uintptr_t inExecutable = reinterpret_cast<uintptr_t>(&profilerReport); // code of the test program
	// An anonymous mapping has no file behind it, so its sample goes to [Unknown]; it stays mapped
	// until it has been counted.
	profilerCountInModule(reinterpret_cast<uintptr_t>(anon));
	profilerCountInModule(inExecutable);
	profilerCountInModule(inExecutable);
	munmap(anon, 4096);

	const auto& modules = profilerModuleRecords();
	ASSERT_EQ(modules.size(), 2u);
	const auto unknown = modules.find(L"[Unknown]");
	ASSERT_NE(unknown, modules.end());
	EXPECT_EQ(unknown->second.name, L"[Unknown]");
	EXPECT_EQ(unknown->second.hits, 1u);

	wxString path;
	ASSERT_GT(profilerModulePathOf(inExecutable, path), 0u);
	const auto exe = modules.find(path);
	ASSERT_NE(exe, modules.end());
	EXPECT_EQ(exe->second.hits, 2u);
	EXPECT_EQ(exe->second.name, L"debug_tests");
	EXPECT_LE(exe->second.base, inExecutable);
	EXPECT_GE(exe->second.end, inExecutable);
	// The end is the last byte of the module, not one past it: base 0x1000 and size 0x1000 give
	// 0x1fff.
	EXPECT_EQ(exe->second.end, exe->second.base + exe->second.size - 1);

	// Modules are listed by hits, highest first, and the map is emptied.
	ConsoleCapture capture;
	// Two hits and one hit over the 4 turns passed in give 50% and 25%.
	const wxString text = profilerReport(4, bothMicroVu);
	EXPECT_NE(text.Find(L"| debug_tests: 50.00% || [Unknown]: 25.00% |"), wxNOT_FOUND) << text;
	EXPECT_TRUE(profilerModuleRecords().empty());
}

TEST_F(ProfilerTest, SamplingThreadReadsTheProgramCounterOfARunningThread)
{
	std::atomic<bool> stop{false};
	std::atomic<uint32_t> spins{0};
	std::thread busy([&] {
		while (!stop.load(std::memory_order_relaxed))
			spins.fetch_add(1, std::memory_order_relaxed);
	});
	ProfilerThreads threads{};
	// The handle must name a live thread while the sampler runs, so busy is joined only after the
	// last stop in the loop.
	threads.main = busy.native_handle();
	threads.vu = bothMicroVu;
	ConsoleCapture capture;
	// A busy host (or helgrind) may let no sample through in a given span, and a report clears the
	// counts: the sampler runs span after span until one has counted the thread. The records are
	// read only while it is stopped. The deadline only guards against a hang.
	uint32_t hits = 0;
	bool refused = true;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
	while (hits == 0 && std::chrono::steady_clock::now() < deadline)
	{
		ASSERT_TRUE(profilerStart(threads));
		// One accepted second start turns refused false for good, and the short circuit then skips
		// further attempts.
		refused = refused && !profilerStart(threads); // one sampler at a time
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		profilerStop();
		EXPECT_FALSE(profilerActive.load());
		for (const auto& entry : profilerModuleRecords())
			hits += entry.second.hits;
	}
	stop = true;
	busy.join();
	EXPECT_TRUE(refused);
	EXPECT_GT(hits, 0u);
	profilerStop(); // stopping a stopped profiler does nothing
}

TEST(FilePrint, WritesTheTextWithoutTerminatorAndReportsShortWrites)
{
	char path[] = "/tmp/quarn-ffile-XXXXXX";
	const int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	close(fd);
	{
		wxFFile file(path, "w");
		ASSERT_TRUE(file.IsOpened());
		// Five letters, a space, eight hex digits, a colon and -3 make 17 bytes; a written
		// terminator would make the read below return 18.
		EXPECT_TRUE(ffilePrintf(file, "%s %08x:%d", "block", 0xbfc00000u, -3));
	}
	{
		wxFFile file(path, "r");
		char buf[64] = {};
		EXPECT_EQ(file.Read(buf, sizeof(buf)), 17u);
		EXPECT_STREQ(buf, "block bfc00000:-3");
	}
	{
		wxLogNull quiet;
		wxFFile file(path, "r");
		// The file is open for reading, so the write fails; wxLogNull keeps the error out of the
		// log.
		EXPECT_FALSE(ffilePrintf(file, "%d", 42));
	}
	std::remove(path);
}
} // namespace
