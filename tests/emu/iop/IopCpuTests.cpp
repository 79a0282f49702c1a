// IOP reset, exception entry and return, the interrupt controller rules and the event test.
#include "IopTestSupport.h"

#include "iop/IopDma.h"
#include "ee/R5900.h"
#include "Utilities/Console.h"

#include <vector>

using namespace IopTestSupport;

namespace
{
class IopCpuTest : public IopTest
{
};

TEST_F(IopCpuTest, ResetState)
{
	// Values a reset must not leave behind.
	iopRegs.gpr[5] = 123;
	iopRegs.interrupt = 0xffff;
	iopRegs.cycle = 777;
	iopCpuReset();
	EXPECT_EQ(iopRegs.pc, 0xbfc00000u);
	EXPECT_EQ(iopRegs.cop0[IopCop0::Status], 0x10900000u);
	EXPECT_EQ(iopRegs.cop0[IopCop0::PRid], 0x1fu);
	EXPECT_EQ(iopRegs.gpr[5], 0u);
	EXPECT_EQ(iopRegs.cycle, 0u);
	EXPECT_EQ(iopRegs.interrupt, 0u);
	EXPECT_EQ(iopNextEventCycle, 4u);
	EXPECT_EQ(iopCycleBudget, -1);
	EXPECT_EQ(iopCycleCarry, 0);
}

// Status and Cause before the exception, its code and delay-slot flag, then the registers and
// vector expected.
struct ExceptionCase
{
	const char* name;
	uint32_t status, cause, code;
	bool delaySlot;
	uint32_t expectedStatus, expectedCause, expectedEpc, expectedPc;
};

class ExceptionEntryTest : public IopTest, public ::testing::WithParamInterface<ExceptionCase>
{
};

TEST_P(ExceptionEntryTest, SetsCauseEpcVectorAndModeStack)
{
	const ExceptionCase& c = GetParam();
	iopRegs.cop0[IopCop0::Status] = c.status;
	iopRegs.cop0[IopCop0::Cause] = c.cause;
	// Stands for the instruction at fault. In a delay slot EPC becomes 0x1000 - 4 = 0x0ffc, so
	// that the return runs the branch again.
	iopRegs.pc = 0x1000;
	iopRaiseException(c.code, c.delaySlot);
	EXPECT_EQ(iopRegs.cop0[IopCop0::Status], c.expectedStatus);
	EXPECT_EQ(iopRegs.cop0[IopCop0::Cause], c.expectedCause);
	EXPECT_EQ(iopRegs.cop0[IopCop0::Epc], c.expectedEpc);
	EXPECT_EQ(iopRegs.pc, c.expectedPc);
}

// The low six Status bits move up by two: 0x0d becomes 0x34. Bit 22 stays set through this and
// selects the vector at 0xbfc00180.
INSTANTIATE_TEST_SUITE_P(Cases, ExceptionEntryTest,
	::testing::Values(
		// KUp, IEp, IEc -> shifted one pair up, current pair cleared.
		ExceptionCase{"StackPush", 0x0000000d, 0, 0x20, false, 0x00000034, 0x20, 0x1000, 0x80000080},
		ExceptionCase{"BevVector", 0x00400001, 0, 0x24, false, 0x00400004, 0x24, 0x1000, 0xbfc00180},
		// Bits 7-30 of Cause survive, the code is replaced, BD set, EPC on the branch.
		ExceptionCase{"DelaySlot", 0, 0x7fffff7c, 0x20, true, 0, 0xffffff20, 0x0ffc, 0x80000080},
		ExceptionCase{"ClearsBd", 0, 0x80000020, 0x00, false, 0, 0x00000000, 0x1000, 0x80000080}),
	[](const ::testing::TestParamInfo<ExceptionCase>& info) { return std::string(info.param.name); });

TEST_F(IopCpuTest, RfePopsTheModeStackKeepingTheOldPair)
{
	iopRegs.cop0[IopCop0::Status] = 0x00000034;
	loadCode(0x2000, {0x42000010});  // RFE
	steps(1);
	// Bits 2-5 are copied down to 0-3 while bits 4-5 stay: 0x34 gives 0x30 | 0x0d = 0x3d.
	EXPECT_EQ(iopRegs.cop0[IopCop0::Status], 0x0000003du);
}

// The Status register, the three interrupt controller registers, and whether the interrupt is
// taken.
struct InterruptCase
{
	uint32_t status, ictrl, ireg, imask;
	bool taken;
};

class InterruptTakeTest : public IopTest, public ::testing::WithParamInterface<InterruptCase>
{
};

TEST_P(InterruptTakeTest, EventTestTakesByTheNumericStatusRule)
{
	const InterruptCase& c = GetParam();
	iopRegs.cop0[IopCop0::Status] = c.status;
	iopRegs.pc = 0x3000;
	iopHwReg32(IopHwIctrl) = c.ictrl;
	iopHwReg32(IopHwIreg) = c.ireg;
	iopHwReg32(IopHwImask) = c.imask;
	iopRunNow = false;
	iopTestEvents();
	// Both sides are truth values, so a row that expects no interrupt also fails if the vector is
	// entered.
	EXPECT_EQ(iopRegs.pc == 0x80000080, c.taken);
	EXPECT_EQ(iopRunNow, c.taken);
	if (c.taken)
	{
		EXPECT_EQ(iopRegs.cop0[IopCop0::Epc], 0x3000u);
		EXPECT_EQ(iopRegs.cop0[IopCop0::Cause] & 0x7c, 0u);
	}
	EXPECT_EQ(iopHwReg32(IopHwIreg), c.ireg);  // never acknowledged by taking it
}

// Status is compared as a number, not bit by bit: 0x401 is enough and 0x400 is not, yet 0x800
// passes with bit 0 clear. The last three rows have a high enough Status and fail on the control
// register, the mask or the lack of a request.
INSTANTIATE_TEST_SUITE_P(Cases, InterruptTakeTest,
	::testing::Values(InterruptCase{0x401, 1, 0x8, 0x8, true}, InterruptCase{0x400, 1, 0x8, 0x8, false},
		InterruptCase{0x201, 1, 0x8, 0x8, false}, InterruptCase{0x800, 1, 0x8, 0x8, true},
		InterruptCase{0xff01, 0, 0x8, 0x8, false}, InterruptCase{0xff01, 1, 0x8, 0x4, false},
		InterruptCase{0xff01, 1, 0x0, 0xff, false}));

TEST_F(IopCpuTest, CheckInterruptsFromEeSideAsksForASlice)
{
	eeInEventTest = false;
	cpuRegs.cycle = 1000;
	eeNextEventCycle = 5000;
	iopRunNow = false;
	iopHwReg32(IopHwIctrl) = 1;
	iopHwReg32(IopHwImask) = 0x200;
	iopRaiseIrq(9);
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0x200u);
	// Outside the EE's event test the EE's next event is pulled in to 16 cycles from now, so that
	// the IOP soon gets to run.
	EXPECT_EQ(eeNextEventCycle, 1016u);
	EXPECT_TRUE(iopRunNow);
}

TEST_F(IopCpuTest, CheckInterruptsInsideEeEventTestPullsTheIopEvent)
{
	eeInEventTest = true;
	iopRegs.cycle = 50;
	iopNextEventCycle = 500;
	iopHwReg32(IopHwIctrl) = 1;
	iopHwReg32(IopHwImask) = 0x200;
	iopRaiseIrq(9);
	// Inside the EE's event test it is the IOP's own next event that moves, to 2 cycles from now,
	// well before the 500 set above.
	EXPECT_EQ(iopNextEventCycle, 52u);
	// This flag is global and would change how later tests schedule.
	eeInEventTest = false;
}

TEST_F(IopCpuTest, Dev9HandlerDecidesWhetherTheEventInterrupts)
{
	iopDev9IrqHandler = [] { return 0; };
	iopDev9Irq();
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0u);
	iopDev9IrqHandler = [] { return 1; };
	iopDev9Irq();
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0x2000u);
	iopHwReg32(IopHwIreg) = 0;
	// With no handler set, the event interrupts as if a handler had returned 1.
	iopDev9IrqHandler = nullptr;
	iopDev9Irq();
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0x2000u);
}

TEST_F(IopCpuTest, PluginCallbacksAreFoldedInByTheEventTest)
{
	iopSpu2IrqCallback();
	iopFwIrqCallback();
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0u);  // nothing touched off the core thread's test
	iopTestEvents();
	// One event test delivers both callbacks, as bits 9 and 24.
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0x1000200u);
}

// --- Events ---------------------------------------------------------------------------------------

std::vector<int> eventLog;

class IopEventTest : public IopTest
{
protected:
	void SetUp() override
	{
		// Must come first, because the base set-up prepares the IOP state that the counter event
		// below is measured from.
		IopTest::SetUp();
		eventLog.clear();
		// Counters far from due, so only the slots decide.
		iopCounterNextEvent.start = iopRegs.cycle;
		iopCounterNextEvent.delta = 100000;
	}
};

TEST_F(IopEventTest, DelayZeroRunsAtTheNextTestAndLaterEventsRunInTheSamePass)
{
	// 20 runs before 21: scheduling 21 from 20 runs it in the same pass, the other way round not.
	iopDev9IrqHandler = [] {
		eventLog.push_back(20);
		// The log size limits each handler to one rescheduling, so the chain ends after the third
		// run.
		if (eventLog.size() == 1)
			iopScheduleEvent(IopEvtUsb, 0);
		return 0;
	};
	iopUsbIrqHandler = [] {
		eventLog.push_back(21);
		if (eventLog.size() == 2)
			iopScheduleEvent(IopEvtDev9, 0);
		return 0;
	};
	iopScheduleEvent(IopEvtDev9, 0);
	iopTestEvents();
	EXPECT_EQ(eventLog, (std::vector<int>{20, 21}));
	// Event 20 was asked for after its turn in this pass, so it is still pending and runs in the
	// second test.
	EXPECT_EQ(iopRegs.interrupt, 1u << IopEvtDev9);
	iopTestEvents();
	EXPECT_EQ(eventLog, (std::vector<int>{20, 21, 20}));
}

TEST_F(IopEventTest, EventRunsOnlyWhenDueAndPullsTheNextEventCycle)
{
	iopDev9IrqHandler = [] {
		eventLog.push_back(20);
		return 0;
	};
	iopDev9ScheduleCallback(100);
	EXPECT_EQ(iopRegs.interrupt, 1u << 20);
	EXPECT_EQ(iopRegs.eventStart[20], iopRegs.cycle);
	EXPECT_EQ(iopRegs.eventDelta[20], 100);
	// One cycle short of the delay: the handler stays quiet, but the test moves the next event
	// cycle to the moment it falls due.
	iopRegs.cycle += 99;
	iopTestEvents();
	EXPECT_TRUE(eventLog.empty());
	EXPECT_EQ(iopNextEventCycle, iopRegs.eventStart[20] + 100);
	iopRegs.cycle += 1;
	iopTestEvents();
	EXPECT_EQ(eventLog, std::vector<int>{20});
	// Nothing pending: the next event is exactly the counters' one.
	EXPECT_EQ(iopNextEventCycle, iopCounterNextEvent.start + 100000);
}

TEST_F(IopEventTest, TwiceThrownIsLoggedAndReplacesTheSchedule)
{
	CapturedConsole console;
	const bool diag = DiagConsoleEnabled;
	// The message goes to the diagnostic console, so that is switched on for the two calls and
	// then put back as it was.
	DiagConsoleEnabled = true;
	iopScheduleEvent(IopEvtCdvdRead, 500);
	iopRegs.cycle += 10;
	iopScheduleEvent(IopEvtCdvdRead, 7);
	DiagConsoleEnabled = diag;
	EXPECT_NE(console.Text().find("***** IOP > Twice-thrown int on IRQ 19"), std::string::npos);
	// The second call wins completely: start and delay are both replaced, and nothing of the 500
	// cycles is kept.
	EXPECT_EQ(iopRegs.eventStart[19], iopRegs.cycle);
	EXPECT_EQ(iopRegs.eventDelta[19], 7);
}

TEST_F(IopEventTest, SchedulingBetweenSlicesPullsTheEeEventOnlyWithoutBudget)
{
	cpuRegs.cycle = 10000;
	eeNextEventCycle = 20000;
	// Far enough away that the events scheduled below are the nearer ones.
	iopNextEventCycle = iopRegs.cycle + 1000;
	iopCycleBudget = 50;
	iopScheduleEvent(IopEvtDev9, 30);
	EXPECT_EQ(eeNextEventCycle, 20000u);
	iopCycleBudget = -1;
	iopScheduleEvent(IopEvtUsb, 20);
	// Without a budget no slice is running, so the EE has to come back in time. One IOP cycle is 8
	// EE cycles, so 20 of them make 160.
	EXPECT_EQ(eeNextEventCycle, 10000u + 20 * 8);
}

TEST_F(IopEventTest, SifEventsFinishTheChannelAndInterruptOnlyWhenEnabled)
{
	iopHwReg32(IopHwDma9Chcr) = 0x01000201;
	iopHwReg32(IopHwDma10Chcr) = 0x01000201;
	// Bit 19 enables the interrupt of channel 10, and its flag is eight bits higher, at 27.
	// Channel 9 finishes too but sets no flag.
	iopHwReg32(IopHwDmaIcr2) = 1u << 19;  // channel 10 only
	iopScheduleEvent(IopEvtSif0, 0);
	iopScheduleEvent(IopEvtSif1, 0);
	iopTestEvents();
	// Finishing clears bit 24 of the channel control and leaves the other bits.
	EXPECT_EQ(iopHwReg32(IopHwDma9Chcr), 0x00000201u);
	EXPECT_EQ(iopHwReg32(IopHwDma10Chcr), 0x00000201u);
	EXPECT_EQ(iopHwReg32(IopHwDmaIcr2), (1u << 19) | (1u << 27));
	EXPECT_EQ(iopRegs.cop0[IopCop0::Cause] & 0xffff0000, 1u << 19);
	EXPECT_EQ(iopHwReg32(IopHwIreg), 0x8u);
}

TEST_F(IopEventTest, CountersAreUpdatedFirstWhenDue)
{
	iopCounterNextEvent.delta = 0;
	iopRunNow = false;
	iopTestEvents();
	EXPECT_TRUE(iopRunNow);
	// A fresh start shows that the counter update ran within the event test.
	EXPECT_EQ(iopCounterNextEvent.start, iopRegs.cycle);
}
}
