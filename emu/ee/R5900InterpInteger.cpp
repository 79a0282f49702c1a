// Interpreter integer arithmetic, logic, shifts and moves; multiply, divide, HI/LO and SA.
// Only bits 0-63 of a destination change; 32-bit results are stored sign-extended.

#include "ee/MMI.h"
#include "ee/R5900InterpFields.h"
#include "ee/R5900OpcodeTables.h"

namespace
{
	constexpr uint32_t CauseOverflow = 0x30;

	// The overflowing instruction is named by EPC; its destination is left alone.
	void raiseOverflow()
	{
		cpuRegs.pc -= 4;
		cpuException(CauseOverflow, cpuRegs.branch);
	}

	uint32_t rsWord() { return eeGprRs().uw[0]; }
	uint32_t rtWord() { return eeGprRt().uw[0]; }
	uint64_t rsD() { return eeGprRs().ud[0]; }
	uint64_t rtD() { return eeGprRt().ud[0]; }

	// Exact sum of two sign-extended words; stored when it fits in 32 signed bits.
	void addChecked32(uint32_t dest, int64_t a, int64_t b)
	{
		const int64_t sum = a + b;
		if (sum != static_cast<int32_t>(sum))
			return raiseOverflow();
		eeSetGprD(dest, static_cast<uint64_t>(sum));
	}

	void addChecked64(uint32_t dest, uint64_t a, uint64_t b)
	{
		const uint64_t sum = a + b;
		if (((a ^ sum) & (b ^ sum)) >> 63)
			return raiseOverflow();
		eeSetGprD(dest, sum);
	}

	int64_t sw(uint32_t v) { return static_cast<int32_t>(v); }
} // namespace

void ADD() { addChecked32(eeCodeRd(), sw(rsWord()), sw(rtWord())); }
void ADDI() { addChecked32(eeCodeRt(), sw(rsWord()), eeCodeImm()); }
void SUB() { addChecked32(eeCodeRd(), sw(rsWord()), -sw(rtWord())); }
void ADDU() { eeSetGprD(eeCodeRd(), eeSext32(rsWord() + rtWord())); }
void ADDIU() { eeSetGprD(eeCodeRt(), eeSext32(rsWord() + static_cast<uint32_t>(eeCodeImm()))); }
void SUBU() { eeSetGprD(eeCodeRd(), eeSext32(rsWord() - rtWord())); }

void DADD() { addChecked64(eeCodeRd(), rsD(), rtD()); }
void DADDI() { addChecked64(eeCodeRt(), rsD(), static_cast<uint64_t>(eeCodeImm())); }

void DSUB()
{
	const uint64_t a = rsD(), b = rtD();
	const uint64_t diff = a - b;
	if (((a ^ b) & (a ^ diff)) >> 63)
		return raiseOverflow();
	eeSetGprD(eeCodeRd(), diff);
}

void DADDU() { eeSetGprD(eeCodeRd(), rsD() + rtD()); }
void DADDIU() { eeSetGprD(eeCodeRt(), rsD() + static_cast<uint64_t>(eeCodeImm())); }
void DSUBU() { eeSetGprD(eeCodeRd(), rsD() - rtD()); }

void AND() { eeSetGprD(eeCodeRd(), rsD() & rtD()); }
void OR() { eeSetGprD(eeCodeRd(), rsD() | rtD()); }
void XOR() { eeSetGprD(eeCodeRd(), rsD() ^ rtD()); }
void NOR() { eeSetGprD(eeCodeRd(), ~(rsD() | rtD())); }
// The zero-extended immediate clears bits 32-63: only the low word is read.
void ANDI() { eeSetGprD(eeCodeRt(), rsWord() & eeCodeImmU()); }
void ORI() { eeSetGprD(eeCodeRt(), rsD() | eeCodeImmU()); }
void XORI() { eeSetGprD(eeCodeRt(), rsD() ^ eeCodeImmU()); }

void SLT() { eeSetGprD(eeCodeRd(), eeGprRs().sd[0] < eeGprRt().sd[0] ? 1 : 0); }
void SLTU() { eeSetGprD(eeCodeRd(), rsD() < rtD() ? 1 : 0); }
void SLTI() { eeSetGprD(eeCodeRt(), eeGprRs().sd[0] < eeCodeImm() ? 1 : 0); }
void SLTIU() { eeSetGprD(eeCodeRt(), rsD() < static_cast<uint64_t>(eeCodeImm()) ? 1 : 0); }
void LUI() { eeSetGprD(eeCodeRt(), eeSext32(eeCodeImmU() << 16)); }

void SLL() { eeSetGprD(eeCodeRd(), eeSext32(rtWord() << eeCodeSa())); }
void SRL() { eeSetGprD(eeCodeRd(), eeSext32(rtWord() >> eeCodeSa())); }
void SRA() { eeSetGprD(eeCodeRd(), eeSext32(static_cast<uint32_t>(eeGprRt().sw[0] >> eeCodeSa()))); }
void SLLV() { eeSetGprD(eeCodeRd(), eeSext32(rtWord() << (rsWord() & 31))); }
void SRLV() { eeSetGprD(eeCodeRd(), eeSext32(rtWord() >> (rsWord() & 31))); }
void SRAV() { eeSetGprD(eeCodeRd(), eeSext32(static_cast<uint32_t>(eeGprRt().sw[0] >> (rsWord() & 31)))); }

void DSLL() { eeSetGprD(eeCodeRd(), rtD() << eeCodeSa()); }
void DSRL() { eeSetGprD(eeCodeRd(), rtD() >> eeCodeSa()); }
void DSRA() { eeSetGprD(eeCodeRd(), static_cast<uint64_t>(eeGprRt().sd[0] >> eeCodeSa())); }
void DSLL32() { eeSetGprD(eeCodeRd(), rtD() << (eeCodeSa() + 32)); }
void DSRL32() { eeSetGprD(eeCodeRd(), rtD() >> (eeCodeSa() + 32)); }
void DSRA32() { eeSetGprD(eeCodeRd(), static_cast<uint64_t>(eeGprRt().sd[0] >> (eeCodeSa() + 32))); }
void DSLLV() { eeSetGprD(eeCodeRd(), rtD() << (rsWord() & 63)); }
void DSRLV() { eeSetGprD(eeCodeRd(), rtD() >> (rsWord() & 63)); }
void DSRAV() { eeSetGprD(eeCodeRd(), static_cast<uint64_t>(eeGprRt().sd[0] >> (rsWord() & 63))); }

void MOVZ()
{
	if (rtD() == 0)
		eeSetGprD(eeCodeRd(), rsD());
}

void MOVN()
{
	if (rtD() != 0)
		eeSetGprD(eeCodeRd(), rsD());
}

// --- Multiply and divide (pipeline 0: the low doublewords of HI and LO) --------------------

namespace
{
	void setHiLo(uint32_t hi, uint32_t lo)
	{
		cpuRegs.HI.ud[0] = eeSext32(hi);
		cpuRegs.LO.ud[0] = eeSext32(lo);
	}

	void multResult(uint64_t product)
	{
		setHiLo(static_cast<uint32_t>(product >> 32), static_cast<uint32_t>(product));
		eeSetGprD(eeCodeRd(), cpuRegs.LO.ud[0]);
	}
} // namespace

void MULT()
{
	multResult(static_cast<uint64_t>(sw(rsWord()) * sw(rtWord())));
}

void MULTU()
{
	multResult(static_cast<uint64_t>(rsWord()) * rtWord());
}

void DIV()
{
	const MmiQuotient r = mmiDivideSigned(rsWord(), rtWord());
	setHiLo(r.remainder, r.quotient);
}

void DIVU()
{
	const MmiQuotient r = mmiDivideUnsigned(rsWord(), rtWord());
	setHiLo(r.remainder, r.quotient);
}

void MFHI() { eeSetGprD(eeCodeRd(), cpuRegs.HI.ud[0]); }
void MFLO() { eeSetGprD(eeCodeRd(), cpuRegs.LO.ud[0]); }
void MTHI() { cpuRegs.HI.ud[0] = rsD(); }
void MTLO() { cpuRegs.LO.ud[0] = rsD(); }

// --- Shift-amount register (a byte count for QFSRV) ----------------------------------------

void MFSA() { eeSetGprD(eeCodeRd(), cpuRegs.sa); }
void MTSA() { cpuRegs.sa = rsWord() & 0xf; }
void MTSAB() { cpuRegs.sa = (rsWord() ^ eeCodeImmU()) & 0xf; }
void MTSAH() { cpuRegs.sa = ((rsWord() ^ eeCodeImmU()) & 7) * 2; }
