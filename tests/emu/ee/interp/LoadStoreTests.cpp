// Loads and stores of the interpreter through the real EE memory map. The left/right forms are
// checked against a byte-by-byte model of the unaligned accesses on a little-endian MIPS.

#include "InterpTestSupport.h"

#include "memory/Memory.h"
#include "ee/R5900Exceptions.h"
#include "memory/vtlb.h"

#include <array>
#include <string>
#include <vector>

using namespace eeTest;

namespace
{
	namespace op
	{
	enum : uint32_t
	{
		LDL = 26, LDR = 27, LQ = 30, SQ = 31, LB = 32, LH = 33, LWL = 34, LW = 35, LBU = 36, LHU = 37,
		LWR = 38, LWU = 39, SB = 40, SH = 41, SWL = 42, SW = 43, SDL = 44, SDR = 45, SWR = 46, LD = 55,
		SD = 63,
	};
	}

	// Data lives at this address; r1 holds it as the base.
	constexpr uint32_t Base = 0x00100000;
	// Nothing maps this virtual page.
	constexpr uint32_t Unmapped = 0x40000000;
	constexpr uint64_t HighMark = 0xfeedfacecafebeefull;

	uint64_t eeSext32Reference(uint32_t v)
	{
		return (v & 0x80000000u) ? 0xffffffff00000000ull | v : v;
	}

	uint8_t* ram(uint32_t addr) { return eeMemory->mainRam + (addr & 0x1ffffff); }

	// Load/store word with base r1, data register rt and an offset.
	constexpr uint32_t ls(uint32_t opcode, uint32_t rt, uint32_t offset) { return immediate(opcode, 1, rt, offset); }

	class LoadStoreTest : public RegisterFileTest
	{
	protected:
		static void SetUpTestSuite() { eeCpuReset(); }

		void SetUp() override
		{
			RegisterFileTest::SetUp();
			for (uint32_t i = 0; i < 32; ++i)
				*ram(Base + i) = static_cast<uint8_t>(0x11 * (i % 15 + 1) + i / 15);
			gpr(1) = Base;
		}

		static uint64_t load64(uint32_t addr)
		{
			uint64_t v;
			std::memcpy(&v, ram(addr), 8);
			return v;
		}
	};
} // namespace

using Loads = LoadStoreTest;

TEST_F(Loads, ByteHalfWordExtension)
{
	*ram(Base) = 0x80;
	*ram(Base + 2) = 0x00;
	*ram(Base + 3) = 0x80;
	const uint32_t word = 0x80000000;
	std::memcpy(ram(Base + 4), &word, 4);

	struct Case
	{
		uint32_t word;
		uint64_t expect;
	};
	const Case cases[] = {
		{ls(op::LB, 2, 0), 0xffffffffffffff80ull},
		{ls(op::LBU, 2, 0), 0x80},
		{ls(op::LH, 2, 2), 0xffffffffffff8000ull},
		{ls(op::LHU, 2, 2), 0x8000},
		{ls(op::LW, 2, 4), 0xffffffff80000000ull},
		{ls(op::LWU, 2, 4), 0x0000000080000000ull},
	};
	for (const Case& c : cases)
	{
		gpr(2) = 0x123456789abcdef0ull;
		gprHigh(2) = HighMark;
		execute(c.word);
		EXPECT_EQ(gpr(2), c.expect) << std::hex << c.word;
		EXPECT_EQ(gprHigh(2), HighMark) << std::hex << c.word;
	}
}

TEST_F(Loads, NegativeOffsetWrapsAndUsesOnlyTheLowWordOfTheBase)
{
	gpr(1) = 0xffffffff00000000ull | (Base + 8);
	execute(ls(op::LBU, 2, 0xfff8));  // -8
	EXPECT_EQ(gpr(2), *ram(Base));
}

TEST_F(Loads, DoublewordAndQuadword)
{
	gprHigh(2) = HighMark;
	execute(ls(op::LD, 2, 8));
	EXPECT_EQ(gpr(2), load64(Base + 8));
	EXPECT_EQ(gprHigh(2), HighMark) << "LD leaves bits 64-127";

	execute(ls(op::LQ, 3, 0xf));  // low four bits of the address are dropped
	EXPECT_EQ(gpr(3), load64(Base));
	EXPECT_EQ(gprHigh(3), load64(Base + 8));

	execute(ls(op::LD, 0, 8));
	execute(ls(op::LQ, 0, 0));
	EXPECT_EQ(gpr(0), 0u);
	EXPECT_EQ(gprHigh(0), 0u);
}

TEST_F(Loads, MisalignedAccessThrowsBeforeTouchingAnything)
{
	struct Case
	{
		uint32_t word;
		uint32_t addr;
		bool store;
	};
	const Case cases[] = {
		{ls(op::LH, 2, 1), Base + 1, false}, {ls(op::LHU, 2, 3), Base + 3, false},
		{ls(op::LW, 2, 2), Base + 2, false}, {ls(op::LWU, 2, 1), Base + 1, false},
		{ls(op::LD, 2, 4), Base + 4, false}, {ls(op::SH, 2, 1), Base + 1, true},
		{ls(op::SW, 2, 2), Base + 2, true}, {ls(op::SD, 2, 4), Base + 4, true},
	};
	for (const Case& c : cases)
	{
		std::array<uint8_t, 32> before;
		std::memcpy(before.data(), ram(Base), before.size());
		gpr(2) = 0x0102030405060708ull;
		try
		{
			execute(c.word);
			ADD_FAILURE() << std::hex << c.word << " did not throw";
		}
		catch (const R5900Exception::AddressError& e)
		{
			EXPECT_EQ(e.Address, c.addr);
			EXPECT_EQ(e.OnWrite, c.store);
		}
		EXPECT_EQ(gpr(2), 0x0102030405060708ull);
		EXPECT_EQ(std::memcmp(before.data(), ram(Base), before.size()), 0);
	}
}

TEST_F(Loads, UnalignedWordFromAPair)
{
	// LWR at a + 1 then LWL at a + 4 gives the word at a + 1, sign-extended.
	uint32_t w0 = 0x44332211, w1 = 0x88776655;
	std::memcpy(ram(Base), &w0, 4);
	std::memcpy(ram(Base + 4), &w1, 4);
	gpr(2) = 0;
	execute(ls(op::LWR, 2, 1));
	execute(ls(op::LWL, 2, 4));
	const uint32_t expect = (w0 >> 8) | (w1 << 24);
	EXPECT_EQ(gpr(2), eeSext32Reference(expect));
}

TEST_F(Loads, UnmappedPageMergesZerosForTheDoublewordForms)
{
	gpr(1) = Unmapped;
	gpr(2) = 0xffffffffffffffffull;
	execute(ls(op::LDR, 2, 0));  // s = 0: the whole doubleword from memory
	EXPECT_EQ(gpr(2), 0u);
	gpr(2) = 0xffffffffffffffffull;
	execute(ls(op::LDL, 2, 3));  // s = 3: bytes 4-7 from memory
	EXPECT_EQ(gpr(2), 0x00000000ffffffffull);
}

using Stores = LoadStoreTest;

TEST_F(Stores, StoreOnlyTheLowBitsOfTheRegister)
{
	gpr(2) = 0x1122334455667788ull;
	gprHigh(2) = HighMark;
	std::memset(ram(Base), 0, 32);
	execute(ls(op::SB, 2, 1));
	execute(ls(op::SH, 2, 2));
	execute(ls(op::SW, 2, 4));
	execute(ls(op::SD, 2, 8));
	execute(ls(op::SQ, 2, 0x1f));  // to Base + 16
	const uint8_t expect[32] = {0x00, 0x88, 0x88, 0x77, 0x88, 0x77, 0x66, 0x55, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33,
		0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0xef, 0xbe, 0xfe, 0xca, 0xce, 0xfa, 0xed, 0xfe};
	EXPECT_EQ(std::memcmp(ram(Base), expect, 32), 0);
}

TEST_F(Stores, StoreOfRegisterZeroWritesZeros)
{
	execute(ls(op::SD, 0, 8));
	execute(ls(op::SQ, 0, 16));
	for (uint32_t i = 8; i < 32; ++i)
		EXPECT_EQ(*ram(Base + i), 0) << i;
}

TEST_F(Stores, UnmappedPageStoresNothing)
{
	gpr(1) = Unmapped;
	gpr(2) = 0x1122334455667788ull;
	execute(ls(op::SDL, 2, 5));
	execute(ls(op::SDR, 2, 5));
	gpr(3) = 0x77;
	execute(ls(op::LBU, 3, 5));
	EXPECT_EQ(gpr(3), 0u) << "unmapped pages read as zero";
}

namespace
{
	// Byte model of the unaligned forms: the register's bytes (least significant first) that
	// meet memory bytes of the aligned unit at address ea. For a unit of n bytes and s = ea % n,
	// the left forms pair register bytes n-1-s..n-1 with memory bytes 0..s, the right forms
	// register bytes 0..n-1-s with memory bytes s..n-1.
	struct UnalignedForm
	{
		const char* name;
		uint32_t opcode;
		uint32_t size;  // 4 or 8
		bool left;
		bool store;
	};

	const UnalignedForm unalignedForms[] = {
		{"LWL", op::LWL, 4, true, false}, {"LWR", op::LWR, 4, false, false},
		{"LDL", op::LDL, 8, true, false}, {"LDR", op::LDR, 8, false, false},
		{"SWL", op::SWL, 4, true, true}, {"SWR", op::SWR, 4, false, true},
		{"SDL", op::SDL, 8, true, true}, {"SDR", op::SDR, 8, false, true},
	};

	struct UnalignedCase
	{
		UnalignedForm form;
		uint32_t s;
	};

	// Every form at every offset within its unit.
	std::vector<UnalignedCase> unalignedCases()
	{
		std::vector<UnalignedCase> cases;
		for (const UnalignedForm& form : unalignedForms)
			for (uint32_t s = 0; s < form.size; ++s)
				cases.push_back({form, s});
		return cases;
	}

	class UnalignedTable : public LoadStoreTest, public ::testing::WithParamInterface<UnalignedCase>
	{
	};

	std::string unalignedName(const ::testing::TestParamInfo<UnalignedCase>& info)
	{
		return std::string(info.param.form.name) + "_s" + std::to_string(info.param.s);
	}
} // namespace

TEST_P(UnalignedTable, MatchesTheByteModel)
{
	const UnalignedForm form = GetParam().form;
	const uint32_t s = GetParam().s;
	const uint32_t unit = Base + 16;

	const uint64_t reg = 0xa1b2c3d4e5f60718ull;
	gpr(2) = reg;
	gprHigh(2) = HighMark;
	uint8_t regBytes[8];
	std::memcpy(regBytes, &reg, 8);
	uint8_t mem[8];
	std::memcpy(mem, ram(unit), 8);

	// Expected register bytes and memory bytes after the instruction.
	uint8_t expectReg[8], expectMem[8];
	std::memcpy(expectReg, regBytes, 8);
	std::memcpy(expectMem, mem, 8);
	const uint32_t n = form.size;
	for (uint32_t k = 0; k < n; ++k)
	{
		// Pairs (register byte r, memory byte m) that the form moves.
		uint32_t r, m;
		if (form.left)
		{
			if (k > s)
				break;
			r = n - 1 - s + k;
			m = k;
		}
		else
		{
			if (s + k >= n)
				break;
			r = k;
			m = s + k;
		}
		if (form.store)
			expectMem[m] = regBytes[r];
		else
			expectReg[r] = mem[m];
	}

	execute(ls(form.opcode, 2, 16 + s));

	if (form.store)
	{
		EXPECT_EQ(std::memcmp(ram(unit), expectMem, n), 0);
		EXPECT_EQ(std::memcmp(ram(unit + n), mem + n, 8 - n), 0) << "bytes past the unit";
		EXPECT_EQ(gpr(2), reg);
		return;
	}
	uint64_t expect;
	std::memcpy(&expect, expectReg, 8);
	if (n == 4)
	{
		const uint32_t low = static_cast<uint32_t>(expect);
		// LWL always, LWR only with the whole word (s = 0), sign-extend; LWR keeps bits 32-63.
		if (form.left || s == 0)
			expect = eeSext32Reference(low);
		else
			expect = (reg & 0xffffffff00000000ull) | low;
	}
	EXPECT_EQ(gpr(2), expect) << std::hex << gpr(2) << " vs " << expect;
	EXPECT_EQ(gprHigh(2), HighMark);
}

INSTANTIATE_TEST_SUITE_P(LoadStore, UnalignedTable,
	::testing::ValuesIn(unalignedCases()), unalignedName);

namespace
{
	struct CachedCase
	{
		const char* what;
		bool configBit;
		int entry;
		bool odd;  // the entry's odd page (EntryLo1, PFN1) or its even page
		uint32_t addr;
		bool cached;
	};

	std::ostream& operator<<(std::ostream& os, const CachedCase& c) { return os << c.what; }

	// A cached (mode 3) page at 0x00200000 with PageMask 0x1FFF; both bounds count.
	constexpr uint32_t Pfn = 0x00200000;
	constexpr uint32_t Mask = 0x1fff;

	const CachedCase cachedCases[] = {
		{"lower bound", true, 5, false, Pfn, true},
		{"upper bound is PFN plus PageMask", true, 5, false, Pfn + Mask, true},
		{"past the upper bound", true, 5, false, Pfn + Mask + 1, false},
		{"below the page", true, 5, false, Pfn - 1, false},
		{"odd page", true, 47, true, Pfn + 0x100, true},
		{"Config bit clear", false, 5, false, Pfn, false},
		{"entry 0 is never examined", true, 0, false, Pfn, false},
		{"entry 0 odd page either", true, 0, true, Pfn, false},
	};

	class CachedAddressTable : public ::testing::TestWithParam<CachedCase>
	{
	protected:
		void TearDown() override
		{
			std::memset(tlbEntries, 0, sizeof(tlbEntries));
			cpuRegs.CP0[Cop0::Config] = 0;
		}
	};
} // namespace

TEST_P(CachedAddressTable, CacheModeThreeInsideTheEntry)
{
	const CachedCase& c = GetParam();
	std::memset(tlbEntries, 0, sizeof(tlbEntries));
	TlbEntry& e = tlbEntries[c.entry];
	e.PageMask = Mask;
	(c.odd ? e.EntryLo1 : e.EntryLo0) = 3u << 3;
	(c.odd ? e.PFN1 : e.PFN0) = Pfn;
	// The other page of the entry: cached mode elsewhere, so it never matches by accident.
	(c.odd ? e.EntryLo0 : e.EntryLo1) = 3u << 3;
	(c.odd ? e.PFN0 : e.PFN1) = 0x01000000;
	cpuRegs.CP0[Cop0::Config] = c.configBit ? 0x10000u : 0u;
	EXPECT_EQ(eeCacheIsCachedAddress(c.addr), c.cached);

	// Any other cache mode never counts.
	(c.odd ? e.EntryLo1 : e.EntryLo0) = 2u << 3;
	EXPECT_FALSE(eeCacheIsCachedAddress(c.addr));
}

INSTANTIATE_TEST_SUITE_P(LoadStore, CachedAddressTable, ::testing::ValuesIn(cachedCases));
