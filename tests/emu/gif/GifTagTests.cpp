// GIF tag parsing: lengths, register counts and cost by FLG, and the packet measure of XGKICK.
#include "GifTestSupport.h"

#include <cstring>

using namespace GifTest;

namespace
{
// length is in bytes without the tag. cycles comes to twice the length for PACKED, and four times
// for REGLIST and IMAGE.
struct TagCase
{
	const char* name;
	TagFields fields;
	uint32_t length;
	uint32_t nRegs;
	uint32_t cycles;
	uint32_t storedFlg;
	bool hasAD;
};

class GifTagTable : public ::testing::TestWithParam<TagCase>
{
};

TEST_P(GifTagTable, Parse)
{
	const TagCase& c = GetParam();
	const Bytes raw = Tag(c.fields);
	GifTagInfo tag;
	gifTagParse(tag, raw.data(), true);
	EXPECT_EQ(tag.nLoop, c.fields.nloop);
	EXPECT_EQ(tag.length, c.length);
	EXPECT_EQ(tag.nRegs, c.nRegs);
	EXPECT_EQ(tag.cycles, c.cycles);
	EXPECT_EQ(tag.Flg(), c.storedFlg);
	EXPECT_EQ(tag.hasAD, c.hasAD);
	EXPECT_EQ(tag.Eop(), c.fields.eop);
	EXPECT_TRUE(tag.active);
	// Only FLG is ever rewritten in the kept copy.
	Bytes expect = raw;
	// FLG is bits 58 and 59 of the tag, which are bits 2 and 3 of byte 7. For FLG 3, stored as 2,
	// this clears bit 2 alone.
	expect[7] = (expect[7] & ~0x0C) | (c.storedFlg << 2);
	EXPECT_EQ(0, std::memcmp(tag.raw, expect.data(), 16));
}

// PACKED takes 16 bytes per register and REGLIST 8, rounded up to a quadword: ReglistOddHalf is 3
// * 3 * 8 = 72, so 80. NREG 0 counts as 16. hasAD needs descriptor 0xE in a PACKED tag among its
// first nRegs: in 0xE11 with NREG 2 it is third and does not count.
INSTANTIATE_TEST_SUITE_P(Encodings, GifTagTable,
	::testing::Values(
		TagCase{"Packed", {2, true, 0, 3, 0x512}, 96, 3, 192, 0, false},
		TagCase{"PackedNreg0Is16", {1, false, 0, 0, 0x1111111111111111ull}, 256, 16, 512, 0, false},
		TagCase{"PackedAdInUpperRegs", {1, false, 0, 0, 0x00E0000000000000ull}, 256, 16, 512, 0, true},
		TagCase{"PackedAdBeyondNreg", {1, false, 0, 2, 0xE11}, 32, 2, 64, 0, false},
		TagCase{"PackedAdFirst", {3, true, 0, 1, 0xE}, 48, 1, 96, 0, true},
		TagCase{"PackedNloop0", {0, true, 0, 4, 0xEEEE}, 0, 4, 0, 0, true},
		TagCase{"PrimFieldKept", {1, true, 0, 1, 0x1, true, 0x7FF}, 16, 1, 32, 0, false},
		TagCase{"ReglistOddHalf", {3, false, 1, 3, 0x123}, 80, 3, 320, 1, false},
		TagCase{"ReglistEven", {2, true, 1, 2, 0xEE}, 32, 2, 128, 1, false},
		TagCase{"ReglistNreg0", {1, true, 1, 0, 0}, 128, 16, 512, 1, false},
		TagCase{"ImageIgnoresNreg", {5, true, 2, 7, 0xEEEEEEE}, 80, 0, 320, 2, false},
		TagCase{"Flg3IsImage", {4, false, 3, 2, 0xEE}, 64, 0, 256, 2, false},
		TagCase{"ImageNloop0", {0, true, 2, 0, 0}, 0, 0, 0, 2, false}),
	[](const ::testing::TestParamInfo<TagCase>& info) { return info.param.name; });

// PackedAdFirst has the same descriptor and reports hasAD. Without expansion the flag stays false,
// while the length is still worked out.
TEST(GifTag, NoExpansionLeavesTheRegisterWalkOut)
{
	const Bytes raw = Tag({1, true, 0, 1, 0xE});
	GifTagInfo tag{};
	gifTagParse(tag, raw.data(), false);
	EXPECT_FALSE(tag.hasAD);
	EXPECT_EQ(tag.length, 16u);
}

// VU1 memory with a packet laid out from addr on, wrapping at 16 KB.
void placeVu(std::vector<uint8_t>& vu, uint32_t addr, const Bytes& bytes)
{
	for (size_t i = 0; i < bytes.size(); i++)
		vu[(addr + i) & 0x3FFF] = bytes[i];
}

// Each tag with its data is 48 bytes, the REGLIST one because its 24 bytes round up to 32, so the
// total is 144. Only 32 bytes fit before the end of memory, and the wrap falls inside the IMAGE
// data.
TEST(GifMeasureVuPacket, SumsTagsToTheEopTagAcrossTheWrap)
{
	std::vector<uint8_t> vu(0x4000, 0);
	const Bytes packet = Cat({TagWithData({2, false, 2, 0, 0}, 2, 1), TagWithData({1, false, 0, 2, 0x21}, 2, 9),
		TagWithData({3, true, 1, 1, 0x1}, 2, 7)});
	placeVu(vu, 0x3FE0, packet);
	EXPECT_EQ(GifUnit::MeasureVuPacket(vu.data(), 0x3FE0), packet.size());
}

TEST(GifMeasureVuPacket, RefusesAPacketOf16KbOrMore)
{
	std::vector<uint8_t> vu(0x4000, 0);
	// One IMAGE tag of 1023 quadwords: 16,384 bytes with its tag.
	placeVu(vu, 0x100, Tag({1023, true, 2, 0, 0}));
	EXPECT_EQ(GifUnit::MeasureVuPacket(vu.data(), 0x100), 0u);
	placeVu(vu, 0x100, Tag({1022, true, 2, 0, 0}));
	// The limit includes the tag: 1022 + 1 quadwords are 16368 bytes, the largest size below 16
	// KB.
	EXPECT_EQ(GifUnit::MeasureVuPacket(vu.data(), 0x100), 16368u);
	// Tags without EOP that chain all around memory.
	std::fill(vu.begin(), vu.end(), 0);
	// Zeroed memory reads as tags with NLOOP 0 and no EOP, so no tag ends the packet and the
	// measure has to give up by itself.
	EXPECT_EQ(GifUnit::MeasureVuPacket(vu.data(), 0), 0u);
}
}
