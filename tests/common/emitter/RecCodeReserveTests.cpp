// The reservation for generated code: commits on write faults in whole blocks, profiler
// registration, the unmapped check.
#include "debug/Profiler.h"
#include "emitter/RecCodeReserve.h"

#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr uint32_t PageBytes = 4096;
// A block is 32 pages, or 128 KiB, so 200 KiB is 50 pages and reaches into a second block. The
// commit counts expected below are in pages.
constexpr uint32_t BlockPages = 32;

class RecCodeReserveTest : public ::testing::Test
{
protected:
	// Runs before each test of the fixture, because touch writes to pages that are reserved but
	// not committed and counts on the fault being turned into a commit.
	void SetUp() override { HostVm::InstallPageFaultSource(); }

	static void touch(RecCodeReserve& reserve, uint32_t page)
	{
		// Widening the page number before the multiplication keeps the offset from wrapping at 32
		// bits, and volatile keeps the store, whose fault is the whole point, from being dropped.
		volatile uint8_t* p = reserve.GetPtr() + size_t(page) * PageBytes;
		*p = 0xC3;
	}
};

struct FirstCommitCase
{
	size_t DefaultCommitBytes;
	// Whole blocks the first fault should commit. 1 MiB is exactly 8 blocks and 200 KiB, 50 pages,
	// needs 2; 130 KiB is 32 pages and a half, and the half page adds no block. Sizes of 0 and
	// 4095 bytes still commit 1.
	uint32_t ExpectedBlocks;
};

class RecCodeReserveFirstCommit
	: public RecCodeReserveTest
	, public ::testing::WithParamInterface<FirstCommitCase>
{
};

TEST_P(RecCodeReserveFirstCommit, CommitsDefaultBlocksThenOne)
{
	const FirstCommitCase& c = GetParam();
	RecCodeReserve reserve(L"Test code", c.DefaultCommitBytes);
	// 4 MiB is 1024 pages, far above the 9 blocks or 288 pages of the largest case, so the end of
	// the reservation cuts no commit short here.
	ASSERT_NE(reserve.Reserve(4 * 1024 * 1024), nullptr);
	EXPECT_EQ(reserve.GetCommittedPages(), 0u);

	touch(reserve, 0);
	EXPECT_EQ(reserve.GetCommittedPages(), c.ExpectedBlocks * BlockPages);

	// The next uncommitted page brings in exactly one more block.
	touch(reserve, c.ExpectedBlocks * BlockPages);
	EXPECT_EQ(reserve.GetCommittedPages(), (c.ExpectedBlocks + 1) * BlockPages);
}

INSTANTIATE_TEST_SUITE_P(DefaultSizes, RecCodeReserveFirstCommit,
	::testing::Values(FirstCommitCase{0, 1}, FirstCommitCase{1024 * 1024, 8}, FirstCommitCase{200 * 1024, 2},
		FirstCommitCase{130 * 1024, 1}, FirstCommitCase{4095, 1}));

TEST_F(RecCodeReserveTest, ConstructorSettings)
{
	RecCodeReserve reserve(L"Test code", 200 * 1024);
	EXPECT_EQ(reserve.GetBlockPages(), BlockPages);
	EXPECT_EQ(reserve.DefaultCommitBlocks(), 2u);
	const PageAccessMode mode = reserve.GetAccessMode();
	EXPECT_TRUE(mode.CanRead() && mode.CanWrite() && mode.CanExecute());
	// No default size of its own: a reserve without a size reserves nothing.
	EXPECT_EQ(reserve.ReserveDefault(), nullptr);
}

TEST_F(RecCodeReserveTest, FaultCommitsFromTheBlockBoundary)
{
	RecCodeReserve reserve(L"Test code", 0);
	ASSERT_NE(reserve.Reserve(1024 * 1024), nullptr);
	touch(reserve, 40); // inside block 1 (pages 32-63)
	EXPECT_EQ(reserve.GetCommittedPages(), BlockPages);
	// Every page of block 1 is usable without another commit.
	touch(reserve, 32);
	touch(reserve, 63);
	EXPECT_EQ(reserve.GetCommittedPages(), BlockPages);
	// Block 0 is still uncommitted.
	touch(reserve, 31);
	EXPECT_EQ(reserve.GetCommittedPages(), 2 * BlockPages);
}

TEST_F(RecCodeReserveTest, CommitsStopAtTheReservationEnd)
{
	// 40 pages: the first commit of 8 blocks covers only the 40 reserved pages.
	RecCodeReserve big(L"Test code", 1024 * 1024);
	ASSERT_NE(big.Reserve(40 * PageBytes), nullptr);
	touch(big, 0);
	EXPECT_EQ(big.GetCommittedPages(), 40u);

	// A fault in the last, partial block commits only up to the end.
	RecCodeReserve small(L"Test code", 0);
	ASSERT_NE(small.Reserve(40 * PageBytes), nullptr);
	touch(small, 35);
	// Block 1 would span pages 32 to 63, but the reservation ends after page 39, which leaves 8
	// pages to commit.
	EXPECT_EQ(small.GetCommittedPages(), 8u);
	touch(small, 32);
	touch(small, 39);
	EXPECT_EQ(small.GetCommittedPages(), 8u);
}

TEST_F(RecCodeReserveTest, ResetDecommitsAndTheNextWriteFaultsAgain)
{
	RecCodeReserve reserve(L"Test code", 256 * 1024);
	ASSERT_NE(reserve.Reserve(1024 * 1024), nullptr);
	touch(reserve, 0);
	EXPECT_EQ(reserve.GetCommittedPages(), 2 * BlockPages);
	reserve.Reset();
	EXPECT_EQ(reserve.GetCommittedPages(), 0u);
	// Reset keeps the address range, and the next fault counts as a first one again: it commits
	// the default 256 KiB, 2 blocks, not a single block.
	touch(reserve, 0);
	EXPECT_EQ(reserve.GetCommittedPages(), 2 * BlockPages);
	EXPECT_EQ(reserve.GetPtr()[0], 0xC3);
}

TEST_F(RecCodeReserveTest, ProfilerRegistration)
{
	const void* base = nullptr;
	uint32_t size = 0;
	{
		RecCodeReserve reserve(L"Test code");
		ASSERT_NE(reserve.Reserve(256 * 1024), nullptr);
		// Reserved before a name was set: nothing registered.
		EXPECT_FALSE(reserve.IsProfilerRegistered());
		EXPECT_FALSE(profilerFindSource(L"TestRec", base, size));

		reserve.SetProfilerName("TestRec");
		EXPECT_TRUE(reserve.IsProfilerRegistered());
		ASSERT_TRUE(profilerFindSource(L"TestRec", base, size));
		EXPECT_EQ(base, reserve.GetPtr());
		// The registered size is the reserved 256 KiB, although no page has been committed yet.
		EXPECT_EQ(size, 256u * 1024);
	}
	// The reserve went out of scope just above, and its registration must go with it, or the name
	// would still lead to an address range that is gone.
	EXPECT_FALSE(profilerFindSource(L"TestRec", base, size));

	// Name first: the reservation registers itself.
	RecCodeReserve named(L"Test code");
	named.SetProfilerName(L"TestRecNamed");
	EXPECT_FALSE(named.IsProfilerRegistered());
	ASSERT_NE(named.Reserve(128 * 1024), nullptr);
	EXPECT_TRUE(profilerFindSource(L"TestRecNamed", base, size));
	EXPECT_EQ(base, named.GetPtr());
}

TEST(ProfilerSources, DuplicateNamesAreIgnored)
{
	// Different arrays and sizes show which registration won: the first, with a and 16.
	static const uint8_t a[16] = {}, b[16] = {};
	profilerRegisterSource(L"Dup", a, 16);
	profilerRegisterSource(L"Dup", b, 8);
	const void* base = nullptr;
	uint32_t size = 0;
	ASSERT_TRUE(profilerFindSource(L"Dup", base, size));
	EXPECT_EQ(base, a);
	EXPECT_EQ(size, 16u);
	profilerUnregisterSource(L"Dup");
	EXPECT_FALSE(profilerFindSource(L"Dup", base, size));
	profilerUnregisterSource(L"Dup"); // absent: nothing happens
}

TEST_F(RecCodeReserveTest, ThrowIfUnmapped)
{
	RecCodeReserve unmapped(L"Unmapped code");
	try
	{
		unmapped.ThrowIfUnmapped();
		// Reached only when nothing was thrown; without it, a silent return would let the test
		// pass.
		FAIL() << "no exception";
	}
	catch (const Exception::OutOfMemory& ex)
	{
		EXPECT_EQ(ex.GetDiagMessage(), L"Recompiled code cache could not be mapped.");
		EXPECT_TRUE(ex.GetDisplayMessage().StartsWith(L"This recompiler was unable to reserve contiguous memory"));
		EXPECT_EQ(ex.AllocDescription, L"Unmapped code");
	}

	RecCodeReserve mapped(L"Mapped code");
	ASSERT_NE(mapped.Reserve(64 * 1024), nullptr);
	EXPECT_NO_THROW(mapped.ThrowIfUnmapped());
}
}
