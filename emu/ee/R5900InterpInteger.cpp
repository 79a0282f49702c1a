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
		// The step has already moved pc past this instruction, so going back 4 makes it point at
		// the overflowing one. cpuRegs.branch is passed along because it is nonzero while a delay
		// slot runs.
		cpuRegs.pc -= 4;
		cpuException(CauseOverflow, cpuRegs.branch);
	}

	// These four decode cpuRegs.code at each call, so they hold only while that is still the
	// running instruction's word.
	uint32_t rsWord() { return eeGprRs().uw[0]; }
	uint32_t rtWord() { return eeGprRt().uw[0]; }
	uint64_t rsD() { return eeGprRs().ud[0]; }
	uint64_t rtD() { return eeGprRt().ud[0]; }

	// Exact sum of two sign-extended words; stored when it fits in 32 signed bits.
	void addChecked32(uint32_t dest, int64_t a, int64_t b)
	{
		// Two word-sized operands cannot overflow 64 bits, so the sum is exact. 0x7fffffff + 1
		// gives 2147483648, which narrows to -2147483648; the two differ, so the exception is
		// raised and dest keeps its value.
		const int64_t sum = a + b;
		if (sum != static_cast<int32_t>(sum))
			return raiseOverflow();
		eeSetGprD(dest, static_cast<uint64_t>(sum));
	}

	void addChecked64(uint32_t dest, uint64_t a, uint64_t b)
	{
		const uint64_t sum = a + b;
		// Signed overflow happened exactly when both operands have the sign opposite to the sum's.
		// 0x7fffffffffffffff + 1 gives 0x8000000000000000: both XORs have bit 63 set. The
		// arithmetic is unsigned because a wrapping signed sum would be undefined in C++.
		if (((a ^ sum) & (b ^ sum)) >> 63)
			return raiseOverflow();
		eeSetGprD(dest, sum);
	}

	// Widening to 64 bits here is what keeps the checked sums and the MULT product exact.
	int64_t sw(uint32_t v) { return static_cast<int32_t>(v); }
} // namespace

void ADD() { addChecked32(eeCodeRd(), sw(rsWord()), sw(rtWord())); }
void ADDI() { addChecked32(eeCodeRt(), sw(rsWord()), eeCodeImm()); }
// The negation is done in 64 bits, so -(-2147483648) is exact. 0 minus 0x80000000 therefore yields
// 2147483648 and raises overflow.
void SUB() { addChecked32(eeCodeRd(), sw(rsWord()), -sw(rtWord())); }
// The unchecked forms wrap in 32 bits and raise nothing: 0x7fffffff + 1 is stored as
// 0xffffffff80000000.
EE_INTERP_FORMS(ADDU, [](const auto& o) { o.setRd(eeSext32(o.rs().uw[0] + o.rt().uw[0])); })
EE_INTERP_FORMS(ADDIU, [](const auto& o) { o.setRt(eeSext32(o.rs().uw[0] + static_cast<uint32_t>(o.imm()))); })
EE_INTERP_FORMS(SUBU, [](const auto& o) { o.setRd(eeSext32(o.rs().uw[0] - o.rt().uw[0])); })

void DADD() { addChecked64(eeCodeRd(), rsD(), rtD()); }
// The immediate stays sign-extended through the cast, so a negative one subtracts and the sign
// test in addChecked64 still applies.
void DADDI() { addChecked64(eeCodeRt(), rsD(), static_cast<uint64_t>(eeCodeImm())); }

void DSUB()
{
	const uint64_t a = rsD(), b = rtD();
	const uint64_t diff = a - b;
	// A difference overflows only when the operands' signs differ and the result's sign is not
	// that of a. Adding -b through addChecked64 would not do, as 0x8000000000000000 is its own
	// negation: 0 minus it must overflow, and here both XORs have bit 63 set.
	if (((a ^ b) & (a ^ diff)) >> 63)
		return raiseOverflow();
	eeSetGprD(eeCodeRd(), diff);
}

EE_INTERP_FORMS(DADDU, [](const auto& o) { o.setRd(o.rs().ud[0] + o.rt().ud[0]); })
EE_INTERP_FORMS(DADDIU, [](const auto& o) { o.setRt(o.rs().ud[0] + static_cast<uint64_t>(o.imm())); })
EE_INTERP_FORMS(DSUBU, [](const auto& o) { o.setRd(o.rs().ud[0] - o.rt().ud[0]); })

EE_INTERP_FORMS(AND, [](const auto& o) { o.setRd(o.rs().ud[0] & o.rt().ud[0]); })
EE_INTERP_FORMS(OR, [](const auto& o) { o.setRd(o.rs().ud[0] | o.rt().ud[0]); })
EE_INTERP_FORMS(XOR, [](const auto& o) { o.setRd(o.rs().ud[0] ^ o.rt().ud[0]); })
EE_INTERP_FORMS(NOR, [](const auto& o) { o.setRd(~(o.rs().ud[0] | o.rt().ud[0])); })
// The zero-extended immediate clears bits 32-63: only the low word is read.
EE_INTERP_FORMS(ANDI, [](const auto& o) { o.setRt(o.rs().uw[0] & o.immU()); })
EE_INTERP_FORMS(ORI, [](const auto& o) { o.setRt(o.rs().ud[0] | o.immU()); })
EE_INTERP_FORMS(XORI, [](const auto& o) { o.setRt(o.rs().ud[0] ^ o.immU()); })

EE_INTERP_FORMS(SLT, [](const auto& o) { o.setRd(o.rs().sd[0] < o.rt().sd[0] ? 1 : 0); })
EE_INTERP_FORMS(SLTU, [](const auto& o) { o.setRd(o.rs().ud[0] < o.rt().ud[0] ? 1 : 0); })
EE_INTERP_FORMS(SLTI, [](const auto& o) { o.setRt(o.rs().sd[0] < o.imm() ? 1 : 0); })
EE_INTERP_FORMS(SLTIU, [](const auto& o) { o.setRt(o.rs().ud[0] < static_cast<uint64_t>(o.imm()) ? 1 : 0); })
EE_INTERP_FORMS(LUI, [](const auto& o) { o.setRt(eeSext32(o.immU() << 16)); })

EE_INTERP_FORMS(SLL, [](const auto& o) { o.setRd(eeSext32(o.rt().uw[0] << o.sa())); })
EE_INTERP_FORMS(SRL, [](const auto& o) { o.setRd(eeSext32(o.rt().uw[0] >> o.sa())); })
EE_INTERP_FORMS(SRA, [](const auto& o) { o.setRd(eeSext32(static_cast<uint32_t>(o.rt().sw[0] >> o.sa()))); })
EE_INTERP_FORMS(SLLV, [](const auto& o) { o.setRd(eeSext32(o.rt().uw[0] << (o.rs().uw[0] & 31))); })
EE_INTERP_FORMS(SRLV, [](const auto& o) { o.setRd(eeSext32(o.rt().uw[0] >> (o.rs().uw[0] & 31))); })
EE_INTERP_FORMS(SRAV, [](const auto& o) { o.setRd(eeSext32(static_cast<uint32_t>(o.rt().sw[0] >> (o.rs().uw[0] & 31)))); })

EE_INTERP_FORMS(DSLL, [](const auto& o) { o.setRd(o.rt().ud[0] << o.sa()); })
EE_INTERP_FORMS(DSRL, [](const auto& o) { o.setRd(o.rt().ud[0] >> o.sa()); })
EE_INTERP_FORMS(DSRA, [](const auto& o) { o.setRd(static_cast<uint64_t>(o.rt().sd[0] >> o.sa())); })
EE_INTERP_FORMS(DSLL32, [](const auto& o) { o.setRd(o.rt().ud[0] << (o.sa() + 32)); })
EE_INTERP_FORMS(DSRL32, [](const auto& o) { o.setRd(o.rt().ud[0] >> (o.sa() + 32)); })
EE_INTERP_FORMS(DSRA32, [](const auto& o) { o.setRd(static_cast<uint64_t>(o.rt().sd[0] >> (o.sa() + 32))); })
void DSLLV() { eeSetGprD(eeCodeRd(), rtD() << (rsWord() & 63)); }
// Only the low six bits of rs count, so 64 shifts by 0 and 65 by 1. The mask also keeps the C++
// shift defined, which needs a count below 64.
void DSRLV() { eeSetGprD(eeCodeRd(), rtD() >> (rsWord() & 63)); }
// Shifting the signed view copies bit 63 downwards; the unsigned rtD() would bring in zeros.
void DSRAV() { eeSetGprD(eeCodeRd(), static_cast<uint64_t>(eeGprRt().sd[0] >> (rsWord() & 63))); }

EE_INTERP_FORMS(MOVZ, [](const auto& o) {
	// All 64 bits are tested, so 0x100000000 counts as nonzero although its low word is 0. When
	// the condition fails rd is not written at all and keeps its old value.
	if (o.rt().ud[0] == 0)
		o.setRd(o.rs().ud[0]);
})

EE_INTERP_FORMS(MOVN, [](const auto& o) {
	if (o.rt().ud[0] != 0)
		o.setRd(o.rs().ud[0]);
})

// --- Multiply and divide (pipeline 0: the low doublewords of HI and LO) --------------------

namespace
{
	void setHiLo(uint32_t hi, uint32_t lo)
	{
		// Each half is sign-extended by its own bit 31, also for the unsigned operations.
		cpuRegs.HI.ud[0] = eeSext32(hi);
		cpuRegs.LO.ud[0] = eeSext32(lo);
	}

	template <class Operands>
	void multResult(const Operands& o, uint64_t product)
	{
		// The product's high word goes to HI and the low word to LO, and rd gets a copy of LO
		// after it is set. For 0xffffffff times 2, MULT leaves HI all ones and MULTU leaves HI =
		// 1; both leave LO = 0xfffffffffffffffe.
		setHiLo(static_cast<uint32_t>(product >> 32), static_cast<uint32_t>(product));
		o.setRd(cpuRegs.LO.ud[0]);
	}
} // namespace

// Both factors are 64-bit before multiplying, so the product is never cut to 32 bits; its largest
// magnitude, 2^62, fits.
EE_INTERP_FORMS(MULT, [](const auto& o) { multResult(o, static_cast<uint64_t>(sw(o.rs().uw[0]) * sw(o.rt().uw[0]))); })
EE_INTERP_FORMS(MULTU, [](const auto& o) { multResult(o, static_cast<uint64_t>(o.rs().uw[0]) * o.rt().uw[0]); })

void DIV()
{
	const MmiQuotient r = mmiDivideSigned(rsWord(), rtWord());
	// HI takes the remainder and LO the quotient, so 7 / 2 leaves HI = 1 and LO = 3. Unlike the
	// multiplies, no general register is written.
	setHiLo(r.remainder, r.quotient);
}

void DIVU()
{
	const MmiQuotient r = mmiDivideUnsigned(rsWord(), rtWord());
	setHiLo(r.remainder, r.quotient);
}

EE_INTERP_FORMS(MFHI, [](const auto& o) { o.setRd(cpuRegs.HI.ud[0]); })
EE_INTERP_FORMS(MFLO, [](const auto& o) { o.setRd(cpuRegs.LO.ud[0]); })
void MTHI() { cpuRegs.HI.ud[0] = rsD(); }
void MTLO() { cpuRegs.LO.ud[0] = rsD(); }

// --- Shift-amount register (a byte count for QFSRV) ----------------------------------------

void MFSA() { eeSetGprD(eeCodeRd(), cpuRegs.sa); }
// Keeping four bits limits the byte count to 0-15.
void MTSA() { cpuRegs.sa = rsWord() & 0xf; }
// Register and immediate are combined by XOR, not added: 5 and 3 give 6. With either one zero, the
// other is the count.
void MTSAB() { cpuRegs.sa = (rsWord() ^ eeCodeImmU()) & 0xf; }
// Here the count is in halfwords, so three bits are kept and doubled into bytes: 5 XOR 3 is 6,
// stored as 12. The result is even and at most 14.
void MTSAH() { cpuRegs.sa = ((rsWord() ^ eeCodeImmU()) & 7) * 2; }
