// The R5900 instruction records and the fifteen decode tables.

#include "ee/R5900OpcodeTables.h"

#include "ee/R5900.h"
#include "ee/R5900Cop0.h"
#include "ee/Cop2.h"

namespace
{
	template <size_t N>
	constexpr R5900Opcode makeRecord(const char (&name)[N], uint8_t cost, const R5900Opcode* (*select)(),
		void (*routine)())
	{
		static_assert(N <= 13, "stored names are at most 12 characters");
		R5900Opcode op{};
		for (size_t i = 0; i < N; ++i)
			op.mnemonic[i] = name[i];
		op.costEighths = cost;
		op.selectSub = select;
		op.interpRoutine = routine;
		return op;
	}

	template <size_t N>
	constexpr R5900Opcode makeLeaf(const char (&name)[N], uint8_t cost, void (*routine)())
	{
		return makeRecord(name, cost, nullptr, routine);
	}

	template <size_t N>
	constexpr R5900Opcode makeSelector(const char (&name)[N], const R5900Opcode* (*select)())
	{
		return makeRecord(name, 0, select, nullptr);
	}

#define EE_OP(name, cost) constexpr R5900Opcode op##name = makeLeaf(#name, cost, name)

	// The four unknown records.
	constexpr R5900Opcode opUnknown = makeLeaf("Unknown", 9, eeInterpUnknown);
	constexpr R5900Opcode opMmiUnknown = makeLeaf("MMI_Unknown", 9, eeInterpMmiUnknown);
	constexpr R5900Opcode opCop0Unknown = makeLeaf("COP0_Unknown", 9, eeInterpCop0Unknown);
	constexpr R5900Opcode opCop1Unknown = makeLeaf("COP1_Unknown", 9, eeInterpCop1Unknown);

	// The fourteen selector records.
	constexpr R5900Opcode opSPECIAL = makeSelector("SPECIAL", eeSelectSpecial);
	constexpr R5900Opcode opREGIMM = makeSelector("REGIMM", eeSelectRegimm);
	constexpr R5900Opcode opMMI = makeSelector("MMI", eeSelectMmi);
	constexpr R5900Opcode opMMI0 = makeSelector("MMI0", eeSelectMmi0);
	constexpr R5900Opcode opMMI1 = makeSelector("MMI1", eeSelectMmi1);
	constexpr R5900Opcode opMMI2 = makeSelector("MMI2", eeSelectMmi2);
	constexpr R5900Opcode opMMI3 = makeSelector("MMI3", eeSelectMmi3);
	constexpr R5900Opcode opCOP0 = makeSelector("COP0", eeSelectCop0);
	constexpr R5900Opcode opCOP0_BC0 = makeSelector("COP0_BC0", eeSelectCop0Bc0);
	constexpr R5900Opcode opCOP0_C0 = makeSelector("COP0_C0", eeSelectCop0C0);
	constexpr R5900Opcode opCOP1 = makeSelector("COP1", eeSelectCop1);
	constexpr R5900Opcode opCOP1_BC1 = makeSelector("COP1_BC1", eeSelectCop1Bc1);
	constexpr R5900Opcode opCOP1_S = makeSelector("COP1_S", eeSelectCop1S);
	constexpr R5900Opcode opCOP1_W = makeSelector("COP1_W", eeSelectCop1W);

	// Primary table leaves.
	EE_OP(J, 9); EE_OP(JAL, 9); EE_OP(BEQ, 11); EE_OP(BNE, 11); EE_OP(BLEZ, 11); EE_OP(BGTZ, 11);
	EE_OP(ADDI, 9); EE_OP(ADDIU, 9); EE_OP(SLTI, 9); EE_OP(SLTIU, 9); EE_OP(ANDI, 9); EE_OP(ORI, 9);
	EE_OP(XORI, 9); EE_OP(LUI, 9);
	constexpr R5900Opcode opCOP2 = makeLeaf("COP2", 9, cop2MacroDispatch);
	EE_OP(BEQL, 11); EE_OP(BNEL, 11); EE_OP(BLEZL, 11); EE_OP(BGTZL, 11);
	EE_OP(DADDI, 9); EE_OP(DADDIU, 9); EE_OP(LDL, 14); EE_OP(LDR, 14); EE_OP(LQ, 14); EE_OP(SQ, 14);
	EE_OP(LB, 14); EE_OP(LH, 14); EE_OP(LWL, 14); EE_OP(LW, 14); EE_OP(LBU, 14); EE_OP(LHU, 14);
	EE_OP(LWR, 14); EE_OP(LWU, 14); EE_OP(SB, 14); EE_OP(SH, 14); EE_OP(SWL, 14); EE_OP(SW, 14);
	EE_OP(SDL, 14); EE_OP(SDR, 14); EE_OP(SWR, 14);
	EE_OP(CACHE, 9);
	EE_OP(LWC1, 14);
	EE_OP(PREF, 9);
	EE_OP(LQC2, 14);
	EE_OP(LD, 14);
	EE_OP(SWC1, 14);
	EE_OP(SQC2, 14);
	EE_OP(SD, 14);

	// SPECIAL leaves.
	EE_OP(SLL, 9); EE_OP(SRL, 9); EE_OP(SRA, 9); EE_OP(SLLV, 9); EE_OP(SRLV, 9); EE_OP(SRAV, 9);
	EE_OP(JR, 9); EE_OP(JALR, 9); EE_OP(MOVZ, 9); EE_OP(MOVN, 9); EE_OP(SYSCALL, 9); EE_OP(BREAK, 9);
	EE_OP(SYNC, 9); EE_OP(MFHI, 9); EE_OP(MTHI, 9); EE_OP(MFLO, 9); EE_OP(MTLO, 9);
	EE_OP(DSLLV, 9); EE_OP(DSRLV, 9); EE_OP(DSRAV, 9);
	EE_OP(MULT, 16); EE_OP(MULTU, 16); EE_OP(DIV, 112); EE_OP(DIVU, 112);
	EE_OP(ADD, 9); EE_OP(ADDU, 9); EE_OP(SUB, 9); EE_OP(SUBU, 9); EE_OP(AND, 9); EE_OP(OR, 9);
	EE_OP(XOR, 9); EE_OP(NOR, 9); EE_OP(MFSA, 9); EE_OP(MTSA, 9); EE_OP(SLT, 9); EE_OP(SLTU, 9);
	EE_OP(DADD, 9); EE_OP(DADDU, 9); EE_OP(DSUB, 9); EE_OP(DSUBU, 9);
	EE_OP(TGE, 11); EE_OP(TGEU, 11); EE_OP(TLT, 11); EE_OP(TLTU, 11); EE_OP(TEQ, 11); EE_OP(TNE, 11);
	EE_OP(DSLL, 9); EE_OP(DSRL, 9); EE_OP(DSRA, 9); EE_OP(DSLL32, 9); EE_OP(DSRL32, 9); EE_OP(DSRA32, 9);

	// REGIMM leaves.
	EE_OP(BLTZ, 11); EE_OP(BGEZ, 11); EE_OP(BLTZL, 11); EE_OP(BGEZL, 11);
	EE_OP(TGEI, 11); EE_OP(TGEIU, 11); EE_OP(TLTI, 11); EE_OP(TLTIU, 11); EE_OP(TEQI, 11); EE_OP(TNEI, 11);
	EE_OP(BLTZAL, 11); EE_OP(BGEZAL, 11); EE_OP(BLTZALL, 11); EE_OP(BGEZALL, 11);
	EE_OP(MTSAB, 9); EE_OP(MTSAH, 9);

	// MMI leaves.
	EE_OP(MADD, 16); EE_OP(MADDU, 16); EE_OP(PLZCW, 14);
	EE_OP(MFHI1, 9); EE_OP(MTHI1, 9); EE_OP(MFLO1, 9); EE_OP(MTLO1, 9);
	EE_OP(MULT1, 16); EE_OP(MULTU1, 16); EE_OP(DIV1, 112); EE_OP(DIVU1, 112);
	EE_OP(MADD1, 16); EE_OP(MADDU1, 16); EE_OP(PMFHL, 14); EE_OP(PMTHL, 14);
	EE_OP(PSLLH, 14); EE_OP(PSRLH, 14); EE_OP(PSRAH, 14);
	EE_OP(PSLLW, 14); EE_OP(PSRLW, 14); EE_OP(PSRAW, 14);

	// MMI0 leaves.
	EE_OP(PADDW, 14); EE_OP(PSUBW, 14); EE_OP(PCGTW, 14); EE_OP(PMAXW, 14);
	EE_OP(PADDH, 14); EE_OP(PSUBH, 14); EE_OP(PCGTH, 14); EE_OP(PMAXH, 14);
	EE_OP(PADDB, 14); EE_OP(PSUBB, 14); EE_OP(PCGTB, 14);
	EE_OP(PADDSW, 14); EE_OP(PSUBSW, 14); EE_OP(PEXTLW, 14); EE_OP(PPACW, 14);
	EE_OP(PADDSH, 14); EE_OP(PSUBSH, 14); EE_OP(PEXTLH, 14); EE_OP(PPACH, 14);
	EE_OP(PADDSB, 14); EE_OP(PSUBSB, 14); EE_OP(PEXTLB, 14); EE_OP(PPACB, 14);
	EE_OP(PEXT5, 14); EE_OP(PPAC5, 14);

	// MMI1 leaves.
	EE_OP(PABSW, 14); EE_OP(PCEQW, 14); EE_OP(PMINW, 14); EE_OP(PADSBH, 14);
	EE_OP(PABSH, 14); EE_OP(PCEQH, 14); EE_OP(PMINH, 14); EE_OP(PCEQB, 14);
	EE_OP(PADDUW, 14); EE_OP(PSUBUW, 14); EE_OP(PEXTUW, 14);
	EE_OP(PADDUH, 14); EE_OP(PSUBUH, 14); EE_OP(PEXTUH, 14);
	EE_OP(PADDUB, 14); EE_OP(PSUBUB, 14); EE_OP(PEXTUB, 14); EE_OP(QFSRV, 14);

	// MMI2 leaves.
	EE_OP(PMADDW, 24); EE_OP(PSLLVW, 14); EE_OP(PSRLVW, 14); EE_OP(PMSUBW, 24);
	EE_OP(PMFHI, 24); EE_OP(PMFLO, 24); EE_OP(PINTH, 14); EE_OP(PMULTW, 24);
	EE_OP(PDIVW, 176); EE_OP(PCPYLD, 14); EE_OP(PMADDH, 24); EE_OP(PHMADH, 24);
	EE_OP(PAND, 14); EE_OP(PXOR, 14); EE_OP(PMSUBH, 24); EE_OP(PHMSBH, 24);
	EE_OP(PEXEH, 14); EE_OP(PREVH, 14); EE_OP(PMULTH, 24); EE_OP(PDIVBW, 176);
	EE_OP(PEXEW, 14); EE_OP(PROT3W, 14);

	// MMI3 leaves.
	EE_OP(PMADDUW, 24); EE_OP(PSRAVW, 14); EE_OP(PMTHI, 14); EE_OP(PMTLO, 14);
	EE_OP(PINTEH, 14); EE_OP(PMULTUW, 24); EE_OP(PDIVUW, 176); EE_OP(PCPYUD, 14);
	EE_OP(POR, 14); EE_OP(PNOR, 14); EE_OP(PEXCH, 14); EE_OP(PCPYH, 14);
	EE_OP(PEXCW, 14);

	// COP0 leaves.
	EE_OP(MFC0, 7); EE_OP(MTC0, 7);
	EE_OP(BC0F, 11); EE_OP(BC0T, 11); EE_OP(BC0FL, 11); EE_OP(BC0TL, 11);
	EE_OP(TLBR, 7); EE_OP(TLBWI, 7); EE_OP(TLBWR, 7); EE_OP(TLBP, 7);
	EE_OP(ERET, 7); EE_OP(EI, 7); EE_OP(DI, 7);

	// COP1 leaves.
	EE_OP(MFC1, 7); EE_OP(CFC1, 7); EE_OP(MTC1, 7); EE_OP(CTC1, 7);
	EE_OP(BC1F, 11); EE_OP(BC1T, 11); EE_OP(BC1FL, 11); EE_OP(BC1TL, 11);
	EE_OP(ADD_S, 7); EE_OP(SUB_S, 7); EE_OP(MUL_S, 32); EE_OP(DIV_S, 48);
	EE_OP(SQRT_S, 48); EE_OP(ABS_S, 7); EE_OP(MOV_S, 7); EE_OP(NEG_S, 7);
	EE_OP(RSQRT_S, 64); EE_OP(ADDA_S, 7); EE_OP(SUBA_S, 7); EE_OP(MULA_S, 32);
	EE_OP(MADD_S, 32); EE_OP(MSUB_S, 32); EE_OP(MADDA_S, 32); EE_OP(MSUBA_S, 32);
	EE_OP(CVT_W, 7); EE_OP(MAX_S, 7); EE_OP(MIN_S, 7);
	EE_OP(C_F, 7); EE_OP(C_EQ, 7); EE_OP(C_LT, 7); EE_OP(C_LE, 7);
	EE_OP(CVT_S, 7);

	template <size_t N>
	constexpr std::array<R5900Opcode, N> filled(const R5900Opcode& unknown)
	{
		std::array<R5900Opcode, N> t{};
		for (auto& slot : t)
			slot = unknown;
		return t;
	}

	constexpr std::array<R5900Opcode, 64> buildPrimary()
	{
		auto t = filled<64>(opUnknown);
		t[0] = opSPECIAL; t[1] = opREGIMM; t[2] = opJ; t[3] = opJAL; t[4] = opBEQ; t[5] = opBNE;
		t[6] = opBLEZ; t[7] = opBGTZ; t[8] = opADDI; t[9] = opADDIU; t[10] = opSLTI; t[11] = opSLTIU;
		t[12] = opANDI; t[13] = opORI; t[14] = opXORI; t[15] = opLUI; t[16] = opCOP0; t[17] = opCOP1;
		t[18] = opCOP2; t[20] = opBEQL; t[21] = opBNEL; t[22] = opBLEZL; t[23] = opBGTZL;
		t[24] = opDADDI; t[25] = opDADDIU; t[26] = opLDL; t[27] = opLDR; t[28] = opMMI; t[30] = opLQ;
		t[31] = opSQ; t[32] = opLB; t[33] = opLH; t[34] = opLWL; t[35] = opLW; t[36] = opLBU;
		t[37] = opLHU; t[38] = opLWR; t[39] = opLWU; t[40] = opSB; t[41] = opSH; t[42] = opSWL;
		t[43] = opSW; t[44] = opSDL; t[45] = opSDR; t[46] = opSWR; t[47] = opCACHE; t[49] = opLWC1;
		t[51] = opPREF; t[54] = opLQC2; t[55] = opLD; t[57] = opSWC1; t[62] = opSQC2; t[63] = opSD;
		return t;
	}

	constexpr std::array<R5900Opcode, 64> buildSpecial()
	{
		auto t = filled<64>(opUnknown);
		t[0] = opSLL; t[2] = opSRL; t[3] = opSRA; t[4] = opSLLV; t[6] = opSRLV; t[7] = opSRAV;
		t[8] = opJR; t[9] = opJALR; t[10] = opMOVZ; t[11] = opMOVN; t[12] = opSYSCALL; t[13] = opBREAK;
		t[15] = opSYNC; t[16] = opMFHI; t[17] = opMTHI; t[18] = opMFLO; t[19] = opMTLO;
		t[20] = opDSLLV; t[22] = opDSRLV; t[23] = opDSRAV; t[24] = opMULT; t[25] = opMULTU;
		t[26] = opDIV; t[27] = opDIVU; t[32] = opADD; t[33] = opADDU; t[34] = opSUB; t[35] = opSUBU;
		t[36] = opAND; t[37] = opOR; t[38] = opXOR; t[39] = opNOR; t[40] = opMFSA; t[41] = opMTSA;
		t[42] = opSLT; t[43] = opSLTU; t[44] = opDADD; t[45] = opDADDU; t[46] = opDSUB; t[47] = opDSUBU;
		t[48] = opTGE; t[49] = opTGEU; t[50] = opTLT; t[51] = opTLTU; t[52] = opTEQ; t[54] = opTNE;
		t[56] = opDSLL; t[58] = opDSRL; t[59] = opDSRA; t[60] = opDSLL32; t[62] = opDSRL32;
		t[63] = opDSRA32;
		return t;
	}

	constexpr std::array<R5900Opcode, 32> buildRegimm()
	{
		auto t = filled<32>(opUnknown);
		t[0] = opBLTZ; t[1] = opBGEZ; t[2] = opBLTZL; t[3] = opBGEZL; t[8] = opTGEI; t[9] = opTGEIU;
		t[10] = opTLTI; t[11] = opTLTIU; t[12] = opTEQI; t[14] = opTNEI; t[16] = opBLTZAL;
		t[17] = opBGEZAL; t[18] = opBLTZALL; t[19] = opBGEZALL; t[24] = opMTSAB; t[25] = opMTSAH;
		return t;
	}

	constexpr std::array<R5900Opcode, 64> buildMmi()
	{
		auto t = filled<64>(opMmiUnknown);
		t[0] = opMADD; t[1] = opMADDU; t[4] = opPLZCW; t[8] = opMMI0; t[9] = opMMI2; t[16] = opMFHI1;
		t[17] = opMTHI1; t[18] = opMFLO1; t[19] = opMTLO1; t[24] = opMULT1; t[25] = opMULTU1;
		t[26] = opDIV1; t[27] = opDIVU1; t[32] = opMADD1; t[33] = opMADDU1; t[40] = opMMI1;
		t[41] = opMMI3; t[48] = opPMFHL; t[49] = opPMTHL; t[52] = opPSLLH; t[54] = opPSRLH;
		t[55] = opPSRAH; t[60] = opPSLLW; t[62] = opPSRLW; t[63] = opPSRAW;
		return t;
	}

	constexpr std::array<R5900Opcode, 32> buildMmi0()
	{
		auto t = filled<32>(opMmiUnknown);
		t[0] = opPADDW; t[1] = opPSUBW; t[2] = opPCGTW; t[3] = opPMAXW; t[4] = opPADDH; t[5] = opPSUBH;
		t[6] = opPCGTH; t[7] = opPMAXH; t[8] = opPADDB; t[9] = opPSUBB; t[10] = opPCGTB;
		t[16] = opPADDSW; t[17] = opPSUBSW; t[18] = opPEXTLW; t[19] = opPPACW; t[20] = opPADDSH;
		t[21] = opPSUBSH; t[22] = opPEXTLH; t[23] = opPPACH; t[24] = opPADDSB; t[25] = opPSUBSB;
		t[26] = opPEXTLB; t[27] = opPPACB; t[30] = opPEXT5; t[31] = opPPAC5;
		return t;
	}

	constexpr std::array<R5900Opcode, 32> buildMmi1()
	{
		auto t = filled<32>(opMmiUnknown);
		t[1] = opPABSW; t[2] = opPCEQW; t[3] = opPMINW; t[4] = opPADSBH; t[5] = opPABSH; t[6] = opPCEQH;
		t[7] = opPMINH; t[10] = opPCEQB; t[16] = opPADDUW; t[17] = opPSUBUW; t[18] = opPEXTUW;
		t[20] = opPADDUH; t[21] = opPSUBUH; t[22] = opPEXTUH; t[24] = opPADDUB; t[25] = opPSUBUB;
		t[26] = opPEXTUB; t[27] = opQFSRV;
		return t;
	}

	constexpr std::array<R5900Opcode, 32> buildMmi2()
	{
		auto t = filled<32>(opMmiUnknown);
		t[0] = opPMADDW; t[2] = opPSLLVW; t[3] = opPSRLVW; t[4] = opPMSUBW; t[8] = opPMFHI;
		t[9] = opPMFLO; t[10] = opPINTH; t[12] = opPMULTW; t[13] = opPDIVW; t[14] = opPCPYLD;
		t[16] = opPMADDH; t[17] = opPHMADH; t[18] = opPAND; t[19] = opPXOR; t[20] = opPMSUBH;
		t[21] = opPHMSBH; t[26] = opPEXEH; t[27] = opPREVH; t[28] = opPMULTH; t[29] = opPDIVBW;
		t[30] = opPEXEW; t[31] = opPROT3W;
		return t;
	}

	constexpr std::array<R5900Opcode, 32> buildMmi3()
	{
		auto t = filled<32>(opMmiUnknown);
		t[0] = opPMADDUW; t[3] = opPSRAVW; t[8] = opPMTHI; t[9] = opPMTLO; t[10] = opPINTEH;
		t[12] = opPMULTUW; t[13] = opPDIVUW; t[14] = opPCPYUD; t[18] = opPOR; t[19] = opPNOR;
		t[26] = opPEXCH; t[27] = opPCPYH; t[30] = opPEXCW;
		return t;
	}

	constexpr std::array<R5900Opcode, 32> buildCop0()
	{
		auto t = filled<32>(opCop0Unknown);
		t[0] = opMFC0; t[4] = opMTC0; t[8] = opCOP0_BC0; t[16] = opCOP0_C0;
		return t;
	}

	constexpr std::array<R5900Opcode, 32> buildCop0Bc0()
	{
		auto t = filled<32>(opCop0Unknown);
		t[0] = opBC0F; t[1] = opBC0T; t[2] = opBC0FL; t[3] = opBC0TL;
		return t;
	}

	constexpr std::array<R5900Opcode, 64> buildCop0C0()
	{
		auto t = filled<64>(opCop0Unknown);
		t[1] = opTLBR; t[2] = opTLBWI; t[6] = opTLBWR; t[8] = opTLBP; t[24] = opERET; t[56] = opEI;
		t[57] = opDI;
		return t;
	}

	constexpr std::array<R5900Opcode, 32> buildCop1()
	{
		auto t = filled<32>(opCop1Unknown);
		t[0] = opMFC1; t[2] = opCFC1; t[4] = opMTC1; t[6] = opCTC1; t[8] = opCOP1_BC1; t[16] = opCOP1_S;
		t[20] = opCOP1_W;
		return t;
	}

	constexpr std::array<R5900Opcode, 32> buildCop1Bc1()
	{
		auto t = filled<32>(opCop1Unknown);
		t[0] = opBC1F; t[1] = opBC1T; t[2] = opBC1FL; t[3] = opBC1TL;
		return t;
	}

	constexpr std::array<R5900Opcode, 64> buildCop1S()
	{
		auto t = filled<64>(opCop1Unknown);
		t[0] = opADD_S; t[1] = opSUB_S; t[2] = opMUL_S; t[3] = opDIV_S; t[4] = opSQRT_S; t[5] = opABS_S;
		t[6] = opMOV_S; t[7] = opNEG_S; t[22] = opRSQRT_S; t[24] = opADDA_S; t[25] = opSUBA_S;
		t[26] = opMULA_S; t[28] = opMADD_S; t[29] = opMSUB_S; t[30] = opMADDA_S; t[31] = opMSUBA_S;
		t[36] = opCVT_W; t[40] = opMAX_S; t[41] = opMIN_S; t[48] = opC_F; t[50] = opC_EQ; t[52] = opC_LT;
		t[54] = opC_LE;
		return t;
	}

	constexpr std::array<R5900Opcode, 64> buildCop1W()
	{
		auto t = filled<64>(opCop1Unknown);
		t[32] = opCVT_S;
		return t;
	}
} // namespace

constexpr std::array<R5900Opcode, 64> eeTablePrimary = buildPrimary();
constexpr std::array<R5900Opcode, 64> eeTableSpecial = buildSpecial();
constexpr std::array<R5900Opcode, 32> eeTableRegimm = buildRegimm();
constexpr std::array<R5900Opcode, 64> eeTableMmi = buildMmi();
constexpr std::array<R5900Opcode, 32> eeTableMmi0 = buildMmi0();
constexpr std::array<R5900Opcode, 32> eeTableMmi1 = buildMmi1();
constexpr std::array<R5900Opcode, 32> eeTableMmi2 = buildMmi2();
constexpr std::array<R5900Opcode, 32> eeTableMmi3 = buildMmi3();
constexpr std::array<R5900Opcode, 32> eeTableCop0 = buildCop0();
constexpr std::array<R5900Opcode, 32> eeTableCop0Bc0 = buildCop0Bc0();
constexpr std::array<R5900Opcode, 64> eeTableCop0C0 = buildCop0C0();
constexpr std::array<R5900Opcode, 32> eeTableCop1 = buildCop1();
constexpr std::array<R5900Opcode, 32> eeTableCop1Bc1 = buildCop1Bc1();
constexpr std::array<R5900Opcode, 64> eeTableCop1S = buildCop1S();
constexpr std::array<R5900Opcode, 64> eeTableCop1W = buildCop1W();

namespace
{
	// What a decoded form reads as its immediate.
	enum class Immediate
	{
		ShiftAmount,
		Signed,      // bits 0-15 sign-extended
		Unsigned,    // bits 0-15 zero-extended
		JumpTarget,  // the target's low 28 bits
	};

	struct DecodedForm
	{
		void (*routine)();
		EeInterpDecodedRoutine run;
		Immediate immediate;
	};

#define EE_FORM(name, immediate) DecodedForm{name, name##Decoded, Immediate::immediate}
	constexpr DecodedForm DecodedForms[] = {
		EE_FORM(ADDU, ShiftAmount), EE_FORM(SUBU, ShiftAmount), EE_FORM(DADDU, ShiftAmount),
		EE_FORM(DSUBU, ShiftAmount), EE_FORM(AND, ShiftAmount), EE_FORM(OR, ShiftAmount),
		EE_FORM(XOR, ShiftAmount), EE_FORM(NOR, ShiftAmount), EE_FORM(SLT, ShiftAmount),
		EE_FORM(SLTU, ShiftAmount), EE_FORM(SLL, ShiftAmount), EE_FORM(SRL, ShiftAmount),
		EE_FORM(SRA, ShiftAmount), EE_FORM(SLLV, ShiftAmount), EE_FORM(SRLV, ShiftAmount),
		EE_FORM(SRAV, ShiftAmount), EE_FORM(DSLL, ShiftAmount), EE_FORM(DSRL, ShiftAmount),
		EE_FORM(DSRA, ShiftAmount), EE_FORM(DSLL32, ShiftAmount), EE_FORM(DSRL32, ShiftAmount),
		EE_FORM(DSRA32, ShiftAmount), EE_FORM(MOVZ, ShiftAmount), EE_FORM(MOVN, ShiftAmount),
		EE_FORM(MULT, ShiftAmount), EE_FORM(MULTU, ShiftAmount), EE_FORM(MFHI, ShiftAmount),
		EE_FORM(MFLO, ShiftAmount), EE_FORM(JR, ShiftAmount), EE_FORM(JALR, ShiftAmount),
		EE_FORM(ADDIU, Signed), EE_FORM(DADDIU, Signed), EE_FORM(SLTI, Signed), EE_FORM(SLTIU, Signed),
		EE_FORM(BEQ, Signed), EE_FORM(BNE, Signed), EE_FORM(BLEZ, Signed), EE_FORM(BGTZ, Signed),
		EE_FORM(BEQL, Signed), EE_FORM(BNEL, Signed), EE_FORM(BLEZL, Signed), EE_FORM(BGTZL, Signed),
		EE_FORM(BLTZ, Signed), EE_FORM(BGEZ, Signed), EE_FORM(BLTZL, Signed), EE_FORM(BGEZL, Signed),
		EE_FORM(BLTZAL, Signed), EE_FORM(BGEZAL, Signed), EE_FORM(BLTZALL, Signed),
		EE_FORM(BGEZALL, Signed), EE_FORM(LB, Signed), EE_FORM(LBU, Signed), EE_FORM(LH, Signed),
		EE_FORM(LHU, Signed), EE_FORM(LW, Signed), EE_FORM(LWU, Signed), EE_FORM(LD, Signed),
		EE_FORM(SB, Signed), EE_FORM(SH, Signed), EE_FORM(SW, Signed), EE_FORM(SD, Signed),
		EE_FORM(ANDI, Unsigned), EE_FORM(ORI, Unsigned), EE_FORM(XORI, Unsigned), EE_FORM(LUI, Unsigned),
		EE_FORM(J, JumpTarget), EE_FORM(JAL, JumpTarget),
	};
#undef EE_FORM

	// The leaf's routine for words without a decoded form.
	void QN_FASTCALL runRecordRoutine(const EeInterpDecoded& d)
	{
		d.routine();
	}

	constexpr const DecodedForm* formOf(void (*routine)())
	{
		for (const DecodedForm& form : DecodedForms)
			if (form.routine == routine)
				return &form;
		return nullptr;
	}

	// The forms by slot: 0-63 the primary table, 64-127 SPECIAL, 128-159 REGIMM; the other tables'
	// leaves run their record's routine.
	constexpr std::array<const DecodedForm*, 160> buildSlotForms()
	{
		std::array<const DecodedForm*, 160> t{};
		for (size_t i = 0; i < 64; ++i)
		{
			t[i] = formOf(eeTablePrimary[i].interpRoutine);
			t[64 + i] = formOf(eeTableSpecial[i].interpRoutine);
		}
		for (size_t i = 0; i < 32; ++i)
			t[128 + i] = formOf(eeTableRegimm[i].interpRoutine);
		return t;
	}

	constexpr std::array<const DecodedForm*, 160> SlotForms = buildSlotForms();

	constexpr uint32_t slotOf(uint32_t code)
	{
		const uint32_t primary = code >> 26;
		if (primary == 0)
			return 64 + (code & 0x3f);
		if (primary == 1)
			return 128 + ((code >> 16) & 0x1f);
		return primary;
	}
} // namespace

void eeInterpDecode(EeInterpDecoded& d, uint32_t code)
{
	const R5900Opcode* op = eeDecodeOpcode(code);
	const DecodedForm* form = SlotForms[slotOf(code)];
	d.word = code;
	d.routine = op->interpRoutine;
	d.costEighths = op->costEighths;
	d.rs = static_cast<uint16_t>(((code >> 21) & 0x1f) * sizeof(GprReg128));
	d.rt = static_cast<uint16_t>(((code >> 16) & 0x1f) * sizeof(GprReg128));
	d.rd = static_cast<uint16_t>(((code >> 11) & 0x1f) * sizeof(GprReg128));
	d.run = form ? form->run : runRecordRoutine;
	d.imm = static_cast<int16_t>(code & 0xffff);
	switch (form ? form->immediate : Immediate::Signed)
	{
		case Immediate::ShiftAmount:
			d.imm = static_cast<int32_t>((code >> 6) & 0x1f);
			break;
		case Immediate::Signed:
			break;
		case Immediate::Unsigned:
			d.imm = static_cast<int32_t>(code & 0xffff);
			break;
		case Immediate::JumpTarget:
			d.imm = static_cast<int32_t>((code & 0x03ffffff) << 2);
			break;
	}
}

const R5900Opcode* eeSelectSpecial() { return &eeTableSpecial[cpuRegs.code & 0x3f]; }
const R5900Opcode* eeSelectRegimm() { return &eeTableRegimm[(cpuRegs.code >> 16) & 0x1f]; }
const R5900Opcode* eeSelectMmi() { return &eeTableMmi[cpuRegs.code & 0x3f]; }
const R5900Opcode* eeSelectMmi0() { return &eeTableMmi0[(cpuRegs.code >> 6) & 0x1f]; }
const R5900Opcode* eeSelectMmi1() { return &eeTableMmi1[(cpuRegs.code >> 6) & 0x1f]; }
const R5900Opcode* eeSelectMmi2() { return &eeTableMmi2[(cpuRegs.code >> 6) & 0x1f]; }
const R5900Opcode* eeSelectMmi3() { return &eeTableMmi3[(cpuRegs.code >> 6) & 0x1f]; }
const R5900Opcode* eeSelectCop0() { return &eeTableCop0[(cpuRegs.code >> 21) & 0x1f]; }
const R5900Opcode* eeSelectCop0Bc0() { return &eeTableCop0Bc0[(cpuRegs.code >> 16) & 0x1f]; }
const R5900Opcode* eeSelectCop0C0() { return &eeTableCop0C0[cpuRegs.code & 0x3f]; }
const R5900Opcode* eeSelectCop1() { return &eeTableCop1[(cpuRegs.code >> 21) & 0x1f]; }
const R5900Opcode* eeSelectCop1Bc1() { return &eeTableCop1Bc1[(cpuRegs.code >> 16) & 0x1f]; }
const R5900Opcode* eeSelectCop1S() { return &eeTableCop1S[cpuRegs.code & 0x3f]; }
const R5900Opcode* eeSelectCop1W() { return &eeTableCop1W[cpuRegs.code & 0x3f]; }

const R5900Opcode* eeDecodeOpcode(uint32_t code)
{
	const uint32_t saved = cpuRegs.code;
	cpuRegs.code = code;
	const R5900Opcode* op = eeCurrentOpcode();
	cpuRegs.code = saved;
	return op;
}

void eeInterpCop2Placeholder()
{
}
