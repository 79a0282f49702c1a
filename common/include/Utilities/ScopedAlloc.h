// Owned heap blocks (plain or 16-byte aligned) and small owning pointers.
#pragma once

#include "Utilities/Exceptions.h"
#include "Utilities/PlatformLayer.h"

#include <cstdlib>
#include <cstring>

// Count of elements times element size; false when the product does not fit a size_t.
inline bool allocByteCount(size_t count, size_t elementSize, size_t& bytes)
{
	if (elementSize && count > size_t(-1) / elementSize)
		return false;
	bytes = count * elementSize;
	return true;
}

template <typename T>
class BaseScopedAlloc
{
protected:
	T* ptr = nullptr;
	size_t count = 0;

public:
	BaseScopedAlloc() = default;
	BaseScopedAlloc(const BaseScopedAlloc&) = delete;
	BaseScopedAlloc& operator=(const BaseScopedAlloc&) = delete;

	virtual ~BaseScopedAlloc() = default;
	// Frees the old block; the new one is not cleared.
	virtual void Alloc(size_t newCount) = 0;
	// Keeps the contents up to the smaller size.
	virtual void Resize(size_t newCount) = 0;

	size_t GetSize() const { return count; }
	size_t GetLength() const { return count; }
	size_t GetSizeInBytes() const { return count * sizeof(T); }
	T* GetPtr(size_t idx = 0) const { return ptr + idx; }
	T& operator[](size_t idx) const { return ptr[idx]; }
};

// An owned block from the heap Heap names: Heap gives Allocate, Reallocate and Free and the
// names an allocation failure reports.
template <typename T, typename Heap>
class ScopedHeapAlloc : public BaseScopedAlloc<T>
{
	using BaseScopedAlloc<T>::ptr;
	using BaseScopedAlloc<T>::count;

public:
	explicit ScopedHeapAlloc(size_t size = 0) { Alloc(size); }
	~ScopedHeapAlloc() override { Heap::Free(ptr); }

	void Alloc(size_t newCount) override
	{
		Heap::Free(ptr);
		ptr = nullptr;
		count = newCount;
		if (newCount == 0)
			return;
		size_t bytes;
		if (!allocByteCount(newCount, sizeof(T), bytes) || !(ptr = static_cast<T*>(Heap::Allocate(bytes))))
			throw Exception::OutOfMemory(Heap::AllocName);
	}

	void Resize(size_t newCount) override
	{
		size_t bytes;
		T* moved = nullptr;
		if (!allocByteCount(newCount, sizeof(T), bytes) || !(moved = static_cast<T*>(Heap::Reallocate(ptr, bytes))))
			throw Exception::OutOfMemory(Heap::ResizeName);
		ptr = moved;
		count = newCount;
	}
};

struct ScopedMallocHeap
{
	static constexpr const wchar_t* AllocName = L"ScopedAlloc";
	static constexpr const wchar_t* ResizeName = L"ScopedAlloc::Resize";
	static void* Allocate(size_t bytes) { return std::malloc(bytes); }
	// A block of at least one byte: realloc to 0 may answer null for a freed block.
	static void* Reallocate(void* block, size_t bytes) { return std::realloc(block, bytes ? bytes : 1); }
	static void Free(void* block) { std::free(block); }
};

// Blocks aligned to 16 bytes.
struct ScopedAlignedHeap
{
	static constexpr const wchar_t* AllocName = L"ScopedAlignedAlloc";
	static constexpr const wchar_t* ResizeName = L"ScopedAlignedAlloc::Resize";
	static void* Allocate(size_t bytes) { return HostSys::AlignedMalloc(bytes, 16); }
	static void* Reallocate(void* block, size_t bytes) { return HostSys::AlignedRealloc(block, bytes, 16); }
	static void Free(void* block) { HostSys::AlignedFree(block); }
};

template <typename T>
using ScopedAlloc = ScopedHeapAlloc<T, ScopedMallocHeap>;
template <typename T>
using ScopedAlignedAlloc = ScopedHeapAlloc<T, ScopedAlignedHeap>;

// One object, deleted through its virtual destructor.
template <typename T>
class UniquePtr
{
	T* m_ptr;

public:
	explicit UniquePtr(T* ptr = nullptr) : m_ptr(ptr) {}
	UniquePtr(const UniquePtr&) = delete;
	UniquePtr& operator=(const UniquePtr&) = delete;
	~UniquePtr() { Delete(); }

	// Clears the member before deleting, so a destructor that looks back finds null.
	void Delete()
	{
		T* doomed = m_ptr;
		m_ptr = nullptr;
		delete doomed;
	}
	void Reassign(T* ptr)
	{
		if (ptr == m_ptr)
			return;
		Delete();
		m_ptr = ptr;
	}
	T* DetachPtr()
	{
		T* p = m_ptr;
		m_ptr = nullptr;
		return p;
	}
	T* GetPtr() const { return m_ptr; }
	T* operator->() const { return m_ptr; }
	T& operator*() const { return *m_ptr; }
	explicit operator bool() const { return m_ptr != nullptr; }
};

// An array, deleted as an array.
template <typename T>
class ScopedArray
{
	T* m_array;

public:
	explicit ScopedArray(T* array = nullptr) : m_array(array) {}
	explicit ScopedArray(size_t count) : m_array(new T[count]) {}
	ScopedArray(const ScopedArray&) = delete;
	ScopedArray& operator=(const ScopedArray&) = delete;
	~ScopedArray() { Delete(); }

	void Delete()
	{
		T* doomed = m_array;
		m_array = nullptr;
		delete[] doomed;
	}
	void Reassign(T* array)
	{
		if (array == m_array)
			return;
		Delete();
		m_array = array;
	}
	T* GetPtr() const { return m_array; }
	T& operator[](size_t idx) const { return m_array[idx]; }
};
