// GS privileged registers: CSR events and reset, IMR late interrupts, SMODE1 video modes, BUSDIR,
// aliases of the 8 KB block and the register freeze.
#include "hw/EeHwRegisters.h"
#include "gif/GifUnit.h"
#include "EeTimingTestSupport.h"
#include "System/Base/FreezeStream.h"

using namespace EeTimingTest;

namespace
{
// Remembers where the ring stood after set-up, so a test can ask for the packet types that its own
// register writes queued.
class GsRegs : public TimingFixture
{
protected:
	void SetUp() override
	{
		TimingFixture::SetUp();
		// A signal left pending by an earlier test would be applied by the next CSR write that
		// clears bit 0, and would spoil SIGLBLID and the interrupt state.
		gifUnit.signalPending = false;
		mtgsThread.ResetGS();
		// Taken after the ring reset, so packets queued during the base set-up are not counted.
		ringStart = mtgsThread.WritePos();
	}

	// Types of the packets queued since set-up.
	std::vector<uint32_t> RingTypes() const
	{
		std::vector<uint32_t> types;
		// Steps one slot at a time with wrap-around. This suits the one-slot packets expected
		// here; a longer packet would have its data slots listed as types too.
		for (uint32_t p = ringStart; p != mtgsThread.WritePos(); p = (p + 1) & MtgsRingMask)
			types.push_back(mtgsRing[p].word[0]);
		return types;
	}

	uint32_t ringStart = 0;
};

uint64_t Csr()
{
	return gsReg64(GsRegCsr);
}

uint64_t Imr()
{
	return gsReg64(GsRegImr);
}

TEST_F(GsRegs, ResetValues)
{
	EXPECT_EQ(Csr(), 0x551B4000u);
	EXPECT_EQ(Imr(), 0x7F00u);
	EXPECT_EQ(gsRead32(0x12000010), 0u);
}

// One CSR write: the state before it, the word written, and the CSR, INTC_STAT, low SIGLBLID word
// and packet types expected after it.
struct CsrCase
{
	const char* name;
	uint32_t csrBefore;
	bool signalPending;
	uint32_t imr;
	uint32_t value;
	uint32_t csrAfter;
	uint32_t intc;
	uint32_t siglblid;
	std::vector<uint32_t> packets;
};

class CsrWrite : public GsRegs, public ::testing::WithParamInterface<CsrCase>
{
};

TEST_P(CsrWrite, Rule)
{
	const CsrCase& c = GetParam();
	gsReg64(GsRegCsr) = c.csrBefore;
	gsReg64(GsRegImr) = c.imr;
	gsReg64(GsRegSiglblid) = 0xAAAA0000FFFF0000ull;
	gifUnit.signalPending = c.signalPending;
	// The pending signal carries its value first and its mask second, and only masked bits are
	// replaced: (0xFFFF0000 & ~0xFF) | (0x1234 & 0xFF) gives 0xFFFF0034.
	gifUnit.signalData[0] = 0x1234;
	gifUnit.signalData[1] = 0x00FF;
	gsWrite32(0x12001000, c.value);
	EXPECT_EQ(Csr(), c.csrAfter);
	EXPECT_EQ(IntcStat(), c.intc);
	EXPECT_EQ(gsReg32(GsRegSiglblid), c.siglblid);
	// Holds in every case: a pending signal is either applied when bit 0 is cleared or dropped by
	// the reset bit.
	EXPECT_FALSE(gifUnit.signalPending);
	EXPECT_EQ(RingTypes(), c.packets);
}

// Writing 1 clears an event: 0x1E written with 0x0A leaves 0x14. A pending signal sets bit 0 again
// at once, and the mask only holds back the interrupt, not the CSR bit or SIGLBLID. Bit 9 resets,
// queues packet type 6 and wins over bit 0 in the same word.
INSTANTIATE_TEST_SUITE_P(Cases, CsrWrite,
	::testing::Values(
		CsrCase{"SignalClearsWithoutPending", 0x551B4001, false, 0x6000, 0x1, 0x551B4000, 0, 0xFFFF0000, {}},
		CsrCase{"SignalAppliesPending", 0x551B4001, true, 0x6000, 0x1, 0x551B4001, 1, 0xFFFF0034, {}},
		CsrCase{"PendingSignalMasked", 0x551B4001, true, 0x7F00, 0x1, 0x551B4001, 0, 0xFFFF0034, {}},
		CsrCase{"EventsClearByOnes", 0x551B401E, false, 0x6000, 0x0A, 0x551B4014, 0, 0xFFFF0000, {}},
		CsrCase{"ResetSendsGsReset", 0x551B601F, false, 0x6000, 0x200, 0x551B4000, 0, 0xFFFF0000, {6}},
		CsrCase{"ResetThenSignalClearsIt", 0x551B6001, true, 0x6000, 0x201, 0x551B4000, 0, 0xFFFF0000, {6}},
		CsrCase{"OtherBitsIgnored", 0x551B4000, false, 0x6000, 0xFFFF2000, 0x551B4000, 0, 0xFFFF0000, {}}),
	[](const ::testing::TestParamInfo<CsrCase>& info) { return std::string(info.param.name); });

TEST_F(GsRegs, ByteWritesOfCsr)
{
	gsReg64(GsRegCsr) = 0x551B4008;
	// The two upper bytes hold no writable bits. Byte 0 clears events, and bit 1 of byte 1 is bit
	// 9 of the word, the reset.
	gsWrite8(0x12001002, 0xFF);
	gsWrite8(0x12001003, 0xFF);
	EXPECT_EQ(Csr(), 0x551B4008u);
	gsWrite8(0x12001000, 0x08);
	EXPECT_EQ(Csr(), 0x551B4000u);
	gsWrite8(0x12001001, 0x02);
	EXPECT_EQ(RingTypes(), (std::vector<uint32_t>{6}));
	EXPECT_EQ(Imr(), 0x7F00u);
}

TEST_F(GsRegs, ImrUnmaskingAPendingEventRaisesAtOnce)
{
	gsReg64(GsRegCsr) = 0x551B4008;  // VSINT pending
	gsWrite32(0x12001010, 0x7700);   // VSMSK (bit 11) cleared
	EXPECT_EQ(IntcStat(), 1u);
	EXPECT_EQ(Imr(), 0x7700u);
	IntcStat() = 0;
	gsWrite32(0x12001010, 0xFFFFFFFF);
	EXPECT_EQ(IntcStat(), 0u) << "masking raises nothing";
	EXPECT_EQ(Imr(), 0x7F00u) << "bits 13-14 set, 0-7 and 15-31 clear";
	// The IMR writes leave the event in CSR, so unmasking it a second time raises the interrupt
	// again. Bits 13-14 read as set even after a write of zero.
	gsWrite16(0x12001010, 0x0000);
	EXPECT_EQ(IntcStat(), 1u);
	EXPECT_EQ(Imr(), 0x6000u);
}

struct SmodeCase
{
	const char* name;
	int width;
	uint32_t addr;
	uint32_t value;
	uint32_t mode;
};

class Smode1 : public GsRegs, public ::testing::WithParamInterface<SmodeCase>
{
};

TEST_P(Smode1, SelectsTheVideoMode)
{
	const SmodeCase& c = GetParam();
	switch (c.width)
	{
		case 8: gsWrite8(c.addr, static_cast<uint8_t>(c.value)); break;
		case 16: gsWrite16(c.addr, static_cast<uint16_t>(c.value)); break;
		case 32: gsWrite32(c.addr, c.value); break;
		case 64:
		{
			// Doubleword writes take a pointer and have separate handlers per page, so the address
			// picks one: 0x12000010 goes to page 0, while the mirror 0x12008010 goes to the
			// general handler.
			const uint64_t v = c.value;
			((c.addr & 0xFFFF0000) == 0x12000000 && (c.addr & 0xF000) == 0 ? gsWrite64Page0 : gsWrite64)(c.addr, &v);
			break;
		}
	}
	EXPECT_EQ(gsVideoMode, c.mode);
	EXPECT_EQ(vsyncTiming.ScanlinesPerFrame, c.mode == GsVideoPal ? 625u : 525u);
}

// PAL needs both bits 13 and 14, so 0x2000 alone stays NTSC. Bit 21 selects progressive, but PAL
// wins when both patterns are present. A byte write never changes the mode, whatever its value.
INSTANTIATE_TEST_SUITE_P(Cases, Smode1,
	::testing::Values(SmodeCase{"Pal", 32, 0x12000010, 0x6000, GsVideoPal},
		SmodeCase{"Progressive", 32, 0x12000010, 0x200000, GsVideoProgressive},
		SmodeCase{"BothArePal", 32, 0x12000010, 0x606000, GsVideoPal},
		SmodeCase{"HalfPal", 32, 0x12000010, 0x2000, GsVideoNtsc},
		SmodeCase{"Halfword", 16, 0x12000010, 0x6000, GsVideoPal},
		SmodeCase{"ByteIgnored", 8, 0x12000011, 0x60, GsVideoNtsc},
		SmodeCase{"OtherRegister", 32, 0x12000020, 0x6000, GsVideoNtsc},
		SmodeCase{"Page0Doubleword", 64, 0x12000010, 0x6000, GsVideoPal},
		SmodeCase{"MirrorDoublewordIgnored", 64, 0x12008010, 0x6000, GsVideoNtsc}),
	[](const ::testing::TestParamInfo<SmodeCase>& info) { return std::string(info.param.name); });

TEST_F(GsRegs, SameModeKeepsTheTiming)
{
	gsWrite32(0x12000010, 0x6000);
	vsyncTiming.Render = 1;  // marker: a recomputation would restore it
	// The value differs, but bits 13 and 14 are both still set, so the mode is PAL as before and
	// the marker must survive.
	gsWrite32(0x12000010, 0x7000);
	EXPECT_EQ(vsyncTiming.Render, 1u);
}

TEST_F(GsRegs, BusdirDoublewordTurnsTheGif)
{
	const uint64_t one = 1;
	gsWrite64Page1(0x12001040, &one);
	EXPECT_EQ(eeHwReg32(0x10003020) & 0x1200, 0x1200u);
	EXPECT_EQ(gsReg64(GsRegBusdir), 1u);
	// Cleared so that bits left by the doubleword write cannot pass for an effect of the word
	// write.
	eeHwReg32(0x10003020) = 0;
	gsWrite32(0x12001040, 1);
	EXPECT_EQ(eeHwReg32(0x10003020), 0u) << "a word write is only stored";
}

TEST_F(GsRegs, AliasesShareTheBlockWithoutSideEffects)
{
	gsWrite32(0x12000410, 0x6000);  // alias of SMODE1
	EXPECT_EQ(gsVideoMode, GsVideoNtsc);
	EXPECT_EQ(gsRead32(0x12000010), 0x6000u);
	uint64_t v = 0;
	// Address bits 10, 11, 14 and 15 drop out when the block is looked up: offset 0x9810 reads
	// 0x1010, and 0xD000 below lands on 0x1000.
	gsRead64(0x12009810, &v);
	EXPECT_EQ(v, 0x7F00u) << "IMR seen through the 64 KB region";
	// A word written to a CSR alias is stored into CSR; revision and id stay.
	gsReg64(GsRegCsr) = 0x551B4008;
	gsWrite32(0x12001400, 0x12340001);
	EXPECT_EQ(Csr(), 0x551B0001u);
	EXPECT_EQ(IntcStat(), 0u);
	const uint64_t dw = 0xFFFFFFFFFFFFFFFFull;
	// Only the low 16 bits reach the lower CSR word, which keeps 0x551B above them; the upper word
	// is stored whole.
	gsWrite64(0x1200D000, &dw);
	EXPECT_EQ(gsReg32(GsRegCsr), 0x551BFFFFu);
	EXPECT_EQ(gsReg32(GsRegCsr + 4), 0xFFFFFFFFu);
}

TEST_F(GsRegs, FreezeRoundTrip)
{
	gsWrite32(0x12000010, 0x6000);
	gsWrite32(0x12000090, 0xDEADBEEF);
	FreezeBuffer saver;
	gsPrivRegsFreeze(saver);
	// The 8 KB register block and four more bytes.
	ASSERT_EQ(saver.Bytes().size(), 0x2000u + 4);
	// Registers and mode are put back to other values, so what is checked after loading can only
	// come from the saved bytes.
	gsReset();
	gsVideoMode = GsVideoNtsc;
	FreezeBuffer loader(saver.Bytes());
	gsPrivRegsFreeze(loader);
	EXPECT_EQ(gsVideoMode, GsVideoPal);
	EXPECT_EQ(gsRead32(0x12000090), 0xDEADBEEFu);
	FreezeBuffer again;
	gsPrivRegsFreeze(again);
	EXPECT_EQ(again.Bytes(), saver.Bytes());
}
}

namespace
{
using GsRingWithoutThread = GsRegs;

TEST_F(GsRingWithoutThread, FullRingIsDiscardedInsteadOfWaitedOn)
{
	// More vsync packets than the ring holds, with no GS thread to read them.
	const int fields = static_cast<int>(MtgsRingSize / 17) + 100;
	// RingPacketsQueued() counts slots, not packets, and each vsync packet takes 17. The remainder
	// check shows that a discard leaves whole packets only, and the last check that the frame
	// count drops along with them.
	for (int i = 0; i < fields; i++)
		mtgsThread.PostVsync();
	EXPECT_LT(RingPacketsQueued(), MtgsRingSize - 1);
	EXPECT_EQ(RingPacketsQueued() % 17, 0u);
	EXPECT_LT(mtgsThread.QueuedFrames(), fields);
}
}
