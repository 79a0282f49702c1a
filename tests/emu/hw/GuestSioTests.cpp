// Guest programs under the rig: text written to SIO_TXFIFO becomes a console line; narrow reads
// of a computed register.
#include "EeHwTestSupport.h"

#include "System/Base/TraceLog.h"
#include "hw/EeHwRegisters.h"
#include "memory/Memory.h"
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

// Bytes and halfwords of a computed register are those of the word the guest reads.
TEST(GuestHwReads, NarrowReadsOfAComputedWordTakeItsBytes)
{
	std::string error;
	ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_EEHW_DIR) + "/ee_byte_reads.elf", error)) << error;
	eeHwReg32(EeHwAddr::SbusF240) = 0x00000020;
	ASSERT_EQ(Rig::Run(eeInterpCpu, false, 0, 1000).stop, Rig::Stop::Break);
	const uint32_t* r = reinterpret_cast<const uint32_t*>(Rig::RamPointer(0x00180000, 28));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r[0], 0xF0000122u);
	const uint32_t bytes[] = {0x22, 0x01, 0x00, 0xF0};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(r[1 + i], bytes[i]) << "byte " << i;
	EXPECT_EQ(r[5], 0x0122u);
	EXPECT_EQ(r[6], 0xF000u);
}

// Scratchpad DMA driven by a guest: SADR's kept bits and its wrap, MADR without bit 31, and a
// chain whose tag cannot be read ending the channel with one bus error.
TEST(GuestSprDma, RegistersWrapAndTheUnreadableTagEndsTheChain)
{
	std::string error;
	ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_EEHW_DIR) + "/ee_spr_dma.elf", error)) << error;
	ConsoleCapture capture;
	ASSERT_EQ(Rig::Run(eeInterpCpu, false, 0, 1000000).stop, Rig::Stop::Break);
	const uint32_t* r = reinterpret_cast<const uint32_t*>(Rig::RamPointer(0x00180000, 20));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r[0], 0x10u) << "SADR keeps bits 4-13";
	EXPECT_EQ(r[1], 0x00100000u) << "no bit 31 in a scratchpad channel's MADR";
	EXPECT_EQ(r[2], 0x10u) << "SADR wrapped inside the scratchpad";
	EXPECT_EQ(eeMemory->scratchpad[0x3FF0], 0x11);
	EXPECT_EQ(eeMemory->scratchpad[0], 0x22) << "the second quadword at the scratchpad's start";
	EXPECT_EQ(r[3] & Chcr::Str, 0u) << "the chain ended";
	EXPECT_NE(r[4] & DmacStatBits::Beis, 0u);
	EXPECT_EQ(capture.CountLines("SPR1 Tag BUSERR"), 1u);
}

// A guest polling DEV9 and rewriting PCCR: each diagnostic once in full, then only as counts.
TEST(GuestDiagnostics, RepeatsAreCountedNotPrinted)
{
	std::string error;
	ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_EEHW_DIR) + "/ee_log_flood.elf", error)) << error;
	ConsoleCapture capture;
	ASSERT_EQ(Rig::Run(eeInterpCpu, false, 0, 100000).stop, Rig::Stop::Break);
	EXPECT_EQ(capture.CountLines("DEV9 read32 "), 1u);
	EXPECT_EQ(capture.CountLines("(DEV9 read32: 1000 times)"), 1u);
	EXPECT_EQ(capture.CountLines("PERF/PCR0 Unsupported Update Event Mode = 0x7"), 1u);
	EXPECT_EQ(capture.CountLines("(PERF/PCR0 Unsupported Update Event Mode: 100 times)"), 1u);
	EXPECT_LE(capture.Lines().size(), 8u);
}
#endif
