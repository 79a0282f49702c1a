// MPEG-1 and MPEG-2 intra pictures made by ffmpeg, decoded through the IPU's FIFO with the command sequence a
// video player uses (FDEC/VDEC for the headers, BDEC per macroblock, IDEC per slice), compared
// with ffmpeg's own decode of the same stream; CSC compared with ffmpeg's colour conversion.
#include "IpuTestSupport.h"

#include "System/Base/FreezeStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#ifdef QUARN_FFMPEG

using namespace eehwtest;
using namespace ipvtest;

namespace
{
constexpr int Width = 64, Height = 48;

std::vector<uint8_t> ReadFile(const std::string& path)
{
	std::ifstream f(path, std::ios::binary);
	return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct Stream
{
	std::vector<uint8_t> slices;  // from the first slice start code on
	std::vector<uint8_t> reference;  // ffmpeg's yuv420p decode
	int mpeg1 = 1, intraDcPrecision = 0, framePredFrameDct = 1, qScaleType = 0, intraVlc = 0, alternateScan = 0;
	uint8_t intraMatrix[64];  // raster order
};

// Reads MSB-first bits of a byte string.
struct BitCursor
{
	const uint8_t* p;
	size_t pos = 0;
	uint32_t Get(int n)
	{
		uint32_t v = 0;
		for (int i = 0; i < n; i++, pos++)
			v = (v << 1) | ((p[pos >> 3] >> (7 - (pos & 7))) & 1);
		return v;
	}
};

const uint8_t defaultIntra[64] = {8, 16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29,
	34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58, 26,
	27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Encodes one frame of the test pattern with the options and decodes it again with ffmpeg.
Stream MakeStream(const std::string& options)
{
	const std::string dir = ::testing::TempDir();
	// CTest runs the cases in parallel: one file pair per process.
	const std::string stem = dir + "/ipu-" + std::to_string(getpid());
	const std::string m2v = stem + ".m2v", yuv = stem + ".yuv";
	const std::string encode = std::string(QUARN_FFMPEG) +
		" -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 -c:v mpeg2video -g 1 " +
		options + " " + m2v;
	const std::string decode = std::string(QUARN_FFMPEG) + " -hide_banner -loglevel error -y -i " + m2v +
		" -f rawvideo -pix_fmt yuv420p " + yuv;
	Stream s;
	if (std::system(encode.c_str()) != 0 || std::system(decode.c_str()) != 0)
		return s;
	const std::vector<uint8_t> file = ReadFile(m2v);
	s.reference = ReadFile(yuv);
	std::remove(m2v.c_str());
	std::remove(yuv.c_str());
	std::memcpy(s.intraMatrix, defaultIntra, 64);
	for (size_t i = 0; i + 4 < file.size(); i++)
	{
		if (file[i] || file[i + 1] || file[i + 2] != 1)
			continue;
		const uint8_t code = file[i + 3];
		BitCursor c{&file[i + 4]};
		if (code == 0xb3)
		{
			c.Get(12 + 12 + 4 + 4 + 18 + 1 + 10 + 1);
			if (c.Get(1))
				for (int k = 0; k < 64; k++)
					s.intraMatrix[zigzag[k]] = uint8_t(c.Get(8));
		}
		else if (code == 0xb5 && (file[i + 4] >> 4) == 1)
			s.mpeg1 = 0;  // a sequence extension: MPEG-2
		else if (code == 0xb5 && (file[i + 4] >> 4) == 8)
		{
			c.Get(4 + 16);
			s.intraDcPrecision = int(c.Get(2));
			c.Get(2 + 1);
			s.framePredFrameDct = int(c.Get(1));
			c.Get(1);
			s.qScaleType = int(c.Get(1));
			s.intraVlc = int(c.Get(1));
			s.alternateScan = int(c.Get(1));
		}
		else if (code >= 0x01 && code <= 0xaf)
		{
			s.slices.assign(file.begin() + long(i), file.end());
			break;
		}
	}
	return s;
}

class IpuStreamTest : public EeHwTest, public ::testing::WithParamInterface<const char*>
{
protected:
	void SetUp() override
	{
		EeHwTest::SetUp();
		th0 = th1 = 0;
		stream = MakeStream(GetParam());
		ASSERT_FALSE(stream.slices.empty()) << "ffmpeg made no stream";
		ASSERT_EQ(stream.reference.size(), size_t(Width * Height * 3 / 2));
	}

	void Prepare()
	{
		Write32(Cmd, 0);  // BCLR
		Write32(Ctrl, (1u << 24) | (uint32_t(stream.mpeg1) << 23) | (uint32_t(stream.intraDcPrecision) << 16) | (uint32_t(stream.alternateScan) << 20) |
				(uint32_t(stream.intraVlc) << 21) | (uint32_t(stream.qScaleType) << 22));
		// SETIQ takes the weights in the order of the scan in force.
		const uint8_t* scan = stream.alternateScan ? alternate : zigzag;
		std::vector<uint8_t> m(64);
		for (int i = 0; i < 64; i++)
			m[i] = stream.intraMatrix[scan[i]];
		size_t used = 0;
		RunCommand(0x50000000, m, used);
		consumed = 0;
	}

	uint32_t Command(uint32_t word, std::vector<uint8_t>* out = nullptr)
	{
		std::vector<uint8_t> o = RunCommand(word, stream.slices, consumed, chunk, eachStep);
		if (out)
			*out = o;
		return Read32(Cmd);
	}

	// Decodes the picture with BDEC into yuv420p planes.
	std::vector<uint8_t> DecodeBdec()
	{
		Prepare();
		std::vector<uint8_t> planes(Width * Height * 3 / 2);
		for (int slice = 0; slice < 16; slice++)
		{
			const uint32_t startCode = Command(0x40000000);
			if (startCode < 0x101 || startCode > 0x1af)
				break;
			int mbY = int(startCode & 0xff) - 1;
			// Interlaced frames are coded in rows of 32 lines: a row below the picture is decoded
			// and dropped.
			if (mbY >= Height / 16)
				mbY = -1;
			const uint32_t header = Command(0x40000000 | 32);
			uint32_t qsc = header >> 27;
			uint32_t skip = 6;
			for (int mbX = 0; mbX < Width / 16; mbX++)
			{
				const uint32_t inc = Command(0x30000000 | skip);  // address increment
				if (inc == 0)
					break;
				// Every macroblock of an intra slice follows the one before it: increment 1, code 1.
				EXPECT_EQ(inc, 0x00010001u);
				const uint32_t modes = Command(0x34000000);  // macroblock type
				EXPECT_TRUE(modes == 1 || modes == 0x11) << std::hex << modes;
				// VDEC reads no dct_type bit: it and a new quantiser scale are taken by hand.
				const uint32_t next = Command(0x40000000);
				uint32_t dt = 0;
				skip = 0;
				if (!stream.framePredFrameDct)
					dt = next >> (31 - skip++);
				if (modes & 0x10)
				{
					qsc = (next >> (27 - skip)) & 31;
					skip += 5;
				}
				std::vector<uint8_t> out;
				Command(0x28000000 | ((dt & 1) << 25) | (mbX == 0 ? 1u << 26 : 0) | (qsc << 16) | skip, &out);
				EXPECT_EQ(out.size(), 768u);
				out.resize(768);
				skip = 0;  // the next increment follows the macroblock directly
				if (mbY < 0)
					continue;
				auto sample = [&](int i) { return uint8_t(out[2 * i] | (out[2 * i + 1] << 8)); };
				for (int y = 0; y < 16; y++)
					for (int x = 0; x < 16; x++)
						planes[(mbY * 16 + y) * Width + mbX * 16 + x] = sample(16 * y + x);
				for (int c = 0; c < 2; c++)
					for (int y = 0; y < 8; y++)
						for (int x = 0; x < 8; x++)
							planes[Width * Height + c * (Width * Height / 4) + (mbY * 8 + y) * (Width / 2) +
								mbX * 8 + x] = sample(256 + 64 * c + 8 * y + x);
			}
			EXPECT_TRUE(Read32(Ctrl) & (1u << 15)) << "the slice ends at a start code";
			// No increment decodes at the start code: VDEC gives 0 with ECD and consumes nothing.
			EXPECT_EQ(Command(0x30000000), 0u);
			EXPECT_TRUE(Read32(Ctrl) & (1u << 14));
		}
		return planes;
	}

	// Decodes the picture with IDEC (RGB32), macroblocks in stream order.
	std::vector<uint8_t> DecodeIdec()
	{
		Prepare();
		std::vector<uint8_t> rgb;
		for (int slice = 0; slice < 16; slice++)
		{
			const uint32_t startCode = Command(0x40000000);
			if (startCode < 0x101 || startCode > 0x1af)
				break;
			const uint32_t qsc = Command(0x40000000 | 32) >> 27;
			std::vector<uint8_t> out;
			// Past the header and the first increment; DTD when macroblocks carry dct_type.
			Command(0x10000000 | (stream.framePredFrameDct ? 0 : 1u << 24) | (qsc << 16) | 7, &out);
			EXPECT_EQ(out.size(), size_t(Width / 16) * 1024);
			// The next start code, or the zero stuffing before it.
			EXPECT_LE(Read32(Top) >> 8, 1u) << std::hex << Read32(Top);
			if ((startCode & 0xff) <= Height / 16)
				rgb.insert(rgb.end(), out.begin(), out.end());
		}
		return rgb;
	}

	Stream stream;
	size_t consumed = 0;
	size_t chunk = 8;
	std::function<void()> eachStep;
};

// Two inverse DCTs within the standard's accuracy differ by 1 on few samples; a dequantisation
// that rounds differently from the standard shows as 1 on about one sample in 15.
TEST_P(IpuStreamTest, BdecMatchesFfmpegWithinOne)
{
	const std::vector<uint8_t> planes = DecodeBdec();
	int worst = 0;
	size_t differing = 0;
	for (size_t i = 0; i < planes.size(); i++)
	{
		const int d = std::abs(int(planes[i]) - int(stream.reference[i]));
		worst = std::max(worst, d);
		differing += d != 0;
	}
	EXPECT_LE(worst, 1);
	EXPECT_LT(differing, planes.size() / 40);
}

TEST_P(IpuStreamTest, SingleQuadwordFeedingGivesTheSameOutput)
{
	const std::vector<uint8_t> whole = DecodeBdec();
	const std::vector<uint8_t> rgbWhole = DecodeIdec();
	chunk = 1;
	// Every state the decoder passes through is one a savestate load accepts (and loads as it was).
	size_t frozen = 0;
	eachStep = [&] {
		ASSERT_TRUE(IpuStateReloads()) << "after " << frozen << " steps";
		frozen++;
	};
	EXPECT_EQ(DecodeBdec(), whole);
	EXPECT_EQ(DecodeIdec(), rgbWhole);
	EXPECT_GT(frozen, 100u);
}

TEST_P(IpuStreamTest, IdecOutputIsTheColourConversionOfTheDecodedPlanes)
{
	const std::vector<uint8_t> planes = DecodeBdec();
	const std::vector<uint8_t> rgb = DecodeIdec();
	ASSERT_EQ(rgb.size(), size_t(Width * Height * 4));
	auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
	size_t k = 0;
	for (int mbY = 0; mbY < Height / 16; mbY++)
		for (int mbX = 0; mbX < Width / 16; mbX++)
			for (int y = 0; y < 16; y++)
				for (int x = 0; x < 16; x++, k += 4)
				{
					const int py = mbY * 16 + y, px = mbX * 16 + x;
					const int yv = planes[py * Width + px];
					const int cb = planes[Width * Height + (py / 2) * (Width / 2) + px / 2] - 128;
					const int cr = planes[Width * Height * 5 / 4 + (py / 2) * (Width / 2) + px / 2] - 128;
					const int l = (std::max(yv - 16, 0) * 256 * 596) >> 16;
					const int r = clamp(((cr * 256 * 816 >> 16) + l + 1) >> 1);
					const int g = clamp((((cr * 256 * -416) >> 16) + ((cb * 256 * -200) >> 16) + l + 1) >> 1);
					const int b = clamp(((cb * 256 * 1032 >> 16) + l + 1) >> 1);
					ASSERT_EQ(rgb[k], r) << px << "," << py;
					ASSERT_EQ(rgb[k + 1], g) << px << "," << py;
					ASSERT_EQ(rgb[k + 2], b) << px << "," << py;
					ASSERT_EQ(rgb[k + 3], 0x80);
				}
}

TEST_P(IpuStreamTest, SavestateInsideAMacroblockResumesIdentically)
{
	Prepare();
	Command(0x40000000);
	const uint32_t qsc = Command(0x40000000 | 32) >> 27;
	// IDEC fed up to four more quadwords stops inside the first macroblock (a store into a full
	// FIFO would drop its quadword).
	Write32(Cmd, 0x10000000 | (stream.framePredFrameDct ? 0 : 1u << 24) | (qsc << 16) | 7);
	for (int k = 0; k < 4 && ipuBitBuffer.ifc < 8; k++, consumed += 16)
		FeedQuadword(stream.slices.data() + consumed, 16);
	Read32(Ctrl);
	ASSERT_TRUE(Busy());
	FreezeBuffer save;
	ipuFreeze(save);
	std::vector<uint8_t> regs(&eeHwRegs[0x2000], &eeHwRegs[0x2040]);
	const size_t savedConsumed = consumed;
	// Continue without a new start: feed the rest and drain.
	auto finish = [&] {
		std::vector<uint8_t> out;
		for (int guard = 0; guard < 100000 && (Busy() || ((Read32(Ctrl) >> 4) & 0xf)); guard++)
		{
			while (ipuBitBuffer.ifc < 8 && consumed < stream.slices.size())
			{
				FeedQuadword(stream.slices.data() + consumed, stream.slices.size() - consumed);
				consumed += 16;
			}
			for (uint32_t n = (Read32(Ctrl) >> 4) & 0xf; n; n--)
			{
				mem128_t q;
				vtlbMemRead128(0x10007000, &q);
				out.insert(out.end(), q.ub, q.ub + 16);
			}
		}
		return out;
	};
	const std::vector<uint8_t> a = finish();
	// Scramble, reload and run again.
	std::memset(&ipuDecoder, 0x5a, sizeof(ipuDecoder));
	coeffEntry = IpuCoeffEntry{1, 2, 3};
	FreezeBuffer load2(save.Bytes());
	ipuFreeze(load2);
	std::memcpy(&eeHwRegs[0x2000], regs.data(), regs.size());
	consumed = savedConsumed;
	const std::vector<uint8_t> b = finish();
	EXPECT_EQ(a.size(), size_t(Width / 16) * 1024);
	EXPECT_EQ(a, b);
}

// CSC over ffmpeg's decoded picture against ffmpeg's BT.601 conversion of it, each chroma sample
// serving its 2 x 2 pixels as in the IPU. The IPU takes luma below 16 as 16.
TEST_P(IpuStreamTest, CscMatchesFfmpegConversion)
{
	const std::string stem = ::testing::TempDir() + "/ipu-csc-" + std::to_string(getpid());
	const std::vector<uint8_t>& ref = stream.reference;
	auto chroma = [&](int c, int x, int y) {
		return ref[size_t(Width * Height + c * (Width * Height / 4) + (y / 2) * (Width / 2) + x / 2)];
	};
	std::vector<uint8_t> yuv444;
	for (int c = 0; c < 3; c++)
		for (int y = 0; y < Height; y++)
			for (int x = 0; x < Width; x++)
				yuv444.push_back(c ? chroma(c - 1, x, y) : std::max<uint8_t>(ref[size_t(y * Width + x)], 16));
	{
		std::ofstream f(stem + ".yuv", std::ios::binary);
		f.write(reinterpret_cast<const char*>(yuv444.data()), std::streamsize(yuv444.size()));
	}
	const std::string convert = std::string(QUARN_FFMPEG) +
		" -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv444p -s 64x48 -i " + stem +
		".yuv -sws_flags accurate_rnd+bitexact+full_chroma_int -f rawvideo -pix_fmt rgb24 " + stem + ".rgb";
	ASSERT_EQ(std::system(convert.c_str()), 0);
	const std::vector<uint8_t> rgb = ReadFile(stem + ".rgb");
	std::remove((stem + ".yuv").c_str());
	std::remove((stem + ".rgb").c_str());
	ASSERT_EQ(rgb.size(), size_t(Width * Height * 3));
	std::vector<uint8_t> macroblocks;
	for (int mbY = 0; mbY < Height / 16; mbY++)
		for (int mbX = 0; mbX < Width / 16; mbX++)
		{
			for (int y = mbY * 16; y < mbY * 16 + 16; y++)
				for (int x = mbX * 16; x < mbX * 16 + 16; x++)
					macroblocks.push_back(ref[size_t(y * Width + x)]);
			for (int c = 0; c < 2; c++)
				for (int y = mbY * 16; y < mbY * 16 + 16; y += 2)
					for (int x = mbX * 16; x < mbX * 16 + 16; x += 2)
						macroblocks.push_back(chroma(c, x, y));
		}
	Write32(Cmd, 0);
	size_t used = 0;
	const std::vector<uint8_t> out = RunCommand(0x70000000 | uint32_t(Width / 16 * Height / 16), macroblocks, used);
	ASSERT_EQ(out.size(), size_t(Width * Height * 4));
	int worst = 0;
	for (size_t k = 0; k < out.size(); k += 4)
	{
		const size_t mb = k / 1024, px = k % 1024 / 4;
		const size_t x = mb % (Width / 16) * 16 + px % 16, y = mb / (Width / 16) * 16 + px / 16;
		for (size_t c = 0; c < 3; c++)
			worst = std::max(worst, std::abs(int(out[k + c]) - int(rgb[(y * Width + x) * 3 + c])));
		EXPECT_EQ(out[k + 3], 0x80);
	}
	EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Ipu, IpuStreamTest,
	::testing::Values("-qscale:v 4", "-qscale:v 2 -intra_vlc 1", "-qscale:v 6 -alternate_scan 1",
		"-qscale:v 10 -qmax 28 -non_linear_quant 1", "-qscale:v 1 -intra_vlc 1 -alternate_scan 1",
		"-qscale:v 3 -dc 9", "-b:v 300k -scplx_mask 0.9 -border_mask 0.9 -lumi_mask 0.9 -mpv_flags +naq", "-qscale:v 2 -dc 10 -intra_vlc 1", "-qscale:v 5 -flags +ildct",
		"-qscale:v 3 -intra_matrix 8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,"
		"34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,"
		"69,70,71",
		"-c:v mpeg1video -qscale:v 4", "-c:v mpeg1video -qscale:v 1",
		"-c:v mpeg1video -qscale:v 8 -intra_matrix 8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,"
		"30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,"
		"65,66,67,68,69,70,71"));
}
#endif
