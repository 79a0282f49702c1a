// SIF DMA: SIF0 (IOP to EE) and SIF1 (EE to IOP), each an EE DMA channel (5, 6) and an IOP DMA
// channel (9, 10) joined by a 128-word FIFO. Both halves run back to back in one loop until
// neither can go on; only the end interrupts are delayed. SIF2 (EE channel 7) completes at once.
#pragma once

#include <cstddef>
#include <cstdint>

class FreezeStream;

struct SifWordFifo
{
	static constexpr uint32_t Size = 128;

	uint32_t data[Size];
	uint32_t readPos;
	uint32_t writePos;
	uint32_t count;

	uint32_t Free() const { return Size - count; }
	// Copy n words out of or into the FIFO (n < 1 does nothing); callers keep n within the count
	// or the free space.
	void Read(uint32_t* dest, int32_t n);
	void Write(const uint32_t* src, int32_t n);
	// Moves the write position and the count on by n words without writing them.
	void Skip(uint32_t n);
};

// One channel's state, also its savestate layout.
struct SifChannelState
{
	SifWordFifo fifo;
	uint8_t eeEnd;        // the EE side has seen its last tag
	uint8_t eeBusy;
	uint8_t eePad[2];
	uint32_t eeCycles;    // quadwords moved by the EE side
	uint8_t iopEnd;
	uint8_t iopBusy;
	uint8_t iopPad[2];
	uint32_t iopCycles;   // words / 4 per IOP data step
	uint32_t iopCounter;  // words left in the current IOP block
	uint32_t iopTag[4];   // word 0: address (bits 0-23), bit 30 end, bit 31 interrupt; word 1: count
};
static_assert(sizeof(SifChannelState) == 560, "SIF state is part of the savestate");
static_assert(offsetof(SifChannelState, eeEnd) == 524 && offsetof(SifChannelState, eeCycles) == 528 &&
		offsetof(SifChannelState, iopEnd) == 532 && offsetof(SifChannelState, iopCycles) == 536 &&
		offsetof(SifChannelState, iopCounter) == 540 && offsetof(SifChannelState, iopTag) == 544,
	"SIF state layout");

extern SifChannelState sif0State;
extern SifChannelState sif1State;

// IOP DMA channel registers in the IOP register image.
enum : uint32_t
{
	IopSif0Madr = 0x1F801520,
	IopSif1Madr = 0x1F801530,
	IopDmaTadr = 0xC,
};

// EE-side starts (channels 5, 6, 7).
void dmaSif0();
void dmaSif1();
void dmaSif2();
// IOP-side starts (channels 9, 10).
void sif0Run();
void sif1Run();
// The IOP DMA unit's names for them.
void sif0IopDmaStart();
void sif1IopDmaStart();

// The halves; each returns whether it moved the transfer on.
bool sif0IopTransfer();
bool sif0EeTransfer();
bool sif1EeTransfer();
bool sif1IopTransfer();
void sif0IopReadTag();
void sif0IopWriteFifo();
void sif0IopEnd();
void sif0EeReadTag();
void sif0EeReadFifo();
void sif0EeEnd();
void ProcessEETag();
void sif1EeWriteFifo();
void sif1EeEnd();
void sif1IopReadTag();
void sif1IopReadFifo();
void sif1IopEnd();

void sif0ResetState();
void sif1ResetState();
void sbusClearSifFlags();

void sifReset();
void sifClearState(SifChannelState& state);
// The "SIFdma" savestate section.
void sifFreeze(FreezeStream& stream);
