// COP0 instructions (register moves, performance counters, BC0 branches, ERET, EI/DI), the TLB
// instructions with the page mapping of TLB entries, and the data cache's CACHE instruction.
#pragma once

#include <cstdint>

struct TlbEntry;

void MFC0();
void MTC0();
void BC0F();
void BC0T();
void BC0FL();
void BC0TL();
void ERET();
void EI();
void DI();

void TLBR();
void TLBWI();
void TLBWR();
void TLBP();

void CACHE();

// The Status bits that MFC0 reads back.
constexpr uint32_t Cop0StatusReadMask = 0xF0C79C1F;

// 1 when every DMA channel selected in DMAC_PCR has its DMAC_STAT bit set.
uint32_t eeCop0Condition();
// Status = value, then an early event test.
void eeCop0WriteStatus(uint32_t value);
// Warns about PCCR event numbers that are accepted but never count.
void eeCop0CheckPerfModes();

// The PCCR bits a write keeps: EXL0/K0/S0/U0 and EVENT0 (1-9), EXL1/K1/S1/U1 and EVENT1 (11-19)
// and CTE (31).
constexpr uint32_t Cop0PccrWriteMask = 0x800FFBFE;
// Brings the counters up to date under the old PCCR, then PCCR = value through the write mask.
void eeCop0WritePccr(uint32_t value);

// The performance-counter register a register-25 move reaches by its sel field: bit 0 clear
// (MFPS/MTPS) is PCCR, for a write only with sel 0; bit 0 set (MFPC/MTPC) is PCR0, or PCR1 when
// bit 1 is set, whatever the other bits.
enum class Cop0PerfRegister
{
	None,
	Pccr,
	Pcr0,
	Pcr1,
};
constexpr Cop0PerfRegister eeCop0PerfRegister(uint32_t sel, bool write)
{
	if (!(sel & 1))
		return !write || sel == 0 ? Cop0PerfRegister::Pccr : Cop0PerfRegister::None;
	return (sel & 2) ? Cop0PerfRegister::Pcr1 : Cop0PerfRegister::Pcr0;
}

void tlbWriteEntry(uint32_t i);
// The fields an entry derives from PageMask, EntryHi, EntryLo0 and EntryLo1, as TLBWI makes them.
void tlbDeriveEntry(TlbEntry& e);
void tlbMapEntry(uint32_t i);
void tlbUnmapEntry(uint32_t i);
// After a savestate load: gives the pages of the entries in force back to the unmapped handlers
// before the loaded entries are mapped.
void tlbUnmapAll();
void tlbMapAll();
