// The one chain-tag step under each channel's policy: MADR, TADR, the CALL/RET stack and the end,
// per tag ID, as the GIF and VIF chains, the VIF1 MFIFO, toIPU, SIF1 and toSPR take them.
#include "EeHwTestSupport.h"

#include "hw/EeHwRegisters.h"

#include <gtest/gtest.h>

using namespace eehwtest;

namespace
{
// Each table row gives a tag ID, call stack depth and tag address, with the answer and register
// values that one dmaChainTagStep call must produce under the row's policy. The test builds a new
// local register block from these constants for each row, so no row depends on another. The
// starting addresses all differ, so a register loaded from the wrong source shows up as a wrong
// value.
constexpr uint32_t Tadr = 0x1000, Addr = 0x2000, OldMadr = 0x5550, Asr0 = 0x3000, Asr1 = 0x4000;
constexpr uint32_t Qwc = 3;
// Zero could not serve as this marker, because the VIF rows expect a popped ASR to become 0.
constexpr uint32_t Kept = 0xFFFFFFFF;  // the register keeps its value

// The fields after step are the values expected once the step is done. Only asr0 and asr1 may be
// Kept; an unchanged madr or tadr is written out as OldMadr or Tadr.
struct ChainCase
{
	const char* policyName;
	const DmaChainPolicy* policy;
	uint32_t id;
	uint32_t asp;  // call stack depth before the step
	uint32_t addr;
	DmaTagStep step;
	uint32_t madr, tadr, asr0, asr1, aspAfter;
};

// Tadr + 16 = 0x1010 is just past the 16-byte tag, where inline data starts. CALL saves the
// address after that data, 0x1010 + 16 * 3 = 0x1040, in ASR0 at depth 0 or ASR1 at depth 1; at
// depth 2 it ends the chain with TADR unmoved. CALL to address 0 saves nothing and goes on at
// 0x1040. RET takes ASR1 at depth 2 and ASR0 at depth 1, and ends the chain at depth 0. CNT leaves
// TADR at 0x1010, without adding the data length.
const ChainCase Cases[] = {
	// Standard (GIF, VIF1 MFIFO).
	{"standard", &DmaChainStandard, TagRefe, 0, Addr, DmaTagStep::End, Addr, Tadr + 16, Kept, Kept, 0},
	{"standard", &DmaChainStandard, TagCnt, 0, Addr, DmaTagStep::Continue, Tadr + 16, Tadr + 16, Kept, Kept, 0},
	{"standard", &DmaChainStandard, TagNext, 0, Addr, DmaTagStep::Continue, Tadr + 16, Addr, Kept, Kept, 0},
	{"standard", &DmaChainStandard, TagRef, 0, Addr, DmaTagStep::Continue, Addr, Tadr + 16, Kept, Kept, 0},
	{"standard", &DmaChainStandard, TagRefs, 0, Addr, DmaTagStep::Continue, Addr, Tadr + 16, Kept, Kept, 0},
	{"standard", &DmaChainStandard, TagCall, 0, Addr, DmaTagStep::Continue, Tadr + 16, Addr, Tadr + 16 + 16 * Qwc, Kept, 1},
	{"standard", &DmaChainStandard, TagCall, 1, Addr, DmaTagStep::Continue, Tadr + 16, Addr, Kept, Tadr + 16 + 16 * Qwc, 2},
	{"standard", &DmaChainStandard, TagCall, 2, Addr, DmaTagStep::End, Tadr + 16, Tadr, Kept, Kept, 2},
	{"standard", &DmaChainStandard, TagCall, 0, 0, DmaTagStep::Continue, Tadr + 16, Tadr + 16 + 16 * Qwc, Kept, Kept, 0},
	{"standard", &DmaChainStandard, TagRet, 0, Addr, DmaTagStep::End, Tadr + 16, Tadr, Kept, Kept, 0},
	{"standard", &DmaChainStandard, TagRet, 1, Addr, DmaTagStep::Continue, Tadr + 16, Asr0, Kept, Kept, 0},
	{"standard", &DmaChainStandard, TagRet, 2, Addr, DmaTagStep::Continue, Tadr + 16, Asr1, Kept, Kept, 1},
	{"standard", &DmaChainStandard, TagEnd, 0, Addr, DmaTagStep::End, Tadr + 16, Tadr, Kept, Kept, 0},
	// VIF chains: RET clears the ASR it pops.
	{"vif", &DmaChainVif, TagRet, 1, Addr, DmaTagStep::Continue, Tadr + 16, Asr0, 0, Kept, 0},
	{"vif", &DmaChainVif, TagRet, 2, Addr, DmaTagStep::Continue, Tadr + 16, Asr1, Kept, 0, 1},
	{"vif", &DmaChainVif, TagCall, 0, Addr, DmaTagStep::Continue, Tadr + 16, Addr, Tadr + 16 + 16 * Qwc, Kept, 1},
	// toIPU: NEXT leaves TADR for after the data; REFS, CALL and RET are refused untouched.
	{"ipu1", &DmaChainIpu1, TagNext, 0, Addr, DmaTagStep::Continue, Tadr + 16, Tadr, Kept, Kept, 0},
	{"ipu1", &DmaChainIpu1, TagRefe, 0, Addr, DmaTagStep::End, Addr, Tadr + 16, Kept, Kept, 0},
	{"ipu1", &DmaChainIpu1, TagCnt, 0, Addr, DmaTagStep::Continue, Tadr + 16, Tadr + 16, Kept, Kept, 0},
	{"ipu1", &DmaChainIpu1, TagRef, 0, Addr, DmaTagStep::Continue, Addr, Tadr + 16, Kept, Kept, 0},
	{"ipu1", &DmaChainIpu1, TagEnd, 0, Addr, DmaTagStep::End, Tadr + 16, Tadr, Kept, Kept, 0},
	{"ipu1", &DmaChainIpu1, TagRefs, 0, Addr, DmaTagStep::Refused, OldMadr, Tadr, Kept, Kept, 0},
	{"ipu1", &DmaChainIpu1, TagCall, 0, Addr, DmaTagStep::Refused, OldMadr, Tadr, Kept, Kept, 0},
	{"ipu1", &DmaChainIpu1, TagRet, 1, Addr, DmaTagStep::Refused, OldMadr, Tadr, Kept, Kept, 1},
	// SIF1 and toSPR: NEXT at once, REFS taken, no stack.
	{"no stack", &DmaChainNoStack, TagNext, 0, Addr, DmaTagStep::Continue, Tadr + 16, Addr, Kept, Kept, 0},
	{"no stack", &DmaChainNoStack, TagRefs, 0, Addr, DmaTagStep::Continue, Addr, Tadr + 16, Kept, Kept, 0},
	{"no stack", &DmaChainNoStack, TagRefe, 0, Addr, DmaTagStep::End, Addr, Tadr + 16, Kept, Kept, 0},
	{"no stack", &DmaChainNoStack, TagCall, 0, Addr, DmaTagStep::Refused, OldMadr, Tadr, Kept, Kept, 0},
	{"no stack", &DmaChainNoStack, TagRet, 2, Addr, DmaTagStep::Refused, OldMadr, Tadr, Kept, Kept, 2},
};

class DmaChainTagTest : public EeHwTest
{
};

TEST_F(DmaChainTagTest, EachPolicyStepsEveryTagAsItsChannelDoes)
{
	for (const ChainCase& c : Cases)
	{
		DmaChannelRegs regs{};
		// The ID goes in from bit 28 up and the stack depth in bits 4-5, so depth 2 adds 0x20.
		regs.chcr = (c.id << 28) | (c.asp << 4) | Chcr::Str;
		regs.qwc = Qwc;
		regs.madr = OldMadr;
		regs.tadr = Tadr;
		regs.asr0 = Asr0;
		regs.asr1 = Asr1;
		ConsoleCapture capture;
		const DmaTagStep step = dmaChainTagStep(regs, c.id, c.addr, *c.policy);
		// The same checks serve every row, so a failure needs the row's policy, ID, depth and
		// address to be traced.
		SCOPED_TRACE(testing::Message() << c.policyName << " id " << c.id << " asp " << c.asp << " addr " << c.addr);
		EXPECT_EQ(step, c.step);
		EXPECT_EQ(regs.madr, c.madr);
		EXPECT_EQ(regs.tadr, c.tadr);
		// Kept is swapped for the starting value, so an ASR that should not change is still
		// compared.
		EXPECT_EQ(regs.asr0, c.asr0 == Kept ? Asr0 : c.asr0);
		EXPECT_EQ(regs.asr1, c.asr1 == Kept ? Asr1 : c.asr1);
		EXPECT_EQ((regs.chcr >> 4) & 3, c.aspAfter);
		// The ID and the quadword count must outlast the step whatever it answers, Refused
		// included.
		EXPECT_EQ(regs.chcr >> 28, c.id);
		EXPECT_EQ(regs.Qwc16(), Qwc);
	}
}
}
