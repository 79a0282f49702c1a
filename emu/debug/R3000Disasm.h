// R3000A instruction formatter: one line per IOP instruction with the current values of the
// registers it names (IOP register file). Every printer takes the word and its address and
// returns iopDisasmBuffer, which the next call overwrites.
#pragma once

#include <cstdint>

extern char iopDisasmBuffer[1024];
extern const char* const iopDisasmGprNames[32];
extern const char* const iopDisasmCop0Names[32];

using IopDisasmPrinter = char* (*)(uint32_t code, uint32_t pc);

// The whole word: the primary opcode map of MIPS I, then the group tables.
char* iopDisasm(uint32_t code, uint32_t pc);

// Group dispatchers (by funct, rt, rs, funct and rs).
char* iopDisasmSpecial(uint32_t code, uint32_t pc);
char* iopDisasmRegimm(uint32_t code, uint32_t pc);
char* iopDisasmCop0(uint32_t code, uint32_t pc);
char* iopDisasmGte(uint32_t code, uint32_t pc);
char* iopDisasmCop2Moves(uint32_t code, uint32_t pc);
char* iopDisasmBadOp(uint32_t code, uint32_t pc);

// One printer per instruction, named after it.
#define IOP_DISASM_PRINTERS(X) \
	X(J) X(JAL) X(BEQ) X(BNE) X(BLEZ) X(BGTZ) X(ADDI) X(ADDIU) X(SLTI) X(SLTIU) X(ANDI) X(ORI) X(XORI) \
	X(LUI) X(LB) X(LH) X(LWL) X(LW) X(LBU) X(LHU) X(LWR) X(SB) X(SH) X(SWL) X(SW) X(SWR) X(LWC2) X(SWC2) \
	X(SLL) X(SRL) X(SRA) X(SLLV) X(SRLV) X(SRAV) X(JR) X(JALR) X(SYSCALL) X(BREAK) X(MFHI) X(MTHI) \
	X(MFLO) X(MTLO) X(MULT) X(MULTU) X(DIV) X(DIVU) X(ADD) X(ADDU) X(SUB) X(SUBU) X(AND) X(OR) X(XOR) \
	X(NOR) X(SLT) X(SLTU) X(BLTZ) X(BGEZ) X(BLTZAL) X(BGEZAL) X(MFC0) X(CFC0) X(MTC0) X(CTC0) X(RFE) \
	X(MFC2) X(CFC2) X(MTC2) X(CTC2) X(RTPS) X(NCLIP) X(OP) X(DPCS) X(INTPL) X(MVMVA) X(NCDS) X(CDP) \
	X(NCDT) X(NCCS) X(CC) X(NCS) X(NCT) X(SQR) X(DCPL) X(DPCT) X(AVSZ3) X(AVSZ4) X(RTPT) X(GPF) X(GPL) \
	X(NCCT)

#define IOP_DISASM_DECLARE(name) char* iopDisasm##name(uint32_t code, uint32_t pc);
IOP_DISASM_PRINTERS(IOP_DISASM_DECLARE)
#undef IOP_DISASM_DECLARE
