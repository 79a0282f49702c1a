// Interpreter loads and stores, with the left/right forms for unaligned words and doublewords.
// Misaligned LH/LHU/LW/LWU/LD/SH/SW/SD throw R5900Exception::AddressError before any access.

#include "ee/R5900Exceptions.h"
#include "ee/R5900InterpFields.h"
#include "ee/R5900InterpMemory.h"
#include "ee/R5900OpcodeTables.h"
#include "memory/vtlb.h"

namespace
{
	// The default argument serves the routines that have no decoded form: they call this with
	// nothing and read the fields from cpuRegs.code.
	template <class Operands = EeCodeOperands>
	uint32_t effectiveAddress(const Operands& o = {})
	{
		// The sum uses the low word of rs and wraps at 32 bits, so base 0x1000 with immediate
		// 0xfffc gives 0xffc.
		return o.rs().uw[0] + static_cast<uint32_t>(o.imm());
	}

	[[noreturn]] __attribute__((noinline, cold)) void raiseAddressError(uint32_t ea, bool store)
	{
		// This is a host exception, not a call to cpuException. When the access sits in a delay
		// slot, execSlot catches it on the way out, sets pc to the branch target and rethrows.
		throw R5900Exception::AddressError(ea, store);
	}

	// The alignment test stays in the routine; only the throw is out of line.
	template <class Operands>
	inline __attribute__((always_inline)) uint32_t alignedAddress(const Operands& o, uint32_t mask, bool store)
	{
		// The mask is the access size minus one (1, 3 or 7), so any bit left by the AND means
		// misaligned.
		const uint32_t ea = effectiveAddress(o);
		if (__builtin_expect(ea & mask, 0))
			raiseAddressError(ea, store);
		return ea;
	}

	// All these tables are indexed by the address's offset in its aligned word or doubleword. For
	// loads, the shift lines memory up with the register and the mask keeps the register bytes not
	// loaded: LWL at offset 1 shifts memory left 16 and keeps the register's low half.
	constexpr uint32_t LwlShift[4] = {24, 16, 8, 0};
	constexpr uint32_t LwlMask[4] = {0x00ffffff, 0x0000ffff, 0x000000ff, 0x00000000};
	constexpr uint32_t LwrShift[4] = {0, 8, 16, 24};
	constexpr uint32_t LwrMask[4] = {0x00000000, 0xff000000, 0xffff0000, 0xffffff00};
	// For stores the register is shifted instead, and the mask keeps the memory bytes that must
	// survive: SWL at offset 1 puts the register's high half in the low half of memory and keeps
	// the rest.
	constexpr uint32_t SwlShift[4] = {24, 16, 8, 0};
	constexpr uint32_t SwlMask[4] = {0xffffff00, 0xffff0000, 0xff000000, 0x00000000};
	constexpr uint32_t SwrShift[4] = {0, 8, 16, 24};
	constexpr uint32_t SwrMask[4] = {0x00000000, 0x000000ff, 0x0000ffff, 0x00ffffff};

	// At offset 2, LDL loads three bytes: memory moves left 40 bits and the register keeps its low
	// five bytes.
	constexpr uint32_t LdlShift[8] = {56, 48, 40, 32, 24, 16, 8, 0};
	constexpr uint64_t LdlMask[8] = {0x00ffffffffffffffull, 0x0000ffffffffffffull, 0x000000ffffffffffull,
		0x00000000ffffffffull, 0x0000000000ffffffull, 0x000000000000ffffull, 0x00000000000000ffull, 0};
	constexpr uint32_t LdrShift[8] = {0, 8, 16, 24, 32, 40, 48, 56};
	constexpr uint64_t LdrMask[8] = {0, 0xff00000000000000ull, 0xffff000000000000ull, 0xffffff0000000000ull,
		0xffffffff00000000ull, 0xffffffffff000000ull, 0xffffffffffff0000ull, 0xffffffffffffff00ull};
	constexpr uint32_t SdlShift[8] = {56, 48, 40, 32, 24, 16, 8, 0};
	constexpr uint64_t SdlMask[8] = {0xffffffffffffff00ull, 0xffffffffffff0000ull, 0xffffffffff000000ull,
		0xffffffff00000000ull, 0xffffff0000000000ull, 0xffff000000000000ull, 0xff00000000000000ull, 0};
	constexpr uint32_t SdrShift[8] = {0, 8, 16, 24, 32, 40, 48, 56};
	constexpr uint64_t SdrMask[8] = {0, 0xffull, 0xffffull, 0xffffffull, 0xffffffffull, 0xffffffffffull,
		0xffffffffffffull, 0x00ffffffffffffffull};

	// The aligned word under an LWL/LWR address; rt is null for register 0 (the read still happens).
	struct WordMerge
	{
		uint32_t mem;
		// Byte offset 0-3 in the aligned word, the index into the tables.
		uint32_t s;
		GprReg128* rt;
	};

	WordMerge readWordForMerge()
	{
		const uint32_t ea = effectiveAddress();
		const uint32_t mem = eeVirtRead32(ea & ~3u);
		const uint32_t rt = eeCodeRt();
		return {mem, ea & 3, rt ? &cpuRegs.GPR[rt] : nullptr};
	}

	// A page whose 64-bit read handler writes nothing (unmapped pages) merges zeros.
	uint64_t readDoubleword(uint32_t addr)
	{
		uint64_t value = 0;
		vtlbMemRead64(addr, &value);
		return value;
	}
} // namespace

EE_INTERP_FORMS(LB, [](const auto& o) {
	// The signed cast makes the widening copy bit 7: 0x80 loads as 0xffffffffffffff80, where LBU
	// gives 0x80.
	const int8_t v = static_cast<int8_t>(eeInterpRead<uint8_t, vtlbMemRead8>(effectiveAddress(o)));
	o.setRt(static_cast<uint64_t>(static_cast<int64_t>(v)));
})

EE_INTERP_FORMS(LBU, [](const auto& o) { o.setRt(eeInterpRead<uint8_t, vtlbMemRead8>(effectiveAddress(o))); })

EE_INTERP_FORMS(LH, [](const auto& o) {
	const int16_t v = static_cast<int16_t>(vtlbMemRead16(alignedAddress(o, 1, false)));
	o.setRt(static_cast<uint64_t>(static_cast<int64_t>(v)));
})

EE_INTERP_FORMS(LHU, [](const auto& o) { o.setRt(vtlbMemRead16(alignedAddress(o, 1, false))); })

EE_INTERP_FORMS(LW, [](const auto& o) {
	// Word 0x80000000 loads as 0xffffffff80000000 here and as 0x80000000 in LWU.
	o.setRt(eeSext32(eeInterpRead<uint32_t, eeVirtRead32>(alignedAddress(o, 3, false))));
})

EE_INTERP_FORMS(LWU, [](const auto& o) {
	o.setRt(eeInterpRead<uint32_t, eeVirtRead32>(alignedAddress(o, 3, false)));
})

void LWL()
{
	// LWL fills the register's top byte at every offset, so bit 31 comes from memory and the
	// result is always sign-extended. An unaligned word at 0x1001 takes LWL at 0x1004 (offset 0,
	// one byte) and LWR at 0x1001 (offset 1, three bytes), in either order for the low word.
	const WordMerge m = readWordForMerge();
	if (m.rt)
		m.rt->ud[0] = eeSext32((m.rt->uw[0] & LwlMask[m.s]) | (m.mem << LwlShift[m.s]));
}

void LWR()
{
	const WordMerge m = readWordForMerge();
	if (!m.rt)
		return;
	const uint32_t word = (m.rt->uw[0] & LwrMask[m.s]) | (m.mem >> LwrShift[m.s]);
	// Only a whole word from memory (s = 0) sign-extends; otherwise bits 32-63 stay.
	if (m.s == 0)
		m.rt->ud[0] = eeSext32(word);
	else
		m.rt->uw[0] = word;
}

EE_INTERP_FORMS(LD, [](const auto& o) {
	const uint32_t ea = alignedAddress(o, 7, false);
	// The read goes straight into the destination instead of through readDoubleword, so no zero is
	// put there first.
	vtlbMemRead64(ea, &o.rtTarget()->ud[0]);
})

void LDL()
{
	const uint32_t ea = effectiveAddress();
	const uint32_t s = ea & 7;
	const uint64_t mem = readDoubleword(ea & ~7u);
	const uint32_t rt = eeCodeRt();
	// The old register value is part of the result, so LDL and LDR each keep what the other
	// loaded. At offset 7 the mask is 0 and the whole doubleword is taken.
	eeSetGprD(rt, (cpuRegs.GPR[rt].ud[0] & LdlMask[s]) | (mem << LdlShift[s]));
}

void LDR()
{
	const uint32_t ea = effectiveAddress();
	const uint32_t s = ea & 7;
	const uint64_t mem = readDoubleword(ea & ~7u);
	const uint32_t rt = eeCodeRt();
	// For a doubleword at 0x1003, LDR at 0x1003 brings the low five bytes (shift 24) and LDL at
	// 0x100a the top three (shift 40).
	eeSetGprD(rt, (cpuRegs.GPR[rt].ud[0] & LdrMask[s]) | (mem >> LdrShift[s]));
}

void LQ()
{
	// The low four address bits are dropped, not checked: 0x100f reads from 0x1000 and no address
	// error is thrown.
	const uint32_t ea = effectiveAddress() & ~15u;
	// Unlike the narrower loads, this one replaces all 128 bits of the register.
	vtlbMemRead128(ea, reinterpret_cast<mem128_t*>(eeGprWriteTarget(eeCodeRt())));
}

EE_INTERP_FORMS(SB, [](const auto& o) { eeInterpWrite<uint8_t, eeVirtWrite8>(effectiveAddress(o), o.rt().ub[0]); })

EE_INTERP_FORMS(SH, [](const auto& o) {
	// The address is checked before the write, so a misaligned store leaves memory untouched; true
	// marks the fault as a store.
	const uint32_t ea = alignedAddress(o, 1, true);
	eeVirtWrite16(ea, o.rt().uh[0]);
})

EE_INTERP_FORMS(SW, [](const auto& o) {
	const uint32_t ea = alignedAddress(o, 3, true);
	eeInterpWrite<uint32_t, eeVirtWrite32>(ea, o.rt().uw[0]);
})

void SWL()
{
	const uint32_t ea = effectiveAddress();
	const uint32_t s = ea & 3;
	const uint32_t mem = eeVirtRead32(ea & ~3u);
	// The aligned word is read, merged and written back whole, even at offset 3 where nothing of
	// memory is kept. At offset 0 only the register's top byte lands, in the lowest byte of the
	// word.
	eeVirtWrite32(ea & ~3u, (eeGprRt().uw[0] >> SwlShift[s]) | (mem & SwlMask[s]));
}

void SWR()
{
	const uint32_t ea = effectiveAddress();
	const uint32_t s = ea & 3;
	const uint32_t mem = eeVirtRead32(ea & ~3u);
	// The mirror of SWL: offset 1 stores the register's low three bytes above the lowest memory
	// byte, and offset 0 stores the whole word.
	eeVirtWrite32(ea & ~3u, (eeGprRt().uw[0] << SwrShift[s]) | (mem & SwrMask[s]));
}

EE_INTERP_FORMS(SD, [](const auto& o) {
	const uint32_t ea = alignedAddress(o, 7, true);
	vtlbMemWrite64(ea, &o.rt().ud[0]);
})

void SDL()
{
	const uint32_t ea = effectiveAddress();
	const uint32_t s = ea & 7;
	const uint64_t mem = readDoubleword(ea & ~7u);
	// At offset 2 the register's top three bytes go to the bottom of the doubleword and the upper
	// five bytes of memory stay.
	const uint64_t value = (eeGprRt().ud[0] >> SdlShift[s]) | (mem & SdlMask[s]);
	vtlbMemWrite64(ea & ~7u, &value);
}

void SDR()
{
	const uint32_t ea = effectiveAddress();
	const uint32_t s = ea & 7;
	const uint64_t mem = readDoubleword(ea & ~7u);
	// At offset 3 the register moves up 24 bits and the three lowest memory bytes stay; SDL at 7
	// bytes further on stores the remaining three.
	const uint64_t value = (eeGprRt().ud[0] << SdrShift[s]) | (mem & SdrMask[s]);
	vtlbMemWrite64(ea & ~7u, &value);
}

void SQ()
{
	// As in LQ, the address is rounded down to 16 bytes without a fault, and the full 128-bit
	// register is stored.
	const uint32_t ea = effectiveAddress() & ~15u;
	vtlbMemWrite128(ea, reinterpret_cast<const mem128_t*>(&eeGprRt()));
}
