// Open-addressing hash map with text keys: power-of-two tables of at least 4 buckets, two reserved
// keys marking empty and erased buckets, a load kept between 0.2 and 0.5. The hash is SuperFastHash
// over the key lower-cased, as 16-bit code units; keys are equal only when exactly equal.
#pragma once

#include "Utilities/StringUtils.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename T>
class StringHashMap
{
public:
	StringHashMap(const wxString& emptyKey, const wxString& deletedKey, size_t expected = 0)
		: m_empty(emptyKey), m_deleted(deletedKey)
	{
		Rehash(BucketsFor(expected));
	}

	// The value of key, or null.
	T* Find(const wxString& key)
	{
		const size_t at = Lookup(key);
		return at == npos ? nullptr : &m_buckets[at].second;
	}
	const T* Find(const wxString& key) const { return const_cast<StringHashMap*>(this)->Find(key); }

	// The value of key, inserted default-constructed when absent.
	T& operator[](const wxString& key)
	{
		if (T* found = Find(key))
			return *found;
		if (m_erasedSinceInsert)
		{
			m_erasedSinceInsert = false;
			size_t buckets = m_buckets.size();
			if (buckets > 32 && m_live * 5 < buckets)
			{
				buckets /= 2;
				while (buckets > 65 && m_live * 5 < buckets)
					buckets /= 2;
				Rehash(buckets);
			}
		}
		if ((m_live + 1) * 2 >= m_buckets.size())
			Rehash(m_buckets.size() * 2);
		const size_t at = Slot(key);
		m_buckets[at] = {key, T()};
		m_live++;
		return m_buckets[at].second;
	}

	bool Erase(const wxString& key)
	{
		const size_t at = Lookup(key);
		if (at == npos)
			return false;
		m_buckets[at] = {m_deleted, T()};
		m_live--;
		m_erasedSinceInsert = true;
		return true;
	}

	size_t Size() const { return m_live; }
	size_t BucketCount() const { return m_buckets.size(); }

	static uint32_t Hash(const wxString& key)
	{
		const wxString lower = key.Lower();
		std::vector<uint8_t> units;
		units.reserve(lower.length() * 2);
		for (wxUniChar c : lower)
		{
			// UTF-16 code units, little-endian.
			uint32_t v = c.GetValue();
			if (v >= 0x10000)
			{
				v -= 0x10000;
				const uint32_t hi = 0xD800 + (v >> 10), lo = 0xDC00 + (v & 0x3FF);
				units.insert(units.end(), {uint8_t(hi), uint8_t(hi >> 8), uint8_t(lo), uint8_t(lo >> 8)});
			}
			else
				units.insert(units.end(), {uint8_t(v), uint8_t(v >> 8)});
		}
		return hashBytes(units.data(), int(units.size()));
	}

private:
	static constexpr size_t npos = size_t(-1);

	// Smallest power of two, at least 4, for which the entries stay below half of it.
	static size_t BucketsFor(size_t entries)
	{
		size_t buckets = 4;
		while (entries * 2 >= buckets)
			buckets *= 2;
		return buckets;
	}

	size_t Lookup(const wxString& key) const
	{
		if (key == m_empty || key == m_deleted)
			return npos;
		const size_t mask = m_buckets.size() - 1;
		size_t at = Hash(key) & mask;
		for (size_t n = 1; n <= m_buckets.size(); n++)
		{
			const wxString& k = m_buckets[at].first;
			if (k == m_empty)
				return npos;
			if (k == key)
				return at;
			at = (at + n) & mask;
		}
		return npos;
	}

	// Where key goes: the first erased bucket met, else the empty one that ends the probe.
	size_t Slot(const wxString& key) const
	{
		const size_t mask = m_buckets.size() - 1;
		size_t at = Hash(key) & mask, erased = npos;
		for (size_t n = 1;; n++)
		{
			const wxString& k = m_buckets[at].first;
			if (k == m_empty)
				return erased != npos ? erased : at;
			if (k == m_deleted && erased == npos)
				erased = at;
			at = (at + n) & mask;
		}
	}

	void Rehash(size_t buckets)
	{
		std::vector<std::pair<wxString, T>> old;
		old.swap(m_buckets);
		m_buckets.assign(buckets, {m_empty, T()});
		for (auto& b : old)
			if (b.first != m_empty && b.first != m_deleted)
				m_buckets[Slot(b.first)] = std::move(b);
	}

	wxString m_empty, m_deleted;
	std::vector<std::pair<wxString, T>> m_buckets;
	size_t m_live = 0;
	bool m_erasedSinceInsert = false;
};
