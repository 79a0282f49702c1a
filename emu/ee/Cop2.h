// The EE's coprocessor 2: VU0 in macro mode. Decode tables, register transfers, branches,
// micro-program calls, quadword loads and stores, and the VU0 waits of generated code.
#pragma once

#include <cstdint>

using Cop2Routine = void (*)();

extern Cop2Routine cop2FormatTable[32];
extern Cop2Routine cop2Bc2Table[32];
extern Cop2Routine cop2MacroSpecialTable[64];
extern Cop2Routine cop2MacroSpecial2Table[128];

// The COP2 record's routine (primary opcode 18).
void cop2MacroDispatch();

// Control registers 19 and 24 read fixed values (0x2E30 and 0x0C0C) and ignore writes: true
// with the value for those two, false for every other register.
bool cop2FixedControl(uint32_t fs, uint32_t& value);

void QMFC2();
void CFC2();
void QMTC2();
void CTC2();
void BC2F();
void BC2T();
void BC2FL();
void BC2TL();
void VCALLMS();
void VCALLMSR();
void LQC2();
void SQC2();

// The wait of a transfer with the interlock bit (bit 0) set: VU0 runs until its program ends or
// reaches an M-bit pair. An exit request during the wait puts the pc back on the instruction.
void cop2Interlock();
// Runs VU0 until it ends or a slice ran an M-bit pair; charges the EE two cycles per VU0 cycle.
void cop2WaitVu0Sync();
// Runs VU0 to the end of its program; charges the EE two cycles per VU0 cycle.
void cop2WaitVu0End();
// The EE cycle at the end of the last wait that charged cycles. While the cycle still stands
// there (no block end came between), a read of Count finds the wait's cycles elapsed since the
// interpreter's last advance of Count.
extern uint32_t cop2WaitEndCycle;
