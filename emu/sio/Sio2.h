// The SIO2 controller: a table of command descriptors, command bytes in through the FIFO or IOP
// DMA channel 11, answer bytes out through the FIFO or channel 12.
#pragma once

#include <cstddef>
#include <cstdint>

class FreezeStream;

enum : uint32_t
{
	Sio2BufferSize = 0x2100,
	Sio2Ch11Madr = 0x1f801540,
	Sio2Ch11Chcr = 0x1f801548,
	Sio2Ch12Madr = 0x1f801550,
	Sio2Ch12Chcr = 0x1f801558,
};

// Saved as it lies in memory ("sio2" section).
struct Sio2State
{
	uint32_t recv1;
	uint32_t send1[4];
	uint32_t send2[4];
	uint32_t reserved24;
	uint32_t param[16];
	uint32_t pendingResult;
	int32_t recvCount;
	uint8_t reserved70[36];
	uint32_t ctrl;
	uint32_t intr;
	uint32_t reg8278;
	uint32_t reg827c;
	int32_t readPos;
	uint32_t reservedA8;
	uint32_t cmdIndex;
	uint32_t cmdLength;
	uint8_t buffer[Sio2BufferSize];
};
static_assert(sizeof(Sio2State) == 8628, "Sio2State is part of the savestate");
static_assert(offsetof(Sio2State, ctrl) == 0x94 && offsetof(Sio2State, buffer) == 0xb4, "");

extern Sio2State sio2;

uint8_t sio2FifoOut();
void sio2FifoIn(uint8_t value);
uint32_t sio2Read32(uint32_t addr);
void sio2Write32(uint32_t addr, uint32_t value);
void sio2WriteCtrl(uint32_t value);
uint32_t sio2ReadRecv3();
void sio2DmaCh11Done();
void sio2DmaCh12Done();
void iopDmaSio2Write(uint32_t madr, uint32_t bcr, uint32_t chcr);
void iopDmaSio2Read(uint32_t madr, uint32_t bcr, uint32_t chcr);
void sio2Freeze(FreezeStream& freezer);
// The descriptor whose bytes are being sent (the one before cmdIndex; the first at index 0).
uint32_t sio2CurrentDescriptor();
