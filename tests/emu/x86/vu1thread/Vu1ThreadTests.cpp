// The VU1 worker thread's command ring: a stress run through a small ring with forced wraps
// against a model of what each program must see, the ring layout of wraps and odd-sized writes,
// the cycle estimate, a running command that keeps the thread from looking idle, a command queued
// as a drain ends, memory writes bounded by VU1 memory, a thread that dies on an error, VPU_STAT
// changed by both threads at once, and the core thread waiting for VU1 only where it reads VU1
// state, and VU1's D/T-bit stops: taken as FBRST stood at the hand-over, their interrupt handed to
// the EE thread.
#include "x86/microVU/Vu1Thread.h"
#include "x86/microVU/MicroVu.h"

#include "Rig.h"
#include "ee/R5900.h"
#include "memory/vtlb.h"
#include "System/Base/Config.h"
#include "vif/Vif.h"
#include "vu/VuRegisters.h"
#include "hw/EeHwRegisters.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include "emu/vu/VuTestUtil.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t Window = 256; // the data and micro bytes the programs look at

uint32_t hashBytes(const uint8_t* p, uint32_t n, uint32_t h = 2166136261u)
{
	for (uint32_t i = 0; i < n; i++)
		h = (h ^ p[i]) * 16777619u;
	return h;
}

// What a program saw when it ran.
struct ProgramView
{
	uint32_t tpc, top, itop, data, micro, rowCol, clears;
	bool operator==(const ProgramView& o) const
	{
		return std::memcmp(this, &o, sizeof(*this)) == 0;
	}
};

uint32_t viewOf(const uint8_t* data, const uint8_t* micro, const VifUnitState& vif, uint32_t& microHash, uint32_t& rowCol)
{
	// The window at the start and the last 16 bytes, where wrapping writes land.
	uint32_t h = hashBytes(data, Window);
	h = hashBytes(data + 0x4000 - 16, 16, h);
	microHash = hashBytes(micro + 0x4000 - 16, 16, hashBytes(micro, Window));
	rowCol = hashBytes(reinterpret_cast<const uint8_t*>(vif.row), 32);
	return h;
}

// A provider that records what each program sees (on the VU1 thread), and can block or throw.
class RecordingProvider : public VuCpuProvider
{
public:
	const char* ShortName() const override { return "record"; }
	const wchar_t* DisplayName() const override { return L"record"; }
	void Step() override {}
	void Clear(uint32_t address, uint32_t size) override
	{
		clears++;
		lastClearAddress = address;
		lastClearSize = size;
		std::memcpy(&microAtClear, VU1.microMem + (address & 0x3FFC), 4);
	}
	void Execute(int32_t) override
	{
		if (worker == nullptr)
			return;
		if (throwOnRun)
			throw Exception::RuntimeError().SetDiagMessage(L"test failure on the VU1 thread");
		if (block)
		{
			entered.Post();
			release.WaitNoYield();
		}
		ProgramView v{};
		v.tpc = VU1.VI[VuRegTpc].UL[0];
		v.top = worker->vifRegsCopy[VifTop / 4];
		v.itop = worker->vifRegsCopy[VifItop / 4];
		v.data = viewOf(VU1.dataMem, VU1.microMem, worker->vifStateCopy, v.micro, v.rowCol);
		v.clears = clears;
		views.push_back(v);
		VU1.cycle = nextCycles;
	}

	Vu1WorkerThread* worker = nullptr;
	std::vector<ProgramView> views;
	uint32_t clears = 0;
	uint32_t lastClearAddress = 0, lastClearSize = 0, microAtClear = 0;
	uint32_t nextCycles = 0;
	bool block = false;
	bool throwOnRun = false;
	Threading::Semaphore entered, release;
};

struct Rng
{
	uint32_t state = 0x12345678;
	uint32_t Next()
	{
		state ^= state << 13;
		state ^= state >> 17;
		state ^= state << 5;
		return state;
	}
};

int StressCommands()
{
	if (const char* env = std::getenv("QUARN_VU1_RING_COMMANDS"))
		return std::atoi(env);
	return 1000000;
}

class Vu1Ring : public ::testing::Test
{
protected:
	void SetUp() override
	{
		Rig::ResetMachine();
		std::memset(VU1.dataMem, 0, 0x4000);
		std::memset(VU1.microMem, 0, 0x4000);
		VU1.VI[VuRegTpc].UL[0] = 0;
		std::memset(&vif1State, 0, sizeof(vif1State));
		provider = &recorder;
	}
	// The thread ends before the object goes: its destructor then races with nothing.
	void TearDown() override
	{
		if (worker)
			worker->Cancel(true);
	}

	// A worker over its own small ring, feeding the recorder.
	Vu1WorkerThread& Worker(uint32_t ringWords)
	{
		worker.reset(new Vu1WorkerThread(&provider, VU1, ringWords));
		recorder.worker = worker.get();
		return *worker;
	}

	RecordingProvider recorder;
	VuCpuProvider* provider = nullptr;
	std::unique_ptr<Vu1WorkerThread> worker;
};

// Where the producer's write position goes for a command of n words (wrapping as ReserveSpace does).
uint32_t nextWritePos(uint32_t w, uint32_t n, uint32_t ringWords)
{
	return w + n > ringWords ? n : (w + n) & (ringWords - 1);
}

TEST_F(Vu1Ring, MixedCommandsThroughASmallRingRunOnceAndInOrder)
{
	constexpr uint32_t RingWords = 512;
	Vu1WorkerThread& w = Worker(RingWords);
	Rng rng;
	std::vector<uint8_t> data(0x4000, 0), micro(0x4000, 0);
	VifUnitState vifModel{};
	std::vector<ProgramView> expected;
	uint32_t regs[64] = {};
	uint32_t clears = 0, wraps = 0, pos = 0;
	uint8_t bytes[300];
	const int commands = StressCommands();
	for (int i = 0; i < commands; i++)
	{
		const uint32_t kind = rng.Next() % 16;
		uint32_t words = 0;
		if (kind < 4)
		{
			// A program; every fourth one continues at TPC.
			const uint32_t start = (kind == 0) ? 0xFFFFFFFF : uint32_t(i) * 8;
			const uint32_t top = rng.Next() & 0x3FF, itop = rng.Next() & 0x3FF;
			w.ExecMicro(start, top, itop);
			ProgramView v{};
			v.tpc = start == 0xFFFFFFFF ? (expected.empty() ? 0 : expected.back().tpc) : start;
			v.top = top;
			v.itop = itop;
			v.data = viewOf(data.data(), micro.data(), vifModel, v.micro, v.rowCol);
			v.clears = clears;
			expected.push_back(v);
			words = Vu1RunProgramWords;
		}
		else if (kind < 10)
		{
			// Data or micro memory: odd sizes, in the window or across the end of the memory.
			const bool toMicro = kind >= 8;
			const uint32_t size = 1 + rng.Next() % sizeof(bytes);
			const uint32_t address = (rng.Next() & 1) ? rng.Next() % Window : 0x4000 - 1 - rng.Next() % 16;
			for (uint32_t b = 0; b < size; b++)
				bytes[b] = uint8_t(rng.Next());
			std::vector<uint8_t>& model = toMicro ? micro : data;
			for (uint32_t b = 0; b < size; b++)
				model[(address + b) & 0x3FFF] = bytes[b];
			if (toMicro)
			{
				w.WriteMicroMem(address, bytes, size);
				clears += (address + size > 0x4000) ? 2 : 1;
			}
			else
				w.WriteDataMem(address, bytes, size);
			words = 3 + (size + 3) / 4;
		}
		else if (kind < 12)
		{
			uint32_t* values = kind == 10 ? vif1State.row : vif1State.col;
			for (int k = 0; k < 4; k++)
				values[k] = rng.Next();
			std::memcpy(kind == 10 ? vifModel.row : vifModel.col, values, 16);
			kind == 10 ? w.WriteVifRow() : w.WriteVifCol();
			words = 5;
		}
		else
		{
			// UNPACK S-32, CL = WL = 1, into the window: rows of (v, v, v, v).
			const uint32_t rows = 1 + rng.Next() % 8;
			const uint32_t at = (rng.Next() % (Window / 16 - rows)) * 16;
			vif1State.index = at;
			vif1State.unpackCmd = 0x60;
			vif1State.cycleCount = 0;
			vif1State.unpackUnsigned = 0;
			regs[VifCycle / 4] = 0x0101;
			regs[VifNum / 4] = rows;
			regs[VifMode / 4] = 0;
			regs[VifMask / 4] = 0;
			uint32_t values[8];
			for (uint32_t r = 0; r < rows; r++)
			{
				values[r] = rng.Next();
				for (int f = 0; f < 4; f++)
					std::memcpy(&data[at + 16 * r + 4 * f], &values[r], 4);
			}
			w.VifUnpack(regs, values, rows * 4);
			words = Vu1UnpackHeaderWords + rows;
		}
		const uint32_t next = nextWritePos(pos, words, RingWords);
		wraps += next == words && pos + words > RingWords;
		pos = next;
		ASSERT_EQ(w.WritePos(), pos) << "command " << i;
	}
	ASSERT_TRUE(w.WaitForIdle());
	EXPECT_GT(wraps, uint32_t(commands) / 200) << "the run forces wraps";
	ASSERT_EQ(recorder.views.size(), expected.size());
	for (size_t k = 0; k < expected.size(); k++)
		ASSERT_EQ(recorder.views[k], expected[k]) << "program " << k;
	EXPECT_EQ(0, std::memcmp(VU1.dataMem, data.data(), 0x4000));
	EXPECT_EQ(0, std::memcmp(VU1.microMem, micro.data(), 0x4000));
}

TEST_F(Vu1Ring, OddSizedWritesTakeWholeWordsAndAnUnpackSixteenBeforeItsData)
{
	Vu1WorkerThread& w = Worker(1024);
	const uint8_t five[5] = {1, 2, 3, 4, 5};
	w.WriteDataMem(0x100, five, 5);
	EXPECT_EQ(w.WritePos(), 5u) << "3 + 2 words";
	w.WriteMicroMem(0x40, five, 4);
	EXPECT_EQ(w.WritePos(), 9u);
	uint32_t regs[64] = {};
	regs[VifCycle / 4] = 0x0101;
	regs[VifNum / 4] = 1;
	vif1State.unpackCmd = 0x60;
	vif1State.index = 0x200;
	const uint32_t v = 0x3F800000;
	w.VifUnpack(regs, &v, 4);
	EXPECT_EQ(w.WritePos(), 9u + 16 + 1);
	w.ExecMicro(0xFFFFFFFF, 7, 9);
	ASSERT_TRUE(w.WaitForIdle());
	EXPECT_EQ(0, std::memcmp(VU1.dataMem + 0x100, five, 5));
	EXPECT_EQ(VU1.dataMem[0x105], 0) << "padding is skipped, not copied";
	uint32_t row[4];
	std::memcpy(row, VU1.dataMem + 0x200, 16);
	EXPECT_EQ(row[3], v);
	ASSERT_EQ(recorder.views.size(), 1u);
	EXPECT_EQ(recorder.views[0].tpc, 0u) << "0xFFFFFFFF continues at TPC";
	EXPECT_EQ(recorder.views[0].top, 7u);
	EXPECT_EQ(recorder.views[0].itop, 9u);
	EXPECT_EQ(w.vifRegsCopy[VifNum / 4], 0u) << "the unpack counted NUM down in the copy";
}

TEST_F(Vu1Ring, MicroWriteClearsCompiledCodeBeforeTheMemoryChanges)
{
	Vu1WorkerThread& w = Worker(1024);
	std::memcpy(VU1.microMem + 0x80, "\x11\x22\x33\x44", 4);
	const uint32_t word = 0xA5A5A5A5;
	w.WriteMicroMem(0x80, &word, 4);
	ASSERT_TRUE(w.WaitForIdle());
	EXPECT_EQ(recorder.lastClearAddress, 0x80u);
	EXPECT_EQ(recorder.lastClearSize, 4u);
	EXPECT_EQ(recorder.microAtClear, 0x44332211u) << "the clear saw the old word";
	uint32_t now;
	std::memcpy(&now, VU1.microMem + 0x80, 4);
	EXPECT_EQ(now, word);
}

TEST_F(Vu1Ring, WritesAreBoundedByVu1MemoryAndWrapAtItsEnd)
{
	Vu1WorkerThread& w = Worker(0x2000);
	uint8_t big[0x4000 + 64];
	for (size_t i = 0; i < sizeof(big); i++)
		big[i] = uint8_t(i * 7 + 1);
	w.WriteDataMem(0x3FF8, big, 16);
	ASSERT_TRUE(w.WaitForIdle());
	EXPECT_EQ(0, std::memcmp(VU1.dataMem + 0x3FF8, big, 8));
	EXPECT_EQ(0, std::memcmp(VU1.dataMem, big + 8, 8)) << "the rest wraps to the start";
	// A write larger than the memory (and an address beyond it) writes 16 KB, never more.
	w.WriteDataMem(0x12345, big, sizeof(big));
	ASSERT_TRUE(w.WaitForIdle());
	EXPECT_EQ(VU1.dataMem[0x2345], big[0]);
	EXPECT_EQ(VU1.dataMem[0x2344], big[0x3FFF]);
}

TEST_F(Vu1Ring, CycleEstimateIsTheCappedMeanOfTheLastFourPrograms)
{
	Vu1WorkerThread& w = Worker(1024);
	EXPECT_EQ(w.MeanCycles(), 0u);
	const uint8_t savedSteal = g_emuConfig.Speedhacks.VUCycleSteal;
	recorder.nextCycles = 20000;
	w.ExecMicro(0, 0, 0);
	ASSERT_TRUE(w.WaitForIdle());
	EXPECT_EQ(w.MeanCycles(), 5000u);
	g_emuConfig.Speedhacks.VUCycleSteal = 0;
	uint32_t before = cpuRegs.cycle;
	recorder.nextCycles = 0;
	w.ExecMicro(0, 0, 0);
	EXPECT_EQ(cpuRegs.cycle, before) << "no steal by default";
	ASSERT_TRUE(w.WaitForIdle());
	g_emuConfig.Speedhacks.VUCycleSteal = 2;
	before = cpuRegs.cycle;
	w.ExecMicro(0, 0, 0);
	EXPECT_EQ(cpuRegs.cycle - before, 6000u) << "mean 5000 capped at 3000, times 2";
	g_emuConfig.Speedhacks.VUCycleSteal = savedSteal;
	ASSERT_TRUE(w.WaitForIdle());
}

// The read position passes a command only once it has run, so a waiter that reads the busy flag
// before the thread raises it and the positions after the thread has taken the command's words
// still finds work queued.
TEST_F(Vu1Ring, RunningProgramStaysQueuedAndTheThreadBusy)
{
	Vu1WorkerThread& w = Worker(1024);
	recorder.block = true;
	w.ExecMicro(0, 0, 0);
	recorder.entered.WaitNoYield();
	EXPECT_EQ(w.ReadPos(), 0u);
	EXPECT_EQ(w.WritePos(), Vu1RunProgramWords);
	EXPECT_FALSE(w.IsIdle());
	std::future<bool> idle = std::async(std::launch::async, [&w] { return w.WaitForIdle(); });
	EXPECT_EQ(idle.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
	recorder.release.Post();
	EXPECT_TRUE(idle.get());
	EXPECT_TRUE(w.IsIdle());
	EXPECT_EQ(w.ReadPos(), w.WritePos());
}

TEST_F(Vu1Ring, ErrorEndingTheThreadReleasesEveryWaiter)
{
	Vu1WorkerThread& w = Worker(64);
	recorder.throwOnRun = true;
	w.ExecMicro(0, 0, 0);
	EXPECT_FALSE(w.WaitForIdle());
	EXPECT_TRUE(w.IsDead());
	EXPECT_FALSE(w.WaitProgramDone() && w.WaitProgramDone()) << "the GS thread's wait ends";
	// More work than the ring holds is dropped, never waited for.
	const uint8_t block[64] = {};
	for (int i = 0; i < 100; i++)
		w.WriteDataMem(0, block, sizeof(block));
	EXPECT_FALSE(w.WaitForIdle());
}

// A provider that ends each program the way VU1 does (its running bit cleared, through the run
// state of the calling thread) after checking the bit the worker set for it is there.
class StatProvider : public VuCpuProvider
{
public:
	const char* ShortName() const override { return "stat"; }
	const wchar_t* DisplayName() const override { return L"stat"; }
	void Step() override {}
	void Clear(uint32_t, uint32_t) override {}
	void Execute(int32_t) override
	{
		if ((vuRunStat(1) & 0xFF00) != 0x100)
			lost.fetch_add(1);
		vuRunStatSet(1, 0x400);  // a T stop mark, then the end
		vuRunStatClear(1, 0x500);
		runs.fetch_add(1);
	}
	std::atomic<uint32_t> lost{0}, runs{0};
};

// The EE changes the whole of VPU_STAT while the VU1 thread starts and ends programs: the thread
// keeps VU1's run state in its own copy, so the EE never sees a change it did not make, and a
// program always starts running with its stop bits clear.
// Each program is queued as soon as the one before has run, so while the thread ends that drain:
// its kick may see the busy flag still up, and the thread must run it without a later kick.
TEST_F(Vu1Ring, ACommandQueuedAsADrainEndsRunsWithoutAnotherKick)
{
	StatProvider counter;
	provider = &counter;
	Vu1WorkerThread& w = Worker(1024);
	for (uint32_t i = 0; i < 20000; i++)
	{
		w.ExecMicro(0, 0, 0);
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		while (counter.runs.load() <= i && std::chrono::steady_clock::now() < deadline)
			std::this_thread::yield();  // nothing here kicks the thread
		ASSERT_GT(counter.runs.load(), i) << "program " << i << " waited for another kick";
	}
	EXPECT_TRUE(w.WaitForIdle());
}

TEST_F(Vu1Ring, VpuStatIsOnlyTheEeSides)
{
	StatProvider stat;
	VuCpuProvider* statSlot = &stat;
	vuVpuStat() = 0;
	worker.reset(new Vu1WorkerThread(&statSlot, VU1, 1024));
	constexpr uint32_t Programs = 20000;
	std::atomic<bool> done{false};
	std::atomic<uint32_t> eeLost{0};
	std::thread ee([&done, &eeLost] {
		while (!done.load())
		{
			vuVpuStatReplace(0xFFFFu, 0x1);
			vuVpuStatSet(0x502);
			// Only the EE changes the word: anything else is a VU1 thread's write over it.
			if ((__atomic_load_n(&vuVpuStat(), __ATOMIC_SEQ_CST) & 0xFFFF) != 0x503)
				eeLost.fetch_add(1);
			vu0ClearRunState();
		}
	});
	for (uint32_t i = 0; i < Programs; i++)
	{
		worker->ExecMicro(0xFFFFFFFF, 0, 0);
		if (i % 64 == 0)
		{
			ASSERT_TRUE(worker->WaitForIdle());
		}
	}
	ASSERT_TRUE(worker->WaitForIdle());
	done.store(true);
	ee.join();
	EXPECT_EQ(stat.runs.load(), Programs);
	EXPECT_EQ(stat.lost.load(), 0u) << "a program that did not start running alone";
	EXPECT_EQ(worker->vpuStatCopy, 0x0u) << "the thread's copy after the last program's end";
	EXPECT_EQ(vuVpuStat() & 0xFFFF, 0x500u) << "VPU_STAT as the EE left it";
	EXPECT_EQ(eeLost.load(), 0u) << "a bit the VU1 thread wrote over";
	vuVpuStat() = 0;
}

// The process's worker in use (UseMicroVU1 and vuThread), its programs run by the recorder, which
// holds the first one until released.
class Vu1RingInUse : public Vu1Ring
{
protected:
	void SetUp() override
	{
		Vu1Ring::SetUp();
		g_emuConfig.Cpu.Recompiler.UseMicroVU1 = true;
		g_emuConfig.Speedhacks.vuThread = true;
		vu1Cpu = &recorder;
		recorder.worker = &vu1Thread;
		recorder.block = true;
	}

	void TearDown() override
	{
		vu1Thread.WaitForIdle();
		vuVpuStat() = 0;
		vu1Cpu = savedVu1;
		g_emuConfig.Cpu = savedCpu;
		g_emuConfig.Speedhacks = savedHacks;
		Vu1Ring::TearDown();
	}

	const CpuSettings savedCpu = g_emuConfig.Cpu;
	const SpeedhackSettings savedHacks = g_emuConfig.Speedhacks;
	VuCpuProvider* const savedVu1 = vu1Cpu;
};

// The core thread queues and goes on while a program runs, and waits only when it reads VU1 memory.
TEST_F(Vu1RingInUse, CoreThreadWaitsForVu1OnlyToReadItsState)
{
	vu1ExecMicro(0x40);
	recorder.entered.WaitNoYield();
	const uint32_t value = 0xCAFEF00D;
	eeVirtWrite32(0x1100C000 + 0x20, value); // VU1 data memory: queued behind the program
	EXPECT_FALSE(vu1Thread.IsIdle());
	std::future<uint32_t> read = std::async(std::launch::async, [] { return eeVirtRead32(0x1100C000 + 0x20); });
	EXPECT_EQ(read.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "the read waits";
	recorder.release.Post();
	EXPECT_EQ(read.get(), value);
	EXPECT_TRUE(vu1Thread.IsIdle());
	ASSERT_EQ(recorder.views.size(), 1u);
	EXPECT_EQ(recorder.views[0].tpc, 0x40u);
}

// A program handed to the VU1 thread leaves VU1 stopped on the EE side (its byte of VPU_STAT
// cleared, whatever it held), so a wait for VU1 on the core thread neither waits for the thread
// nor runs the program there alongside it.
TEST_F(Vu1RingInUse, CoreThreadSeesAHandedOverProgramStopped)
{
	vuVpuStat() = 0x0601;
	vu1ExecMicro(0x40);
	recorder.entered.WaitNoYield();
	EXPECT_EQ(vuVpuStat(), 0x1u) << "VU0's bits stay";
	recorder.block = false; // a second run of the program would not wait
	std::future<void> wait = std::async(std::launch::async, [] { vu1WaitIdle(); });
	EXPECT_EQ(wait.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the wait does not wait";
	EXPECT_FALSE(vu1Thread.IsIdle());
	recorder.release.Post();
	ASSERT_TRUE(vu1Thread.WaitForIdle());
	EXPECT_EQ(recorder.views.size(), 1u) << "the program ran once, on the VU1 thread";
	EXPECT_EQ(vuVpuStat(), 0x1u) << "the thread's run left VPU_STAT alone";
}

// Programs that stop on a D or T bit enabled in FBRST, run on a VU1 thread by the interpreter and
// by microVU, while the EE raises and acknowledges other INTC bits in a loop: the thread queues
// its raise and leaves INTC_STAT to the EE, the event test brings it in, so it comes for every
// program and no bit the EE sets or clears meanwhile is lost.
struct StopCase
{
	const char* name;
	bool micro;
	uint32_t upperBit, fbrst, statBit;
};

class Vu1RingStop : public Vu1Ring, public ::testing::WithParamInterface<StopCase>
{
protected:
	// The case's provider over the program's pairs in micro memory, INTC clear, a worker on it.
	template <size_t N>
	void Start(const uint32_t (&pairs)[N][2])
	{
		if (GetParam().micro && !mvu1Cpu.IsReserved())
			mvu1Cpu.Reserve();
		if (GetParam().micro)
			mvu1Cpu.Reset();
		provider = GetParam().micro ? static_cast<VuCpuProvider*>(&mvu1Cpu) : &vu1InterpCpu;
		std::memcpy(VU1.microMem, pairs, sizeof(pairs));
		eeHwReg32(EeHwAddr::IntcStat) = 0;
		eeHwReg32(EeHwAddr::IntcMask) = 0;
		worker.reset(new Vu1WorkerThread(&provider, VU1, 1024));
	}
};

TEST_P(Vu1RingStop, RaisesIntc7ThroughTheEeThreadEveryTime)
{
	using namespace VuAsm;
	const StopCase& c = GetParam();
	const uint32_t pairs[][2] = {{LowerNop, UpperNop}, {LowerNop, UpperNop | c.upperBit}, {LowerNop, UpperNop},
		{LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}};
	Start(pairs);
	vuFbrst() = c.fbrst;

	const uint32_t programs = StressCommands() / 50;
	uint32_t eeLost = 0, early = 0, missed = 0, wrongStop = 0, k = 0;
	for (uint32_t i = 0; i < programs; i++)
	{
		worker->ExecMicro(0, 0, 0);
		do
		{
			const uint32_t n = k++ % 4;
			intcRaiseIrq(n);
			if (!(eeHwReg32(EeHwAddr::IntcStat) & (1u << n)))
				eeLost++;
			hwWriteIntcPage32(EeHwAddr::IntcStat, 1u << n);
			// A spinning thread can starve the worker under valgrind's serialising scheduler.
			std::this_thread::yield();
		} while (!worker->IsIdle());
		ASSERT_TRUE(worker->WaitForIdle());
		if (eeHwReg32(EeHwAddr::IntcStat) != 0)
			early++;
		intcTakeQueuedIrqs();
		if (eeHwReg32(EeHwAddr::IntcStat) != 0x80)
			missed++;
		hwWriteIntcPage32(EeHwAddr::IntcStat, 0x80);
		if ((worker->vpuStatCopy & 0xFF00) != c.statBit)
			wrongStop++;
	}
	EXPECT_EQ(eeLost, 0u) << "an EE raise written over";
	EXPECT_EQ(early, 0u) << "INTC_STAT changed off the EE thread";
	EXPECT_EQ(missed, 0u) << "a stop whose interrupt did not come";
	EXPECT_EQ(wrongStop, 0u) << "the thread's VPU_STAT copy after the stop";
	EXPECT_EQ(VU1.VI[VuRegTpc].UL[0], 0x10u) << "the stop ends the program after the pair behind the bit";
	vuFbrst() = 0;
}

// The EE writes FBRST while the VU1 thread runs a program on its way to a D or T bit: the program
// stops as the enables stood when it was handed over, as on the core thread, in every run, and
// the thread reads nothing the EE writes meanwhile.
TEST_P(Vu1RingStop, TakesTheStopEnablesOfTheHandOver)
{
	using namespace VuAsm;
	const StopCase& c = GetParam();
	// 100 turns of a countdown, then the stop bit; the E bit two pairs later.
	const uint32_t pairs[][2] = {{Lower(LoIADDIU, 0, 1, 0, 100), UpperNop}, {Lower(LoISUBIU, 0, 1, 1, 1), UpperNop},
		{LowerNop, UpperNop}, {Lower(LoIBNE, 0, 0, 1, -3), UpperNop}, {LowerNop, UpperNop},
		{LowerNop, UpperNop | c.upperBit}, {LowerNop, UpperNop}, {LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}};
	Start(pairs);

	const uint32_t programs = StressCommands() / 500;
	uint32_t wrongStop = 0, wrongEnd = 0, wrongIrq = 0;
	for (uint32_t i = 0; i < programs; i++)
	{
		const bool enabled = i % 2 == 0;
		vuFbrst() = enabled ? c.fbrst : 0;
		worker->ExecMicro(0, 0, 0);
		vuFbrst() = enabled ? 0 : c.fbrst;
		while (!worker->IsIdle())
			std::this_thread::yield();
		ASSERT_TRUE(worker->WaitForIdle());
		if ((worker->vpuStatCopy & 0xFF00) != (enabled ? c.statBit : 0))
			wrongStop++;
		if (VU1.VI[VuRegTpc].UL[0] != (enabled ? 0x30u : 0x48u))
			wrongEnd++;
		intcTakeQueuedIrqs();
		if (eeHwReg32(EeHwAddr::IntcStat) != (enabled ? 0x80u : 0))
			wrongIrq++;
		eeHwReg32(EeHwAddr::IntcStat) = 0;
	}
	EXPECT_EQ(wrongStop, 0u) << "of " << programs << ": the stop bit in the thread's VPU_STAT copy";
	EXPECT_EQ(wrongEnd, 0u) << "of " << programs << ": where the program ended";
	EXPECT_EQ(wrongIrq, 0u) << "of " << programs << ": INTC 7";
	vuFbrst() = 0;
}

// The EE takes the stop with its interrupt at the event test: VPU_STAT shows the D or T stop, as
// after the program ran on the core thread. A VU1 reset (as a start) drops a stop not yet taken;
// its interrupt still comes.
TEST_P(Vu1RingStop, TheEventTestSetsTheStopInVpuStatWithTheInterrupt)
{
	using namespace VuAsm;
	const StopCase& c = GetParam();
	const uint32_t pairs[][2] = {{LowerNop, UpperNop}, {LowerNop, UpperNop | c.upperBit}, {LowerNop, UpperNop},
		{LowerNop, UpperNop | BitE}, {LowerNop, UpperNop}};
	Start(pairs);
	cpuRegs.CP0[Cop0::Status] &= ~1u;  // IE off: the line is shown, not taken
	vu1ClearRunState();  // no stop of the tests before, which take their interrupts alone
	vuVpuStat() = 0;
	vuFbrst() = c.fbrst;

	worker->ExecMicro(0, 0, 0);
	ASSERT_TRUE(worker->WaitForIdle());
	EXPECT_EQ(vuVpuStat() & 0xFF00, 0u) << "VPU_STAT is the EE's until its event test";
	eeEventTest();
	EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat) & 0x80, 0x80u);
	EXPECT_EQ(vuVpuStat() & 0xFF00, c.statBit) << "the stop taken with its interrupt";
	eeEventTest();
	EXPECT_EQ(vuVpuStat() & 0xFF00, c.statBit) << "kept until VU1 starts or resets";
	vu1ClearRunState();
	EXPECT_EQ(vuVpuStat() & 0xFF00, 0u);
	eeHwReg32(EeHwAddr::IntcStat) = 0;

	vuFbrst() = c.fbrst;
	worker->ExecMicro(0, 0, 0);
	ASSERT_TRUE(worker->WaitForIdle());
	vu1ClearRunState();
	eeEventTest();
	EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat) & 0x80, 0x80u) << "the interrupt comes";
	EXPECT_EQ(vuVpuStat() & 0xFF00, 0u) << "the stop went with the reset";
	eeHwReg32(EeHwAddr::IntcStat) = 0;
	vuFbrst() = 0;
	vuVpuStat() = 0;
}

INSTANTIATE_TEST_SUITE_P(Stops, Vu1RingStop,
	::testing::Values(StopCase{"DInterp", false, VuAsm::BitD, 0x400, 0x200},
		StopCase{"TInterp", false, VuAsm::BitT, 0x800, 0x400}, StopCase{"DMicroVu", true, VuAsm::BitD, 0x400, 0x200},
		StopCase{"TMicroVu", true, VuAsm::BitT, 0x800, 0x400}),
	[](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// A queued raise reaches the EE at its next event test: INTC_STAT gets the bit and, with the line
// unmasked, Cause shows IP2.
TEST_F(Vu1Ring, QueuedIntcRaiseIsTakenAtTheEventTest)
{
	eeHwReg32(EeHwAddr::IntcStat) = 0x4;
	eeHwReg32(EeHwAddr::IntcMask) = 0x80;
	cpuRegs.CP0[Cop0::Status] &= ~1u;  // IE off: the line is shown, not taken
	intcQueueIrq(7);
	EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat), 0x4u) << "nothing changes before the test";
	eeEventTest();
	EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat), 0x84u);
	EXPECT_TRUE(cpuRegs.CP0[Cop0::Cause] & Cop0Bits::IP2);
	eeEventTest();
	EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat), 0x84u) << "taken once";
	eeHwReg32(EeHwAddr::IntcStat) = 0;
	eeHwReg32(EeHwAddr::IntcMask) = 0;
}
} // namespace
