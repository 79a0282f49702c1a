// The two private heaps of GUI toolkit objects and string buffers, each created on first use
// with 2 MB and no maximum.
#pragma once

#include "Utilities/PlatformLayer.h"

#include <cstddef>

namespace PrivateHeap
{
extern HostSys::HeapHandle objectHeap;
extern HostSys::HeapHandle stringHeap;

constexpr size_t InitialHeapSize = 0x200000;

void CreateObjectHeap();
void CreateStringHeap();

void* AllocObject(size_t size);
void* ReallocObject(void* block, size_t size); // allocates when block is null
void FreeObject(void* block);

void* AllocString(size_t size);
void* ReallocString(void* block, size_t size);
void Free(void* block);
// A copy of text with its terminator in the string heap; null for null or when there is no room.
wchar_t* DupString(const wchar_t* text);
} // namespace PrivateHeap

// Base for classes of ours whose objects live in the object heap (the toolkit's own classes
// allocate through the global operator new and cannot be redirected).
struct ObjectHeapAllocated
{
	static void* operator new(size_t size);
	static void operator delete(void* block);
};
