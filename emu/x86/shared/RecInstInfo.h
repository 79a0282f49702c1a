// Analysis records of the instructions of the block being compiled, shared by the EE and IOP
// recompilers: per register a flag byte, and the registers the instruction writes and reads.
#pragma once

#include <cstdint>

// Flag bits of an analysis byte.
enum RecInstFlag : uint8_t
{
	RecInstLive = 0x01,
	RecInstLive2 = 0x04,
	RecInstLastUse = 0x08,
	RecInstPreferXmm = 0x20,
	RecInstUsed = 0x40,
};

// What a write or read slot of a record names: nothing (a free slot) or a general register. The
// value is the host register tables' kind of a cached general register, so a table entry's kind
// finds the writes of its register.
enum RecInstRegKind : uint8_t
{
	RecInstRegNone = 0,
	RecInstRegGpr = 5,
};

struct RecInstInfo
{
	uint8_t regs[34];     // GPR 0-31, HI (32), LO (33)
	uint8_t fpuRegs[33];  // FPR 0-31, ACC (32)
	uint8_t info;
	uint8_t writeKind[3];
	uint8_t writeReg[3];
	uint8_t readKind[4];
	uint8_t readReg[4];
};

// Adds general register reg to the record's first free write (or read) slot; nothing when all are
// taken.
void recInstInfoAddReg(RecInstInfo* record, int reg, bool isWrite);
// Distance (1 = record itself) to the first of count records that writes (kind, reg); 0: none.
int recInstInfoFindWrite(const RecInstInfo* record, int count, int kind, int reg);
