// Which copy of a VIF unit each accessor gives: vifState, vifReg and vifEeSide the EE side's on
// every thread, Vu1Ring::VifCopies the VU1 thread's, asked on a VU1 worker thread and off it; and
// the interpreted UNPACK rows working on the side they are given.
#include "VifTestSupport.h"

#include "x86/microVU/Vu1Thread.h"

#include <cstring>

namespace
{
using namespace VifTest;

// Where each accessor points, asked on one thread.
struct Answers
{
	const VifUnitState* state[2];
	const uint32_t* reg[2];
	const VifUnitState* eeSideState[2];
	const uint32_t* eeSideRegs[2];
	const VifUnitState* copiesState;
	const uint32_t* copiesRegs;
	int copiesUnit;
	bool onWorker;
};

Answers ask(Vu1Ring& ring)
{
	Answers a{};
	for (int unit = 0; unit < 2; unit++)
	{
		const VifSide ee = vifEeSide(unit);
		a.state[unit] = &vifState(unit);
		a.reg[unit] = &vifReg(unit, VifItop);
		a.eeSideState[unit] = &ee.state;
		a.eeSideRegs[unit] = &ee.Reg(VifItop);
	}
	const VifSide copies = ring.VifCopies();
	a.copiesState = &copies.state;
	a.copiesRegs = &copies.Reg(VifItop);
	a.copiesUnit = copies.unit;
	a.onWorker = vu1CurrentRing() == &ring;
	return a;
}

// Asks the accessors from the worker's thread, as a VU1 program there would.
class AskingProvider : public VuCpuProvider
{
public:
	const char* ShortName() const override { return "ask"; }
	const wchar_t* DisplayName() const override { return L"ask"; }
	void Step() override {}
	void Execute(int32_t) override
	{
		if (worker)
			answers = ask(*worker);
	}
	Vu1WorkerThread* worker = nullptr;
	Answers answers{};
};

TEST(VifAccessors, EachGivesTheCopyItNamesOnTheVu1ThreadAndOffIt)
{
	AskingProvider asking;
	VuCpuProvider* provider = &asking;
	Vu1WorkerThread worker(&provider, VU1, 1024);
	asking.worker = &worker;
	worker.ExecMicro(0xFFFFFFFF, 0, 0);
	ASSERT_TRUE(worker.WaitForIdle());
	worker.Cancel(true);

	const Answers onWorker = asking.answers, here = ask(worker);
	EXPECT_TRUE(onWorker.onWorker) << "the program ran on the worker";
	EXPECT_FALSE(here.onWorker);
	const VifUnitState* const eeStates[2] = {&vif0State, &vif1State};
	const uint32_t* const eeItop[2] = {&eeHwReg32(EeHwAddr::Vif0Stat + VifItop), &eeHwReg32(EeHwAddr::Vif1Stat + VifItop)};
	for (const Answers& a : {onWorker, here})
	{
		for (int unit = 0; unit < 2; unit++)
		{
			EXPECT_EQ(a.state[unit], eeStates[unit]) << unit;
			EXPECT_EQ(a.reg[unit], eeItop[unit]) << unit;
			EXPECT_EQ(a.eeSideState[unit], eeStates[unit]) << unit;
			EXPECT_EQ(a.eeSideRegs[unit], eeItop[unit]) << unit;
		}
		EXPECT_EQ(a.copiesState, &worker.vifStateCopy);
		EXPECT_EQ(a.copiesRegs, &worker.vifRegsCopy[VifItop / 4]);
		EXPECT_EQ(a.copiesUnit, 1);
	}
}

class VifSideRows : public VifFixture
{
};

// A MODE 2 (difference) row adds to ROW and counts NUM down: of the side given, whatever the EE
// side holds.
TEST_F(VifSideRows, TheRowsReadAndWriteOnlyTheSideTheyAreGiven)
{
	vif1State.row[0] = vif1State.row[1] = vif1State.row[2] = vif1State.row[3] = 100;
	Reg(1, VifMode) = 0;
	Reg(1, VifCycle) = 0;
	Reg(1, VifNum) = 9;

	VifUnitState state{};
	uint32_t regs[64] = {};
	for (uint32_t f = 0; f < 4; f++)
		state.row[f] = f + 1;
	state.unpackCmd = 0x60;  // V1-32 (S-32)
	state.index = 0x100;
	regs[VifMode / 4] = 2;
	regs[VifCycle / 4] = 0x0101;
	regs[VifNum / 4] = 1;
	std::memset(VU1.dataMem + 0x100, 0, 16);
	alignas(16) uint8_t data[32] = {};
	const uint32_t value = 10;
	std::memcpy(data, &value, 4);

	vifUnpackRows(VifSide{1, state, regs}, data);

	uint32_t written[4];
	std::memcpy(written, VU1.dataMem + 0x100, 16);
	for (uint32_t f = 0; f < 4; f++)
	{
		EXPECT_EQ(written[f], f + 11) << f;
		EXPECT_EQ(state.row[f], f + 11) << f;
		EXPECT_EQ(vif1State.row[f], 100u) << f;
	}
	EXPECT_EQ(state.index, 0x110u);
	EXPECT_EQ(regs[VifNum / 4], 0u);
	EXPECT_EQ(Reg(1, VifNum), 9u) << "the EE side's NUM is not the side's";
}
} // namespace
