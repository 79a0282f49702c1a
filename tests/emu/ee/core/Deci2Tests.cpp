// The BIOS debug-channel call.
#include "memory/Memory.h"
#include "System/Base/TraceLog.h"
#include "ee/R5900.h"
#include "TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
	// Physical offsets in main RAM, far enough apart that the arguments, the block and the text
	// cannot overwrite one another.
	constexpr uint32_t Args = 0x1000;
	constexpr uint32_t Block = 0x2000;
	constexpr uint32_t Text = 0x4000;

	class Deci2Test : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			eeCpuReset();
			// Word 1 is the block address and word 2 the handler. An open call stores them in
			// deci2Registration[1] and deci2Registration[0].
			setWords(Args, {0, Block, 0x3000});
		}
		static void setWords(uint32_t phys, std::initializer_list<uint32_t> words)
		{
			// Words go to consecutive addresses with no bounds check, so the caller must keep the
			// whole list inside main RAM.
			for (uint32_t w : words)
			{
				std::memcpy(eeMemory->mainRam + phys, &w, 4);
				phys += 4;
			}
		}
		static uint32_t word(uint32_t phys)
		{
			uint32_t v;
			std::memcpy(&v, eeMemory->mainRam + phys, 4);
			return v;
		}
	};
}

TEST_F(Deci2Test, ResultsByFunction)
{
	EXPECT_EQ(Deci2Call(17, Args), -1);
	EXPECT_EQ(Deci2Call(0, Args), 0);
	EXPECT_EQ(Deci2Call(7, Args), 0);
	EXPECT_EQ(Deci2Call(15, Args), 0);
	EXPECT_EQ(Deci2Call(4, Args), 1);
	EXPECT_EQ(Deci2Call(6, Args), 1);
	EXPECT_EQ(Deci2Call(16, 0), 1);
}

TEST_F(Deci2Test, OpenAndClose)
{
	EXPECT_EQ(Deci2Call(1, Args), 1);
	EXPECT_EQ(deci2Registration[1], Block);
	EXPECT_EQ(deci2Registration[0], 0x3000u);
	EXPECT_EQ(Deci2Call(1, 0), 1);  // no block: handler cleared, address kept
	EXPECT_EQ(deci2Registration[0], 0u);
	EXPECT_EQ(deci2Registration[1], Block);
	EXPECT_EQ(Deci2Call(2, Args), 1);
	EXPECT_EQ(deci2Registration[1], 0u);
}

TEST_F(Deci2Test, SendAfterCloseDoesNothing)
{
	Deci2Call(1, Args);
	Deci2Call(2, Args);
	// In the block, word 1 is the length including a 12-byte header, word 3 is cleared when a send
	// completes, and word 4 is the text address. Word 3 still being 5 shows that the closed
	// channel left the block alone.
	setWords(Block, {0, 20, 0, 5, Text});
	EXPECT_EQ(Deci2Call(3, Args), 1);
	EXPECT_EQ(word(Block + 12), 5u);
	EXPECT_EQ(deci2Buffer[0], 0);
}

TEST_F(Deci2Test, SendCopiesAtMost255Bytes)
{
	Deci2Call(1, Args);
	// 300 - 12 leaves 288 bytes of text, which is over the limit. The 400 filler bytes hold no
	// zero, so a length of 255 can only come from the cap.
	setWords(Block, {0, 300, 0, 5, Text});
	std::memset(eeMemory->mainRam + Text + 12, 'x', 400);
	EXPECT_EQ(Deci2Call(3, Args), 1);
	EXPECT_EQ(std::strlen(deci2Buffer), 255u);
	EXPECT_EQ(word(Block + 12), 0u);  // send complete
}

TEST_F(Deci2Test, SendCopiesTheTextAfterItsHeader)
{
	Deci2Call(1, Args);
	setWords(Block, {0, 12 + 5, 0, 5, Text});
	std::memcpy(eeMemory->mainRam + Text + 12, "hello, world", 13);
	Deci2Call(3, Args);
	EXPECT_STREQ(deci2Buffer, "hello");
}

TEST_F(Deci2Test, SendStopsAtTheEndOfTheScratchpad)
{
	Deci2Call(1, Args);
	// The text starts at 0x80003FF0 + 12, so 4 bytes remain before the scratchpad ends at 0x4000,
	// although the length asks for 100.
	setWords(Block, {0, 12 + 100, 0, 5, 0x80003FF0});  // text at scratchpad offset 0x3FFC
	std::memcpy(eeMemory->scratchpad + 0x3FFC, "abcd", 4);
	Deci2Call(3, Args);
	EXPECT_STREQ(deci2Buffer, "abcd");
}

TEST_F(Deci2Test, ShortSendCopiesNothingButCompletes)
{
	Deci2Call(1, Args);
	setWords(Block, {0, 12, 0, 5, Text});
	// The marker byte tells an untouched buffer from one that was overwritten with an empty
	// string.
	deci2Buffer[0] = 'q';
	Deci2Call(3, Args);
	EXPECT_EQ(deci2Buffer[0], 'q');
	EXPECT_EQ(word(Block + 12), 0u);
}

TEST_F(Deci2Test, ConsoleTextIsWrittenWhenItsSourceIsOn)
{
	std::memcpy(eeMemory->mainRam + Text, "boot ok\n", 9);
	// Function 16 takes the string address from the first argument word, so this replaces the 0
	// written by SetUp.
	setWords(Args, {Text});
	ConsoleCapture capture;
	ConsoleLogDECI2.Enabled = false;
	Deci2Call(16, Args);
	EXPECT_EQ(capture.RawText(), "");
	ConsoleLogDECI2.Enabled = true;
	Deci2Call(16, Args);
	// The switch is global, so it is turned off again to keep later tests quiet.
	ConsoleLogDECI2.Enabled = false;
	EXPECT_EQ(capture.RawText(), "boot ok\n");
}

TEST_F(Deci2Test, ConsoleTextStopsAtTheEndOfMemory)
{
	// An unterminated string at the last bytes of main RAM: nothing past RAM is read.
	std::memcpy(eeMemory->mainRam + 0x1FFFFFE, "ab", 2);
	// 0x1FFFFFE + 2 is 0x2000000, the end of the 32 MB of main RAM.
	setWords(Args, {0x1FFFFFE});
	ConsoleCapture capture;
	ConsoleLogDECI2.Enabled = true;
	Deci2Call(16, Args);
	ConsoleLogDECI2.Enabled = false;
	EXPECT_EQ(capture.RawText(), "ab");
}

TEST_F(Deci2Test, SentTextGoesToTheEeConsole)
{
	Deci2Call(1, Args);
	setWords(Block, {0, 12 + 3, 0, 5, Text});
	std::memcpy(eeMemory->mainRam + Text + 12, "xyz", 3);
	ConsoleCapture capture;
	ConsoleLogEEout.Enabled = true;
	Deci2Call(3, Args);
	ConsoleLogEEout.Enabled = false;
	EXPECT_EQ(capture.RawText(), "xyz");
}

TEST_F(Deci2Test, TextWithoutMemoryLeavesTheBlockAlone)
{
	Deci2Call(1, Args);
	setWords(Block, {0, 12 + 8, 0, 5, 0x1D000000});  // a physical page with no memory behind it
	deci2Buffer[0] = 'q';
	EXPECT_EQ(Deci2Call(3, Args), 1);
	EXPECT_EQ(word(Block + 12), 5u);
	EXPECT_EQ(deci2Buffer[0], 'q');
}
