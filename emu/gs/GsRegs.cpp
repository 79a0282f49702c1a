// GS privileged registers.
#include "gs/GsRegs.h"

#include "hw/Counters.h"
#include "hw/EeHwRegisters.h"
#include "System/Base/FreezeStream.h"
#include "gs/MtgsThread.h"
#include "gif/GifUnit.h"

#include <cstring>

// Keeps the GS privileged registers as a block of bytes and serves the CPU's reads and writes of
// them. Most accesses are plain loads and stores, but writes to CSR, IMR, SMODE1 and BUSDIR also
// act on interrupts, the video mode or the GIF unit. Work for the GS itself is passed to
// mtgsThread. The three handler tables at the end share everything except their 64- and 128-bit
// writes, which decide which registers act at those widths.
alignas(16) uint8_t gsPrivRegs[0x2000];
// Follows writes to SMODE1 and is left alone by gsReset.
uint32_t gsVideoMode;


static uint32_t gsOffset(uint32_t addr)
{
	return addr & GsAddrMask;
}

// The offset is rounded down to the access size: a 32-bit read at offset 0x1006 loads from 0x1004.
template <typename T>
static T gsLoad(uint32_t addr)
{
	T value;
	std::memcpy(&value, &gsPrivRegs[gsOffset(addr) & ~(sizeof(T) - 1)], sizeof(T));
	return value;
}

// Plain stores. The CSR revision and id (bytes 0x1002-0x1003) are read-only: only aliases of CSR
// store over them, and they keep their values.
template <typename T>
static void gsStore(uint32_t addr, const T& value)
{
	const uint32_t offset = gsOffset(addr) & ~(sizeof(T) - 1);
	uint16_t revisionId;
	// Saved and put back around every store, so no test of address or width is needed. A 64-bit
	// store at offset 0x1000 thus changes bytes 0-1 and 4-7 only.
	std::memcpy(&revisionId, &gsPrivRegs[GsRegCsr + 2], sizeof(revisionId));
	std::memcpy(&gsPrivRegs[offset], &value, sizeof(T));
	std::memcpy(&gsPrivRegs[GsRegCsr + 2], &revisionId, sizeof(revisionId));
}

uint8_t QN_FASTCALL gsRead8(uint32_t addr) { return gsLoad<uint8_t>(addr); }
uint16_t QN_FASTCALL gsRead16(uint32_t addr) { return gsLoad<uint16_t>(addr); }
uint32_t QN_FASTCALL gsRead32(uint32_t addr) { return gsLoad<uint32_t>(addr); }
void QN_FASTCALL gsRead64(uint32_t addr, uint64_t* dest) { *dest = gsLoad<uint64_t>(addr); }
void QN_FASTCALL gsRead128(uint32_t addr, mem128_t* dest) { *dest = gsLoad<mem128_t>(addr); }

// --- Operations --------------------------------------------------------------------------------

void gsRaiseIrq()
{
	intcRaiseIrq(0);
}

// Bits written as 1 are commands and zeros do nothing, so writing 0 leaves CSR as it is. Reset is
// handled first, then SIGNAL, then the other events.
void gsWriteCsr(uint32_t value)
{
	uint32_t& csr = gsReg32(GsRegCsr);
	if (value & GsCsr::Reset)
	{
		// Dropped before the SIGNAL part below, so a write with both bits set delivers no old
		// SIGNAL.
		gifUnit.signalPending = false;
		mtgsThread.QueueCommand(GsRingReset);
		gsReg64(GsRegCsr) = GsCsr::ResetValue;
		gsReg64(GsRegImr) = GsImr::ResetValue;
	}

	if (value & GsCsr::Signal)
	{
		// Acknowledging one SIGNAL delivers the one that waited behind it, so the CSR bit ends up
		// set again for the second event.
		if (gifUnit.signalPending)
		{
			uint32_t& sigId = gsReg32(GsRegSiglblid);
			const uint32_t mask = gifUnit.signalData[1];
			// Only bits in the mask change: id 0x1234 with data 0x5678 and mask 0x00FF becomes
			// 0x1278.
			sigId = (sigId & ~mask) | (gifUnit.signalData[0] & mask);
			if (!(gsReg32(GsRegImr) & GsImr::SigMsk))
				gsRaiseIrq();
			csr |= GsCsr::Signal;
		}
		else
		{
			csr &= ~GsCsr::Signal;
		}
		// Must be cleared before ProcessPaths, which does nothing while a SIGNAL is pending.
		gifUnit.signalPending = false;
		gifUnit.ProcessPaths(false, true);
	}

	// Writing 1 clears these events. SIGNAL is missing from the list because it was settled above.
	csr &= ~(value & (GsCsr::Finish | GsCsr::Hsint | GsCsr::Vsint | GsCsr::Edwint));
}

void gsWriteImr(uint32_t value)
{
	// The old mask is needed for the test, so the new value is stored last. Each mask bit sits 8
	// above its event: clearing 0x200 while CSR bit 1 is set raises the interrupt.
	uint32_t& imr = gsReg32(GsRegImr);
	// An event that is pending and was masked becomes unmasked.
	if ((~value >> 8) & (imr >> 8) & gsReg32(GsRegCsr) & GsCsr::Events)
		gsRaiseIrq();
	gsReg64(GsRegImr) = (value & 0x1F00) | GsImr::Always;
}

void gsSetVideoMode(uint32_t mode)
{
	if (mode == gsVideoMode)
		return;
	gsVideoMode = mode;
	UpdateVSyncRate();
}

void gsWriteSmode(uint32_t addr, uint32_t value)
{
	// The address test is here so that write handlers can call this for any register.
	if ((addr & 0xFFFF) != GsRegSmode1)
		return;
	// Both bits are needed for PAL: 0x6000 selects it, 0x4000 alone does not. Either bit of
	// 0x600000 is enough for progressive, but PAL is tested first.
	if ((value & 0x6000) == 0x6000)
		gsSetVideoMode(GsVideoPal);
	else if (value & 0x600000)
		gsSetVideoMode(GsVideoProgressive);
	else
		gsSetVideoMode(GsVideoNtsc);
}

// Clears the size of gsPrivRegs whatever is passed, so the block must hold at least 0x2000 bytes.
void gsClearRegs(void* block)
{
	std::memset(block, 0, sizeof(gsPrivRegs));
}

void gsReset()
{
	mtgsThread.ResetGS();
	UpdateVSyncRate();
	// Clearing comes before the two reset values, which it would otherwise wipe.
	gsClearRegs(gsPrivRegs);
	gsReg64(GsRegCsr) = GsCsr::ResetValue;
	gsReg64(GsRegImr) = GsImr::ResetValue;
}

void gsSetFrameLimit(uint32_t ticks, uint32_t framerate)
{
	// The command takes the frame rate first, the reverse of this function's parameters.
	mtgsThread.QueueCommand(GsRingFrameLimit, framerate, ticks, 0);
}

void gsPostVsync()
{
	mtgsThread.PostVsync();
}

void gsFrameSkipOff()
{
	// The plugin may lack this entry point, in which case nothing is done.
	if (gsPlugin.GSsetFrameSkip)
		gsPlugin.GSsetFrameSkip(0);
}

void gsPrivRegsFreeze(FreezeStream& stream)
{
	stream.FreezeBytes(gsPrivRegs, sizeof(gsPrivRegs));
	// Saved separately because it depends on the last SMODE1 write that was acted on, not on the
	// register bytes alone.
	stream.Freeze(gsVideoMode);
	stream.CheckField(gsVideoMode <= GsVideoProgressive, "GS registers video mode", gsVideoMode);
}

// --- Writes --------------------------------------------------------------------------------------

// CSR and IMR writes by their physical address (the region's aliases do not apply the rules).
static bool isCsr(uint32_t addr) { return (addr & 0xFFFF) == 0x1000; }
static bool isImr(uint32_t addr) { return (addr & 0xFFFF) == 0x1010; }

void QN_FASTCALL gsWrite8(uint32_t addr, uint8_t value)
{
	switch (addr & 0xFFFF)
	{
		case 0x1000: gsWriteCsr(value); return;
		// Shifted to its place in the register: a byte of 0x02 arrives as 0x0200.
		case 0x1001: gsWriteCsr(uint32_t(value) << 8); return;
		case 0x1002:
		case 0x1003: gsWriteCsr(0); return;
		default: gsStore(addr, value); return;
	}
}

void QN_FASTCALL gsWrite16(uint32_t addr, uint16_t value)
{
	// Only updates the video mode; the value is still stored by the default case.
	gsWriteSmode(addr & 0xFFFF, value);
	switch (addr & 0xFFFF)
	{
		case 0x1000: gsWriteCsr(value); return;
		case 0x1002: gsWriteCsr(0); return;
		case 0x1010: gsWriteImr(value); return;
		default: gsStore(addr, value); return;
	}
}

void QN_FASTCALL gsWrite32(uint32_t addr, uint32_t value)
{
	gsWriteSmode(addr & 0xFFFF, value);
	if (isCsr(addr))
		gsWriteCsr(value);
	else if (isImr(addr))
		gsWriteImr(value);
	else
		gsStore(addr, value);
}

void QN_FASTCALL gsWrite64(uint32_t addr, const uint64_t* value)
{
	gsStore(addr, *value);
}

void QN_FASTCALL gsWrite128(uint32_t addr, const mem128_t* value)
{
	gsStore(addr, *value);
}

void QN_FASTCALL gsWrite64Page0(uint32_t addr, const uint64_t* value)
{
	// Stored whole, then the low word alone decides the video mode.
	gsStore(addr, *value);
	gsWriteSmode(addr & 0xFFFF, static_cast<uint32_t>(*value));
}

void QN_FASTCALL gsWrite128Page0(uint32_t addr, const mem128_t* value)
{
	gsStore(addr, *value);
	uint32_t low;
	std::memcpy(&low, value, sizeof(low));
	gsWriteSmode(addr & 0xFFFF, low);
}

static void gsWriteBusdir(uint64_t value)
{
	uint32_t& gifStat = eeHwReg32(EeHwAddr::GifStat);
	if (value & 1)
	{
		// The direction bit is set first, yet the flush still works because FlushActivePath does
		// not ask CanTransfer.
		gifStat |= GifStat::Dir | GifStat::Oph;
		gifUnit.FlushActivePath();
	}
	else
	{
		gifStat &= ~GifStat::Dir;
	}
	gsReg64(GsRegBusdir) = value;
	// The GS thread must work through what was queued, including the part just flushed, before the
	// CPU goes on.
	mtgsThread.WaitForIdle(true);
}

// The page's 64- and 128-bit writes of CSR and IMR use the low word.
static bool gsWritePage1Low(uint32_t addr, uint32_t low)
{
	// The result tells the caller whether the write was dealt with; on false it must store the
	// value itself.
	if (isCsr(addr))
		gsWriteCsr(low);
	else if (isImr(addr))
		gsWriteImr(low);
	else
		return false;
	return true;
}

void QN_FASTCALL gsWrite64Page1(uint32_t addr, const uint64_t* value)
{
	if (gsWritePage1Low(addr, static_cast<uint32_t>(*value)))
		return;
	if ((addr & 0xFFFF) == 0x1040)
		gsWriteBusdir(*value);
	else
		gsStore(addr, *value);
}

void QN_FASTCALL gsWrite128Page1(uint32_t addr, const mem128_t* value)
{
	uint32_t low;
	std::memcpy(&low, value, sizeof(low));
	if (!gsWritePage1Low(addr, low))
		gsStore(addr, *value);
}

// The entries are positional: reads from 8 to 128 bits, then writes in the same order. Here the
// two widest writes are plain stores.
const VtlbHandlerSet gsPrivHandlers = {gsRead8, gsRead16, gsRead32, gsRead64, gsRead128, gsWrite8, gsWrite16,
	gsWrite32, gsWrite64, gsWrite128};
// Its 64- and 128-bit writes also watch SMODE1.
const VtlbHandlerSet gsPage0Handlers = {gsRead8, gsRead16, gsRead32, gsRead64, gsRead128, gsWrite8, gsWrite16,
	gsWrite32, gsWrite64Page0, gsWrite128Page0};
// Its 64- and 128-bit writes apply the CSR and IMR rules.
const VtlbHandlerSet gsPage1Handlers = {gsRead8, gsRead16, gsRead32, gsRead64, gsRead128, gsWrite8, gsWrite16,
	gsWrite32, gsWrite64Page1, gsWrite128Page1};
