// The private heaps: handles start invalid and are created by the first allocation site.
#include "Utilities/PrivateHeap.h"

#include <cwchar>
#include <new>

namespace PrivateHeap
{
// Keeps objects and strings in two separate heaps. The allocating, reallocating and freeing
// functions first make sure their heap exists and then forward the request to it. A block must
// return to the heap it came from: AllocObject pairs with FreeObject, AllocString with Free.
// Classes derived from ObjectHeapAllocated reach the object heap through their operator new and
// delete.
HostSys::HeapHandle objectHeap = HostSys::InvalidHeap;
HostSys::HeapHandle stringHeap = HostSys::InvalidHeap;

// Not locked: the first allocation happens on the main thread during start-up.
static void createHeap(HostSys::HeapHandle& heap)
{
	if (heap == HostSys::InvalidHeap)
		heap = HostSys::HeapCreate(0, InitialHeapSize, 0);
}

void CreateObjectHeap()
{
	createHeap(objectHeap);
}

void CreateStringHeap()
{
	createHeap(stringHeap);
}

void* AllocObject(size_t size)
{
	CreateObjectHeap();
	return HostSys::HeapAlloc(objectHeap, 0, size);
}

void* ReallocObject(void* block, size_t size)
{
	CreateObjectHeap();
	// A null block makes this a plain allocation, as with realloc.
	return block ? HostSys::HeapReAlloc(objectHeap, 0, block, size) : HostSys::HeapAlloc(objectHeap, 0, size);
}

void FreeObject(void* block)
{
	CreateObjectHeap();
	HostSys::HeapFree(objectHeap, 0, block);
}

void* AllocString(size_t size)
{
	CreateStringHeap();
	return HostSys::HeapAlloc(stringHeap, 0, size);
}

void* ReallocString(void* block, size_t size)
{
	CreateStringHeap();
	return block ? HostSys::HeapReAlloc(stringHeap, 0, block, size) : HostSys::HeapAlloc(stringHeap, 0, size);
}

void Free(void* block)
{
	CreateStringHeap();
	HostSys::HeapFree(stringHeap, 0, block);
}

// The caller owns the copy and releases it with Free. The result is null for a null text or a
// failed allocation.
wchar_t* DupString(const wchar_t* text)
{
	if (!text)
		return nullptr;
	const size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
	wchar_t* copy = static_cast<wchar_t*>(AllocString(bytes));
	if (copy)
		std::wmemcpy(copy, text, bytes / sizeof(wchar_t));
	return copy;
}
} // namespace PrivateHeap

void* ObjectHeapAllocated::operator new(size_t size)
{
	void* block = PrivateHeap::AllocObject(size);
	// A throwing operator new may not return null, so failure has to become an exception.
	if (!block)
		throw std::bad_alloc();
	return block;
}

void ObjectHeapAllocated::operator delete(void* block)
{
	PrivateHeap::FreeObject(block);
}
