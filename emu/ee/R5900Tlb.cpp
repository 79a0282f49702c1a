// TLB instructions and the mapping of TLB entries into the EE virtual page map. Entries are not
// consulted on accesses: writing an entry writes its pages straight into the page map.
#include "ee/R5900Cop0.h"

#include "memory/Memory.h"
#include "ee/R5900.h"
#include "ee/R5900Interpreter.h"
#include "memory/vtlb.h"

#include "Utilities/Console.h"

// Entry number from the low six bits of Index or Random; 48-63 name no entry.
static bool tlbEntryNumber(uint32_t reg, uint32_t& i)
{
	i = reg & 0x3F;
	return i < TlbEntryCount;
}

// kseg0 and kseg1 (0x80000000-0xBFFFFFFF) translate by fixed rules: no TLB entry touches them.
static bool inUnmappedSegment(uint32_t v)
{
	return (v & 0xC0000000) == 0x80000000;
}

// Calls f(virtualPage, physicalAddress) for every taken page of the valid halves of e outside
// kseg0 and kseg1.
template <typename F>
static void forEachTlbPage(const TlbEntry& e, F f)
{
	const uint32_t p0 = e.VPN2 >> 12;
	const uint32_t n = e.Mask + 1;
	const uint32_t filter = ((~e.Mask) & 0x7FFFF) << 1;
	const uint32_t halves[2][2] = {{e.EntryLo0, e.PFN0}, {e.EntryLo1, e.PFN1}};
	for (uint32_t half = 0; half < 2; half++)
	{
		if (!(halves[half][0] & 2))
			continue;
		const uint32_t start = p0 + half * n;
		for (uint32_t k = 0; k < n; k++)
		{
			const uint32_t p = start + k;
			if ((p & filter) != (p0 & filter) || inUnmappedSegment(p << 12))
				continue;
			f(p << 12, halves[half][1] + k * 4096);
		}
	}
}

static void setVirtPage(uint32_t v, int32_t entry)
{
	vtlbTables.virtPageMap[v >> 12] = entry;
	eeCpu->Clear(v, 1024);
}

static int32_t handlerEntry(uint32_t id, uint32_t address, uint32_t v)
{
	return static_cast<int32_t>((id | address | VtlbHandlerFlag) - v);
}

void tlbMapEntry(uint32_t i)
{
	const TlbEntry& e = tlbEntries[i];
	if (e.S && !inUnmappedSegment(e.VPN2))
	{
		vtlbMapVirtual16K(e.VPN2, eeMemory->scratchpad);
		eeCpu->Clear(e.VPN2, 0x4000 / 4);
	}
	if (e.VPN2 == 0x70000000)
		return;

	forEachTlbPage(e, [](uint32_t v, uint32_t a) {
		if (a < 0x20000000)
		{
			const uint32_t page = vtlbTables.physPageMap[a >> 12];
			if (page & VtlbHandlerFlag)
				setVirtPage(v, static_cast<int32_t>((page | a) - v));
			else
				setVirtPage(v, static_cast<int32_t>(page - v));
		}
		else
		{
			setVirtPage(v, handlerEntry(a < 0x80000000 ? VtlbIdBusErrorLow : VtlbIdBusErrorHigh, a, v));
		}
	});
}

void tlbUnmapEntry(uint32_t i)
{
	const TlbEntry& e = tlbEntries[i];
	if (e.S)
	{
		if (!inUnmappedSegment(e.VPN2))
		{
			vtlbUnmapVirtual(e.VPN2, 0x4000);
			eeCpu->Clear(e.VPN2, 0x4000 / 4);
		}
		// A scratchpad entry away from 0x70000000 also mapped its halves over the scratchpad.
		if (e.VPN2 == 0x70000000)
			return;
	}
	forEachTlbPage(e, [](uint32_t v, uint32_t) {
		setVirtPage(v, handlerEntry(v < 0x80000000 ? VtlbIdUnmappedLow : VtlbIdUnmappedHigh, v, v));
	});
}

void tlbWriteEntry(uint32_t i)
{
	TlbEntry& e = tlbEntries[i];
	e.PageMask = cpuRegs.CP0[Cop0::PageMask];
	e.EntryHi = cpuRegs.CP0[Cop0::EntryHi];
	e.EntryLo0 = cpuRegs.CP0[Cop0::EntryLo0];
	e.EntryLo1 = cpuRegs.CP0[Cop0::EntryLo1];
	tlbDeriveEntry(e);
	tlbMapEntry(i);
}

void tlbDeriveEntry(TlbEntry& e)
{
	e.Mask = (e.PageMask >> 13) & 0xFFF;
	e.nMask = (~e.Mask) & 0xFFF;
	e.G = e.EntryLo0 & e.EntryLo1 & 1;
	e.ASID = e.EntryHi & 0xFFF;
	e.VPN2 = e.EntryHi & ((~e.Mask) << 13);
	e.PFN0 = (e.EntryLo0 & ((~e.Mask) << 6)) << 6;
	e.PFN1 = (e.EntryLo1 & ((~e.Mask) << 6)) << 6;
	e.S = e.EntryLo0 & 0x80000000;
}

void tlbUnmapAll()
{
	for (uint32_t i = 0; i < TlbEntryCount; i++)
		tlbUnmapEntry(i);
}

void tlbMapAll()
{
	for (uint32_t i = 0; i < TlbEntryCount; i++)
		tlbMapEntry(i);
}

// Random (not Index) and the four registers the TLB instructions move.
static void tlbDiagLine(const char* name)
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintWarning("%s %d:%x,%x,%x,%x\n", name, cpuRegs.CP0[Cop0::Random],
			cpuRegs.CP0[Cop0::PageMask], cpuRegs.CP0[Cop0::EntryHi], cpuRegs.CP0[Cop0::EntryLo0],
			cpuRegs.CP0[Cop0::EntryLo1]);
}

void TLBR()
{
	tlbDiagLine("COP0_TLBR");
	uint32_t i;
	if (!tlbEntryNumber(cpuRegs.CP0[Cop0::Index], i))
		return;
	const TlbEntry& e = tlbEntries[i];
	cpuRegs.CP0[Cop0::PageMask] = e.PageMask;
	cpuRegs.CP0[Cop0::EntryHi] = e.EntryHi & ~(e.PageMask | 0x1F00);
	cpuRegs.CP0[Cop0::EntryLo0] = (e.EntryLo0 & ~1u) | e.G;
	cpuRegs.CP0[Cop0::EntryLo1] = (e.EntryLo1 & ~1u) | e.G;
}

static void tlbRewrite(uint32_t i)
{
	tlbUnmapEntry(i);
	tlbWriteEntry(i);
}

void TLBWI()
{
	uint32_t i;
	if (tlbEntryNumber(cpuRegs.CP0[Cop0::Index], i))
		tlbRewrite(i);
}

void TLBWR()
{
	tlbDiagLine("COP0_TLBWR");
	uint32_t i;
	if (tlbEntryNumber(cpuRegs.CP0[Cop0::Random], i))
		tlbRewrite(i);
}

void TLBP()
{
	const uint32_t entryHi = cpuRegs.CP0[Cop0::EntryHi];
	for (uint32_t i = 0; i < TlbEntryCount; i++)
	{
		const TlbEntry& e = tlbEntries[i];
		if ((entryHi & ((~e.Mask) << 13)) == e.VPN2 && (e.G || (e.ASID & 0xFF) == (entryHi & 0xFF)))
		{
			cpuRegs.CP0[Cop0::Index] = i;
			return;
		}
	}
	cpuRegs.CP0[Cop0::Index] = 0x80000000;
}
