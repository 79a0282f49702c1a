// Host reservations: placement, page rights as the kernel reports them, commit on fault, the
// block bitmap, and commits under a limited data segment.
#include "EememTestSupport.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using eememtest::MappingPerms;

namespace
{
// Tests demand this exact address and some expected messages spell it out, so the range from here
// on has to be free in the test process, and a changed value means changed texts.
constexpr uintptr_t TestBase = 0x38000000;
// Several expectations hold only for 4096-byte pages: 4097 bytes giving 2 pages, 4 MB giving 1024
// pages, and the end address 0x3F002000 in the failure text.
constexpr size_t Page = HostPageSize;

uint8_t* at(const VmReservation& r, size_t offset)
{
	return static_cast<uint8_t*>(r.GetPtr()) + offset;
}

// Touches one byte (a write) so that a fault-committed reservation commits its block.
void touch(uint8_t* p, uint8_t value)
{
	*static_cast<volatile uint8_t*>(p) = value;
}

// The volatile read keeps the compiler from dropping or reusing the access, since a read must
// reach the page to raise the fault that commits it.
uint8_t peek(const uint8_t* p)
{
	return *static_cast<const volatile uint8_t*>(p);
}
}

// --- Page access modes ---

struct AccessCase
{
	// Filled in the order read, write, execute: {1, 0, 1} is ReadExec.
	PageAccessMode mode;
	const char* text;
	int prot;
};

class PageAccessModeTest : public ::testing::TestWithParam<AccessCase>
{
};

TEST_P(PageAccessModeTest, TextAndProtection)
{
	const AccessCase& c = GetParam();
	EXPECT_EQ(std::string(c.mode.ToString().utf8_str().data()), c.text);
	EXPECT_EQ(PageAccessToProt(c.mode), c.prot);
}

INSTANTIATE_TEST_SUITE_P(Modes, PageAccessModeTest,
	::testing::Values(AccessCase{{0, 0, 0}, "NoAccess", PROT_NONE}, AccessCase{{1, 0, 0}, "ReadOnly", PROT_READ},
		AccessCase{{1, 1, 0}, "ReadWrite", PROT_READ | PROT_WRITE}, AccessCase{{1, 0, 1}, "ReadExec", PROT_READ | PROT_EXEC},
		AccessCase{{1, 1, 1}, "ReadWriteExec", PROT_READ | PROT_WRITE | PROT_EXEC},
		// Without the read right there is no access at all, whatever else is set.
		AccessCase{{0, 1, 1}, "WriteExec", PROT_NONE}, AccessCase{{0, 1, 0}, "WriteOnly", PROT_NONE},
		AccessCase{{0, 0, 1}, "ExecOnly", PROT_NONE}));

// --- Reservations ---

TEST(VmReservationTest, PreferredAddressIsReservedWithoutAccess)
{
	VmReservation r(L"Test reserve", 0x100000);
	void* base = r.ReserveDefault(TestBase);
	ASSERT_EQ(uintptr_t(base), TestBase);
	EXPECT_EQ(r.GetReservedPages(), 0x100000 / Page);
	EXPECT_EQ(MappingPerms(base), "---p");
	// 0xFFFFF is the last byte of the 1 MB range, so both ends are checked.
	EXPECT_EQ(MappingPerms(at(r, 0xFFFFF)), "---p");
	EXPECT_FALSE(r.IsCommitted());

	// The mode is chosen before Commit, which gives the pages these rights; until then the range
	// stays without access.
	r.SetAccessMode(PageAccess_ReadWrite());
	ASSERT_TRUE(r.Commit());
	EXPECT_EQ(MappingPerms(base), "rw-p");
	EXPECT_EQ(r.GetCommittedPages(), r.GetReservedPages());

	r.Release();
	EXPECT_EQ(r.GetPtr(), nullptr);
	// An empty string means that no mapping holds the address any more, unlike "---p", which is
	// still reserved.
	EXPECT_EQ(MappingPerms(reinterpret_cast<void*>(TestBase)), "");
	r.Release();  // a second release does nothing
}

TEST(VmReservationTest, SizesRoundUpToPagesAndZeroNeedsADefault)
{
	VmReservation sized(L"Odd size");
	// One byte more than a page, so the size rounds up to two pages, and the kernel's mapping must
	// end exactly there.
	ASSERT_NE(sized.Reserve(4097), nullptr);
	EXPECT_EQ(sized.GetReservedPages(), 2u);
	EXPECT_TRUE(eememtest::IsExactMapping(sized.GetPtr(), at(sized, 2 * Page)));

	VmReservation none(L"No size");
	EXPECT_EQ(none.Reserve(0), nullptr);
	EXPECT_EQ(none.ReserveDefault(), nullptr);
}

TEST(VmReservationTest, SecondReserveKeepsTheFirstRange)
{
	VmReservation r(L"Twice");
	void* first = r.Reserve(3 * Page);
	ASSERT_NE(first, nullptr);
	// The second call asks for another size and another address; both are ignored, and nothing may
	// appear at TestBase as a side effect.
	EXPECT_EQ(r.Reserve(64 * Page, TestBase), first);
	EXPECT_EQ(r.GetReservedPages(), 3u);
	EXPECT_EQ(MappingPerms(reinterpret_cast<void*>(TestBase)), "");
}

TEST(VmReservationTest, TakenAddressFallsBackBelowTheBound)
{
	VmReservation blocker(L"Blocker");
	// Occupies the preferred range for the whole test, so the next reservation at TestBase has to
	// move.
	ASSERT_EQ(uintptr_t(blocker.Reserve(0x200000, TestBase)), TestBase);

	eememtest::ConsoleCapture capture;
	// The notice about the move is a diagnostic line, so that console is switched on just around
	// the Reserve call.
	DiagConsoleEnabled = true;
	VmReservation r(L"Moved reserve");
	void* base = r.Reserve(0x200000, TestBase, 0x80000000);
	DiagConsoleEnabled = false;
	ASSERT_NE(base, nullptr);
	EXPECT_NE(uintptr_t(base), TestBase);
	// The bound applies to the end of the range, not only to its start: base plus 2 MB may reach
	// 0x80000000 but not pass it.
	EXPECT_LE(uintptr_t(base) + 0x200000, 0x80000000u);
	EXPECT_EQ(capture.CountLines("Moved reserve: host memory @ 0x38000000 -> 0x38200000 is unavailable; attempting to map elsewhere..."), 1u);
}

TEST(VmReservationTest, NoRoomBelowTheBoundIsAMapConflict)
{
	VmReservation r(L"Too high");
	// Nothing of 4 MB fits below 2 MB.
	EXPECT_THROW(r.Reserve(0x400000, 0, 0x200000), Exception::VirtualMemoryMapConflict);
	// After the exception the object holds no range.
	EXPECT_EQ(r.GetPtr(), nullptr);
}

TEST(VmReservationTest, ReadOnlyAndRestore)
{
	VmReservation r(L"Read-only");
	ASSERT_NE(r.Reserve(2 * Page), nullptr);
	r.SetAccessMode(PageAccess_ReadWrite());
	ASSERT_TRUE(r.Commit());
	*at(r, 5) = 0x5A;
	r.MakeReadOnly();
	EXPECT_FALSE(r.AllowsWrites());
	EXPECT_EQ(MappingPerms(r.GetPtr()), "r--p");
	// Changing the rights leaves the contents of the committed page as they were.
	EXPECT_EQ(*at(r, 5), 0x5A);
	r.RestoreAccess();
	EXPECT_EQ(MappingPerms(r.GetPtr()), "rw-p");

	// Reset gives up the committed pages but keeps the address range, so the mapping reads "---p"
	// and not empty as after Release.
	r.Reset();
	EXPECT_FALSE(r.IsCommitted());
	EXPECT_EQ(MappingPerms(r.GetPtr()), "---p");
}

TEST(HostVmTest, ProtectFailureNamesRangeAndMode)
{
	// An address range that is not mapped cannot change rights.
	void* const nowhere = reinterpret_cast<void*>(0x3F000000);
	// Precondition of the test: were something mapped here, Protect could succeed and change the
	// rights of memory that belongs to others.
	ASSERT_EQ(MappingPerms(nowhere), "");
	try
	{
		HostVm::Protect(nowhere, 2 * Page, PageAccess_ReadOnly());
		FAIL() << "no exception";
	}
	catch (const Exception::WinApiError& ex)
	{
		// The second address is the exclusive end: 0x3F000000 plus two pages of 0x1000 is
		// 0x3F002000.
		EXPECT_EQ(std::string(ex.GetDiagMessage().utf8_str().data()),
			"VirtualProtect failed @ 0x3F000000 -> 0x3F002000  (mode=ReadOnly)");
		EXPECT_NE(ex.ErrorCode, 0);
	}
}

TEST(HostVmTest, ExecPageHasAllRights)
{
	void* page = HostVm::AllocExecPage();
	ASSERT_NE(page, nullptr);
	EXPECT_EQ(MappingPerms(page), "rwxp");
	HostVm::FreeExecPage(page);
}

// --- The page-fault source ---

namespace
{
// Counts its calls and answers each event with the fixed value of takes, so a test can see how far
// a dispatch got.
struct CountingListener : IEventListener_PageFault
{
	bool takes;
	int calls = 0;
	explicit CountingListener(bool takesIt) : takes(takesIt) {}
	void OnPageFaultEvent(const PageFaultInfo& info, bool& handled) override
	{
		++calls;
		handled = takes;
	}
};

// The assertion hook is a plain function without a context argument, so what it receives is kept
// in globals, copied into strings for the checks afterwards.
std::wstring s_assertMessage;
std::string s_assertFunction;

bool recordAssertion(const AssertionSite& site, const wchar_t* msg)
{
	s_assertMessage = msg ? msg : L"";
	s_assertFunction = site.function ? site.function : "";
	return false;
}
}

TEST(PageFaultSourceTest, DispatchStopsAtTheFirstListenerThatHandles)
{
	PageFaultSource source;
	CountingListener passes(false), takes(true), late(true);
	source.Add(passes);
	source.Add(takes);
	source.Add(late);
	// Listeners are asked in the order they were added: passes declines, takes accepts, and late
	// is not asked.
	source.Dispatch(PageFaultInfo{0x1000});
	EXPECT_TRUE(source.WasHandled());
	EXPECT_EQ(passes.calls, 1);
	EXPECT_EQ(takes.calls, 1);
	EXPECT_EQ(late.calls, 0);

	source.Remove(takes);
	source.Remove(late);
	// Only passes is left and it declines, so a result of true here could only be left over from
	// the first dispatch.
	source.Dispatch(PageFaultInfo{0x1000});
	EXPECT_FALSE(source.WasHandled());  // cleared before each dispatch
	EXPECT_EQ(passes.calls, 2);
	EXPECT_EQ(source.GetListenerCount(), 1);
}

TEST(PageFaultSourceTest, PlainEventDispatchIsAFailedCheck)
{
	AssertHandler* saved = assertHandlerHook;
	assertHandlerHook = recordAssertion;
	CountingListener listener(true);
	static_cast<IEventListener_PageFault&>(listener).DispatchEvent(PageFaultInfo{0});
	// The hook is restored before the expectations, so assertions raised later go to the usual
	// handler again.
	assertHandlerHook = saved;
	EXPECT_EQ(s_assertMessage, L"Don't call me, damnit.  Use DispatchException instead.");
	EXPECT_EQ(s_assertFunction, "IEventListener_PageFault::DispatchEvent");
	EXPECT_EQ(listener.calls, 0);
}

// --- Commit on fault ---

class BitmapReserveTest : public ::testing::Test
{
protected:
	VmBitmapReserve r{L"Bitmap reserve"};

	void SetUp() override
	{
		// The block size is set before the range is reserved. 64 pages in blocks of 16 make four
		// blocks, whose bits 0 to 3 all lie in the first bitmap byte.
		r.SetBlockSize(16 * Page);
		ASSERT_EQ(uintptr_t(r.Reserve(64 * Page, TestBase)), TestBase);
	}
};

TEST_F(BitmapReserveTest, TouchCommitsExactlyItsBlock)
{
	EXPECT_EQ(r.GetBlockCount(), 4u);
	// Page 35 lies in block 35 / 16 = 2, which spans pages 32 to 47. Hence bit 2 is set, 16 pages
	// are counted, and the pages just before and after the block keep no access.
	touch(at(r, 35 * Page + 123), 0xA5);

	EXPECT_EQ(peek(at(r, 35 * Page + 123)), 0xA5);
	EXPECT_EQ(r.GetBitmap()[0], 1u << 2);
	EXPECT_EQ(r.GetCommittedPages(), 16u);
	EXPECT_EQ(MappingPerms(at(r, 32 * Page)), "rw-p");
	EXPECT_EQ(MappingPerms(at(r, 48 * Page - 1)), "rw-p");
	EXPECT_EQ(MappingPerms(at(r, 32 * Page - 1)), "---p");
	EXPECT_EQ(MappingPerms(at(r, 48 * Page)), "---p");
	EXPECT_TRUE(eememtest::IsExactMapping(at(r, 32 * Page), at(r, 48 * Page)));

	// A second touch of the same block commits nothing more.
	touch(at(r, 47 * Page), 1);
	EXPECT_EQ(r.GetCommittedPages(), 16u);
}

TEST_F(BitmapReserveTest, FaultsOutsideTheRangeAreNotItsOwn)
{
	// The byte just below the range, the first byte past its end, and null. The handler is called
	// directly, because a real access that nobody handles would end the process.
	for (uintptr_t addr : {TestBase - 1, TestBase + 64 * Page, uintptr_t(0)})
	{
		bool handled = false;
		r.OnPageFaultEvent(PageFaultInfo{addr}, handled);
		EXPECT_FALSE(handled) << std::hex << addr;
	}
	EXPECT_EQ(r.GetCommittedPages(), 0u);
	EXPECT_EQ(r.GetBitmap()[0], 0u);
}

TEST_F(BitmapReserveTest, ResetDecommitsTheSetBlocksAndClearsTheBitmap)
{
	touch(at(r, 0), 7);
	touch(at(r, 50 * Page), 9);
	// Page 50 is in block 50 / 16 = 3, so bits 0 and 3 are set: 1 + 8 = 9.
	ASSERT_EQ(r.GetBitmap()[0], 0x09u);
	ASSERT_EQ(r.GetCommittedPages(), 32u);

	r.Reset();
	EXPECT_EQ(r.GetBitmap()[0], 0u);
	EXPECT_EQ(r.GetCommittedPages(), 0u);
	EXPECT_EQ(MappingPerms(r.GetPtr()), "---p");
	EXPECT_EQ(MappingPerms(at(r, 50 * Page)), "---p");

	// Decommitted pages come back zero-filled on the next touch.
	EXPECT_EQ(peek(at(r, 50 * Page)), 0u);
	// A read is enough to commit a block, and only the block of page 50 came back; block 0 stays
	// clear.
	EXPECT_EQ(r.GetBitmap()[0], 1u << 3);
}

TEST_F(BitmapReserveTest, SetPageAccessKeepsContentsAndCount)
{
	touch(at(r, 20 * Page), 0x42);
	// Works on the block that is already committed: only its rights change, so the byte and the
	// count of 16 pages must survive both switches.
	r.SetPageAccess(PageAccess_ReadOnly());
	EXPECT_EQ(MappingPerms(at(r, 20 * Page)), "r--p");
	EXPECT_EQ(peek(at(r, 20 * Page)), 0x42);
	EXPECT_EQ(r.GetCommittedPages(), 16u);

	r.SetPageAccess(PageAccess_ReadWrite());
	EXPECT_EQ(MappingPerms(at(r, 20 * Page)), "rw-p");
	EXPECT_EQ(peek(at(r, 20 * Page)), 0x42);
	EXPECT_EQ(r.GetCommittedPages(), 16u);
}

TEST_F(BitmapReserveTest, WriteToAReadOnlyReserveIsReportedAndNotCommitted)
{
	// Offset 16 gives the address 0x38000010 that the expected report names.
	touch(at(r, 16), 1);
	r.MakeReadOnly();
	EXPECT_EQ(MappingPerms(at(r, 16)), "r--p");
	EXPECT_EQ(peek(at(r, 16)), 1u);
	// The report comes from the faulting thread; the fault then takes its normal course.
	EXPECT_DEATH(touch(at(r, 16), 2),
		"Memory Protection Fault @ 0x38000010 \\(Bitmap reserve\\)\nModification of this reserve has been disabled");
	// The death test ran its write in a child process, so here the reserve is still intact and
	// read-only. Once access is restored, the same write goes through.
	r.RestoreAccess();
	touch(at(r, 16), 3);
	EXPECT_EQ(peek(at(r, 16)), 3u);
}

TEST_F(BitmapReserveTest, ThreadsFaultingTogetherCommitEachBlockOnce)
{
	// Four threads touch every page of all four blocks in different orders.
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([this, t] {
			for (int i = 0; i < 64; ++i)
			{
				// 5 and 64 have no common factor, so each thread visits all 64 pages exactly once.
				// Thread t begins at page t * 16, in block t: thread 1 goes 16, 21, 26 and so on,
				// which makes different threads fault in the same block at overlapping times.
				const int page = (i * 5 + t * 16) % 64;
				// Each thread writes its own byte t of the page, so the threads never write to the
				// same location and all four values can be checked afterwards.
				touch(at(r, page * Page + t), uint8_t(t + 1));
			}
		});
	for (std::thread& thread : threads)
		thread.join();
	EXPECT_EQ(r.GetBitmap()[0], 0x0Fu);
	// A block counted twice by two threads faulting together would push this above 64.
	EXPECT_EQ(r.GetCommittedPages(), 64u);
	for (int t = 0; t < 4; ++t)
		EXPECT_EQ(peek(at(r, 63 * Page + t)), t + 1);
}

TEST_F(BitmapReserveTest, ResizeGrowsInPlaceAndNeverDropsCommittedBlocks)
{
	touch(at(r, 40 * Page), 1);  // block 2
	// Page 40 is in block 2, pages 32 to 47. A size of 40 pages would cut through that committed
	// block, so the resize is refused and the size stays at 64.
	EXPECT_FALSE(r.TryResize(40 * Page));
	EXPECT_EQ(r.GetReservedPages(), 64u);
	ASSERT_TRUE(r.TryResize(80 * Page));
	EXPECT_EQ(r.GetReservedPages(), 80u);
	EXPECT_EQ(r.GetBlockCount(), 5u);
	EXPECT_TRUE(r.IsBlockCommitted(2));
	touch(at(r, 79 * Page), 2);
	EXPECT_TRUE(r.IsBlockCommitted(4));
	// 48 pages would keep block 2 but lose block 4, which the touch of page 79 committed.
	EXPECT_FALSE(r.TryResize(48 * Page));
	r.Reset();
	// With nothing committed after Reset the same size is accepted, and the pages from 48 on are
	// unmapped, not merely without access.
	ASSERT_TRUE(r.TryResize(48 * Page));
	EXPECT_EQ(r.GetBlockCount(), 3u);
	EXPECT_EQ(MappingPerms(at(r, 48 * Page)), "");
}

TEST(BitmapReserveEdgeTest, LastBlockStopsAtTheReservationEnd)
{
	// 20 pages in blocks of 16: the second block has only 4 pages; the range after the end stays
	// untouched (a neighbouring reservation keeps no access).
	VmBitmapReserve r(L"Short tail");
	r.SetBlockSize(16 * Page);
	ASSERT_EQ(uintptr_t(r.Reserve(20 * Page, TestBase)), TestBase);
	VmReservation neighbour(L"Neighbour");
	// Placed directly behind the short block, so a commit of the full 16 pages would change the
	// neighbour's rights.
	ASSERT_EQ(uintptr_t(neighbour.Reserve(16 * Page, TestBase + 20 * Page)), TestBase + 20 * Page);

	touch(at(r, 18 * Page), 3);
	// Block 1 would span pages 16 to 31, but the range ends after page 19, which leaves 4 pages to
	// commit and count.
	EXPECT_EQ(r.GetCommittedPages(), 4u);
	EXPECT_EQ(r.GetBitmap()[0], 1u << 1);
	EXPECT_EQ(MappingPerms(at(r, 19 * Page)), "rw-p");
	EXPECT_EQ(MappingPerms(neighbour.GetPtr()), "---p");
}

TEST(BitmapReserveEdgeTest, BitmapBytesAreAMultipleOfSixteen)
{
	VmBitmapReserve r(L"Many blocks");
	// With one page per block, the number of bits equals the number of pages.
	r.SetBlockSize(Page);
	ASSERT_NE(r.Reserve(129 * Page), nullptr);
	EXPECT_EQ(r.GetBlockCount(), 129u);
	// 129 bits need 17 bytes, rounded to 32; all clear.
	for (int i = 0; i < 32; ++i)
		EXPECT_EQ(r.GetBitmap()[i], 0u) << i;
}

// --- Lack of memory (run in a child process with a limited data segment) ---

namespace
{
// Changed behind the compiler's back when a faulting access runs the handler: volatile.
volatile int s_oomCalls;
volatile bool s_oomInSignal;
volatile size_t s_oomBytes;

// Raises the soft limit back to the hard limit. This works because limitData lowers the soft limit
// alone.
void unlimitData()
{
	rlimit limit;
	getrlimit(RLIMIT_DATA, &limit);
	limit.rlim_cur = limit.rlim_max;
	setrlimit(RLIMIT_DATA, &limit);
}

// Frees memory the way the application's handler would: here by lifting the limit.
void freeingHandler(size_t bytes)
{
	++s_oomCalls;
	s_oomBytes = bytes;
	// Records whether the handler was called while a fault was still being dispatched; the fault
	// test expects false.
	s_oomInSignal = HostVm::InFaultDispatch();
	unlimitData();
}

// Counts the call but frees nothing, so a retry after it fails as well.
void uselessHandler(size_t bytes)
{
	++s_oomCalls;
}

// Leaves the data segment 1 MB of room: writable private memory beyond that cannot be committed.
void limitData()
{
	// VmData is in kB, so 1024 adds 1 MB and the product converts to bytes: 5000 kB would give
	// 6024 * 1024 = 6168576. Call this right before the commit under test, since later allocations
	// use up the same room.
	const unsigned long dataKb = eememtest::ProcStatusKb("VmData");
	rlimit limit;
	getrlimit(RLIMIT_DATA, &limit);
	limit.rlim_cur = (dataKb + 1024) * 1024;
	setrlimit(RLIMIT_DATA, &limit);
}
}

TEST(LowMemoryTest, CommitCallsTheHandlerOnceAndRetriesOnce)
{
	// The limit and the handler are set in the child and vanish with it. Each failing step returns
	// its own code, so the status tells which one it was. The call counter starts at 0, because
	// the handlers run only in child processes.
	const int status = eememtest::RunInChild([] {
		VmReservation r(L"Big commit");
		r.SetAccessMode(PageAccess_ReadWrite());
		if (!r.Reserve(16 << 20))
			return 10;
		outOfMemoryHandler = freeingHandler;
		// Comes after Reserve, so that the 16 MB meet the limit when they are committed. The first
		// attempt fails, the handler lifts the limit, and the retry succeeds.
		limitData();
		if (!r.Commit())
			return 11;
		if (s_oomCalls != 1 || s_oomBytes != size_t(16 << 20))
			return 12;
		*at(r, (16 << 20) - 1) = 1;
		return 0;
	});
	EXPECT_EQ(status, 0);
}

TEST(LowMemoryTest, CommitFailsWhenTheHandlerCannotHelp)
{
	const int status = eememtest::RunInChild([] {
		VmReservation r(L"Big commit");
		r.SetAccessMode(PageAccess_ReadWrite());
		if (!r.Reserve(16 << 20))
			return 10;
		outOfMemoryHandler = uselessHandler;
		limitData();
		if (r.Commit())
			return 11;
		// One call in total shows that a failed retry does not call the handler again, and the
		// reservation must not count as committed.
		if (s_oomCalls != 1 || r.IsCommitted())
			return 12;
		// Without a handler there is no retry either.
		outOfMemoryHandler = nullptr;
		return r.Commit() ? 13 : 0;
	});
	EXPECT_EQ(status, 0);
}

TEST(LowMemoryTest, FaultCommitRunsTheHandlerOutsideTheSignal)
{
	const int status = eememtest::RunInChild([] {
		VmBitmapReserve r(L"Fault commit");
		r.SetBlockSize(4 << 20);
		if (!r.Reserve(16 << 20))
			return 10;
		outOfMemoryHandler = freeingHandler;
		limitData();
		// 6 MB + 5 falls in block 1, which spans 4 to 8 MB. Its 4 MB exceed the 1 MB of room, so
		// the first commit fails and the handler is needed before this write can finish.
		touch(at(r, (6 << 20) + 5), 0x77);
		if (s_oomCalls != 1)
			return 11;
		// The handler must not run inside the signal, where allocating or taking locks could
		// deadlock. It is told the size of the one block, not of the whole reservation.
		if (s_oomInSignal || s_oomBytes != size_t(4 << 20))
			return 14;
		// The interrupted write has to take effect after the retry, and 4 MB make 1024 pages.
		if (peek(at(r, (6 << 20) + 5)) != 0x77 || !r.IsBlockCommitted(1) || r.GetCommittedPages() != 1024)
			return 12;
		return 0;
	});
	EXPECT_EQ(status, 0);
}

TEST(LowMemoryTest, FaultCommitThatStaysImpossibleEndsTheProcess)
{
	// The whole statement runs in the child of the death test, so the limit and the handler do not
	// reach the other tests.
	EXPECT_DEATH(
		{
			VmBitmapReserve r(L"Hopeless commit");
			r.SetBlockSize(4 << 20);
			r.Reserve(16 << 20);
			outOfMemoryHandler = uselessHandler;
			limitData();
			touch(at(r, 5), 1);
		},
		"An additional 1 blocks @ 0x[0-9a-f]+ were requested, but could not be committed!");
}

TEST(LowMemoryTest, ReservationUnderAnAddressSpaceLimitFails)
{
	const int status = eememtest::RunInChild([] {
		const unsigned long vmKb = eememtest::ProcStatusKb("VmSize");
		// Leaves 8 MB above the current address space: too little for the 64 MB request, enough
		// for the 1 MB one. The hard limit is lowered too, which matters only to this child.
		rlimit limit{rlim_t((vmKb + 8192) * 1024), rlim_t((vmKb + 8192) * 1024)};
		setrlimit(RLIMIT_AS, &limit);
		VmReservation r(L"Over the limit");
		if (r.Reserve(64 << 20) != nullptr)
			return 10;
		// The failed attempt returned null and left the object without a range, so the same object
		// can reserve again with a smaller size.
		return r.Reserve(1 << 20) != nullptr ? 0 : 11;
	});
	EXPECT_EQ(status, 0);
}
