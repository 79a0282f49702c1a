// DMA channel 2: GIF data from EE memory into PATH3 in normal, chain or MFIFO mode (the ring that
// the fromSPR channel fills), driven by EE event sources 2 and 11.
#pragma once

#include <cstdint>

class FreezeStream;

struct GifDmaState
{
	uint32_t mfifoFlags;  // bit 0 chain complete, bit 1 last tag ends the chain, bit 4 ring empty
	uint32_t reserved;
	uint8_t endPending;   // the current block is the last one
	uint32_t cycles;      // cost of the current step
	// Not saved.
	uint32_t stallCycles; // cycles of a step stopped by stall control
	uint32_t mfifoCycles;
};
extern GifDmaState gifDma;

namespace GifMfifo
{
constexpr uint32_t Complete = 1u << 0;
constexpr uint32_t LastTag = 1u << 1;
constexpr uint32_t Empty = 1u << 4;
}

void gifDmaStart();
void gifInterrupt();
void gifDmaInterrupt();
void gifMfifoInterrupt();
void gifMfifoTransfer(uint32_t count);
uint32_t gifTransferChunk(const uint8_t* data, uint32_t qwc);
void incGifAddr(uint32_t n);
bool gifCanDoPath3OrWait(uint32_t source);
void gifDmaFreeze(FreezeStream& stream);

// Tags read in one event before the chain walk gives way (empty blocks cost no data time).
constexpr uint32_t GifDmaTagsPerEvent = 64;
