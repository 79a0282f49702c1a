// The IOP interpreter's wait-loop passes charged at once, against the interpreter running every
// pass: slices into a loop found before, with its words, the registers its branch reads or its
// events changed between the slices.
#include "IopTestSupport.h"
#include "iop/IopWaitLoop.h"

#include <functional>
#include <vector>

using namespace IopTestSupport;

namespace
{
enum : uint32_t
{
	OpBeq = 4, OpBne = 5, OpAddiu = 9,
};

constexpr uint32_t LoopAt = 0x1000;  // NOP; BNE t0, t1, LoopAt; NOP
constexpr uint32_t ExitAt = 0x100c;  // ADDIU t2, t2, 1; then a loop on its own BEQ at 0x1010
constexpr uint32_t SlotAt = LoopAt + 8;
constexpr uint32_t BranchAt = LoopAt + 4;

uint32_t cycleAtEvent;

// What a slice leaves that the skips could get wrong.
struct SliceState
{
	int32_t balance;
	uint32_t pc, cycle, t2, t3, eventCycle;
	bool operator==(const SliceState& o) const
	{
		return balance == o.balance && pc == o.pc && cycle == o.cycle && t2 == o.t2 && t3 == o.t3 &&
			eventCycle == o.eventCycle;
	}
};

void PrintTo(const SliceState& s, std::ostream* os)
{
	*os << "balance " << s.balance << " pc " << std::hex << s.pc << std::dec << " cycle " << s.cycle << " t2 "
		<< s.t2 << " t3 " << s.t3 << " event at " << s.eventCycle;
}

// A change made between two slices.
using Change = std::function<void(uint32_t& (*ram)(uint32_t))>;

struct Slice
{
	const char* what;
	Change before;
	int32_t budget;
};

class IopInterpWaitLoopTest : public IopTest
{
protected:
	void TearDown() override { iopWaitLoopPassesAtOnce = true; }

	std::vector<SliceState> run(const std::vector<Slice>& slices, bool atOnce)
	{
		testIopMachineReset();
		iopWaitLoopPassesAtOnce = atOnce;
		cycleAtEvent = 0;
		loadCode(LoopAt, {Nop, immediate(OpBne, MipsEncoding::t0, MipsEncoding::t1, 0xfffe), Nop,
							 immediate(OpAddiu, MipsEncoding::t2, MipsEncoding::t2, 1),
							 immediate(OpBeq, 0, 0, 0xffff), Nop});
		iopRegs.gpr[MipsEncoding::t0] = 1;
		iopDev9IrqHandler = [] {
			cycleAtEvent = iopRegs.cycle;
			return 0;
		};
		std::vector<SliceState> states;
		for (const Slice& s : slices)
		{
			if (s.before)
				s.before(ram32);
			const int32_t balance = iopInterpCpu.ExecuteCycles(s.budget);
			states.push_back({balance, iopRegs.pc, iopRegs.cycle, iopRegs.gpr[MipsEncoding::t2],
				iopRegs.gpr[MipsEncoding::t3], cycleAtEvent});
		}
		return states;
	}
};

TEST_F(IopInterpWaitLoopTest, SlicesIntoAKnownLoopLeaveWhatRunningEveryPassLeaves)
{
	const uint32_t slotAddiu = immediate(OpAddiu, MipsEncoding::t3, MipsEncoding::t3, 1);
	const std::vector<Slice> slices = {
		{"first slice into the loop", nullptr, 200},
		{"the same loop again", nullptr, 200},
		{"a short slice", nullptr, 9},
		{"an event due inside the slice", [](auto) { iopScheduleEvent(IopEvtDev9, 37); }, 800},
		{"an event due at the slice's last pass", [](auto) { iopScheduleEvent(IopEvtDev9, 24); }, 200},
		{"the slot no longer a NOP", [=](auto ram) { ram(SlotAt) = slotAddiu; }, 200},
		{"the slot a NOP again", [](auto ram) { ram(SlotAt) = Nop; }, 200},
		{"the branch back to another start", [](auto ram) {
			 ram(BranchAt) = immediate(OpBne, MipsEncoding::t0, MipsEncoding::t1, 0xffff);
		 }, 200},
		{"the branch back as before", [](auto ram) {
			 ram(BranchAt) = immediate(OpBne, MipsEncoding::t0, MipsEncoding::t1, 0xfffe);
		 }, 200},
		{"the register in rt equal to rs", [](auto) { iopRegs.gpr[MipsEncoding::t1] = 1; }, 200},
		{"rt differing again", [](auto) {
			 iopRegs.gpr[MipsEncoding::t1] = 0;
			 iopRegs.pc = LoopAt;
		 }, 200},
		{"rs equal to rt: the loop ends", [](auto) { iopRegs.gpr[MipsEncoding::t0] = 0; }, 200},
		{"the next loop", nullptr, 200},
		{"back at the first loop with rs as before", [](auto) {
			 iopRegs.gpr[MipsEncoding::t0] = 1;
			 iopRegs.pc = LoopAt;
		 }, 200},
	};
	const std::vector<SliceState> reference = run(slices, false);
	const std::vector<SliceState> atOnce = run(slices, true);
	ASSERT_EQ(atOnce.size(), reference.size());
	for (size_t i = 0; i < reference.size(); ++i)
		EXPECT_EQ(atOnce[i], reference[i]) << slices[i].what;
	// The slices went where they were meant to: the slot's ADDIU ran, the loop was left.
	EXPECT_GT(reference.back().t3, 0u);
	EXPECT_EQ(reference.back().t2, 2u);  // left twice
	EXPECT_NE(reference[4].eventCycle, reference[3].eventCycle);
}
}
