// Interpreter loads and stores, with the left/right forms for unaligned words and doublewords.
// Misaligned LH/LHU/LW/LWU/LD/SH/SW/SD throw R5900Exception::AddressError before any access.

#include "ee/R5900Exceptions.h"
#include "ee/R5900InterpFields.h"
#include "ee/R5900InterpMemory.h"
#include "ee/R5900OpcodeTables.h"
#include "memory/vtlb.h"

namespace
{
	uint32_t effectiveAddress()
	{
		return eeGprRs().uw[0] + static_cast<uint32_t>(eeCodeImm());
	}

	[[noreturn]] __attribute__((noinline, cold)) void raiseAddressError(uint32_t ea, bool store)
	{
		throw R5900Exception::AddressError(ea, store);
	}

	// The alignment test stays in the routine; only the throw is out of line.
	inline __attribute__((always_inline)) uint32_t alignedAddress(uint32_t mask, bool store)
	{
		const uint32_t ea = effectiveAddress();
		if (__builtin_expect(ea & mask, 0))
			raiseAddressError(ea, store);
		return ea;
	}

	constexpr uint32_t LwlShift[4] = {24, 16, 8, 0};
	constexpr uint32_t LwlMask[4] = {0x00ffffff, 0x0000ffff, 0x000000ff, 0x00000000};
	constexpr uint32_t LwrShift[4] = {0, 8, 16, 24};
	constexpr uint32_t LwrMask[4] = {0x00000000, 0xff000000, 0xffff0000, 0xffffff00};
	constexpr uint32_t SwlShift[4] = {24, 16, 8, 0};
	constexpr uint32_t SwlMask[4] = {0xffffff00, 0xffff0000, 0xff000000, 0x00000000};
	constexpr uint32_t SwrShift[4] = {0, 8, 16, 24};
	constexpr uint32_t SwrMask[4] = {0x00000000, 0x000000ff, 0x0000ffff, 0x00ffffff};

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

void LB()
{
	const int8_t v = static_cast<int8_t>(eeInterpRead<uint8_t, vtlbMemRead8>(effectiveAddress()));
	eeSetGprD(eeCodeRt(), static_cast<uint64_t>(static_cast<int64_t>(v)));
}

void LBU()
{
	eeSetGprD(eeCodeRt(), eeInterpRead<uint8_t, vtlbMemRead8>(effectiveAddress()));
}

void LH()
{
	const int16_t v = static_cast<int16_t>(vtlbMemRead16(alignedAddress(1, false)));
	eeSetGprD(eeCodeRt(), static_cast<uint64_t>(static_cast<int64_t>(v)));
}

void LHU()
{
	eeSetGprD(eeCodeRt(), vtlbMemRead16(alignedAddress(1, false)));
}

void LW()
{
	eeSetGprD(eeCodeRt(), eeSext32(eeInterpRead<uint32_t, eeVirtRead32>(alignedAddress(3, false))));
}

void LWU()
{
	eeSetGprD(eeCodeRt(), eeInterpRead<uint32_t, eeVirtRead32>(alignedAddress(3, false)));
}

void LWL()
{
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

void LD()
{
	const uint32_t ea = alignedAddress(7, false);
	vtlbMemRead64(ea, &eeGprWriteTarget(eeCodeRt())->ud[0]);
}

void LDL()
{
	const uint32_t ea = effectiveAddress();
	const uint32_t s = ea & 7;
	const uint64_t mem = readDoubleword(ea & ~7u);
	const uint32_t rt = eeCodeRt();
	eeSetGprD(rt, (cpuRegs.GPR[rt].ud[0] & LdlMask[s]) | (mem << LdlShift[s]));
}

void LDR()
{
	const uint32_t ea = effectiveAddress();
	const uint32_t s = ea & 7;
	const uint64_t mem = readDoubleword(ea & ~7u);
	const uint32_t rt = eeCodeRt();
	eeSetGprD(rt, (cpuRegs.GPR[rt].ud[0] & LdrMask[s]) | (mem >> LdrShift[s]));
}

void LQ()
{
	const uint32_t ea = effectiveAddress() & ~15u;
	vtlbMemRead128(ea, reinterpret_cast<mem128_t*>(eeGprWriteTarget(eeCodeRt())));
}

void SB()
{
	eeInterpWrite<uint8_t, eeVirtWrite8>(effectiveAddress(), eeGprRt().ub[0]);
}

void SH()
{
	const uint32_t ea = alignedAddress(1, true);
	eeVirtWrite16(ea, eeGprRt().uh[0]);
}

void SW()
{
	const uint32_t ea = alignedAddress(3, true);
	eeInterpWrite<uint32_t, eeVirtWrite32>(ea, eeGprRt().uw[0]);
}

void SWL()
{
	const uint32_t ea = effectiveAddress();
	const uint32_t s = ea & 3;
	const uint32_t mem = eeVirtRead32(ea & ~3u);
	eeVirtWrite32(ea & ~3u, (eeGprRt().uw[0] >> SwlShift[s]) | (mem & SwlMask[s]));
}

void SWR()
{
	const uint32_t ea = effectiveAddress();
	const uint32_t s = ea & 3;
	const uint32_t mem = eeVirtRead32(ea & ~3u);
	eeVirtWrite32(ea & ~3u, (eeGprRt().uw[0] << SwrShift[s]) | (mem & SwrMask[s]));
}

void SD()
{
	const uint32_t ea = alignedAddress(7, true);
	vtlbMemWrite64(ea, &eeGprRt().ud[0]);
}

void SDL()
{
	const uint32_t ea = effectiveAddress();
	const uint32_t s = ea & 7;
	const uint64_t mem = readDoubleword(ea & ~7u);
	const uint64_t value = (eeGprRt().ud[0] >> SdlShift[s]) | (mem & SdlMask[s]);
	vtlbMemWrite64(ea & ~7u, &value);
}

void SDR()
{
	const uint32_t ea = effectiveAddress();
	const uint32_t s = ea & 7;
	const uint64_t mem = readDoubleword(ea & ~7u);
	const uint64_t value = (eeGprRt().ud[0] << SdrShift[s]) | (mem & SdrMask[s]);
	vtlbMemWrite64(ea & ~7u, &value);
}

void SQ()
{
	const uint32_t ea = effectiveAddress() & ~15u;
	vtlbMemWrite128(ea, reinterpret_cast<const mem128_t*>(&eeGprRt()));
}
