// The recompile routines of the EE instructions. The recompiler finds an instruction's routine by
// the interpreter routine of its record; an instruction without one compiles as a call of its
// interpreter routine.
#pragma once

// The instructions compiled by rec<name>, recCop0_<name> and recCop1_<name>, each named by its
// record's interpreter routine.
#define REC_EE_OWN(X) \
	X(J) X(JAL) X(JR) X(JALR) X(SYSCALL) X(BREAK) X(BEQ) X(BNE) X(BLEZ) X(BGTZ) X(BLTZ) X(BGEZ) \
	X(BEQL) X(BNEL) X(BLEZL) X(BGTZL) X(BLTZL) X(BGEZL) X(BLTZAL) X(BGEZAL) X(BLTZALL) X(BGEZALL) \
	X(BC1F) X(BC1T) X(BC1FL) X(BC1TL) X(ADD) X(SUB) X(DADD) X(DSUB) X(AND) X(OR) X(XOR) X(NOR) \
	X(SLT) X(SLTU) X(ADDI) X(DADDI) X(ANDI) X(ORI) X(XORI) X(SLTI) X(SLTIU) X(SLL) X(SRL) X(SRA) \
	X(DSLL) X(DSRL) X(DSRA) X(DSLL32) X(DSRL32) X(DSRA32) X(SLLV) X(SRLV) X(SRAV) X(DSLLV) X(DSRLV) \
	X(DSRAV) X(LUI) X(MOVZ) X(MOVN) X(MFHI) X(MFLO) X(MTHI) X(MTLO) X(MFHI1) X(MFLO1) X(MTHI1) \
	X(MTLO1) X(MULT) X(MULTU) X(MULT1) X(MULTU1) X(DIV) X(DIVU) X(DIV1) X(DIVU1) X(MADD) X(MADDU) \
	X(MADD1) X(MADDU1) X(LB) X(LBU) X(LH) X(LHU) X(LW) X(LWU) X(LD) X(LQ) X(LWL) X(LWR) X(SB) X(SH) \
	X(SW) X(SD) X(SQ) X(SWL) X(SWR) X(LWC1) X(SWC1) X(LQC2) X(SQC2) X(TGE) X(TGEU) X(TLT) X(TLTU) \
	X(TEQ) X(TNE) X(TGEI) X(TGEIU) X(TLTI) X(TLTIU) X(TEQI) X(TNEI) X(MFSA) X(MTSA) X(MTSAB) \
	X(MTSAH) X(PAND) X(POR) X(PXOR) X(PNOR) X(PADDB) X(PADDH) X(PADDW) X(PSUBB) X(PSUBH) X(PSUBW) \
	X(PADDSB) X(PADDSH) X(PSUBSB) X(PSUBSH) X(PADDUB) X(PADDUH) X(PSUBUB) X(PSUBUH) X(PCEQB) \
	X(PCEQH) X(PCEQW) X(PCGTB) X(PCGTH) X(PCGTW) X(PMAXH) X(PMINH) X(PEXTLW) X(PEXTUW) X(PEXTLH) \
	X(PEXTUH) X(PEXTLB) X(PEXTUB) X(PCPYLD) X(PCPYUD) X(PSLLH) X(PSRLH) X(PSRAH) X(PSLLW) X(PSRLW) \
	X(PSRAW) X(PCPYH) X(PEXCH) X(PEXCW) X(PEXEH) X(PEXEW) X(PREVH) X(PROT3W) X(PMFHI) X(PMFLO) \
	X(PMTHI) X(PMTLO) X(PMAXW) X(PMINW) X(PABSH) X(PABSW) X(PPACW) X(PPACH) X(PPACB) X(PINTH) \
	X(PINTEH) X(PADDUW) X(PSUBUW) X(PADDSW) X(PSUBSW) X(PSLLVW) X(PSRLVW) X(PSRAVW) X(PLZCW) \
	X(QFSRV) X(PADSBH) X(PMULTH) X(PMADDH) X(PMSUBH) X(PHMADH) X(PHMSBH) X(PMULTW) X(PMADDW) \
	X(PMSUBW) X(PMULTUW) X(PMADDUW) X(PMFHL) X(PMTHL) X(PEXT5) X(PPAC5) X(MFC1) X(CFC1) X(MTC1) \
	X(CTC1) X(MOV_S) X(ABS_S) X(NEG_S) X(MAX_S) X(MIN_S) X(C_F) X(C_EQ) X(C_LT) X(C_LE)
#define REC_EE_COP0(X) \
	X(BC0F) X(BC0T) X(BC0FL) X(BC0TL) X(ERET) X(EI) X(DI) X(MFC0) X(MTC0) X(TLBR) X(TLBWI) X(TLBWR) \
	X(TLBP)
#define REC_EE_COP1(X) \
	X(ADD_S) X(SUB_S) X(MUL_S) X(DIV_S) X(SQRT_S) X(RSQRT_S) X(ADDA_S) X(SUBA_S) X(MULA_S) X(MADD_S) \
	X(MSUB_S) X(MADDA_S) X(MSUBA_S) X(CVT_S) X(CVT_W)

#define REC_EE_DECLARE(name) void rec##name();
#define REC_EE_DECLARE_COP0(name) void recCop0_##name();
#define REC_EE_DECLARE_COP1(name) void recCop1_##name();
REC_EE_OWN(REC_EE_DECLARE)
REC_EE_COP0(REC_EE_DECLARE_COP0)
REC_EE_COP1(REC_EE_DECLARE_COP1)
#undef REC_EE_DECLARE
#undef REC_EE_DECLARE_COP0
#undef REC_EE_DECLARE_COP1
// The unknown records, and CACHE, PREF and SYNC, which compile to nothing.
void recUnknown(); void recMmiUnknown(); void recCop0Unknown(); void recCop1Unknown(); void recNothing();

struct R5900Opcode;

// The recompile routine of an instruction record; null for a record without one (and for a
// selector record).
void (*recEeRoutineOf(const R5900Opcode& op))();
