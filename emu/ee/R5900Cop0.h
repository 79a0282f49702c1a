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

void tlbWriteEntry(uint32_t i);
// The fields an entry derives from PageMask, EntryHi, EntryLo0 and EntryLo1, as TLBWI makes them.
void tlbDeriveEntry(TlbEntry& e);
void tlbMapEntry(uint32_t i);
void tlbUnmapEntry(uint32_t i);
// After a savestate load: gives the pages of the entries in force back to the unmapped handlers
// before the loaded entries are mapped.
void tlbUnmapAll();
void tlbMapAll();
