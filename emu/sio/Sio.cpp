// The SIO byte machine: device selection, pads, multitap and infrared. Memory-card modes live in
// SioMemcard.cpp.
#include "sio/Sio.h"
#include "System/Base/Config.h"

#include "System/Base/FreezeStream.h"
#include "iop/IopHw.h"
#include "sio/MemcardFile.h"
#include "sio/PadPlugin.h"
#include "sio/Sio2.h"
#include "sio/SioOptions.h"

#include "Utilities/Console.h"

#include <cstring>

SioState sio;
uint32_t sioMode;
SioMcdSlot sioMcdSlots[2][4];
SioMcdSlot* currentCard = &sioMcdSlots[0][0];
// Packet position of each port, parked here while the other port is selected.
uint8_t sioSavedBufCount[2];
McdComponent* sioMcd;

// The 0x200 status bit stays set until a control write with bit 0x10 acknowledges it or a reset
// rewrites the status.
void sioIrq()
{
	sio.statReg |= 0x200;
	iopHwReg32(IopHwIreg) |= 0x80;
}

static void sioAnswerReady()
{
	sio.statReg = (sio.statReg & ~4) | 2;
}

// The ignore mode makes the rest of the packet do nothing. The status bits are left alone, so with
// receive-ready clear sioReadData hands out the 0 in ret.
void sioAnswerAbsent()
{
	sio.ret = 0;
	sio2.recv1 = 0x1D100;
	std::memset(sio.buf, 0, sizeof(sio.buf));
	sioMode = SioModeIgnore;
}

// Fills the whole buffer with 0xFF, so callers must store their own answer bytes after this call,
// not before.
static void sioAnswerDevice()
{
	sio.ret = 0xFF;
	sio2.recv1 = 0x1100;
	sioAnswerReady();
	std::memset(sio.buf, 0xFF, sizeof(sio.buf));
}

static void sioUnknownCommand(const char* routine, uint8_t value)
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("%s cmd: %02X??\n", routine, value);
}

static void sioWriteStart(uint8_t value)
{
	const uint32_t length = (sio2CurrentDescriptor() >> 18) & 0x1ff;
	// Holds the index of the last answer byte, not the length: 5 gives 4. A length of 0 stays 0
	// instead of wrapping to 65535.
	sio.packetSize = uint16_t(length ? length - 1 : 0);
	switch (value)
	{
		case 0x01: sioMode = SioModePad; break;
		case 0x21: sioMode = SioModeMultitap; break;
		case 0x61: sioMode = SioModeInfrared; break;
		case 0x81: sioMode = SioModeMemcard; break;
		default:
			sioUnknownCommand("sioWriteStart", value);
			sioAnswerAbsent();
			break;
	}
	// The selecting byte is dispatched again in the mode just chosen, so the device routine sees
	// it as its first byte. The mode is no longer SioModeStart by then, which ends the recursion
	// after one level.
	sioWriteData(value);
}

static void sioWritePadByte(uint8_t value)
{
	if (sio.bufCount == 0)
	{
		sioAnswerDevice();
		sio.buf[0] = padPlugin.PADstartPoll(sio.port + 1);
	}
	else
	{
		// The position is not advanced here; sioReadData does that, so each answer lands where the
		// next read looks.
		sioBufSet(sio.bufCount, padPlugin.PADpoll(value));
	}
	sioIrq();
}

static uint8_t sioMultitapCmd;

static void sioWriteMultitap(uint8_t value)
{
	switch (sio.bufCount)
	{
		case 0:
			if (!g_emuConfig.IsMultitapEnabled(sio.port))
			{
				sioAnswerAbsent();
				break;
			}
			sioAnswerDevice();
			sio.buf[1] = 0x80;
			sio.buf[2] = 0x5A;
			break;
		case 1:
			sioMultitapCmd = value;
			if (value == 0x12 || value == 0x13)
			{
				sio.buf[3] = 0x04;
				sio.buf[4] = 0x00;
				sio.buf[5] = 0x5A;
			}
			else if (value == 0x21 || value == 0x22)
			{
				// Placeholders until the parameter byte arrives: the next step replaces byte 5 for
				// both commands, and byte 6 too for 0x21.
				sio.buf[3] = sio.buf[4] = sio.buf[5] = 0x00;
				sio.buf[6] = 0x5A;
			}
			else
			{
				sioUnknownCommand("sioWriteMultitap", value);
				std::memset(&sio.buf[3], 0, 4);
			}
			break;
		case 2:
			if (sioMultitapCmd == 0x21)
			{
				// The slot is stored even when the plugin refuses it or exports no PADsetSlot;
				// only the answer differs. For value 2 the plugin is asked for slot 3, and the
				// reply is 2, 0x5A if accepted or 0xFF, 0x66 if not.
				sio.slot[sio.port] = value;
				const bool accepted = padPlugin.PADsetSlot && padPlugin.PADsetSlot(sio.port + 1, value + 1);
				sio.buf[5] = accepted ? value : 0xFF;
				sio.buf[6] = accepted ? 0x5A : 0x66;
			}
			else if (sioMultitapCmd == 0x22)
			{
				sio.slot[sio.port] = value;
				sio.buf[5] = value;
			}
			break;
		default:
			break;
	}
	sioIrq();
}

static void sioWriteInfrared(uint8_t)
{
	sioAnswerDevice();
	sioIrq();
	sioMode = SioModeIgnore;
}

void sioWriteData(uint8_t value)
{
	// The card routines need the component; without it every card is absent.
	if (sioMode >= SioModeMemcard && sioMode <= SioModeMemcardPsx && sioMode != SioModeMemcard && !sioMcd)
		sioAnswerAbsent();
	switch (sioMode)
	{
		case SioModeStart: sioWriteStart(value); break;
		case SioModePad: sioWritePadByte(value); break;
		case SioModeMultitap: sioWriteMultitap(value); break;
		case SioModeInfrared: sioWriteInfrared(value); break;
		case SioModeMemcard: sioWriteMemcard(value); break;
		case SioModeMemcardXor: sioWriteMemcardXor(value); break;
		case SioModeMemcardErase: memcardErase(value); break;
		case SioModeMemcardWrite: memcardWrite(value); break;
		case SioModeMemcardRead: memcardRead(value); break;
		case SioModeMemcardSector: sioWriteMemcardSector(value); break;
		case SioModeMemcardPsx: sioWriteMemcardPsx(value); break;
		default: break;
	}
}

uint8_t sioReadData()
{
	if (!(sio.statReg & 2))
		return sio.ret;
	// A restarted packet (position 0xFFFF) or a guest-sized packet may point past the buffer.
	if (sio.bufCount >= sizeof(sio.buf))
	{
		sio.bufCount = 0;
		return 0xFF;
	}
	const uint8_t value = sio.buf[sio.bufCount];
	// With packetSize 4 the fifth read still returns buf[4], but it swaps receive-ready for
	// transmit-empty, so later reads return ret.
	if (sio.bufCount == sio.packetSize)
		sio.statReg = (sio.statReg & ~2) | 4;
	sio.bufCount++;
	return value;
}

uint16_t sioReadStat() { return sio.statReg; }
uint16_t sioReadMode() { return sio.modeReg; }
uint16_t sioReadCtrl() { return sio.ctrlReg; }
uint16_t sioReadBaud() { return sio.baudReg; }
void sioWriteMode(uint16_t value) { sio.modeReg = value; }
void sioStoreCtrl(uint16_t value) { sio.ctrlReg = value; }
void sioWriteBaud(uint16_t value) { sio.baudReg = value; }

void sioWriteCtrl(uint16_t value)
{
	// The position must be saved under the old port before bit 13 selects the new one. The last
	// line then resumes the new port where it stopped, or at 0 after a reset.
	sioSavedBufCount[sio.port & 1] = uint8_t(sio.bufCount);
	sio.port = (value >> 13) & 1;
	sio.ctrlReg = value & ~0x10;
	if (value & 0x10)
		sio.statReg &= ~0x200;
	// The test runs on the value without its acknowledge bit, so writing just 0x10 resets as well,
	// while 0x2000 only selects port 1.
	if ((sio.ctrlReg & 0x40) || sio.ctrlReg == 0)
	{
		sioMode = SioModeStart;
		sioSavedBufCount[0] = sioSavedBufCount[1] = 0;
		sio.statReg = 5;
	}
	sio.bufCount = sioSavedBufCount[sio.port];
}

void sioResetState()
{
	std::memset(&sio, 0, sizeof(sio));
	sio.packetSize = 4;
	sio.statReg = 5;
	sioMode = SioModeStart;
	sioSavedBufCount[0] = sioSavedBufCount[1] = 0;
	sioResetMemcardSlots();
	currentCard = &sioMcdSlots[0][0];
}

void sioFreeze(FreezeStream& freezer)
{
	freezer.FreezeTag("sio");
	freezer.FreezeBytes(&sio, sizeof(sio));
	if (freezer.IsLoading())
		sio.port &= 1;  // it indexes the per-port arrays; the slots are checked where they are used
	// Only four slots per port are filled; the rest stay zero but belong to the saved layout.
	uint64_t sums[2][8] = {};
	if (freezer.IsSaving())
	{
		for (uint32_t port = 0; port < 2; port++)
			for (uint32_t slot = 0; slot < 4; slot++)
				sums[port][slot] = sioMcd ? sioMcd->GetChecksum(sioMcd, port, slot) : 0;
	}
	// Read even when ejection is disabled, so that the stream stays in step for whatever follows.
	freezer.FreezeBytes(sums, sizeof(sums));
	if (freezer.IsLoading() && g_emuConfig.McdEnableEjection)
	{
		for (uint32_t port = 0; port < 2; port++)
			for (uint32_t slot = 0; slot < 4; slot++)
			{
				const uint64_t now = sioMcd ? sioMcd->GetChecksum(sioMcd, port, slot) : 0;
				// A card that changed since the save gets an eject countdown. Without a component
				// both sums are 0 if the save had none either, and nothing is ejected.
				if (now != sums[port][slot])
					sioMcdSlots[port][slot].ejectCountdown = 128;
			}
	}
}
