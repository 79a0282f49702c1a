// R5900 instruction records and decode tables: one constant record per instruction joins its
// decoding, cost and interpreter routine. The EE recompiler (x86/ee/iR5900Recompilers.h) and the
// disassembler (debug/R5900Disasm.h) find their routines of a record by its interpreter routine.
#pragma once

#include "ee/R5900.h"
#include "Utilities/CallConv.h"

#include <array>
#include <cstdint>

struct R5900Opcode
{
char mnemonic[16];                      // capitals, NUL-filled; selector records name their table
uint8_t costEighths;                    // cost in eighths of an EE cycle; 0 in selector records
const R5900Opcode* (*selectSub)();      // selector records only: the record the code selects
void (*interpRoutine)();                // leaf records only
};

extern const std::array<R5900Opcode, 64> eeTablePrimary;
extern const std::array<R5900Opcode, 64> eeTableSpecial;
extern const std::array<R5900Opcode, 32> eeTableRegimm;
extern const std::array<R5900Opcode, 64> eeTableMmi;
extern const std::array<R5900Opcode, 32> eeTableMmi0;
extern const std::array<R5900Opcode, 32> eeTableMmi1;
extern const std::array<R5900Opcode, 32> eeTableMmi2;
extern const std::array<R5900Opcode, 32> eeTableMmi3;
extern const std::array<R5900Opcode, 32> eeTableCop0;
extern const std::array<R5900Opcode, 32> eeTableCop0Bc0;
extern const std::array<R5900Opcode, 64> eeTableCop0C0;
extern const std::array<R5900Opcode, 32> eeTableCop1;
extern const std::array<R5900Opcode, 32> eeTableCop1Bc1;
extern const std::array<R5900Opcode, 64> eeTableCop1S;
extern const std::array<R5900Opcode, 64> eeTableCop1W;

// Selector routines: each reads cpuRegs.code and returns a slot of its table.
const R5900Opcode* eeSelectSpecial();
const R5900Opcode* eeSelectRegimm();
const R5900Opcode* eeSelectMmi();
const R5900Opcode* eeSelectMmi0();
const R5900Opcode* eeSelectMmi1();
const R5900Opcode* eeSelectMmi2();
const R5900Opcode* eeSelectMmi3();
const R5900Opcode* eeSelectCop0();
const R5900Opcode* eeSelectCop0Bc0();
const R5900Opcode* eeSelectCop0C0();
const R5900Opcode* eeSelectCop1();
const R5900Opcode* eeSelectCop1Bc1();
const R5900Opcode* eeSelectCop1S();
const R5900Opcode* eeSelectCop1W();

// The leaf record of cpuRegs.code (never a selector record). SPECIAL, the selector met most
// often, is indexed directly.
inline const R5900Opcode* eeCurrentOpcode()
{
	const uint32_t code = cpuRegs.code;
	const R5900Opcode* op = (code >> 26) == 0 ? &eeTableSpecial[code & 0x3f] : &eeTablePrimary[code >> 26];
	while (op->selectSub)
		op = op->selectSub();
	return op;
}

// The interpreter's decoded form of an instruction word: its leaf's routine and cost and, for the
// instructions the run loop meets most, a form that takes its operands from the entry instead of
// decoding cpuRegs.code again. An entry depends on its word alone, so it stays right for any
// address and any memory contents where that word is fetched. The registers are offsets, not
// pointers: a register reached through a pointer loaded from the entry ran a third slower.
struct EeInterpDecoded;
using EeInterpDecodedRoutine = void(QN_FASTCALL*)(const EeInterpDecoded&);

struct alignas(16) EeInterpDecoded
{
	uint32_t word;
	EeInterpDecodedRoutine run;  // the decoded form, or one that calls routine
	void (*routine)();           // the leaf record's routine
	uint16_t costEighths;        // the leaf record's cost
	uint16_t rs, rt, rd;         // the register fields as byte offsets into cpuRegs.GPR
	int32_t imm;  // the shift amount, the immediate sign- or zero-extended, or the jump's target bits
};

// Decodes code into d.
void eeInterpDecode(EeInterpDecoded& d, uint32_t code);

// Leaf record of an arbitrary word, without touching cpuRegs.code.
const R5900Opcode* eeDecodeOpcode(uint32_t code);

// COP2 records (COP2, LQC2, SQC2) until VU0 macro mode exists: no effect.
void eeInterpCop2Placeholder();

// Interpreter routines, named after their instructions. Each takes its operands from
// cpuRegs.code and runs with cpuRegs.pc already past the instruction. The COP0, TLB and CACHE
// routines are declared in R5900Cop0.h, the unknown-record routines in R5900.h.
// Branches and jumps (R5900InterpBranch.cpp)
void J(); void JAL(); void JR(); void JALR();
void BEQ(); void BNE(); void BLEZ(); void BGTZ();
void BEQL(); void BNEL(); void BLEZL(); void BGTZL();
void BLTZ(); void BGEZ(); void BLTZL(); void BGEZL();
void BLTZAL(); void BGEZAL(); void BLTZALL(); void BGEZALL();

// Integer arithmetic, logic, shifts, moves (R5900InterpInteger.cpp)
void ADD(); void ADDU(); void SUB(); void SUBU(); void ADDI(); void ADDIU();
void DADD(); void DADDU(); void DSUB(); void DSUBU(); void DADDI(); void DADDIU();
void AND(); void OR(); void XOR(); void NOR(); void ANDI(); void ORI(); void XORI();
void SLT(); void SLTU(); void SLTI(); void SLTIU(); void LUI();
void SLL(); void SRL(); void SRA(); void SLLV(); void SRLV(); void SRAV();
void DSLL(); void DSRL(); void DSRA(); void DSLL32(); void DSRL32(); void DSRA32();
void DSLLV(); void DSRLV(); void DSRAV();
void MOVZ(); void MOVN();

// Multiply, divide, HI/LO, shift amount (R5900InterpInteger.cpp)
void MULT(); void MULTU(); void DIV(); void DIVU();
void MFHI(); void MTHI(); void MFLO(); void MTLO();
void MFSA(); void MTSA(); void MTSAB(); void MTSAH();

// Traps, system call, break, sync (R5900InterpTraps.cpp)
void TGE(); void TGEU(); void TLT(); void TLTU(); void TEQ(); void TNE();
void TGEI(); void TGEIU(); void TLTI(); void TLTIU(); void TEQI(); void TNEI();
void SYSCALL(); void BREAK(); void SYNC(); void PREF();

// Loads and stores (R5900InterpLoadStore.cpp)
void LB(); void LBU(); void LH(); void LHU(); void LW(); void LWU(); void LWL(); void LWR();
void LD(); void LDL(); void LDR(); void LQ();
void SB(); void SH(); void SW(); void SWL(); void SWR(); void SD(); void SDL(); void SDR(); void SQ();

// MMI (MMI.cpp)
void MADD(); void MADDU(); void PLZCW();
void MFHI1(); void MTHI1(); void MFLO1(); void MTLO1();
void MULT1(); void MULTU1(); void DIV1(); void DIVU1(); void MADD1(); void MADDU1();
void PMFHL(); void PMTHL();
void PSLLH(); void PSRLH(); void PSRAH(); void PSLLW(); void PSRLW(); void PSRAW();
// MMI0
void PADDW(); void PSUBW(); void PCGTW(); void PMAXW(); void PADDH(); void PSUBH(); void PCGTH();
void PMAXH(); void PADDB(); void PSUBB(); void PCGTB(); void PADDSW(); void PSUBSW(); void PEXTLW();
void PPACW(); void PADDSH(); void PSUBSH(); void PEXTLH(); void PPACH(); void PADDSB(); void PSUBSB();
void PEXTLB(); void PPACB(); void PEXT5(); void PPAC5();
// MMI1
void PABSW(); void PCEQW(); void PMINW(); void PADSBH(); void PABSH(); void PCEQH(); void PMINH();
void PCEQB(); void PADDUW(); void PSUBUW(); void PEXTUW(); void PADDUH(); void PSUBUH(); void PEXTUH();
void PADDUB(); void PSUBUB(); void PEXTUB(); void QFSRV();
// MMI2
void PMADDW(); void PSLLVW(); void PSRLVW(); void PMSUBW(); void PMFHI(); void PMFLO(); void PINTH();
void PMULTW(); void PDIVW(); void PCPYLD(); void PMADDH(); void PHMADH(); void PAND(); void PXOR();
void PMSUBH(); void PHMSBH(); void PEXEH(); void PREVH(); void PMULTH(); void PDIVBW(); void PEXEW();
void PROT3W();
// MMI3
void PMADDUW(); void PSRAVW(); void PMTHI(); void PMTLO(); void PINTEH(); void PMULTUW(); void PDIVUW();
void PCPYUD(); void POR(); void PNOR(); void PEXCH(); void PCPYH(); void PEXCW();

// COP1 (FPU.cpp)
void MFC1(); void CFC1(); void MTC1(); void CTC1(); void LWC1(); void SWC1();
void BC1F(); void BC1T(); void BC1FL(); void BC1TL();
void ADD_S(); void SUB_S(); void MUL_S(); void DIV_S(); void SQRT_S(); void ABS_S(); void MOV_S();
void NEG_S(); void RSQRT_S(); void ADDA_S(); void SUBA_S(); void MULA_S(); void MADD_S(); void MSUB_S();
void MADDA_S(); void MSUBA_S(); void CVT_W(); void MAX_S(); void MIN_S();
void C_F(); void C_EQ(); void C_LT(); void C_LE(); void CVT_S();

// Decoded forms of the routines met most often (EE_INTERP_FORMS in R5900InterpFields.h).
// Forms reading the shift amount as immediate (or none):
void QN_FASTCALL ADDUDecoded(const EeInterpDecoded&); void QN_FASTCALL SUBUDecoded(const EeInterpDecoded&);
void QN_FASTCALL DADDUDecoded(const EeInterpDecoded&); void QN_FASTCALL DSUBUDecoded(const EeInterpDecoded&);
void QN_FASTCALL ANDDecoded(const EeInterpDecoded&); void QN_FASTCALL ORDecoded(const EeInterpDecoded&);
void QN_FASTCALL XORDecoded(const EeInterpDecoded&); void QN_FASTCALL NORDecoded(const EeInterpDecoded&);
void QN_FASTCALL SLTDecoded(const EeInterpDecoded&); void QN_FASTCALL SLTUDecoded(const EeInterpDecoded&);
void QN_FASTCALL SLLDecoded(const EeInterpDecoded&); void QN_FASTCALL SRLDecoded(const EeInterpDecoded&);
void QN_FASTCALL SRADecoded(const EeInterpDecoded&); void QN_FASTCALL SLLVDecoded(const EeInterpDecoded&);
void QN_FASTCALL SRLVDecoded(const EeInterpDecoded&); void QN_FASTCALL SRAVDecoded(const EeInterpDecoded&);
void QN_FASTCALL DSLLDecoded(const EeInterpDecoded&); void QN_FASTCALL DSRLDecoded(const EeInterpDecoded&);
void QN_FASTCALL DSRADecoded(const EeInterpDecoded&); void QN_FASTCALL DSLL32Decoded(const EeInterpDecoded&);
void QN_FASTCALL DSRL32Decoded(const EeInterpDecoded&); void QN_FASTCALL DSRA32Decoded(const EeInterpDecoded&);
void QN_FASTCALL MOVZDecoded(const EeInterpDecoded&); void QN_FASTCALL MOVNDecoded(const EeInterpDecoded&);
void QN_FASTCALL MULTDecoded(const EeInterpDecoded&); void QN_FASTCALL MULTUDecoded(const EeInterpDecoded&);
void QN_FASTCALL MFHIDecoded(const EeInterpDecoded&); void QN_FASTCALL MFLODecoded(const EeInterpDecoded&);
void QN_FASTCALL JRDecoded(const EeInterpDecoded&); void QN_FASTCALL JALRDecoded(const EeInterpDecoded&);
// Sign-extended immediate forms:
void QN_FASTCALL ADDIUDecoded(const EeInterpDecoded&); void QN_FASTCALL DADDIUDecoded(const EeInterpDecoded&);
void QN_FASTCALL SLTIDecoded(const EeInterpDecoded&); void QN_FASTCALL SLTIUDecoded(const EeInterpDecoded&);
void QN_FASTCALL BEQDecoded(const EeInterpDecoded&); void QN_FASTCALL BNEDecoded(const EeInterpDecoded&);
void QN_FASTCALL BLEZDecoded(const EeInterpDecoded&); void QN_FASTCALL BGTZDecoded(const EeInterpDecoded&);
void QN_FASTCALL BEQLDecoded(const EeInterpDecoded&); void QN_FASTCALL BNELDecoded(const EeInterpDecoded&);
void QN_FASTCALL BLEZLDecoded(const EeInterpDecoded&); void QN_FASTCALL BGTZLDecoded(const EeInterpDecoded&);
void QN_FASTCALL BLTZDecoded(const EeInterpDecoded&); void QN_FASTCALL BGEZDecoded(const EeInterpDecoded&);
void QN_FASTCALL BLTZLDecoded(const EeInterpDecoded&); void QN_FASTCALL BGEZLDecoded(const EeInterpDecoded&);
void QN_FASTCALL BLTZALDecoded(const EeInterpDecoded&); void QN_FASTCALL BGEZALDecoded(const EeInterpDecoded&);
void QN_FASTCALL BLTZALLDecoded(const EeInterpDecoded&); void QN_FASTCALL BGEZALLDecoded(const EeInterpDecoded&);
void QN_FASTCALL LBDecoded(const EeInterpDecoded&); void QN_FASTCALL LBUDecoded(const EeInterpDecoded&);
void QN_FASTCALL LHDecoded(const EeInterpDecoded&); void QN_FASTCALL LHUDecoded(const EeInterpDecoded&);
void QN_FASTCALL LWDecoded(const EeInterpDecoded&); void QN_FASTCALL LWUDecoded(const EeInterpDecoded&);
void QN_FASTCALL LDDecoded(const EeInterpDecoded&); void QN_FASTCALL SBDecoded(const EeInterpDecoded&);
void QN_FASTCALL SHDecoded(const EeInterpDecoded&); void QN_FASTCALL SWDecoded(const EeInterpDecoded&);
void QN_FASTCALL SDDecoded(const EeInterpDecoded&);
// Zero-extended immediate forms:
void QN_FASTCALL ANDIDecoded(const EeInterpDecoded&); void QN_FASTCALL ORIDecoded(const EeInterpDecoded&);
void QN_FASTCALL XORIDecoded(const EeInterpDecoded&); void QN_FASTCALL LUIDecoded(const EeInterpDecoded&);
// Jump forms (the target's low 28 bits as immediate):
void QN_FASTCALL JDecoded(const EeInterpDecoded&); void QN_FASTCALL JALDecoded(const EeInterpDecoded&);
