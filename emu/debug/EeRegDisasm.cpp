// EE instruction line with register values. Each printer writes the head "(word) MNEMONIC\t"
// and then its operands, every one ending in a comma.
#include "debug/EeRegDisasm.h"

#include "debug/R5900Disasm.h"
#include "debug/VuDisasm.h"
#include "ee/Cop2.h"
#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"
#include "vu/VuRegisters.h"

#include "Utilities/FastFormat.h"
#include "Utilities/MipsFields.h"

#include <map>
#include <set>

// Turns one EE instruction word into a line of text that shows its operands with the register
// values held at the moment of the call. A word passes through byRecord, which asks eeDecodeOpcode
// for its record and looks up a printer by the record's mnemonic; the printer calls head first and
// then the small operand helpers, which append to the same string. COP2 macro words leave that
// path and go through index tables, filled by a static object before normal use. The values come
// straight from cpuRegs, cop1Regs and VU0, and branch and jump targets are worked out from
// cpuRegs.pc, so the result depends on the processor state as well as on the word.
const char* const eeRegDisasmGprNames[32] = {
	"r0", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
	"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
// Indexed by the register number in the rd field. The "*RES*" entries hold the places of reserved
// numbers, so that later names stay aligned: Debug, for example, has to stay at index 23.
const char* const eeRegDisasmCop0Names[32] = {
	"Index", "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired", "*RES*", "BadVAddr", "Count",
	"EntryHi", "Compare", "Status", "Cause", "ExceptPC", "PRevID", "Config", "LLAddr", "WatchLo", "WatchHi",
	"*RES*", "*RES*", "*RES*", "Debug", "DEPC", "PerfCnt", "ErrCtl", "CacheErr", "TagLo", "TagHi", "ErrorEPC",
	"DESAVE"};
const char* const eeRegDisasmFprNames[32] = {
	"FPR0", "FPR1", "FPR2", "FPR3", "FPR4", "FPR5", "FPR6", "FPR7", "FPR8", "FPR9", "FPR10", "FPR11", "FPR12",
	"FPR13", "FPR14", "FPR15", "FPR16", "FPR17", "FPR18", "FPR19", "FPR20", "FPR21", "FPR22", "FPR23", "FPR24",
	"FPR25", "FPR26", "FPR27", "FPR28", "FPR29", "FPR30", "FPR31"};
// Just the two ends, 0 and 31, have names; the entries between them keep a lookup with a five-bit
// field within the array.
const char* const eeRegDisasmFcrNames[32] = {
	"FRevID", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
	"*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
	"*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "FStatus"};

namespace
{
using Printer = void (*)(std::string& out, uint32_t code);

// Short forms of the field extractors, used throughout the operand macros. In the three-operand
// FPU and VU printers the destination is sa, the first source rd and the second rt, unlike the
// integer ones, where rd is the destination.
uint32_t rs(uint32_t c) { return mipsRs(c); }
uint32_t rt(uint32_t c) { return mipsRt(c); }
uint32_t rd(uint32_t c) { return mipsRd(c); }
uint32_t sa(uint32_t c) { return mipsSa(c); }

// Has to come before the operand helpers, which append behind it. The mnemonic is padded to seven
// columns but not cut, so a longer text such as the bad-opcode placeholder prints whole and merely
// pushes the tab along.
void head(std::string& out, uint32_t c, const char* m)
{
	strFormat(out, "(%8.8x) ", c);
	strAppendFormat(out, "%-7s\t", m);
}

// Shows the low 64 bits of the 128-bit register, high word first.
void g64(std::string& out, uint32_t n)
{
	strAppendFormat(out, "%8.8x_%8.8x (%s),", cpuRegs.GPR[n].uw[1], cpuRegs.GPR[n].uw[0], eeRegDisasmGprNames[n]);
}
// For operands of which the instruction uses just the low word; the upper bits are left out of the
// line.
void g32(std::string& out, uint32_t n) { strAppendFormat(out, "%8.8x (%s),", cpuRegs.GPR[n].uw[0], eeRegDisasmGprNames[n]); }
void g128(std::string& out, uint32_t n)
{
	const GprReg128& r = cpuRegs.GPR[n];
	strAppendFormat(out, "%8.8x_%8.8x_%8.8x_%8.8x (%s),", r.uw[3], r.uw[2], r.uw[1], r.uw[0], eeRegDisasmGprNames[n]);
}
// Shows the upper 64 bits, words 3 and 2. PEXTUW and PEXTUH take their sources from there, while
// PEXTLW and PEXTLH use g64 for the lower half.
void gu64(std::string& out, uint32_t n)
{
	strAppendFormat(out, "%8.8x_%8.8x (%s),", cpuRegs.GPR[n].uw[3], cpuRegs.GPR[n].uw[2], eeRegDisasmGprNames[n]);
}
void hi(std::string& out) { strAppendFormat(out, "%8.8x_%8.8x (%s),", cpuRegs.HI.uw[1], cpuRegs.HI.uw[0], "hi"); }
void lo(std::string& out) { strAppendFormat(out, "%8.8x_%8.8x (%s),", cpuRegs.LO.uw[1], cpuRegs.LO.uw[0], "lo"); }
// The offset is signed: a negative one prints with a minus sign.
void mem(std::string& out, uint32_t c)
{
	// The cast to int16_t gives the field its sign. The field fffc becomes -4 and prints as
	// "-0004"; widening to 32 bits first lets -32768 be negated without overflow and print as
	// "-8000".
	const int32_t offset = int16_t(c & 0xffff);
	// The value in parentheses is the base register alone; the offset is not added, so the reader
	// has to form the effective address.
	strAppendFormat(out, "%s%4.4x (%8.8x (%s)),", offset < 0 ? "-" : "", uint32_t(offset < 0 ? -offset : offset),
		cpuRegs.GPR[rs(c)].uw[0], eeRegDisasmGprNames[rs(c)]);
}
// Prints the raw 16 bits with no sign extension, whichever instruction uses it: the field ffff
// gives "ffff (65535)".
void imm(std::string& out, uint32_t c) { strAppendFormat(out, "%4.4x (%d),", c & 0xffff, int(c & 0xffff)); }
// Takes the finished amount and not the instruction word, because the DSLL32 family adds 32 to its
// field before printing.
void shiftAmount(std::string& out, uint32_t value) { strAppendFormat(out, "%2.2x (%d),", value, int(value)); }
// Branch offsets count words from the delay slot, hence pc + 4 and the factor 4. With pc 00100000
// and the field fffe (-2) the target is 00100004 - 8 = 000ffffc. The sum is done in uint32_t, so a
// negative offset wraps round to the right address. This needs cpuRegs.pc to be the address of the
// branch itself.
void bt(std::string& out, uint32_t c) { strAppendFormat(out, "%8.8x,", cpuRegs.pc + 4 + uint32_t(int32_t(int16_t(c & 0xffff))) * 4); }
// Shared by jt and the symbol lookup of J and JAL, so that the printed address and the symbol name
// refer to the same place.
uint32_t jumpTarget(uint32_t c) { return mipsJumpTarget(c, cpuRegs.pc); }
void jt(std::string& out, uint32_t c) { strAppendFormat(out, "%8.8x,", jumpTarget(c)); }
void sar(std::string& out) { strAppendFormat(out, "%8.8x,", cpuRegs.sa); }
// Takes bits 6 to 29. SYSCALL is a SPECIAL instruction with a primary field of zero, so the four
// bits above the 20-bit code add nothing to the number.
void codeField(std::string& out, uint32_t c) { strAppendFormat(out, "%8.8x,", (c >> 6) & 0xffffff); }
void c0(std::string& out, uint32_t n) { strAppendFormat(out, "%8.8x (%s),", cpuRegs.CP0[n], eeRegDisasmCop0Names[n]); }
void fcr(std::string& out, uint32_t n) { strAppendFormat(out, "%8.8x (%s),", cop1Regs.fcr[n], eeRegDisasmFcrNames[n]); }
void fpr(std::string& out, uint32_t n) { strAppendFormat(out, "%f (%s),", double(cop1Regs.fpr[n].f), eeRegDisasmFprNames[n]); }
void facc(std::string& out) { strAppendFormat(out, "%f (ACC),", double(cop1Regs.ACC.f)); }
// Components run from w down to x, so index 3 comes first, matching the high-word-first order of
// the integer registers.
void vfReg(std::string& out, uint32_t n)
{
	const VuVector& v = VU0.VF[n];
	strAppendFormat(out, "w=%f z=%f y=%f x=%f (%s),", double(v.F[3]), double(v.F[2]), double(v.F[1]), double(v.F[0]), vuVfRegNames[n]);
}
void vacc(std::string& out)
{
	const VuVector& v = VU0.ACC;
	strAppendFormat(out, "w=%f z=%f y=%f x=%f (ACC),", double(v.F[3]), double(v.F[2]), double(v.F[1]), double(v.F[0]));
}
// Prints one component for the broadcast forms, where a single field of the second source is
// applied to the whole vector. The index counts from x = 0 to w = 3.
void vfField(std::string& out, uint32_t n, int field)
{
	strAppendFormat(out, "%s=%f (%s),", vuComponentNames[field], double(VU0.VF[n].F[field]), vuVfRegNames[n]);
}
void vq(std::string& out) { strAppendFormat(out, "%f (%s),", double(VU0.VI[VuRegQ].F[0]), "Q"); }
void vii(std::string& out) { strAppendFormat(out, "%f (%s),", double(VU0.VI[VuRegI].F[0]), "I"); }
void vi(std::string& out, uint32_t n) { strAppendFormat(out, "%8.8x (%s),", VU0.VI[n].UL[0], vuViRegNames[n]); }
// Bits 23 and 24 of the word choose which component of the rt register is the source; a value of 2
// picks z. VSQRT uses this, as its result goes to Q and not to a vector register.
void qf(std::string& out, uint32_t c)
{
	const int field = (c >> 23) & 3;
	strAppendFormat(out, "Q %s=%f (%s),", vuComponentNames[field], double(VU0.VF[rt(c)].F[field]), vuVfRegNames[rt(c)]);
}
// Adds the symbol's name as the last piece, without a comma; an address with no known symbol
// leaves the line as it is.
void symbol(std::string& out, uint32_t address)
{
	if (const char* name = eeDisasmSymbolAt(address))
		out += name;
}

// Serves as the fallback for unassigned table slots as well as for records with no entry. The raw
// word still appears in the head, so the line can be matched to memory.
void badOp(std::string& out, uint32_t c) { head(out, c, "*** Bad OP ***"); }

// Defines the function reg<name>, with the head written before the operands. The operands argument
// is a run of statements split by semicolons and relies on the parameter names out and c. The text
// is separate from the name because some printed mnemonics differ from their record names, as with
// ADD_S and "ADDs".
#define EEL(name, text, operands) \
	void reg##name(std::string& out, uint32_t c) \
	{ \
		head(out, c, text); \
		operands; \
	}
// Leaves the operands argument empty, giving a printer that writes just the head.
#define ONLY(name) EEL(name, #name, )

// Primary
EEL(J, "J", jt(out, c); symbol(out, jumpTarget(c)))
EEL(JAL, "JAL", jt(out, c); g32(out, 31); symbol(out, jumpTarget(c)))
#define BRANCH2(name) EEL(name, #name, g64(out, rs(c)); g64(out, rt(c)); bt(out, c))
#define BRANCH1(name) EEL(name, #name, g64(out, rs(c)); bt(out, c))
BRANCH2(BEQ) BRANCH2(BNE) BRANCH2(BEQL) BRANCH2(BNEL)
BRANCH1(BLEZ) BRANCH1(BGTZ) BRANCH1(BLEZL) BRANCH1(BGTZL)
BRANCH1(BLTZ) BRANCH1(BGEZ) BRANCH1(BLTZL) BRANCH1(BGEZL) BRANCH1(BLTZAL) BRANCH1(BGEZAL)
BRANCH1(BLTZALL) BRANCH1(BGEZALL)
#define IMM32(name) EEL(name, #name, g64(out, rt(c)); g32(out, rs(c)); imm(out, c))
#define IMM64(name) EEL(name, #name, g64(out, rt(c)); g64(out, rs(c)); imm(out, c))
IMM32(ADDI) IMM32(ADDIU) IMM64(DADDI) IMM64(DADDIU) IMM64(SLTI) IMM64(SLTIU) IMM64(ANDI) IMM64(ORI) IMM64(XORI)
EEL(LUI, "LUI", g64(out, rt(c)); imm(out, c))
#define LOADSTORE(name) EEL(name, #name, g64(out, rt(c)); mem(out, c))
LOADSTORE(LB) LOADSTORE(LBU) LOADSTORE(LH) LOADSTORE(LHU) LOADSTORE(LW) LOADSTORE(LWU) LOADSTORE(LWL)
LOADSTORE(LWR) LOADSTORE(LD) LOADSTORE(LDL) LOADSTORE(LDR) LOADSTORE(SB) LOADSTORE(SH) LOADSTORE(SW)
LOADSTORE(SWL) LOADSTORE(SWR) LOADSTORE(SD) LOADSTORE(SDL) LOADSTORE(SDR)
EEL(LQ, "LQ", g128(out, rt(c)); mem(out, c)) EEL(SQ, "SQ", g128(out, rt(c)); mem(out, c))
EEL(LWC1, "LWC1", fpr(out, rt(c)); mem(out, c)) EEL(SWC1, "SWC1", fpr(out, rt(c)); mem(out, c))
EEL(LQC2, "LQC2", vfReg(out, rt(c)); mem(out, c)) EEL(SQC2, "SQC2", vfReg(out, rt(c)); mem(out, c))
void regCACHE(std::string& out, uint32_t c)
{
	// Builds its own head instead of calling head, because the rt field, here a cache operation
	// number and not a register, follows the mnemonic directly with a comma and no tab.
	strFormat(out, "(%8.8x) ", c);
	strAppendFormat(out, "%-7s, %x,", "CACHE", rt(c));
	mem(out, c);
}

// SPECIAL
void regSLL(std::string& out, uint32_t c)
{
	// The all-zero word decodes as SLL of r0 by zero, which is the standard MIPS no-operation, so
	// it is caught here before operands are printed.
	if (c == 0)
	{
		head(out, c, "NOP");
		return;
	}
	head(out, c, "SLL");
	g64(out, rd(c));
	g32(out, rt(c));
	shiftAmount(out, sa(c));
}
// The source is shown as 32 bits and the destination as 64, since the 32-bit shifts sign-extend
// their result into the whole doubleword.
#define SHIFT32(name) EEL(name, #name, g64(out, rd(c)); g32(out, rt(c)); shiftAmount(out, sa(c)))
// The add argument is 0 or 32. DSLL32 with a field of 4 shifts by 36, and the line shows "24
// (36),".
#define SHIFT64(name, add) EEL(name, #name, g64(out, rd(c)); g64(out, rt(c)); shiftAmount(out, sa(c) + add))
SHIFT32(SRL) SHIFT32(SRA) SHIFT64(DSLL, 0) SHIFT64(DSRL, 0) SHIFT64(DSRA, 0)
SHIFT64(DSLL32, 32) SHIFT64(DSRL32, 32) SHIFT64(DSRA32, 32)
#define VSHIFT32(name) EEL(name, #name, g64(out, rd(c)); g32(out, rt(c)); g32(out, rs(c)))
#define VSHIFT64(name) EEL(name, #name, g64(out, rd(c)); g64(out, rt(c)); g32(out, rs(c)))
VSHIFT32(SLLV) VSHIFT32(SRLV) VSHIFT32(SRAV) VSHIFT64(DSLLV) VSHIFT64(DSRLV) VSHIFT64(DSRAV)
EEL(JR, "JR", g32(out, rs(c)); symbol(out, cpuRegs.GPR[rs(c)].uw[0]))
EEL(JALR, "JALR", g32(out, rs(c)); g32(out, rd(c)); symbol(out, cpuRegs.GPR[rs(c)].uw[0]))
#define ALU64(name) EEL(name, #name, g64(out, rd(c)); g64(out, rs(c)); g64(out, rt(c)))
#define ALU32(name) EEL(name, #name, g64(out, rd(c)); g32(out, rs(c)); g32(out, rt(c)))
ALU64(MOVZ) ALU64(MOVN) ALU64(AND) ALU64(OR) ALU64(XOR) ALU64(NOR) ALU64(SLT) ALU64(SLTU) ALU64(DADD)
ALU64(DADDU) ALU64(DSUB) ALU64(DSUBU)
ALU32(ADD) ALU32(ADDU) ALU32(SUB) ALU32(SUBU)
EEL(SYSCALL, "SYSCALL", codeField(out, c))
EEL(MFHI, "MFHI", g64(out, rd(c)); hi(out)) EEL(MFLO, "MFLO", g64(out, rd(c)); lo(out))
EEL(MTHI, "MTHI", hi(out); g64(out, rs(c))) EEL(MTLO, "MTLO", lo(out); g64(out, rs(c)))
EEL(MULT, "MULT", g32(out, rs(c)); g32(out, rt(c)); g32(out, rd(c)))
EEL(MULTU, "MULTU", g32(out, rs(c)); g32(out, rt(c)); g32(out, rd(c)))
EEL(DIV, "DIV", g32(out, rs(c)); g32(out, rt(c))) EEL(DIVU, "DIVU", g32(out, rs(c)); g32(out, rt(c)))
EEL(MFSA, "MFSA", g64(out, rd(c)); sar(out)) EEL(MTSA, "MTSA", g64(out, rs(c)); sar(out))
#define TRAP(name) EEL(name, #name, g64(out, rs(c)); g64(out, rt(c)))
TRAP(TGE) TRAP(TGEU) TRAP(TLT) TRAP(TLTU) TRAP(TEQ) TRAP(TNE)

// REGIMM
#define TRAPI(name) EEL(name, #name, g64(out, rs(c)); imm(out, c))
TRAPI(TGEI) TRAPI(TGEIU) TRAPI(TLTI) TRAPI(TLTIU) TRAPI(TEQI) TRAPI(TNEI) TRAPI(MTSAB) TRAPI(MTSAH)

// COP0
EEL(MFC0, "MFC0", g32(out, rt(c)); c0(out, rd(c))) EEL(MTC0, "MTC0", c0(out, rd(c)); g32(out, rt(c)))
EEL(BC0F, "BC0F", bt(out, c)) EEL(BC0T, "BC0T", bt(out, c)) EEL(BC0FL, "BC0FL", bt(out, c)) EEL(BC0TL, "BC0TL", bt(out, c))

// COP1
EEL(MFC1, "MFC1", g64(out, rt(c)); fpr(out, rd(c))) EEL(MTC1, "MTC1", fpr(out, rd(c)); g64(out, rt(c)))
EEL(CFC1, "CFC1", g64(out, rt(c)); fcr(out, rd(c))) EEL(CTC1, "CTC1", fcr(out, rd(c)); g64(out, rt(c)))
#define FP3(name, text) EEL(name, text, fpr(out, sa(c)); fpr(out, rd(c)); fpr(out, rt(c)))
#define FP2(name, text) EEL(name, text, fpr(out, sa(c)); fpr(out, rd(c)))
#define FPACC(name, text) EEL(name, text, facc(out); fpr(out, rd(c)); fpr(out, rt(c)))
#define FPMAC(name, text) EEL(name, text, fpr(out, sa(c)); facc(out); fpr(out, rd(c)); fpr(out, rt(c)))
#define FPCMP(name, text) EEL(name, text, fpr(out, rd(c)); fpr(out, rt(c)))
FP3(ADD_S, "ADDs") FP3(SUB_S, "SUBs") FP3(MUL_S, "MULs") FP3(DIV_S, "DIVs") FP3(RSQRT_S, "RSQRTs")
FP3(MIN_S, "MINs") FP3(MAX_S, "MAXs")
EEL(SQRT_S, "SQRTs", fpr(out, sa(c)); fpr(out, rt(c)))
FP2(ABS_S, "ABSs") FP2(MOV_S, "MOVs") FP2(NEG_S, "NEGs") FP2(CVT_W, "CVTWs") FP2(CVT_S, "CVTSw")
FPACC(ADDA_S, "ADDAs") FPACC(SUBA_S, "SUBAs") FPACC(MULA_S, "MULAs") FPACC(MADDA_S, "MADDAs") FPACC(MSUBA_S, "MSUBAs")
FPMAC(MADD_S, "MADDs") FPMAC(MSUB_S, "MSUBs")
FPCMP(C_F, "CFs") FPCMP(C_EQ, "CEQs") FPCMP(C_LT, "CLTs") FPCMP(C_LE, "CLEs")

// COP2
EEL(CFC2, "CFC2", g32(out, rt(c)); vi(out, rd(c))) EEL(CTC2, "CTC2", vi(out, rd(c)); g32(out, rt(c)))
ONLY(QMFC2) ONLY(QMTC2) ONLY(BC2F) ONLY(BC2T) ONLY(BC2FL) ONLY(BC2TL)
#define VADD3(name) EEL(name, #name, vfReg(out, sa(c)); vfReg(out, rd(c)); vfReg(out, rt(c)))
VADD3(VADDx) VADD3(VADDy) VADD3(VADDz) VADD3(VADDw) VADD3(VSUBx) VADD3(VSUBy) VADD3(VSUBz) VADD3(VSUBw)
#define VMADDB(name, f) EEL(name, #name, vfReg(out, sa(c)); vacc(out); vfReg(out, rd(c)); vfField(out, rt(c), f))
VMADDB(VMADDx, 0) VMADDB(VMADDy, 1) VMADDB(VMADDz, 2) VMADDB(VMADDw, 3)
EEL(VADDq, "VADDq", vfReg(out, sa(c)); vfReg(out, rd(c)); vq(out))
EEL(VADDi, "VADDi", vfReg(out, sa(c)); vfReg(out, rd(c)); vii(out))
#define VACCB(name, f) EEL(name, #name, vacc(out); vfReg(out, rd(c)); vfField(out, rt(c), f))
VACCB(VMADDAx, 0) VACCB(VMADDAy, 1) VACCB(VMADDAz, 2) VACCB(VMADDAw, 3) VACCB(VMULAx, 0)
EEL(VMOVE, "VMOVE", vfReg(out, rt(c)); vfReg(out, rd(c)))
EEL(VSQRT, "VSQRT", qf(out, c))

// MMI with operands
EEL(PCPYLD, "PCPYLD", g128(out, rd(c)); g128(out, rs(c)); g128(out, rt(c)))
EEL(PAND, "PAND", g128(out, rd(c)); g128(out, rs(c)); g128(out, rt(c)))
EEL(PXOR, "PXOR", g128(out, rd(c)); g128(out, rs(c)); g128(out, rt(c)))
EEL(POR, "POR", g128(out, rd(c)); g128(out, rs(c)); g128(out, rt(c)))
EEL(PNOR, "PNOR", g128(out, rd(c)); g128(out, rs(c)); g128(out, rt(c)))
EEL(PCPYUD, "PCPYUD", g128(out, rd(c)); g128(out, rt(c)); g128(out, rs(c)))
EEL(PCPYH, "PCPYH", g128(out, rd(c)); g128(out, rt(c)))
EEL(PEXTLW, "PEXTLW", g128(out, rd(c)); g64(out, rs(c)); g64(out, rt(c)))
EEL(PEXTLH, "PEXTLH", g128(out, rd(c)); g64(out, rs(c)); g64(out, rt(c)))
EEL(PEXTUW, "PEXTUW", g128(out, rd(c)); gu64(out, rs(c)); gu64(out, rt(c)))
EEL(PEXTUH, "PEXTUH", g128(out, rd(c)); gu64(out, rs(c)); gu64(out, rt(c)))

#undef EEL


// COP2 has one instruction record; its macro instructions are decoded here.
template <size_t N>
struct Table
{
	// Called when the slot has no name. The entry may be a final printer or another group function
	// that dispatches again on different bits.
	Printer printer[N];
	// A non-null entry takes precedence over the printer at the same index, so a slot meant for a
	// printer with operands must stay null here.
	const char* name[N]; // mnemonic-only entries
	Table()
	{
		// Gives unassigned slots a printer that can be called, so dispatch needs no null check on
		// the function pointer.
		for (size_t i = 0; i < N; ++i)
		{
			printer[i] = badOp;
			name[i] = nullptr;
		}
	}
	// Does not check the index; callers must keep it below N. The group functions do so by using
	// five-bit fields for the tables of 32, a 0x3f mask for 64 and a seven-bit combination for
	// 128.
	void dispatch(std::string& out, uint32_t c, size_t index) const
	{
		if (name[index])
			head(out, c, name[index]);
		else
			printer[index](out, c);
	}
	// Fills consecutive slots starting at first. The position in the list is the opcode index, so
	// inserting or dropping an entry shifts the names after it, and the list must not run past N.
	void names(size_t first, std::initializer_list<const char*> list)
	{
		for (const char* n : list)
		{
			if (n)
				name[first] = n;
			// Advances for null entries too; they are gaps that keep the following names at their
			// indexes.
			++first;
		}
	}
};

// These must be defined above s_cop2Tables. Objects in one source file are constructed in order of
// definition, and a Table constructor running later would reset the filled slots to badOp.
Table<32> s_cop2, s_cop2Bc2;
Table<64> s_cop2Upper;
Table<128> s_cop2Lower;

// First level of COP2 decoding, by the rs field. Branches continue in groupBc2 and macro
// instructions in groupCop2Upper.
void groupCop2(std::string& out, uint32_t c) { s_cop2.dispatch(out, c, rs(c)); }
void groupBc2(std::string& out, uint32_t c) { s_cop2Bc2.dispatch(out, c, rt(c)); }
// Joins bits 6 to 10, as the upper five bits of the index, with bits 0 and 1. For a word ending in
// 33c the first part is 0x33 & 0x7c = 0x30 and the second 0, giving 48, the slot of VMOVE.
void groupCop2Lower(std::string& out, uint32_t c) { s_cop2Lower.dispatch(out, c, ((c >> 4) & 0x7c) | (c & 3)); }
void groupCop2Upper(std::string& out, uint32_t c) { s_cop2Upper.dispatch(out, c, c & 0x3f); }

// The printer of each instruction record, by the record's name; records without one print the
// placeholder (so MADD, PLZCW, PMFHL and the other MMI-table records do here).
struct RecordPrinter
{
	// Has to match the mnemonic in the opcode record exactly; a name that differs is not found,
	// and the word prints as a bad opcode.
	const char* record;
	Printer printer;
};

// Builds the lookup key and the function name from one token, so R(ADD_S) pairs "ADD_S" with
// regADD_S. The key is the record name, not the text that the printer writes.
#define R(name) {#name, reg##name}
// The COP2 macro printers are left out because byRecord hands those words to groupCop2 before it
// searches this list. LQC2 and SQC2 are included, being loads and stores with records of their
// own.
const RecordPrinter recordPrinters[] = {
	R(J), R(JAL), R(BEQ), R(BNE), R(BLEZ), R(BGTZ), R(BEQL), R(BNEL), R(BLEZL), R(BGTZL), R(BLTZ), R(BGEZ),
	R(BLTZL), R(BGEZL), R(BLTZAL), R(BGEZAL), R(BLTZALL), R(BGEZALL), R(ADDI), R(ADDIU), R(DADDI),
	R(DADDIU), R(SLTI), R(SLTIU), R(ANDI), R(ORI), R(XORI), R(LUI), R(LB), R(LBU), R(LH), R(LHU), R(LW),
	R(LWU), R(LWL), R(LWR), R(LD), R(LDL), R(LDR), R(SB), R(SH), R(SW), R(SWL), R(SWR), R(SD), R(SDL),
	R(SDR), R(LQ), R(SQ), R(LWC1), R(SWC1), R(LQC2), R(SQC2), R(CACHE), R(SLL), R(SRL), R(SRA), R(DSLL),
	R(DSRL), R(DSRA), R(DSLL32), R(DSRL32), R(DSRA32), R(SLLV), R(SRLV), R(SRAV), R(DSLLV), R(DSRLV),
	R(DSRAV), R(JR), R(JALR), R(MOVZ), R(MOVN), R(AND), R(OR), R(XOR), R(NOR), R(SLT), R(SLTU), R(DADD),
	R(DADDU), R(DSUB), R(DSUBU), R(ADD), R(ADDU), R(SUB), R(SUBU), R(SYSCALL), R(MFHI), R(MFLO), R(MTHI),
	R(MTLO), R(MULT), R(MULTU), R(DIV), R(DIVU), R(MFSA), R(MTSA), R(TGE), R(TGEU), R(TLT), R(TLTU),
	R(TEQ), R(TNE), R(TGEI), R(TGEIU), R(TLTI), R(TLTIU), R(TEQI), R(TNEI), R(MTSAB), R(MTSAH), R(MFC0),
	R(MTC0), R(BC0F), R(BC0T), R(BC0FL), R(BC0TL), R(MFC1), R(MTC1), R(CFC1), R(CTC1), R(ADD_S), R(SUB_S),
	R(MUL_S), R(DIV_S), R(RSQRT_S), R(MIN_S), R(MAX_S), R(SQRT_S), R(ABS_S), R(MOV_S), R(NEG_S), R(CVT_W),
	R(CVT_S), R(ADDA_S), R(SUBA_S), R(MULA_S), R(MADDA_S), R(MSUBA_S), R(MADD_S), R(MSUB_S), R(C_F),
	R(C_EQ), R(C_LT), R(C_LE), R(PCPYLD), R(PAND), R(PXOR), R(POR), R(PNOR), R(PCPYUD), R(PCPYH),
	R(PEXTLW), R(PEXTLH), R(PEXTUW), R(PEXTUH),
};
#undef R

// Records printed by their name alone.
const char* const mnemonicOnly[] = {
	"BREAK", "SYNC", "PREF", "TLBR", "TLBWI", "TLBWR", "TLBP", "ERET", "EI", "DI", "BC1F", "BC1T", "BC1FL",
	"BC1TL", "MULT1", "MULTU1", "PMADDUW", "PSRAVW", "PMTHI", "PMTLO", "PINTEH", "PMULTUW", "PDIVUW",
	"PEXCH", "PEXCW", "PMADDW", "PSLLVW", "PSRLVW", "PMSUBW", "PMFHI", "PMFLO", "PINTH", "PMULTW", "PDIVW",
	"PMADDH", "PHMADH", "PMSUBH", "PHMSBH", "PEXEH", "PREVH", "PMULTH", "PDIVBW", "PEXEW", "PROT3W",
	"PABSW", "PCEQW", "PMINW", "PADSBH", "PABSH", "PCEQH", "PMINH", "PCEQB", "PADDUW", "PSUBUW", "PADDUH",
	"PSUBUH", "PADDUB", "PSUBUB", "PEXTUB", "QFSRV", "PADDW", "PSUBW", "PCGTW", "PMAXW", "PADDH", "PSUBH",
	"PCGTH", "PMAXH", "PADDB", "PSUBB", "PCGTB", "PADDSW", "PSUBSW", "PPACW", "PADDSH", "PSUBSH", "PPACH",
	"PADDSB", "PSUBSB", "PEXTLB", "PPACB", "PEXT5", "PPAC5",
};

// Turns the two static lists into searchable containers. Keys are std::string, so lookups compare
// the characters and not the addresses of the literals.
struct RecordTable
{
	std::map<std::string, Printer> printers;
	std::set<std::string> names;
	RecordTable()
	{
		for (const RecordPrinter& entry : recordPrinters)
			printers.emplace(entry.record, entry.printer);
		for (const char* name : mnemonicOnly)
			names.insert(name);
	}
};

// Builds the table on the first call and returns the same one afterwards. The language guards the
// initialisation of a local static, so simultaneous first calls still construct it once.
const RecordTable& recordTable()
{
	static const RecordTable table;
	return table;
}

// Common path of the entry points other than the COP2 one. It tries the macro dispatch, then a
// printer with operands, then the bare mnemonic, and falls back to badOp.
void byRecord(std::string& out, uint32_t c)
{
	// The pointer is used without a null check, so this relies on eeDecodeOpcode returning a
	// record for undefined words as well.
	const R5900Opcode* op = eeDecodeOpcode(c);
	// Recognises COP2 macro words by their shared interpreter routine, since the record's mnemonic
	// cannot tell one macro instruction from another. This has to precede the name search.
	if (op->interpRoutine == cop2MacroDispatch)
	{
		groupCop2(out, c);
		return;
	}
	const RecordTable& table = recordTable();
	const auto printer = table.printers.find(op->mnemonic);
	if (printer != table.printers.end())
		printer->second(out, c);
	else if (table.names.count(op->mnemonic))
		head(out, c, op->mnemonic);
	else
		badOp(out, c);
}

// A group entry formats the word as a member of its group, whatever its primary field holds.
void inGroup(std::string& out, uint32_t c, uint32_t primary)
{
	// Keeps the low 26 bits and replaces the primary field. For the MMI group the word 00000018
	// becomes 70000018, and the head prints this rewritten word, not the one passed in.
	byRecord(out, (c & 0x03ffffff) | (primary << 26));
}

// Exists for the work of its constructor, which fills the four COP2 tables during static
// initialisation.
struct Cop2Tables
{
	Cop2Tables()
	{
		Printer* p = s_cop2.printer;
		// Slot 8 is the branch group, which needs a second lookup by the rt field to tell the four
		// conditions apart.
		p[1] = regQMFC2; p[2] = regCFC2; p[5] = regQMTC2; p[6] = regCTC2; p[8] = groupBc2;
		// An rs value of 16 or more has its top bit set, which marks a macro instruction. The
		// other four bits are the destination component mask, so all sixteen values lead to the
		// same table.
		for (int i = 16; i < 32; ++i)
			p[i] = groupCop2Upper;
		p = s_cop2Bc2.printer;
		p[0] = regBC2F; p[1] = regBC2T; p[2] = regBC2FL; p[3] = regBC2TL;
		// The place in this list is the low six bits of the word. The leading twelve nulls leave
		// slots 0 to 11 to the VADD, VSUB and VMADD broadcast printers assigned below, and the
		// nulls at 32 and 34 do the same for VADDq and VADDi.
		s_cop2Upper.names(0, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
			nullptr, nullptr, nullptr, "VMSUBx", "VMSUBy", "VMSUBz", "VMSUBw", "VMAXx", "VMAXy", "VMAXz",
			"VMAXw", "VMINIx", "VMINIy", "VMINIz", "VMINIw", "VMULx", "VMULy", "VMULz", "VMULw", "VMULq",
			"VMAXi", "VMULi", "VMINIi", nullptr, "VMADDq", nullptr, "VMADDi", "VSUBq", "VMSUBq", "VSUBi",
			"VMSUBi", "VADD", "VMADD", "VMUL", "VMAX", "VSUB", "VMSUB", "VOPMSUB", "VMINI", "VIADD", "VISUB",
			"VIADDI", nullptr, "VIAND", "VIOR", nullptr, nullptr, "VCALLMS", "VCALLMSR"});
		p = s_cop2Upper.printer;
		p[0] = regVADDx; p[1] = regVADDy; p[2] = regVADDz; p[3] = regVADDw; p[4] = regVSUBx; p[5] = regVSUBy;
		p[6] = regVSUBz; p[7] = regVSUBw; p[8] = regVMADDx; p[9] = regVMADDy; p[10] = regVMADDz;
		p[11] = regVMADDw; p[32] = regVADDq; p[34] = regVADDi;
		// Function codes 60 to 63 are an escape to the second table. Their low two bits still
		// matter there, as they form the bottom of the index.
		for (int i = 60; i < 64; ++i)
			p[i] = groupCop2Lower;

		// Indexed by the value formed in groupCop2Lower, so four neighbouring entries share bits 6
		// to 10. VDIV at 56 is 14 * 4 + 0 and VWAITQ at 59 is 14 * 4 + 3.
		s_cop2Lower.names(0, {"VADDAx", "VADDAy", "VADDAz", "VADDAw", "VSUBAx", "VSUBAy", "VSUBAz", "VSUBAw",
			nullptr, nullptr, nullptr, nullptr, "VMSUBAx", "VMSUBAy", "VMSUBAz", "VMSUBAw", "VITOF0", "VITOF4",
			"VITOF12", "VITOF15", "VFTOI0", "VFTOI4", "VFTOI12", "VFTOI15", nullptr, "VMULAy", "VMULAz",
			"VMULAw", nullptr, nullptr, nullptr, nullptr, "VADDAq", "VMADDAq", "VADDAi", "VMADDAi", nullptr,
			nullptr, nullptr, nullptr, "VADDA", "VMADDA", "VMULA", nullptr, nullptr, nullptr, nullptr, nullptr,
			nullptr, "VMR32", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "VDIV", nullptr, "VRSQRT",
			"VWAITQ", nullptr, nullptr, nullptr, nullptr, "VRNEXT", "VRGET", "VRINIT", "VRXOR"});
		p = s_cop2Lower.printer;
		// These slots are null in the name list above; otherwise dispatch would print the bare
		// name and skip the operands.
		p[8] = regVMADDAx; p[9] = regVMADDAy; p[10] = regVMADDAz; p[11] = regVMADDAw; p[24] = regVMULAx;
		p[48] = regVMOVE; p[57] = regVSQRT;
	}
};
const Cop2Tables s_cop2Tables;
} // namespace

// Decodes the word as it stands, primary field included, so this is the entry for an instruction
// whose group is not known beforehand.
void eeDisasmWithRegsWord(std::string& out, uint32_t code) { byRecord(out, code); }
// Forces the primary field to 0, so the word is read as a SPECIAL instruction even when its top
// six bits say otherwise.
void eeDisasmWithRegs(std::string& out, uint32_t code) { inGroup(out, code, 0); }
void eeDisasmWithRegsRegimm(std::string& out, uint32_t code) { inGroup(out, code, 1); }
void eeDisasmWithRegsCop0(std::string& out, uint32_t code) { inGroup(out, code, 16); }
void eeDisasmWithRegsCop1(std::string& out, uint32_t code) { inGroup(out, code, 17); }
// Goes directly to the COP2 tables without a record lookup. The primary field is neither tested
// nor changed, so the head shows the word as passed in.
void eeDisasmWithRegsCop2(std::string& out, uint32_t code) { groupCop2(out, code); }
void eeDisasmWithRegsMmi(std::string& out, uint32_t code) { inGroup(out, code, 28); }
