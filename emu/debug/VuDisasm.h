// VU micro-instruction formatter: one line per upper or lower word with the operands' current
// values. The VU0 family reads VU0 and always shows the header and values; the VU1 family reads
// VU1 and shows them only while VU1 runs on an interpreter provider (value mode), otherwise the
// register names alone (name mode). Each family has one line buffer that every call rebuilds.
#pragma once

#include <cstdint>

extern const char* const vuVfRegNames[32];
extern const char* const vuViRegNames[32];
extern const char* const vuComponentNames[4];

extern char vu0DisasmLine[1024];
extern char vu1DisasmLine[1024];

using VuDisasmPrinter = char* (*)(uint32_t code, uint32_t pc);

// First level: the upper word by bits 0-5, the lower word by bits 25-31, with the VU
// interpreter's code assignment.
char* vu0DisasmUpper(uint32_t code, uint32_t pc);
char* vu0DisasmLower(uint32_t code, uint32_t pc);
char* vu1DisasmUpper(uint32_t code, uint32_t pc);
char* vu1DisasmLower(uint32_t code, uint32_t pc);

// Group dispatchers: the broadcast groups and the extended group with its four sub-groups.
char* vu0DisasmUpperX(uint32_t code, uint32_t pc);
char* vu0DisasmUpperY(uint32_t code, uint32_t pc);
char* vu0DisasmUpperZ(uint32_t code, uint32_t pc);
char* vu0DisasmUpperW(uint32_t code, uint32_t pc);
char* vu0DisasmLowerExt(uint32_t code, uint32_t pc);
char* vu0DisasmLowerExt0(uint32_t code, uint32_t pc);
char* vu0DisasmLowerExt1(uint32_t code, uint32_t pc);
char* vu0DisasmLowerExt2(uint32_t code, uint32_t pc);
char* vu0DisasmLowerExt3(uint32_t code, uint32_t pc);
char* vu1DisasmUpperX(uint32_t code, uint32_t pc);
char* vu1DisasmUpperY(uint32_t code, uint32_t pc);
char* vu1DisasmUpperZ(uint32_t code, uint32_t pc);
char* vu1DisasmUpperW(uint32_t code, uint32_t pc);
char* vu1DisasmLowerExt(uint32_t code, uint32_t pc);
char* vu1DisasmLowerExt0(uint32_t code, uint32_t pc);
char* vu1DisasmLowerExt1(uint32_t code, uint32_t pc);
char* vu1DisasmLowerExt2(uint32_t code, uint32_t pc);
char* vu1DisasmLowerExt3(uint32_t code, uint32_t pc);

// Printers, one per mnemonic and family: X(name, printed text, dest letters, operand items).
// Items: d s t whole VF[fd], VF[fs], VF[ft]; A the accumulator; B the component of VF[ft] that
// the mnemonic's last letter names, W its w component; I Q the I and Q registers; S T the
// component of VF[fs] / VF[ft] chosen by fsf / ftf; k j i the integer registers VI[id], VI[is],
// VI[it]; 1 # M C R * the fixed slots VI01, Status, MAC, Clip, R, *RES*; 5 b u the decimal
// immediates imm5, imm11, imm15; 6 8 3 the hexadecimal imm24 (6 and 8 digits) and imm12.
#define VU_DISASM_UPPER(X) \
	X(ADD, "ADD", 1, "dst") X(SUB, "SUB", 1, "dst") X(MUL, "MUL", 1, "dst") X(MAX, "MAX", 1, "dst") \
	X(MINI, "MINI", 1, "dst") X(OPMSUB, "OPMSUB", 1, "dst") \
	X(ADDA, "ADDA", 1, "Ast") X(SUBA, "SUBA", 1, "Ast") X(MULA, "MULA", 1, "Ast") X(MADDA, "MADDA", 1, "Ast") \
	X(MSUBA, "MSUBA", 1, "Ast") X(OPMULA, "OPMULA", 1, "Ast") \
	X(MADD, "MADD", 1, "dAst") X(MSUB, "MSUB", 1, "dAst") \
	X(ADDx, "ADDx", 1, "dsB") X(ADDy, "ADDy", 1, "dsB") X(ADDz, "ADDz", 1, "dsB") X(ADDw, "ADDw", 1, "dsB") \
	X(SUBx, "SUBx", 1, "dsB") X(SUBy, "SUBy", 1, "dsB") X(SUBz, "SUBz", 1, "dsB") X(SUBw, "SUBw", 1, "dsB") \
	X(MULx, "MULx", 1, "dsB") X(MULy, "MULy", 1, "dsB") X(MULz, "MULz", 1, "dsB") X(MULw, "MULw", 1, "dsB") \
	X(MAXx, "MAXx", 1, "dsB") X(MAXy, "MAXy", 1, "dsB") X(MAXz, "MAXz", 1, "dsB") X(MAXw, "MAXw", 1, "dsB") \
	X(MINIx, "MINIx", 1, "dsB") X(MINIy, "MINIy", 1, "dsB") X(MINIz, "MINIz", 1, "dsB") X(MINIw, "MINIw", 1, "dsB") \
	X(ADDAx, "ADDAx", 1, "AsB") X(ADDAy, "ADDAy", 1, "AsB") X(ADDAz, "ADDAz", 1, "AsB") X(ADDAw, "ADDAw", 1, "AsB") \
	X(SUBAx, "SUBAx", 1, "AsB") X(SUBAy, "SUBAy", 1, "AsB") X(SUBAz, "SUBAz", 1, "AsB") X(SUBAw, "SUBAw", 1, "AsB") \
	X(MULAx, "MULAx", 1, "AsB") X(MULAy, "MULAy", 1, "AsB") X(MULAz, "MULAz", 1, "AsB") X(MULAw, "MULAw", 1, "AsB") \
	X(MADDAx, "MADDAx", 1, "AsB") X(MADDAy, "MADDAy", 1, "AsB") X(MADDAz, "MADDAz", 1, "AsB") \
	X(MADDAw, "MADDAw", 1, "AsB") X(MSUBAx, "MSUBAx", 1, "AsB") X(MSUBAy, "MSUBAy", 1, "AsB") \
	X(MSUBAz, "MSUBAz", 1, "AsB") X(MSUBAw, "MSUBAw", 1, "AsB") \
	X(MADDx, "MADDx", 1, "dAsB") X(MADDy, "MADDy", 1, "dAsB") X(MADDz, "MADDz", 1, "dAsB") X(MADDw, "MADDw", 1, "dAsB") \
	X(MSUBx, "MSUBx", 1, "dAsB") X(MSUBy, "MSUBy", 1, "dAsB") X(MSUBz, "MSUBz", 1, "dAsB") X(MSUBw, "MSUBw", 1, "dAsB") \
	X(ADDi, "ADDi", 1, "dsI") X(ADDq, "ADDq", 1, "dsQ") X(SUBi, "SUBi", 1, "dsI") X(SUBq, "SUBq", 1, "dsQ") \
	X(MULi, "MULi", 1, "dsI") X(MULq, "MULq", 1, "dsQ") X(MAXi, "MAXi", 1, "dsI") X(MINIi, "MINIi", 1, "dsI") \
	X(ADDAi, "ADDAi", 1, "AsI") X(ADDAq, "ADDAq", 1, "AsQ") X(SUBAi, "SUBAi", 1, "AsI") X(SUBAq, "SUBAq", 1, "AsQ") \
	X(MULAi, "MULAi", 1, "AsI") X(MULAq, "MULAq", 1, "AsQ") X(MADDAi, "MADDAi", 1, "AsI") \
	X(MADDAq, "MADDAq", 1, "AsQ") X(MSUBAi, "MSUBAi", 1, "AsI") X(MSUBAq, "MSUBAq", 1, "AsQ") \
	X(MADDi, "MADDi", 1, "dAsI") X(MADDq, "MADDq", 1, "dAsQ") X(MSUBi, "MSUBi", 1, "dAsI") X(MSUBq, "MSUBq", 1, "dAsQ") \
	X(ITOF0, "ITOF0", 1, "ts") X(ITOF4, "ITOF4", 1, "ts") X(ITOF12, "ITOF12", 1, "ts") X(ITOF15, "ITOF15", 1, "ts") \
	X(FTOI0, "FTOI0", 1, "ts") X(FTOI4, "FTOI4", 1, "ts") X(FTOI12, "FTOI12", 1, "ts") X(FTOI15, "FTOI15", 1, "ts") \
	X(ABS, "ABS", 1, "ts") X(Clip, "CLIP", 1, "sW") X(NOP, "NOP", 0, "")

#define VU_DISASM_LOWER(X) \
	X(SQI, "SQI", 1, "si") X(SQD, "SQD", 1, "si") X(SQ, "SQ", 1, "sib") X(LQI, "LQI", 1, "tj") \
	X(LQD, "LQD", 1, "tj") X(LQ, "LQ", 1, "tjb") X(ISWR, "ISWR", 1, "ij") X(ILWR, "ILWR", 1, "ij") \
	X(ISW, "ISW", 1, "ibj") X(ILW, "ILW", 1, "ibj") X(MR32, "MR32", 1, "ts") X(MOVE, "MOVE", 1, "ts") \
	X(MFIR, "MFIR", 1, "tj") X(MTIR, "MTIR", 1, "iS") X(MFP, "MFP", 1, "t*") X(RNEXT, "RNEXT", 1, "Rt") \
	X(RGET, "RGET", 1, "Rt") X(RXOR, "RXOR", 1, "RS") X(RINIT, "RINIT", 1, "RS") X(DIV, "DIV", 0, "ST") \
	X(RSQRT, "RSQRT", 0, "ST") X(SQRT, "SQRT", 0, "T") X(EEXP, "EEXP", 0, "S") X(EATAN, "EATAN", 0, "S") \
	X(ESIN, "ESIN", 0, "S") X(ERSQRT, "ERSQRT", 0, "S") X(ESQRT, "ESQRT", 0, "S") X(ERCPR, "ERCPR", 0, "S") \
	X(ESUM, "ESUM", 0, "s") X(EATANxz, "EATANxz", 0, "s") X(EATANxy, "EATANxy", 0, "s") \
	X(ERLENG, "ERLENG", 0, "s") X(ELENG, "ELENG", 0, "s") X(ERSADD, "ERSADD", 0, "s") X(ESADD, "ESADD", 0, "s") \
	X(WAITP, "WAITP", 0, "") X(WAITQ, "WAITQ", 0, "") X(XTOP, "XTOP", 0, "i") X(XITOP, "XITOP", 0, "i") \
	X(XGKICK, "XGKICK", 0, "j") X(B, "B", 0, "b") X(BAL, "BAL", 0, "bi") X(JR, "JR", 0, "j") \
	X(JALR, "JALR", 0, "ij") X(IBEQ, "IBEQ", 0, "bij") X(IBNE, "IBNE", 0, "bij") X(IBLTZ, "IBLTZ", 0, "bij") \
	X(IBGTZ, "IBGTZ", 0, "bij") X(IBLEZ, "IBLEZ", 0, "bij") X(IBGEZ, "IBGEZ", 0, "bij") \
	X(IADD, "IADD", 0, "kji") X(ISUB, "ISUB", 0, "kji") X(IAND, "IAND", 0, "kji") X(IOR, "IOR", 0, "kji") \
	X(IADDI, "IADDI", 0, "ij5") X(IADDIU, "IADDIU", 0, "iju") X(ISUBIU, "ISUBIU", 0, "iju") \
	X(FCGET, "FCGET", 0, "iC") X(FCSET, "FCSET", 0, "C6") X(FCEQ, "FCEQ", 0, "1C") X(FCOR, "FCOR", 0, "1C") \
	X(FCAND, "FCAND", 0, "18") X(FMEQ, "FMEQ", 0, "iMj") X(FMAND, "FMAND", 0, "iMj") X(FMOR, "FMOR", 0, "iMj") \
	X(FSSET, "FSSET", 0, "#") X(FSEQ, "FSEQ", 0, "i#3") X(FSAND, "FSAND", 0, "i#3") X(FSOR, "FSOR", 0, "i#3")

#define VU_DISASM_DECLARE(name, text, dest, items) \
	char* vu0Disasm##name(uint32_t code, uint32_t pc); \
	char* vu1Disasm##name(uint32_t code, uint32_t pc);
VU_DISASM_UPPER(VU_DISASM_DECLARE)
VU_DISASM_LOWER(VU_DISASM_DECLARE)
#undef VU_DISASM_DECLARE
char* vu0DisasmBadOp(uint32_t code, uint32_t pc);
char* vu1DisasmBadOp(uint32_t code, uint32_t pc);
