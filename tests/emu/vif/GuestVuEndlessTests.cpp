// The vu_endless guest program: a VU program that never ends, started through VIF0 MSCAL, MSCALF
// and MSCNT, VIF1 MSCAL, VCALLMS, VCALLMSR and CTC2 CMSAR1, on each VU provider. The EE goes on,
// a VIF chain flushing behind the program waits, and a unit reset lets it end. Also built into the
// vu tests (QN_GUEST_VU_ENDLESS_AS_VU) under names of their own.
#include "Rig.h"
#include "TestSupport/ConsoleCapture.h"
#include "ee/R5900Interpreter.h"
#include "System/Base/TraceLog.h"
#include "vu/VuRegisters.h"
#include "x86/microVU/MicroVu.h"
#include "x86/superVU/SuperVu.h"

#include <gtest/gtest.h>

#include <string>

#ifdef QN_GUEST_VU_ENDLESS_AS_VU
#define GuestVuEndless VuGuestEndless
#endif

namespace
{
enum class VuProviders
{
	Interpreters,
	MicroVu,
	SuperVu,
};

class GuestVuEndless : public ::testing::TestWithParam<VuProviders>
{
protected:
	void SetUp() override
	{
		saved0 = vu0Cpu;
		saved1 = vu1Cpu;
		if (GetParam() == VuProviders::MicroVu)
			Use(mvu0Cpu, mvu1Cpu);
		else if (GetParam() == VuProviders::SuperVu)
			Use(svu0Cpu, svu1Cpu);
	}
	// Both units on one kind of recompiler, reserved once and reset.
	template <typename Vu0, typename Vu1>
	static void Use(Vu0& vu0, Vu1& vu1)
	{
		if (!vu0.IsReserved())
			vu0.Reserve();
		if (!vu1.IsReserved())
			vu1.Reserve();
		vu0.Reset();
		vu1.Reset();
		vu0Cpu = &vu0;
		vu1Cpu = &vu1;
	}
	void TearDown() override
	{
		vu0ClearRunState();
		vu1ClearRunState();
		vu0Cpu = saved0;
		vu1Cpu = saved1;
	}

	VuCpuProvider* saved0 = nullptr;
	VuCpuProvider* saved1 = nullptr;
};

TEST_P(GuestVuEndless, EveryStartLeavesTheEeRunningAndAResetEndsIt)
{
	std::string error;
	ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_VIF_DIR) + "/vu_endless.elf", error)) << error;
	ConsoleLogEEout.Enabled = true;
	ConsoleCapture capture;
	const Rig::RunResult result = Rig::Run(eeInterpCpu, false, 0, 400000000);
	ConsoleLogEEout.Enabled = false;
	ASSERT_EQ(result.stop, Rig::Stop::Break) << capture.RawText();
	// VIF starts: the chain waits (bit 0 clear) with VEW set and the unit running, and ends after
	// the reset. EE starts: the unit runs while the EE goes on, and is idle after the reset.
	EXPECT_EQ(capture.RawText(),
		"mscal0 00001110\nmscalf0 00001110\nmscnt0 00001110\nmscal1 00001110\n"
		"vcallms 00001100\nvcallmsr 00001100\ncmsar1 00001100\n");
}

INSTANTIATE_TEST_SUITE_P(Providers, GuestVuEndless,
	::testing::Values(VuProviders::Interpreters, VuProviders::MicroVu, VuProviders::SuperVu),
	[](const ::testing::TestParamInfo<VuProviders>& info) {
		return info.param == VuProviders::Interpreters ? "Interpreters"
			: info.param == VuProviders::MicroVu       ? "MicroVu"
													   : "SuperVu";
	});
} // namespace
