// SIF DMA and the SIF FIFOs.
#include "sif/Sif.h"

#include "System/Base/Config.h"
#include "hw/EeHwRegisters.h"
#include "System/Base/FreezeStream.h"
#include "iop/IopCpu.h"
#include "iop/IopHw.h"
#include "iop/IopMemory.h"
#include "memory/Memory.h"
#include "ee/R5900.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

// Moves data between IOP RAM and EE memory through one word FIFO per direction. Each channel has
// an IOP half and an EE half, small state machines that read a tag, move its block and then end
// with a scheduled interrupt. Starting either side marks it busy and runs sifLoop, which
// alternates the halves until neither can go on. If the other side has not been started, the data
// waits in the FIFO and the state is kept until that start runs the loop again.
SifChannelState sif0State;
SifChannelState sif1State;

namespace
{
constexpr uint32_t Sif0Channel = 5;
constexpr uint32_t Sif1Channel = 6;
constexpr uint32_t Sif2Channel = 7;
constexpr uint32_t SbusSif0Active = 0x2000;
constexpr uint32_t SbusSif1Active = 0x4000;
constexpr uint32_t IopTagEndBits = 0xC0000000;

uint32_t& sbusF240()
{
	return eeHwReg32(EeHwAddr::SbusF240);
}

DmaChannelRegs& sif0Ee() { return dmaChannel(Sif0Channel); }
DmaChannelRegs& sif1Ee() { return dmaChannel(Sif1Channel); }

void diag(const char* text)
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("%s", text);
}

// IOP RAM words from a word-aligned address; a block running past the end wraps within IOP RAM.
void iopRead(uint32_t addr, uint32_t* dest, uint32_t words)
{
	iopDmaRead(addr & ~3u, dest, 4 * words);
}

void iopWrite(uint32_t addr, const uint32_t* src, uint32_t words)
{
	iopDmaWrite(addr & ~3u, src, 4 * words);
}

// Quadwords between the FIFO and EE memory, each through the DMA address translation; a failed
// translation is a bus error of the channel and stops the copy. Returns the quadwords moved.
uint32_t eeQuadwordsToFifo(DmaChannelRegs& regs, uint32_t n, SifWordFifo& fifo)
{
	// The caller must have made sure of 4 * n free words, since the FIFO does not check. If the
	// third of three addresses fails, the result is 2 and the caller advances by those two only.
	for (uint32_t i = 0; i < n; i++)
	{
		const uint8_t* p = dmaGetAddr(regs, regs.madr + 16 * i, Sif1Channel, false);
		if (!p)
			return i;
		uint32_t words[4];
		std::memcpy(words, p, sizeof(words));
		fifo.Write(words, 4);
	}
	return n;
}

uint32_t fifoToEeQuadwords(DmaChannelRegs& regs, uint32_t n, SifWordFifo& fifo)
{
	for (uint32_t i = 0; i < n; i++)
	{
		// The address is translated before the FIFO is read, so a quadword that has nowhere to go
		// stays in the FIFO.
		uint8_t* p = dmaGetAddr(regs, regs.madr + 16 * i, Sif0Channel, true);
		if (!p)
			return i;
		uint32_t words[4];
		fifo.Read(words, 4);
		std::memcpy(p, words, sizeof(words));
	}
	return n;
}

// The two stall fields are neighbours in DmacCtrl, bits 4-5 and 6-7: a value of 0xD0 gives source
// 1 and drain 3.
uint32_t dmacStallSource() { return (eeHwReg32(EeHwAddr::DmacCtrl) >> 4) & 3; }
uint32_t dmacStallDrain() { return (eeHwReg32(EeHwAddr::DmacCtrl) >> 6) & 3; }

// Runs both halves in turn until a pass in which neither moved, then clears the SBUS flags.
void sifLoop(bool (*firstHalf)(), bool (*secondHalf)(), uint32_t sbusFlags)
{
	for (;;)
	{
		// Both results are stored before the test, so the second half runs even when the first one
		// moved. A half must return true only if it changed something, or this loop would not end.
		const bool first = firstHalf();
		const bool second = secondHalf();
		if (!first && !second)
			break;
	}
	// Reached also when the transfer merely waits for its other side, not just when it is
	// complete.
	sbusF240() &= ~sbusFlags;
}

void sif0Loop()
{
	// The sending half goes first, so the receiving half can drain its words in the same pass.
	sifLoop(sif0IopTransfer, sif0EeTransfer, 0x2020);
}

void sif1Loop()
{
	sifLoop(sif1EeTransfer, sif1IopTransfer, 0x4040);
}

void iopEnd(SifChannelState& state, uint32_t event, const char* zeroCycles)
{
	state.iopTag[0] = 0;
	state.iopEnd = 0;
	state.iopBusy = 0;
	uint32_t cycles = state.iopCycles;
	// Blocks are counted in whole quadwords, so a transfer of only three words arrives here with
	// 0. The event still needs a delay of at least one cycle.
	if (cycles == 0)
	{
		diag(zeroCycles);
		cycles = 1;
	}
	iopScheduleEvent(event, static_cast<int32_t>(cycles));
}

void eeEnd(SifChannelState& state, uint32_t source)
{
	state.eeEnd = 0;
	state.eeBusy = 0;
	if (state.eeCycles == 0)
		state.eeCycles = 1;
	// Two cycles are charged per quadword: 8 quadwords delay the interrupt by 16, and an empty
	// transfer by 2.
	eeScheduleInterrupt(source, static_cast<int32_t>(state.eeCycles * 2));
}
}

// --- FIFO ----------------------------------------------------------------------------------------

void SifWordFifo::Read(uint32_t* dest, int32_t n)
{
	if (n < 1)
		return;
	const uint32_t words = static_cast<uint32_t>(n);
	const uint32_t first = std::min(words, Size - readPos);
	std::memcpy(dest, &data[readPos], first * 4);
	std::memcpy(dest + first, &data[0], (words - first) * 4);
	readPos = (readPos + words) % Size;
	count -= words;
}

// Mirrors Read at the writing end. The caller must keep n within Free(), or unread words are
// overwritten; an n of 0 does nothing.
void SifWordFifo::Write(const uint32_t* src, int32_t n)
{
	if (n < 1)
		return;
	const uint32_t words = static_cast<uint32_t>(n);
	const uint32_t first = std::min(words, Size - writePos);
	std::memcpy(&data[writePos], src, first * 4);
	std::memcpy(&data[0], src + first, (words - first) * 4);
	writePos = (writePos + words) % Size;
	count += words;
}

// Advances the write position without storing, so the reader gets whatever these slots held
// before. That does no harm to SIF0 tags, as sif0EeReadTag uses only the first two of the four
// words.
void SifWordFifo::Skip(uint32_t n)
{
	writePos = (writePos + n) % Size;
	count += n;
}

// --- SIF0: IOP to EE -------------------------------------------------------------------------------

void sif0IopReadTag()
{
	SifChannelState& s = sif0State;
	uint32_t& tadr = iopHwReg32(IopSif0Madr + IopDmaTadr);
	iopRead(tadr, s.iopTag, 4);
	// Rounds the word count up to whole quadwords, 5 to 8 for example, because the EE half takes
	// data out only four words at a time and would leave a remainder stuck in the FIFO.
	s.iopTag[1] = (s.iopTag[1] + 3) & ~3u;
	// Words 2 and 3 are the EE tag; the next two FIFO words are skipped, not written.
	s.fifo.Write(&s.iopTag[2], 2);
	s.fifo.Skip(2);
	tadr += 16;
	iopHwReg32(IopSif0Madr) = s.iopTag[0] & 0xFFFFFF;
	s.iopCounter = s.iopTag[1];
	// Either of the top two bits makes this block the last one. The block itself is still sent,
	// since sif0IopTransfer looks at iopCounter before iopEnd.
	s.iopEnd = (s.iopTag[0] & IopTagEndBits) != 0;
}

void sif0IopWriteFifo()
{
	SifChannelState& s = sif0State;
	uint32_t& madr = iopHwReg32(IopSif0Madr);
	// Limiting n to the free space also keeps it within the local buffer, which is as large as the
	// whole FIFO.
	const uint32_t n = std::min(s.fifo.Free(), s.iopCounter);
	uint32_t words[SifWordFifo::Size];
	iopRead(madr, words, n);
	s.fifo.Write(words, static_cast<int32_t>(n));
	madr += 4 * n;
	s.iopCycles += n / 4;
	s.iopCounter -= n;
}

void sif0IopEnd()
{
	iopEnd(sif0State, IopEvtSif0, "SIF0 IOP: cycles = 0");
}

bool sif0IopTransfer()
{
	SifChannelState& s = sif0State;
	// A full FIFO holds up data and tags, but not the end of the transfer, which needs no room.
	if (!s.iopBusy || !(s.fifo.Free() > 0 || (s.iopEnd && s.iopCounter == 0)))
		return false;
	if (s.iopCounter > 0)
	{
		if (s.fifo.Free() == 0)
			return false;
		sif0IopWriteFifo();
	}
	else if (s.iopEnd)
	{
		sif0IopEnd();
	}
	else
	{
		// A tag takes four FIFO words.
		if (s.fifo.Free() < 4)
			return false;
		sif0IopReadTag();
	}
	return true;
}

void sif0EeReadTag()
{
	SifChannelState& s = sif0State;
	DmaChannelRegs& regs = sif0Ee();
	uint32_t tag[4];
	s.fifo.Read(tag, 4);
	// Only the upper half comes from the tag. The lower half keeps the channel's control bits,
	// among them the TIE bit tested below.
	regs.chcr = (regs.chcr & 0xFFFF) | (tag[0] & 0xFFFF0000);
	regs.SetQwc16(tag[0]);
	regs.madr = tag[1];
	const uint32_t id = Chcr::TagId(tag[0]);
	if (((regs.chcr & Chcr::Tie) && (tag[0] & Chcr::TagIrq)) || id == TagEnd)
		s.eeEnd = 1;
	if (id == TagRefe && dmacStallSource() == 1)
	{
		// Moves the stall address to the end of the block about to arrive and keeps bit 31: MADR
		// 0x00100000 with 8 quadwords gives 0x00100080. MADR and QWC must already hold the tag's
		// values.
		uint32_t& stadr = eeHwReg32(EeHwAddr::DmacStadr);
		stadr = (stadr & 0x80000000) | ((regs.madr + 16 * regs.Qwc16()) & 0x7FFFFFFF);
	}
}

void sif0EeReadFifo()
{
	SifChannelState& s = sif0State;
	DmaChannelRegs& regs = sif0Ee();
	// Only whole quadwords are taken: with 7 words waiting, one quadword moves and 3 words stay
	// for later.
	const uint32_t n = std::min(s.fifo.count / 4, regs.Qwc16());
	if (n == 0)
		return;
	if (!dmaGetAddr(regs, regs.madr, Sif0Channel, true))
	{
		diag("Write Fifo to EE: ptag == NULL");
		return;
	}
	const uint32_t moved = fifoToEeQuadwords(regs, n, s.fifo);
	// MADR and QWC advance by what was really moved, so after a bus error they point at the
	// quadword that failed.
	regs.madr += 16 * moved;
	s.eeCycles += moved;
	regs.SetQwc16(regs.Qwc16() - moved);
}

void sif0EeEnd()
{
	eeEnd(sif0State, EeIrqSif0);
}

bool sif0EeTransfer()
{
	SifChannelState& s = sif0State;
	DmaChannelRegs& regs = sif0Ee();
	if (!s.eeBusy || !(s.fifo.count >= 4 || (s.eeEnd && regs.Qwc16() == 0)))
		return false;
	// With STR cleared the channel has been stopped: this side goes idle without scheduling an
	// interrupt.
	if (!(regs.chcr & Chcr::Str))
	{
		s.eeEnd = 0;
		s.eeBusy = 0;
		return true;
	}
	if (dmacStallSource() == 1)
		diag("SIF0 stall control");

	bool progress = false;
	if (regs.Qwc16() == 0)
	{
		// In mode 0 there is no chain, so an empty QWC already means the end.
		if (Chcr::Mode(regs.chcr) == 0 || s.eeEnd)
		{
			sif0EeEnd();
			return true;
		}
		if (s.fifo.count >= 4)
		{
			sif0EeReadTag();
			progress = true;
		}
	}
	// Not an else branch: a tag read just above can have its data moved in the same call.
	if (regs.Qwc16() != 0 && s.fifo.count > 0)
	{
		const uint32_t before = s.eeCycles;
		const uint32_t stat = eeHwReg32(EeHwAddr::DmacStat);
		sif0EeReadFifo();
		// A bus error also moves the transfer on: the channel has stopped.
		progress |= s.eeCycles != before || eeHwReg32(EeHwAddr::DmacStat) != stat;
	}
	return progress;
}

// --- SIF1: EE to IOP -------------------------------------------------------------------------------

void sif1EeWriteFifo()
{
	SifChannelState& s = sif1State;
	DmaChannelRegs& regs = sif1Ee();
	// Whole quadwords again: 7 free words take one quadword, 3 take none.
	const uint32_t n = std::min(s.fifo.Free() / 4, regs.Qwc16());
	if (n == 0)
		return;
	if (!dmaGetAddr(regs, regs.madr, Sif1Channel, false))
	{
		diag("Write EE to Fifo: ptag == NULL");
		return;
	}
	const uint32_t moved = eeQuadwordsToFifo(regs, n, s.fifo);
	regs.madr += 16 * moved;
	dmaChainCntSetTadr(regs);
	s.eeCycles += moved;
	regs.SetQwc16(regs.Qwc16() - moved);
}

void ProcessEETag()
{
	SifChannelState& s = sif1State;
	DmaChannelRegs& regs = sif1Ee();
	const uint8_t* p = sif1ReadEeTag(regs.tadr);
	if (!p)
	{
		Console.PrintLine("Sif1 ProcessEETag: ptag = NULL");
		return;
	}
	uint32_t tag[4];
	std::memcpy(tag, p, sizeof(tag));

	if (regs.chcr & Chcr::Tte)
	{
		Console.PrintLine("SIF1 TTE");
		// Goes into the FIFO ahead of the block's data, because the tag is handled before QWC
		// starts to count down.
		s.fifo.Write(&tag[2], static_cast<int32_t>(std::min<uint32_t>(2, s.fifo.Free())));
	}
	if ((regs.chcr & Chcr::Tie) && (tag[0] & Chcr::TagIrq))
	{
		Console.PrintLine("SIF1 TIE");
		// The block of this tag is still sent: sif1EeTransfer works QWC down to 0 before it looks
		// at eeEnd.
		s.eeEnd = 1;
	}

	switch (dmaChainTagStep(regs, Chcr::TagId(tag[0]), tag[1], DmaChainNoStack))
	{
		case DmaTagStep::Continue:
			if (Chcr::TagId(tag[0]) == TagRefs && dmacStallDrain() == 3)
				diag("SIF1 Drain Stall Control not implemented");
			break;
		case DmaTagStep::End: s.eeEnd = 1; break;
		case DmaTagStep::Refused:
			// call/ret have no stack here: TADR would stay on this tag and read it again forever.
			Console.PrintLine("Bad addr1 source chain");
			// With QWC 0 and eeEnd set, the next call of sif1EeTransfer goes straight to
			// sif1EeEnd.
			regs.SetQwc16(0);
			s.eeEnd = 1;
			break;
	}
}

void sif1EeEnd()
{
	eeEnd(sif1State, EeIrqSif1);
}

bool sif1EeTransfer()
{
	SifChannelState& s = sif1State;
	DmaChannelRegs& regs = sif1Ee();
	if (!s.eeBusy || !(s.fifo.Free() > 0 || (s.eeEnd && regs.Qwc16() == 0)))
		return false;
	if (!(regs.chcr & Chcr::Str))
	{
		s.eeEnd = 0;
		s.eeBusy = 0;
		return true;
	}
	if (dmacStallDrain() == 3)
		diag("SIF1 stall control");

	if (regs.Qwc16() != 0)
	{
		const uint32_t before = s.eeCycles;
		const uint32_t stat = eeHwReg32(EeHwAddr::DmacStat);
		sif1EeWriteFifo();
		// Fewer than four free words move nothing: that is no progress.
		return s.eeCycles != before || eeHwReg32(EeHwAddr::DmacStat) != stat;
	}
	// QWC is 0 here. A chain that has not ended fetches its next tag; mode 0 or a finished chain
	// falls through to the end.
	if (Chcr::Mode(regs.chcr) != 0 && !s.eeEnd)
	{
		ProcessEETag();
		return true;
	}
	sif1EeEnd();
	return true;
}

void sif1IopReadFifo()
{
	SifChannelState& s = sif1State;
	uint32_t& madr = iopHwReg32(IopSif1Madr);
	const uint32_t n = std::min(s.fifo.count, s.iopCounter);
	uint32_t words[SifWordFifo::Size];
	s.fifo.Read(words, static_cast<int32_t>(n));
	iopWrite(madr, words, n);
	// Must come before MADR moves on, as it is given the start of the range just written.
	iopCpuClear(madr, n);
	madr += 4 * n;
	s.iopCycles += n / 4;
	s.iopCounter -= n;
}

void sif1IopReadTag()
{
	SifChannelState& s = sif1State;
	// Unlike in SIF0, the IOP tag arrives through the FIFO from the EE side, and its word count is
	// used without rounding. The caller makes sure four words are there.
	s.fifo.Read(s.iopTag, 4);
	iopHwReg32(IopSif1Madr) = s.iopTag[0] & 0xFFFFFF;
	s.iopCounter = s.iopTag[1];
	s.iopEnd = (s.iopTag[0] & IopTagEndBits) != 0;
}

void sif1IopEnd()
{
	iopEnd(sif1State, IopEvtSif1, "SIF1 IOP: cycles = 0");
}

bool sif1IopTransfer()
{
	SifChannelState& s = sif1State;
	if (!s.iopBusy || !(s.fifo.count >= 4 || (s.iopEnd && s.iopCounter == 0)))
		return false;
	bool progress = false;
	if (s.iopCounter > 0 && s.fifo.count > 0)
	{
		sif1IopReadFifo();
		progress = true;
		// The block is not complete, so the FIFO has been emptied; the EE half gets its turn to
		// refill it.
		if (s.iopCounter > 0)
			return true;
	}
	// Also reached right after the last word of a block, so the end or the next tag follows in the
	// same call.
	if (s.iopCounter == 0)
	{
		if (s.iopEnd)
		{
			sif1IopEnd();
			progress = true;
		}
		else if (s.fifo.count >= 4)
		{
			sif1IopReadTag();
			progress = true;
		}
	}
	return progress;
}

// --- Starts ----------------------------------------------------------------------------------------

void sif0ResetState()
{
	// Clears the cycle counts of both sides, whichever one starts. The FIFO, the tag and the other
	// side's busy flag are left alone, as that side may be halfway through its part.
	sif0State.eeCycles = 0;
	sif0State.iopCycles = 0;
}

void sif1ResetState()
{
	sif1State.eeCycles = 0;
	sif1State.iopCycles = 0;
}

void sbusClearSifFlags()
{
	sbusF240() &= ~0x4040u;
}

void dmaSif0()
{
	// Has to be set before the loop runs, because sifLoop clears it on the way out.
	sbusF240() |= SbusSif0Active;
	sif0State.eeEnd = 0;
	sif0State.eeBusy = 1;
	sif0ResetState();
	sif0Loop();
}

void dmaSif1()
{
	sbusF240() |= SbusSif1Active;
	sif1State.eeEnd = 0;
	sif1State.eeBusy = 1;
	sif1ResetState();
	sif1Loop();
}

// No data is moved: the channel is stopped and its interrupt raised at once, so the guest sees the
// transfer as finished.
void dmaSif2()
{
	dmaChannel(Sif2Channel).chcr &= ~Chcr::Str;
	dmacRaiseIrq(Sif2Channel);
	Console.PrintLine("*QUARN*: dmaSIF2");
}

void sif0Run()
{
	// A leftover end flag with iopCounter at 0 would make sif0IopTransfer finish at once instead
	// of reading the first tag.
	sif0State.iopEnd = 0;
	sif0State.iopBusy = 1;
	sif0ResetState();
	sif0Loop();
}

void sif1Run()
{
	sif1State.iopEnd = 0;
	sif1State.iopBusy = 1;
	sif1ResetState();
	sif1Loop();
}

void sif0IopDmaStart()
{
	sif0Run();
}

void sif1IopDmaStart()
{
	sif1Run();
}

// --- Reset and savestates --------------------------------------------------------------------------

void sifClearState(SifChannelState& state)
{
	// Zero is the idle state: not busy, no block pending, FIFO empty with both positions at its
	// start.
	std::memset(&state, 0, sizeof(state));
}

void sifReset()
{
	sifClearState(sif0State);
	sifClearState(sif1State);
}

void sifFreeze(FreezeStream& stream)
{
	stream.FreezeTag("SIFdma");
	stream.Freeze(sif0State);
	stream.Freeze(sif1State);
	// The loaded positions index the ring directly, so each must be below Size, while count may
	// equal Size when the FIFO is full.
	for (const SifChannelState* state : {&sif0State, &sif1State})
	{
		const SifWordFifo& fifo = state->fifo;
		const bool sif0 = state == &sif0State;
		stream.CheckField(fifo.readPos < SifWordFifo::Size, sif0 ? "SIF0 FIFO read position" : "SIF1 FIFO read position",
			fifo.readPos);
		stream.CheckField(fifo.writePos < SifWordFifo::Size, sif0 ? "SIF0 FIFO write position" : "SIF1 FIFO write position",
			fifo.writePos);
		stream.CheckField(fifo.count <= SifWordFifo::Size, sif0 ? "SIF0 FIFO count" : "SIF1 FIFO count", fifo.count);
	}
}
