// Guest VIF1 chains (STROW, STCYCL, UNPACK, difference-mode UNPACK, MPG, MSCAL, XGKICK) leave the
// same VU1 memory, VIF1 rows, printed output and PATH1 packet bytes with microVU1 on the core
// thread and with microVU1 on the VU1 thread.
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/Vu1Thread.h"
#include "x86/ee/iR5900.h"

#include "Rig.h"
#include "TestSupport/ConsoleCapture.h"
#include "ee/R5900Interpreter.h"
#include "memory/vtlb.h"
#include "gif/GifUnit.h"
#include "hw/EeHwRegisters.h"
#include "System/Base/Config.h"
#include "System/CoreThread.h"
#include "System/CpuProviderPack.h"
#include "System/SaveState.h"
#include "System/Base/TraceLog.h"
#include "vu/VuRegisters.h"

#include <gtest/gtest.h>

#include "emu/vu/VuTestUtil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
struct Vu1Outcome
{
	Rig::Stop stop;
	std::string output;
	std::vector<uint8_t> data, micro, path1;
	uint32_t packets; // PATH1 packet records handed to the GS side by the VU1 thread
};

Vu1Outcome runChain(const char* program, bool thread, uint64_t budget = 5000000, const EeCpuProvider& ee = eeInterpCpu)
{
	const CpuSettings savedCpu = g_emuConfig.Cpu;
	const SpeedhackSettings savedHacks = g_emuConfig.Speedhacks;
	VuCpuProvider* const savedVu1 = vu1Cpu;
	g_emuConfig.Cpu.Recompiler.UseMicroVU1 = true;
	g_emuConfig.Speedhacks.vuThread = thread;
	if (!mvu1Cpu.IsReserved())
		mvu1Cpu.Reserve();
	mvu1Cpu.Reset();
	vu1Cpu = &mvu1Cpu;

	std::string error;
	EXPECT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_DIR) + "/vif/" + program + ".elf", error)) << error;
	gifUnit.Reset(false);
	std::memset(VU1.dataMem, 0, 0x4000);
	std::memset(VU1.microMem, 0, 0x4000);
	Vu1Outcome out{};
	{
		ConsoleLogEEout.Enabled = true;
		ConsoleCapture capture;
		out.stop = Rig::Run(ee, false, 0, budget).stop;
		ConsoleLogEEout.Enabled = false;
		EXPECT_TRUE(vu1Thread.WaitForIdle());
		out.output = capture.RawText();
	}
	GifPath& path1 = gifUnit.paths[GifPath1];
	out.data.assign(VU1.dataMem, VU1.dataMem + 0x4000);
	out.micro.assign(VU1.microMem, VU1.microMem + 0x4000);
	out.path1.assign(path1.data, path1.data + path1.writePos);
	out.packets = path1.GetQueuedMtvuPacketsLocked();
	gifUnit.Reset(false);

	vu1Cpu = savedVu1;
	g_emuConfig.Cpu = savedCpu;
	g_emuConfig.Speedhacks = savedHacks;
	return out;
}

class Vu1ThreadGuest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(Vu1ThreadGuest, SameVu1StateAndPath1DataWithAndWithoutTheThread)
{
	const Vu1Outcome core = runChain(GetParam(), false);
	const Vu1Outcome thread = runChain(GetParam(), true);
	ASSERT_EQ(core.stop, Rig::Stop::Break);
	EXPECT_EQ(thread.stop, core.stop);
	EXPECT_FALSE(core.output.empty());
	EXPECT_EQ(thread.output, core.output);
	EXPECT_TRUE(thread.data == core.data) << "VU1 data memory";
	EXPECT_TRUE(thread.micro == core.micro) << "VU1 micro memory";
	EXPECT_TRUE(thread.path1 == core.path1) << "PATH1 bytes: " << thread.path1.size() << " against " << core.path1.size();
	EXPECT_EQ(core.packets, 0u);
	if (std::string(GetParam()) == "vif1_kick")
	{
		EXPECT_EQ(core.path1.size(), 32u) << "the XGKICKed tag and its A+D quadword";
		EXPECT_EQ(thread.packets, 2u) << "one packet record per program, the second empty";
	}
}

// The VIF1 ROW values as the EE reads them (from the VU1 thread's copy while it is in use).
std::vector<uint32_t> vif1Rows()
{
	std::vector<uint32_t> rows;
	for (uint32_t r = 0; r < 4; r++)
		rows.push_back(eeVirtRead32(0x10003D00 + 16 * r));
	return rows;
}

struct ThreadModeScope
{
	const CpuSettings savedCpu = g_emuConfig.Cpu;
	const SpeedhackSettings savedHacks = g_emuConfig.Speedhacks;
	VuCpuProvider* const savedVu1 = vu1Cpu;
	explicit ThreadModeScope(bool thread) { Set(thread); }
	void Set(bool thread)
	{
		g_emuConfig.Cpu.Recompiler.UseMicroVU1 = true;
		g_emuConfig.Speedhacks.vuThread = thread;
		vu1Cpu = &mvu1Cpu;
	}
	~ThreadModeScope()
	{
		vu1Cpu = savedVu1;
		g_emuConfig.Cpu = savedCpu;
		g_emuConfig.Speedhacks = savedHacks;
	}
};

// A state saved with microVU1 on the VU1 thread loads with the thread off and the other way round:
// the thread is idle when the state is taken, and what it holds (VU1 memory, registers, the VIF1
// rows that its difference-mode UNPACKs changed) is in the stream and reaches the other mode.
TEST(Vu1ThreadSaveState, LoadsInTheOtherThreadMode)
{
	for (const bool savedWithThread : {true, false})
	{
		SCOPED_TRACE(savedWithThread ? "saved with the thread" : "saved without the thread");
		runChain("vif1_kick", savedWithThread);
		ThreadModeScope mode(savedWithThread);
		const std::vector<uint32_t> rows = vif1Rows();
		ASSERT_EQ(rows, (std::vector<uint32_t>{11, 22, 33, 44})) << "STROW 10, 20, 30, 40 and a difference UNPACK of 1, 2, 3, 4";
		const std::vector<uint8_t> data(VU1.dataMem, VU1.dataMem + 0x4000);
		const VuRegisterFile regs = VU1;
		SafeArray<uint8_t> buffer;
		{
			StateSaver saver(buffer);
			saver.FreezeMemoryBlocks();
			saver.FreezeCoreState();
		}

		// The machine starts over in the other mode, then the state comes back.
		mode.Set(!savedWithThread);
		Rig::ResetMachine();
		std::memset(VU1.dataMem, 0, 0x4000);
		std::memset(vif1State.row, 0, sizeof(vif1State.row));
		std::memset(vu1Thread.vifStateCopy.row, 0, sizeof(vu1Thread.vifStateCopy.row));
		{
			StateLoader loader(buffer);
			loader.FreezeMemoryBlocks();
			loader.FreezeCoreState();
		}
		EXPECT_EQ(vif1Rows(), rows);
		EXPECT_TRUE(std::memcmp(VU1.dataMem, data.data(), 0x4000) == 0) << "VU1 data memory";
		EXPECT_EQ(std::memcmp(VU1.VI, regs.VI, sizeof(regs.VI)), 0);
		EXPECT_EQ(std::memcmp(VU1.VF, regs.VF, sizeof(regs.VF)), 0);
		// Back in the mode it was saved in, the rows hold too.
		mode.Set(savedWithThread);
		{
			StateLoader loader(buffer);
			loader.FreezeMemoryBlocks();
			loader.FreezeCoreState();
		}
		EXPECT_EQ(vif1Rows(), rows);
	}
}

// When a selection takes the thread out of use or into it, the VIF1 rows the VU1 side changed go
// with it: to the EE side, and from the EE side to the thread's copy.
TEST(Vu1ThreadSelection, TheVifRowsFollowTheThreadModeWhenTheSelectionChanges)
{
	ConsoleCapture capture;
	SysCpuProviderPack pack;
	ThreadModeScope mode(true);
	pack.SelectProviders();
	runChain("vif1_kick", true);
	mode.Set(true);
	ASSERT_EQ(vif1Rows(), (std::vector<uint32_t>{11, 22, 33, 44}));
	mode.Set(false);
	pack.SelectProviders();
	EXPECT_EQ(vif1Rows(), (std::vector<uint32_t>{11, 22, 33, 44})) << "the rows of the thread's difference UNPACK";
	const uint32_t rows[4] = {1, 2, 3, 4};
	std::memcpy(vif1State.row, rows, sizeof(rows));
	mode.Set(true);
	pack.SelectProviders();
	EXPECT_EQ(vif1Rows(), (std::vector<uint32_t>{1, 2, 3, 4}));
}

// An interrupt the VU1 thread queued and the EE has not tested yet is in the state saved; one
// queued before a load goes with the state it belonged to.
TEST(Vu1ThreadSaveState, CarriesAQueuedInterrupt)
{
	Rig::ResetMachine();
	ConsoleCapture capture;
	eeHwReg32(EeHwAddr::IntcStat) = 0x4;
	intcQueueIrq(7);
	SafeArray<uint8_t> buffer;
	{
		StateSaver saver(buffer);
		saver.FreezeMemoryBlocks();
		saver.FreezeCoreState();
	}
	EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat), 0x84u);
	eeHwReg32(EeHwAddr::IntcStat) = 0;
	intcQueueIrq(3);
	{
		StateLoader loader(buffer);
		loader.FreezeMemoryBlocks();
		loader.FreezeCoreState();
	}
	EXPECT_EQ(eeHwReg32(EeHwAddr::IntcStat), 0x84u) << "the saved INTC_STAT";
	EXPECT_EQ(__atomic_load_n(&intcQueuedIrqs, __ATOMIC_SEQ_CST), 0u) << "nothing left to fold in";
	eeHwReg32(EeHwAddr::IntcStat) = 0;
}

// A program of rounds of 32767 four-pair turns (about 131,000 cycles a round), then last with the
// E bit.
void loadCountdown(uint32_t rounds, uint32_t last)
{
	using namespace VuAsm;
	const uint32_t pairs[][2] = {{Lower(LoIADDIU, 0, 2, 0, rounds), UpperNop},
		{Lower(LoIADDIU, 0xF, 1, 0, 0x7FF), UpperNop}, {Lower(LoISUBIU, 0, 1, 1, 1), UpperNop}, {LowerNop, UpperNop},
		{Lower(LoIBNE, 0, 0, 1, -3), UpperNop}, {LowerNop, UpperNop}, {Lower(LoISUBIU, 0, 2, 2, 1), UpperNop},
		{LowerNop, UpperNop}, {Lower(LoIBNE, 0, 0, 2, -8), UpperNop}, {LowerNop, UpperNop}, {last, UpperNop | BitE},
		{LowerNop, UpperNop}};
	std::memcpy(VU1.microMem, pairs, sizeof(pairs));
	for (int vi = 1; vi <= 3; vi++)
		VU1.VI[vi].UL[0] = 0;
}

// 30 rounds: about 3.9 million cycles, longer than one run's budget on either thread.
void loadLongProgram()
{
	loadCountdown(30, VuAsm::Lower(VuAsm::LoIADDIU, 0, 3, 0, 0x55));
}

// Where the long program ends: both counts run out, the pair with the E bit ran.
void expectLongProgramEnded()
{
	EXPECT_EQ(VU1.VI[1].UL[0], 0u);
	EXPECT_EQ(VU1.VI[2].UL[0], 0u);
	EXPECT_EQ(VU1.VI[3].UL[0], 0x55u) << "the pair with the E bit ran";
	EXPECT_EQ(VU1.VI[VuRegTpc].UL[0], 0x60u);
}

void useMicroVu1()
{
	Rig::ResetMachine();
	if (!mvu1Cpu.IsReserved())
		mvu1Cpu.Reserve();
	mvu1Cpu.Reset();
}

// A reset machine with microVU1, and a provider pack that selects it in a thread mode.
struct SelectedVu1
{
	explicit SelectedVu1(bool thread)
		: mode(thread)
	{
		Select(thread);
		vuVpuStat() = 0;
	}
	void Select(bool thread)
	{
		mode.Set(thread);
		pack.SelectProviders();
		mode.Set(thread);
	}

	const bool machineReset = (useMicroVu1(), true);
	ConsoleCapture capture;
	SysCpuProviderPack pack;
	ThreadModeScope mode;
};

// A program longer than the thread's budget is still running when a selection takes the thread
// out of use: its run state comes to VPU_STAT, and the core thread runs it on to its end.
TEST(Vu1ThreadSelection, AProgramLeftRunningOnTheThreadEndsOnTheCoreThread)
{
	SelectedVu1 vu1(true);
	loadLongProgram();
	vu1ExecMicro(0);
	ASSERT_TRUE(vu1Thread.WaitForIdle());
	ASSERT_EQ(vu1Thread.vpuStatCopy & 0xFF00, 0x100u) << "the program outlasts the thread's budget";
	EXPECT_EQ(vuVpuStat() & 0xFF00, 0u);
	ASSERT_NE(VU1.VI[2].UL[0], 0u);

	vu1.Select(false);
	EXPECT_EQ(vuVpuStat() & 0xFF00, 0x100u) << "running, on the EE side now";
	vu1WaitIdle();
	EXPECT_EQ(vuVpuStat() & 0xFF00, 0u) << "ended";
	expectLongProgramEnded();
}

// A VU1 reset (CTC2 FBRST) stops a program the thread left running: it does not go on when the
// thread goes out of use.
TEST(Vu1ThreadSelection, AResetStopsAProgramLeftRunningOnTheThread)
{
	SelectedVu1 vu1(true);
	loadLongProgram();
	vu1ExecMicro(0);
	vu1ClearRunState();
	EXPECT_TRUE(vu1Thread.IsIdle());
	EXPECT_EQ(vu1Thread.vpuStatCopy & 0xFF00, 0u);
	const VuRegisterFile reset = VU1;
	ASSERT_NE(reset.VI[2].UL[0], 0u) << "stopped part-way";
	vu1.Select(false);
	EXPECT_EQ(vuVpuStat() & 0xFF00, 0u);
	vu1WaitIdle();
	EXPECT_EQ(std::memcmp(VU1.VI, reset.VI, sizeof(reset.VI)), 0) << "nothing ran after the reset";
}

// The other way: a program the core thread left running when the thread comes into use (VIF1
// waits behind it). VIF1's finish event finds VU1 running on the EE side, which is reported on the
// diagnostic console; the thread runs the program on to the end the core thread would have
// reached, and VIF1 goes on.
TEST(Vu1ThreadSelection, AProgramLeftRunningOnTheCoreThreadEndsOnTheThread)
{
	SelectedVu1 vu1(false);
	loadLongProgram();
	vu1ExecMicro(0);
	ASSERT_EQ(vuVpuStat() & 0xFF00, 0x100u) << "the program outlasts the core thread's run";
	ASSERT_NE(VU1.VI[2].UL[0], 0u);
	eeHwReg32(EeHwAddr::Vif1Stat) |= VifStatWaitingForVu;

	vu1.mode.Set(true);
	ClearExecutionCaches();
	DiagConsoleEnabled = true;
	vif1VuFinished();
	DiagConsoleEnabled = false;
	EXPECT_EQ(vuVpuStat() & 0xFF00, 0u) << "handed to the thread";
	vif1VuFinished();
	EXPECT_EQ(eeHwReg32(EeHwAddr::Vif1Stat) & VifStatWaitingForVu, 0u) << "VIF1 no longer waits";
	ASSERT_TRUE(vu1Thread.WaitForIdle());
	EXPECT_EQ(vu1Thread.vpuStatCopy & 0xFF00, 0u) << "ended on the thread";
	expectLongProgramEnded();
	const std::string text = vu1.capture.Text();
	const std::string line = "MTVU: VU0.VI[REG_VPU_STAT].UL & 0x100";
	const size_t at = text.find(line);
	EXPECT_NE(at, std::string::npos) << text;
	EXPECT_EQ(text.find(line, at + 1), std::string::npos) << "once: " << text;
}

// A program the thread left running belongs to the machine it ran in: after a load it does not go
// on when the thread goes out of use.
TEST(Vu1ThreadSaveState, ALoadLeavesNoProgramOfTheThreadRunning)
{
	SelectedVu1 vu1(true);
	SafeArray<uint8_t> buffer;
	{
		StateSaver saver(buffer);
		saver.FreezeMemoryBlocks();
		saver.FreezeCoreState();
	}
	loadLongProgram();
	vu1ExecMicro(0);
	ASSERT_TRUE(vu1Thread.WaitForIdle());
	ASSERT_EQ(vu1Thread.vpuStatCopy & 0xFF00, 0x100u) << "the program outlasts the thread's budget";
	{
		StateLoader loader(buffer);
		loader.FreezeMemoryBlocks();
		loader.FreezeCoreState();
	}
	const VuRegisterFile loaded = VU1;
	vu1.Select(false);
	EXPECT_EQ(vuVpuStat() & 0xFF00, 0u) << "no VU1 program in the loaded machine";
	vu1WaitIdle();
	EXPECT_EQ(std::memcmp(VU1.VI, loaded.VI, sizeof(loaded.VI)), 0) << "nothing ran";
}

// A settings change waits for the programs queued on the VU1 thread under the settings before it:
// a program that XGKICKs after a long countdown hands its packet over PATH1's queue for the VU1
// thread, though the change takes the thread out of use.
TEST(Vu1ThreadSelection, ASettingChangeWaitsForTheProgramsQueuedBeforeIt)
{
	useMicroVu1();
	ConsoleCapture capture;
	ThreadModeScope mode(true);
	gifUnit.Reset(false);
	// The GIF tag (PACKED, EOP, NLOOP 1, A+D) and PRIM = 0x1234 at quadword 0.
	const uint32_t packet[8] = {0x00008001, 0x10000000, 0x0000000E, 0, 0x00001234, 0, 0x00, 0};
	std::memcpy(VU1.dataMem, packet, sizeof(packet));
	loadCountdown(4, 0x800006FC); // XGKICK VI0
	vuVpuStat() = 0;
	vu1ExecMicro(0);
	QuarnConfig next = g_emuConfig;
	next.Speedhacks.vuThread = false;
	TheCoreThread.ChangeSettings(next);
	EXPECT_TRUE(vu1Thread.IsIdle()) << "the change waited for the program";
	GifPath& path1 = gifUnit.paths[GifPath1];
	ASSERT_EQ(path1.GetQueuedMtvuPacketsLocked(), 1u);
	EXPECT_EQ(path1.PeekMtvuPacket().size, 32u) << "the packet, queued for the VU1 thread's PATH1";
	EXPECT_EQ(VU1.VI[VuRegTpc].UL[0], 0x60u);
	gifUnit.Reset(false);
}

// Paused after the "vuThread" setting changed and before the resume selects again, the rows are
// still where the last selection put them: a save stores those, leaves them in place for the
// resume to move, and a load made in that state is what the resume leaves.
TEST(Vu1ThreadSaveState, CarriesTheRowsBetweenASettingChangeAndTheResume)
{
	const std::vector<uint32_t> chainRows{11, 22, 33, 44};
	for (const bool threadBefore : {true, false})
	{
		SCOPED_TRACE(threadBefore ? "thread switched off" : "thread switched on");
		ConsoleCapture capture;
		SysCpuProviderPack pack;
		ThreadModeScope mode(threadBefore);
		pack.SelectProviders();
		runChain("vif1_kick", threadBefore);
		mode.Set(threadBefore);
		ASSERT_EQ(vif1Rows(), chainRows);

		mode.Set(!threadBefore);
		SafeArray<uint8_t> buffer;
		{
			StateSaver saver(buffer);
			saver.FreezeMemoryBlocks();
			saver.FreezeCoreState();
		}
		pack.SelectProviders();
		EXPECT_EQ(vif1Rows(), chainRows) << "the rows after the save and the resume";

		std::memset(vif1State.row, 0, sizeof(vif1State.row));
		std::memset(vu1Thread.vifStateCopy.row, 0, sizeof(vu1Thread.vifStateCopy.row));
		{
			StateLoader loader(buffer);
			loader.FreezeMemoryBlocks();
			loader.FreezeCoreState();
		}
		EXPECT_EQ(vif1Rows(), chainRows) << "the rows the save stored";

		// Back in the first mode, other rows; then the setting changes and the state is loaded
		// before the resume.
		mode.Set(threadBefore);
		pack.SelectProviders();
		const uint32_t other[4] = {5, 6, 7, 8};
		std::memcpy(threadBefore ? vu1Thread.vifStateCopy.row : vif1State.row, other, sizeof(other));
		mode.Set(!threadBefore);
		{
			StateLoader loader(buffer);
			loader.FreezeMemoryBlocks();
			loader.FreezeCoreState();
		}
		pack.SelectProviders();
		EXPECT_EQ(vif1Rows(), chainRows) << "a load before the resume survives it";
	}
}

// A VU1 program that never ends, started by VIF1 MSCAL and by CTC2 CMSAR1, leaves the same result
// in every run on the thread: the EE side does not see VU1 running (the program was handed to the
// thread), so the VIF1 chain flushing behind it ends at once; VU0's lines are those of the core.
// With the EE interpreter and with the EE recompiler.
class Vu1ThreadEndless : public ::testing::TestWithParam<bool>
{
};

TEST_P(Vu1ThreadEndless, EveryRunSeesTheSameVu1State)
{
	const char* const expected = "mscal0 00001110\nmscalf0 00001110\nmscnt0 00001110\nmscal1 00001001\n"
								 "vcallms 00001100\nvcallmsr 00001100\ncmsar1 00001000\n";
	const char* const env = std::getenv("QUARN_VU1_ENDLESS_RUNS");
	const int runs = env ? std::atoi(env) : 10;
	std::map<std::string, int> seen;
	for (int i = 0; i < runs; i++)
	{
		const Vu1Outcome out = runChain("vu_endless", true, 400000000, GetParam() ? eeRecCpu : eeInterpCpu);
		ASSERT_EQ(out.stop, Rig::Stop::Break) << out.output;
		seen[out.output]++;
		vu0ClearRunState();
		vu1ClearRunState();
	}
	std::string tally;
	for (const auto& [output, count] : seen)
		tally += std::to_string(count) + " of " + std::to_string(runs) + ":\n" + output;
	std::printf("%s", tally.c_str());
	EXPECT_EQ(seen.size(), 1u) << tally;
	EXPECT_EQ(seen.begin()->first, expected) << tally;
}

INSTANTIATE_TEST_SUITE_P(EeEngines, Vu1ThreadEndless, ::testing::Bool(),
	[](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "EeRec" : "EeInterp"); });

INSTANTIATE_TEST_SUITE_P(Chains, Vu1ThreadGuest, ::testing::Values("vif1_chain", "vif1_kick", "vif_ibit"),
	[](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
} // namespace
