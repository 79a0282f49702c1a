// The IOP DMA controller: channel start test, completion interrupts, the interrupt register write
// rules and the transfers of the SPU2, ordering-table and DEV9 channels.
#pragma once

#include <cstdint>

constexpr uint32_t IopDmaBusy = 0x01000000;

// Register addresses of channel n (0-12).
inline uint32_t iopDmaChannelBase(uint32_t n)
{
	return n < 7 ? 0x1f801080 + 16 * n : 0x1f801500 + 16 * (n - 7);
}
inline uint32_t iopDmaMadr(uint32_t n) { return iopDmaChannelBase(n); }
inline uint32_t iopDmaBcr(uint32_t n) { return iopDmaChannelBase(n) + 4; }
inline uint32_t iopDmaChcr(uint32_t n) { return iopDmaChannelBase(n) + 8; }

// Run after a 16- or 32-bit CHCR write of channel n has been stored.
void iopDmaStartTest(uint32_t n);

void iopDmaRaiseIrq(uint32_t n);   // channels 0-6
void iopDmaRaiseIrq2(uint32_t k);  // channel 7 + k

// "DMA ICR"/"DMA ICR2" writes: at the register (high = false) or at register + 2 (high = true).
void iopDmaWriteIcr(uint32_t regAddr, uint32_t value, bool high);

void iopDmaSpu2Transfer(uint32_t madr, uint32_t bcr, uint32_t chcr, int core,
	void (*write)(uint16_t*, uint32_t), void (*read)(uint16_t*, uint32_t));
void iopDmaOtcTransfer(uint32_t madr, uint32_t bcr, uint32_t chcr);
void iopDmaDev9Transfer(uint32_t madr, uint32_t bcr, uint32_t chcr);

// Completion callbacks for the SPU2 plugin; safe from any thread (folded in by the event test).
void spu2Dma4Done();
void spu2Dma7Done();
// The completion work itself (core thread): channel 4 or 7.
void iopDmaSpu2Finish(uint32_t channel);
