// SYSCALL with the kernel's debug-channel call: console text read through the physical page
// map with a bound, the other functions handed to the debug channel, and the exception after.

#include "InterpTestSupport.h"

#include "memory/Memory.h"
#include "System/Base/TraceLog.h"

#include "TestSupport/ConsoleCapture.h"
#include "Utilities/Console.h"

#include <memory>
#include <string>

using namespace eeTest;

namespace
{
	constexpr uint32_t Syscall = 12;
	constexpr uint32_t Block = 0x00100000;      // the word that points at the text
	constexpr uint32_t TextPhys = 0x00100100;   // where the text is
	constexpr size_t TextBound = 4096;

	uint8_t* ram(uint32_t phys) { return eeMemory->mainRam + phys; }

	void putWord(uint32_t phys, uint32_t value) { std::memcpy(ram(phys), &value, 4); }

	class SyscallTest : public RegisterFileTest
	{
	protected:
		static void SetUpTestSuite() { eeCpuReset(); }

		void SetUp() override
		{
			RegisterFileTest::SetUp();
			console = std::make_unique<ConsoleCapture>();
			ConsoleLogEEout.Enabled = true;
			std::memset(ram(Block), 0, 0x2000);
			// The pointer is a kseg0 address: bits 29-31 are dropped before the lookup.
			putWord(Block, 0x80000000 | TextPhys);
			cpuRegs.GPR[3].ud[0] = 0x7c;
			cpuRegs.GPR[4].ud[0] = 0x10;
			cpuRegs.GPR[5].ud[0] = Block;
		}

		void TearDown() override
		{
			console.reset();
			ConsoleLogEEout.Enabled = false;
			RegisterFileTest::TearDown();
		}

		static void expectSyscallException()
		{
			EXPECT_EQ(cpuRegs.CP0[Cop0::Cause], 0x20u);
			EXPECT_EQ(cpuRegs.CP0[Cop0::EPC], InstrAddr);
			EXPECT_EQ(cpuRegs.pc, GeneralVector);
		}

		// The console text written during the test.
		std::string captured() const { return console->Text(); }

		std::unique_ptr<ConsoleCapture> console;
	};
} // namespace

TEST_F(SyscallTest, ConsoleOutputPrintsTheTextUnchanged)
{
	std::strcpy(reinterpret_cast<char*>(ram(TextPhys)), "hello, EE\n");
	execute(special(Syscall, 0, 0, 0));
	EXPECT_EQ(captured(), "hello, EE\n");
	expectSyscallException();
}

TEST_F(SyscallTest, NegativeAndWiderCallNumbersSelectTheSameCall)
{
	std::strcpy(reinterpret_cast<char*>(ram(TextPhys)), "x");
	for (uint64_t v1 : {0xffffffffffffff84ull, 0x17cull, 0xffffff84ull})
	{
		RegisterFileTest::SetUp();
		cpuRegs.GPR[3].ud[0] = v1;
		cpuRegs.GPR[4].ud[0] = 0x10;
		cpuRegs.GPR[5].ud[0] = Block;
		execute(special(Syscall, 0, 0, 0));
		expectSyscallException();
	}
	EXPECT_EQ(captured(), "xxx");
}

TEST_F(SyscallTest, DisabledSourcePrintsNothing)
{
	ConsoleLogEEout.Enabled = false;
	std::strcpy(reinterpret_cast<char*>(ram(TextPhys)), "quiet");
	execute(special(Syscall, 0, 0, 0));
	EXPECT_TRUE(captured().empty());
	expectSyscallException();
}

TEST_F(SyscallTest, OtherCallNumbersPrintNothing)
{
	std::strcpy(reinterpret_cast<char*>(ram(TextPhys)), "quiet");
	cpuRegs.GPR[3].ud[0] = 0x7b;
	execute(special(Syscall, 0, 0, 0));
	EXPECT_TRUE(captured().empty());
	expectSyscallException();
}

TEST_F(SyscallTest, UnterminatedTextStopsAtTheBound)
{
	std::memset(ram(TextPhys), 'A', 2 * TextBound);
	execute(special(Syscall, 0, 0, 0));
	EXPECT_EQ(captured().length(), TextBound);
	expectSyscallException();
}

TEST_F(SyscallTest, TextStopsAtTheEndOfMemory)
{
	// Sixteen bytes before the end of main RAM, without a terminator: the next page has no memory.
	const uint32_t last = sizeof(eeMemory->mainRam) - 16;
	std::memset(ram(last), 'B', 16);
	putWord(Block, last);
	execute(special(Syscall, 0, 0, 0));
	EXPECT_EQ(captured(), std::string(16, 'B'));
	expectSyscallException();
}

TEST_F(SyscallTest, TextOnAPageWithoutMemoryPrintsNothing)
{
	putWord(Block, 0x10000000);  // hardware registers: a handler page
	execute(special(Syscall, 0, 0, 0));
	EXPECT_TRUE(captured().empty());
	expectSyscallException();
}

TEST_F(SyscallTest, OtherFunctionsGoToTheDebugChannel)
{
	deci2Registration[0] = deci2Registration[1] = 0;
	// Open: the block's words 1 and 2 are the control block address and the handler.
	putWord(Block, 0);
	putWord(Block + 4, 0x00123450);
	putWord(Block + 8, 0x00abcde0);
	cpuRegs.GPR[4].ud[0] = 1;
	execute(special(Syscall, 0, 0, 0));
	EXPECT_EQ(deci2Registration[1], 0x00123450u);
	EXPECT_EQ(deci2Registration[0], 0x00abcde0u);
	expectSyscallException();

	// Close through another call number: not the debug channel, nothing changes.
	RegisterFileTest::SetUp();
	cpuRegs.GPR[3].ud[0] = 0x7d;
	cpuRegs.GPR[4].ud[0] = 2;
	cpuRegs.GPR[5].ud[0] = Block;
	execute(special(Syscall, 0, 0, 0));
	EXPECT_EQ(deci2Registration[1], 0x00123450u);
	expectSyscallException();
	deci2Registration[0] = deci2Registration[1] = 0;
}
