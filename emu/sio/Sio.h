// The SIO byte protocol of the controller ports: a mode machine that hands each byte to the pad,
// multitap, infrared or memory-card routine and prepares the packet's answer in a 256-byte buffer.
#pragma once

#include <cstddef>
#include <cstdint>

class FreezeStream;
struct McdComponent;

// Saved as it lies in memory (the first 284 bytes of the "sio" section).
struct SioState
{
	uint16_t statReg;   // "SIO STAT": 1 tx ready, 2 rx ready, 4 tx empty, 0x200 irq
	uint16_t modeReg;
	uint16_t ctrlReg;
	uint16_t baudReg;
	uint32_t transferCount;
	uint32_t lastResult;
	uint8_t buf[256];
	uint8_t ret;
	uint8_t cmd;
	uint16_t bufCount;
	uint16_t packetSize;
	uint8_t port;
	uint8_t slot[2];
	uint8_t padding[3];
};
static_assert(sizeof(SioState) == 284, "SioState is part of the savestate");
static_assert(offsetof(SioState, ret) == 0x110 && offsetof(SioState, slot) == 0x117, "");

enum SioMode : uint32_t
{
	SioModeStart = 0,
	SioModePad = 1,
	SioModeMultitap = 2,
	SioModeInfrared = 3,
	SioModeMemcard = 4,
	SioModeMemcardXor = 5,
	SioModeMemcardErase = 6,
	SioModeMemcardWrite = 7,
	SioModeMemcardRead = 8,
	SioModeMemcardSector = 9,
	SioModeMemcardPsx = 10,
	SioModeIgnore = 11,
};

// One memory-card slot as the protocol sees it.
struct SioMcdSlot
{
	uint8_t term;
	uint8_t addrValid;
	uint32_t sector;
	uint32_t transferAddr;
	uint8_t statusFlag;
	uint8_t port;
	uint8_t slot;
	uint32_t ejectCountdown;
	uint64_t lastAccessMs;
};

extern SioState sio;
extern uint32_t sioMode;
extern SioMcdSlot sioMcdSlots[2][4];
extern SioMcdSlot* currentCard;
extern uint8_t sioSavedBufCount[2];
// The memory-card component the protocol talks to (null: every card is absent).
extern McdComponent* sioMcd;
// Host local time in milliseconds (replaceable for tests).
extern uint64_t (*sioHostTimeMs)();

uint8_t sioReadData();
void sioWriteData(uint8_t value);
uint16_t sioReadStat();
uint16_t sioReadMode();
uint16_t sioReadCtrl();
uint16_t sioReadBaud();
void sioWriteMode(uint16_t value);
// Control write with its effects (port select, acknowledge, reset), as SIO2 uses it.
void sioWriteCtrl(uint16_t value);
// The "SIO CTRL" register write: stored only.
void sioStoreCtrl(uint16_t value);
void sioWriteBaud(uint16_t value);
void sioResetState();
void sioFreeze(FreezeStream& freezer);

// Shared with the memory-card protocol.
void sioIrq();
void sioAnswerAbsent();
// Bounded access to the answer buffer: indices past its end are dropped / read as 0xFF.
inline void sioBufSet(uint32_t index, uint8_t value)
{
	if (index < sizeof(sio.buf))
		sio.buf[index] = value;
}
inline uint8_t sioBufGet(uint32_t index)
{
	return index < sizeof(sio.buf) ? sio.buf[index] : 0xFF;
}

// Memory-card protocol.
void sioSelectMemcard();
void sioWriteMemcard(uint8_t value);
void sioWriteMemcardXor(uint8_t value);
void memcardErase(uint8_t value);
void memcardWrite(uint8_t value);
void memcardRead(uint8_t value);
void sioWriteMemcardSector(uint8_t value);
void sioWriteMemcardPsx(uint8_t value);
void sioMemcardTerminate();
uint8_t mcdXorBytes(const uint8_t* data, uint32_t length);
void sioForceAutoEjectAll();
void sioResetMemcardSlots();
