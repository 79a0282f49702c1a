// The core thread running ROM code that stays in an exception loop without a branch: a SYSCALL
// that its handler returns to with ERET, or a handler that traps again itself. Time goes on in it
// (Count, the handler's count, vsyncs), and close, pause, a savestate and cancel each finish
// within seconds, with the interpreters and with the recompilers. Also a guest that restarts the
// machine without end through a level-2 exception.
#include "System/CoreThread.h"
#include "System/SaveState.h"
#include "System/Base/TraceLog.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "memory/Memory.h"
#include "x86/ee/iR5900.h"

#include "RunningMachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace
{
class ExceptionLoopRun : public ::testing::TestWithParam<const char*>, public CapturedMachine
{
protected:
	void SetUp() override { SetUpProgram(GetParam()); }
	void TearDown() override { TearDownRom(); }

	// The handler's count of its entries (with the machine held).
	static uint32_t Entries()
	{
		uint32_t entries;
		std::memcpy(&entries, eeMemory->mainRam + 0x100000, 4);
		return entries;
	}
};

TEST_P(ExceptionLoopRun, TimeGoesOnAndTheMachineStopsWithinSeconds)
{
	const QuarnConfig saved = g_emuConfig;
	for (const bool rec : {false, true})
	{
		SCOPED_TRACE(rec ? "recompilers" : "interpreters");
		g_emuConfig.Cpu.Recompiler.EnableEE = rec;
		g_emuConfig.Cpu.Recompiler.EnableIOP = rec;
		RunToLineAndSuspend("S\n");
		EXPECT_EQ(eeCpu == &eeRecCpu, rec);
		const uint32_t entries = Entries(), cycle = cpuRegs.cycle, count = cpuRegs.CP0[Cop0::Count];
		EXPECT_GT(entries, 0u);

		// Vsyncs come 4.9 million cycles apart: a few of them pass in the loop, each pause within
		// seconds however loaded the host is.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		do
		{
			OnExecutor([] { TheCoreThread.Resume(); });
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
			EXPECT_LT(Timed([] { TheCoreThread.Pause(); }), 5.0);
			ASSERT_EQ(TheCoreThread.GetExecMode(), VmThreadBase::ExecPaused);
		} while (cpuRegs.cycle - cycle < 20000000u && std::chrono::steady_clock::now() < deadline);
		EXPECT_GT(Entries(), entries);
		EXPECT_GE(cpuRegs.cycle - cycle, 20000000u);
		EXPECT_GE(cpuRegs.CP0[Cop0::Count] - count, 20000000u);
		// The core thread published the cycle count of the last of those vsyncs, less than two
		// vsyncs back.
		const uint32_t published = coreVsyncCycle.load();
		EXPECT_GT(published - cycle, 0u);
		EXPECT_LE(published - cycle, cpuRegs.cycle - cycle);
		EXPECT_LT(cpuRegs.cycle - published, 2 * 4900000u);
		RunAndCancel();
	}
	g_emuConfig = saved;
}

// A SYSCALL that its handler returns to with ERET; a trap in the handler itself.
INSTANTIATE_TEST_SUITE_P(Loops, ExceptionLoopRun, ::testing::Values(QN_VM_EXCEPTION_LOOP_BIN, QN_VM_TRAP_LOOP_BIN));

// The test ROM's EE program prints a line and ends at BREAK with ERL still set from the reset, so
// the machine restarts at the reset vector without end. It runs on through the restarts, and the
// level-2 lines show once, then as counts: the log does not grow with every restart.
class ResetLoopRun : public ::testing::Test, public CapturedMachine
{
protected:
	void SetUp() override { SetUpRom(QN_TEST_ROM_PROGRAMS); }
	void TearDown() override { TearDownRom(); }
};

TEST_F(ResetLoopRun, TheMachineRunsOnAndTheLevel2LinesDoNotFloodTheLog)
{
	const QuarnConfig saved = g_emuConfig;
	size_t hellos = 0;
	for (const bool rec : {false, true})
	{
		SCOPED_TRACE(rec ? "recompilers" : "interpreters");
		g_emuConfig.Cpu.Recompiler.EnableEE = rec;
		g_emuConfig.Cpu.Recompiler.EnableIOP = rec;
		OnExecutor([] { TheCoreThread.Reset(); });
		OnExecutor([] { TheCoreThread.Resume(); });
		hellos += 50;
		WaitForLines("HELLO", hellos);
		OnExecutor([] { TheCoreThread.Suspend(true); });
		EXPECT_EQ(eeCpu == &eeRecCpu, rec);
		hellos = LinesStartingWith("HELLO").size();
	}
	g_emuConfig = saved;
	EXPECT_EQ(capture.CountLinesEqual("*QUARN* FIX ME: Level 2 cpuException"), 1u) << capture.Text();
	EXPECT_EQ(capture.CountLinesEqual("Reset request"), 1u);
	EXPECT_EQ(capture.CountLinesEqual("(Level 2 cpuException: 10 times)"), 1u);
	EXPECT_LT(capture.CountLines("Level 2"), 8u);
}
} // namespace
