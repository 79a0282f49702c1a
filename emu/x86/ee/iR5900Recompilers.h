// The recompile routines of the EE instruction records, found by mnemonic when the records are
// built. An instruction without an entry here compiles as a call of its interpreter routine.
#pragma once

#include "x86/microVU/MicroVuMacro.h"

#include <cstddef>

// Jumps, SYSCALL, BREAK.
void recJ(); void recJAL(); void recJR(); void recJALR(); void recSYSCALL(); void recBREAK();
// Conditional branches.
void recBEQ(); void recBNE(); void recBLEZ(); void recBGTZ(); void recBLTZ(); void recBGEZ();
void recBEQL(); void recBNEL(); void recBLEZL(); void recBGTZL(); void recBLTZL(); void recBGEZL();
void recBLTZAL(); void recBGEZAL(); void recBLTZALL(); void recBGEZALL();
void recCop0_BC0F(); void recCop0_BC0T(); void recCop0_BC0FL(); void recCop0_BC0TL();
void recBC1F(); void recBC1T(); void recBC1FL(); void recBC1TL();

// Integer ALU.
void recADD(); void recSUB(); void recDADD(); void recDSUB(); void recAND(); void recOR(); void recXOR();
void recNOR(); void recSLT(); void recSLTU(); void recADDI(); void recDADDI(); void recANDI(); void recORI();
void recXORI(); void recSLTI(); void recSLTIU();
// Shifts.
void recSLL(); void recSRL(); void recSRA(); void recDSLL(); void recDSRL(); void recDSRA();
void recDSLL32(); void recDSRL32(); void recDSRA32(); void recSLLV(); void recSRLV(); void recSRAV();
void recDSLLV(); void recDSRLV(); void recDSRAV();
// LUI, conditional and HI/LO moves.
void recLUI(); void recMOVZ(); void recMOVN(); void recMFHI(); void recMFLO(); void recMTHI(); void recMTLO();
void recMFHI1(); void recMFLO1(); void recMTHI1(); void recMTLO1();
// Multiply and divide.
void recMULT(); void recMULTU(); void recMULT1(); void recMULTU1(); void recDIV(); void recDIVU();
void recDIV1(); void recDIVU1(); void recMADD(); void recMADDU(); void recMADD1(); void recMADDU1();
// Loads and stores.
void recLB(); void recLBU(); void recLH(); void recLHU(); void recLW(); void recLWU(); void recLD(); void recLQ();
void recLWL(); void recLWR(); void recSB(); void recSH(); void recSW(); void recSD(); void recSQ(); void recSWL();
void recSWR(); void recLWC1(); void recSWC1(); void recLQC2(); void recSQC2();
// COP0.
void recCop0_ERET(); void recCop0_EI(); void recCop0_DI(); void recCop0_MFC0(); void recCop0_MTC0();
void recCop0_TLBR(); void recCop0_TLBWI(); void recCop0_TLBWR(); void recCop0_TLBP();
// Unrecognized words, CACHE/PREF/SYNC, traps, SA moves.
void recUnknown(); void recMmiUnknown(); void recCop0Unknown(); void recCop1Unknown(); void recNothing();
void recTGE(); void recTGEU(); void recTLT(); void recTLTU(); void recTEQ(); void recTNE(); void recTGEI();
void recTGEIU(); void recTLTI(); void recTLTIU(); void recTEQI(); void recTNEI();
void recMFSA(); void recMTSA(); void recMTSAB(); void recMTSAH();

// MMI lane-wise operations with direct SSE2 forms.
void recPAND(); void recPOR(); void recPXOR(); void recPNOR(); void recPADDB(); void recPADDH(); void recPADDW();
void recPSUBB(); void recPSUBH(); void recPSUBW(); void recPADDSB(); void recPADDSH(); void recPSUBSB();
void recPSUBSH(); void recPADDUB(); void recPADDUH(); void recPSUBUB(); void recPSUBUH(); void recPCEQB();
void recPCEQH(); void recPCEQW(); void recPCGTB(); void recPCGTH(); void recPCGTW(); void recPMAXH(); void recPMINH();
void recPEXTLW(); void recPEXTUW(); void recPEXTLH(); void recPEXTUH(); void recPEXTLB(); void recPEXTUB();
void recPCPYLD(); void recPCPYUD(); void recPSLLH(); void recPSRLH(); void recPSRAH(); void recPSLLW();
void recPSRLW(); void recPSRAW(); void recPCPYH(); void recPEXCH(); void recPEXCW(); void recPEXEH(); void recPEXEW();
void recPREVH(); void recPROT3W(); void recPMFHI(); void recPMFLO(); void recPMTHI(); void recPMTLO();
void recPMAXW(); void recPMINW(); void recPABSH(); void recPABSW(); void recPPACW(); void recPPACH(); void recPPACB();
void recPINTH(); void recPINTEH(); void recPADDUW(); void recPSUBUW(); void recPADDSW(); void recPSUBSW();
void recPSLLVW(); void recPSRLVW(); void recPSRAVW(); void recPLZCW(); void recQFSRV(); void recPADSBH();
// MMI on HI and LO, colour conversions.
void recPMULTH(); void recPMADDH(); void recPMSUBH(); void recPHMADH(); void recPHMSBH(); void recPMULTW();
void recPMADDW(); void recPMSUBW(); void recPMULTUW(); void recPMADDUW(); void recPMFHL(); void recPMTHL();
void recPEXT5(); void recPPAC5();
// COP1 transfers, sign operations, MAX/MIN and compares.
void recMFC1(); void recCFC1(); void recMTC1(); void recCTC1(); void recMOV_S(); void recABS_S(); void recNEG_S();
void recMAX_S(); void recMIN_S(); void recC_F(); void recC_EQ(); void recC_LT(); void recC_LE();
// COP1 arithmetic and conversions through the FPU op dispatcher.
void recCop1_ADD_S(); void recCop1_SUB_S(); void recCop1_MUL_S(); void recCop1_DIV_S(); void recCop1_SQRT_S();
void recCop1_RSQRT_S(); void recCop1_ADDA_S(); void recCop1_SUBA_S(); void recCop1_MULA_S(); void recCop1_MADD_S();
void recCop1_MSUB_S(); void recCop1_MADDA_S(); void recCop1_MSUBA_S(); void recCop1_CVT_S(); void recCop1_CVT_W();

struct RecRoutineName
{
	const char* name;
	void (*routine)();
};

constexpr RecRoutineName recEeRoutines[] = {
	{"J", recJ}, {"JAL", recJAL}, {"JR", recJR}, {"JALR", recJALR}, {"SYSCALL", recSYSCALL},
	{"BREAK", recBREAK},
	{"BEQ", recBEQ}, {"BNE", recBNE}, {"BLEZ", recBLEZ}, {"BGTZ", recBGTZ}, {"BLTZ", recBLTZ},
	{"BGEZ", recBGEZ}, {"BEQL", recBEQL}, {"BNEL", recBNEL}, {"BLEZL", recBLEZL}, {"BGTZL", recBGTZL},
	{"BLTZL", recBLTZL}, {"BGEZL", recBGEZL}, {"BLTZAL", recBLTZAL}, {"BGEZAL", recBGEZAL},
	{"BLTZALL", recBLTZALL}, {"BGEZALL", recBGEZALL}, {"BC0F", recCop0_BC0F}, {"BC0T", recCop0_BC0T},
	{"BC0FL", recCop0_BC0FL}, {"BC0TL", recCop0_BC0TL}, {"BC1F", recBC1F}, {"BC1T", recBC1T}, {"BC1FL", recBC1FL},
	{"BC1TL", recBC1TL},
	// The overflow-trapping forms compile like their twins.
	{"ADD", recADD}, {"ADDU", recADD}, {"SUB", recSUB}, {"SUBU", recSUB}, {"DADD", recDADD}, {"DADDU", recDADD},
	{"DSUB", recDSUB}, {"DSUBU", recDSUB}, {"AND", recAND}, {"OR", recOR}, {"XOR", recXOR}, {"NOR", recNOR},
	{"SLT", recSLT}, {"SLTU", recSLTU}, {"ADDI", recADDI}, {"ADDIU", recADDI}, {"DADDI", recDADDI},
	{"DADDIU", recDADDI}, {"ANDI", recANDI}, {"ORI", recORI}, {"XORI", recXORI}, {"SLTI", recSLTI},
	{"SLTIU", recSLTIU},
	{"SLL", recSLL}, {"SRL", recSRL}, {"SRA", recSRA}, {"DSLL", recDSLL}, {"DSRL", recDSRL}, {"DSRA", recDSRA},
	{"DSLL32", recDSLL32}, {"DSRL32", recDSRL32}, {"DSRA32", recDSRA32}, {"SLLV", recSLLV}, {"SRLV", recSRLV},
	{"SRAV", recSRAV}, {"DSLLV", recDSLLV}, {"DSRLV", recDSRLV}, {"DSRAV", recDSRAV},
	{"LUI", recLUI}, {"MOVZ", recMOVZ}, {"MOVN", recMOVN}, {"MFHI", recMFHI}, {"MFLO", recMFLO},
	{"MTHI", recMTHI}, {"MTLO", recMTLO}, {"MFHI1", recMFHI1}, {"MFLO1", recMFLO1}, {"MTHI1", recMTHI1},
	{"MTLO1", recMTLO1},
	{"MULT", recMULT}, {"MULTU", recMULTU}, {"MULT1", recMULT1}, {"MULTU1", recMULTU1}, {"DIV", recDIV},
	{"DIVU", recDIVU}, {"DIV1", recDIV1}, {"DIVU1", recDIVU1}, {"MADD", recMADD}, {"MADDU", recMADDU},
	{"MADD1", recMADD1}, {"MADDU1", recMADDU1},
	{"LB", recLB}, {"LBU", recLBU}, {"LH", recLH}, {"LHU", recLHU}, {"LW", recLW}, {"LWU", recLWU}, {"LD", recLD},
	{"LQ", recLQ}, {"LWL", recLWL}, {"LWR", recLWR}, {"SB", recSB}, {"SH", recSH}, {"SW", recSW}, {"SD", recSD},
	{"SQ", recSQ}, {"SWL", recSWL}, {"SWR", recSWR}, {"LWC1", recLWC1}, {"SWC1", recSWC1}, {"LQC2", recLQC2},
	{"SQC2", recSQC2}, {"COP2", cop2RecDispatch},
	{"ERET", recCop0_ERET}, {"EI", recCop0_EI}, {"DI", recCop0_DI}, {"MFC0", recCop0_MFC0}, {"MTC0", recCop0_MTC0},
	{"TLBR", recCop0_TLBR}, {"TLBWI", recCop0_TLBWI}, {"TLBWR", recCop0_TLBWR}, {"TLBP", recCop0_TLBP},
	{"Unknown", recUnknown}, {"MMI_Unknown", recMmiUnknown}, {"COP0_Unknown", recCop0Unknown},
	{"COP1_Unknown", recCop1Unknown}, {"CACHE", recNothing}, {"PREF", recNothing}, {"SYNC", recNothing},
	{"TGE", recTGE}, {"TGEU", recTGEU}, {"TLT", recTLT}, {"TLTU", recTLTU}, {"TEQ", recTEQ}, {"TNE", recTNE},
	{"TGEI", recTGEI}, {"TGEIU", recTGEIU}, {"TLTI", recTLTI}, {"TLTIU", recTLTIU}, {"TEQI", recTEQI},
	{"TNEI", recTNEI}, {"MFSA", recMFSA}, {"MTSA", recMTSA}, {"MTSAB", recMTSAB}, {"MTSAH", recMTSAH},
	{"PAND", recPAND}, {"POR", recPOR}, {"PXOR", recPXOR}, {"PNOR", recPNOR}, {"PADDB", recPADDB},
	{"PADDH", recPADDH}, {"PADDW", recPADDW}, {"PSUBB", recPSUBB}, {"PSUBH", recPSUBH}, {"PSUBW", recPSUBW},
	{"PADDSB", recPADDSB}, {"PADDSH", recPADDSH}, {"PSUBSB", recPSUBSB}, {"PSUBSH", recPSUBSH},
	{"PADDUB", recPADDUB}, {"PADDUH", recPADDUH}, {"PSUBUB", recPSUBUB}, {"PSUBUH", recPSUBUH},
	{"PCEQB", recPCEQB}, {"PCEQH", recPCEQH}, {"PCEQW", recPCEQW}, {"PCGTB", recPCGTB}, {"PCGTH", recPCGTH},
	{"PCGTW", recPCGTW}, {"PMAXH", recPMAXH}, {"PMINH", recPMINH}, {"PEXTLW", recPEXTLW},
	{"PEXTUW", recPEXTUW}, {"PEXTLH", recPEXTLH}, {"PEXTUH", recPEXTUH}, {"PEXTLB", recPEXTLB},
	{"PEXTUB", recPEXTUB}, {"PCPYLD", recPCPYLD}, {"PCPYUD", recPCPYUD}, {"PSLLH", recPSLLH},
	{"PSRLH", recPSRLH}, {"PSRAH", recPSRAH}, {"PSLLW", recPSLLW}, {"PSRLW", recPSRLW}, {"PSRAW", recPSRAW},
	{"PCPYH", recPCPYH}, {"PEXCH", recPEXCH}, {"PEXCW", recPEXCW}, {"PEXEH", recPEXEH}, {"PEXEW", recPEXEW},
	{"PREVH", recPREVH}, {"PROT3W", recPROT3W}, {"PMFHI", recPMFHI}, {"PMFLO", recPMFLO}, {"PMTHI", recPMTHI},
	{"PMTLO", recPMTLO}, {"PMAXW", recPMAXW}, {"PMINW", recPMINW}, {"PABSH", recPABSH}, {"PABSW", recPABSW},
	{"PPACW", recPPACW}, {"PPACH", recPPACH}, {"PPACB", recPPACB}, {"PINTH", recPINTH}, {"PINTEH", recPINTEH},
	{"PADDUW", recPADDUW}, {"PSUBUW", recPSUBUW}, {"PADDSW", recPADDSW}, {"PSUBSW", recPSUBSW},
	{"PSLLVW", recPSLLVW}, {"PSRLVW", recPSRLVW}, {"PSRAVW", recPSRAVW}, {"PLZCW", recPLZCW},
	{"QFSRV", recQFSRV}, {"PADSBH", recPADSBH}, {"PMULTH", recPMULTH}, {"PMADDH", recPMADDH},
	{"PMSUBH", recPMSUBH}, {"PHMADH", recPHMADH}, {"PHMSBH", recPHMSBH}, {"PMULTW", recPMULTW},
	{"PMADDW", recPMADDW}, {"PMSUBW", recPMSUBW}, {"PMULTUW", recPMULTUW}, {"PMADDUW", recPMADDUW},
	{"PMFHL", recPMFHL}, {"PMTHL", recPMTHL}, {"PEXT5", recPEXT5}, {"PPAC5", recPPAC5},
	{"MFC1", recMFC1}, {"CFC1", recCFC1}, {"MTC1", recMTC1}, {"CTC1", recCTC1}, {"MOV_S", recMOV_S},
	{"ABS_S", recABS_S}, {"NEG_S", recNEG_S}, {"MAX_S", recMAX_S}, {"MIN_S", recMIN_S}, {"C_F", recC_F},
	{"C_EQ", recC_EQ}, {"C_LT", recC_LT}, {"C_LE", recC_LE},
	{"ADD_S", recCop1_ADD_S}, {"SUB_S", recCop1_SUB_S}, {"MUL_S", recCop1_MUL_S}, {"DIV_S", recCop1_DIV_S},
	{"SQRT_S", recCop1_SQRT_S}, {"RSQRT_S", recCop1_RSQRT_S}, {"ADDA_S", recCop1_ADDA_S},
	{"SUBA_S", recCop1_SUBA_S}, {"MULA_S", recCop1_MULA_S}, {"MADD_S", recCop1_MADD_S},
	{"MSUB_S", recCop1_MSUB_S}, {"MADDA_S", recCop1_MADDA_S}, {"MSUBA_S", recCop1_MSUBA_S},
	{"CVT_S", recCop1_CVT_S}, {"CVT_W", recCop1_CVT_W},
};

constexpr bool recNameEquals(const char* a, const char* b)
{
	while (*a && *a == *b)
	{
		a++;
		b++;
	}
	return *a == *b;
}

// The recompile routine of the record named name, or null.
constexpr void (*recEeRoutineFor(const char* name))()
{
	for (const RecRoutineName& r : recEeRoutines)
		if (recNameEquals(r.name, name))
			return r.routine;
	return nullptr;
}
