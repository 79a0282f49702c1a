// VIF UNPACK on three paths: a reference model written here from the format and cycle rules, the
// interpreted rows (MODE 0 rows through the generated writers) and the compiled blocks, both in
// their SSE4.1 and SSE2 forms, over every format, CL/WL pattern, mask, mode, sign and start row,
// whole and split over two transfers; random shapes on VIF0 and VIF1; the cache reset; and a
// disassembly of the generated code.
// Built a second time with QN_UNPACK_ON_VU1_THREAD, the same table runs VIF1's UNPACKs on the VU1
// thread, against its copies of the VIF1 state.
#include "../../hw/EeHwTestSupport.h"

#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/EnvNumber.h"
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"
#include "emitter/x86cpu.h"
#include "hw/EeHwRegisters.h"
#include "vif/Vif.h"
#include "vu/VuRegisters.h"
#include "x86/vif/VifUnpackCache.h"
#include "x86/vif/VifUnpackSSE.h"
#include "x86/shared/VuXmmFields.h"
#include "x86/microVU/Vu1Thread.h"
#include "System/Base/Config.h"
#include "Utilities/Console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#ifdef QN_UNPACK_ON_VU1_THREAD
// Test names of their own for the second build.
#define Unpack Vu1ThreadUnpack
#define UnpackFormat Vu1ThreadUnpackFormat
#endif

namespace
{
constexpr uint32_t Bytes[16] = {4, 2, 1, 0, 8, 4, 2, 0, 12, 6, 3, 0, 16, 8, 4, 2};

struct Shape
{
	uint32_t format;
	bool isUnsigned, masked;
	uint32_t mode, cl, wl, num, start;
	uint32_t mask;
	uint32_t unit = 1;
	bool flg = false; // VIF1's start row offset by TOPS
	uint32_t tops = 0;
};

struct Rng
{
	uint32_t s;
	uint32_t Next()
	{
		s ^= s << 13;
		s ^= s >> 17;
		s ^= s << 5;
		return s;
	}
};

// WL 0 writes as WL 256: CL data rows, then fill rows.
uint32_t writeLength(const Shape& c)
{
	return c.wl ? c.wl : 256;
}

uint32_t dataWords(const Shape& c)
{
	const uint32_t n = c.num ? c.num : 256, wl = writeLength(c);
	const uint32_t d = wl > c.cl ? (n / wl) * c.cl + std::min(n % wl, c.cl) : n;
	return (d * Bytes[c.format] + 3) / 4;
}

// The one-word command behind every UNPACK (MARK): a V3 row behind the last element reads it.
constexpr uint32_t WordBehind = 0x0700A5C3;

uint32_t comp(const uint8_t* p, uint32_t width, uint32_t i, bool u)
{
	if (width == 4)
	{
		uint32_t v;
		std::memcpy(&v, p + 4 * i, 4);
		return v;
	}
	if (width == 2)
	{
		int16_t v;
		std::memcpy(&v, p + 2 * i, 2);
		return u ? uint16_t(v) : uint32_t(int32_t(v));
	}
	return u ? p[i] : uint32_t(int32_t(int8_t(p[i])));
}

// The reference: the rows an UNPACK writes into 16 KB of VU1 memory, and ROW after it. aligned is
// bit 0 of the words left in the transfer at the UNPACK's data: V2-32 rows then have w = 0, and
// V3-32 rows of the elements whose index parity differs from it.
void reference(const Shape& c, const std::vector<uint8_t>& data, uint8_t* mem, uint32_t (&row)[4], const uint32_t (&col)[4],
	uint32_t aligned)
{
	const uint32_t size = Bytes[c.format];
	if (!size)
		return;
	uint32_t n = c.num ? c.num : 256;
	const uint32_t memSize = c.unit ? 0x4000 : 0x1000;
	uint32_t index = c.unit ? ((c.start + (c.flg ? c.tops : 0)) & 0x3FF) * 16 : (c.start & 0xFF) * 16;
	uint32_t cycle = 0, src = 0;
	const uint32_t wl = writeLength(c);
	const bool filling = c.cl < wl;
	while (n--)
	{
		const uint8_t* e = data.data() + src;
		uint32_t v[4];
		if (c.format == 15)
		{
			const uint32_t h = e[0] | e[1] << 8;
			v[0] = (h & 31) << 3;
			v[1] = (h >> 5 & 31) << 3;
			v[2] = (h >> 10 & 31) << 3;
			v[3] = (h >> 15) << 7;
		}
		else
		{
			const uint32_t width = 4 >> (c.format & 3);
			const uint32_t kind = c.format >> 2;
			for (uint32_t f = 0; f < 4; f++)
			{
				const uint32_t i = kind == 0 ? 0 : kind == 1 ? f & 1 : f;
				v[f] = comp(e, width, i, c.isUnsigned);
			}
			if ((c.format == 4 && aligned) || (c.format == 8 && (src / 12) % 2 != aligned))
				v[3] = 0;
		}
		const uint32_t r = std::min<uint32_t>(cycle, 3);
		uint8_t* out = mem + (index & (memSize - 16));
		for (uint32_t f = 0; f < 4; f++)
		{
			const uint32_t code = c.masked ? (c.mask >> (8 * r + 2 * f)) & 3 : 0;
			uint32_t w;
			std::memcpy(&w, out + 4 * f, 4);
			if (code == 0)
			{
				if (c.format == 15 || c.mode == 0)
					w = v[f];
				else if (c.mode == 2)
					w = row[f] = row[f] + v[f];
				else if (c.mode == 3)
					w = row[f] = v[f];
				else
					w = row[f] + v[f];
			}
			else if (code == 1)
				w = row[f];
			else if (code == 2)
				w = col[r];
			std::memcpy(out + 4 * f, &w, 4);
		}
		index += 16;
		cycle++;
		if (filling)
		{
			if (cycle <= c.cl)
				src += size;
			else if (cycle == wl)
				cycle = 0;
		}
		else
		{
			src += size;
			if (cycle >= wl)
			{
				index += (c.cl - wl) * 16;
				cycle = 0;
			}
		}
	}
}

// Random start memory of the shape's unit, data, ROW and COL.
struct Inputs
{
	std::vector<uint8_t> init, data;
	uint32_t row[4], col[4];
};

Inputs randomInputs(const Shape& c, Rng& rng)
{
	Inputs in;
	const uint32_t words = dataWords(c);
	in.init.resize(c.unit ? 0x4000 : 0x1000);
	in.data.assign(words * 4 + 32, 0);
	for (uint8_t& b : in.init)
		b = static_cast<uint8_t>(rng.Next());
	for (size_t i = 0; i < words * 4; i++)
		in.data[i] = static_cast<uint8_t>(rng.Next());
	// Behind the data a V3 row reads the next word of the stream; an UNPACK without data runs at
	// its command word, with nothing behind.
	if (words && c.format >= 8 && c.format < 12)
		std::memcpy(&in.data[words * 4], &WordBehind, 4);
	for (int i = 0; i < 4; i++)
	{
		in.row[i] = rng.Next();
		in.col[i] = rng.Next();
	}
	return in;
}

class Unpack : public eehwtest::EeHwTest
{
protected:
	void SetUp() override
	{
		EeHwTest::SetUp();
		savedRecompiler = g_emuConfig.Cpu.Recompiler;
		savedHacks = g_emuConfig.Speedhacks;
#ifdef QN_UNPACK_ON_VU1_THREAD
		g_emuConfig.Cpu.Recompiler.UseMicroVU1 = true;
		g_emuConfig.Speedhacks.vuThread = true;
		ASSERT_TRUE(vu1ThreadInUse());
#endif
		vif1ClearState();
		savedSse41 = vifUnpackSse41;
	}
	void TearDown() override
	{
		vu1Thread.WaitForIdle();
		g_emuConfig.Cpu.Recompiler = savedRecompiler;
		g_emuConfig.Speedhacks = savedHacks;
		vifUnpackRecompilerEnabled = true;
		vifUnpackSse41 = savedSse41;
		vuXmmFormsLimit = VuXmmForms::Avx2;
		nVifGenAllInterpWriters();
		EeHwTest::TearDown();
	}

	// Runs the UNPACK through the shape's VIF (split after `split` data words when not 0, and after
	// `split2` too when that is further on); returns the unit's VU memory.
	std::vector<uint8_t> Run(const Shape& c, const std::vector<uint8_t>& init, const std::vector<uint8_t>& data,
		const uint32_t (&row)[4], const uint32_t (&col)[4], uint32_t split, uint32_t (&rowAfter)[4],
		bool resetUnit = true, uint32_t split2 = 0)
	{
		const uint32_t u = c.unit;
		const uint32_t memSize = u ? 0x4000 : 0x1000;
		uint8_t* const mem = u ? VU1.dataMem : VU0.dataMem;
		VifUnitState& state = u ? vif1State : vif0State;
		// The unit reset also empties the unpack cache.
		if (resetUnit)
			u ? vif1ClearState() : vif0ClearState();
		std::memcpy(mem, init.data(), memSize);
		std::memcpy(state.row, row, 16);
		std::memcpy(state.col, col, 16);
		// STROW and STCOL hand the values to the VU1 thread's copies the same way.
		if (u && vu1ThreadInUse())
		{
			vu1Thread.WriteVifRow();
			vu1Thread.WriteVifCol();
		}
		vifReg(u, VifCycle) = c.cl | c.wl << 8;
		vifReg(u, VifMode) = c.mode;
		vifReg(u, VifMask) = c.mask;
		if (u)
			vifReg(1, VifTops) = c.tops;
		const uint32_t cmd = 0x60 | (c.masked ? 0x10 : 0) | c.format;
		std::vector<uint32_t> words = {
			cmd << 24 | c.num << 16 | (c.flg ? 0x8000 : 0) | (c.isUnsigned ? 0x4000 : 0) | c.start};
		const uint32_t n = dataWords(c);
		for (uint32_t i = 0; i < n; i++)
		{
			uint32_t w;
			std::memcpy(&w, data.data() + 4 * i, 4);
			words.push_back(w);
		}
		words.push_back(WordBehind);  // a command behind: the UNPACK ends where its data ends
		const uint32_t size = static_cast<uint32_t>(words.size());
		const uint32_t first = split ? 1 + split : size;
		const uint32_t second = split2 > split ? 1 + split2 : size;
		vifTransfer(u, first, words.data());
		if (first < second)
			vifTransfer(u, second - first, words.data() + first);
		if (second < size)
			vifTransfer(u, size - second, words.data() + second);
		EXPECT_EQ(state.cmd, 0u);
		std::memcpy(rowAfter, state.row, 16);
		if (u && vu1ThreadInUse())
		{
			EXPECT_TRUE(vu1Thread.WaitForIdle());
			std::memcpy(rowAfter, vu1Thread.vifStateCopy.row, 16);
		}
		return std::vector<uint8_t>(mem, mem + memSize);
	}

	bool savedSse41 = false;
	CpuSettings::RecompilerOptions savedRecompiler;
	SpeedhackSettings savedHacks;
};

class UnpackFormat : public Unpack, public ::testing::WithParamInterface<uint32_t>
{
};

TEST_P(UnpackFormat, ReferenceInterpretedAndCompiledAgree)
{
	const uint32_t format = GetParam();
	const bool hostSse41 = hostCpu.Features & HostCpuInfo::FeatureSse41;
	static const uint32_t cycles[][2] = {{1, 1}, {4, 4}, {2, 4}, {1, 4}, {4, 2}, {3, 1}, {0, 0}, {0, 2}, {1, 0}, {5, 0}};
	static const uint32_t nums[] = {1, 7, 0};
	static const uint32_t starts[] = {0, 0x1F3, 0x3FE};
	Rng rng{0x9E3779B9u + format};
	uint32_t runs = 0, compiledBlocks = 0;
	for (const auto& cw : cycles)
		for (uint32_t mode = 0; mode < 4; mode++)
			for (int masked = 0; masked < 2; masked++)
				for (int isUnsigned = 0; isUnsigned < 2; isUnsigned++)
				{
					Shape c{format, bool(isUnsigned), bool(masked), mode, cw[0], cw[1], nums[rng.Next() % 3],
						starts[rng.Next() % 3], rng.Next()};
					const uint32_t words = dataWords(c);
					const Inputs in = randomInputs(c, rng);

					const uint32_t split = words > 2 ? 1 + rng.Next() % (words - 1) : 0;
					struct Path
					{
						const char* name;
						bool compiled, sse41;
						uint32_t split;
					};
					const Path paths[] = {{"interpreted SSE2", false, false, 0},
						{"interpreted SSE4.1", false, true, 0}, {"interpreted split", false, hostSse41, split},
						{"compiled SSE2", true, false, 0}, {"compiled SSE4.1", true, true, 0},
						{"compiled split", true, hostSse41, split}};
					for (const Path& p : paths)
					{
						if (p.sse41 && !hostSse41)
							continue;
						vifUnpackRecompilerEnabled = p.compiled;
						vifUnpackSse41 = p.sse41;
						vuXmmFormsLimit = p.sse41 ? VuXmmForms::Avx2 : VuXmmForms::Sse2;
						if (!p.compiled)
							nVifGenAllInterpWriters();
						// Words left at the data: the rest of the data and the command behind; with no
						// data, the command word too.
						const uint32_t left = words ? words - p.split + 1 : 2;
						std::vector<uint8_t> expect = in.init;
						uint32_t expectRow[4];
						std::memcpy(expectRow, in.row, 16);
						reference(c, in.data, expect.data(), expectRow, in.col, left & 1);
						uint32_t rowAfter[4];
						const std::vector<uint8_t> got = Run(c, in.init, in.data, in.row, in.col, p.split, rowAfter);
						ASSERT_TRUE(got == expect) << p.name << " fmt " << format << " cl " << c.cl << " wl " << c.wl
												   << " mode " << mode << " masked " << masked << " unsigned "
												   << isUnsigned << " num " << c.num << " start " << c.start;
						ASSERT_EQ(0, std::memcmp(rowAfter, expectRow, 16)) << p.name << " ROW";
						runs++;
						if (p.compiled)
							compiledBlocks += nVif[1].compiled;
					}
				}
	EXPECT_GT(runs, 0u);
	// Most shapes fit without wrapping and run compiled (on the VU1 thread in its build).
	if (Bytes[format])
	{
		EXPECT_GT(compiledBlocks, 0u);
	}
}

INSTANTIATE_TEST_SUITE_P(Formats, UnpackFormat, ::testing::Range(0u, 16u));

// Random shapes on both units: any CL and WL (mostly small), NUM, start row (VIF1's also through
// TOPS), mode, mask and sign, whole and in three pieces, interpreted and compiled; VIF0's 4 KB and
// VIF1's 16 KB wrap. QUARN_UNPACK_SHAPES and QUARN_UNPACK_SEED set a longer run.
TEST_F(Unpack, RandomShapesOnBothUnitsAgree)
{
	const uint32_t shapes = testEnvNumber("QUARN_UNPACK_SHAPES", 1500), seed = testEnvNumber("QUARN_UNPACK_SEED", 0x5EED0F1F);
	const bool hostSse41 = hostCpu.Features & HostCpuInfo::FeatureSse41;
	Rng rng{seed};
	auto length = [&rng] { return rng.Next() % 4 ? rng.Next() % 9 : rng.Next() % 256; };
	for (uint32_t n = 0; n < shapes; n++)
	{
		Shape c{rng.Next() % 16, rng.Next() % 2 != 0, rng.Next() % 2 != 0, rng.Next() % 4, length(), length(),
			rng.Next() % 256, rng.Next() % 0x400, rng.Next()};
		// VIF1's UNPACKs run on the VU1 thread in that build, VIF0's never: both units there too.
		c.unit = rng.Next() % 3 ? 1 : 0;
		c.flg = c.unit && rng.Next() % 4 == 0;
		c.tops = rng.Next() % 0x400;
		const uint32_t words = dataWords(c);
		const Inputs in = randomInputs(c, rng);
		const uint32_t split = words > 2 ? 1 + rng.Next() % (words - 1) : 0;
		const uint32_t split2 = split && words - split > 1 ? split + 1 + rng.Next() % (words - split - 1) : 0;
		const uint32_t lastSplit = split2 ? split2 : split;
		const bool sse41 = hostSse41 && rng.Next() % 2;
		for (int compiled = 0; compiled < 2; compiled++)
			for (int pieces = 0; pieces < 2; pieces++)
			{
				vifUnpackRecompilerEnabled = compiled;
				vifUnpackSse41 = sse41;
				vuXmmFormsLimit = sse41 ? VuXmmForms::Avx2 : VuXmmForms::Sse2;
				if (!compiled)
					nVifGenAllInterpWriters();
				const uint32_t left = words ? words - (pieces ? lastSplit : 0) + 1 : 2;
				std::vector<uint8_t> expect = in.init;
				uint32_t expectRow[4];
				std::memcpy(expectRow, in.row, 16);
				reference(c, in.data, expect.data(), expectRow, in.col, left & 1);
				uint32_t rowAfter[4];
				const std::vector<uint8_t> got = Run(c, in.init, in.data, in.row, in.col, pieces ? split : 0, rowAfter, true,
					pieces ? split2 : 0);
				const std::string what = std::string(compiled ? "compiled" : "interpreted") + (pieces ? " pieces" : "") +
					" shape " + std::to_string(n) + ": VIF" + std::to_string(c.unit) + " fmt " + std::to_string(c.format) +
					" cl " + std::to_string(c.cl) + " wl " + std::to_string(c.wl) + " mode " + std::to_string(c.mode) +
					" masked " + std::to_string(c.masked) + " unsigned " + std::to_string(c.isUnsigned) + " num " +
					std::to_string(c.num) + " start " + std::to_string(c.start) + (c.flg ? " tops " + std::to_string(c.tops) : "") +
					" split " + std::to_string(split) + "/" + std::to_string(split2);
				ASSERT_TRUE(got == expect) << what;
				ASSERT_EQ(0, std::memcmp(rowAfter, expectRow, 16)) << what << " ROW";
			}
	}
}

TEST_F(Unpack, CacheResetInTheMiddleOfARunLeavesTheResultsUnchanged)
{
	DiagConsoleEnabled = true;
	ConsoleCapture capture;
	nVif[1].cacheMb = 1;  // the limit comes after 768 KB of code
	Rng rng{7};
	uint32_t zero[4] = {};
	for (uint32_t num = 1; num < 256 && capture.CountLines("nVif Recompiler Cache Reset!") == 0; num++)
	{
		Shape c{12, false, true, 1, 4, 4, num, 0, rng.Next()};
		std::vector<uint8_t> init(0x4000, 0x5A), data(dataWords(c) * 4 + 32);
		for (uint8_t& b : data)
			b = static_cast<uint8_t>(rng.Next());
		std::vector<uint8_t> expect = init;
		uint32_t row[4] = {1, 2, 3, 4}, expectRow[4] = {1, 2, 3, 4};
		reference(c, data, expect.data(), expectRow, zero, (dataWords(c) + 1) & 1);
		uint32_t after[4];
		ASSERT_TRUE(Run(c, init, data, row, zero, 0, after, false) == expect) << num;
	}
	nVif[1].cacheMb = 8;
	EXPECT_EQ(capture.CountLines("nVif Recompiler Cache Reset!"), 1u);
	EXPECT_EQ(nVif[1].compiled, 1u) << "the block that did not fit was compiled again into the emptied cache";
}

TEST_F(Unpack, GeneratedCodeDisassemblesWithoutBadInstructions)
{
	const bool hostSse41 = hostCpu.Features & HostCpuInfo::FeatureSse41;
	nVifResetCache(1);
	Rng rng{99};
	for (int sse41 = 0; sse41 < 1 + int(hostSse41); sse41++)
		for (uint32_t format = 0; format < 16; format++)
			for (uint32_t mode = 0; mode < 4; mode++)
			{
				vifUnpackSse41 = sse41;
				Shape c{format, bool(mode & 1), true, mode, 2, 4, 9, 0, rng.Next()};
				std::vector<uint8_t> init(0x4000), data(dataWords(c) * 4 + 32);
				uint32_t row[4] = {}, col[4] = {}, after[4];
				Run(c, init, data, row, col, 0, after, false);
			}
	// The blocks, then the MODE 0 writers of the interpreted rows in the last form generated.
	const std::pair<const uint8_t*, const uint8_t*> areas[] = {
		{nVifCodeStart(1), nVifCodeEnd(1)}, {nVifInterpWritersStart(), nVifInterpWritersEnd()}};
	for (const auto& area : areas)
	{
		ASSERT_TRUE(area.first && area.second > area.first);
		TempFolder folder;
		ASSERT_TRUE(writeFileBytes(folder.File("code.bin"), std::vector<uint8_t>(area.first, area.second)));
		const std::string listing = commandOutput("objdump -D -b binary -m i386 " + shellQuote(folder.File("code.bin")));
		ASSERT_NE(listing.find("ret"), std::string::npos) << listing.substr(0, 400);
		EXPECT_EQ(listing.find("(bad)"), std::string::npos);
	}
}
}
