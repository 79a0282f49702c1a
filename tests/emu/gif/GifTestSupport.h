// Shared set-up of the GIF tests: a reset machine, the GS thread with the recording plugin as the
// GS side, GIF tag builders and a DMA event pump.
#pragma once

#include "../gs/RecordingGsPlugin.h"

#include "gif/GifUnit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace GifTest
{
using Bytes = std::vector<uint8_t>;

struct TagFields
{
	uint32_t nloop;
	bool eop;
	uint32_t flg;
	uint32_t nreg;
	uint64_t regs;
	bool pre = false;
	uint32_t prim = 0;
};

Bytes Tag(const TagFields& f);
// A GIF tag followed by data: quadword i of the data is filled with bytes seed + i * 16 + k.
Bytes TagWithData(const TagFields& f, uint32_t dataQwc, uint8_t seed);
// An A+D quadword: value, register address.
Bytes Ad(uint64_t value, uint8_t reg);
Bytes Cat(std::initializer_list<Bytes> parts);

class GifFixture : public GsRingTest::GsThreadFixture
{
protected:
	void SetUp() override;
	void TearDown() override;

	// Every GSgifTransfer since the last call, after the GS thread has drained its ring.
	std::vector<Bytes> Transfers();
	// Their bytes, joined.
	Bytes GsBytes();

	uint32_t& Stat() { return *gifUnit.gifStat; }
	uint32_t Apath() { return gifUnit.Apath(); }

	// Runs the DMA event sources until channel n stops or the cycle budget is spent.
	void RunDma(uint32_t channel, uint32_t cycleBudget = 1000000);
};
}
