// Random COP1 programs: prologue, random body and snapshot of each program, the chain in one run.
#include "FpuDifferential.h"

#include "memory/Memory.h"
#include "Rig.h"
#include "TestSupport/MipsEncoding.h"

#include <cstring>

namespace FpuDifferential
{
namespace
{
	using namespace MipsEncoding;

	// The three areas share main RAM: data starts at offset 0x800000 and results at 0xA00000. At
	// 256 bytes per program the data meets the results after 8192 programs, and the code has to
	// end below 0x800000.
	constexpr uint32_t CodeBase = 0x00100000;
	constexpr uint32_t DataBase = 0x80800000;    // 64 words per program
	constexpr uint32_t ResultBase = 0x80A00000;  // ResultWords per program
	constexpr uint32_t DataWords = 64;
	// In bytes. The snapshot ends at byte 203 (CountWord) and body offsets reach 252, so the
	// stores fill bytes 256 to 511 and never touch the snapshot.
	constexpr uint32_t StoreOffset = 256;        // the program's SWC1/LWC1 area within its results
	constexpr uint32_t CountWord = 50;           // COP0 Count after the program's snapshot

	enum Gpr : uint32_t
	{
		zero = 0, at = 1, a0 = 4, a1 = 5, a2 = 6, t0 = 8
	};
	constexpr uint32_t GprPool = 8;  // t0-t7 take MFC1/MTC1/CTC1 values and decide BEQ/BNE

	// Field order follows the instruction word, so for arithmetic rt is the second operand and fd
	// the result. cop1(4, zero, 2, 0, 0) gives 0x44801000, MTC1 of zero to f2.
	uint32_t cop1(uint32_t rs, uint32_t rt, uint32_t fs, uint32_t fd, uint32_t funct)
	{
		return (0x11u << 26) | (rs << 21) | (rt << 16) | (fs << 11) | (fd << 6) | funct;
	}

	struct SingleForm
	{
		const char* name;
		uint32_t rs, funct;
	};

	const SingleForm singleForms[] = {{"ADD.S", 16, 0}, {"SUB.S", 16, 1}, {"MUL.S", 16, 2}, {"DIV.S", 16, 3},
		{"SQRT.S", 16, 4}, {"ABS.S", 16, 5}, {"MOV.S", 16, 6}, {"NEG.S", 16, 7}, {"RSQRT.S", 16, 22},
		{"ADDA.S", 16, 24}, {"SUBA.S", 16, 25}, {"MULA.S", 16, 26}, {"MADD.S", 16, 28}, {"MSUB.S", 16, 29},
		{"MADDA.S", 16, 30}, {"MSUBA.S", 16, 31}, {"CVT.W.S", 16, 36}, {"MAX.S", 16, 40}, {"MIN.S", 16, 41},
		{"C.F.S", 16, 48}, {"C.EQ.S", 16, 50}, {"C.LT.S", 16, 52}, {"C.LE.S", 16, 54}, {"CVT.S.W", 20, 32}};
	// The position here is the case number in fpuForm's switch, so the two must change together.
	const char* const otherForms[] = {"MFC1", "CFC1", "MTC1", "CTC1", "LWC1", "SWC1"};
	// COP1 branches (rt 0-3) and integer branches on the GPR pool, each with an FPU form in its slot.
	// A branch in a delay slot is left to the control-flow generators.
	const char* const branchForms[] = {"BC1F", "BC1T", "BC1FL", "BC1TL", "BEQ", "BNE", "BEQL", "BNEL"};
	// Parallel to the last four branchForms: entry kind here is the opcode of branchForms[4 +
	// kind].
	const uint32_t integerBranchOps[] = {0x04, 0x05, 0x14, 0x15};
	const char* const DelaySlot = " in a delay slot";

	// Exponent 0 and 255, signed zeros, the smallest and largest normals, exact and near-tie
	// products and quotients, integers around 2^24 and 2^31.
	const uint32_t specials[] = {0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007FFFFF, 0x807FFFFF, 0x00800000,
		0x80800000, 0x00800001, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x7F800001, 0x7FC00000, 0x7FFFFFFF,
		0xFFFFFFFF, 0x3F800000, 0xBF800000, 0x3FC00000, 0x3FFFFFFF, 0x40000000, 0x3F000000, 0x40400000, 0x4F000000,
		0xCF000000, 0x4EFFFFFF, 0x5F800000, 0x1F800000, 0x01000001, 0x7FFFFF80, 0x80000001};
}

std::vector<std::string> Generator::Forms()
{
	std::vector<std::string> forms;
	for (const SingleForm& f : singleForms)
		forms.push_back(f.name);
	forms.insert(forms.end(), std::begin(otherForms), std::end(otherForms));
	// Taken before the loop appends to the same vector; the 30 FPU forms get a delay slot variant
	// each, and the 8 branches added afterwards get none, 68 names in total.
	const size_t fpuForms = forms.size();
	for (size_t i = 0; i < fpuForms; i++)
		forms.push_back(forms[i] + DelaySlot);
	forms.insert(forms.end(), std::begin(branchForms), std::end(branchForms));
	return forms;
}

uint32_t Generator::operandPattern()
{
	const uint32_t r = m_random();
	const uint32_t sign = (m_random() & 1) << 31;
	const uint32_t fraction = m_random() & 0x007FFFFF;
	switch (r % 10)
	{
		case 0:
		case 1:
		case 2: return specials[m_random() % std::size(specials)];
		case 3: return sign | ((m_random() & 1) ? 0x7F800000 : 0) | fraction;                 // exponent 0 or 255
		case 4:
		// Exponents 1, 2, 253 and 254, next to the limits, so that results readily underflow or
		// overflow.
		case 5: return sign | (m_random() % 2 ? 1 + m_random() % 2 : 253 + m_random() % 2) << 23 | fraction;
		case 6: return sign | (120 + m_random() % 16) << 23 | (fraction & 0x7FFF00);         // short significands
		// From -2^25 to 2^25 - 1, so that CVT.S.W also meets integers with more than 24
		// significant bits.
		case 7: return uint32_t(int32_t(m_random() % 0x4000000) - 0x2000000);                // integers
		case 8: return sign | (60 + m_random() % 130) << 23 | fraction;
		default: return m_random();
	}
}

// Mostly f0-f7, so results meet again as operands and registers alias.
uint32_t Generator::fpr()
{
	return (m_random() % 5) ? m_random() % 8 : m_random() % 32;
}

// Appends exactly one word, which lets body use it to fill a delay slot. The only GPRs it writes
// are t0-t7, so the address registers a0-a2 hold until the snapshot.
void Generator::fpuForm(std::vector<uint32_t>& code, bool inDelaySlot)
{
	std::string name;
	const uint32_t rt = (m_random() % 8) ? t0 + m_random() % GprPool : zero;
	if (m_random() % 4)
	{
		const SingleForm& f = singleForms[m_random() % std::size(singleForms)];
		name = f.name;
		// Fields a form does not use, such as ft in ABS.S or fd in a compare, get random register
		// numbers too.
		code.push_back(cop1(f.rs, fpr(), fpr(), fpr(), f.funct));
	}
	else
	{
		const uint32_t which = m_random() % std::size(otherForms);
		name = otherForms[which];
		const uint32_t offset = 4 * (m_random() % 64);
		switch (which)
		{
			case 0: code.push_back(cop1(0, rt, fpr(), 0, 0)); break;
			case 1: code.push_back(cop1(2, rt, (m_random() % 3) ? 31 : m_random() % 32, 0, 0)); break;
			case 2: code.push_back(cop1(4, rt, fpr(), 0, 0)); break;
			case 3: code.push_back(cop1(6, rt, (m_random() % 4) ? 31 : m_random() % 32, 0, 0)); break;
			// Two loads in three read the program's own store area and can pick up earlier SWC1
			// results; the others read its 64 data words, which no store changes.
			case 4: code.push_back(immediate(0x31, (m_random() % 3) ? a1 : a0, fpr(), offset)); break;
			default: code.push_back(immediate(0x39, a1, fpr(), offset)); break;
		}
	}
	m_emitted.insert(inDelaySlot ? name + DelaySlot : name);
}

// Branches go forward by up to three words past their slot; the program ends with four NOPs they
// may land in.
void Generator::body(std::vector<uint32_t>& code, size_t length)
{
	// length counts forms, not words: a branch and its slot are one step, so the body takes
	// between length and 2 * length words. With forward targets only, it cannot loop.
	for (size_t i = 0; i < length; i++)
	{
		const uint32_t r = m_random() % 100;
		if (r < 12)
		{
			const uint32_t kind = m_random() % 4;
			m_emitted.insert(branchForms[kind]);
			// The low 16 bits are the offset in words from the slot: 1 goes to the word after it,
			// 4 skips three words. A target may itself be a later branch's slot, whose form then
			// runs on its own.
			code.push_back(cop1(8, kind, 0, 0, 0) | (1 + m_random() % 4));
			fpuForm(code, true);
		}
		else if (r < 18)
		{
			const uint32_t kind = m_random() % 4;
			m_emitted.insert(branchForms[4 + kind]);
			code.push_back(immediate(integerBranchOps[kind], t0 + m_random() % GprPool, t0 + m_random() % GprPool,
				1 + m_random() % 4));
			fpuForm(code, true);
		}
		else
			fpuForm(code, false);
	}
}

Chain Generator::Build(size_t programs, size_t length)
{
	Chain chain;
	chain.programs = programs;
	std::vector<uint32_t>& w = chain.code;
	// Always two words, LUI then ORI. ORI zero-extends, so the high half needs no carry
	// correction: 0x80A00100 splits into 0x80A0 and 0x0100.
	auto address = [&](uint32_t reg, uint32_t value) {
		w.push_back(immediate(0x0F, 0, reg, value >> 16));
		w.push_back(immediate(0x0D, reg, reg, value & 0xFFFF));
	};
	for (size_t p = 0; p < programs; p++)
	{
		// Data: f0-f31, t0-t7, ACC, FCR31.
		for (uint32_t i = 0; i < 42; i++)
			chain.data.push_back(i == 41 ? m_random() : operandPattern());
		// Pads the 42 starting words with zeros to 64, keeping program p's data at word p * 64,
		// where a0 points.
		chain.data.resize((p + 1) * DataWords);
		const uint32_t results = ResultBase + uint32_t(p) * ResultWords * 4;
		address(a0, DataBase + uint32_t(p) * DataWords * 4);
		address(a1, results + StoreOffset);
		address(a2, results);
		for (uint32_t i = 0; i < GprPool; i++)
			w.push_back(immediate(0x23, a0, t0 + i, 128 + 4 * i));  // lw
		// ACC has no load of its own, so ADDA.S sets it from data word 40. This uses f1 and f2 and
		// must precede the FPR loads.
		w.push_back(immediate(0x31, a0, 1, 160));                      // ACC := f1 + 0
		w.push_back(cop1(4, zero, 2, 0, 0));
		w.push_back(cop1(16, 2, 1, 0, 24));
		for (uint32_t i = 0; i < 32; i++)
			w.push_back(immediate(0x31, a0, i, 4 * i));
		// Written after the ADDA.S, so the body starts with FCR31 from data word 41 and not with
		// flags the addition left.
		w.push_back(immediate(0x23, a0, at, 164));
		w.push_back(cop1(6, at, 31, 0, 0));
		body(w, length);
		// A branch with offset 4 that closes the body lands on the fourth NOP, so no branch can
		// skip part of the snapshot.
		for (int i = 0; i < 4; i++)
			w.push_back(0);
		for (uint32_t i = 0; i < 32; i++)
			w.push_back(immediate(0x39, a2, i, 4 * i));
		// Read before the MADD.S below, which can change the flags.
		w.push_back(cop1(2, at, 31, 0, 0));
		w.push_back(immediate(0x2B, a2, at, 128));
		// All 64 bits are stored, so a wrong sign extension by MFC1 or CFC1 shows as well. Offset
		// 136 keeps SD aligned to 8.
		for (uint32_t i = 0; i < GprPool; i++)
			w.push_back(immediate(0x3F, a2, t0 + i, 136 + 8 * i));  // sd
		// f30 and f31 are free here because their values are already in the snapshot.
		w.push_back(cop1(4, zero, 31, 0, 0));                          // f30 := ACC + 0 * 0
		w.push_back(cop1(16, 31, 31, 30, 28));
		w.push_back(immediate(0x39, a2, 30, 132));
		// The chain never resets Count, so this is a running value; one program's share is the
		// difference from the word of the program before.
		w.push_back((0x10u << 26) | (at << 16) | (9u << 11)); // mfc0 at, Count: the time the program took
		w.push_back(immediate(0x2B, a2, at, 4 * CountWord));
	}
	// Programs fall through into one another, and this single BREAK ends the whole chain.
	w.push_back(special(0x0D, 0, 0, 0));
	return chain;
}

// Returns an empty vector when loading fails or the run stops other than at the BREAK. A chain of
// no programs gives the same empty result.
std::vector<uint32_t> Run(const Chain& chain, const EeCpuProvider& provider)
{
	std::string error;
	Rig::ResetMachine();
	uint8_t* ram = eeMemory->mainRam;
	const size_t resultBytes = chain.programs * ResultWords * 4;
	// Words that no program stores then read as 0 under every provider. The mask turns the guest
	// address into a RAM offset: 0x80A00000 becomes 0xA00000.
	std::memset(ram + (ResultBase & 0x1FFFFFF), 0, resultBytes);
	std::memcpy(ram + (DataBase & 0x1FFFFFF), chain.data.data(), chain.data.size() * 4);
	std::vector<uint8_t> image(chain.code.size() * 4);
	std::memcpy(image.data(), chain.code.data(), image.size());
	if (!Rig::LoadFlat(image, CodeBase, error) || Rig::Run(provider, false, 0, 400000000).stop != Rig::Stop::Break)
		return {};
	std::vector<uint32_t> results(resultBytes / 4);
	std::memcpy(results.data(), ram + (ResultBase & 0x1FFFFFF), resultBytes);
	return results;
}
}
