// Named growable arrays and lists on the C runtime heap; allocation failures throw
// Exception::OutOfMemory naming the container, the operation and the sizes.
#pragma once

#include "Utilities/FastFormat.h"
#include "Utilities/MemcpyFast.h"
#include "Utilities/ScopedAlloc.h"

#include <cstdlib>
#include <new>
#include <type_traits>

// Reallocates a C-heap block to count elements; null on failure (the old block stays valid).
template <typename T>
T* safeRealloc(T* block, int count)
{
	size_t bytes;
	if (count < 0 || !allocByteCount(size_t(count), sizeof(T), bytes))
		return nullptr;
	return static_cast<T*>(block ? std::realloc(block, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1));
}

// Growth step: factor times the element size, held within an int.
constexpr int chunkSizeFor(long long factor, size_t elementSize)
{
	return factor * (long long)elementSize > 0x7FFFFFFF ? 0x7FFFFFFF : int(factor * (long long)elementSize);
}

template <typename T>
class SafeArray
{
	static_assert(std::is_trivially_copyable<T>::value, "SafeArray moves its elements as bytes");

public:
	wxString arrayName;
	int ChunkSize;

protected:
	T* data = nullptr;
	int size = 0;

	// Resizes the block to newSize elements (or allocates when there is none).
	virtual T* Reallocate(int newSize) { return safeRealloc(data, newSize); }

public:
	explicit SafeArray(const wxChar* name = L"Unnamed")
		: arrayName(name), ChunkSize(DefaultChunkSize)
	{
	}

	explicit SafeArray(int initialSize, const wxChar* name = L"Unnamed")
		: arrayName(name), ChunkSize(DefaultChunkSize)
	{
		if (initialSize <= 0)
			return;
		data = SafeArray::Reallocate(initialSize);
		if (!data)
			throw Exception::OutOfMemory(arrayName).SetDiagMessage(fastFormatString(L"Called from 'SafeArray::ctor' [size=%d]", initialSize));
		size = initialSize;
	}

	SafeArray(const SafeArray&) = delete;
	SafeArray& operator=(const SafeArray&) = delete;

	virtual ~SafeArray() { std::free(data); }

	static constexpr int DefaultChunkSize = chunkSizeFor(4096, sizeof(T));

	// Reallocates to exactly newSize elements; nothing when the size is unchanged.
	void ExactAlloc(int newSize)
	{
		if (newSize == size)
			return;
		T* moved = Reallocate(newSize);
		if (!moved && newSize > 0)
			throw Exception::OutOfMemory(arrayName).SetDiagMessage(
				fastFormatString(L"Called from 'SafeArray::ExactAlloc' [oldsize=%d] [newsize=%d]", size, newSize));
		data = moved;
		size = newSize;
	}

	// A copy named "Unnamed"; the caller owns it.
	virtual SafeArray<T>* Clone() const
	{
		SafeArray<T>* copy = new SafeArray<T>(size);
		if (size)
			fastMemCopy(copy->data, data, GetSizeInBytes());
		return copy;
	}

	void Dispose()
	{
		std::free(data);
		data = nullptr;
		size = 0;
	}

	bool IsDisposed() const { return data == nullptr; }
	int GetLength() const { return size; }
	int GetSizeInBytes() const { return size * int(sizeof(T)); }
	T* GetPtr(int idx = 0) const { return data + idx; }
	T& operator[](int idx) const { return data[idx]; }
};

template <typename T>
class SafeList
{
	static_assert(std::is_trivially_copyable<T>::value, "SafeList moves its elements as bytes");

public:
	wxString listName;
	int ChunkSize;

protected:
	T* data = nullptr;
	int allocatedLength = 0;
	int length = 0;

	virtual T* Reallocate(int newSize) { return safeRealloc(data, newSize); }

public:
	static constexpr int DefaultChunkSize = chunkSizeFor(128, sizeof(T));

	explicit SafeList(int initialLength = 0, const wxChar* name = L"Unnamed")
		: listName(name), ChunkSize(DefaultChunkSize), allocatedLength(initialLength)
	{
		if (initialLength < 0)
			allocatedLength = initialLength = 0;
		data = SafeList::Reallocate(initialLength);
		if (!data)
			throw Exception::OutOfMemory(listName).SetDiagMessage(fastFormatString(L"called from 'SafeList::ctor' [length=%d]", initialLength));
		for (int i = 0; i < initialLength; ++i)
			new (&data[i]) T();
	}

	SafeList(const SafeList&) = delete;
	SafeList& operator=(const SafeList&) = delete;

	virtual ~SafeList() { std::free(data); }

	// Makes room for at least n elements (with ChunkSize to spare when it grows).
	void MakeRoomFor(int n)
	{
		if (allocatedLength >= n)
			return;
		const int newLength = n + ChunkSize;
		T* moved = Reallocate(newLength);
		if (!moved)
			throw Exception::OutOfMemory(listName).SetDiagMessage(
				fastFormatString(L"Called from 'SafeList::MakeRoomFor' [oldlen=%d] [newlen=%d]", length, n));
		data = moved;
		for (int i = allocatedLength; i < newLength; ++i)
			new (&data[i]) T();
		allocatedLength = newLength;
	}

	T& Add(const T& item)
	{
		MakeRoomFor(length + ChunkSize + 1);
		data[length] = item;
		return data[length++];
	}

	virtual SafeList<T>* Clone() const
	{
		SafeList<T>* copy = new SafeList<T>(length);
		if (length)
			fastMemCopy(copy->data, data, size_t(length) * sizeof(T));
		copy->length = length;
		return copy;
	}

	void Clear() { length = 0; }
	int GetLength() const { return length; }
	int GetAllocatedLength() const { return allocatedLength; }
	T* GetPtr(int idx = 0) const { return data + idx; }
	T& operator[](int idx) const { return data[idx]; }
};
