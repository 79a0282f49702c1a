// The GS stand-in fed with GIF packets through its exports: register writes, IMAGE uploads in the
// three pixel formats, downloads, the PNG snapshot of the displayed frame and the packet record.
#include "StandInSupport.h"

#include "gs/GsStandInState.h"

#include "TestSupport/ConsoleCapture.h"

#include <png.h>

#include <cstdlib>
#include <memory>

using namespace PluginTest;
namespace Slots = PluginEntryPointSlots;

namespace
{
// Descriptor of the packed A+D form: the low 64 bits of a quadword are the data, the high half
// names the register that takes it.
constexpr uint32_t Ad = 0xE;

struct Rgb
{
	uint8_t r, g, b;
	bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The picture, 16 x 8 pixels.
constexpr uint32_t PicW = 16, PicH = 8;
// Red depends on the column and green on the row, so a shifted or swapped pixel shows up. No
// channel overflows its byte: the largest values are 243, 229 and 121. Pixel (5, 2) is 83, 69, 57.
Rgb picture(uint32_t x, uint32_t y)
{
	return Rgb{static_cast<uint8_t>(x * 16 + 3), static_cast<uint8_t>(y * 32 + 5), static_cast<uint8_t>((x ^ y) * 8 + 1)};
}

// The picture's bytes in a pixel format and what the GS shows of each pixel.
std::vector<uint8_t> encode(uint32_t psm)
{
	std::vector<uint8_t> bytes;
	for (uint32_t y = 0; y < PicH; y++)
		for (uint32_t x = 0; x < PicW; x++)
		{
			const Rgb c = picture(x, y);
			if (psm == 0x02)
			{
				// Each channel keeps its upper five bits, red lowest, and bit 15 is set. Pixel (5,
				// 2) gives 10, 8 and 7, hence 0x9D0A, stored low byte first as 0A 9D.
				const uint16_t v = uint16_t((c.r >> 3) | ((c.g >> 3) << 5) | ((c.b >> 3) << 10) | 0x8000);
				bytes.push_back(uint8_t(v));
				bytes.push_back(uint8_t(v >> 8));
				continue;
			}
			// Format 0x01 stops after three bytes, while 0x00 adds a fourth. The picture therefore
			// takes 384 or 512 bytes, and 256 in format 0x02.
			bytes.insert(bytes.end(), {c.r, c.g, c.b});
			if (psm == 0x00)
				bytes.push_back(0x80);
		}
	return bytes;
}

Rgb shown(uint32_t psm, uint32_t x, uint32_t y)
{
	const Rgb c = picture(x, y);
	if (psm != 0x02)
		return c;
	// Widens five bits to eight by repeating the top three below them, so 31 becomes 255 and 0
	// stays 0. Red 83 is stored as 10 and comes back as 80 | 2 = 82.
	auto five = [](uint8_t v) { return uint8_t(((v >> 3) << 3) | ((v >> 3) >> 2)); };
	return Rgb{five(c.r), five(c.g), five(c.b)};
}

class GsStandInFixture : public StandInFixture
{
protected:
	void SetUp() override
	{
		StandInFixture::SetUp();
		// The variable is set only across Load and Init; a test that calls Init again does so
		// without it.
		recordFile = temp.File("packets.bin");
		::setenv("QUARN_STANDIN_GS_RECORD", recordFile.c_str(), 1);
		ThePluginManager.Load(PluginGS, wx(standInPath(PluginGS)));
		ThePluginManager.Init(PluginGS);
		::unsetenv("QUARN_STANDIN_GS_RECORD");
		std::memset(priv, 0, sizeof(priv));
		// The library gets the address once. Display later writes straight into this array, so it
		// has to live as long as the library may read it.
		Slots::GSsetBaseMem(priv);
	}

	void Send(const GifPacket& p)
	{
		Slots::GSgifTransfer3(p.Data(), p.Qwc());
		// Keeps a copy of what went out, in 64-bit words, two per quadword, for comparison with
		// the record file.
		sent.insert(sent.end(), p.words.begin(), p.words.end());
	}

	void Upload(uint32_t psm, uint32_t dbp, uint32_t dbw, uint32_t x, uint32_t y, const std::vector<uint8_t>& bytes)
	{
		GifPacket p;
		p.Tag(4, 0, 1, Ad, false);
		// The destination's base, width and format take the upper half of the register; the lower
		// half describes the source and stays zero here.
		p.AD(0x50, (uint64_t(dbp) << 32) | (uint64_t(dbw) << 48) | (uint64_t(psm) << 56));  // BITBLTBUF
		p.AD(0x51, (uint64_t(x) << 32) | (uint64_t(y) << 48));                              // TRXPOS
		p.AD(0x52, PicW | (uint64_t(PicH) << 32));                                          // TRXREG
		// Writing TRXDIR starts the transfer, so it comes after the three registers that describe
		// it.
		p.AD(0x53, 0);                                                                      // TRXDIR host->local
		// The image tag counts quadwords, rounded up: 384 bytes make 24.
		p.Tag(static_cast<uint32_t>((bytes.size() + 15) / 16), 2, 0, 0);
		p.Bytes(bytes);
		Send(p);
	}

	void Display(uint32_t psm, uint32_t fbp, uint32_t fbw, uint32_t dbx, uint32_t dby)
	{
		const uint64_t pmode = 1;  // circuit 1
		// The frame base counts pages while an upload's base counts blocks, 32 to a page, so page
		// 3 here matches block 96 in Upload.
		const uint64_t dispfb = fbp | (uint64_t(fbw) << 9) | (uint64_t(psm) << 15) | (uint64_t(dbx) << 32) |
			(uint64_t(dby) << 43);
		// Width and height are stored less one: 15 and 7 for this picture.
		const uint64_t display = (uint64_t(PicW - 1) << 32) | (uint64_t(PicH - 1) << 44);
		std::memcpy(priv + 0x00, &pmode, 8);
		std::memcpy(priv + 0x70, &dispfb, 8);
		std::memcpy(priv + 0x80, &display, 8);
	}

	std::unique_ptr<GsStandIn::State> SavedState()
	{
		std::vector<uint8_t> block;
		ThePluginManager.FreezeOut(PluginGS, block);
		auto state = std::make_unique<GsStandIn::State>();
		// A wrong size is reported but does not end the test, so the copy below is limited to the
		// smaller of the two sizes.
		EXPECT_EQ(block.size(), sizeof(GsStandIn::State));
		std::memcpy(state.get(), block.data(), std::min(block.size(), sizeof(GsStandIn::State)));
		return state;
	}

	alignas(16) uint8_t priv[0x2000];
	std::string recordFile;
	std::vector<uint64_t> sent;
};

bool readPng(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb)
{
	png_image image = {};
	image.version = PNG_IMAGE_VERSION;
	if (!png_image_begin_read_from_file(&image, path.c_str()))
		return false;
	// The format has to be chosen between the two libpng calls: PNG_IMAGE_SIZE depends on it, and
	// the second call converts to it.
	image.format = PNG_FORMAT_RGB;
	width = image.width;
	height = image.height;
	rgb.resize(PNG_IMAGE_SIZE(image));
	return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

class GsSnapshot : public GsStandInFixture, public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(GsSnapshot, ShowsTheUploadedPictureThroughTheDisplayRegisters)
{
	ConsoleCapture capture;
	const uint32_t psm = GetParam();
	// Frame buffer at frame page 3 (block 3 * 32), 64 pixels wide, the picture at (8, 4).
	Upload(psm, 3 * 32, 1, 8, 4, encode(psm));
	// The same page, width and offset as the upload, so the snapshot's top left pixel is the
	// picture's pixel (0, 0).
	Display(psm, 3, 1, 8, 4);
	const std::string file = temp.File("shot.png");
	ASSERT_EQ(Slots::GSmakeSnapshot(file.c_str()), 0);

	uint32_t w = 0, h = 0;
	std::vector<uint8_t> rgb;
	ASSERT_TRUE(readPng(file, w, h, rgb));
	ASSERT_EQ(w, PicW);
	ASSERT_EQ(h, PicH);
	for (uint32_t y = 0; y < PicH; y++)
		for (uint32_t x = 0; x < PicW; x++)
		{
			const uint8_t* p = &rgb[(y * PicW + x) * 3];
			const Rgb want = shown(psm, x, y);
			ASSERT_TRUE((Rgb{p[0], p[1], p[2]} == want)) << "pixel " << x << "," << y << " format " << psm;
		}
}

TEST_P(GsSnapshot, DownloadGivesTheUploadedBytesBack)
{
	ConsoleCapture capture;
	const uint32_t psm = GetParam();
	const std::vector<uint8_t> bytes = encode(psm);
	Upload(psm, 64, 1, 0, 0, bytes);
	GifPacket p;
	p.Tag(2, 0, 1, Ad);
	// Only the source half is filled in. Position and size are still those Upload wrote: offset 0,
	// 16 x 8 pixels.
	p.AD(0x50, 64 | (1u << 16) | (uint64_t(psm) << 24));  // source: block 64, 64 wide
	p.AD(0x53, 1);                                        // local->host
	Send(p);
	// Rounded up to whole quadwords and filled with 0xEE, so that bytes the download leaves
	// untouched make the comparison fail.
	std::vector<uint8_t> read((bytes.size() + 15) & ~size_t(15), 0xEE);
	Slots::GSreadFIFO2(read.data(), static_cast<uint32_t>(read.size() / 16));
	std::vector<uint8_t> expected = bytes;
	expected.resize(read.size(), 0);
	EXPECT_EQ(read, expected);
	// Past the transfer's end the FIFO gives zeros.
	uint8_t more[16];
	Slots::GSreadFIFO2(more, 1);
	EXPECT_EQ(std::vector<uint8_t>(more, more + 16), std::vector<uint8_t>(16, 0));
}

INSTANTIATE_TEST_SUITE_P(Formats, GsSnapshot, ::testing::Values(0x00u, 0x01u, 0x02u));

TEST_F(GsStandInFixture, PackedRegisterWritesKeepTheRegisters)
{
	struct Row
	{
		uint32_t desc;
		uint64_t lo, hi;
		uint32_t reg;
		uint64_t value;
	};
	// The order matters, since the RGBAQ row expects the Q that the ST row before it left behind.
	const Row rows[] = {
		{0x0, 0x12345, 0, 0x00, 0x345},                                            // PRIM: 11 bits
		{0x2, 0x4000000040800000ull, 0x3F800000, 0x02, 0x4000000040800000ull},      // ST (Q kept)
		{0x1, 0x0000003400000012ull, 0x0000007800000056ull, 0x01, 0x3F80000078563412ull},  // RGBAQ with that Q
		{0x3, 0x0000123400003FFFull, 0, 0x03, 0x12343FFFull},                        // UV: 14 bits each
		{0x5, 0x0000222200001111ull, 0x0000000012345678ull, 0x05, 0x1234567822221111ull},  // XYZ2
		{0x5, 0x0000222200001111ull, 0x0000800012345678ull, 0x0D, 0x1234567822221111ull},  // ADC: XYZ3
		{0x4, 0x0000000200000001ull, 0x00000AB001234560ull, 0x04, 0xAB12345600020001ull},  // XYZF2
		{0xE, 0xDEADBEEFCAFEull, 0x4C, 0x4C, 0xDEADBEEFCAFEull},                    // A+D FRAME_1
		{0x6, 0x1122334455667788ull, 0, 0x06, 0x1122334455667788ull},               // TEX0_1
	};
	for (const Row& r : rows)
	{
		GifPacket p;
		p.Tag(1, 0, 1, r.desc);
		p.Raw(r.lo, r.hi);
		Send(p);
		EXPECT_EQ(SavedState()->regs[r.reg], r.value) << "descriptor " << r.desc;
	}

	// REGLIST: two registers per quadword, the odd last half unused; then PRE writes PRIM.
	GifPacket list;
	list.Tag(1, 1, 3, 0x6 | (0x8 << 4) | (0x3 << 8));  // TEX0_1, CLAMP_1, UV
	list.Raw(0x111, 0x222);
	list.Raw(0x333, 0xFFFF);
	list.words.push_back(1 | (uint64_t(1) << 46) | (uint64_t(0x7F) << 47));  // NLOOP 1, PRE, PRIM 0x7F
	list.words.push_back(0xF);
	list.Raw(0, 0);
	Send(list);
	const auto state = SavedState();
	EXPECT_EQ(state->regs[0x06], 0x111u);
	EXPECT_EQ(state->regs[0x08], 0x222u);
	// REGLIST data goes in as it stands, without the repacking that the UV row above goes through.
	EXPECT_EQ(state->regs[0x03], 0x333u);
	EXPECT_EQ(state->regs[0x00], 0x7Fu);
}

TEST_F(GsStandInFixture, ATagContinuesInTheNextTransfer)
{
	const std::vector<uint8_t> bytes = encode(0x00);
	GifPacket whole;
	Upload(0x00, 0, 1, 0, 0, bytes);
	const auto once = SavedState();

	// The same upload cut after the tag and in the middle of the image data.
	ThePluginManager.Shutdown(PluginGS);
	ThePluginManager.Init(PluginGS);
	GifPacket split;
	split.Tag(4, 0, 1, Ad, false);
	split.AD(0x50, uint64_t(1) << 48);
	split.AD(0x51, 0);
	split.AD(0x52, PicW | (uint64_t(PicH) << 32));
	split.AD(0x53, 0);
	split.Tag(static_cast<uint32_t>(bytes.size() / 16), 2, 0, 0);
	split.Bytes(bytes);
	// Tag, four register writes and image tag fill six quadwords, so the first part ends one
	// quadword into the image. The other 31 of the 38 follow through a different export, which has
	// to pick up the unfinished tag.
	const uint32_t cut = 7;
	Slots::GSgifTransfer(split.Data(), cut);
	Slots::GSgifTransfer2(split.Data() + cut * 16, split.Qwc() - cut);
	const auto twice = SavedState();
	EXPECT_EQ(std::memcmp(once->mem, twice->mem, sizeof(once->mem)), 0);
}

TEST_F(GsStandInFixture, CountsVsyncsAndRecordsEveryPacket)
{
	for (int i = 0; i < 3; i++)
		Slots::GSvsync(i & 1);
	EXPECT_EQ(SavedState()->vsyncs, 3u);
	char title[64] = {};
	Slots::GSgetTitleInfo2(title, sizeof(title));
	EXPECT_STREQ(title, "GS stand-in: 3 vsyncs");

	Upload(0x01, 0, 1, 0, 0, encode(0x01));
	const std::vector<uint8_t> record = readFileBytes(recordFile);
	// The 384 image bytes make 24 quadwords, plus six for tags and registers: 30 quadwords or 60
	// words, so 488 bytes with the header. An exact size also shows that the vsyncs above left
	// nothing in the file.
	ASSERT_EQ(record.size(), 8 + sent.size() * 8);
	uint32_t head[2];
	std::memcpy(head, record.data(), 8);
	EXPECT_EQ(head[0], 3u);  // GSgifTransfer3
	EXPECT_EQ(head[1], sent.size() / 2);
	EXPECT_EQ(std::memcmp(record.data() + 8, sent.data(), sent.size() * 8), 0);
}
}
