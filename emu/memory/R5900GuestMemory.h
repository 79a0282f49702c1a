// Bounded reads of guest memory for the kernel services (debug channel): through the physical
// page map or the DMA address rules, never past a page or region and never from a handler page.
#pragma once

#include <cstddef>
#include <cstdint>

// Host bytes behind a physical address and the bytes left in its page; null when the page has
// no memory (a handler page).
uint8_t* eePhysHostPointer(uint32_t paddr, uint32_t& pageLeft);

// Reads count words at a physical address; false when a word lies on a page without memory.
bool eePhysReadWords(uint32_t paddr, uint32_t* words, uint32_t count);
// Writes one word at a physical address; false when its page has no memory.
bool eePhysWriteWord(uint32_t paddr, uint32_t value);
// Copies a zero-terminated string of at most max - 1 bytes; the bytes copied (no terminator
// added). Stops at a page without memory.
size_t eePhysReadString(uint32_t paddr, char* dest, size_t max);
// Copies up to count bytes from an address as DMA sees it (bit 31: scratchpad; main RAM; the
// zero area; else the physical page map); stops at the end of the region. The bytes copied.
size_t eeDmaReadBytes(uint32_t address, char* dest, size_t count);
