// The sorted list of compiled blocks of one recompiler, with the map of jump sites that wait for
// a block key, so that blocks link directly and clearing can unlink them.
#pragma once

#include <cstdint>
#include <map>

struct RecBlockEntry
{
	uint32_t key;       // physical start address of the guest code
	uintptr_t hostCode;
	uint16_t count;     // guest instructions; 0 while the block is compiled
	uint16_t hostSize;  // low 16 bits of the host code length

	bool Contains(uint32_t k) const { return key <= k && (count == 0 || k < key + count * 4u); }
};

// Block key -> host address of a 32-bit jump displacement.
using RecBlockLinkMap = std::multimap<uint32_t, uintptr_t>;

class RecBlockList
{
public:
	RecBlockLinkMap links;
	uintptr_t defaultTarget = 0;
	// Set: a site whose block does not exist reaches the code right after its displacement
	// (site + 4) in place of the default target.
	bool missFallsThrough = false;

	RecBlockList();
	~RecBlockList();
	RecBlockList(const RecBlockList&) = delete;
	RecBlockList& operator=(const RecBlockList&) = delete;

	int Count() const { return m_count; }
	RecBlockEntry& operator[](int i) { return m_entries[i]; }
	const RecBlockEntry& operator[](int i) const { return m_entries[i]; }

	// Placed after every entry whose key is not above key.
	RecBlockEntry* Insert(uint32_t key, uintptr_t hostCode);
	// Index of the last entry whose key <= key; 0 when all are above it, -1 when empty.
	int FindIndex(uint32_t key) const;
	// Points the displacement at site to the block starting at key (or the miss target) and
	// records the site.
	void LinkTo(uint32_t key, uintptr_t site);
	// Rewrites every site recorded for key to reach hostCode, then inserts the block.
	RecBlockEntry* AddAndLink(uint32_t key, uintptr_t hostCode);
	// Re-points every site recorded for key at its miss target.
	void UnlinkKey(uint32_t key);
	// Re-points the sites recorded for the keys in [first, end) at their miss targets and forgets
	// them: no block compiled later at those keys is linked from them.
	void DropLinks(uint32_t first, uint32_t end);
	// Removes entries first..last (inclusive), unlinking their sites first.
	void Remove(int first, int last);
	void Reset();

private:
	uintptr_t missTarget(uintptr_t site) const { return missFallsThrough ? site + 4 : defaultTarget; }

	RecBlockEntry* m_entries;
	int m_capacity;
	int m_count;
};

// Writes the 32-bit displacement at site so that it reaches target.
void recPatchJumpSite(uintptr_t site, uintptr_t target);
