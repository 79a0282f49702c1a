/*
 * Builds GIF packets as raw bytes, runs DMA events and collects what reached the GS. A test writes
 * built packets to memory, starts a channel, pumps it with RunDma and compares GsBytes with what
 * it built. Reading the transfers empties the shared recorder, so each call returns only what came
 * since the last.
 */
#include "GifTestSupport.h"

#include "../hw/EeHwTestSupport.h"

#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"

#include <cstring>

namespace GifTest
{
Bytes Tag(const TagFields& f)
{
	// PRE is bit 46, PRIM starts at 47, FLG at 58 and NREG at 60. The masks keep an oversized
	// value out of the next field.
	const uint64_t low = uint64_t(f.nloop & 0x7FFF) | uint64_t(f.eop) << 15 | uint64_t(f.pre) << 46 |
		uint64_t(f.prim & 0x7FF) << 47 | uint64_t(f.flg & 3) << 58 | uint64_t(f.nreg & 15) << 60;
	Bytes b(16);
	std::memcpy(b.data(), &low, 8);
	std::memcpy(b.data() + 8, &f.regs, 8);
	return b;
}

Bytes TagWithData(const TagFields& f, uint32_t dataQwc, uint8_t seed)
{
	Bytes b = Tag(f);
	for (uint32_t i = 0; i < dataQwc * 16; i++)
		b.push_back(static_cast<uint8_t>(seed + i));
	return b;
}

Bytes Ad(uint64_t value, uint8_t reg)
{
	Bytes b(16, 0);
	std::memcpy(b.data(), &value, 8);
	b[8] = reg;
	return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
	Bytes all;
	for (const Bytes& p : parts)
		all.insert(all.end(), p.begin(), p.end());
	return all;
}

void GifFixture::SetUp()
{
	eehwtest::ResetMachine();
	GsThreadFixture::SetUp();
}

void GifFixture::TearDown()
{
	GsThreadFixture::TearDown();
	eehwtest::ResetMachine();
}

std::vector<Bytes> GifFixture::Transfers()
{
	// The GS thread records the calls, so it must be idle before they are taken.
	mtgsThread.WaitForIdle(false);
	std::vector<Bytes> out;
	for (const GsRingTest::Call& call : GsRingTest::recorder.Take())
		if (call.id == GsRingTest::CallGifTransfer)
			out.push_back(call.data);
	return out;
}

Bytes GifFixture::GsBytes()
{
	Bytes all;
	for (const Bytes& t : Transfers())
		all.insert(all.end(), t.begin(), t.end());
	return all;
}

void GifFixture::RunDma(uint32_t channel, uint32_t cycleBudget)
{
	eeHwReg32(EeHwAddr::DmacCtrl) |= 1;
	// The budget ends the loop for a channel that stays stalled or masked, so callers check STR
	// afterwards.
	for (uint32_t spent = 0; spent < cycleBudget && (dmaChannel(channel).chcr & Chcr::Str); spent += 4)
	{
		cpuRegs.cycle += 4;
		eeDmaIrqDispatch();
	}
}
}
