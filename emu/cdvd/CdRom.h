// The PS1-mode CD-ROM controller: four byte registers at 0x1f801800-0x1f801803, command and
// sector interrupts (IOP events 17 and 18, IRQ 2) and DMA channel 3.
#pragma once

#include <cstddef>
#include <cstdint>

class FreezeStream;

enum : uint32_t
{
	CdromSectorBytes = 2352,
	CdromSectorTime = 41962,  // IOP cycles of one sector at single speed
	CdromReadAck = 250,       // queued code of the read acknowledge
};

// Saved as it lies in memory ("cdrom" section).
struct CdromState
{
	uint8_t dataReady;
	uint8_t reserved1;
	uint8_t irqEnable;
	uint8_t reserved3;
	uint8_t ctrl;            // bits 0-1 index, bit 7 busy
	uint8_t cause;           // 0 none, 1 data ready, 2 complete, 3 acknowledge, 5 disc error
	uint8_t status;          // drive status: 1 error, 2 motor on, 0x20 reading, 0x80 playing
	uint8_t sector[CdromSectorBytes];  // header (4), subheader (8), data
	uint8_t pad2359;
	uint32_t cursor;         // offset of the next data byte in sector
	uint8_t prevPos[3];      // BCD
	uint8_t reserved2367;
	uint8_t param[8];
	uint8_t result[8];
	uint8_t paramCount;
	uint8_t paramIndex;
	uint8_t resultCount;
	uint8_t resultIndex;
	uint8_t resultReady;
	uint8_t cmd;
	uint8_t dataState;       // 0xFF started, 0 sector ready, 1 FIFO armed
	uint8_t pad2391;
	uint32_t reading;        // 0 idle, 1 ReadN, 2 ReadS
	uint8_t trackRange[2];
	uint8_t trackStart[3];
	uint8_t reserved2401;
	uint8_t position[4];     // decimal minute, second, frame, 0
	uint8_t seekPosition[4];
	uint8_t track;
	uint8_t pad2411;
	uint32_t playing;
	uint32_t currentTrack;
	uint32_t mode;
	uint32_t file;
	uint32_t channel;
	uint32_t audioEnable;
	uint32_t reserved2436;
	int32_t readResult;
	uint32_t readRequested;
	uint8_t reserved2448[32800];
	uint32_t initialised;
	uint8_t queuedCode;
	uint8_t pad35253[3];
	uint32_t queuedDelay;
	uint8_t reserved35260[4088];
};
static_assert(sizeof(CdromState) == 39348, "CdromState is part of the savestate");
static_assert(offsetof(CdromState, cursor) == 2360 && offsetof(CdromState, reading) == 2392, "");
static_assert(offsetof(CdromState, readResult) == 2440 && offsetof(CdromState, initialised) == 35248, "");
static_assert(offsetof(CdromState, queuedDelay) == 35256, "");

extern CdromState cdrom;
extern uint32_t cdromSectorTime;

uint8_t cdromReadStatus();
uint8_t cdromReadResponse();
uint8_t cdromReadData();
uint8_t cdromReadIrqFlags();
void cdromWriteStatus(uint8_t value);
void cdromWriteCommand(uint8_t value);
void cdromWriteParam(uint8_t value);
void cdromWriteAck(uint8_t value);
void cdromResetState();
void cdromCommandIrq();
void cdromReadIrq();
void cdromQueueIrq(uint8_t code, uint32_t delay);
void cdromReadTrack();
void iopDmaCdromTransfer(uint32_t madr, uint32_t bcr, uint32_t chcr);
void cdromFreeze(FreezeStream& freezer);

// Sector number of a decimal minute, second, frame.
inline uint32_t cdromMsfToLsn(uint32_t m, uint32_t s, uint32_t f)
{
	return m * 4500 + s * 75 + f - 150;
}
