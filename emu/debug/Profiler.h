// Sampling profiler: the registry of generated-code ranges that every recompiler code
// reservation fills, the per-module counting of other samples, the periodic report and the
// sampling thread (which nothing in the emulator starts by itself).
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <pthread.h>
#include <vector>

// One range of host code (a registered source) or one host module that received samples.
struct ProfilerModule
{
	uintptr_t base = 0;
	uintptr_t end = 0;  // inclusive: base + size - 1
	uint32_t size = 0;
	wxString name;
	uint32_t hits = 0;

	// Fills base, size and end (and the file name when asked) from the module holding address.
	void SpanFromAddress(uintptr_t address, bool takeName);
	// "| name: share% |", the share of samples being hits * 100 / samples.
	wxString FormatLine(uint32_t samples) const;
};
using ProfilerSource = ProfilerModule;

// Set while the sampling thread runs.
extern std::atomic<bool> profilerActive;

// Adds a named range; nothing happens when a source of that name is already listed.
void profilerRegisterSource(const wxString& name, const void* base, uint32_t size);
// Removes the first source with that name; an unknown name changes nothing.
void profilerUnregisterSource(const wxString& name);
bool profilerHasSource(const wxString& name);
// The listed range of a source; false when none has that name.
bool profilerFindSource(const wxString& name, const void*& base, uint32_t& size);
// Counts a sample in the first source holding address; false when none holds it.
bool profilerCountInSources(uintptr_t address);
// Full path of the host module holding address into path; its length (0: no module).
size_t profilerModulePathOf(uintptr_t address, wxString& path);
// Counts a sample outside every source against its module ("[Unknown]" when none).
void profilerCountInModule(uintptr_t address);

// The module records of the samples since the last report, keyed by full path.
const std::map<wxString, ProfilerModule>& profilerModuleRecords();
void profilerClearModules();

// Which VU recompilers are in use: the report leaves out the lines of the ones that are not.
struct ProfilerVuChoice
{
	bool useMicroVu0;
	bool useMicroVu1;
};

// One sampling turn with the program counters of the sampled threads (second may be null):
// reports first when more than 500 turns were counted, then counts the main sample in the
// sources or else its module, and the second one in the sources only.
void profilerSampleTurn(uint32_t& turns, uintptr_t mainPc, const uintptr_t* secondPc, const ProfilerVuChoice& vu);
// Builds the report of the given turn count, prints it, resets all hit counts and clears the
// module records. Returns the printed text.
wxString profilerReport(uint32_t turns, const ProfilerVuChoice& vu);

// Sampling thread: every 5 ms reads the program counter of each sampled thread (by interrupting
// it with SIGPROF) and hands them to profilerSampleTurn, until profilerActive clears.
struct ProfilerThreads
{
	pthread_t main;
	bool hasSecond;
	pthread_t second;
	ProfilerVuChoice vu;
};
void* profilerThreadProc(void* threads);
// Starts the sampling thread over the given threads; false when it already runs or cannot start.
bool profilerStart(const ProfilerThreads& threads);
// Clears the running flag and waits for the sampling thread.
void profilerStop();
