/*
 * Exercises the memory helpers: growing arrays and lists, scoped and aligned blocks, the copy,
 * clear and ring routines, and the private heaps. Allocation failures are provoked either by sizes
 * too large to allocate or by a container subclass that refuses to reallocate, and the exception
 * text is then compared in full. Copy results are checked against values computed from the byte or
 * unit index, with filler bytes around the target to show stray writes. The object and string heap
 * handles are shared by the private heap tests and stay set once a heap exists.
 */
#include "Utilities/MemcpyFast.h"
#include "Utilities/PrivateHeap.h"
#include "Utilities/SafeArray.h"
#include "Utilities/ScopedAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <vector>

namespace
{
// 100 of these need more bytes than a 32-bit size can count.
struct HugeElement
{
	// One element is 52,428,800 bytes, so 100 take 5,242,880,000, above the 32-bit limit of
	// 4,294,967,295. A single element can still be allocated.
	char bytes[50 * 1024 * 1024];
};

// A char array has no padding, so the element size is exactly N, which the chunk size checks rely
// on.
template <int N>
struct Record
{
	char bytes[N];
};

TEST(SafeArray, DefaultChunkSizes)
{
	// The array defaults are 4096 times the element size: 80-byte records give 4096 * 80 = 327680.
	EXPECT_EQ(SafeArray<uint8_t>().ChunkSize, 4096);
	EXPECT_EQ(SafeArray<uint16_t>().ChunkSize, 8192);
	EXPECT_EQ(SafeArray<uint64_t>().ChunkSize, 32768);
	EXPECT_EQ(SafeArray<Record<80>>().ChunkSize, 327680);
	// The list defaults are 128 times the element size: 128 * 8 = 1024 and 128 * 200 = 25600.
	EXPECT_EQ(SafeList<uint64_t>().ChunkSize, 1024);
	EXPECT_EQ(SafeList<Record<200>>().ChunkSize, 25600);
	EXPECT_EQ(SafeArray<uint8_t>().arrayName, L"Unnamed");
	EXPECT_EQ(SafeList<uint8_t>().listName, L"Unnamed");
}

// Passes only when fn throws OutOfMemory with exactly this diagnostic. Returning normally is
// recorded as a failure, and an exception of another type is not caught here.
template <typename Fn>
void expectOutOfMemory(Fn fn, const wchar_t* diagnostic)
{
	try
	{
		fn();
		ADD_FAILURE() << "no exception";
	}
	catch (const Exception::OutOfMemory& ex)
	{
		EXPECT_EQ(ex.DiagnosticText(), wxString(diagnostic));
	}
}

TEST(SafeArray, FailedConstructionNamesArrayAndSize)
{
	// The array and list texts differ in the capital of "called" and in the size label, and both
	// are compared exactly.
	expectOutOfMemory([] { SafeArray<HugeElement> a(100, L"Savestate"); },
		L"Out of memory while allocating 'Savestate':\nCalled from 'SafeArray::ctor' [size=100]");
	expectOutOfMemory([] { SafeList<HugeElement> l(100, L"Plugins"); },
		L"Out of memory while allocating 'Plugins':\ncalled from 'SafeList::ctor' [length=100]");
}

// Counts reallocations and fails them on request.
template <typename Container, typename T>
class Counting : public Container
{
public:
	int reallocs = 0;
	bool fail = false;
	using Container::Container;

protected:
	// A virtual call made while the base constructor runs does not reach this override, so the
	// count starts at 0 after construction. A refused attempt is counted too.
	T* Reallocate(int newSize) override
	{
		++reallocs;
		return fail ? nullptr : Container::Reallocate(newSize);
	}
};

template <typename T>
using CountingArray = Counting<SafeArray<T>, T>;
template <typename T>
using CountingList = Counting<SafeList<T>, T>;

TEST(SafeArray, ExactAllocReallocatesOnlyOnChangeAndKeepsContents)
{
	CountingArray<uint8_t> array(8, L"Memcard");
	for (int i = 0; i < 8; ++i)
		array[i] = uint8_t(i + 1);
	// Asking for the current length must not reallocate.
	array.ExactAlloc(8);
	EXPECT_EQ(array.reallocs, 0);
	array.ExactAlloc(5000);
	EXPECT_EQ(array.reallocs, 1);
	EXPECT_EQ(array.GetLength(), 5000);
	for (int i = 0; i < 8; ++i)
		EXPECT_EQ(array[i], i + 1);

	// From here every reallocation returns null. The array must then keep its old block, with
	// length 5000 and the first items unchanged.
	array.fail = true;
	expectOutOfMemory([&] { array.ExactAlloc(9000); },
		L"Out of memory while allocating 'Memcard':\nCalled from 'SafeArray::ExactAlloc' [oldsize=5000] [newsize=9000]");
	EXPECT_EQ(array.GetLength(), 5000);
	EXPECT_EQ(array[7], 8);

	// The caller owns the clone. It takes the length and contents but not the name, which falls
	// back to the default.
	std::unique_ptr<SafeArray<uint8_t>> copy(array.Clone());
	EXPECT_EQ(copy->arrayName, L"Unnamed");
	ASSERT_EQ(copy->GetLength(), 5000);
	// Only the first 8 bytes are compared, because the test never wrote the ones after them.
	EXPECT_EQ(std::memcmp(copy->GetPtr(), array.GetPtr(), 8), 0);
}

TEST(SafeList, AddGrowsByChunksAndCopiesItems)
{
	CountingList<uint64_t> list(0, L"Colour sections");
	ASSERT_EQ(list.ChunkSize, 1024);
	list.Add(100);
	EXPECT_EQ(list.reallocs, 1);
	// Add asks for length + chunk + 1 = 0 + 1024 + 1 = 1025, and growing adds another chunk: 1025
	// + 1024 = 2049.
	EXPECT_EQ(list.GetAllocatedLength(), 2049);
	// Room lasts while length + 1025 stays within 2049.
	while (list.GetLength() < 1025)
		list.Add(uint64_t(100 + list.GetLength()));
	EXPECT_EQ(list.reallocs, 1);
	// At length 1025 the request is 1025 + 1025 = 2050, one more than the 2049 allocated, so this
	// is the first Add that has to grow again.
	list.Add(7);
	EXPECT_EQ(list.reallocs, 2);
	EXPECT_EQ(list.GetAllocatedLength(), 1025 + 1024 + 1 + 1024);
	EXPECT_EQ(list.GetLength(), 1026);
	// Item i was added when the length was i, so it holds 100 + i. Growing must have carried all
	// of them over.
	for (int i = 0; i < 1025; ++i)
		ASSERT_EQ(list[i], uint64_t(100 + i));
	EXPECT_EQ(list[1025], 7u);

	std::unique_ptr<SafeList<uint64_t>> copy(list.Clone());
	EXPECT_EQ(copy->listName, L"Unnamed");
	ASSERT_EQ(copy->GetLength(), 1026);
	EXPECT_EQ((*copy)[1025], 7u);
	EXPECT_EQ((*copy)[500], 600u);

	list.fail = true;
	// 100000 is beyond the 3074 allocated, so a reallocation is needed and refused. The text gives
	// the length asked for, without the extra chunk.
	expectOutOfMemory([&] { list.MakeRoomFor(100000); },
		L"Out of memory while allocating 'Colour sections':\nCalled from 'SafeList::MakeRoomFor' [oldlen=1026] [newlen=100000]");
	EXPECT_EQ(list.GetLength(), 1026);
}

TEST(ScopedAlloc, AllocResizeAlignmentAndFailures)
{
	ScopedAlloc<uint32_t> words(16);
	for (uint32_t i = 0; i < 16; ++i)
		words[i] = i * 3;
	words.Resize(1000);
	EXPECT_EQ(words.GetSize(), 1000u);
	EXPECT_EQ(words[15], 45u);
	// A zero size leaves no block at all, so the later failing Resize on this object starts from a
	// null pointer.
	words.Alloc(0);
	EXPECT_EQ(words.GetPtr(), nullptr);

	ScopedAlignedAlloc<char> aligned(33);
	// The 33 bytes are 32 characters and the terminating zero, which the string comparison after
	// the resize needs.
	std::memcpy(aligned.GetPtr(), "0123456789abcdef0123456789ABCDEF", 33);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned.GetPtr()) % 16, 0u);
	aligned.Resize(100000);
	// The block may move when it grows, so the alignment is checked again.
	EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned.GetPtr()) % 16, 0u);
	EXPECT_STREQ(aligned.GetPtr(), "0123456789abcdef0123456789ABCDEF");

	expectOutOfMemory([] { ScopedAlloc<HugeElement> a(100); }, L"Out of memory while allocating 'ScopedAlloc'");
	expectOutOfMemory([] { ScopedAlignedAlloc<HugeElement> a(100); }, L"Out of memory while allocating 'ScopedAlignedAlloc'");
	// Half the range of size_t times 4 bytes does not fit in size_t, so the byte count must not be
	// allowed to wrap to a smaller one.
	expectOutOfMemory([&] { words.Resize(size_t(-1) / 2); }, L"Out of memory while allocating 'ScopedAlloc::Resize'");
	ScopedAlignedAlloc<HugeElement> huge(1);
	huge[0].bytes[0] = 'q';
	expectOutOfMemory([&] { huge.Resize(100); }, L"Out of memory while allocating 'ScopedAlignedAlloc::Resize'");
	// A failed resize leaves the old block in place.
	EXPECT_EQ(huge.GetSize(), 1u);
	EXPECT_EQ(huge[0].bytes[0], 'q');
}

// ---------------------------------------------------------------------------------------
//  Copy and clear routines
// ---------------------------------------------------------------------------------------

// Byte i of the pattern with this seed, worked out on its own (no copy routine involved).
uint8_t patternByte(size_t i, uint8_t seed)
{
	// The i >> 8 term keeps the pattern from repeating every 256 bytes, so a copy displaced by 256
	// is noticed. With seed 1, byte 0 is 1 and byte 256 is 1 + 1792 + 1 = 1794, which is 2 in
	// eight bits.
	return uint8_t(seed + i * 7 + (i >> 8));
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
	std::vector<uint8_t> v(n);
	for (size_t i = 0; i < n; ++i)
		v[i] = patternByte(i, seed);
	return v;
}

class FastMemCopySizes : public ::testing::TestWithParam<size_t>
{
};

TEST_P(FastMemCopySizes, CopiesExactlyThoseBytes)
{
	const size_t n = GetParam();
	// The 64 spare bytes leave room for the source shift of 3 and for destination offsets up to 8,
	// with filler left after the copy.
	const std::vector<uint8_t> src = pattern(n + 64, 1);
	// The source always starts at byte 3 while the destination offset changes, so the two are
	// mostly aligned differently.
	for (size_t offset : {0u, 1u, 7u, 8u})
	{
		std::vector<uint8_t> dst(n + 64, 0xEE);
		fastMemCopy(dst.data() + offset, src.data() + 3, n);
		for (size_t i = 0; i < offset; ++i)
			ASSERT_EQ(dst[i], 0xEE) << "byte before, offset " << offset;
		for (size_t i = 0; i < n; ++i)
			ASSERT_EQ(dst[offset + i], patternByte(i + 3, 1)) << "byte " << i << ", offset " << offset;
		for (size_t i = offset + n; i < dst.size(); ++i)
			ASSERT_EQ(dst[i], 0xEE) << "byte after, offset " << offset;
	}
}

// The sizes include both sides of several powers of two. Size 0 must leave every destination byte
// at the filler value.
INSTANTIATE_TEST_SUITE_P(Sizes, FastMemCopySizes, ::testing::Values(0, 3, 63, 64, 2047, 2048, 32768, 32769, 65536, 65537));

TEST(FastMemCopy, OverlappingCopiesEitherWay)
{
	const std::vector<uint8_t> original = pattern(4096 + 16, 9);

	std::vector<uint8_t> down = original;
	// The ranges overlap in all but 8 bytes. Moving down, a byte must be read before the copy that
	// runs 8 bytes behind it overwrites it.
	fastMemCopy(down.data(), down.data() + 8, 4096);
	for (size_t i = 0; i < 4096; ++i)
		ASSERT_EQ(down[i], patternByte(i + 8, 9)) << i;

	std::vector<uint8_t> up = original;
	// Moving up, a plain front-to-back copy would overwrite source bytes before reading them and
	// repeat the first 8. Those first 8 bytes themselves must stay as they were.
	fastMemCopy(up.data() + 8, up.data(), 4096);
	for (size_t i = 0; i < 4096 + 8; ++i)
		ASSERT_EQ(up[i], patternByte(i < 8 ? i : i - 8, 9)) << i;
}

TEST(MemZero16, ClearsOnlyTheGivenBytes)
{
	for (size_t count : {16u, 112u, 128u, 144u, 1040u})
	{
		// The largest count is 1040, so at least 64 filler bytes always remain to show a write
		// past the end.
		alignas(16) uint8_t buf[1104];
		std::memset(buf, 0x5A, sizeof(buf));
		memZero16(buf, count);
		for (size_t i = 0; i < count; ++i)
			ASSERT_EQ(buf[i], 0) << count;
		for (size_t i = count; i < sizeof(buf); ++i)
			ASSERT_EQ(buf[i], 0x5A) << count;
	}
}

// Start position and length of one copy, both counted in units of 16 bytes.
struct RingCase
{
	uint32_t pos;
	uint32_t count;
};

class RingCopies : public ::testing::TestWithParam<RingCase>
{
};

constexpr uint32_t RingUnits = 16;

// Unit u is filled with bytes of value tag + u.
void fillUnits(uint8_t* units, uint32_t n, uint8_t tag)
{
	for (uint32_t u = 0; u < n; ++u)
		std::memset(units + u * 16, uint8_t(tag + u), 16);
}

TEST_P(RingCopies, WrapAtTheEndAndAdvanceModuloTheSize)
{
	const RingCase c = GetParam();
	uint8_t src[RingUnits * 16];
	// Source units hold 0x40 to 0x4F and ring units 0x00 to 0x0F, so a byte shows which side and
	// which unit it came from.
	fillUnits(src, RingUnits, 0x40);

	uint8_t ring[RingUnits * 16];
	fillUnits(ring, RingUnits, 0x00);
	// Ring unit u holds source unit i when u = (pos + i) mod size for some i < count, else its
	// own old value u: the bytes every unit must hold, worked out without a copy.
	auto expectedUnit = [&c](uint32_t u) {
		// For position 14 and count 5, ring unit 2 gives (2 + 16 - 14) % 16 = 4, so it holds
		// source unit 4, or 0x44. Unit 3 gives 5, which is not below the count, so it keeps its
		// old value 3.
		const uint32_t i = (u + RingUnits - c.pos) % RingUnits;
		return i < c.count ? uint8_t(0x40 + i) : uint8_t(u);
	};

	uint32_t pos = c.pos;
	// The position is advanced in place: 14 + 5 = 19 becomes 3.
	memCopyToRing(src, ring, pos, RingUnits, c.count);
	EXPECT_EQ(pos, (c.pos + c.count) % RingUnits);
	for (uint32_t b = 0; b < sizeof(ring); ++b)
		ASSERT_EQ(ring[b], expectedUnit(b / 16)) << "byte " << b;

	// Reading back from the same position gives the source units, and nothing past them.
	uint8_t back[RingUnits * 16];
	std::memset(back, 0xEE, sizeof(back));
	// Starts from the original position, as the write has already moved pos. Both must end at the
	// same place.
	uint32_t readPos = c.pos;
	memCopyFromRing(ring, back, readPos, RingUnits, c.count);
	EXPECT_EQ(readPos, pos);
	for (uint32_t b = 0; b < sizeof(back); ++b)
		ASSERT_EQ(back[b], b / 16 < c.count ? uint8_t(0x40 + b / 16) : uint8_t(0xEE)) << "byte " << b;
}

// 10 and 6 end exactly at the last unit, so the position becomes 0 without a split copy. 5 and 16
// fill the whole ring and come back to 5, and a count of 0 changes nothing.
INSTANTIATE_TEST_SUITE_P(Cases, RingCopies, ::testing::Values(
	RingCase{10, 6}, RingCase{14, 5}, RingCase{2, 3}, RingCase{0, 16}, RingCase{5, 16}, RingCase{15, 1}, RingCase{3, 0}));

TEST(RingCopies, RejectsPositionsAndCountsOutsideTheRing)
{
	uint8_t unit[32 * 16] = {};
	uint8_t ring[RingUnits * 16] = {};
	// Valid positions are 0 to 15, so 16 is the first one refused, even though it equals 0 modulo
	// the size.
	uint32_t pos = RingUnits;
	EXPECT_THROW(memCopyToRing(unit, ring, pos, RingUnits, 1), Exception::RuntimeError);
	pos = 0;
	// 17 units would lap the ring. The refused call must leave the position alone.
	EXPECT_THROW(memCopyFromRing(ring, unit, pos, RingUnits, RingUnits + 1), Exception::RuntimeError);
	EXPECT_EQ(pos, 0u);
}

// ---------------------------------------------------------------------------------------
//  Private heaps
// ---------------------------------------------------------------------------------------

TEST(PrivateHeap, HeapsAreCreatedOnFirstUse)
{
	void* object = PrivateHeap::AllocObject(64);
	ASSERT_NE(object, nullptr);
	EXPECT_NE(PrivateHeap::objectHeap, HostSys::InvalidHeap);
	HostSys::HeapHandle created = PrivateHeap::objectHeap;
	// Creating the heap again must keep the existing handle, since the object above still lives in
	// that heap.
	PrivateHeap::CreateObjectHeap();
	EXPECT_EQ(PrivateHeap::objectHeap, created);
	std::memset(object, 0x11, 64);
	// The block may move, so the old pointer is replaced. Its 64 bytes must come along, which the
	// last of them shows.
	object = PrivateHeap::ReallocObject(object, 100000);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(static_cast<uint8_t*>(object)[63], 0x11);
	PrivateHeap::FreeObject(object);

	// Reallocating null works as a first allocation and also creates the string heap when there is
	// none yet.
	void* fresh = PrivateHeap::ReallocString(nullptr, 10);
	ASSERT_NE(fresh, nullptr);
	EXPECT_NE(PrivateHeap::stringHeap, HostSys::InvalidHeap);
	PrivateHeap::Free(fresh);
}

TEST(PrivateHeap, DupString)
{
	// Null stays null, while an empty string gets a block of its own holding just the terminator.
	// The caller frees each copy.
	EXPECT_EQ(PrivateHeap::DupString(nullptr), nullptr);
	wchar_t* empty = PrivateHeap::DupString(L"");
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty[0], L'\0');
	PrivateHeap::Free(empty);
	wchar_t* copy = PrivateHeap::DupString(L"caf\u00e9");
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(std::wcscmp(copy, L"caf\u00e9"), 0);
	PrivateHeap::Free(copy);
}

TEST(PrivateHeap, ObjectsOfOurClassesLiveInTheObjectHeap)
{
	struct Widget : ObjectHeapAllocated
	{
		int value = 42;
	};
	Widget* w = new Widget;
	EXPECT_EQ(w->value, 42);
	delete w;
	EXPECT_NE(PrivateHeap::objectHeap, HostSys::InvalidHeap);
}

TEST(HostHeap, FixedSizeHeapRefusesWhatDoesNotFit)
{
	// The last argument limits the heap to 4096 bytes, so requests beyond that have to fail
	// instead of growing it.
	HostSys::HeapHandle heap = HostSys::HeapCreate(0, 0, 4096);
	ASSERT_NE(heap, HostSys::InvalidHeap);
	void* a = HostSys::HeapAlloc(heap, 0, 1000);
	ASSERT_NE(a, nullptr);
	std::memset(a, 0x22, 1000);
	EXPECT_EQ(HostSys::HeapAlloc(heap, 0, 8000), nullptr);
	// A refused reallocation returns null but leaves the old block valid, so it keeps its contents
	// and still has to be freed.
	EXPECT_EQ(HostSys::HeapReAlloc(heap, 0, a, 9000), nullptr);
	EXPECT_EQ(static_cast<uint8_t*>(a)[999], 0x22);
	EXPECT_TRUE(HostSys::HeapFree(heap, 0, a));
	void* b = HostSys::HeapAlloc(heap, 0, 3000);
	EXPECT_NE(b, nullptr);
	EXPECT_TRUE(HostSys::HeapFree(heap, 0, b));
	// An invalid heap handle is answered with false.
	EXPECT_FALSE(HostSys::HeapFree(HostSys::InvalidHeap, 0, nullptr));
	EXPECT_TRUE(HostSys::HeapDestroy(heap));
}
} // namespace
