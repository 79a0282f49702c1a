// The whole machine: each bundled ROM booted with the stand-in plugins and the frame limiter off,
// run for a fixed number of vsyncs under each set of CPU providers, three times over in one boot.
// Prints vsyncs per host second of the fastest of the three and that over the console's rate, the
// CPU time of each machine thread in it, and where the core thread (and the VU1 thread) spent its
// time: the three hottest pieces of code by sampling (host functions from the program's symbol
// table, generated code by its reservation) and the share of the IOP event test. Everything the
// machine writes goes to a temporary folder. Figures, no verdict.
// Under valgrind the first run has one window, counted by the core thread itself, and the process
// ends with it: the thread zeroes callgrind's counts at one vsync start, and at the start the
// window's count of vsyncs later dumps them (named after the ROM and providers) and exits. Host
// instructions per vsync are then counts a loaded host does not change: callgrind's window, or
// the difference of two runs' totals under another tool (scripts/compare-machine-bench.sh).
//   machine-bench [vsyncs] [ROM or provider set name...]
#include "QuietConsole.h"

#include "System/Base/Config.h"
#include "System/CoreThread.h"
#include "System/CpuProviderPack.h"
#include "System/Executor.h"
#include "System/PluginManager.h"
#include "System/Base/VmCoreHooks.h"
#include "cdvd/CdvdApi.h"
#include "debug/Profiler.h"
#include "emitter/x86cpu.h"
#include "gs/GsRegs.h"
#include "hw/Counters.h"
#include "sio/SioOptions.h"

#include "TestSupport/BiosSettings.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

#include <sys/syscall.h>

#include <valgrind/callgrind.h>

namespace
{
struct Rom
{
	const char* name;
	const char* file;
	bool disc;  // boots with a disc image made for it
};
const Rom roms[] = {
	{"demo", QUARN_BENCH_DEMO_ROM, false},
	{"VU1 picture", QUARN_BENCH_VU1_PICTURE_ROM, false},
	{"CDVD reads", QUARN_BENCH_CDVD_READS_ROM, true},
};

struct ProviderSet
{
	const char* name;
	bool recompilers;
	bool microVu;
	bool vuThread;
};
const ProviderSet providerSets[] = {
	{"interpreters", false, false, false},
	{"recompilers, microVU", true, true, false},
	{"recompilers, superVU", true, false, false},
	{"recompilers, microVU1 on the VU1 thread", true, true, true},
};

// --- Sampling: a CPU-time timer per sampled thread sends it a signal whose handler keeps its pc ---

constexpr size_t MaxSamples = 1 << 20;
struct SampleBuffer
{
	pid_t tid = 0;
	std::atomic<uint32_t> count{0};
	uintptr_t pcs[MaxSamples];
};
SampleBuffer* sampleBuffers[2];

void onSample(int, siginfo_t*, void* context)
{
	const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
	const uintptr_t pc = static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EIP]);
	for (SampleBuffer* b : sampleBuffers)
	{
		if (b && b->tid == tid)
		{
			const uint32_t i = b->count.load(std::memory_order_relaxed);
			if (i < MaxSamples)
			{
				b->pcs[i] = pc;
				b->count.store(i + 1, std::memory_order_relaxed);
			}
		}
	}
}

struct ThreadSampler
{
	timer_t timer{};
	bool armed = false;

	// Every quarter millisecond of the thread's own CPU time.
	bool Start(pid_t tid)
	{
		// The kernel's CPU clock of one thread: MAKE_THREAD_CPUCLOCK(tid, CPUCLOCK_SCHED).
		const clockid_t clock = static_cast<clockid_t>((~static_cast<uint32_t>(tid) << 3) | 6);
		sigevent ev{};
		ev.sigev_notify = SIGEV_THREAD_ID;
		ev.sigev_signo = SIGRTMIN + 3;
		ev._sigev_un._tid = tid;
		if (timer_create(clock, &ev, &timer) != 0)
			return false;
		itimerspec period{};
		period.it_interval.tv_nsec = period.it_value.tv_nsec = 250000;
		armed = timer_settime(timer, 0, &period, nullptr) == 0;
		return armed;
	}
	void Stop()
	{
		if (armed)
			timer_delete(timer);
		armed = false;
	}
};

// --- Symbols: the program's own symbol table, shared objects by name, generated code by reservation ---

struct Symbol
{
	uintptr_t start, end;
	std::string name;
};
std::vector<Symbol> symbols;

std::string shortName(const char* raw)
{
	std::string name = raw;
	const size_t dot = name.find('.');
	if (dot != std::string::npos && dot > 0)
		name.erase(dot);  // .lto_priv.0, .constprop.0, .part.0, .isra.0
	int status = 0;
	char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
	if (status == 0 && demangled)
	{
		name = demangled;
		std::free(demangled);
	}
	for (const std::string anon : {"(anonymous namespace)::"})
		for (size_t at; (at = name.find(anon)) != std::string::npos;)
			name.erase(at, anon.size());
	const size_t paren = name.find('(');
	if (paren != std::string::npos && paren > 0)
		name.erase(paren);
	return name;
}

void loadSymbols()
{
	std::ifstream file("/proc/self/exe", std::ios::binary);
	const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	if (image.size() < sizeof(Elf32_Ehdr))
		return;
	const auto* eh = reinterpret_cast<const Elf32_Ehdr*>(image.data());
	if (eh->e_shoff == 0 || eh->e_shoff + size_t(eh->e_shnum) * sizeof(Elf32_Shdr) > image.size())
		return;
	Dl_info info{};
	dladdr(reinterpret_cast<void*>(&loadSymbols), &info);
	const uintptr_t base = eh->e_type == ET_DYN ? reinterpret_cast<uintptr_t>(info.dli_fbase) : 0;
	const auto* sh = reinterpret_cast<const Elf32_Shdr*>(image.data() + eh->e_shoff);
	for (uint32_t i = 0; i < eh->e_shnum; i++)
	{
		if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum)
			continue;
		const Elf32_Shdr& strs = sh[sh[i].sh_link];
		if (sh[i].sh_offset + size_t(sh[i].sh_size) > image.size() || strs.sh_offset + size_t(strs.sh_size) > image.size())
			continue;
		const auto* syms = reinterpret_cast<const Elf32_Sym*>(image.data() + sh[i].sh_offset);
		for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf32_Sym); k++)
		{
			const Elf32_Sym& s = syms[k];
			const int type = ELF32_ST_TYPE(s.st_info);
			if ((type != STT_FUNC && type != STT_OBJECT) || s.st_size == 0 || s.st_name >= strs.sh_size)
				continue;
			symbols.push_back({base + s.st_value, base + s.st_value + s.st_size,
				shortName(image.data() + strs.sh_offset + s.st_name)});
		}
	}
	std::sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) { return a.start < b.start; });
}

// The generated code of the recompilers, by the names their code reservations register.
const char* const generatedCodeSources[] = {"EErec", "IOPrec", "mVU0rec", "mVU1rec", "sVU0rec", "sVU1rec", "iVIF-SSE"};

std::string nameOf(uintptr_t pc)
{
	for (const char* source : generatedCodeSources)
	{
		const void* base = nullptr;
		uint32_t size = 0;
		if (profilerFindSource(wxString::FromUTF8(source), base, size) && pc >= uintptr_t(base) &&
			pc - uintptr_t(base) < size)
			return std::string("[") + source + "]";
	}
	auto it = std::upper_bound(symbols.begin(), symbols.end(), pc, [](uintptr_t a, const Symbol& s) { return a < s.start; });
	if (it != symbols.begin() && pc < std::prev(it)->end)
		return std::prev(it)->name;
	Dl_info info{};
	if (dladdr(reinterpret_cast<void*>(pc), &info) && info.dli_fname)
	{
		const char* slash = std::strrchr(info.dli_fname, '/');
		return std::string("[") + (slash ? slash + 1 : info.dli_fname) + "]";
	}
	if (std::getenv("QUARN_BENCH_UNKNOWN"))
		std::fprintf(stderr, "unknown pc %08x\n", unsigned(pc));
	return "[unknown]";
}

// The IOP event test and the recompiler's bookkeeping of when it is due.
bool inIopEventTest(const std::string& name)
{
	for (const char* part : {"iopTestEvents", "noteEventsWaiting", "eventTestGuarded", "iopEventDue",
			 "iopRunEventIfDue", "iopEventTestIdleCycles", "waitLoopTestGuarded"})
		if (name.find(part) != std::string::npos)
			return true;
	return false;
}

void printProfile(const char* thread, const SampleBuffer& b)
{
	const uint32_t n = std::min<uint32_t>(b.count.load(), MaxSamples);
	if (n == 0)
		return;
	std::map<std::string, uint32_t> hits;
	std::map<uintptr_t, std::string> cache;
	uint32_t eventTest = 0;
	for (uint32_t i = 0; i < n; i++)
	{
		auto found = cache.find(b.pcs[i]);
		if (found == cache.end())
			found = cache.emplace(b.pcs[i], nameOf(b.pcs[i])).first;
		hits[found->second]++;
		eventTest += inIopEventTest(found->second);
	}
	std::vector<std::pair<uint32_t, std::string>> order;
	for (const auto& [name, count] : hits)
		order.emplace_back(count, name);
	std::sort(order.rbegin(), order.rend());
	std::printf("    %s, %u samples: ", thread, n);
	for (size_t i = 0; i < std::min<size_t>(3, order.size()); i++)
		std::printf("%s%s %.1f %%", i ? ", " : "", order[i].second.c_str(), 100.0 * order[i].first / n);
	std::printf("; IOP event test %.1f %%\n", 100.0 * eventTest / n);
}

// --- Counted windows: the core thread's vsync hook zeroes and dumps callgrind's counts ---

void (*machineVsyncPatches)() = nullptr;
std::atomic<bool> countArmed{false};
std::atomic<uint32_t> countLeft{0};
uint32_t countVsyncs = 0;
std::string countName;
std::string benchFolder;  // the temporary folder, removed before a counted run's exit

void countingVsync()
{
	if (machineVsyncPatches)
		machineVsyncPatches();
	if (countArmed.exchange(false))
	{
		CALLGRIND_ZERO_STATS;
		countLeft = countVsyncs;
	}
	else if (countLeft.load() != 0 && --countLeft == 0)
	{
		// Callgrind dumps the window; every tool counts up to the exit, which follows at once.
		CALLGRIND_DUMP_STATS_AT(countName.c_str());
		std::printf("  %s: counted window of %u vsyncs of the core thread; the run ends here\n", countName.c_str(),
			countVsyncs);
		std::fflush(stdout);
		std::system(("rm -rf '" + benchFolder + "'").c_str());
		_exit(0);
	}
}

// --- Machine threads: name and CPU time from /proc ---

struct HostThread
{
	pid_t tid;
	std::string name;
	uint64_t cpuNs;
};

std::vector<HostThread> hostThreads()
{
	std::vector<HostThread> threads;
	DIR* dir = opendir("/proc/self/task");
	if (!dir)
		return threads;
	while (const dirent* e = readdir(dir))
	{
		if (e->d_name[0] == '.')
			continue;
		const std::string path = std::string("/proc/self/task/") + e->d_name;
		std::ifstream comm(path + "/comm"), sched(path + "/schedstat");
		HostThread t{static_cast<pid_t>(std::atoi(e->d_name)), "", 0};
		std::getline(comm, t.name);
		sched >> t.cpuNs;
		threads.push_back(t);
	}
	closedir(dir);
	return threads;
}

pid_t threadNamed(const std::string& name)
{
	for (const HostThread& t : hostThreads())
		if (t.name == name)
			return t.tid;
	return 0;
}

uint32_t vsyncsSoFar()
{
	return __atomic_load_n(&vsyncFrameCount, __ATOMIC_RELAXED);
}

// --- One run ---

struct Machine
{
	std::unique_ptr<SysCpuProviderPack> pack;
	std::unique_ptr<SysExecutorWorker> executor;

	bool OnExecutor(const std::function<void()>& fn) { return executor->ProcessMethodSync(fn); }
};

bool runOne(const Rom& rom, const ProviderSet& set, uint32_t vsyncs, const std::string& folder, const std::string& iso)
{
	QuarnConfig config;
	config.Cpu = CpuSettings();
	CpuSettings::RecompilerOptions& rec = config.Cpu.Recompiler;
	rec.EnableEE = rec.EnableIOP = rec.EnableVU0 = rec.EnableVU1 = set.recompilers;
	rec.UseMicroVU0 = rec.UseMicroVU1 = set.microVu;
	config.Speedhacks.vuThread = set.vuThread;
	config.GS.FrameLimitEnable = false;
	g_emuConfig = config;

	TestHostFolders& folders = installTestSettings();
	const wxFileName romName(wxString::FromUTF8(rom.file));
	folders.bios = wxDirName(romName.GetPath());
	folders.biosFile = wxFileName(romName.GetFullName());
	folders.savestates = wxDirName(wxString::FromUTF8(folder.c_str()));
	for (auto& slot : sioOptions.Mcd)
		slot.Enabled = false;
	if (rom.disc)
	{
		cdvdSelectSource(CdvdSourceIso);
		cdvdSetSourceFile(wxString::FromUTF8(iso.c_str()));
	}
	else
		cdvdSelectSource(CdvdSourceNoDisc);
	wxString paths[PluginKindCount];
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		paths[kind] = wxString::FromUTF8((std::string(QUARN_BENCH_STANDIN_DIR) + "/" + pluginShortName(kind) + "standin.so").c_str());
	ThePluginManager.Load(paths);

	Machine m;
	m.pack = std::make_unique<SysCpuProviderPack>();
	m.executor = std::make_unique<SysExecutorWorker>(new qnEvtQueue);
	m.executor->Start();
	m.OnExecutor([] { TheCoreThread.Resume(); });

	// A few vsyncs to boot and compile, then the measured ones.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RUNNING_ON_VALGRIND ? 3600 : 300);
	bool ok = true;
	const auto waitVsyncs = [&](uint32_t from, uint32_t n) {
		while (vsyncsSoFar() - from < n)
		{
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(std::chrono::microseconds(500));
		}
		return true;
	};
	ok = waitVsyncs(vsyncsSoFar(), 10);
	const pid_t core = threadNamed("EE Core");
	const pid_t vu1 = set.vuThread ? threadNamed("MTVU") : 0;
	const pid_t sampled[2] = {core, vu1};
	// Counted runs take no samples: the signals would be counted too.
	const bool counting = RUNNING_ON_VALGRIND;
	ThreadSampler samplers[2];
	for (int i = 0; i < 2; i++)
	{
		sampleBuffers[i]->tid = sampled[i];
		sampleBuffers[i]->count = 0;
		if (sampled[i] && !counting)
			samplers[i].Start(sampled[i]);
	}
	// Windows of the vsyncs one after the other: the fastest is the figure (a shared host only ever
	// slows a window down), with its CPU times; the samples cover all of them.
	const int Windows = counting ? 1 : 3;
	if (counting)
	{
		countName = std::string(rom.name) + ", " + set.name;
		countVsyncs = vsyncs;
		countArmed = true;
	}
	double seconds = 0;
	uint32_t ran = 0;
	std::vector<HostThread> before, after;
	for (int w = 0; w < Windows && ok; w++)
	{
		const std::vector<HostThread> threadsBefore = hostThreads();
		const uint32_t first = vsyncsSoFar();
		const auto start = std::chrono::steady_clock::now();
		ok = waitVsyncs(first, counting ? ~0u : vsyncs);
		const uint32_t windowRan = vsyncsSoFar() - first;
		const double windowSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		if (ran == 0 || windowRan * seconds > ran * windowSeconds)
		{
			seconds = windowSeconds;
			ran = windowRan;
			before = threadsBefore;
			after = hostThreads();
		}
	}
	for (ThreadSampler& s : samplers)
		s.Stop();

	const double rate = gsVideoMode == GsVideoPal ? 50.0 : 59.94;
	std::printf("  %-40s %7.1f vsyncs/s, %6.2fx the console%s\n", set.name, ran / seconds, ran / seconds / rate,
		ok ? "" : " (timed out)");
	std::printf("    CPU time over %.3f s:", seconds);
	uint64_t others = 0;
	for (const HostThread& t : after)
	{
		uint64_t was = 0;
		for (const HostThread& b : before)
			if (b.tid == t.tid)
				was = b.cpuNs;
		const double used = double(t.cpuNs - was) / 1e9;
		if (t.name == "EE Core" || t.name == "MTGS" || t.name == "MTVU")
			std::printf(" %s %.3f s,", t.name.c_str(), used);
		else
			others += t.cpuNs - was;
	}
	std::printf(" other threads %.3f s\n", double(others) / 1e9);
	printProfile("EE Core", *sampleBuffers[0]);
	if (vu1)
		printProfile("MTVU", *sampleBuffers[1]);
	std::fflush(stdout);

	m.OnExecutor([] { TheCoreThread.Cancel(); });
	m.executor->ShutdownThread();
	m.executor.reset();
	ThePluginManager.UnloadAll();
	m.pack.reset();
	clearTestSettings();
	return ok;
}
}

int main(int argc, char** argv)
{
	const uint32_t vsyncs = argc > 1 ? static_cast<uint32_t>(std::max(1, std::atoi(argv[1]))) : 600;
	std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
	benchSilenceConsole();
	hostCpu.Detect();
	hostCpu.ProbeMxcsrMask();
	loadSymbols();
	machineVsyncPatches = vmCoreHooks.ApplyVsyncPatches;
	vmCoreHooks.ApplyVsyncPatches = countingVsync;
	for (SampleBuffer*& b : sampleBuffers)
		b = new SampleBuffer;
	struct sigaction sa{};
	sa.sa_sigaction = onSample;
	sa.sa_flags = SA_SIGINFO | SA_RESTART;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGRTMIN + 3, &sa, nullptr);

	char pattern[] = "/tmp/machine-bench-XXXXXX";
	if (!mkdtemp(pattern))
	{
		std::fprintf(stderr, "machine-bench: no temporary folder\n");
		return 1;
	}
	const std::string folder = pattern;
	benchFolder = folder;
	const std::string iso = folder + "/disc.iso";
	const std::string make = "mkdir -p '" + folder + "/tree' && head -c 200000 /dev/zero > '" + folder +
		"/tree/DATA.BIN' && '" QUARN_BENCH_GENISOIMAGE "' -quiet -o '" + iso + "' '" + folder + "/tree'";
	if (std::system(make.c_str()) != 0)
		std::fprintf(stderr, "machine-bench: no disc image (genisoimage), the CDVD reads ROM runs without one\n");

	std::printf("machine-bench: %u vsyncs per run, frame limiter off, stand-in plugins\n", vsyncs);
	// Names given choose the ROMs, and the provider sets when any names a set.
	const auto named = [&only](const char* name) { return std::find(only.begin(), only.end(), name) != only.end(); };
	const bool anyRom = std::any_of(std::begin(roms), std::end(roms), [&](const Rom& r) { return named(r.name); });
	const bool anySet =
		std::any_of(std::begin(providerSets), std::end(providerSets), [&](const ProviderSet& p) { return named(p.name); });
	int failed = 0;
	for (const Rom& rom : roms)
	{
		if (anyRom && !named(rom.name))
			continue;
		std::printf("%s ROM:\n", rom.name);
		for (const ProviderSet& set : providerSets)
			if (!anySet || named(set.name))
				failed += !runOne(rom, set, vsyncs, folder, iso);
	}
	std::system(("rm -rf '" + folder + "'").c_str());
	return failed ? 1 : 0;
}
