// The R5900 instruction records and the fifteen decode tables.

#include "ee/R5900OpcodeTables.h"

#include "ee/R5900.h"
#include "ee/R5900Cop0.h"
#include "ee/Cop2.h"
#include "Utilities/MipsFields.h"

#include <initializer_list>

namespace
{
	// Every record goes through here at compile time. N counts the literal's terminating NUL, so
	// the copy loop stores that as well. A leaf sets routine and leaves select null; a selector
	// does the reverse, and the decode loop tells the two apart by select alone.
	template <size_t N>
	constexpr R5900Opcode makeRecord(const char (&name)[N], uint8_t cost, const R5900Opcode* (*select)(),
		void (*routine)())
	{
		// The limit leaves room to spare in the 16-byte field: COP0_Unknown has 12 characters, so
		// N is 13. A longer name stops the build instead of running past the array.
		static_assert(N <= 13, "stored names are at most 12 characters");
		// Value initialisation zeroes the whole record, so the mnemonic bytes behind the copied
		// name are NUL without a separate fill.
		R5900Opcode op{};
		for (size_t i = 0; i < N; ++i)
			op.mnemonic[i] = name[i];
		op.costEighths = cost;
		op.selectSub = select;
		op.interpRoutine = routine;
		return op;
	}

	// The null selectSub is what ends the loop in eeCurrentOpcode, so a record made here is the
	// end of a decode.
	template <size_t N>
	constexpr R5900Opcode makeLeaf(const char (&name)[N], uint8_t cost, void (*routine)())
	{
		return makeRecord(name, cost, nullptr, routine);
	}

	// A selector is only a step on the way to a leaf: the decode loop goes on through select and
	// does not return the record. Its cost of 0 and null routine are therefore not charged or
	// called.
	template <size_t N>
	constexpr R5900Opcode makeSelector(const char (&name)[N], const R5900Opcode* (*select)())
	{
		return makeRecord(name, 0, select, nullptr);
	}

// One name serves three purposes: the constant's suffix, the mnemonic text and the interpreter
// routine. EE_OP(LW, 14) defines opLW with the text "LW", a cost of 14 eighths (1.75 cycles) and
// the routine LW, which must already be declared. An instruction whose routine has another name
// needs makeLeaf directly.
#define EE_OP(name, cost) constexpr R5900Opcode op##name = makeLeaf(#name, cost, name)

	// The four unknown records.
	constexpr R5900Opcode opUnknown = makeLeaf("Unknown", 9, eeInterpUnknown);
	// Each table family has its own unknown record, so an unassigned MMI, COP0 or COP1 slot
	// reports its family in the mnemonic and runs that family's routine. They are ordinary leaves
	// with a cost, so decoding an undefined word still gives a record that can be charged and run.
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
	// A cost of 9 is 1.125 cycles, so eight such instructions add 72 eighths, which is 9 whole
	// cycles. Counting in eighths keeps these fractions in integer arithmetic.
	EE_OP(ADDI, 9); EE_OP(ADDIU, 9); EE_OP(SLTI, 9); EE_OP(SLTIU, 9); EE_OP(ANDI, 9); EE_OP(ORI, 9);
	EE_OP(XORI, 9); EE_OP(LUI, 9);
	// Written out because the routine is not called COP2. This is a leaf, not a selector: decoding
	// stops here for every COP2 word, whatever its lower fields, so they all share this mnemonic
	// and cost, and telling them apart is left to cop2MacroDispatch.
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
	// 16 eighths are 2 cycles and 112 are 14. The full cost is charged to the multiply or divide
	// itself, as a record has only the one cost field.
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
	// 176 eighths, or 22 cycles, is the highest cost in use. The field is a uint8_t, so a cost
	// above 255 eighths (31.875 cycles) would not fit.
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

	// One assignment in a table's list. The reference avoids copying a record into the list;
	// table() copies it into the array, so the finished table does not depend on the Slot objects,
	// which are gone after the call.
	struct Slot
	{
		size_t index;
		const R5900Opcode& record;
	};

	// A table of N copies of its unknown record with the assigned slots over them.
	template <size_t N>
	constexpr std::array<R5900Opcode, N> table(const R5900Opcode& unknown, std::initializer_list<Slot> slots)
	{
		// The order matters: the unknown record goes into every slot first and the assigned ones
		// then replace it, so no slot stays empty and a decode always ends at a usable record. If
		// an index is listed twice, the later entry wins. An index of N or more is not a constant
		// expression and fails to compile.
		std::array<R5900Opcode, N> t{};
		for (auto& slot : t)
			slot = unknown;
		for (const Slot& slot : slots)
			t[slot.index] = slot.record;
		return t;
	}
} // namespace

// The fifteen tables; every slot not listed holds the table's unknown record.
constexpr std::array<R5900Opcode, 64> eeTablePrimary = table<64>(opUnknown, {
	{0, opSPECIAL}, {1, opREGIMM}, {2, opJ}, {3, opJAL}, {4, opBEQ}, {5, opBNE}, {6, opBLEZ}, {7, opBGTZ},
	{8, opADDI}, {9, opADDIU}, {10, opSLTI}, {11, opSLTIU}, {12, opANDI}, {13, opORI}, {14, opXORI},
	{15, opLUI}, {16, opCOP0}, {17, opCOP1}, {18, opCOP2}, {20, opBEQL}, {21, opBNEL}, {22, opBLEZL},
	{23, opBGTZL}, {24, opDADDI}, {25, opDADDIU}, {26, opLDL}, {27, opLDR}, {28, opMMI}, {30, opLQ},
	{31, opSQ}, {32, opLB}, {33, opLH}, {34, opLWL}, {35, opLW}, {36, opLBU}, {37, opLHU}, {38, opLWR},
	{39, opLWU}, {40, opSB}, {41, opSH}, {42, opSWL}, {43, opSW}, {44, opSDL}, {45, opSDR}, {46, opSWR},
	{47, opCACHE}, {49, opLWC1}, {51, opPREF}, {54, opLQC2}, {55, opLD}, {57, opSWC1}, {62, opSQC2},
	{63, opSD}
});
// Indexed by bits 0-5 of a word whose primary opcode is 0. The all-zero word, the usual NOP,
// therefore lands on slot 0 and runs as SLL. This table and the others are constexpr but visible
// to other sources, because the header declares them extern first.
constexpr std::array<R5900Opcode, 64> eeTableSpecial = table<64>(opUnknown, {
	{0, opSLL}, {2, opSRL}, {3, opSRA}, {4, opSLLV}, {6, opSRLV}, {7, opSRAV}, {8, opJR}, {9, opJALR},
	{10, opMOVZ}, {11, opMOVN}, {12, opSYSCALL}, {13, opBREAK}, {15, opSYNC}, {16, opMFHI}, {17, opMTHI},
	{18, opMFLO}, {19, opMTLO}, {20, opDSLLV}, {22, opDSRLV}, {23, opDSRAV}, {24, opMULT}, {25, opMULTU},
	{26, opDIV}, {27, opDIVU}, {32, opADD}, {33, opADDU}, {34, opSUB}, {35, opSUBU}, {36, opAND}, {37, opOR},
	{38, opXOR}, {39, opNOR}, {40, opMFSA}, {41, opMTSA}, {42, opSLT}, {43, opSLTU}, {44, opDADD},
	{45, opDADDU}, {46, opDSUB}, {47, opDSUBU}, {48, opTGE}, {49, opTGEU}, {50, opTLT}, {51, opTLTU},
	{52, opTEQ}, {54, opTNE}, {56, opDSLL}, {58, opDSRL}, {59, opDSRA}, {60, opDSLL32}, {62, opDSRL32},
	{63, opDSRA32}
});
// Indexed by the rt field, which in these instructions names the operation and not a register.
// Five bits give 32 slots.
constexpr std::array<R5900Opcode, 32> eeTableRegimm = table<32>(opUnknown, {
	{0, opBLTZ}, {1, opBGEZ}, {2, opBLTZL}, {3, opBGEZL}, {8, opTGEI}, {9, opTGEIU}, {10, opTLTI},
	{11, opTLTIU}, {12, opTEQI}, {14, opTNEI}, {16, opBLTZAL}, {17, opBGEZAL}, {18, opBLTZALL},
	{19, opBGEZALL}, {24, opMTSAB}, {25, opMTSAH}
});
// Slots 8, 9, 40 and 41 lead to a further table chosen by the shift amount field; note that 9 is
// MMI2 and 40 is MMI1. For example 0x70000408 has primary opcode 28, function 8 and shift amount
// 16, so it goes from the primary table to MMI, then MMI0, then slot 16, PADDSW.
constexpr std::array<R5900Opcode, 64> eeTableMmi = table<64>(opMmiUnknown, {
	{0, opMADD}, {1, opMADDU}, {4, opPLZCW}, {8, opMMI0}, {9, opMMI2}, {16, opMFHI1}, {17, opMTHI1},
	{18, opMFLO1}, {19, opMTLO1}, {24, opMULT1}, {25, opMULTU1}, {26, opDIV1}, {27, opDIVU1}, {32, opMADD1},
	{33, opMADDU1}, {40, opMMI1}, {41, opMMI3}, {48, opPMFHL}, {49, opPMTHL}, {52, opPSLLH}, {54, opPSRLH},
	{55, opPSRAH}, {60, opPSLLW}, {62, opPSRLW}, {63, opPSRAW}
});
constexpr std::array<R5900Opcode, 32> eeTableMmi0 = table<32>(opMmiUnknown, {
	{0, opPADDW}, {1, opPSUBW}, {2, opPCGTW}, {3, opPMAXW}, {4, opPADDH}, {5, opPSUBH}, {6, opPCGTH},
	{7, opPMAXH}, {8, opPADDB}, {9, opPSUBB}, {10, opPCGTB}, {16, opPADDSW}, {17, opPSUBSW}, {18, opPEXTLW},
	{19, opPPACW}, {20, opPADDSH}, {21, opPSUBSH}, {22, opPEXTLH}, {23, opPPACH}, {24, opPADDSB},
	{25, opPSUBSB}, {26, opPEXTLB}, {27, opPPACB}, {30, opPEXT5}, {31, opPPAC5}
});
constexpr std::array<R5900Opcode, 32> eeTableMmi1 = table<32>(opMmiUnknown, {
	{1, opPABSW}, {2, opPCEQW}, {3, opPMINW}, {4, opPADSBH}, {5, opPABSH}, {6, opPCEQH}, {7, opPMINH},
	{10, opPCEQB}, {16, opPADDUW}, {17, opPSUBUW}, {18, opPEXTUW}, {20, opPADDUH}, {21, opPSUBUH},
	{22, opPEXTUH}, {24, opPADDUB}, {25, opPSUBUB}, {26, opPEXTUB}, {27, opQFSRV}
});
constexpr std::array<R5900Opcode, 32> eeTableMmi2 = table<32>(opMmiUnknown, {
	{0, opPMADDW}, {2, opPSLLVW}, {3, opPSRLVW}, {4, opPMSUBW}, {8, opPMFHI}, {9, opPMFLO}, {10, opPINTH},
	{12, opPMULTW}, {13, opPDIVW}, {14, opPCPYLD}, {16, opPMADDH}, {17, opPHMADH}, {18, opPAND}, {19, opPXOR},
	{20, opPMSUBH}, {21, opPHMSBH}, {26, opPEXEH}, {27, opPREVH}, {28, opPMULTH}, {29, opPDIVBW},
	{30, opPEXEW}, {31, opPROT3W}
});
constexpr std::array<R5900Opcode, 32> eeTableMmi3 = table<32>(opMmiUnknown, {
	{0, opPMADDUW}, {3, opPSRAVW}, {8, opPMTHI}, {9, opPMTLO}, {10, opPINTEH}, {12, opPMULTUW}, {13, opPDIVUW},
	{14, opPCPYUD}, {18, opPOR}, {19, opPNOR}, {26, opPEXCH}, {27, opPCPYH}, {30, opPEXCW}
});
// Indexed by the rs field. Only the value 16 leads to the C0 table, so words with rs 17 to 31
// decode as COP0_Unknown whatever their function bits are.
constexpr std::array<R5900Opcode, 32> eeTableCop0 = table<32>(opCop0Unknown, {
	{0, opMFC0}, {4, opMTC0}, {8, opCOP0_BC0}, {16, opCOP0_C0}
});
constexpr std::array<R5900Opcode, 32> eeTableCop0Bc0 = table<32>(opCop0Unknown, {
	{0, opBC0F}, {1, opBC0T}, {2, opBC0FL}, {3, opBC0TL}
});
constexpr std::array<R5900Opcode, 64> eeTableCop0C0 = table<64>(opCop0Unknown, {
	{1, opTLBR}, {2, opTLBWI}, {6, opTLBWR}, {8, opTLBP}, {24, opERET}, {56, opEI}, {57, opDI}
});
// Indexed by the rs field, where 16 and 20 give the format of the source operand. That is why
// CVT_W, which converts from single, is in the S table, and CVT_S, which converts from word, is
// the one entry of the W table.
constexpr std::array<R5900Opcode, 32> eeTableCop1 = table<32>(opCop1Unknown, {
	{0, opMFC1}, {2, opCFC1}, {4, opMTC1}, {6, opCTC1}, {8, opCOP1_BC1}, {16, opCOP1_S}, {20, opCOP1_W}
});
constexpr std::array<R5900Opcode, 32> eeTableCop1Bc1 = table<32>(opCop1Unknown, {
	{0, opBC1F}, {1, opBC1T}, {2, opBC1FL}, {3, opBC1TL}
});
constexpr std::array<R5900Opcode, 64> eeTableCop1S = table<64>(opCop1Unknown, {
	{0, opADD_S}, {1, opSUB_S}, {2, opMUL_S}, {3, opDIV_S}, {4, opSQRT_S}, {5, opABS_S}, {6, opMOV_S},
	{7, opNEG_S}, {22, opRSQRT_S}, {24, opADDA_S}, {25, opSUBA_S}, {26, opMULA_S}, {28, opMADD_S},
	{29, opMSUB_S}, {30, opMADDA_S}, {31, opMSUBA_S}, {36, opCVT_W}, {40, opMAX_S}, {41, opMIN_S}, {48, opC_F},
	{50, opC_EQ}, {52, opC_LT}, {54, opC_LE}
});
constexpr std::array<R5900Opcode, 64> eeTableCop1W = table<64>(opCop1Unknown, {
	{32, opCVT_S}
});

namespace
{
	// What a decoded form reads as its immediate.
	enum class Immediate
	{
		// Bits 6-10, a value from 0 to 31. Forms that use no immediate are listed with this kind
		// too.
		ShiftAmount,
		Signed,      // bits 0-15 sign-extended
		Unsigned,    // bits 0-15 zero-extended
		JumpTarget,  // the target's low 28 bits
	};

	// Joins a leaf's plain routine, which serves as the search key, to the variant that reads its
	// operands from an EeInterpDecoded, and says how that variant expects imm to be filled.
	struct DecodedForm
	{
		void (*routine)();
		EeInterpDecodedRoutine run;
		Immediate immediate;
	};

// The immediate kind has to agree with what the Decoded routine does with d.imm, as nothing checks
// it: listing ORI as Signed would turn 0x8000 into -32768. An instruction left out of the list
// still works, through runRecordRoutine.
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
		// The plain routine takes its operands from cpuRegs.code and not from d, so cpuRegs.code
		// must hold the same word as the entry when this is called.
		d.routine();
	}

	// Returns the first form with this routine, or null. Selector records pass a null routine,
	// which matches no form. The linear search costs nothing at run time, since SlotForms is built
	// by the compiler.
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

	// Maps a word to its SlotForms index and must choose the same table slot as eeCurrentOpcode,
	// or an entry would get another instruction's form. For example 0x00851021 (ADDU) has primary
	// opcode 0 and function 33, giving 97; BGEZ has primary opcode 1 and rt 1, giving 129; LW
	// gives 35 directly. The highest result is 128 + 31 = 159, the last slot.
	constexpr uint32_t slotOf(uint32_t code)
	{
		const uint32_t primary = mipsOp(code);
		if (primary == 0)
			return 64 + (code & 0x3f);
		if (primary == 1)
			return 128 + mipsRt(code);
		return primary;
	}
} // namespace

// Writes every field of d, so an entry that held another word can be reused without clearing it.
// The result depends on code alone; nothing from the pc or the registers goes in, which is what
// lets an entry be kept for later fetches of the same word.
void eeInterpDecode(EeInterpDecoded& d, uint32_t code)
{
	const R5900Opcode* op = eeDecodeOpcode(code);
	const DecodedForm* form = SlotForms[slotOf(code)];
	d.word = code;
	d.routine = op->interpRoutine;
	d.costEighths = op->costEighths;
	// The field is at most 31, so the offset fits in 16 bits. The decoded form adds it to the
	// start of cpuRegs.GPR without multiplying again.
	d.rs = static_cast<uint16_t>(mipsRs(code) * sizeof(GprReg128));
	d.rt = static_cast<uint16_t>(mipsRt(code) * sizeof(GprReg128));
	d.rd = static_cast<uint16_t>(mipsRd(code) * sizeof(GprReg128));
	d.run = form ? form->run : runRecordRoutine;
	// Sign-extends through int16_t, so 0xfffc becomes -4. This value stands for the Signed forms
	// and for words without a form, whose routine ignores it; the other kinds overwrite it below.
	d.imm = static_cast<int16_t>(code & 0xffff);
	switch (form ? form->immediate : Immediate::Signed)
	{
		case Immediate::ShiftAmount:
			// The raw field, also for DSLL32, DSRL32 and DSRA32: the 32 in their names is not
			// added here, so their decoded forms must account for it.
			d.imm = static_cast<int32_t>(mipsSa(code));
			break;
		case Immediate::Signed:
			break;
		case Immediate::Unsigned:
			// Keeps the upper half zero, so 0x8000 becomes 32768. LUI gets its 16 bits unshifted
			// here as well.
			d.imm = static_cast<int32_t>(code & 0xffff);
			break;
		case Immediate::JumpTarget:
			// The 26-bit field counts words, so the shift makes it a byte address of 28 bits, at
			// most 0x0ffffffc. For 0x0c040000 (JAL) the field is 0x00040000 and the result
			// 0x00100000. The top four address bits come from the pc and would tie the entry to
			// one address, so they are left to the routine.
			d.imm = static_cast<int32_t>((code & 0x03ffffff) << 2);
			break;
	}
}

// The selectors take no argument because they share the selectSub signature; the word reaches them
// through cpuRegs.code. Each index is a field exactly as wide as its table, 6 bits for 64 slots
// and 5 bits for 32, so no range check is needed.
const R5900Opcode* eeSelectSpecial() { return &eeTableSpecial[cpuRegs.code & 0x3f]; }
const R5900Opcode* eeSelectRegimm() { return &eeTableRegimm[mipsRt(cpuRegs.code)]; }
const R5900Opcode* eeSelectMmi() { return &eeTableMmi[cpuRegs.code & 0x3f]; }
const R5900Opcode* eeSelectMmi0() { return &eeTableMmi0[mipsSa(cpuRegs.code)]; }
const R5900Opcode* eeSelectMmi1() { return &eeTableMmi1[mipsSa(cpuRegs.code)]; }
const R5900Opcode* eeSelectMmi2() { return &eeTableMmi2[mipsSa(cpuRegs.code)]; }
const R5900Opcode* eeSelectMmi3() { return &eeTableMmi3[mipsSa(cpuRegs.code)]; }
const R5900Opcode* eeSelectCop0() { return &eeTableCop0[mipsRs(cpuRegs.code)]; }
const R5900Opcode* eeSelectCop0Bc0() { return &eeTableCop0Bc0[mipsRt(cpuRegs.code)]; }
const R5900Opcode* eeSelectCop0C0() { return &eeTableCop0C0[cpuRegs.code & 0x3f]; }
const R5900Opcode* eeSelectCop1() { return &eeTableCop1[mipsRs(cpuRegs.code)]; }
const R5900Opcode* eeSelectCop1Bc1() { return &eeTableCop1Bc1[mipsRt(cpuRegs.code)]; }
const R5900Opcode* eeSelectCop1S() { return &eeTableCop1S[cpuRegs.code & 0x3f]; }
const R5900Opcode* eeSelectCop1W() { return &eeTableCop1W[cpuRegs.code & 0x3f]; }

// The selectors can only read cpuRegs.code, so the word is put there for the length of the lookup
// and the old value is restored before returning. The lookup just indexes constant tables and
// throws nothing, so the restore is always reached. The result points into one of those tables and
// is never null.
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
