// R3000A instruction formatter. A line is the address and word, the mnemonic padded to seven
// characters, then every operand with its value; each piece is appended at the line's end.
#include "debug/R3000Disasm.h"

#include "debug/DisasmLine.h"
#include "iop/IopCpu.h"
#include "Utilities/MipsFields.h"


// Formats one IOP instruction, with the values its registers hold at that moment, into this single
// shared buffer. iopDisasm picks a printer by primary opcode; for the grouped opcodes that printer
// is a dispatcher which selects again by another field. The last printer writes address and word,
// mnemonic and operands through s_line, and returns the buffer. The tables are filled by the
// constructor of s_tables during static initialisation, so nothing here may be called before that
// has run. Since buffer and line are shared, calls must not overlap between threads.
char iopDisasmBuffer[1024];

const char* const iopDisasmGprNames[32] = {
	"r0", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
	"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
const char* const iopDisasmCop0Names[32] = {
	"Index", "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired", "*Check me*", "BadVAddr",
	"Count", "EntryHi", "Compare", "Status", "Cause", "ExceptPC", "PRevID", "Config", "LLAddr", "WatchLo",
	"WatchHi", "XContext", "*RES*", "*RES*", "*RES*", "*RES*", "*RES* ", "PErr", "CacheErr", "TagLo",
	"TagHi", "ErrorEPC", "*RES*"};

namespace
{
DisasmLine s_line(iopDisasmBuffer, sizeof(iopDisasmBuffer));

// Starting with Clear makes each printer usable on its own as well as behind a dispatcher:
// whatever a dispatcher wrote before is discarded, so a line has one header.
void head(uint32_t code, uint32_t pc)
{
	s_line.Clear();
	s_line.Append("%8.8x %8.8x:", pc, code);
}

// The width of seven is a minimum, so a longer text such as the bad-opcode message is printed
// whole.
void mnemonic(const char* m) { s_line.Append(" %-7s,", m); }

uint32_t rs(uint32_t c) { return mipsRs(c); }
uint32_t rt(uint32_t c) { return mipsRt(c); }
uint32_t rd(uint32_t c) { return mipsRd(c); }
uint32_t sa(uint32_t c) { return mipsSa(c); }

// Value first, then name: v0 holding 42 prints as 0000002a (v0). A destination register shows its
// value from before the instruction if the line is made before execution.
void gpr(uint32_t n) { s_line.Append(" %8.8x (%s),", iopRegs.gpr[n], iopDisasmGprNames[n]); }
void cop0(uint32_t n) { s_line.Append(" %8.8x (%s),", iopRegs.cop0[n], iopDisasmCop0Names[n]); }
void hi() { s_line.Append(" %8.8x (%s),", iopRegs.hi, "hi"); }
void lo() { s_line.Append(" %8.8x (%s),", iopRegs.lo, "lo"); }
// The halfword is not sign-extended here: 0xffff prints as ffff (65535).
void imm(uint32_t c) { s_line.Append(" %4.4x (%d),", c & 0xffff, int(c & 0xffff)); }
// Hexadecimal, then decimal: a shift by 16 prints as 10 (16).
void shift(uint32_t c) { s_line.Append(" %2.2x (%d),", sa(c), int(sa(c))); }
void target(uint32_t address) { s_line.Append(" %8.8x,", address); }
// The offset counts words from the delay slot. With pc 0x1000 and immediate 0xfffe it is -2, so
// the target is 0x1000 + 4 - 8 = 0xffc; unsigned arithmetic lets negative offsets wrap correctly.
void branchTarget(uint32_t c, uint32_t pc) { target(pc + 4 + uint32_t(int32_t(int16_t(c & 0xffff))) * 4); }
void jumpTarget(uint32_t c, uint32_t pc) { target(mipsJumpTarget(c, pc)); }
// The offset is signed: a negative one prints with a minus sign.
void memory(uint32_t c)
{
	// Widening to 32 bits before negating keeps the lowest offset printable: 0x8000 becomes -32768
	// and prints as -8000. The value in parentheses is the base register alone, not the sum with
	// the offset.
	const int32_t offset = int16_t(c & 0xffff);
	s_line.Append(" %s%4.4x (%8.8x (%s)),", offset < 0 ? "-" : "", uint32_t(offset < 0 ? -offset : offset), iopRegs.gpr[rs(c)],
		iopDisasmGprNames[rs(c)]);
}

using Printer = IopDisasmPrinter;

// The table sizes match the selecting fields: 64 entries for a 6-bit opcode or funct, 32 for a
// 5-bit rs or rt. This is why the dispatchers index without a range check.
Printer s_special[64];
Printer s_regimm[32];
Printer s_cop0[32];
Printer s_gte[64];
Printer s_cop2Moves[32];
Printer s_primary[64];

template <size_t N>
void fill(Printer (&table)[N])
{
	// Gives every slot a callable printer, so the dispatchers need no null test.
	for (Printer& p : table)
		p = iopDisasmBadOp;
}

struct Tables
{
	Tables()
	{
		// Must precede the assignments below, as it overwrites whole tables. A slot not assigned
		// afterwards prints as a bad opcode.
		fill(s_special); fill(s_regimm); fill(s_cop0); fill(s_gte); fill(s_cop2Moves); fill(s_primary);
		s_special[0] = iopDisasmSLL; s_special[2] = iopDisasmSRL; s_special[3] = iopDisasmSRA;
		s_special[4] = iopDisasmSLLV; s_special[6] = iopDisasmSRLV; s_special[7] = iopDisasmSRAV;
		s_special[8] = iopDisasmJR; s_special[9] = iopDisasmJALR; s_special[12] = iopDisasmSYSCALL;
		s_special[13] = iopDisasmBREAK; s_special[16] = iopDisasmMFHI; s_special[17] = iopDisasmMTHI;
		s_special[18] = iopDisasmMFLO; s_special[19] = iopDisasmMTLO; s_special[24] = iopDisasmMULT;
		s_special[25] = iopDisasmMULTU; s_special[26] = iopDisasmDIV; s_special[27] = iopDisasmDIVU;
		s_special[32] = iopDisasmADD; s_special[33] = iopDisasmADDU; s_special[34] = iopDisasmSUB;
		s_special[35] = iopDisasmSUBU; s_special[36] = iopDisasmAND; s_special[37] = iopDisasmOR;
		s_special[38] = iopDisasmXOR; s_special[39] = iopDisasmNOR; s_special[42] = iopDisasmSLT;
		s_special[43] = iopDisasmSLTU;
		s_regimm[0] = iopDisasmBLTZ; s_regimm[1] = iopDisasmBGEZ; s_regimm[16] = iopDisasmBLTZAL;
		s_regimm[17] = iopDisasmBGEZAL;
		// These slots are chosen by rs alone, so every COP0 word with rs 16 prints as RFE,
		// whatever its funct.
		s_cop0[0] = iopDisasmMFC0; s_cop0[2] = iopDisasmCFC0; s_cop0[4] = iopDisasmMTC0; s_cop0[6] = iopDisasmCTC0;
		s_cop0[16] = iopDisasmRFE;
		// Funct 0 leads to a second dispatch by rs. A word with primary opcode 18, funct 0 and rs
		// 4 thus passes through iopDisasmGte and iopDisasmCop2Moves to iopDisasmMTC2.
		s_gte[0] = iopDisasmCop2Moves; s_gte[1] = iopDisasmRTPS; s_gte[6] = iopDisasmNCLIP; s_gte[12] = iopDisasmOP;
		s_gte[16] = iopDisasmDPCS; s_gte[17] = iopDisasmINTPL; s_gte[18] = iopDisasmMVMVA; s_gte[19] = iopDisasmNCDS;
		s_gte[20] = iopDisasmCDP; s_gte[22] = iopDisasmNCDT; s_gte[27] = iopDisasmNCCS; s_gte[28] = iopDisasmCC;
		s_gte[30] = iopDisasmNCS; s_gte[32] = iopDisasmNCT; s_gte[40] = iopDisasmSQR; s_gte[41] = iopDisasmDCPL;
		s_gte[42] = iopDisasmDPCT; s_gte[45] = iopDisasmAVSZ3; s_gte[46] = iopDisasmAVSZ4; s_gte[48] = iopDisasmRTPT;
		s_gte[61] = iopDisasmGPF; s_gte[62] = iopDisasmGPL; s_gte[63] = iopDisasmNCCT;
		s_cop2Moves[0] = iopDisasmMFC2; s_cop2Moves[2] = iopDisasmCFC2; s_cop2Moves[4] = iopDisasmMTC2;
		s_cop2Moves[6] = iopDisasmCTC2;
		s_primary[0] = iopDisasmSpecial; s_primary[1] = iopDisasmRegimm; s_primary[2] = iopDisasmJ;
		s_primary[3] = iopDisasmJAL; s_primary[4] = iopDisasmBEQ; s_primary[5] = iopDisasmBNE;
		s_primary[6] = iopDisasmBLEZ; s_primary[7] = iopDisasmBGTZ; s_primary[8] = iopDisasmADDI;
		s_primary[9] = iopDisasmADDIU; s_primary[10] = iopDisasmSLTI; s_primary[11] = iopDisasmSLTIU;
		s_primary[12] = iopDisasmANDI; s_primary[13] = iopDisasmORI; s_primary[14] = iopDisasmXORI;
		s_primary[15] = iopDisasmLUI; s_primary[16] = iopDisasmCop0; s_primary[18] = iopDisasmGte;
		s_primary[32] = iopDisasmLB; s_primary[33] = iopDisasmLH; s_primary[34] = iopDisasmLWL;
		s_primary[35] = iopDisasmLW; s_primary[36] = iopDisasmLBU; s_primary[37] = iopDisasmLHU;
		s_primary[38] = iopDisasmLWR; s_primary[40] = iopDisasmSB; s_primary[41] = iopDisasmSH;
		s_primary[42] = iopDisasmSWL; s_primary[43] = iopDisasmSW; s_primary[46] = iopDisasmSWR;
		s_primary[50] = iopDisasmLWC2; s_primary[58] = iopDisasmSWC2;
	}
};
// Exists only for its constructor, which has to come after the table definitions above.
const Tables s_tables;
} // namespace

// Writes no header itself, because every entry of the primary table starts with one.
char* iopDisasm(uint32_t code, uint32_t pc) { return s_primary[mipsOp(code)](code, pc); }
char* iopDisasmSpecial(uint32_t code, uint32_t pc) { head(code, pc); return s_special[code & 0x3f](code, pc); }
char* iopDisasmRegimm(uint32_t code, uint32_t pc) { head(code, pc); return s_regimm[rt(code)](code, pc); }
char* iopDisasmCop0(uint32_t code, uint32_t pc) { head(code, pc); return s_cop0[rs(code)](code, pc); }
char* iopDisasmGte(uint32_t code, uint32_t pc) { head(code, pc); return s_gte[code & 0x3f](code, pc); }
char* iopDisasmCop2Moves(uint32_t code, uint32_t pc) { head(code, pc); return s_cop2Moves[rs(code)](code, pc); }

char* iopDisasmBadOp(uint32_t code, uint32_t pc)
{
	head(code, pc);
	mnemonic("*** Bad OP ***");
	return iopDisasmBuffer;
}

// Generates one printer; name gives both the function suffix and the printed mnemonic. The
// operands argument may hold several statements separated by semicolons, or be empty for
// instructions shown without operands.
#define IOP_PRINTER(name, operands) \
	char* iopDisasm##name(uint32_t c, uint32_t pc) \
	{ \
		(void)c; (void)pc; \
		head(c, pc); \
		mnemonic(#name); \
		operands; \
		return iopDisasmBuffer; \
	}

// These operand lists rely on parameters called c and pc. Each expands to several bare statements,
// so it needs braces when used under an if. The order is that of assembler text, destination
// first.
#define RD_RS_RT gpr(rd(c)); gpr(rs(c)); gpr(rt(c))
#define RT_RS_IMM gpr(rt(c)); gpr(rs(c)); imm(c)
#define RD_RT_SA gpr(rd(c)); gpr(rt(c)); shift(c)
#define RD_RT_RS gpr(rd(c)); gpr(rt(c)); gpr(rs(c))
#define RS_RT gpr(rs(c)); gpr(rt(c))
#define RS_RT_BRANCH gpr(rs(c)); gpr(rt(c)); branchTarget(c, pc)
#define RS_BRANCH gpr(rs(c)); branchTarget(c, pc)
#define RT_MEM gpr(rt(c)); memory(c)

// SLL is absent from this list because its printer is written by hand below.
IOP_PRINTER(ADD, RD_RS_RT) IOP_PRINTER(ADDU, RD_RS_RT) IOP_PRINTER(SUB, RD_RS_RT) IOP_PRINTER(SUBU, RD_RS_RT)
IOP_PRINTER(AND, RD_RS_RT) IOP_PRINTER(OR, RD_RS_RT) IOP_PRINTER(XOR, RD_RS_RT) IOP_PRINTER(NOR, RD_RS_RT)
IOP_PRINTER(SLT, RD_RS_RT) IOP_PRINTER(SLTU, RD_RS_RT)
IOP_PRINTER(ADDI, RT_RS_IMM) IOP_PRINTER(ADDIU, RT_RS_IMM) IOP_PRINTER(SLTI, RT_RS_IMM) IOP_PRINTER(SLTIU, RT_RS_IMM)
IOP_PRINTER(ANDI, RT_RS_IMM) IOP_PRINTER(ORI, RT_RS_IMM) IOP_PRINTER(XORI, RT_RS_IMM)
IOP_PRINTER(LUI, gpr(rt(c)); imm(c))
IOP_PRINTER(SRL, RD_RT_SA) IOP_PRINTER(SRA, RD_RT_SA)
IOP_PRINTER(SLLV, RD_RT_RS) IOP_PRINTER(SRLV, RD_RT_RS) IOP_PRINTER(SRAV, RD_RT_RS)
IOP_PRINTER(MULT, RS_RT) IOP_PRINTER(MULTU, RS_RT) IOP_PRINTER(DIV, RS_RT) IOP_PRINTER(DIVU, RS_RT)
IOP_PRINTER(MFHI, gpr(rd(c)); hi()) IOP_PRINTER(MFLO, gpr(rd(c)); lo())
IOP_PRINTER(MTHI, hi(); gpr(rs(c))) IOP_PRINTER(MTLO, lo(); gpr(rs(c)))
IOP_PRINTER(JR, gpr(rs(c))) IOP_PRINTER(JALR, gpr(rs(c)); gpr(rd(c)))
IOP_PRINTER(J, jumpTarget(c, pc)) IOP_PRINTER(JAL, jumpTarget(c, pc); gpr(31))
IOP_PRINTER(BEQ, RS_RT_BRANCH) IOP_PRINTER(BNE, RS_RT_BRANCH)
IOP_PRINTER(BLTZ, RS_BRANCH) IOP_PRINTER(BGEZ, RS_BRANCH) IOP_PRINTER(BLTZAL, RS_BRANCH)
IOP_PRINTER(BGEZAL, RS_BRANCH) IOP_PRINTER(BLEZ, RS_BRANCH) IOP_PRINTER(BGTZ, RS_BRANCH)
IOP_PRINTER(LB, RT_MEM) IOP_PRINTER(LBU, RT_MEM) IOP_PRINTER(LH, RT_MEM) IOP_PRINTER(LHU, RT_MEM)
IOP_PRINTER(LW, RT_MEM) IOP_PRINTER(LWL, RT_MEM) IOP_PRINTER(LWR, RT_MEM) IOP_PRINTER(SB, RT_MEM)
IOP_PRINTER(SH, RT_MEM) IOP_PRINTER(SW, RT_MEM) IOP_PRINTER(SWL, RT_MEM) IOP_PRINTER(SWR, RT_MEM)
IOP_PRINTER(LWC2, RT_MEM) IOP_PRINTER(SWC2, RT_MEM)
IOP_PRINTER(MFC0, gpr(rt(c)); cop0(rd(c))) IOP_PRINTER(CFC0, gpr(rt(c)); cop0(rd(c)))
IOP_PRINTER(MTC0, cop0(rd(c)); gpr(rt(c))) IOP_PRINTER(CTC0, cop0(rd(c)); gpr(rt(c)))
IOP_PRINTER(MFC2, gpr(rt(c))) IOP_PRINTER(CFC2, gpr(rt(c)))
IOP_PRINTER(MTC2, ) IOP_PRINTER(CTC2, ) IOP_PRINTER(RFE, ) IOP_PRINTER(SYSCALL, ) IOP_PRINTER(BREAK, )
IOP_PRINTER(RTPS, ) IOP_PRINTER(NCLIP, ) IOP_PRINTER(OP, ) IOP_PRINTER(DPCS, ) IOP_PRINTER(INTPL, )
IOP_PRINTER(MVMVA, ) IOP_PRINTER(NCDS, ) IOP_PRINTER(CDP, ) IOP_PRINTER(NCDT, ) IOP_PRINTER(NCCS, )
IOP_PRINTER(CC, ) IOP_PRINTER(NCS, ) IOP_PRINTER(NCT, ) IOP_PRINTER(SQR, ) IOP_PRINTER(DCPL, )
IOP_PRINTER(DPCT, ) IOP_PRINTER(AVSZ3, ) IOP_PRINTER(AVSZ4, ) IOP_PRINTER(RTPT, ) IOP_PRINTER(GPF, )
IOP_PRINTER(GPL, ) IOP_PRINTER(NCCT, )

char* iopDisasmSLL(uint32_t c, uint32_t pc)
{
	head(c, pc);
	// The all-zero word encodes a shift of r0 by nothing, the usual MIPS no-operation. For address
	// 0xbfc00000 the line starts with bfc00000 00000000: followed by NOP.
	if (c == 0)
	{
		mnemonic("NOP");
		return iopDisasmBuffer;
	}
	mnemonic("SLL");
	RD_RT_SA;
	return iopDisasmBuffer;
}
