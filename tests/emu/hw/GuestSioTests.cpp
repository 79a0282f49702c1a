// A guest program under the rig writes its text to SIO_TXFIFO; the console gets the line.
#include "EeHwTestSupport.h"

#include "System/PendingUnits.h"
#include "ee/R5900Interpreter.h"

#include <gtest/gtest.h>

#ifdef QUARN_GUEST_EEHW_DIR
#include "Rig.h"

using namespace eehwtest;

TEST(GuestSio, HelloThroughTheTransmitRegisterIsOneConsoleLine)
{
	std::string error;
	ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_EEHW_DIR) + "/ee_sio_hello.elf", error)) << error;

	ConsoleLogEEout.Enabled = true;
	ConsoleCapture capture;
	const Rig::RunResult result = Rig::Run(eeInterpCpu, false, 0, 10000);
	ConsoleLogEEout.Enabled = false;
	ASSERT_EQ(result.stop, Rig::Stop::Break);
	ASSERT_EQ(capture.RawTexts().size(), 1u);
	EXPECT_EQ(capture.RawTexts()[0], "HELLO\n");
}
#endif
