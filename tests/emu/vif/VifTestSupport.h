// Shared set-up of the VIF tests: a reset machine, VIF code builders, a stream fed through the
// transfer loop, and a VU provider that records the micro-memory clears.
#pragma once

#include "../hw/EeHwTestSupport.h"

#include "hw/EeHwRegisters.h"
#include "vif/Vif.h"
#include "vu/VuRegisters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace VifTest
{
using Words = std::vector<uint32_t>;

constexpr uint32_t Code(uint32_t cmd, uint32_t imm = 0, uint32_t num = 0)
{
	return cmd << 24 | num << 16 | imm;
}

// A provider that only records Clear calls (byte address, bytes).
class ClearRecorder : public VuCpuProvider
{
public:
	const char* ShortName() const override { return "test"; }
	const wchar_t* DisplayName() const override { return L"test"; }
	void Execute(int32_t) override {}
	void Step() override {}
	void Clear(uint32_t addr, uint32_t bytes) override { clears.push_back({addr, bytes}); }
	std::vector<std::pair<uint32_t, uint32_t>> clears;
};

class VifFixture : public eehwtest::EeHwTest
{
protected:
	void SetUp() override;
	void TearDown() override;
	// Feeds words through unit's transfer loop as a running DMA block would (CHCR.STR set).
	bool Feed(int unit, const Words& words, bool running = true);
	uint32_t& Reg(int unit, VifReg reg) { return vifReg(unit, reg); }
};
}
