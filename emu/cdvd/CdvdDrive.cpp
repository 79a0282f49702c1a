// The disc drive controller: register page 0x1f402004-0x1f402018, N-commands with the seek and
// read timing model, sector delivery through IOP DMA channel 3, events 5 and 19.
#include "cdvd/CdvdDrive.h"
#include "System/Base/Config.h"
#include "cdvd/CdvdApi.h"
#include "cdvd/CdvdBcd.h"
#include "cdvd/DiscBytes.h"
#include "iop/IopCpu.h"
#include "iop/IopDma.h"
#include "iop/IopHw.h"
#include "iop/IopMemory.h"
#include "ee/ElfImage.h"
#include "System/Base/FreezeStream.h"
#include "cdvd/IsoFileSystem.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"

#include <wx/intl.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

// Models the drive as registers backed by cdvdState and two timed IOP events. The program stores
// parameters, then writes a command; runNCommand finishes it at once or schedules the command
// event (seek, standby, stop, break) or the read event. A read runs through readIrq: one event
// ends the seek, later ones each deliver a sector through cdvdDmaTransfer and request the next.
// Entry points from the IOP run inside guarded, which logs exceptions. The last part finds the
// boot ELF and its checksum whenever a disc is detected, under cdvdElfInfoMutex.
CdvdState cdvdState;
// Holds the largest delivery, the 2368 bytes of CdvdModeAudio. cdvdDmaTransfer copies from it by
// block size, so cdvdFreeze checks a loaded block size against this array.
uint8_t cdvdSectorBuffer[2368];
// Recursive because cdvdTakeNewDiscRequest holds it while cdvdDetectDisc calls cdvdRefreshElfInfo,
// which locks it again.
std::recursive_mutex cdvdElfInfoMutex;

namespace
{
// Cycles per second, the base of the delays below: 1105920 cycles are 30 ms, 3686400 are 100 ms.
constexpr uint32_t IopClock = 36864000;
constexpr uint32_t CdvdIrqLine = 2;
constexpr uint32_t CdvdDmaChannel = 3;
constexpr uint8_t ErrorReadFailed = 0x01;

// Per seek kind (CD, DVD, unused): sectors read through without a seek, fast-seek distance.
const uint32_t contiguousLimit[3] = {8, 16, 16};
const uint32_t fastSeekLimit[3] = {4371, 14764, 13360};

// What commandIrq has to complete when its event fires. The value sits in cdvdState and so in
// savestates, which fixes these numbers.
enum PendingAction : uint8_t
{
	ActionNone = 0,
	ActionSeek = 1,
	ActionStandby = 2,
	ActionStop = 3,
	ActionBreak = 4,
};

void raiseCdvdIrq()
{
	iopRaiseIrq(CdvdIrqLine);
}

// intrReason bit 1, IRQ 2 and the next IOP event within 20 cycles.
void completeNow()
{
	cdvdState.intrReason |= 0x02;
	raiseCdvdIrq();
	// Only pulls the next event closer; one already due within 20 cycles keeps its time.
	if (iopCycleDiff(iopNextEventCycle, iopRegs.cycle) > 20)
		iopNextEventCycle = iopRegs.cycle + 20;
}

void finishDmaChannel()
{
	uint32_t& chcr = iopHwReg32(iopDmaChcr(CdvdDmaChannel));
	chcr &= ~IopDmaBusy;
	iopDmaRaiseIrq(CdvdDmaChannel);
}

// The end of a read, done or failed: intrReason bit 1, IRQ 2, the DMA channel finished, the drive
// paused (0x0A) and ready for the next command (0x4E).
void finishRead()
{
	CdvdState& s = cdvdState;
	s.intrReason |= 0x02;
	raiseCdvdIrq();
	finishDmaChannel();
	s.nStatus = 0x4E;
	s.driveStatus = 0x0A;
}

// Parameters are little-endian. For a read, bytes 0 to 3 are the first sector, 4 to 7 the sector
// count, 8 the retry limit, 9 the spindle control or speed and 10 the sector format.
uint32_t paramWord(int first)
{
	return cdvdLe32(cdvdState.param + first);
}

void reportHandlerError(const char* where, const wxString& text)
{
	Console.PrintError("CDVD %s: %s", where, text.utf8_str().data());
}

// The audio read's log line names the current sector, the others the target.
void startRead(int kind, const char* name, bool logCurrentSector = false)
{
	CdvdState& s = cdvdState;
	s.seekTarget = paramWord(0);
	s.sectorsLeft = paramWord(4);
	// A limit of 0 selects 256 retries.
	s.retryLimit = s.param[8] ? s.param[8] : 256;
	s.spindleCtrl = s.param[9];
	s.retryCount = 0;
	s.error = 0;
	if (g_emuConfig.CdvdVerboseReads)
		Console.PrintLineColored(6, "%s: Reading Sector %d(%d Blocks of Size %d) at Speed=%dx", name,
			static_cast<int>(logCurrentSector ? s.sector : s.seekTarget),
			static_cast<int>(s.sectorsLeft), static_cast<int>(s.blockSize), static_cast<int>(s.speed));
	// The caller must have set speed and blockSize, from which this time is computed. It has to be
	// stored before cdvdStartSeek, which returns multiples of it for short distances.
	s.readTime = cdvdBlockReadTime(kind);
	cdvdScheduleReadIrq(static_cast<int32_t>(cdvdStartSeek(s.seekTarget, kind)));
	// The source is asked now, so it can fetch the first sector while the emulated seek runs.
	s.readResult = cdvdReadTrackAsync(s.seekTarget, static_cast<int>(s.readMode));
	// Set after cdvdStartSeek, which clears it.
	s.reading = 1;
}

void tableOfContents()
{
	CdvdState& s = cdvdState;
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("CDGetToc Param[0]=%d, Param[1]=%d", s.param[0], s.param[1]);
	uint8_t toc[2048] = {};
	const int32_t type = cdvdGetDiscType();
	const bool cd = (type >= 0x10 && type <= 0x13) || type == 0xFD || type == CdvdTypeDetectCd;
	// Goes straight to the channel's memory address without looking at its block count. If the
	// source has no table nothing is copied, but the command still completes, so the program does
	// not hang waiting.
	if (cdvdActive().getTOC(toc) == 0)
		iopDmaWrite(iopHwReg32(iopDmaMadr(CdvdDmaChannel)), toc, cd ? 1024 : 2048);
	completeNow();
	finishDmaChannel();
}

void runNCommand(uint8_t code)
{
	CdvdState& s = cdvdState;
	s.nCommand = code;
	// Cleared first, so that a completion bit seen later belongs to this command.
	s.intrReason = 0;
	s.driveStatus = s.spinning ? 0x02 : 0x00;

	switch (code)
	{
		case 0x00:
		case 0x01:
		case 0x04:
			s.intrReason = 0x02;
			completeNow();
			break;
		case 0x02:
			if (DiagConsoleEnabled)
				DiagConsole.PrintWarning("CdStandby : %d", 2);
			s.pendingAction = ActionStandby;
			// As in startRead, the time must be set before cdvdStartSeek uses it. Standby is
			// handled as a seek to sector 0.
			s.readTime = cdvdBlockReadTime(CdvdSeekDvd);
			cdvdScheduleCommandIrq(static_cast<int32_t>(cdvdStartSeek(0, CdvdSeekDvd)));
			break;
		case 0x03:
			if (DiagConsoleEnabled)
				DiagConsole.PrintWarning("CdStop : %d", 3);
			s.pendingAction = ActionStop;
			// A sixth of a second.
			cdvdScheduleCommandIrq(6144000);
			break;
		case 0x05:
			s.pendingAction = ActionSeek;
			s.readTime = cdvdBlockReadTime(CdvdSeekDvd);
			cdvdScheduleCommandIrq(static_cast<int32_t>(cdvdStartSeek(paramWord(0), CdvdSeekDvd)));
			break;
		case 0x06:
			s.speed = 24;
			if (s.param[10] == 1)
			{
				s.readMode = CdvdModeMode2;
				s.blockSize = 2328;
			}
			else if (s.param[10] == 2)
			{
				s.readMode = CdvdModeNoSync;
				s.blockSize = 2340;
			}
			else
			{
				s.readMode = CdvdModeUser;
				s.blockSize = 2048;
			}
			startRead(CdvdSeekCd, "CdRead");
			break;
		case 0x07:
		case 0x0E:
		{
			static const uint32_t speeds[] = {24, 1, 2, 4, 12};
			// Values 1 to 4 give 1x, 2x, 4x and 12x; 0 and anything above 4 give 24x.
			s.speed = s.param[9] >= 1 && s.param[9] <= 4 ? speeds[s.param[9]] : 24;
			if (s.param[10] == 0 || s.param[10] == 2)
			{
				s.readMode = CdvdModeRaw;
				s.blockSize = 2352;
			}
			else if (s.param[10] == 1)
			{
				s.readMode = CdvdModeAudio;
				s.blockSize = 2368;
			}
			startRead(CdvdSeekCd, "CdAudioRead", true);
			break;
		}
		case 0x08:
			s.speed = 4;
			s.readMode = CdvdModeUser;
			// 12 header bytes, 2048 data bytes and 4 trailing bytes. The source delivers only the
			// 2048; cdvdDmaTransfer adds the rest.
			s.blockSize = 2064;
			startRead(CdvdSeekDvd, "DvdRead");
			break;
		case 0x09:
			tableOfContents();
			break;
		case 0x0F:
			Console.PrintLine("sceCdChgSpdlCtrl(%d)", s.param[0]);
			s.intrReason |= 0x02;
			completeNow();
			break;
		default:
			Console.PrintWarning("NCMD Unknown %x", code);
			s.intrReason |= 0x02;
			completeNow();
			break;
	}
	// The next command's parameters start at byte 0 again. The bytes themselves are not cleared,
	// so a command given fewer parameters still sees older values behind them.
	s.paramCount = 0;
	s.paramPos = 0;
}

void breakCommand()
{
	CdvdState& s = cdvdState;
	// Break acts only while a command is running (nStatus 0), and a second one is ignored while
	// the first is pending.
	if (s.nStatus != 0 || s.pendingAction == ActionBreak)
		return;
	// Both events are cancelled, or the interrupted command could still complete after the break.
	// The break then reports its own end through commandIrq, 64 cycles later.
	iopRegs.interrupt &= ~((1u << IopEvtCdvd) | (1u << IopEvtCdvdRead));
	s.pendingAction = ActionBreak;
	cdvdScheduleCommandIrq(64);
	s.seekDone = 0;
	s.reading = 0;
	s.driveStatus = 0x00;
}

void ps1Mode(uint8_t value)
{
	if (value == 0xFE)
		Console.PrintWarning("*QUARN*: go PS1 mode DISC SPEED = FAST");
	else
		Console.PrintWarning("*QUARN*: go PS1 mode DISC SPEED = %dX", value);
	// The cycle count is carried across the reset because event times such as iopNextEventCycle
	// are measured against it.
	const uint32_t cycle = iopRegs.cycle;
	iopCpuReset();
	iopRegs.cycle = cycle;
	iopHwReg32(0x1f801450) = 8;
	iopHwReg32(IopHwIctrl) = 1;
}

void storeParam(uint8_t value)
{
	CdvdState& s = cdvdState;
	// Bytes beyond the buffer are dropped and not counted, which keeps paramPos and paramCount
	// within the bounds that cdvdFreeze checks. N- and S-commands share this buffer.
	if (s.paramPos >= sizeof(s.param))
		return;
	s.param[s.paramPos++] = value;
	s.paramCount++;
}

uint8_t readRegister(uint8_t reg)
{
	CdvdState& s = cdvdState;
	switch (reg)
	{
		case 0x04: return s.nCommand;
		case 0x05: return s.nStatus;
		case 0x06: return s.error;
		case 0x07: return 0;
		case 0x08: return s.driveStatus;
		case 0x0A: return s.driveStatus;
		case 0x0B: return s.driveStatus == 0x01 ? 1 : 0;
		case 0x0C: return cdvdToBcd((s.sector / 4500) & 0xff);
		case 0x0D: return cdvdToBcd((s.sector / 75) % 60 + 2);
		case 0x0E: return cdvdToBcd(s.sector % 75);
		case 0x0F:
			// A pending disc change is taken here, on the core thread and before the type is read,
			// so the program sees the new disc's type at once.
			cdvdTakeNewDiscRequest();
			s.discType = static_cast<uint8_t>(cdvdGetDiscType());
			return s.discType;
		case 0x13: return 4;
		case 0x15: return 1;
		case 0x16: return s.sCommand;
		case 0x17: return s.sStatus;
		case 0x18: return cdvdReadResult();
		default:
			Console.PrintError("IOP Unknown 8bit read from addr 0x1f4020%x", reg);
			return 0;
	}
}

void writeRegister(uint8_t reg, uint8_t value)
{
	CdvdState& s = cdvdState;
	switch (reg)
	{
		case 0x04: runNCommand(value); break;
		case 0x05: storeParam(value); break;
		case 0x06: s.howTo = value; break;
		case 0x07: breakCommand(); break;
		// Writing a 1 acknowledges that bit: 0x02 clears the completion flag and leaves the
		// others.
		case 0x08: s.intrReason &= ~value; break;
		case 0x0A: break;
		case 0x0F:
			if (DiagConsoleEnabled)
				DiagConsole.PrintLine("*QUARN*: CDVD TYPE %x", value);
			break;
		case 0x14: ps1Mode(value); break;
		case 0x16: cdvdHandleSCommand(value); break;
		case 0x17: storeParam(value); break;
		case 0x18: Console.PrintLine("*QUARN* SDATAOUT"); break;
		default: Console.PrintWarning("IOP Unknown 8bit write to addr 0x1f4020%x = 0x%x", reg, value); break;
	}
}

// Runs a handler and reports what it throws: nothing unwinds into the memory map.
template <typename Fn>
void guarded(const char* where, Fn&& fn)
{
	try
	{
		fn();
	}
	catch (Exception::BaseException& ex)
	{
		reportHandlerError(where, ex.DiagnosticText());
	}
	catch (std::exception& ex)
	{
		reportHandlerError(where, wxString::FromUTF8(ex.what()));
	}
}

void readIrq()
{
	CdvdState& s = cdvdState;
	s.nStatus = 0;
	// The first event after a seek only marks the arrival; the sector itself takes one more
	// readTime. When the head was already on the target, cdvdStartSeek has set seekDone and this
	// step is skipped.
	if (s.seekDone == 0)
	{
		s.retryCount = 0;
		s.driveStatus = 0x06;
		s.spinning = 1;
		s.reading = 1;
		s.seekDone = 1;
		s.sector = s.seekTarget;
		cdvdScheduleReadIrq(static_cast<int32_t>(s.readTime));
		return;
	}

	bool stalled = false;
	// 0 means that the source accepted the request, so its data can be collected. Failure of the
	// request or of the collection ends as -1 and shares the retry path below.
	if (s.readResult == 0)
		s.readResult = cdvdWaitSectorBuffer(cdvdSectorBuffer, sizeof(cdvdSectorBuffer), &stalled);

	if (s.readResult == -1)
	{
		// A stalled source is not asked again: each retry would wait out the limit once more.
		if (!stalled && ++s.retryCount <= s.retryLimit)
		{
			// With a limit of 256, failures 1 to 256 each lead here and the 257th ends the read.
			s.readResult = cdvdReadTrackAsync(s.sector, static_cast<int>(s.readMode));
			cdvdScheduleReadIrq(static_cast<int32_t>(s.readTime));
			return;
		}
		// The command ends with the error set, so the driver sees it instead of waiting.
		Console.PrintError("CDVD READ ERROR, sector = 0x%08x", s.sector);
		s.error = ErrorReadFailed;
		s.reading = 0;
		s.readResult = 0;
		s.sectorsLeft = 0;
		finishRead();
		return;
	}

	s.reading = 0;
	if (s.sectorsLeft > 0)
	{
		// Without DMA room the sector is held back: sector and sectorsLeft stay as they are, and
		// the event returns after a quarter of a sector time to try again.
		if (cdvdDmaTransfer() == -1)
		{
			cdvdScheduleReadIrq(static_cast<int32_t>(s.readTime / 4));
			return;
		}
		s.sector++;
	}

	// Testing for zero first keeps the unsigned count from wrapping, so a read of no sectors just
	// finishes. A read of two goes from 2 to 1 and requests the next sector, then from 1 to 0 and
	// ends.
	if (s.sectorsLeft == 0 || --s.sectorsLeft == 0)
	{
		finishRead();
		return;
	}

	// Retries are counted per sector, not per command.
	s.retryCount = 0;
	s.reading = 1;
	s.readResult = cdvdReadTrackAsync(s.sector, static_cast<int>(s.readMode));
	cdvdScheduleReadIrq(static_cast<int32_t>(s.readTime));
}

void commandIrq()
{
	CdvdState& s = cdvdState;
	switch (s.pendingAction)
	{
		case ActionStandby:
			if (DiagConsoleEnabled)
				DiagConsole.PrintWarning("CDVD Standby Call");
			[[fallthrough]];
		case ActionSeek:
			s.driveStatus = 0x0A;
			s.sector = s.seekTarget;
			s.spinning = 1;
			s.nStatus = 0x40;
			break;
		case ActionStop:
			s.spinning = 0;
			s.sector = 0;
			s.driveStatus = 0x00;
			s.nStatus = 0x40;
			break;
		case ActionBreak:
			if (DiagConsoleEnabled)
				DiagConsole.PrintLine("CDVD Break Call");
			s.reading = 0;
			s.seekDone = 0;
			s.nStatus = 0x4E;
			s.driveStatus = 0x00;
			s.readResult = 0;
			s.nCommand = 0;
			break;
		default:
			break;
	}
	s.intrReason |= 0x02;
	raiseCdvdIrq();
	// breakCommand refuses to act while ActionBreak is pending, so clearing this lets a later
	// break through.
	s.pendingAction = ActionNone;
}
} // namespace

void cdvdFreeze(FreezeStream& freezer)
{
	freezer.FreezeTag("cdvd");
	// cdvdSectorBuffer is not saved with the state, which is why a load has to request the current
	// sector again.
	freezer.FreezeBytes(&cdvdState, sizeof(cdvdState));
	if (freezer.IsSaving())
		return;
	CdvdState& s = cdvdState;
	freezer.CheckField(s.paramCount <= sizeof(s.param), "CDVD parameter count", s.paramCount);
	freezer.CheckField(s.paramPos <= sizeof(s.param), "CDVD parameter position", s.paramPos);
	freezer.CheckField(s.resultCount <= sizeof(s.result), "CDVD result count", s.resultCount);
	freezer.CheckField(s.resultPos <= sizeof(s.result), "CDVD result position", s.resultPos);
	freezer.CheckField(s.blockSize <= sizeof(cdvdSectorBuffer), "CDVD block size", s.blockSize);
	// The disc source is handed the mode of the read it restarts.
	freezer.CheckField(s.readMode <= CdvdModeAudio, "CDVD read mode", s.readMode);
	// A read in progress asks the source again for its sector, also one that holds its sector back
	// for want of DMA room: the source's buffer holds whatever it read last, not the saved sector.
	if (s.reading || (s.seekDone && s.sectorsLeft > 0))
		s.readResult = cdvdReadTrackAsync(s.seekDone ? s.sector : s.seekTarget, static_cast<int>(s.readMode));
}

void cdvdResetState()
{
	std::memset(&cdvdState, 0, sizeof(cdvdState));
	CdvdState& s = cdvdState;
	s.sStatus = 0x40;
	s.discType = 0;
	s.spinning = 0;
	s.nStatus = 0x4E;
	s.speed = 4;
	s.blockSize = 2064;
	s.pendingAction = ActionNone;
	// Needs the speed and block size set above: 2064 bytes at 4x give 11610 cycles.
	s.readTime = cdvdBlockReadTime(CdvdSeekDvd);
	cdvdInitClock();
}

uint8_t cdvdReadRegister(uint8_t reg)
{
	// Stays 0 when the handler throws, so the IOP still gets a defined value.
	uint8_t value = 0;
	guarded("register read", [&] { value = readRegister(reg); });
	return value;
}

void cdvdWriteRegister(uint8_t reg, uint8_t value)
{
	guarded("register write", [&] { writeRegister(reg, value); });
}

void cdvdReadIrq()
{
	guarded("sector event", readIrq);
}

void cdvdCommandIrq()
{
	guarded("command event", commandIrq);
}

void cdvdScheduleCommandIrq(int32_t cycles)
{
	iopScheduleEvent(IopEvtCdvd, cycles);
}

void cdvdScheduleReadIrq(int32_t cycles)
{
	// Shortens sector times and short seeks to 3000 cycles. The full seek of exactly 3686400
	// cycles and the longer spin-up keep their length.
	if (g_emuConfig.Speedhacks.fastCDVD && cycles < 3686400)
		cycles = 3000;
	iopScheduleEvent(IopEvtCdvdRead, cycles);
}

uint32_t cdvdBlockReadTime(int kind)
{
	// 64-bit arithmetic is needed because blockSize times the clock exceeds 32 bits. Rates are
	// bytes per second at 1x: 2048 bytes of CD at 24x take 2048 * 36864000 / 7372800 = 10240
	// cycles. A speed of 0 counts as 1 to avoid dividing by zero.
	const uint64_t rate = kind == CdvdSeekDvd ? 1638400 : 307200;
	const uint64_t speed = cdvdState.speed ? cdvdState.speed : 1;
	return static_cast<uint32_t>(static_cast<uint64_t>(cdvdState.blockSize) * IopClock / (rate * speed));
}

uint32_t cdvdStartSeek(uint32_t target, int kind)
{
	CdvdState& s = cdvdState;
	s.seekTarget = target;
	s.driveStatus = 0x0A;
	s.nStatus = 0;
	s.reading = 0;
	s.seekDone = 0;
	// A stopped disc first spins up, which takes a third of a second whatever the distance.
	if (!s.spinning)
	{
		s.spinning = 1;
		return IopClock / 3;
	}
	// Subtracts the smaller from the larger, since the unsigned difference would wrap on a
	// backward seek.
	const uint32_t distance = target > s.sector ? target - s.sector : s.sector - target;
	// Near targets are reached by reading on: 5 sectors ahead on a CD at 10240 cycles each cost
	// 51200. Distance 0 counts as already arrived. Farther away, on a CD, 4000 sectors are a fast
	// seek of 30 ms and 5000 a full one of 100 ms.
	if (contiguousLimit[kind] != 0 && distance < contiguousLimit[kind])
	{
		if (distance == 0)
		{
			s.driveStatus = 0x06;
			s.seekDone = 1;
			s.retryCount = 0;
			return s.readTime;
		}
		return distance * s.readTime;
	}
	return distance < fastSeekLimit[kind] ? 1105920 : 3686400;
}

int cdvdDmaTransfer()
{
	CdvdState& s = cdvdState;
	const uint32_t bcr = iopHwReg32(iopDmaBcr(CdvdDmaChannel));
	// The low half of the register is the block size in words, the high half the number of blocks.
	// 16 words times 32 blocks give 2048 bytes, just enough for a user-data sector. The product is
	// taken in 64 bits because it can exceed 32, and zero words are refused because of the
	// division further down.
	const uint32_t blockWords = bcr & 0xffff;
	const uint32_t blockCount = bcr >> 16;
	if (4ull * blockWords * blockCount < s.blockSize || blockWords == 0)
	{
		// Ending the busy channel raises its interrupt, which gives the driver the chance to set
		// up the next buffer; -1 makes readIrq keep the sector until then.
		if (iopHwReg32(iopDmaChcr(CdvdDmaChannel)) & IopDmaBusy)
			finishDmaChannel();
		return -1;
	}

	uint32_t& madr = iopHwReg32(iopDmaMadr(CdvdDmaChannel));
	const uint32_t addr = madr & 0x1fffff;
	if (s.blockSize == 2064)
	{
		int32_t dualType = 0;
		uint32_t layer1 = 0;
		cdvdActive().getDualInfo(&dualType, &layer1);
		// DVD data starts at physical sector 0x30000. With layer 1 starting at 0x1000, sector
		// 0x1010 becomes 0x30010 for dual type 1, which restarts the numbering, and 0x31010 for
		// type 2, which continues it. The header then begins 21 03 00 10 or 21 03 10 10.
		uint32_t layer = 0, psn = s.sector + 0x30000;
		if (dualType == 1 && s.sector >= layer1)
		{
			layer = 1;
			psn = s.sector - layer1 + 0x30000;
		}
		else if (dualType == 2 && s.sector >= layer1)
			layer = 1;
		uint8_t header[12] = {};
		header[0] = static_cast<uint8_t>(0x20 | layer);
		header[1] = static_cast<uint8_t>(psn >> 16);
		header[2] = static_cast<uint8_t>(psn >> 8);
		header[3] = static_cast<uint8_t>(psn);
		const uint8_t tail[4] = {};
		iopDmaWrite(addr, header, sizeof(header));
		iopDmaWrite(addr + 12, cdvdSectorBuffer, 2048);
		iopDmaWrite(addr + 12 + 2048, tail, sizeof(tail));
	}
	else
		iopDmaWrite(addr, cdvdSectorBuffer, std::min<uint32_t>(s.blockSize, sizeof(cdvdSectorBuffer)));

	if (iopCpu && iopCpu->Clear)
		iopCpu->Clear(addr, s.blockSize / 4);
	madr += s.blockSize;
	// Address and block count advance so that the next sector follows this one: 2064 bytes in
	// blocks of 12 words use 43 blocks, leaving 43 of 86. The clamp keeps the count from going
	// below zero.
	const uint32_t used = s.blockSize / (4 * blockWords);
	iopHwReg32(iopDmaBcr(CdvdDmaChannel)) = (bcr & 0xffff) | ((blockCount - std::min(used, blockCount)) << 16);
	return 0;
}

int cdvdOpenTray()
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLineColored(1, "Open virtual disk tray");
	cdvdState.driveStatus = 0x01;
	cdvdState.nStatus = 0;
	return 0;
}

int cdvdCloseTray()
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLineColored(1, "Close virtual disk tray");
	cdvdState.driveStatus = 0x0A;
	cdvdState.nStatus = 0x40;
	cdvdState.trayOpenSeconds = 0;
	return 0;
}

int32_t cdvdUpdateDiscType()
{
	cdvdState.discType = static_cast<uint8_t>(cdvdGetDiscType());
	return cdvdState.discType;
}

wxString cdvdLastElfPath;
uint32_t BootElfCrc;
wxString BootDiscSerial;

void cdvdClearLastElfName()
{
	// Forgetting the path makes the next cdvdRefreshElfInfo load the ELF again, even if the path
	// is the same.
	std::lock_guard<std::recursive_mutex> lock(cdvdElfInfoMutex);
	cdvdLastElfPath.clear();
}

void cdvdRefreshElfInfo(const wxString& path)
{
	wxString elfPath = path;
	if (elfPath.empty())
	{
		const int kind = SystemCnf::Parse(elfPath);
		if (kind == SystemCnf::NoGame)
			return;
		if (kind == SystemCnf::Ps1Disc)
			eeCpu->RethrowException(Exception::RuntimeError()
				.SetDiagMessage(L"PSX game discs are not supported by Quarn.")
				.SetDisplayMessage(wxGetTranslation(L"Playstation game discs are not supported by Quarn.  If you want "
				                                    L"to emulate PSX games then you'll have to download a PSX-specific "
				                                    L"emulator.")));
		// Only a path handed in (the fast boot's "host:" ELF) names a host file; the disc's own
		// boot path lies on the disc.
		else if (!SystemCnf::IsDiscBootPath(elfPath))
		{
			eeCpu->RethrowException(Exception::RuntimeError()
				.SetDiagMessage(wxString::Format(L"The disc's boot path %s (SYSTEM.CNF) is not on the disc (cdrom0:).", elfPath))
				.SetDisplayMessage(wxString::Format(wxGetTranslation(L"This disc cannot be booted: its SYSTEM.CNF names %s, "
				                                                     L"which is not a file of the disc (cdrom0:)."),
					elfPath)));
			return;
		}
	}
	const bool hostFile = !path.empty() && elfPath.StartsWith(L"host");

	std::lock_guard<std::recursive_mutex> lock(cdvdElfInfoMutex);
	if (elfPath == cdvdLastElfPath)
		return;
	// Stored before loading, so a path whose load fails is not tried again until it changes or is
	// cleared.
	cdvdLastElfPath = elfPath;

	const wxString serial = cdvdSerialFromElfPath(elfPath);
	if (!serial.empty())
		BootDiscSerial = serial;

	try
	{
		std::unique_ptr<ElfImage> elf;
		if (hostFile)
		{
			const wxString file = elfPath.AfterFirst(L':');
			elf = std::make_unique<ElfImage>(file, pathGetFileSize(file));
		}
		else
		{
			// "cdrom0:\SLUS_123.45;2" is looked up as "cdrom0:\SLUS_123.45;1"; a path without a
			// version gets one added.
			const wxString name = elfPath.BeforeFirst(L';') + L";1";
			if (name != elfPath)
				Console.PrintLineColored(3, "(LoadELF) Non-conforming version suffix detected and replaced.");
			CdvdSectorSource source;
			IsoFsFileReader reader(source, name);
			elf = std::make_unique<ElfImage>(name, reader);
		}
		BootElfCrc = elf->Checksum();
		gameElfEntry = elf->Entry();
		Console.PrintLineColored(13, "ELF (%s) Game CRC = 0x%08X, EntryPoint = 0x%08X", elfPath.utf8_str().data(), BootElfCrc,
			gameElfEntry);
	}
	catch (const Exception::FileNotFound& ex)
	{
		// Only a missing file is handed to the EE core. Other exceptions leave this function, and
		// cdvdTakeNewDiscRequest logs those from its own call.
		eeCpu->RethrowException(ex);
	}
}

void cdvdDetectDisc()
{
	cdvdUpdateDiscType();
	cdvdRefreshElfInfo("");
}

void cdvdTakeNewDiscRequest()
{
	// Flag and request are taken in one step, so a disc change reported during the detection below
	// sets the flag anew and is handled by the next call.
	if (!cdvdNewDiscPending.exchange(false, std::memory_order_acq_rel))
		return;
	// Does not wait for another thread that holds the lock: the request is put back and taken up
	// at a later call, so the core thread is not blocked.
	std::unique_lock<std::recursive_mutex> lock(cdvdElfInfoMutex, std::try_to_lock);
	if (!lock.owns_lock())
	{
		cdvdNewDiscPending.store(true, std::memory_order_release);
		return;
	}
	// Without this, cdvdUpdateDiscType would return the previous disc's cached type.
	cdvdCachedDiscType = -1;
	try
	{
		cdvdDetectDisc();
	}
	catch (Exception::BaseException& ex)
	{
		Console.PrintError("CDVD: new disc: %s", ex.DiagnosticText().utf8_str().data());
	}
}
