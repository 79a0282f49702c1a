// The DMA and interrupt controllers: interrupt raises, DMA address translation and tag loads, the
// DMAC and INTC page writes with the serial text output, and the EE hardware reset.
#include "hw/EeHwRegisters.h"

#include "gs/GsRegs.h"
#include "iop/IopCpu.h"
#include "memory/Memory.h"
#include "System/Base/TraceLog.h"
#include "ipu/Ipu.h"
#include "gif/GifDma.h"
#include "vif/Vif.h"
#include "gif/GifUnit.h"
#include "System/Base/PluginSlots.h"
#include "ee/R5900.h"
#include "sif/Sif.h"

#include "Utilities/Console.h"
#include "Utilities/ShiftJis.h"

#include <cstring>

// The queued raises are ordered by atomic operations, which thread checkers do not model.
#if __has_include(<valgrind/helgrind.h>)
#include <valgrind/helgrind.h>
// Without the Helgrind header, both macros only evaluate the address. The ordering itself comes
// from the atomic operations below, so the annotations can vanish without changing behaviour.
#define INTC_HAPPENS_BEFORE(addr) ANNOTATE_HAPPENS_BEFORE(addr)
#define INTC_HAPPENS_AFTER(addr) ANNOTATE_HAPPENS_AFTER(addr)
#else
#define INTC_HAPPENS_BEFORE(addr) ((void)(addr))
#define INTC_HAPPENS_AFTER(addr) ((void)(addr))
#endif

namespace
{
constexpr uint32_t StatusIm2 = 1u << 10;  // INTC line
constexpr uint32_t StatusIm3 = 1u << 11;  // DMAC line

// The index is the channel number, and it is the same number used for the bits of DMAC_STAT, the
// bits of dmaQueuedStarts and the slots of dmaStartRoutines. Reordering this table alone would
// start or signal the wrong channel.
const uint32_t channelBases[DmaChannelCount] = {0x10008000, 0x10009000, 0x1000A000, 0x1000B000, 0x1000B400,
	0x1000C000, 0x1000C400, 0x1000C800, 0x1000D000, 0x1000D400};

bool dmacLinePending()
{
	// The low half holds the raised bits and the high half their enables, so 0x00040004 means
	// channel 2 is raised and enabled. The bus error bit counts without any enable.
	const uint32_t stat = eeHwReg32(EeHwAddr::DmacStat);
	return ((stat & (stat >> 16)) & 0xFFFF) || (stat & DmacStatBits::Beis);
}

void testDmacLine()
{
	if (eeInterruptsEnabled(StatusIm3) && dmacLinePending())
		eeRequestEventTest();
}

void testIntcLine()
{
	if (eeInterruptsEnabled(StatusIm2) && (eeHwReg32(EeHwAddr::IntcStat) & eeHwReg32(EeHwAddr::IntcMask)))
		eeRequestEventTest();
}
}

uint32_t dmaChannelBase(uint32_t n)
{
	return channelBases[n];
}

int dmaChannelNumber(uint32_t blockAddr)
{
	// Only the exact address of a channel's first register, CHCR, matches: 0x1000B400 gives 4, but
	// 0x1000B410 gives -1. channelPageWrite relies on this to tell CHCR from the other registers.
	for (uint32_t n = 0; n < DmaChannelCount; n++)
		if (channelBases[n] == blockAddr)
			return int(n);
	return -1;
}

DmaChannelRegs& dmaChannel(uint32_t n)
{
	return *reinterpret_cast<DmaChannelRegs*>(&eeHwRegs[channelBases[n] & 0xFFFF]);
}

void eeRequestEventTest()
{
	eeRequestEarlyEventTest();
	// Inside an event test the IOP's remaining cycles move to the carry, so none are lost: a
	// budget of 30 with a carry of 5 becomes 0 and 35.
	if (eeInEventTest && iopCycleBudget > 0)
	{
		iopCycleCarry += iopCycleBudget;
		iopCycleBudget = 0;
	}
}

// A raised line changes Cause at the next event test, let in or not.
void dmacRaiseIrq(uint32_t n)
{
	eeInterpTestAtNextBranch();
	uint32_t& stat = eeHwReg32(EeHwAddr::DmacStat);
	stat |= 1u << n;
	// A masked channel keeps its raised bit. The line is tested again when a DMAC_STAT write
	// toggles the enable.
	if (!(stat & (1u << (16 + n))))
		return;
	testDmacLine();
}

void intcRaiseIrq(uint32_t n)
{
	eeInterpTestAtNextBranch();
	eeHwReg32(EeHwAddr::IntcStat) |= 1u << n;
	if (eeHwReg32(EeHwAddr::IntcMask) & (1u << n))
		testIntcLine();
}

uint32_t intcQueuedIrqs = 0;

void intcQueueIrq(uint32_t n)
{
	// Repeated raises of one line before the next take merge into a single bit. The release order
	// pairs with the acquire in intcTakeQueuedIrqs, so writes made before the raise are visible to
	// the taker.
	INTC_HAPPENS_BEFORE(&intcQueuedIrqs);
	__atomic_fetch_or(&intcQueuedIrqs, 1u << n, __ATOMIC_RELEASE);
}

// The event test's interrupt step, which follows, takes the line.
void intcTakeQueuedIrqs()
{
	// Reading and clearing are one atomic step. With a separate load and store, a bit queued
	// between the two would be lost.
	const uint32_t bits = __atomic_exchange_n(&intcQueuedIrqs, 0u, __ATOMIC_ACQUIRE);
	INTC_HAPPENS_AFTER(&intcQueuedIrqs);
	eeHwReg32(EeHwAddr::IntcStat) |= bits;
}

bool dmaRamRegion(uint32_t m, bool write, DmaRegion& region)
{
	if (m < 0x02000000)
	{
		region = {eeMemory->mainRam, 0x02000000, m};
		return true;
	}
	if (m < 0x10000000)
	{
		// Addresses between the end of main RAM and 0x10000000 have no memory behind them. Reads
		// and writes get separate buffers, so discarded DMA output does not land in the one that
		// reads use. The offset is 0 for every such address.
		region = {write ? eeMemory->zeroWrite : eeMemory->zeroRead, sizeof(eeMemory->zeroRead), 0};
		return true;
	}
	return false;
}

void dmaReportBadAddress(uint32_t m)
{
	Console.PrintError("*QUARN*: DMA error: %8.8x", m);
}

// Steps 1-2 of the translation: null for an address outside every DMA-reachable memory.
uint8_t* dmaTranslate(uint32_t addr, bool write)
{
	// Bit 31 selects the scratchpad, and the mask both aligns to a quadword and wraps at 16 KB:
	// 0x80004010 becomes offset 0x0010.
	if (addr & 0x80000000)
		return eeMemory->scratchpad + (addr & 0x3FF0);
	const uint32_t m = addr & 0x1FFFFFF0;
	DmaRegion ram;
	if (dmaRamRegion(m, write, ram))
		return ram.base + ram.offset;
	if (m < 0x10004000)
		return eeMemory->scratchpad + (addr & 0x3FF0);
	dmaReportBadAddress(m);
	return nullptr;
}

// Counts the quadwords from addr to the end of its memory, using the same address ranges as
// dmaTranslate; the two must stay in step. For example, 0x80003FF0 leaves 1 quadword before the
// scratchpad wraps. An untranslatable address gives 0.
uint32_t dmaContiguousQwc(uint32_t addr)
{
	if (addr & 0x80000000)
		return (0x4000 - (addr & 0x3FF0)) >> 4;
	const uint32_t m = addr & 0x1FFFFFF0;
	if (m < 0x02000000)
		return (0x02000000 - m) >> 4;
	if (m < 0x10000000)
		return sizeof(eeMemory->zeroRead) >> 4;
	if (m < 0x10004000)
		return (0x4000 - (addr & 0x3FF0)) >> 4;
	return 0;
}

static void dmaBusError(uint32_t n, DmaChannelRegs& regs)
{
	Console.PrintError("%s BUSERR", "dmaGetAddr");
	// The error raises the channel's own bit too, and clearing STR stops the channel. ApplyTag,
	// which does not know its channel number, sets only the bus error bit.
	eeHwReg32(EeHwAddr::DmacStat) |= DmacStatBits::Beis | (1u << n);
	regs.chcr &= ~Chcr::Str;
}

uint8_t* dmaGetAddr(DmaChannelRegs& regs, uint32_t addr, uint32_t n, bool write)
{
	uint8_t* p = dmaTranslate(addr, write);
	if (!p)
		dmaBusError(n, regs);
	return p;
}

void DmaChannelRegs::LoadTagFields(const uint32_t* tag)
{
	// The tag's upper halfword replaces the one in CHCR, while the lower halfword, with STR, the
	// mode and the call depth, survives.
	chcr = (chcr & 0xFFFF) | (tag[0] & 0xFFFF0000);
	SetQwc16(tag[0]);
}

bool DmaChannelRegs::ApplyTag(const char* name, const uint32_t* tag)
{
	if (!tag)
	{
		Console.PrintError("%s BUSERR", name);
		eeHwReg32(EeHwAddr::DmacStat) |= DmacStatBits::Beis;
		chcr &= ~Chcr::Str;
		return false;
	}
	LoadTagFields(tag);
	return true;
}

uint8_t* sif1ReadEeTag(uint32_t addr)
{
	DmaChannelRegs& sif1 = dmaChannel(6);
	uint8_t* p = dmaTranslate(addr, false);
	if (!p)
	{
		dmaBusError(6, sif1);
		return nullptr;
	}
	uint32_t word;
	std::memcpy(&word, p, sizeof(word));
	sif1.LoadTagFields(&word);
	return p;
}

DmaTagStep dmaChainTagStep(DmaChannelRegs& regs, uint32_t id, uint32_t addr, const DmaChainPolicy& policy)
{
	// The count must already be the new tag's, so LoadTagFields or ApplyTag has to run before this
	// step. A refused tag returns before any address register changes.
	const uint32_t qwc = regs.Qwc16();
	if (((id == TagCall || id == TagRet) && !policy.callStack) || (id == TagRefs && !policy.takesRefs))
		return DmaTagStep::Refused;
	switch (id)
	{
		case TagRefe:
			regs.madr = addr;
			regs.tadr += 16;
			return DmaTagStep::End;
		case TagCnt:
			// The data follows the 16-byte tag: with TADR at 0x1000, both registers become 0x1010.
			// TADR reaches the next tag only once dmaChainCntSetTadr copies the MADR that the
			// transfer has advanced.
			regs.madr = regs.tadr + 16;
			regs.tadr = regs.madr;
			return DmaTagStep::Continue;
		case TagNext:
			regs.madr = regs.tadr + 16;
			// With deferNext, TADR still points at the current tag on return, and the caller has
			// to load the next address itself.
			if (!policy.deferNext)
				regs.tadr = addr;
			return DmaTagStep::Continue;
		case TagRef:
		case TagRefs:
			regs.madr = addr;
			regs.tadr += 16;
			return DmaTagStep::Continue;
		case TagCall:
		{
			regs.madr = regs.tadr + 16;
			if (!addr)
			{
				if (DiagConsoleEnabled)
					DiagConsole.PrintLine("DMA Chain CALL next tag error. Tag Addr = 0");
				regs.tadr = regs.madr + qwc * 16;
				return DmaTagStep::Continue;
			}
			// The call depth is in CHCR bits 4-5 and there are two return slots. With TADR 0x1000
			// and 2 quadwords, MADR becomes 0x1010 and the return address 0x1030 goes to ASR0 at
			// depth 0 or ASR1 at depth 1. At depth 2 the chain ends without saving anything.
			const uint32_t asp = (regs.chcr >> 4) & 3;
			if (asp >= 2)
			{
				Console.PrintWarning("Call Stack Overflow (report if it fixes/breaks anything)");
				return DmaTagStep::End;
			}
			(asp == 0 ? regs.asr0 : regs.asr1) = regs.madr + qwc * 16;
			regs.chcr += 1u << 4;
			regs.tadr = addr;
			return DmaTagStep::Continue;
		}
		case TagRet:
		{
			regs.madr = regs.tadr + 16;
			const uint32_t asp = (regs.chcr >> 4) & 3;
			if (asp == 0)
				return DmaTagStep::End;
			// Depth 2 returns through ASR1 and depth 1 through ASR0, the reverse of the call
			// order. A return at depth 0 has ended the chain above.
			uint32_t& popped = asp == 2 ? regs.asr1 : regs.asr0;
			regs.tadr = popped;
			if (policy.clearPoppedAsr)
				popped = 0;
			regs.chcr -= 1u << 4;
			return DmaTagStep::Continue;
		}
		default:  // end
			regs.madr = regs.tadr + 16;
			return DmaTagStep::End;
	}
}

void dmaChainCntSetTadr(DmaChannelRegs& regs)
{
	if (Chcr::TagId(regs.chcr) == TagCnt)
		regs.tadr = regs.madr;
}

uint32_t mfifoRingWrap(uint32_t addr)
{
	const uint32_t rbsr = eeHwReg32(EeHwAddr::DmacRbsr) & 0x7FFFFFFF;
	const uint32_t rbor = eeHwReg32(EeHwAddr::DmacRbor) & 0x7FFFFFFF;
	// RBSR acts as a mask and RBOR as the ring's base. With 0x3FF0 and 0x100000, address 0x104000
	// wraps to 0x100000.
	return (addr & rbsr) + rbor;
}

uint32_t mfifoQwcToWritePointer(uint32_t addr)
{
	const uint32_t rbsr = eeHwReg32(EeHwAddr::DmacRbsr) & 0x7FFFFFFF;
	const uint32_t w = dmaChannel(8).madr;
	if (w >= addr)
		return (w - addr) >> 4;
	// The write pointer has wrapped behind addr. RBSR is the ring size less 16, hence the added
	// 16: with RBSR 0x3FF0, w 0x100000 and addr 0x103FF0, 1 quadword remains.
	return (w + rbsr - addr + 16) >> 4;
}

void mfifoRaiseEmpty()
{
	dmacRaiseIrq(DmacIrqMfifoEmpty);
	switch ((eeHwReg32(EeHwAddr::DmacCtrl) >> 2) & 3)
	{
		case 2: eeHwReg32(EeHwAddr::Vif1Stat) &= ~(0x1Fu << 24); break;
		case 3: eeHwReg32(EeHwAddr::GifStat) &= ~(0x1Fu << 24); break;
	}
}

// --- Reset --------------------------------------------------------------------------------------

bool eeHwInitDone;

static void eeHwInitOnce()
{
	if (eeHwInitDone)
		return;
	vifUnpackCompiler.MakeWriters();
	gsReset();
	sifReset();
	ipuResetState();
	eeHwInitDone = true;
}

void eeHwReset()
{
	eeHwInitOnce();
	// The wipe must come before the register values below, or it would erase them. Raises still
	// queued for INTC_STAT are dropped with it.
	std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
	__atomic_store_n(&intcQueuedIrqs, 0u, __ATOMIC_RELAXED);
	eeHwReg32(EeHwAddr::SbusF260) = 0x1D000060;
	eeHwReg32(EeHwAddr::DmacEnableW) = 0x1201;
	eeHwReg32(EeHwAddr::DmacEnableR) = 0x1201;
	// Starts queued before the reset refer to channels that no longer run.
	dmaQueuedStarts = 0;
	gifStatOphCounter = 1;
	SPU2reset();
	sifReset();
	gsReset();
	gifUnit.Reset(false);
	ipuResetState();
	vif0ClearState();
	vif1ClearState();
	ipuDmaReset();
}

// --- DMAC page ------------------------------------------------------------------------------------

void QN_FASTCALL hwWriteDmacPage32(uint32_t addr, uint32_t value)
{
	switch (addr)
	{
		case EeHwAddr::DmacCtrl:
		{
			uint32_t& ctrl = eeHwReg32(addr);
			const uint32_t old = ctrl;
			ctrl = value;
			// Only a 0 to 1 change of the enable bit releases queued starts. The new value is
			// stored first because dmacCanStart reads the register; a start that is still held
			// stays queued.
			if (!(old & 1) && (value & 1) && dmaQueuedStarts)
				dmaRunQueuedStarts();
			if (DiagConsoleEnabled)
			{
				if ((old ^ value) & 0x30)
					DiagConsole.PrintWarning("32bit Stall Source Changed to %x", (value >> 4) & 3);
				if ((old ^ value) & 0xC0)
					DiagConsole.PrintWarning("32bit Stall Destination Changed to %x", (value >> 6) & 3);
			}
			return;
		}
		case EeHwAddr::DmacStat:
		case EeHwAddr::DmacStatAlias:
		{
			uint32_t& stat = eeHwReg32(EeHwAddr::DmacStat);
			// Writing 1 clears a status bit in the low half but toggles an enable in the high
			// half. Writing 0x00040004 clears channel 2's status and flips its enable, which may
			// expose a pending line, so the line is tested afterwards.
			stat &= ~(value & 0xFFFF);
			stat ^= value & 0xFFFF0000;
			testDmacLine();
			return;
		}
		default:
			eeHwReg32(addr) = value;
			return;
	}
}

// --- INTC page --------------------------------------------------------------------------------------

EeSioLineBuffer eeSioLineBuffer;

void eeSioWriteByte(uint8_t c)
{
	EeSioLineBuffer& line = eeSioLineBuffer;
	if (c == '\r')
	{
		line.text[line.count++] = '\n';
		line.lastWasCr = true;
	}
	else if (line.lastWasCr && c == '\n')
	{
		// The pair CR LF is one line end.
	}
	else
	{
		line.lastWasCr = false;
		line.text[line.count++] = char(c);
	}

	// A full line is flushed one byte early to leave room for the terminator. The count can be 0
	// here, when the LF of a CR LF pair was dropped after the CR had already flushed the line.
	if (line.count == sizeof(line.text) - 1 || (line.count != 0 && line.text[line.count - 1] == '\n'))
	{
		line.text[line.count] = '\0';
		if (ConsoleLogEEout.IsActive())
			consoleWriteEeText(shiftJisToString(line.text));
		line.count = 0;
	}
}

void QN_FASTCALL hwWriteIntcPage32(uint32_t addr, uint32_t value)
{
	switch (addr)
	{
		case EeHwAddr::IntcStat:
			eeHwReg32(addr) &= ~value;
			return;
		case EeHwAddr::IntcMask:
			// Mask bits toggle rather than load, and enabling an interrupt that is already raised
			// must request an event test.
			eeHwReg32(addr) ^= value & 0xFFFF;
			testIntcLine();
			return;
		case EeHwAddr::SioTxFifo:
			for (int i = 0; i < 4; i++)
				hwWriteIntcPage8(addr, uint8_t(value >> (8 * i)));
			return;
		case EeHwAddr::SbusF220:
			eeHwReg32(addr) |= value;
			return;
		case EeHwAddr::SbusF230:
			eeHwReg32(addr) &= ~value;
			return;
		case EeHwAddr::SbusF240:
			eeHwReg32(addr) = (eeHwReg32(addr) & ~0x100u) | (value & 0x100);
			return;
		case EeHwAddr::SbusF260:
			eeHwReg32(addr) = 0;
			return;
		case EeHwAddr::MchRicm:
			if (((value >> 16) & 0xFFF) == 0x021 && ((value >> 6) & 0xF) == 0x1 &&
				!(eeHwReg32(EeHwAddr::MchDrd) & 0x80))
				rdramDeviceIdCount = 0;
			eeHwReg32(addr) = value & 0x7FFFFFFF;
			return;
		case EeHwAddr::DmacEnableW:
		{
			// The old hold bit has to be read before the store. Both copies are updated before the
			// queued starts run, because dmacCanStart checks the read-side register.
			const bool wasHeld = eeHwReg32(addr) & 0x10000;
			eeHwReg32(addr) = value;
			eeHwReg32(EeHwAddr::DmacEnableR) = value;
			if (wasHeld && !(value & 0x10000) && dmaQueuedStarts)
				dmaRunQueuedStarts();
			return;
		}
		default:
			eeHwReg32(addr) = value;
			return;
	}
}
