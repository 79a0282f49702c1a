// R5900 instruction formatter: the disassembler routine of every EE instruction record, which
// appends the instruction's assembler text (lower-case mnemonic, a tab, operands separated by
// ", ") for the word in cpuRegs.code at address eeDisasmPc.
#pragma once

#include <cstdint>
#include <string>

// Address of the instruction being formatted (branch and jump targets are relative to it).
extern uint32_t eeDisasmPc;

// Symbol list: entries of an address and a name; null when no list is loaded.
struct EeDisasmSymbol
{
	uint32_t address;
	char name[256];
};
struct EeDisasmSymbolList
{
	const EeDisasmSymbol* entries;
	uint32_t count;
};
extern EeDisasmSymbolList eeDisasmSymbols;

extern const char* const eeDisasmGprNames[32];
extern const char* const eeDisasmFprNames[32];
extern const char* const eeDisasmFcrNames[32];
extern const char* const eeDisasmCop0Names[32];
extern const char* const eeDisasmVfNames[32];
extern const char* const eeDisasmCop2CtrlNames[32];
extern const char* const eeDisasmHlFormats[5];

// The name of the symbol at exactly that address; null when none is listed.
const char* eeDisasmSymbolAt(uint32_t address);
// "0x%08X", preceded by the symbol's name and a space when one is listed.
void eeDisasmAddress(std::string& out, uint32_t address);
void eeDisasmBranchTarget(std::string& out);
void eeDisasmJumpTarget(std::string& out);
// The x, y, z, w letters of the set bits 24, 23, 22, 21 (one buffer, overwritten by each call).
const char* eeDisasmDestMask(uint32_t code);
char eeDisasmFsfChar(uint32_t code);
char eeDisasmFtfChar(uint32_t code);

struct R5900Opcode;

// The routine of an instruction record, found by its interpreter routine; null for a selector
// record.
void (*eeDisasmRoutineOf(const R5900Opcode& op))(std::string& out);

// Formats one word at an address through its instruction record; replaces out.
void eeDisasmWord(std::string& out, uint32_t code, uint32_t pc);

// Placeholders of the undefined encodings, by group.
void eeDisasmUnknown(std::string& out);
void eeDisasmMmiUnknown(std::string& out);
void eeDisasmCop0Unknown(std::string& out);
void eeDisasmFpuUnknown(std::string& out);
void eeDisasmCop2Unknown(std::string& out);
// The COP2 record's routine: VU0 macro instructions, decoded here.
void eeDisasmCop2(std::string& out);

// One routine per instruction record, named after the instruction.
#define EE_DISASM_RECORDS(X) \
	X(J) X(JAL) X(BEQ) X(BNE) X(BLEZ) X(BGTZ) X(ADDI) X(ADDIU) X(SLTI) X(SLTIU) X(ANDI) X(ORI) X(XORI) \
	X(LUI) X(BEQL) X(BNEL) X(BLEZL) X(BGTZL) X(DADDI) X(DADDIU) X(LDL) X(LDR) X(LQ) X(SQ) X(LB) \
	X(LH) X(LWL) X(LW) X(LBU) X(LHU) X(LWR) X(LWU) X(SB) X(SH) X(SWL) X(SW) X(SDL) X(SDR) X(SWR) \
	X(CACHE) X(LWC1) X(PREF) X(LQC2) X(LD) X(SWC1) X(SQC2) X(SD) X(SLL) X(SRL) X(SRA) X(SLLV) X(SRLV) \
	X(SRAV) X(JR) X(JALR) X(MOVZ) X(MOVN) X(SYSCALL) X(BREAK) X(SYNC) X(MFHI) X(MTHI) X(MFLO) X(MTLO) \
	X(DSLLV) X(DSRLV) X(DSRAV) X(MULT) X(MULTU) X(DIV) X(DIVU) X(ADD) X(ADDU) X(SUB) X(SUBU) X(AND) \
	X(OR) X(XOR) X(NOR) X(MFSA) X(MTSA) X(SLT) X(SLTU) X(DADD) X(DADDU) X(DSUB) X(DSUBU) X(TGE) \
	X(TGEU) X(TLT) X(TLTU) X(TEQ) X(TNE) X(DSLL) X(DSRL) X(DSRA) X(DSLL32) X(DSRL32) X(DSRA32) X(BLTZ) \
	X(BGEZ) X(BLTZL) X(BGEZL) X(TGEI) X(TGEIU) X(TLTI) X(TLTIU) X(TEQI) X(TNEI) X(BLTZAL) X(BGEZAL) \
	X(BLTZALL) X(BGEZALL) X(MTSAB) X(MTSAH) X(MADD) X(MADDU) X(PLZCW) X(MFHI1) X(MTHI1) X(MFLO1) \
	X(MTLO1) X(MULT1) X(MULTU1) X(DIV1) X(DIVU1) X(MADD1) X(MADDU1) X(PMFHL) X(PMTHL) X(PSLLH) X(PSRLH) \
	X(PSRAH) X(PSLLW) X(PSRLW) X(PSRAW) X(PADDW) X(PSUBW) X(PCGTW) X(PMAXW) X(PADDH) X(PSUBH) X(PCGTH) \
	X(PMAXH) X(PADDB) X(PSUBB) X(PCGTB) X(PADDSW) X(PSUBSW) X(PEXTLW) X(PPACW) X(PADDSH) X(PSUBSH) \
	X(PEXTLH) X(PPACH) X(PADDSB) X(PSUBSB) X(PEXTLB) X(PPACB) X(PEXT5) X(PPAC5) X(PABSW) X(PCEQW) \
	X(PMINW) X(PADSBH) X(PABSH) X(PCEQH) X(PMINH) X(PCEQB) X(PADDUW) X(PSUBUW) X(PEXTUW) X(PADDUH) \
	X(PSUBUH) X(PEXTUH) X(PADDUB) X(PSUBUB) X(PEXTUB) X(QFSRV) X(PMADDW) X(PSLLVW) X(PSRLVW) X(PMSUBW) \
	X(PMFHI) X(PMFLO) X(PINTH) X(PMULTW) X(PDIVW) X(PCPYLD) X(PMADDH) X(PHMADH) X(PAND) X(PXOR) \
	X(PMSUBH) X(PHMSBH) X(PEXEH) X(PREVH) X(PMULTH) X(PDIVBW) X(PEXEW) X(PROT3W) X(PMADDUW) X(PSRAVW) \
	X(PMTHI) X(PMTLO) X(PINTEH) X(PMULTUW) X(PDIVUW) X(PCPYUD) X(POR) X(PNOR) X(PEXCH) X(PCPYH) \
	X(PEXCW) X(MFC0) X(MTC0) X(BC0F) X(BC0T) X(BC0FL) X(BC0TL) X(TLBR) X(TLBWI) X(TLBWR) X(TLBP) \
	X(ERET) X(EI) X(DI) X(MFC1) X(CFC1) X(MTC1) X(CTC1) X(BC1F) X(BC1T) X(BC1FL) X(BC1TL) X(ADD_S) \
	X(SUB_S) X(MUL_S) X(DIV_S) X(SQRT_S) X(ABS_S) X(MOV_S) X(NEG_S) X(RSQRT_S) X(ADDA_S) X(SUBA_S) \
	X(MULA_S) X(MADD_S) X(MSUB_S) X(MADDA_S) X(MSUBA_S) X(CVT_W) X(MAX_S) X(MIN_S) X(C_F) X(C_EQ) \
	X(C_LT) X(C_LE) X(CVT_S)

#define EE_DISASM_DECLARE(name) void eeDisasm##name(std::string& out);
EE_DISASM_RECORDS(EE_DISASM_DECLARE)
#undef EE_DISASM_DECLARE
