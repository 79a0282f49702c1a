// PS1 CD-ROM controller. Commands answer through a two-stage interrupt scheme: the first
// interrupt comes after a delay, a second stage waits in the queued code until the program
// acknowledges the first. Sectors arrive one per sector time through the disc access layer.
#include "cdvd/CdRom.h"

#include "cdvd/CdvdApi.h"
#include "cdvd/CdvdBcd.h"
#include "System/Base/FreezeStream.h"
#include "iop/IopCpu.h"
#include "iop/IopDma.h"
#include "iop/IopHw.h"
#include "iop/IopMemory.h"

#include <algorithm>
#include <cstring>

// Models the controller as one shared state that the register handlers, two timed events and the
// DMA transfer work on. A command write applies its immediate effects and queues a code, which
// cdromCommandIrq later turns into response bytes and a cause. While the cause is nonzero both
// events hold back, and cdromWriteAck clears it and schedules what is queued. Reading runs on its
// own event: cdromReadIrq fills the sector buffer, the program opens it through cdromWriteAck, and
// then drains it by byte or by DMA.
CdromState cdrom;
uint32_t cdromSectorTime = CdromSectorTime;

namespace
{
enum : uint32_t
{
	CommandDelay = 2048,
	PauseDelay = 262144,
	CdromIrqLine = 2,
	Dma3Chcr = 0x1f8010b8,
};

enum : uint8_t
{
	StatError = 0x01,
	StatMotor = 0x02,
	StatRead = 0x20,
	StatPlay = 0x80,
};

bool indexBit()
{
	return cdrom.ctrl & 1;
}

void respond(uint8_t count)
{
	cdrom.resultCount = count;
	cdrom.resultIndex = 0;
	cdrom.resultReady = 1;
}

// The status is copied at the moment of the call, so flags set afterwards are missing from the
// response.
void respondStat()
{
	cdrom.result[0] = cdrom.status;
	respond(1);
}

void stopPlaying()
{
	if (cdrom.status & StatPlay)
	{
		cdrom.status &= ~StatPlay;
		cdrom.playing = 0;
	}
}

void stopReading()
{
	if (cdrom.reading)
	{
		// Drops the pending sector event; otherwise it could fire into a read started right after
		// this one.
		iopRegs.interrupt &= ~(1u << IopEvtCdromRead);
		cdrom.reading = 0;
	}
}

uint32_t sectorDelay()
{
	return (cdrom.mode & 0x80) ? cdromSectorTime >> 1 : cdromSectorTime;
}

void raiseIrq()
{
	iopRaiseIrq(CdromIrqLine);
}

uint32_t positionLsn()
{
	return cdromMsfToLsn(cdrom.position[0], cdrom.position[1], cdrom.position[2]);
}
}

// There is a single slot, so a later call replaces the queued code. While a cause is
// unacknowledged only the delay is kept and cdromWriteAck does the scheduling; otherwise the event
// is scheduled here.
void cdromQueueIrq(uint8_t code, uint32_t delay)
{
	cdrom.queuedCode = code;
	if (cdrom.cause)
		cdrom.queuedDelay = delay;
	else
		iopScheduleEvent(IopEvtCdrom, int32_t(delay));
}

void cdromReadTrack()
{
	// Kept in BCD for command 0x11, which reports the position of the last sector asked for.
	for (int i = 0; i < 3; i++)
		cdrom.prevPos[i] = cdvdToBcd(cdrom.position[i]);
	// Only starts the read; cdromReadIrq collects the data one sector time later.
	cdrom.readResult = cdvdReadTrackAsync(positionLsn(), CdvdModeNoSync);
}

void cdromResetState()
{
	std::memset(&cdrom, 0, sizeof(cdrom));
	cdromSectorTime = CdromSectorTime;
	cdrom.currentTrack = 1;
	cdrom.file = 1;
	cdrom.channel = 1;
}

uint8_t cdromReadStatus()
{
	// Keeps bit 7 and the low three bits and rebuilds the rest. With ctrl 0x81 and a response
	// waiting: 0x81 | 0x18 | 0x20 = 0xB9.
	uint8_t v = (cdrom.ctrl & ~0x78) | 0x18;
	if (cdrom.resultReady)
		v |= 0x20;
	if (cdrom.dataReady)
		v |= 0x40;
	cdrom.ctrl = v;
	iopHwReg8(0x1f801800) = v;
	return v;
}

uint8_t cdromReadResponse()
{
	uint8_t v = 0;
	// With the index bit clear the read gives 0 and uses up no byte.
	if (cdrom.resultReady && indexBit())
	{
		v = cdrom.result[cdrom.resultIndex & 7];
		cdrom.resultIndex++;
		if (cdrom.resultIndex >= cdrom.resultCount)
			cdrom.resultReady = 0;
	}
	iopHwReg8(0x1f801801) = v;
	return v;
}

uint8_t cdromReadData()
{
	// The cursor never leaves the sector buffer; past its end the FIFO reads 0.
	if (cdrom.dataState == 0 || cdrom.cursor >= CdromSectorBytes)
		return 0;
	return cdrom.sector[cdrom.cursor++];
}

uint8_t cdromReadIrqFlags()
{
	uint8_t v = 0;
	if (cdrom.cause)
		v = indexBit() ? (cdrom.cause | 0xE0) : 0xFF;
	iopHwReg8(0x1f801803) = v;
	return v;
}

void cdromWriteStatus(uint8_t value)
{
	cdrom.ctrl = (cdrom.ctrl & 0xFC) | value;
	// Selecting index 0 drops the old parameters. Commands do not reset paramIndex themselves, so
	// without this new parameters would land behind the previous ones.
	if (value == 0)
	{
		cdrom.paramCount = 0;
		cdrom.paramIndex = 0;
		cdrom.resultReady = 0;
	}
}

void cdromWriteParam(uint8_t value)
{
	if (!indexBit())
	{
		// A ninth parameter is ignored, which keeps the index inside the eight slots.
		if (cdrom.paramIndex < 8)
		{
			cdrom.param[cdrom.paramIndex++] = value;
			cdrom.paramCount++;
		}
		return;
	}
	// With the index bit set, 7 is a reset request and does not reach irqEnable.
	if (value == 7)
	{
		cdrom.paramCount = 0;
		cdrom.paramIndex = 0;
		cdrom.resultReady = 0;
		cdrom.ctrl = 0;
	}
	else
	{
		cdrom.irqEnable = value;
	}
}

void cdromWriteAck(uint8_t value)
{
	if (value == 7 && indexBit())
	{
		cdrom.cause = 0;
		// 0xFF means that the last interrupt had no follow-up. Any other nonzero code is a stage
		// that waited for this acknowledgement and starts its delay now.
		if (cdrom.queuedCode == 0xFF)
			cdrom.queuedCode = 0;
		else if (cdrom.queuedCode)
			iopScheduleEvent(IopEvtCdrom, int32_t(cdrom.queuedDelay));
	}
	else if (value == 0x80 && !indexBit() && cdrom.dataState == 0)
	{
		cdrom.dataState = 1;
		// Mode bits 0x20 ask for the sector from its header on; otherwise the cursor skips 12
		// bytes, the 4-byte header and 8-byte subheader, to the user data.
		cdrom.cursor = (cdrom.mode & 0x30) >= 0x20 ? 0 : 12;
	}
}

void cdromWriteCommand(uint8_t value)
{
	cdrom.cmd = value;
	cdrom.dataReady = 0;
	if (indexBit())
		return;
	// Unsupported codes end here: nothing is queued, so no interrupt follows.
	if (value > 0x1E || value == 0x12 || value == 0x17 || value == 0x18 || value == 0x1D)
		return;
	uint32_t code = value;
	uint32_t delay = CommandDelay;
	switch (value)
	{
		case 0x02:  // SetLoc
			stopReading();
			for (int i = 0; i < 3; i++)
				cdrom.position[i] = uint8_t(cdvdFromBcd(cdrom.param[i]));
			cdrom.position[3] = 0;
			// A target of 00:00:00 is replaced by the position saved at the last seek command.
			if (!cdrom.position[0] && !cdrom.position[1] && !cdrom.position[2])
				std::memcpy(cdrom.position, cdrom.seekPosition, 4);
			break;
		case 0x03: cdrom.playing = 1; break;
		case 0x04:
			if (cdrom.currentTrack < 170)
				cdrom.currentTrack++;
			break;
		case 0x05:
			if (cdrom.currentTrack > 1)
				cdrom.currentTrack--;
			break;
		case 0x06:  // ReadN
		case 0x1B:  // ReadS
			cdrom.queuedCode = 0;
			stopReading();
			cdrom.reading = value == 0x06 ? 1 : 2;
			cdrom.readRequested = 1;
			// Refuses the data request in cdromWriteAck until cdromReadIrq sets the state to 0
			// with the first sector.
			cdrom.dataState = 0xFF;
			code = CdromReadAck;
			break;
		case 0x09:
			delay = PauseDelay;
			stopPlaying();
			stopReading();
			break;
		case 0x07: case 0x08: case 0x0A: case 0x1C:
			stopPlaying();
			stopReading();
			break;
		case 0x0B: cdrom.audioEnable = 0; break;
		case 0x0C: cdrom.audioEnable = 1; break;
		case 0x0D:
			cdrom.file = cdrom.param[0];
			cdrom.channel = cdrom.param[1];
			break;
		case 0x0E: cdrom.mode = cdrom.param[0]; break;
		case 0x15: case 0x16: std::memcpy(cdrom.seekPosition, cdrom.position, 4); break;
		default: break;
	}
	cdrom.ctrl |= 0x80;
	// Must come before the queueing: with an old cause still set, cdromQueueIrq would wait for an
	// acknowledgement instead of scheduling the command.
	cdrom.cause = 0;
	cdromQueueIrq(uint8_t(code), delay);
}

namespace
{
// The first response byte and the cause of a track query, by the access layer's answer.
void trackQueryResult(int32_t answer)
{
	// Callers run this after building the response, because an error overwrites its first byte.
	if (answer == -1)
	{
		cdrom.result[0] = cdrom.status | StatError;
		cdrom.cause = 5;
	}
	else
	{
		cdrom.cause = 3;
	}
}

// (v / 10) x 16 + v mod 10 on a signed value: seconds 0 and 1 minus 2 give 0xFE and 0xFF.
uint8_t bcdOfSigned(int v)
{
	return uint8_t((v / 10) * 16 + v % 10);
}

// The cause must already be set when this is called, so that the code waits for the
// acknowledgement. Second stages are the command plus 0x20, as 0x09 and 0x29, beyond the 0x1E
// limit for written commands.
void secondStage(uint8_t code)
{
	cdromQueueIrq(code, CommandDelay);
}
}

void cdromCommandIrq()
{
	if (cdrom.cause)
	{
		// Tries again later, so the response the program has not acknowledged yet is not
		// overwritten.
		iopScheduleEvent(IopEvtCdrom, CommandDelay);
		return;
	}
	cdrom.ctrl &= ~0x80;
	const uint8_t code = cdrom.queuedCode;
	// Marked empty before the switch; doing it afterwards would wipe a second stage queued inside.
	cdrom.queuedCode = 0xFF;
	bool irq = true;
	switch (code)
	{
		case 0x00: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x02:
			cdrom.status |= StatMotor;
			respondStat();
			cdrom.cause = 3;
			break;
		case 0x01:
			respondStat();
			cdrom.cause = 3;
			break;
		case 0x03:
			// Answers before the play flag is set, so the program sees the status from before
			// playback.
			respondStat();
			cdrom.status |= StatMotor | StatPlay;
			cdrom.cause = 3;
			break;
		case 0x04: case 0x05: case 0x07:
			cdrom.status |= StatMotor;
			respondStat();
			cdrom.cause = 2;
			break;
		case 0x08:
			cdrom.status &= ~StatMotor;
			respondStat();
			cdrom.cause = 2;
			break;
		case 0x09:
			respondStat();
			cdrom.cause = 3;
			secondStage(0x29);
			break;
		case 0x0A:
			// An assignment, so error, read and play flags are cleared together.
			cdrom.status = StatMotor;
			respondStat();
			cdrom.cause = 3;
			secondStage(0x2A);
			break;
		case 0x0F:
			cdrom.status |= StatMotor;
			cdrom.result[0] = cdrom.status;
			cdrom.result[1] = uint8_t(cdrom.mode);
			cdrom.result[2] = uint8_t(cdrom.file);
			cdrom.result[3] = uint8_t(cdrom.channel);
			cdrom.result[4] = cdrom.result[5] = 0;
			respond(6);
			cdrom.cause = 3;
			break;
		case 0x10:
			std::memcpy(cdrom.result, cdrom.sector, 8);
			respond(8);
			cdrom.cause = 3;
			break;
		case 0x11:
		{
			// Track 1, index 1, then the time within the track and the absolute time. The former
			// lacks the two-second lead-in: seconds 0x12 become 0x10.
			const uint8_t r[8] = {1, 1, cdrom.prevPos[0], bcdOfSigned(int(cdvdFromBcd(cdrom.prevPos[1])) - 2),
				cdrom.prevPos[2], cdrom.prevPos[0], cdrom.prevPos[1], cdrom.prevPos[2]};
			std::memcpy(cdrom.result, r, 8);
			respond(8);
			cdrom.cause = 3;
			break;
		}
		case 0x13:
		{
			cdrom.status |= StatMotor;
			CdvdTrackNumbers tn = {};
			const int32_t answer = cdvdActive().getTN(&tn);
			cdrom.trackRange[0] = tn.strack;
			cdrom.trackRange[1] = tn.etrack;
			cdrom.result[0] = cdrom.status;
			cdrom.result[1] = cdvdToBcd(tn.strack);
			cdrom.result[2] = cdvdToBcd(tn.etrack);
			respond(3);
			trackQueryResult(answer);
			break;
		}
		case 0x14:
		{
			cdrom.status |= StatMotor;
			cdrom.track = uint8_t(cdvdFromBcd(cdrom.param[0]));
			CdvdTrackInfo td = {};
			const int32_t answer = cdvdActive().getTD(cdrom.track, &td);
			// Adds the 150 sectors, two seconds at 75 a second, that precede sector 0: LSN 0
			// becomes 00:02:00.
			cdvdLsnToBcdMsf(td.lsn + 150, cdrom.trackStart);
			cdrom.result[0] = cdrom.status;
			cdrom.result[1] = cdrom.trackStart[2];
			cdrom.result[2] = cdrom.trackStart[1];
			cdrom.result[3] = cdrom.trackStart[0];
			respond(4);
			trackQueryResult(answer);
			break;
		}
		case 0x15: case 0x16: case 0x1A: case 0x1E:
			cdrom.status |= StatMotor;
			respondStat();
			cdrom.cause = 3;
			secondStage(code == 0x15 ? 0x35 : code == 0x16 ? 0x36 : code == 0x1A ? 0x3A : 0x3E);
			break;
		case 0x19:
		{
			static const uint8_t version[4] = {0x98, 0x06, 0x10, 0xC3};
			if (cdrom.param[0] == 0x20)
			{
				std::memcpy(cdrom.result, version, 4);
				respond(4);
			}
			else if (cdrom.param[0] == 0x22)
			{
				std::memcpy(cdrom.result, "for Euro", 8);
				respond(8);
			}
			else if (cdrom.param[0] == 0x23 || cdrom.param[0] == 0x24)
			{
				std::memcpy(cdrom.result, "CXD2940Q", 8);
				respond(8);
			}
			cdrom.cause = 3;
			break;
		}
		case 0x1C:
			cdrom.status = StatMotor;
			respondStat();
			cdrom.cause = 3;
			break;
		case 0x29:
			cdrom.status = (cdrom.status & ~StatRead) | StatMotor;
			respondStat();
			cdrom.cause = 2;
			break;
		case 0x2A:
			respondStat();
			cdrom.cause = 2;
			cdrom.initialised = 1;
			break;
		case 0x35: case 0x36: case 0x3E:
			cdrom.status |= StatMotor;
			respondStat();
			cdrom.cause = 2;
			break;
		case 0x3A:
		{
			static const uint8_t id[8] = {0x00, 0x80, 0x00, 0x00, 'Z', 'E', 'K', 'O'};
			std::memcpy(cdrom.result, id, 8);
			respond(8);
			cdrom.cause = 2;
			break;
		}
		case CdromReadAck:
			// The read was stopped while its acknowledgement was pending, so neither response nor
			// interrupt is due.
			if (!cdrom.reading)
				return;
			cdrom.status |= StatMotor;
			respondStat();
			cdrom.cause = 3;
			cdromReadTrack();
			iopScheduleEvent(IopEvtCdromRead, int32_t(sectorDelay()));
			break;
		case 0xFF:
			irq = false;
			break;
		default:
			cdrom.cause = 2;
			break;
	}
	// An enable value of 0x18 holds back the interrupt line only; the cause stays readable for a
	// program that polls.
	if (irq && cdrom.cause && cdrom.irqEnable != 0x18)
		raiseIrq();
}

void cdromReadIrq()
{
	if (!cdrom.reading)
		return;
	if (cdrom.cause)
	{
		// The sector is postponed, not lost: its position has not advanced yet.
		iopScheduleEvent(IopEvtCdromRead, CommandDelay);
		return;
	}
	cdrom.dataReady = 1;
	cdrom.status |= 0x22;
	respondStat();
	if (cdrom.readResult == 0)
		cdrom.readResult = cdvdWaitSectorBuffer(cdrom.sector, CdromSectorBytes);
	if (cdrom.readResult == -1)
	{
		std::memset(cdrom.sector, 0, sizeof(cdrom.sector));
		cdrom.result[0] |= StatError;
		cdrom.cause = 5;
		// The position is unchanged, so the same sector is requested again.
		cdromReadTrack();
		iopScheduleEvent(IopEvtCdromRead, int32_t(sectorDelay()));
		return;
	}
	// Carries like a clock with 75 sectors to the second: 00:59:74 becomes 01:00:00.
	if (++cdrom.position[2] >= 75)
	{
		cdrom.position[2] = 0;
		if (++cdrom.position[1] >= 60)
		{
			cdrom.position[1] = 0;
			cdrom.position[0]++;
		}
	}
	cdrom.cause = 1;
	cdrom.dataState = 0;
	// Bit 7 of the submode byte marks the end of a file, and mode bit 0x02 asks for a pause there.
	// With cause 1 already set, the pause waits until this last sector is acknowledged.
	if ((cdrom.sector[6] & 0x80) && (cdrom.mode & 0x02))
	{
		cdromQueueIrq(0x09, CommandDelay);
		stopReading();
	}
	else
	{
		// Requests the next sector now, so it can load while the program takes this one.
		cdromReadTrack();
		iopScheduleEvent(IopEvtCdromRead, int32_t(sectorDelay()));
	}
	raiseIrq();
}

void iopDmaCdromTransfer(uint32_t madr, uint32_t bcr, uint32_t chcr)
{
	if (chcr == 0x11000000 || chcr == 0x11400100)
	{
		if (cdrom.dataState == 0)
			return;
		// The low half of bcr counts words: 0x200 means 2048 bytes. The largest count, 0xFFFF,
		// gives 262140 bytes, which the zero block below still covers.
		const uint32_t bytes = (bcr & 0xFFFF) * 4;
		// Bytes past the end of the sector buffer arrive as zeros; the cursor stops at the end.
		const uint32_t available = cdrom.cursor < CdromSectorBytes ? CdromSectorBytes - cdrom.cursor : 0;
		const uint32_t take = std::min(bytes, available);
		iopDmaWrite(madr & 0x1FFFFF, cdrom.sector + (cdrom.cursor < CdromSectorBytes ? cdrom.cursor : 0), take);
		static const uint8_t zeros[4 * 0x10000] = {};
		if (bytes > take)
			iopDmaWrite((madr + take) & 0x1FFFFF, zeros, bytes - take);
		iopCpu->Clear(madr, bcr & 0xFFFF);
		cdrom.cursor += take;
	}
	else if (chcr == 0x41000200)
	{
		return;
	}
	iopHwReg32(Dma3Chcr) &= ~IopDmaBusy;
	iopDmaRaiseIrq(3);
}

void cdromFreeze(FreezeStream& freezer)
{
	freezer.FreezeTag("cdrom");
	// Stored as raw bytes, so changing the layout of CdromState changes the saved format.
	freezer.FreezeBytes(&cdrom, sizeof(cdrom));
	// A cursor equal to the buffer size is valid: the sector has been read to its end.
	freezer.CheckField(cdrom.cursor <= CdromSectorBytes, "CD-ROM sector position", cdrom.cursor);
}
