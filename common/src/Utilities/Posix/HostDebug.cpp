// Platform layer: debugger output (standard error), last host error, thread-local keys,
// aligned blocks and private heaps over the C runtime.
#include "Utilities/PlatformLayer.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <malloc.h>
#include <new>
#include <pthread.h>

namespace HostSys
{
// Implements host services on top of the C runtime and pthreads: debug text, error text,
// thread-local keys, aligned blocks and heaps. Debug text goes to a replaceable stream, standard
// error by default. A heap here is only a byte counter with an optional limit; its blocks come
// from malloc. Charges and refunds both use malloc_usable_size, so a block must be resized and
// freed through the heap that allocated it.
bool IsDebuggerOutputAvailable()
{
	return true;
}

namespace
{
std::atomic<std::FILE*> debugOut{nullptr};
}

// Passing null returns the output to standard error. The stream is not owned here, so it must stay
// open while it is set.
void SetDebuggerOutputStream(std::FILE* stream)
{
	debugOut.store(stream);
}

void WriteDebuggerOutput(const wchar_t* text)
{
	std::FILE* const out = debugOut.load() ? debugOut.load() : stderr;
	// Written as UTF-8 whatever the locale; the stream lock keeps one call's chunks together.
	char buf[512];
	size_t n = 0;
	// Not cancelled inside the stream lock, which unwinding would leave taken.
	int cancelState = 0;
	pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
	flockfile(out);
	for (const wchar_t* p = text; *p; ++p)
	{
		// One character needs up to four bytes. At n = 508 four still fit in the 512; above that
		// the buffer is written out first, so no sequence is split between chunks.
		if (n > sizeof(buf) - 4)
		{
			fwrite(buf, 1, n, out);
			n = 0;
		}
		const uint32_t c = uint32_t(*p);
		if (c < 0x80)
			buf[n++] = char(c);
		else if (c < 0x800)
		{
			buf[n++] = char(0xC0 | (c >> 6));
			buf[n++] = char(0x80 | (c & 0x3F));
		}
		else if (c < 0x10000)
		{
			// Three-byte form: 0x20AC yields E2, 82, AC, from its top 4, middle 6 and low 6 bits.
			buf[n++] = char(0xE0 | (c >> 12));
			buf[n++] = char(0x80 | ((c >> 6) & 0x3F));
			buf[n++] = char(0x80 | (c & 0x3F));
		}
		else
		{
			buf[n++] = char(0xF0 | ((c >> 18) & 0x07));
			buf[n++] = char(0x80 | ((c >> 12) & 0x3F));
			buf[n++] = char(0x80 | ((c >> 6) & 0x3F));
			buf[n++] = char(0x80 | (c & 0x3F));
		}
	}
	fwrite(buf, 1, n, out);
	fflush(out);
	funlockfile(out);
	// Restores the caller's own state, which may already have been disabled.
	pthread_setcancelstate(cancelState, nullptr);
}

int LastErrorCode()
{
	return errno;
}

bool ErrorCodeText(int code, wchar_t* dest, size_t destChars)
{
	if (destChars == 0)
		return false;
	char buf[512];
	// GNU strerror_r returns the text, which may not be buf.
	const char* text = strerror_r(code, buf, sizeof(buf));
	// glibc answers unknown codes with "Unknown error" and the number; that counts as no text, so
	// the caller gets false and dest is untouched.
	if (!text || !*text || std::strncmp(text, "Unknown error", 13) == 0)
		return false;
	// In a wide format, %s takes a multibyte string and converts it by the current locale.
	std::swprintf(dest, destChars, L"%s", text);
	dest[destChars - 1] = 0;
	return true;
}

// The key is written only on success. The destructor, if given, runs at thread exit for each
// thread whose value is not null.
bool CreateTlsKey(TlsKey& key, void (*destructor)(void*))
{
	pthread_key_t k;
	if (pthread_key_create(&k, destructor) != 0)
		return false;
	key = TlsKey(k);
	return true;
}

void DeleteTlsKey(TlsKey key)
{
	pthread_key_delete(pthread_key_t(key));
}

void* GetTlsValue(TlsKey key)
{
	return pthread_getspecific(pthread_key_t(key));
}

void SetTlsValue(TlsKey key, void* value)
{
	pthread_setspecific(pthread_key_t(key), value);
}

// posix_memalign wants a power of two that is a multiple of the pointer size, so small alignments
// are raised; larger ones must already be powers of two. A size of zero still yields a distinct
// block that can be freed.
void* AlignedMalloc(size_t size, size_t align)
{
	void* block = nullptr;
	if (align < sizeof(void*))
		align = sizeof(void*);
	if (posix_memalign(&block, align, size ? size : 1) != 0)
		return nullptr;
	return block;
}

// realloc would not keep the alignment, so a new block is made and the contents copied. On failure
// the old block stays valid and still belongs to the caller.
void* AlignedRealloc(void* block, size_t size, size_t align)
{
	if (!block)
		return AlignedMalloc(size, align);
	void* moved = AlignedMalloc(size, align);
	if (!moved)
		return nullptr;
	const size_t old = malloc_usable_size(block);
	// The old size is the usable size, which may exceed what was requested, so the copy is capped
	// at the new size.
	std::memcpy(moved, block, old < size ? old : size);
	std::free(block);
	return moved;
}

void AlignedFree(void* block)
{
	std::free(block);
}

struct HostHeap
{
	size_t maximumSize; // 0: growable
	std::atomic<size_t> inUse{0};
};

HeapHandle HeapCreate(unsigned flags, size_t initialSize, size_t maximumSize)
{
	HostHeap* heap = new (std::nothrow) HostHeap;
	if (!heap)
		return InvalidHeap;
	heap->maximumSize = maximumSize;
	return heap;
}

// Charges size bytes to the heap; false when a fixed-size heap has no room.
static bool heapCharge(HostHeap* heap, size_t size)
{
	// Adding first and checking the returned total lets concurrent callers each see the others'
	// charges, so two of them cannot both claim the last room.
	const size_t now = heap->inUse.fetch_add(size) + size;
	if (heap->maximumSize && now > heap->maximumSize)
	{
		heap->inUse.fetch_sub(size);
		return false;
	}
	return true;
}

void* HeapAlloc(HeapHandle heap, unsigned flags, size_t size)
{
	if (!heap || heap == InvalidHeap)
		return nullptr;
	void* block = std::malloc(size ? size : 1);
	if (!block)
		return nullptr;
	// The block must exist before its usable size is known, so the limit is checked after malloc
	// and the block given back if it does not fit.
	if (!heapCharge(heap, malloc_usable_size(block)))
	{
		std::free(block);
		return nullptr;
	}
	return block;
}

void* HeapReAlloc(HeapHandle heap, unsigned flags, void* block, size_t size)
{
	if (!heap || heap == InvalidHeap)
		return nullptr;
	if (!block)
		return HeapAlloc(heap, flags, size);
	const size_t old = malloc_usable_size(block);
	// For a limited heap, growth is reserved before realloc, because afterwards the old block may
	// be gone and a refusal would come too late.
	if (heap->maximumSize && size > old && !heapCharge(heap, size - old))
		return nullptr; // the old block stays valid
	void* moved = std::realloc(block, size ? size : 1);
	if (!moved)
	{
		if (heap->maximumSize && size > old)
			heap->inUse.fetch_sub(size - old);
		return nullptr;
	}
	const size_t now = malloc_usable_size(moved);
	// The provisional reservation is swapped for real sizes. Growing from 24 usable bytes to a
	// request of 100 reserves 76; if the new block has 104, the count goes -76, +104, -24, a net
	// rise of 80.
	if (heap->maximumSize && size > old)
		heap->inUse.fetch_sub(size - old);
	heap->inUse.fetch_add(now);
	heap->inUse.fetch_sub(old);
	return moved;
}

bool HeapFree(HeapHandle heap, unsigned flags, void* block)
{
	if (!heap || heap == InvalidHeap)
		return false;
	if (block)
	{
		// Measured before the free, since the size cannot be asked of a released block.
		heap->inUse.fetch_sub(malloc_usable_size(block));
		std::free(block);
	}
	return true;
}

bool HeapDestroy(HeapHandle heap)
{
	if (!heap || heap == InvalidHeap)
		return false;
	delete heap;
	return true;
}
}
