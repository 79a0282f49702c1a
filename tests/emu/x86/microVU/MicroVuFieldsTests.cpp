// XMM field routines for all 16 masks, SSE4.1 forms and SSE2 forms, run on the host against a C
// model of the fields.
#include "HostFormsTest.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include <cstring>
#include <functional>

namespace
{
// Run moves these with MOVAPS, which faults on an address that is not a multiple of 16.
struct alignas(16) Quad
{
	uint32_t lane[4];
};

class VuXmmFields : public HostFormsTest
{
protected:
	// Loads xmm0 = d, xmm1 = s, emits body, stores both back and runs it.
	void Run(const std::function<void()>& body)
	{
		// Each run emits from the start of the page, over the code of the run before.
		x86EmitPtr = m_page;
		x86SimdMovLoad(X86Simd::MOVAPS, xmm0, X86Indirect::FromPointer(&d));
		x86SimdMovLoad(X86Simd::MOVAPS, xmm1, X86Indirect::FromPointer(&s));
		body();
		x86SimdMovStore(X86Simd::MOVAPS, X86Indirect::FromPointer(&d), xmm0);
		x86SimdMovStore(X86Simd::MOVAPS, X86Indirect::FromPointer(&s), xmm1);
		x86Ret();
		reinterpret_cast<void (*)()>(m_page)();
	}
	void Fill()
	{
		for (int i = 0; i < 4; ++i)
		{
			// Values differ by register and by lane, so a wrong result shows where it came from:
			// 0x52 is lane 2 of s.
			d.lane[i] = 0xd0 + i;
			s.lane[i] = 0x50 + i;
			mem.lane[i] = 0xe0 + i;
		}
	}
	// The highest mask bit is lane 0: mask 10 (binary 1010) selects lanes 0 and 2.
	static bool selected(int mask, int lane) { return mask & (8 >> lane); }
	static bool single(int mask) { return mask == 8 || mask == 4 || mask == 2 || mask == 1; }

	Quad d, s, mem;
};

TEST_P(VuXmmFields, MergeEveryMask)
{
	for (int mask = 0; mask < 16; ++mask)
		for (bool inLane0 : {false, true})
		{
			Fill();
			Run([&] { vuMergeXmmFields(xmm0, xmm1, mask, inLane0); });
			for (int lane = 0; lane < 4; ++lane)
			{
				uint32_t expected = 0xd0 + lane;
				// inLane0 counts only for a single-field mask, whose value then comes from lane 0
				// of the source: mask 2 puts 0x50 in lane 2, not 0x52.
				if (selected(mask, lane))
					expected = (inLane0 && single(mask)) ? 0x50 : 0x50 + lane;
				EXPECT_EQ(d.lane[lane], expected) << "mask " << mask << " inLane0 " << inLane0 << " lane " << lane;
			}
		}
}

TEST_P(VuXmmFields, MergeOfARegisterWithItselfOrMaskZeroEmitsNothing)
{
	// Nothing runs here; an emit pointer still at the page start shows that no byte was written.
	x86EmitPtr = m_page;
	vuMergeXmmFields(xmm0, xmm0, 10, false);
	vuMergeXmmFields(xmm0, xmm1, 0, false);
	EXPECT_EQ(x86EmitPtr, m_page);
	Fill();
	Run([] { vuMergeXmmFields(xmm0, xmm1, 10, false); });
	if (GetParam() == VuXmmForms::Sse2) // the SSE2 form of x, z leaves the source as it was
	{
		for (int lane = 0; lane < 4; ++lane)
			EXPECT_EQ(s.lane[lane], 0x50u + lane);
	}
}

TEST_P(VuXmmFields, StoreEveryMask)
{
	for (int mask = 0; mask < 16; ++mask)
	{
		Fill();
		Run([&] { vuStoreXmmFields(xmm0, mask, X86Indirect::FromPointer(&mem)); });
		for (int lane = 0; lane < 4; ++lane)
		{
			uint32_t expected = 0xe0 + lane;
			// A single field is stored from lane 0 of the register: mask 4 writes 0xd0 to lane 1
			// of memory.
			if (selected(mask, lane))
				expected = single(mask) ? 0xd0 : 0xd0 + lane;
			EXPECT_EQ(mem.lane[lane], expected) << "mask " << mask << " lane " << lane;
		}
		// The register must survive the store for these masks; for 5, 6, 7, 9, 10, 13 and 14 its
		// contents afterwards are not checked.
		const bool unchanged = mask == 15 || single(mask) || mask == 3 || mask == 11 || mask == 12 || mask == 0;
		if (unchanged)
		{
			for (int lane = 0; lane < 4; ++lane)
				EXPECT_EQ(d.lane[lane], 0xd0u + lane) << "mask " << mask;
		}
	}
}

TEST_P(VuXmmFields, LoadEveryMask)
{
	for (int mask = 0; mask < 16; ++mask)
	{
		Fill();
		Run([&] { vuLoadXmmFields(X86Indirect::FromPointer(&mem), xmm0, mask); });
		for (int lane = 0; lane < 4; ++lane)
		{
			uint32_t expected = 0xe0 + lane;
			// A single field lands in lane 0 with the rest zero, so mask 2 gives 0xe2, 0, 0, 0.
			// Other masks, 0 included, expect the whole quad, unselected lanes too.
			if (single(mask))
				expected = lane == 0 ? 0xe0 + (mask == 8 ? 0 : mask == 4 ? 1 : mask == 2 ? 2 : 3) : 0;
			EXPECT_EQ(d.lane[lane], expected) << "mask " << mask << " lane " << lane;
		}
	}
}

TEST_P(VuXmmFields, BroadcastLane)
{
	for (int lane = 0; lane < 4; ++lane)
	{
		Fill();
		Run([&] { vuBroadcastXmmLane(xmm0, xmm1, lane); });
		for (int i = 0; i < 4; ++i)
			EXPECT_EQ(d.lane[i], 0x50u + lane);
	}
	x86EmitPtr = m_page;
	vuBroadcastXmmLane(xmm0, xmm1, 2);
	// The last byte emitted is the shuffle's immediate: lane 2 in each of its four two-bit
	// selectors is binary 10101010.
	EXPECT_EQ(m_page[x86EmitPtr - m_page - 1], 0xAA);
	uint8_t* const end = x86EmitPtr;
	vuBroadcastXmmLane(xmm0, xmm1, 4); // no such lane: nothing
	EXPECT_EQ(x86EmitPtr, end);
}

INSTANTIATE_TEST_SUITE_P(Forms, VuXmmFields, ::testing::ValuesIn(sseVuXmmForms), vuXmmFormName);
} // namespace
