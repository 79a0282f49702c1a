// The block layer against the reconstruction rules of ISO/IEC 13818-2 and 11172-2: blocks and
// macroblocks are written here with the standard's variable-length codes, decoded by the IPU, and
// compared with the coefficients dequantised by those rules (truncating quotients, mismatch
// control, oddification) and transformed by the IPU's own inverse DCT, whose accuracy is measured
// apart with the IEEE 1180 procedure.
#include "IpuTestSupport.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>

using namespace eehwtest;
using namespace ipvtest;

namespace
{
// MSB-first bit string.
struct BitWriter
{
	std::vector<uint8_t> bytes;
	size_t bits = 0;
	void Put(uint32_t value, int n)
	{
		for (int i = n - 1; i >= 0; i--, bits++)
		{
			if (bits % 8 == 0)
				bytes.push_back(0);
			bytes.back() |= uint8_t(((value >> i) & 1) << (7 - bits % 8));
		}
	}
	void Code(const char* code)
	{
		for (; *code; code++)
			Put(uint32_t(*code - '0'), 1);
	}
	void AlignWithZeros() { Put(0, int((8 - bits % 8) % 8)); }
};

const int nonLinearScale[32] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 44, 48,
	52, 56, 64, 72, 80, 88, 96, 104, 112};

// dct_dc_size codes of tables B-12 and B-13, by size.
const char* const lumaDcSize[12] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110",
	"11111110", "111111110", "111111111"};
const char* const chromaDcSize[12] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110",
	"111111110", "1111111110", "1111111111"};

// A few run/level codes (sign bit not included) of tables B-14 and B-15; the rest go as escapes.
struct RunLevelCode
{
	int run, level;
	const char* b14;
	const char* b15;
};
const RunLevelCode runLevelCodes[] = {{0, 1, "11", "10"}, {1, 1, "011", "010"}, {0, 2, "0100", "110"},
	{2, 1, "0101", "00101"}, {0, 3, "00101", "0111"}, {3, 1, "00111", "00111"}, {4, 1, "00110", "000110"},
	{1, 2, "000110", "00110"}, {0, 4, "0000110", "11100"}};

struct Coefficient
{
	int index;  // scan index
	int level;  // quantised level, not 0
	bool escape = false;  // written as an escape even where a table code exists
};

struct Config
{
	bool mpeg1, intraVlc, alternateScan, nonLinear;
	int intraDcPrecision;
	uint32_t qsc;
	bool fieldDct;
};

int sign(int v) { return (v > 0) - (v < 0); }
int saturate(int v) { return v < -2048 ? -2048 : v > 2047 ? 2047 : v; }

// The standard's reconstruction of one AC (or non-intra) coefficient, q the quantiser scale as
// the decoder uses it (twice the code, or the non-linear table's value).
int Reconstruct(const Config& c, bool intra, int level, int w, int q)
{
	int v = intra ? level * w * q / 16 : (2 * level + sign(level)) * w * q / 32;
	if (c.mpeg1 && !(v & 1))
		v -= sign(v);
	return saturate(v);
}

// Writes one block's codes: the coefficients must come in rising scan order.
void WriteCoefficients(BitWriter& bw, const Config& c, bool intra, const std::vector<Coefficient>& coefficients)
{
	const bool b15 = intra && c.intraVlc && !c.mpeg1;
	int last = intra ? 0 : -1;
	bool first = true;
	for (const Coefficient& k : coefficients)
	{
		const int run = k.index - last - 1;
		last = k.index;
		const RunLevelCode* table = nullptr;
		for (const RunLevelCode& r : runLevelCodes)
			if (r.run == run && r.level == std::abs(k.level) && !k.escape)
				table = &r;
		if (!intra && first && run == 0 && std::abs(k.level) == 1 && !k.escape)
		{
			bw.Code("1");  // the first coefficient's short form
			bw.Put(k.level < 0, 1);
		}
		else if (table)
		{
			bw.Code(b15 ? table->b15 : table->b14);
			bw.Put(k.level < 0, 1);
		}
		else
		{
			bw.Code("000001");
			bw.Put(uint32_t(run), 6);
			if (!c.mpeg1)
				bw.Put(uint32_t(k.level) & 0xfff, 12);
			else if (k.level > -128 && k.level < 128)
				bw.Put(uint32_t(k.level) & 0xff, 8);
			else
			{
				bw.Put(k.level < 0 ? 0x80 : 0x00, 8);
				bw.Put(uint32_t(k.level < 0 ? k.level + 256 : k.level), 8);
			}
		}
		first = false;
	}
	bw.Code(b15 ? "0110" : "10");
}

// The IPU's inverse DCT input order: frequency (v, u) at 8 p(v) + p(u).
int Permuted(int natural)
{
	auto p = [](int n) { return (n >> 1) | ((n & 1) << 2); };
	return 8 * p(natural >> 3) + p(natural & 7);
}

// Reference samples of one block from its natural-order coefficients.
std::vector<int> Transform(const int (&natural)[64], bool intra, bool mpeg1)
{
	int f[64];
	std::memcpy(f, natural, sizeof(f));
	if (!mpeg1)
	{
		int sum = 0;
		for (int v : f)
			sum += v;
		if (!(sum & 1))
			f[63] += (f[63] & 1) ? -1 : 1;
	}
	int16_t block[64];
	for (int i = 0; i < 64; i++)
		block[Permuted(i)] = int16_t(f[i]);
	ipuIdct(block);
	std::vector<int> out(64);
	for (int i = 0; i < 64; i++)
		out[i] = intra ? std::min(255, std::max(0, int(block[i]))) : block[i];
	return out;
}

class IpuBlockTest : public EeHwTest
{
protected:
	void SetUp() override
	{
		EeHwTest::SetUp();
		th0 = th1 = 0;
	}

	static void SetCtrl(const Config& c)
	{
		Write32(Ctrl, (uint32_t(c.mpeg1) << 23) | (uint32_t(c.nonLinear) << 22) | (uint32_t(c.intraVlc) << 21) |
				(uint32_t(c.alternateScan) << 20) | (uint32_t(c.intraDcPrecision) << 16));
	}

	// Loads a matrix with SETIQ (weights in scan order).
	void LoadMatrix(bool nonIntra, const uint8_t (&weights)[64])
	{
		size_t used = 0;
		RunCommand(0x50000000 | (uint32_t(nonIntra) << 27), std::vector<uint8_t>(weights, weights + 64), used);
		ASSERT_FALSE(Busy());
	}
};

// Single blocks decoded straight from the bit buffer: the reconstruction of table and escape
// codes, MPEG-1 oddification (zero stays zero) and MPEG-2 mismatch control.
struct CoefficientCase
{
	const char* name;
	bool mpeg1, intra;
	uint8_t weight;  // every weight of the matrix
	int32_t q;
	std::vector<Coefficient> coefficients;
	int index;        // scan index to look at
	int16_t expected;  // its coefficient
	int16_t last;      // the coefficient at frequency (7, 7)
};

void PrintTo(const CoefficientCase& c, std::ostream* os) { *os << c.name; }

class IpuCoefficientTest : public IpuBlockTest, public ::testing::WithParamInterface<CoefficientCase>
{
};

TEST_P(IpuCoefficientTest, Reconstructs)
{
	const CoefficientCase& t = GetParam();
	const Config c{t.mpeg1, false, false, false, 0, 0, false};
	BitWriter bw;
	if (t.intra)
		bw.Code(lumaDcSize[0]);  // DC differential 0: the predictor, 128 << 3
	WriteCoefficients(bw, c, t.intra, t.coefficients);
	bw.Put(0, 32);
	ASSERT_LE(bw.bytes.size(), 32u);
	ipuBitBuffer = IpuBitBuffer{};
	std::memcpy(ipuBitBuffer.qw, bw.bytes.data(), bw.bytes.size());
	ipuBitBuffer.fp = 2;
	ipuCommandState = IpuCommandState{};
	IpuDecoderState& d = ipuDecoder;
	std::memset(d.dctBlock, 0, sizeof(d.dctBlock));
	d.mpeg1 = t.mpeg1;
	d.quantizerScale = t.q;
	d.intraVlcFormat = 0;
	d.alternateScan = 0;
	d.intraDcPrecision = 0;
	std::memset(d.intraQuantMatrix, t.weight, 64);
	std::memset(d.nonIntraQuantMatrix, t.weight, 64);
	if (t.intra)
	{
		d.dcPred[0] = 128;
		ipuIntraDc(0);
		ASSERT_EQ(d.dctBlock[0], 1024);
		ASSERT_TRUE(ipuGetIntraBlock());
	}
	else
		ASSERT_TRUE(ipuGetNonIntraBlock());
	EXPECT_EQ(d.dctBlock[Permuted(zigzag[t.index])], t.expected);
	EXPECT_EQ(d.dctBlock[63], t.last);
}

INSTANTIATE_TEST_SUITE_P(Ipu, IpuCoefficientTest,
	::testing::Values(
		// -3 x 3 x 2 / 16 = -1.125: towards zero, as the table code of the same level gives.
		CoefficientCase{"Mpeg2IntraNegativeEscape", false, true, 3, 2, {{1, -3, true}}, 1, -1, 0},
		CoefficientCase{"Mpeg2IntraNegativeTableCode", false, true, 3, 2, {{1, -3}}, 1, -1, 0},
		// (2 x -1 - 1) x 1 x 2 / 32 = -0.19 gives 0; with weight 16, -3.
		CoefficientCase{"Mpeg2NonIntraNegativeEscapeSmall", false, false, 1, 2, {{0, -1, true}, {5, -9}}, 0, 0, 0},
		CoefficientCase{"Mpeg2NonIntraNegativeEscape", false, false, 16, 2, {{0, -1, true}, {5, -9}}, 0, -3, 1},
		// A level reconstructed to 0 stays 0; 1 x 1 x 2 / 16 and 3 x 1 x 2 / 32 are both 0.
		CoefficientCase{"Mpeg1IntraZeroStaysZero", true, true, 1, 2, {{1, 1}, {2, -1}}, 1, 0, 0},
		CoefficientCase{"Mpeg1IntraNegativeZeroStaysZero", true, true, 1, 2, {{1, 1}, {2, -1}}, 2, 0, 0},
		CoefficientCase{"Mpeg1NonIntraEscapeZeroStaysZero", true, false, 1, 2, {{0, 5}, {3, 1}}, 0, 0, 0},
		CoefficientCase{"Mpeg1IntraEvenMovesTowardsZero", true, true, 16, 4, {{1, -3}}, 1, -11, 0},
		// Mismatch control: an even sum toggles the last coefficient's low bit; MPEG-1 has none.
		CoefficientCase{"Mpeg2IntraEvenSumSetsTheLast", false, true, 16, 2, {{1, 2}}, 1, 4, 1},
		CoefficientCase{"Mpeg2IntraOddSumLeavesTheLast", false, true, 8, 2, {{1, 3}}, 1, 3, 0},
		CoefficientCase{"Mpeg2NonIntraEvenLastIsRaised", false, false, 32, 2, {{63, 1}}, 63, 7, 7},
		CoefficientCase{"Mpeg2NonIntraOddLastIsLowered", false, false, 16, 2, {{0, 1}, {63, 1}}, 63, 2, 2},
		CoefficientCase{"Mpeg2NonIntraSaturatedLast", false, false, 255, 62, {{63, -2047}}, 63, -2047, -2047},
		CoefficientCase{"Mpeg1NoMismatchControl", true, true, 16, 2, {{1, 2}}, 1, 3, 0}),
	[](const ::testing::TestParamInfo<CoefficientCase>& info) { return std::string(info.param.name); });

// Macroblocks of random coefficients under every combination of the picture options, decoded
// by BDEC with the input fed one quadword at a time, against the standard's reconstruction.
TEST_F(IpuBlockTest, BdecMacroblocksMatchTheStandardReconstruction)
{
	std::mt19937 rng(1180);
	auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
	const Config configs[] = {{false, false, false, false, 0, 1, false}, {false, true, false, false, 1, 3, false},
		{false, false, true, true, 2, 9, true}, {false, true, true, true, 0, 31, false},
		{false, false, false, false, 2, 17, true}, {true, false, false, false, 0, 1, false},
		{true, false, false, false, 0, 8, true}, {true, false, true, false, 0, 31, false}};
	for (const Config& c : configs)
	{
		SCOPED_TRACE("mpeg1 " + std::to_string(c.mpeg1) + " ivf " + std::to_string(c.intraVlc) + " as " +
			std::to_string(c.alternateScan) + " qst " + std::to_string(c.nonLinear) + " idp " +
			std::to_string(c.intraDcPrecision) + " qsc " + std::to_string(c.qsc));
		ResetMachine();
		Write32(Cmd, 0);  // BCLR
		SetCtrl(c);
		uint8_t intraW[64], nonIntraW[64];
		for (int i = 0; i < 64; i++)
		{
			intraW[i] = uint8_t(uniform(1, 64));
			nonIntraW[i] = uint8_t(uniform(1, 64));
		}
		LoadMatrix(false, intraW);
		LoadMatrix(true, nonIntraW);
		const int q = c.nonLinear ? nonLinearScale[c.qsc] : int(2 * c.qsc);
		const uint8_t* scan = c.alternateScan ? alternate : zigzag;
		const int dcMax = (256 << c.intraDcPrecision) - 1;

		// Each macroblock follows a 1 bit that BDEC skips, as a game skips the header it parsed.
		struct Expected
		{
			uint32_t command;
			std::vector<int> samples;  // 384, in the output layout
		};
		std::vector<Expected> expected;
		BitWriter bw;
		int pred[3] = {};
		for (int m = 0; m < 8; m++)
		{
			const bool intra = m % 3 != 2;
			const bool dcReset = m == 0 || uniform(0, 3) == 0;
			if (dcReset)
				for (int& p : pred)
					p = 128 << c.intraDcPrecision;
			bw.Put(1, 1);
			int cbpBits = 0x3f;
			if (!intra)
			{
				static const std::pair<int, const char*> patterns[] = {
					{63, "001100"}, {60, "111"}, {32, "1010"}, {4, "1101"}, {1, "01011"}, {2, "01001"}};
				const auto& pattern = patterns[size_t(uniform(0, 5))];
				cbpBits = pattern.first;
				bw.Code(pattern.second);
			}
			Expected e;
			e.command = 0x20000000 | (uint32_t(intra) << 27) | (uint32_t(dcReset) << 26) |
				(uint32_t(c.fieldDct) << 25) | (c.qsc << 16) | 1;
			e.samples.assign(384, 0);
			for (int k = 0; k < 6; k++)
			{
				if (!(cbpBits & (0x20 >> k)))
					continue;
				int natural[64] = {};
				if (intra)
				{
					const int component = k < 4 ? 0 : k - 3;
					const int dc = uniform(0, 7) == 0 ? uniform(0, 1) * dcMax : uniform(0, dcMax);
					const int diff = dc - pred[component];
					pred[component] = dc;
					int size = 0;
					while ((1 << size) <= std::abs(diff))
						size++;
					bw.Code((component ? chromaDcSize : lumaDcSize)[size]);
					if (size)
						bw.Put(uint32_t(diff > 0 ? diff : diff + (1 << size) - 1), size);
					natural[0] = dc << (3 - c.intraDcPrecision);
				}
				std::vector<Coefficient> coefficients;
				for (int i = intra ? 1 : 0; i < 64; i++)
				{
					if (uniform(0, 99) >= (i < 10 ? 60 : 15))
						continue;
					const int big = uniform(0, 9);
					int level = big == 0 ? uniform(1, c.mpeg1 ? 255 : 2047) : big < 3 ? uniform(5, 40) : uniform(1, 4);
					if (uniform(0, 1))
						level = -level;
					coefficients.push_back({i, level, uniform(0, 3) == 0});
					natural[scan[i]] = Reconstruct(c, intra, level, (intra ? intraW : nonIntraW)[i], q);
				}
				if (coefficients.empty() && !intra)
				{
					coefficients.push_back({0, 1});  // a coded non-intra block holds a coefficient
					natural[scan[0]] = Reconstruct(c, false, 1, nonIntraW[0], q);
				}
				WriteCoefficients(bw, c, intra, coefficients);
				const std::vector<int> block = Transform(natural, intra, c.mpeg1);
				int offset, stride;
				if (k < 4)
				{
					offset = c.fieldDct ? (k & 1) * 8 + (k >> 1) * 16 : (k & 1) * 8 + (k >> 1) * 128;
					stride = c.fieldDct ? 32 : 16;
				}
				else
				{
					offset = k == 4 ? 256 : 320;
					stride = 8;
				}
				for (int y = 0; y < 8; y++)
					for (int x = 0; x < 8; x++)
						e.samples[size_t(offset + y * stride + x)] = block[size_t(8 * y + x)];
			}
			expected.push_back(e);
		}
		bw.AlignWithZeros();
		bw.Put(0x000001b2, 32);

		size_t consumed = 0;
		// Every state the decoder passes through is one a savestate load accepts.
		const auto reloads = [] { ASSERT_TRUE(IpuStateReloads()); };
		for (size_t m = 0; m < expected.size(); m++)
		{
			const std::vector<uint8_t> out = RunCommand(expected[m].command, bw.bytes, consumed, 1, reloads);
			ASSERT_EQ(out.size(), 768u) << "macroblock " << m;
			for (size_t i = 0; i < 384; i++)
				ASSERT_EQ(int16_t(out[2 * i] | (out[2 * i + 1] << 8)), expected[m].samples[i])
					<< "macroblock " << m << " sample " << i;
		}
		EXPECT_TRUE(Read32(Ctrl) & (1u << 15)) << "start code after the last macroblock";
		EXPECT_EQ(Read32(Top), 0x000001b2u);
	}
}

// The inverse DCT by the IEEE 1180 procedure: random blocks of three ranges and both signs, their
// exact forward transform rounded to coefficients, the IPU's result against the exact inverse.
TEST(IpuIdct, MeetsTheIeee1180Accuracy)
{
	double c[8][8];
	for (int k = 0; k < 8; k++)
		for (int n = 0; n < 8; n++)
			c[k][n] = (k ? 0.5 : std::sqrt(0.125)) * std::cos((2 * n + 1) * k * M_PI / 16);
	auto clamp = [](int v) { return std::min(255, std::max(-256, v)); };
	// The exact 8x8 DCT (forward) or its inverse, both in natural order.
	auto transform = [&](const double* in, double* out, bool inverse) {
		for (int a = 0; a < 8; a++)
			for (int b = 0; b < 8; b++)
			{
				double s = 0;
				for (int m = 0; m < 8; m++)
					for (int n = 0; n < 8; n++)
						s += (inverse ? c[m][a] * c[n][b] : c[a][m] * c[b][n]) * in[8 * m + n];
				out[8 * a + b] = s;
			}
	};
	const int ranges[3][2] = {{256, 255}, {5, 5}, {300, 300}};
	for (int sgn : {1, -1})
		for (const auto& r : ranges)
		{
			SCOPED_TRACE("range -" + std::to_string(r[0]) + ".." + std::to_string(r[1]) + " sign " +
				std::to_string(sgn));
			uint32_t seed = 1;
			auto random = [&] {
				seed = seed * 1103515245u + 12345u;
				const double x = double(seed & 0x7ffffffe) / double(0x7fffffff) * (r[0] + r[1] + 1);
				return int(x) - r[0];
			};
			double error[64] = {}, square[64] = {};
			int peak = 0;
			const int blocks = 10000;
			for (int b = 0; b < blocks; b++)
			{
				double spatial[64];
				for (double& s : spatial)
					s = sgn * random();
				double exact[64];
				transform(spatial, exact, false);
				int coefficient[64];
				double frequencies[64];
				for (int i = 0; i < 64; i++)
				{
					coefficient[i] = std::min(2047, std::max(-2048, int(std::floor(exact[i] + 0.5))));
					frequencies[i] = coefficient[i];
				}
				transform(frequencies, exact, true);
				int16_t block[64];
				for (int i = 0; i < 64; i++)
					block[Permuted(i)] = int16_t(coefficient[i]);
				ipuIdct(block);
				for (int i = 0; i < 64; i++)
				{
					const int e = clamp(block[i]) - clamp(int(std::floor(exact[i] + 0.5)));
					peak = std::max(peak, std::abs(e));
					error[i] += e;
					square[i] += e * e;
				}
			}
			double worstSquare = 0, worstMean = 0, totalSquare = 0, total = 0;
			for (int i = 0; i < 64; i++)
			{
				worstSquare = std::max(worstSquare, square[i] / blocks);
				worstMean = std::max(worstMean, std::abs(error[i]) / blocks);
				totalSquare += square[i];
				total += error[i];
			}
			EXPECT_LE(peak, 1);
			EXPECT_LE(worstSquare, 0.06);
			EXPECT_LE(totalSquare / (64.0 * blocks), 0.02);
			EXPECT_LE(worstMean, 0.015);
			EXPECT_LE(std::abs(total) / (64.0 * blocks), 0.0015);
		}
	int16_t zero[64] = {};
	ipuIdct(zero);
	for (int16_t v : zero)
		EXPECT_EQ(v, 0);
}
}
