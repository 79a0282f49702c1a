// Register-use analysis of the IOP block just compiled, and its dump to a text file.
//
// The records of a block of count instructions are recIopInstInfoBuffer[0..count]: record k
// (1..count) belongs to the k-th instruction, record 0 is the state before the first, record
// count starts as the block-exit state. The block is walked backwards, so the flags accumulate
// from the block end.
#pragma once

#include "x86/shared/RecInstInfo.h"

#include <cstdint>

class wxDirName;

// Longest IOP block (instructions) and the analysis buffer it needs.
constexpr uint32_t RecIopMaxBlockInsns = 256;
extern RecInstInfo recIopInstInfoBuffer[RecIopMaxBlockInsns + 1];
// Start and end (address after the last instruction) of the block last analysed.
extern uint32_t recIopCompilePc;
extern uint32_t recIopBlockEndPc;

// Resets a record to the block-exit state: register bytes 0x05, FPU bytes 0x01, the rest 0.
void recIopInstInfoExitState(RecInstInfo& record);
// One instruction's marks: own is its record, before the one ahead of it (both start as copies
// of the state after the instruction).
void recIopAnalyze(uint32_t code, RecInstInfo& before, RecInstInfo& own);
// The records of the block of words [start, end) read by fetch.
void recIopAnalyzeBlock(uint32_t start, uint32_t end, uint32_t (*fetch)(uint32_t address));

// Writes the analysis of the block last analysed (which starts at start) to "psxdump%.8X.txt" in
// logsFolder, made when missing.
void recIopDumpBlock(uint32_t start, const wxDirName& logsFolder);
