/*
 * Resets the machine and both VIF units before a test, and hands word streams to the transfer loop
 * with QWC rounded up to whole quadwords.
 */
#include "VifTestSupport.h"

namespace VifTest
{
void VifFixture::SetUp()
{
	EeHwTest::SetUp();
	vif0ClearState();
	vif1ClearState();
	vuGifPath1 = {nullptr, nullptr, nullptr};
}

void VifFixture::TearDown()
{
	EeHwTest::TearDown();
}

bool VifFixture::Feed(int unit, const Words& words, bool running)
{
	DmaChannelRegs& ch = dmaChannel(unit);
	if (running)
		ch.chcr |= Chcr::Str | Chcr::Dir;
	ch.SetQwc16(static_cast<uint32_t>((words.size() + 3) / 4));
	return vifTransfer(unit, static_cast<uint32_t>(words.size()), words.data());
}
}
