// The block list: a sorted array searched by binary search, and a multimap of jump sites.
#include "x86/shared/RecBlockList.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
constexpr int InitialCapacity = 16384;
constexpr int CapacityStep = 8192;
}

void recPatchJumpSite(uintptr_t site, uintptr_t target)
{
	// The displacement counts from the end of its own 4 bytes: site 0x1000 and target 0x1100 store
	// 0xFC. A target of site + 4 stores 0, so the jump falls through.
	const uint32_t displacement = uint32_t(target - site - 4);
	std::memcpy(reinterpret_cast<void*>(site), &displacement, 4);
}

RecBlockList::RecBlockList() : m_capacity(InitialCapacity), m_count(0)
{
	m_entries = static_cast<RecBlockEntry*>(std::malloc(sizeof(RecBlockEntry) * m_capacity));
	if (!m_entries)
		throw std::bad_alloc();
}

RecBlockList::~RecBlockList()
{
	std::free(m_entries);
}

RecBlockEntry* RecBlockList::Insert(uint32_t key, uintptr_t hostCode)
{
	// Growing moves the array and inserting shifts its tail, so entry pointers and indices
	// obtained earlier do not survive this call.
	if (m_count + 1 >= m_capacity)
	{
		const int capacity = m_capacity + CapacityStep;
		auto* grown = static_cast<RecBlockEntry*>(std::malloc(sizeof(RecBlockEntry) * capacity));
		if (!grown)
			throw std::bad_alloc();
		std::memcpy(grown, m_entries, sizeof(RecBlockEntry) * m_count);
		std::free(m_entries);
		m_entries = grown;
		m_capacity = capacity;
	}
	// Finds the first key above the new one: for 20 in {10, 20, 20, 30}, lo ends at 3, after the
	// equal keys.
	int lo = 0, hi = m_count;
	while (lo < hi)
	{
		const int mid = (lo + hi) / 2;
		if (m_entries[mid].key <= key)
			lo = mid + 1;
		else
			hi = mid;
	}
	std::memmove(m_entries + lo + 1, m_entries + lo, sizeof(RecBlockEntry) * (m_count - lo));
	m_entries[lo] = RecBlockEntry{key, hostCode, 0, 0};
	m_count++;
	return m_entries + lo;
}

int RecBlockList::FindIndex(uint32_t key) const
{
	if (m_count == 0)
		return -1;
	int lo = 0, hi = m_count - 1;
	while (lo != hi)
	{
		// Rounds up because lo = mid must advance: with lo 0 and hi 1, rounding down would loop
		// forever.
		const int mid = (lo + hi + 1) / 2;
		if (m_entries[mid].key > key)
			hi = mid - 1;
		else
			lo = mid;
	}
	return lo;
}

void RecBlockList::LinkTo(uint32_t key, uintptr_t site)
{
	const int i = FindIndex(key);
	uintptr_t target = missTarget(site);
	// FindIndex also returns 0 when all keys are above, and a block may merely cover key; only an
	// exact start is linked.
	if (i >= 0 && m_entries[i].Contains(key) && m_entries[i].key == key)
		target = m_entries[i].hostCode;
	recPatchJumpSite(site, target);
	// Recorded even on a miss, so that AddAndLink can patch the site once the block exists.
	links.emplace(key, site);
}

RecBlockEntry* RecBlockList::AddAndLink(uint32_t key, uintptr_t hostCode)
{
	const auto range = links.equal_range(key);
	for (auto it = range.first; it != range.second; ++it)
		recPatchJumpSite(it->second, hostCode);
	return Insert(key, hostCode);
}

void RecBlockList::UnlinkKey(uint32_t key)
{
	// The records stay in the map, so a block added again at this key gets its sites back.
	const auto range = links.equal_range(key);
	for (auto it = range.first; it != range.second; ++it)
		recPatchJumpSite(it->second, missTarget(it->second));
}

void RecBlockList::DropLinks(uint32_t first, uint32_t end)
{
	for (auto it = links.lower_bound(first); it != links.end() && it->first < end;)
	{
		recPatchJumpSite(it->second, missTarget(it->second));
		it = links.erase(it);
	}
}

void RecBlockList::Remove(int first, int last)
{
	if (first > last)
		return;
	// Unlinking reads the keys, so it precedes the move that overwrites these entries.
	for (int j = first; j <= last; j++)
		UnlinkKey(m_entries[j].key);
	std::memmove(m_entries + first, m_entries + last + 1, sizeof(RecBlockEntry) * (m_count - last - 1));
	m_count -= last - first + 1;
}

void RecBlockList::Reset()
{
	// The array keeps its capacity; the sites are forgotten with their displacements unchanged.
	m_count = 0;
	links.clear();
}
