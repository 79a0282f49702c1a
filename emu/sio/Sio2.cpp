// SIO2: every command byte goes straight to the SIO byte machine and its answer byte is appended
// to the receive buffer in the same step; only the DMA completions take time.
#include "sio/Sio2.h"

#include "System/Base/FreezeStream.h"
#include "iop/IopCpu.h"
#include "iop/IopDma.h"
#include "iop/IopHw.h"
#include "iop/IopMemory.h"
#include "sio/Sio.h"

#include "Utilities/Console.h"

Sio2State sio2;

uint32_t sio2CurrentDescriptor()
{
	// sio2SendByte advances cmdIndex as soon as it loads a descriptor, so the one in use lies one
	// below it; 16, reached after the last entry is loaded, gives entry 15.
	const uint32_t index = sio2.cmdIndex == 0 ? 0 : sio2.cmdIndex - 1;
	return index < 16 ? sio2.param[index] : 0;
}

// One command byte; false when the answer had to be dropped.
static bool sio2SendByte(uint8_t value)
{
	// The next descriptor is loaded only once the previous one's bytes have run out. A zero entry
	// loads nothing, so later bytes still go out under the control value already set.
	if (sio2.cmdIndex < 16 && sio2.param[sio2.cmdIndex] != 0 && sio2.cmdLength == 0)
	{
		const uint32_t desc = sio2.param[sio2.cmdIndex];
		// The length is nine bits from bit 8, and bit 0 moves to bit 13 of the control word:
		// 0x0501 gives 5 bytes and control 0x2002. The control write must precede the data byte it
		// applies to.
		sio2.cmdLength = (desc >> 8) & 0x1ff;
		sioWriteCtrl(uint16_t(2 | ((desc & 1) << 13)));
		sio2.cmdIndex++;
	}
	if (sio2.cmdLength)
		sio2.cmdLength--;
	sioWriteData(value);
	// The byte has already reached the SIO machine here, so a full buffer loses only its answer.
	if (sio2.recvCount < 0 || sio2.recvCount >= int32_t(Sio2BufferSize))
		return false;
	sio2.buffer[sio2.recvCount++] = sioReadData();
	return true;
}

void sio2FifoIn(uint8_t value)
{
	if (!sio2SendByte(value))
		Console.PrintWarning("*QUARN*: sendSize >= %d", int(Sio2BufferSize));
}

// Next answer byte; false (and 0) past the received bytes or the buffer's end.
static bool sio2NextByte(uint8_t& value)
{
	if (sio2.readPos < 0 || sio2.readPos > sio2.recvCount || sio2.readPos >= int32_t(Sio2BufferSize))
	{
		Console.PrintError("*QUARN*: buffer overrun");
		value = 0;
		return false;
	}
	value = sio2.buffer[sio2.readPos++];
	return true;
}

uint8_t sio2FifoOut()
{
	uint8_t value;
	// The result can be ignored because sio2NextByte sets value to 0 on failure.
	sio2NextByte(value);
	return value;
}

uint32_t sio2ReadRecv3()
{
	// These codes are delivered once: with 0x8C pending, the first read returns 0x8C and the next
	// returns 0x8C0000, from lastResult.
	const uint32_t code = sio2.pendingResult;
	if (code == 0x8C || code == 0x8B || code == 0x83)
	{
		sio2.pendingResult = 0;
		sio.lastResult = code;
		return code;
	}
	return sio.lastResult << 16;
}

void sio2WriteCtrl(uint32_t value)
{
	sio2.ctrl = value;
	if (value & 1)
	{
		// The answers are already in the buffer when bit 0 is written, so the interrupt is raised
		// at once and reading restarts at byte 0. Bit 0 is then dropped, so ctrl never reads back
		// as busy.
		iopHwReg32(IopHwIreg) |= 0x20000;
		iopCheckInterrupts();
		sio2.readPos = 0;
		sio2.ctrl &= ~1u;
	}
	else
	{
		sio2.recvCount = 0;
		sio2.cmdIndex = 0;
		sio2.cmdLength = 0;
		sioWriteCtrl(0x40);
	}
}

uint32_t sio2Read32(uint32_t addr)
{
	const uint32_t a = addr & 0x1fffffff;
	if (a >= 0x1f808200 && a < 0x1f808240)
		return sio2.param[(a & 0x3f) / 4];
	if (a >= 0x1f808240 && a < 0x1f808260)
	{
		// The two arrays interleave word by word: 0x1f80824c gives index 1 and, with bit 2 set,
		// send2[1].
		const uint32_t i = (a - 0x1f808240) / 8;
		return (a & 4) ? sio2.send2[i] : sio2.send1[i];
	}
	switch (a & ~3u)
	{
		case 0x1f808268: return sio2.ctrl;
		case 0x1f80826c: return sio2.recv1;
		case 0x1f808270: return 0xF;
		case 0x1f808274: return sio2ReadRecv3();
		case 0x1f808278: return sio2.reg8278;
		case 0x1f80827c: return sio2.reg827c;
		case 0x1f808280: return sio2.intr;
		default: return iopHwReg32(a);
	}
}

void sio2Write32(uint32_t addr, uint32_t value)
{
	const uint32_t a = addr & 0x1fffffff;
	if (a >= 0x1f808200 && a < 0x1f808240)
	{
		sio2.param[(a & 0x3f) / 4] = value;
		return;
	}
	if (a >= 0x1f808240 && a < 0x1f808260)
	{
		const uint32_t i = (a - 0x1f808240) / 8;
		((a & 4) ? sio2.send2 : sio2.send1)[i] = value;
		return;
	}
	switch (a & ~3u)
	{
		case 0x1f808268: sio2WriteCtrl(value); break;
		case 0x1f808278: sio2.reg8278 = value; break;
		case 0x1f80827c: sio2.reg827c = value; break;
		case 0x1f808280: sio2.intr = value; break;
		default: iopHwReg32(a) = value; break;
	}
}

void iopDmaSio2Write(uint32_t madr, uint32_t bcr, uint32_t chcr)
{
	if (chcr != 0x01000201)
		return;
	const uint32_t blocks = bcr >> 16;
	const uint32_t words = bcr & 0xffff;
	bool full = false;
	for (uint32_t b = 0; b < blocks && !full; b++)
	{
		// This is set again for each block, before its first byte.
		sio.transferCount = 1;
		for (uint32_t i = 0; i < words * 4; i++)
		{
			if (!sio2SendByte(iopMemLoad8(madr)))
				Console.PrintLine("*QUARN*: sendSize >= %d", int(Sio2BufferSize));
			madr++;
			if (sio2.recvCount >= int32_t(Sio2BufferSize))
			{
				full = true;
				break;
			}
		}
	}
	iopHwReg32(Sio2Ch11Madr) = madr;
	// The bytes have already moved; only the completion waits. Two blocks of 16 words are 128
	// bytes and a delay of 8.
	iopScheduleEvent(IopEvtSio2Ch11, int32_t(blocks * words) >> 2);
}

void iopDmaSio2Read(uint32_t madr, uint32_t bcr, uint32_t chcr)
{
	if (chcr != 0x41000200)
		return;
	const uint32_t total = (bcr >> 16) * (bcr & 0xffff) * 4;
	sio2.readPos = 0;
	for (uint32_t size = total; size > 0; size--)
	{
		uint8_t value;
		sio2NextByte(value);
		iopMemStore8(madr, value);
		madr++;
		if (sio2.readPos >= sio2.recvCount)
			break;
	}
	// MADR shows where the copy stopped, while the delay below still counts the whole requested
	// length.
	iopHwReg32(Sio2Ch12Madr) = madr;
	iopScheduleEvent(IopEvtSio2Ch12, int32_t(total / 4));
}

void sio2DmaCh11Done()
{
	iopHwReg32(Sio2Ch11Chcr) &= ~IopDmaBusy;
	iopDmaRaiseIrq2(4);
}

void sio2DmaCh12Done()
{
	iopHwReg32(Sio2Ch12Chcr) &= ~IopDmaBusy;
	iopDmaRaiseIrq2(5);
}

void sio2Freeze(FreezeStream& freezer)
{
	freezer.FreezeTag("sio2");
	freezer.FreezeBytes(&sio2, sizeof(sio2));
}
