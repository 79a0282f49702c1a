// Random IOP programs for the recompiler's differential test and its longer bench run.
#pragma once

#include "iop/IopCpu.h"
#include "iop/IopMemory.h"
#include "TestSupport/MipsEncoding.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace IopRandom
{
using MipsEncoding::immediate;
using MipsEncoding::jump;
using MipsEncoding::regimm;
using MipsEncoding::special;
constexpr uint32_t Nop = 0;

namespace Ops
{
enum : uint32_t
{
	OpJ = 2, OpJal = 3, OpBeq = 4, OpBne = 5, OpBlez = 6, OpBgtz = 7, OpAddi = 8, OpAddiu = 9,
	OpSlti = 10, OpSltiu = 11, OpAndi = 12, OpOri = 13, OpXori = 14, OpLui = 15,
	OpLb = 32, OpLh = 33, OpLwl = 34, OpLw = 35, OpLbu = 36, OpLhu = 37, OpLwr = 38,
	OpSb = 40, OpSh = 41, OpSwl = 42, OpSw = 43, OpSwr = 46,
};
}
using namespace Ops;

// Random programs: straight code, forward branches and jumps of every kind, register jumps (also
// to misaligned targets, read at the odd offset as the interpreter fetches, and into the last
// words of RAM) and short counted loops over every ALU, shift, multiply/divide, HI/LO,
// load/store (also across a page end), SYSCALL and BREAK form. Delay slots hold every plain form
// and sometimes a second branch; every form is also placed right after a block end. Each form
// emitted is recorded under its name (a slot's with "@slot", the first after a block end with
// "@after"). Stores stay in the data area: a store that patches the running block is left out.
// Misaligned LH, LHU, LW, SH and SW (reported and skipped) appear in every mode. The wide programs
// add the COP0 moves (writes to any register but Status and Cause), RFE and unimplemented words;
// a seed gives other programs there than in the standard mode. A program that ends in a BREAK
// (endsInBreak) has an exception handler at the vector (Status.BEV is clear) that clears the
// word at HandlerMark and returns after the faulting word: run with iopHaltAtBreak, the BREAK
// stops the run before the handler sees it.
class RandomProgram
{
public:
	explicit RandomProgram(uint32_t seed, std::set<std::string>* seen = nullptr, bool wide = false,
		bool endsInBreak = false)
		: m_rng(seed), m_seen(seen), m_wide(wide), m_endsInBreak(endsInBreak)
	{
	}

	static constexpr uint32_t HandlerMark = 0x0F00;

	static constexpr uint32_t RamEndCode = 0x1FFFE0;  // the last 32 bytes of RAM

	std::vector<uint32_t> Build(uint32_t base)
	{
		m_base = base;
		m_code.clear();
		m_pads.clear();
		emit(immediate(OpLui, 0, 28, 0x0008));  // r28: the data area at 0x00080000
		for (uint32_t r : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u,
				 20u, 21u, 22u, 23u, 24u, 25u, 31u})
		{
			const uint32_t v = value();
			emit(immediate(OpLui, 0, r, v >> 16));
			emit(immediate(OpOri, r, r, v & 0xffff));
		}
		const char* where = "";
		for (int item = 0; item < 120; ++item)
		{
			const uint32_t kind = pick(100);
			if (kind < 60)
			{
				plain(where);
				where = "";
				continue;
			}
			if (kind < 80)
				forwardBranch();
			else if (kind < 88)
				forwardJump();
			else if (kind < 93)
				registerJump();
			else
				loop();
			where = "@after";
		}
		const uint32_t end = here();
		m_end = end;
		if (m_endsInBreak)
			emit(special(0x0D, 0, 0, 0));
		else
			emit(jump(OpJ, end));
		emit(Nop);
		for (const Pad& p : m_padFixes)
			placePad(p);
		for (uint32_t i = 0; i < 6; ++i)
			m_ramEnd.push_back(plainWord(""));
		m_ramEnd.push_back(jump(OpJ, end));
		m_ramEnd.push_back(plainWord(""));
		return m_code;
	}

	uint32_t Data() { return static_cast<uint32_t>(m_rng()); }

	// A built program with its data, pads and RAM-end words; Load copies them into IOP RAM and
	// points the pc at the code.
	struct Image
	{
		std::vector<uint32_t> code, data, ramEnd, handler;
		std::vector<uint8_t> pads;

		void Load() const
		{
			copy(0x1000, code);
			std::memcpy(iopDmaPointer(0x1000 + uint32_t(code.size()) * 4), pads.data(), pads.size());
			copy(RamEndCode, ramEnd);
			copy(0x80000, data);
			if (!handler.empty())
			{
				copy(0x80, handler);
				copy(HandlerMark, {0xFFFFFFFFu});
			}
			iopRegs.pc = 0x1000;
		}

		static void copy(uint32_t address, const std::vector<uint32_t>& words)
		{
			std::memcpy(iopDmaPointer(address), words.data(), words.size() * 4);
		}
	};

	Image Make()
	{
		Image image;
		image.code = Build(0x1000);
		image.data.resize(0x2000 / 4);
		for (uint32_t& w : image.data)
			w = Data();
		image.pads = m_pads;
		image.ramEnd = m_ramEnd;
		if (m_endsInBreak)
		{
			// MFC0 r26, EPC; SW r0, HandlerMark(r0); ADDIU r26, r26, 4; JR r26; RFE (r26 is only
			// read right after the program loads it).
			image.handler = {(0x10u << 26) | (26u << 16) | (14u << 11), immediate(OpSw, 0, 0, HandlerMark),
				immediate(OpAddiu, 26, 26, 4), special(0x08, 26, 0, 0), (0x10u << 26) | (16u << 21) | 0x10};
		}
		return image;
	}
	// The landing pads of the misaligned jumps, after the code, and the words at RamEndCode.
	const std::vector<uint8_t>& Pads() const { return m_pads; }
	const std::vector<uint32_t>& RamEnd() const { return m_ramEnd; }

	static std::vector<std::string> FormNames(bool wide = false)
	{
		std::vector<std::string> names;
		for (const char* n : plainNames)
			for (const char* where : {"", "@slot", "@after"})
				names.push_back(std::string(n) + where);
		for (size_t k = 0; k < std::size(wideNames); ++k)
			if (wide || k < MisalignedForms)
				for (const char* where : {"", "@slot", "@after"})
					names.push_back(std::string(wideNames[k]) + where);
		for (const char* n : controlNames)
		{
			names.push_back(n);
			names.push_back(std::string(n) + "@slot");
		}
		for (const char* n : {"jump:odd1", "jump:odd2", "jump:odd3", "jump:ramend", "loop"})
			names.push_back(n);
		return names;
	}

private:
	struct Pad
	{
		size_t pairAt;
		uint32_t odd;
	};

	static constexpr const char* plainNames[] = {"ADD", "ADDU", "SUB", "SUBU", "AND", "OR", "XOR", "NOR", "SLT", "SLTU",
		"SLLV", "SRLV", "SRAV", "SLL", "SRL", "SRA", "ADDI", "ADDIU", "SLTI", "SLTIU", "ANDI", "ORI", "XORI", "LUI",
		"MULT", "MULTU", "DIV", "DIVU", "MFHI", "MFLO", "MTHI", "MTLO", "LB", "LH", "LW", "LBU", "LHU", "LWL", "LWR",
		"SB", "SH", "SW", "SWL", "SWR", "SYSCALL", "BREAK"};
	static constexpr const char* wideNames[] = {"LH:odd", "LHU:odd", "LW:odd", "SH:odd", "SW:odd", "MFC0", "CFC0",
		"MTC0", "CTC0", "RFE", "unimplemented"};
	static constexpr uint32_t MisalignedForms = 5;  // the first wide names, in every mode
	static constexpr const char* controlNames[] = {"BEQ", "BNE", "BLEZ", "BGTZ", "BLTZ", "BGEZ", "BLTZAL", "BGEZAL",
		"J", "JAL", "JR", "JALR"};

	std::mt19937 m_rng;
	std::set<std::string>* m_seen;
	bool m_wide;
	bool m_endsInBreak;
	std::vector<uint32_t> m_code;
	std::vector<uint8_t> m_pads;
	std::vector<uint32_t> m_ramEnd;
	std::vector<Pad> m_padFixes;
	uint32_t m_base = 0, m_end = 0;

	uint32_t pick(uint32_t n) { return static_cast<uint32_t>(m_rng() % n); }
	uint32_t here() const { return m_base + 4 * static_cast<uint32_t>(m_code.size()); }
	void emit(uint32_t w) { m_code.push_back(w); }
	void mark(const char* name, const char* where)
	{
		if (m_seen)
			m_seen->insert(std::string(name) + where);
	}
	uint32_t value()
	{
		static const uint32_t special[] = {0, 1, 0xffffffff, 0x80000000, 0x7fffffff, 0x8000, 0xffff, 31, 32};
		return pick(3) == 0 ? special[pick(9)] : static_cast<uint32_t>(m_rng());
	}
	// Registers a random instruction may write: not r28 (data base), r26 (jump targets), r27 (loop counter).
	uint32_t dest()
	{
		static const uint32_t regs[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
			22, 23, 24, 25, 31};
		return regs[pick(27)];
	}
	uint32_t src() { return pick(32); }

	// Data offsets from r28: anywhere in the first KB, or around the page end at 0x1000.
	uint32_t offset(uint32_t alignMask)
	{
		const uint32_t o = pick(2) ? pick(0x400) : 0xff0 + pick(0x20);
		return o & ~alignMask;
	}

	void plain(const char* where) { emit(plainWord(where)); }

	uint32_t plainWord(const char* where)
	{
		// SYSCALL and BREAK enter the exception vector's endless loop: rare.
		uint32_t k;
		if (pick(20) == 0)
		{
			k = 44 + pick(2);
			// A program that ends in a BREAK has no other outside delay slots: it would stop there.
			if (m_endsInBreak && std::string(where) != "@slot")
				k = 44;
		}
		else if ((k = pick(44 + (m_wide ? uint32_t(std::size(wideNames)) : MisalignedForms))) >= 44)
			return wideWord(k - 44, where);
		mark(plainNames[k], where);
		const uint32_t rs = src(), rt = src(), rd = dest(), sa = pick(32);
		const uint32_t imm = pick(4) == 0 ? value() & 0xffff : pick(0x10000);
		static const uint32_t rFuncts[] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2a, 0x2b, 0x04, 0x06, 0x07};
		static const uint32_t shifts[] = {0x00, 0x02, 0x03};
		static const uint32_t immOps[] = {OpAddi, OpAddiu, OpSlti, OpSltiu, OpAndi, OpOri, OpXori, OpLui};
		if (k < 13)
			return special(rFuncts[k], rs, rt, rd);
		if (k < 16)
			return special(shifts[k - 13], 0, rt, rd, sa);
		if (k < 24)
			return immediate(immOps[k - 16], rs, dest(), imm);
		if (k < 28)
			return special(0x18 + (k - 24), rs, rt, 0);  // MULT, MULTU, DIV, DIVU
		if (k < 32)
		{
			static const uint32_t hilo[] = {0x10, 0x12, 0x11, 0x13};  // MFHI, MFLO, MTHI, MTLO
			const uint32_t f = hilo[k - 28];
			return f == 0x10 || f == 0x12 ? special(f, 0, 0, rd) : special(f, rs, 0, 0);
		}
		if (k < 44)
		{
			static const uint32_t mem[] = {OpLb, OpLh, OpLw, OpLbu, OpLhu, OpLwl, OpLwr, OpSb, OpSh, OpSw, OpSwl, OpSwr};
			const uint32_t op = mem[k - 32];
			uint32_t align = 0;
			if (op == OpLh || op == OpLhu || op == OpSh)
				align = 1;
			else if (op == OpLw || op == OpSw)
				align = 3;
			return immediate(op, 28, op >= OpSb ? src() : dest(), offset(align));
		}
		return special(k == 44 ? 0x0C : 0x0D, 0, 0, 0);
	}

	uint32_t wideWord(uint32_t k, const char* where)
	{
		mark(wideNames[k], where);
		const uint32_t rd = dest();
		if (k < 5)
		{
			static const uint32_t ops[] = {OpLh, OpLhu, OpLw, OpSh, OpSw};
			const uint32_t odd = k == 2 || k == 4 ? 1 + pick(3) : 1 + 2 * pick(2);
			return immediate(ops[k], 28, k < 3 ? rd : src(), (offset(3) & ~3u) | odd);
		}
		// Any COP0 register is read; writes leave Status and Cause alone.
		static const uint32_t moved[] = {3, 5, 6, 7, 8, 9, 10, 11, 14, 15, 20, 31};
		const uint32_t cop0 = 0x10u << 26;
		switch (k)
		{
			case 5: return cop0 | (rd << 16) | (pick(32) << 11);
			case 6: return cop0 | (2u << 21) | (rd << 16) | (pick(32) << 11);
			case 7: return cop0 | (4u << 21) | (src() << 16) | (moved[pick(std::size(moved))] << 11);
			case 8: return cop0 | (6u << 21) | (src() << 16) | (moved[pick(std::size(moved))] << 11);
			case 9: return cop0 | (16u << 21) | (m_rng() & 0x1FFFFF);
			default:
			{
				static const uint32_t words[] = {18u << 26, 17u << 26, 19u << 26, 50u << 26, 58u << 26, special(0x01, 0, 0, 0),
					special(0x14, 0, 0, 0)};
				return words[pick(std::size(words))] | (m_rng() & 0x03FFFFC0);
			}
		}
	}

	// A branch or jump word at pc towards target (forward); r26 already holds target for JR/JALR.
	uint32_t controlWord(uint32_t k, uint32_t pc, uint32_t target)
	{
		const uint32_t offset = (target - (pc + 4)) / 4;
		static const uint32_t regimmSlots[] = {0, 1, 16, 17};
		if (k < 4)
			return immediate(OpBeq + k, src(), k < 2 ? src() : 0, offset);
		if (k < 8)
			return regimm(regimmSlots[k - 4], src(), offset);
		if (k < 10)
			return jump(k == 8 ? OpJ : OpJal, target);
		return k == 10 ? special(0x08, 26, 0, 0) : special(0x09, 26, 0, pick(2) ? 31 : dest());
	}

	// The delay slot at here(): a plain form, or (one time in five) a second branch to a target
	// among the skip words that follow, with the first of them as its own slot.
	void slot(uint32_t& skip, uint32_t innerKind, uint32_t innerTarget)
	{
		if (innerKind == ~0u)
		{
			plain("@slot");
			return;
		}
		mark(controlNames[innerKind], "@slot");
		emit(controlWord(innerKind, here(), innerTarget));
		plain("@slot");
		if (skip)
			--skip;
	}

	// Chooses a second branch for the slot of a branch at pc with skip words after its slot; for a
	// register jump it loads r26 (unless the outer one already did).
	uint32_t innerBranch(uint32_t pc, uint32_t skip, bool outerLoadsR26, uint32_t& target, uint32_t& kind)
	{
		kind = ~0u;
		if (skip == 0 || pick(5) != 0)
			return pc;
		kind = pick(12);
		target = pc + 8 + 4 * pick(skip + 1);
		if (kind >= 10 && !outerLoadsR26)
		{
			emit(immediate(OpLui, 0, 26, target >> 16));
			emit(immediate(OpOri, 26, 26, target & 0xffff));
			pc += 8;
			target += 8;
		}
		return pc;
	}

	void forwardBranch()
	{
		uint32_t skip = pick(4);
		const uint32_t rs = src(), rt = src();
		static const uint32_t regimmSlots[] = {0, 1, 16, 17};
		const uint32_t k = pick(8);
		uint32_t innerTarget = 0, innerKind;
		innerBranch(here(), skip, false, innerTarget, innerKind);
		mark(controlNames[k], "");
		if (k < 4)
			emit(immediate(OpBeq + k, rs, k < 2 ? rt : 0, skip + 1));
		else
			emit(regimm(regimmSlots[k - 4], rs, skip + 1));
		slot(skip, innerKind, innerTarget);
		for (uint32_t i = 0; i < skip; ++i)
			plain("");
	}

	void forwardJump()
	{
		uint32_t skip = pick(3);
		uint32_t innerTarget = 0, innerKind;
		innerBranch(here(), skip, false, innerTarget, innerKind);
		const uint32_t target = here() + 8 + 4 * skip;
		const bool j = pick(2);
		mark(j ? "J" : "JAL", "");
		emit(jump(j ? OpJ : OpJal, target));
		slot(skip, innerKind, innerTarget);
		for (uint32_t i = 0; i < skip; ++i)
			plain("");
	}

	void registerJump()
	{
		uint32_t skip = pick(3);
		const uint32_t target = here() + 16 + 4 * skip;
		const size_t pair = m_code.size();
		emit(immediate(OpLui, 0, 26, target >> 16));
		emit(immediate(OpOri, 26, 26, target & 0xffff));
		const uint32_t where = pick(8);
		if (where < 3)
		{
			// The pad holds a J to the program's end at an odd offset.
			m_padFixes.push_back({pair, 1 + where});
			mark(where == 0 ? "jump:odd1" : where == 1 ? "jump:odd2" : "jump:odd3", "");
		}
		else if (where == 3)
		{
			const uint32_t address = RamEndCode + 4 * pick(7);
			m_code[pair] = immediate(OpLui, 0, 26, address >> 16);
			m_code[pair + 1] = immediate(OpOri, 26, 26, address & 0xffff);
			mark("jump:ramend", "");
		}
		uint32_t innerTarget = 0, innerKind;
		innerBranch(here(), skip, true, innerTarget, innerKind);
		if (innerKind >= 10 && innerKind != ~0u)
			innerKind = pick(10);  // r26 holds the outer target
		const bool jr = pick(2);
		mark(jr ? "JR" : "JALR", "");
		emit(jr ? special(0x08, 26, 0, 0) : special(0x09, 26, 0, pick(2) ? 31 : dest()));
		slot(skip, innerKind, innerTarget);
		for (uint32_t i = 0; i < skip; ++i)
			plain("");
	}

	void placePad(const Pad& p)
	{
		const uint32_t padAddress = m_base + 4 * static_cast<uint32_t>(m_code.size()) + static_cast<uint32_t>(m_pads.size());
		const uint32_t words[2] = {jump(OpJ, m_end), plainWord("")};
		const size_t at = m_pads.size();
		m_pads.resize(at + 12, 0);
		std::memcpy(&m_pads[at + p.odd], words, 8);
		const uint32_t target = padAddress + p.odd;
		m_code[p.pairAt] = immediate(OpLui, 0, 26, target >> 16);
		m_code[p.pairAt + 1] = immediate(OpOri, 26, 26, target & 0xffff);
	}

	void loop()
	{
		mark("loop", "");
		emit(immediate(OpOri, 0, 27, 1 + pick(5)));
		const uint32_t top = here();
		const uint32_t body = 1 + pick(6);
		for (uint32_t i = 0; i < body; ++i)
			plain("");
		emit(immediate(OpAddiu, 27, 27, 0xffff));
		const uint32_t branch = here();
		emit(immediate(OpBne, 27, 0, (top - (branch + 4)) / 4));
		plain("@slot");
	}
};

}
