// microVU XMM allocator: table states and emitted moves, checked by running the emitted code on
// VU1's register file.
#include "MicroVuTestSupport.h"

#include "x86/microVU/MicroVuRegAlloc.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

namespace
{
// Checks the XMM allocator on two levels: its slot table while code is being emitted, and VU1's
// register file after that code has run. A test takes registers with takeReg, may double them,
// releases them with clearNeeded, and then calls flushRegs so that values still cached get their
// stores. The allocator's loads and stores go to the page at x86EmitPtr, so VU1 changes only in
// RunEmitted, and value checks must follow it.
class VuXmmAllocatorTest : public MicroVuTest
{
protected:
	void SetUp() override
	{
		MicroVuTest::SetUp();
		m_page = static_cast<uint8_t*>(HostVm::AllocExecPage());
		ASSERT_NE(m_page, nullptr);
		x86EmitPtr = m_page;
		// Each field gets its own value, VF05 being 50, 51, 52, 53, so a wrong register or lane
		// shows in the result. VF00 is left out because it is constant.
		for (int r = 1; r < 32; ++r)
			for (int f = 0; f < 4; ++f)
				VU1.VF[r].F[f] = float(r * 10 + f);
		for (int f = 0; f < 4; ++f)
			VU1.ACC.F[f] = float(100 + f);
		VU1.VI[VuRegI].F[0] = 7.5f;
	}
	void TearDown() override { HostVm::FreeExecPage(m_page); }

	// Ends the code with RET and runs it.
	void RunEmitted()
	{
		// The call starts at the beginning of the page, so everything emitted since SetUp runs, in
		// order.
		x86Ret();
		reinterpret_cast<void (*)()>(m_page)();
	}
	static void Double(const X86RegXmm& reg) { x86SimdRegReg(X86Simd::ADD.PS, reg, reg); }
	size_t Emitted() const { return size_t(x86EmitPtr - m_page); }
	static void ExpectVf(int reg, float x, float y, float z, float w)
	{
		const float expected[4] = {x, y, z, w};
		for (int f = 0; f < 4; ++f)
			EXPECT_FLOAT_EQ(VU1.VF[reg].F[f], expected[f]) << "VF" << reg << " field " << f;
	}

	VuXmmAllocator m_alloc{1};
	uint8_t* m_page = nullptr;
};

TEST_F(VuXmmAllocatorTest, TwoReadsShareARegisterAndACleanInPlaceWriteEmitsNothing)
{
	const X86RegXmm a = m_alloc.takeReg(5, -1, 15, false);
	const X86RegXmm b = m_alloc.takeReg(5, -1, 15, false);
	EXPECT_EQ(a, b);
	m_alloc.clearNeeded(a);
	m_alloc.clearNeeded(b);
	const size_t before = Emitted();
	// Both reads are released and the copy is unchanged, so the write can take over the same slot.
	const X86RegXmm c = m_alloc.takeReg(5, 5, 15, false);
	EXPECT_EQ(c, a);
	EXPECT_EQ(Emitted(), before); // no store, no load
	Double(c);
	m_alloc.clearNeeded(c);
	EXPECT_EQ(m_alloc.slot(c.Id).written, 15); // fully changed stays cached
	m_alloc.flushRegs();
	RunEmitted();
	EXPECT_FLOAT_EQ(VU1.VF[5].F[0], 100.0f);
	EXPECT_FLOAT_EQ(VU1.VF[5].F[3], 106.0f);
}

TEST_F(VuXmmAllocatorTest, SingleFieldWriteTravelsInLaneZero)
{
	m_alloc.clearNeeded(m_alloc.takeReg(5, -1, 15, false));
	const size_t before = Emitted();
	// Mask bits run x = 8, y = 4, z = 2, w = 1, so this asks for y alone.
	const X86RegXmm y = m_alloc.takeReg(5, 5, 4, false);
	// PSHUFD xmm, xmm, 1: 66 0F 70 /r 01
	ASSERT_GE(Emitted() - before, 5u);
	EXPECT_EQ(x86EmitPtr[-1], 0x01);
	EXPECT_EQ(x86EmitPtr[-3], 0x70);
	Double(y);
	// Double changed all four lanes, but only y may reach memory: 51 becomes 102 while 50, 52 and
	// 53 stay.
	m_alloc.clearNeeded(y); // stores lane 0 to VF5.y and empties the slot
	EXPECT_EQ(m_alloc.slot(y.Id).vfReg, -1);
	m_alloc.flushRegs();
	RunEmitted();
	ExpectVf(5, 50.0f, 102.0f, 52.0f, 53.0f);
}

TEST_F(VuXmmAllocatorTest, PartialWriteMergesIntoTheFullCopy)
{
	const X86RegXmm full = m_alloc.takeReg(3, -1, 15, false);
	// The full copy is still needed here, so the write must not change it in place.
	const X86RegXmm part = m_alloc.takeReg(3, 3, 2, true); // z into lane 0 of another register
	EXPECT_NE(full, part);
	Double(part);
	m_alloc.clearNeeded(part);
	m_alloc.clearNeeded(full);
	EXPECT_EQ(m_alloc.slot(part.Id).vfReg, -1);
	// Only z was doubled, 32 to 64, yet the merged copy counts as written in all four fields.
	EXPECT_EQ(m_alloc.slot(full.Id).written, 15);
	m_alloc.flushRegs();
	RunEmitted();
	ExpectVf(3, 30.0f, 31.0f, 64.0f, 33.0f);
}

TEST_F(VuXmmAllocatorTest, MultiFieldStoreKeepsTheOtherFields)
{
	const X86RegXmm r = m_alloc.takeReg(7, 7, 8 | 1, false); // x and w
	// This doubles y and z in the register too, so the store has to leave 71 and 72 in memory
	// untouched.
	Double(r);
	m_alloc.clearNeeded(r);
	m_alloc.flushRegs();
	RunEmitted();
	ExpectVf(7, 140.0f, 71.0f, 72.0f, 146.0f);
}

TEST_F(VuXmmAllocatorTest, Vf0IsNeverStoredNorReusedAfterAChange)
{
	const X86RegXmm r = m_alloc.takeReg(0, 0, 15, false);
	Double(r);
	m_alloc.clearNeeded(r);
	m_alloc.flushRegs();
	RunEmitted();
	// A store of the doubled register would leave 2.0 in w.
	EXPECT_FLOAT_EQ(VU1.VF[0].F[3], 1.0f);
	EXPECT_FLOAT_EQ(VU1.VF[0].F[0], 0.0f);
}

TEST_F(VuXmmAllocatorTest, LeastRecentlyUsedIsEvictedAndTiesGoToTheHigherRegister)
{
	// VF01 read, then cloned fully into VF02: both slots carry the same stamp.
	const X86RegXmm src = m_alloc.takeReg(1, -1, 15, false);
	const X86RegXmm copy = m_alloc.takeReg(1, 2, 15, true);
	ASSERT_EQ(m_alloc.slot(src.Id).stamp, m_alloc.slot(copy.Id).stamp);
	m_alloc.clearNeeded(src);
	m_alloc.clearNeeded(copy);
	// Five more reads join the pair and fill the seven registers, each with a later use than the
	// pair.
	for (int r = 3; r < 8; ++r)
		m_alloc.clearNeeded(m_alloc.takeReg(r, -1, 15, false));
	// All seven hold values, none needed: the next register replaces the tied pair's higher one.
	const X86RegXmm next = m_alloc.takeReg(20, -1, 15, false);
	EXPECT_EQ(next.Id, std::max(src.Id, copy.Id));
	m_alloc.clearNeeded(next);
	m_alloc.flushRegs();
	RunEmitted();
	// The evicted fully-changed VF02 was stored first.
	EXPECT_FLOAT_EQ(VU1.VF[2].F[0], 10.0f);
	// VF02 was seeded with 20 to 23, so 10 and 13 can only come from the clone of VF01.
	EXPECT_FLOAT_EQ(VU1.VF[2].F[3], 13.0f);
}

TEST_F(VuXmmAllocatorTest, IRegisterReadsFillEveryLane)
{
	const X86RegXmm all = m_alloc.takeReg(VuXmmAllocator::RegI, 9, 15, false);
	x86SimdMovRegReg(X86Simd::MOVAPS, all, all);
	m_alloc.clearNeeded(all);
	const X86RegXmm single = m_alloc.takeReg(VuXmmAllocator::RegI, 10, 4, false); // lane 0 only
	m_alloc.clearNeeded(single);
	m_alloc.flushRegs();
	RunEmitted();
	for (int f = 0; f < 4; ++f)
		EXPECT_FLOAT_EQ(VU1.VF[9].F[f], 7.5f);
	EXPECT_FLOAT_EQ(VU1.VF[10].F[0], 100.0f);
	EXPECT_FLOAT_EQ(VU1.VF[10].F[1], 7.5f);
	EXPECT_FLOAT_EQ(VU1.VF[10].F[2], 102.0f);
}

TEST_F(VuXmmAllocatorTest, NoRegisterLeftIsAnInternalErrorNamingTheInstruction)
{
	// None of these is released, so no slot may be evicted for an eighth request.
	for (int r = 1; r <= 7; ++r)
		m_alloc.takeReg(r, -1, 15, false);
	m_alloc.clearNeeded(xmm7); // never handed out: ignored
	try
	{
		// The last argument is the instruction word that the error text must show in hex.
		m_alloc.takeReg(8, -1, 15, false, 0x12345678);
		ADD_FAILURE() << "an eighth register was handed out";
	}
	catch (const Exception::RuntimeError& e)
	{
		EXPECT_NE(e.DiagnosticText().Find(L"12345678"), wxNOT_FOUND) << e.DiagnosticText();
	}
	m_alloc.clearTable();
	EXPECT_EQ(m_alloc.counter(), 0);
}
} // namespace
