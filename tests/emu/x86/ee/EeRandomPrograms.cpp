// The random EE program generator and its two-provider run.
//
// A program is a row of segments at CodeBase: plain forms, then a block end (a branch, jump,
// ERET, a counted backward loop, or none) whose targets all lie further on, so every program
// ends at its closing BREAK or in the exception handler, which copies Cause, EPC and BadVAddr to
// k0, k1 and sp and breaks. Delay slots hold plain forms and sometimes a second branch. Words
// that never run follow the closing BREAK (the block scan compiles them), with the landing pads
// of misaligned jumps: the instruction bytes at an odd offset, read as the interpreter fetches.
//
// Left out, as the recompiler is allowed to differ there: the overflow-trapping ADD, ADDI, SUB,
// DADD, DADDI and DSUB (no integer-overflow exception), misaligned addresses of the aligned load
// and store forms (no address-error exception) and reserved words (no reserved-instruction
// exception). Stores only reach the data area: a store that patches the running block needs the
// console's cache flush. COP0 moves are left out (Count follows each provider's cycle model), as
// are the VU0 transfers (their registers are not in the dump).
#include "EeRandomPrograms.h"

#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"
#include "memory/Memory.h"
#include "Rig.h"
#include "TestSupport/MipsEncoding.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

namespace EeRandomPrograms
{
namespace
{
using namespace MipsEncoding;

enum Reg : uint32_t
{
	zero, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
	s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra
};

constexpr uint32_t CodeBase = 0x00100000;
constexpr uint32_t CodeBytes = 0x10000;
constexpr uint32_t DataBase = 0x00180000;
constexpr uint32_t DataBytes = 0x10000;
constexpr uint32_t DataMid = DataBase + DataBytes / 2; // in s6
constexpr uint32_t RamEndCode = 0x01FFFFE0;            // the last 32 bytes of main RAM
constexpr uint32_t HandlerVectors[] = {0x80000000, 0x80000180, 0x80000200};

constexpr uint32_t DataReg = s6, LoopReg = fp, TargetReg = t9, SlotTargetReg = t8;

bool writable(uint32_t r)
{
	return r != DataReg && r != LoopReg && r != TargetReg && r != SlotTargetReg && r != k0 && r != k1 && r != sp;
}

enum class Kind
{
	Reg,      // rs, rt, rd (and sa outside the MMI sub-tables) random
	Imm,      // rt := f(rs, imm)
	RegimmImm, // rs, imm (MTSAB, MTSAH)
	Load,
	Store,
	FpuMove,  // MTC1, MFC1, CTC1, CFC1, MOV.S
	Trap,     // raises an exception when its condition holds
	Terminal, // SYSCALL, BREAK: always an exception in a slot, a stop elsewhere
};

struct Form
{
	std::string name;
	uint32_t word;
	Kind kind;
	uint32_t width = 0;     // loads and stores: bytes; 0 for the unaligned forms
	bool fixedSa = false;   // the sa field selects the instruction
};

enum class Control
{
	Branch2, Branch1, Regimm, J, Jal, Jr, Jalr, Bc0, Bc1, Bc2, Eret
};

struct ControlForm
{
	std::string name;
	uint32_t word;
	Control kind;
};

const std::vector<std::string> excludedNames = {
	"ADD", "ADDI", "SUB", "DADD", "DADDI", "DSUB", "JR", "JALR", "SYSCALL", "BREAK",
};

bool excluded(const std::string& name)
{
	if (name.find("Unknown") != std::string::npos)
		return true;
	for (const std::string& e : excludedNames)
		if (name == e)
			return true;
	return false;
}

std::string mnemonic(uint32_t word)
{
	return eeDecodeOpcode(word)->mnemonic;
}

std::vector<Form> buildForms()
{
	std::vector<Form> out;
	auto add = [&](uint32_t word, Kind kind, bool fixedSa = false) {
		const std::string name = mnemonic(word);
		if (excluded(name))
			return;
		const bool trap = name[0] == 'T';
		out.push_back({name, word, trap ? Kind::Trap : kind, 0, fixedSa});
	};
	for (uint32_t f = 0; f < 64; f++)
		add(special(f, 0, 0, 0), Kind::Reg);
	for (uint32_t f = 0; f < 64; f++)
	{
		const uint32_t word = (0x1Cu << 26) | f;
		if (f == 0x08 || f == 0x09 || f == 0x28 || f == 0x29)
			for (uint32_t sa = 0; sa < 32; sa++)
				add(word | (sa << 6), Kind::Reg, true);
		else
			add(word, Kind::Reg);
	}
	for (uint32_t op : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x0Eu, 0x0Fu, 0x19u})
		add(op << 26, Kind::Imm);
	for (uint32_t rt : {8u, 9u, 10u, 11u, 12u, 14u})
		add(regimm(rt, 0, 0), Kind::Trap);
	for (uint32_t rt : {24u, 25u})
		add(regimm(rt, 0, 0), Kind::RegimmImm);
	struct Access
	{
		uint32_t op, width;
		bool store;
	};
	const Access accesses[] = {{0x20, 1, false}, {0x24, 1, false}, {0x21, 2, false}, {0x25, 2, false},
		{0x23, 4, false}, {0x27, 4, false}, {0x37, 8, false}, {0x1E, 16, false}, {0x22, 0, false},
		{0x26, 0, false}, {0x1A, 0, false}, {0x1B, 0, false}, {0x31, 4, false}, {0x28, 1, true},
		{0x29, 2, true}, {0x2B, 4, true}, {0x3F, 8, true}, {0x1F, 16, true}, {0x2A, 0, true}, {0x2E, 0, true},
		{0x2C, 0, true}, {0x2D, 0, true}, {0x39, 4, true}};
	for (const Access& a : accesses)
	{
		Form f{mnemonic(a.op << 26), a.op << 26, a.store ? Kind::Store : Kind::Load, a.width};
		out.push_back(f);
	}
	for (uint32_t rs : {0u, 2u, 4u, 6u})
		out.push_back({mnemonic((0x11u << 26) | (rs << 21)), (0x11u << 26) | (rs << 21), Kind::FpuMove});
	out.push_back({"MOV_S", 0x46000006, Kind::FpuMove});
	out.push_back({"PREF", 0x33u << 26, Kind::Imm});
	out.push_back({"SYSCALL", special(0x0C, 0, 0, 0), Kind::Terminal});
	out.push_back({"BREAK", special(0x0D, 0, 0, 0), Kind::Terminal});
	return out;
}

std::vector<ControlForm> buildControls()
{
	std::vector<ControlForm> out;
	for (uint32_t op : {4u, 5u, 20u, 21u})
		out.push_back({mnemonic(op << 26), op << 26, Control::Branch2});
	for (uint32_t op : {6u, 7u, 22u, 23u})
		out.push_back({mnemonic(op << 26), op << 26, Control::Branch1});
	for (uint32_t rt : {0u, 1u, 2u, 3u, 16u, 17u, 18u, 19u})
		out.push_back({mnemonic(regimm(rt, 0, 0)), regimm(rt, 0, 0), Control::Regimm});
	out.push_back({"J", 2u << 26, Control::J});
	out.push_back({"JAL", 3u << 26, Control::Jal});
	out.push_back({"JR", special(8, 0, 0, 0), Control::Jr});
	out.push_back({"JALR", special(9, 0, 0, 0), Control::Jalr});
	const char* suffix[] = {"F", "T", "FL", "TL"};
	for (uint32_t rt = 0; rt < 4; rt++)
	{
		out.push_back({std::string("BC0") + suffix[rt], (0x10u << 26) | (8u << 21) | (rt << 16), Control::Bc0});
		out.push_back({std::string("BC1") + suffix[rt], (0x11u << 26) | (8u << 21) | (rt << 16), Control::Bc1});
		out.push_back({std::string("BC2") + suffix[rt], (0x12u << 26) | (8u << 21) | (rt << 16), Control::Bc2});
	}
	out.push_back({"ERET", 0x42000018, Control::Eret});
	return out;
}

const std::vector<Form>& forms()
{
	static const std::vector<Form> f = buildForms();
	return f;
}

const std::vector<ControlForm>& controls()
{
	static const std::vector<ControlForm> c = buildControls();
	return c;
}

const char* const jumpTargets[] = {"jump:odd1", "jump:odd2", "jump:odd3", "jump:kseg3", "jump:top", "jump:ramend"};
const char* const loopName = "loop";

// A label: the start of segment `segment`, up to `offset` words in.
struct Label
{
	uint32_t segment;
	uint32_t offset;
};

enum class FixKind
{
	Branch, // 16-bit word offset from the word after
	Jump,   // J-format index
	Pair,   // LUI / ORI of the address (the ORI follows)
	Pad,    // LUI / ORI of a landing pad's address plus an odd byte offset
};

struct Fix
{
	size_t at;
	FixKind kind;
	Label label;
	uint32_t pad = 0, odd = 0;
};

class Generator
{
public:
	Generator(uint32_t seed, std::set<std::string>& seen) : rng(seed), seen(seen) {}

	std::vector<uint32_t> code;
	std::vector<uint32_t> ramEnd; // at RamEndCode
	std::vector<uint8_t> pads;    // after the code's words
	std::mt19937 rng;

	void Build()
	{
		segmentCount = 3 + uniform(10);
		for (current = 0; current < segmentCount; current++)
		{
			starts.push_back(code.size());
			const bool after = current > 0;
			const uint32_t n = uniform(8);
			for (uint32_t i = 0; i < n; i++)
				emitPlain(i == 0 && after ? "@after" : "");
			bodyEnds.push_back(code.size());
			const uint32_t end = uniform(12);
			if (end < 8)
				emitControl();
			else if (end < 9)
				emitLoop();
		}
		starts.push_back(code.size());
		bodyEnds.push_back(code.size());
		code.push_back(special(0x0D, 0, 0, 0));
		// Never run: compiled with the closing block.
		for (uint32_t i = uniform(4); i > 0; i--)
			code.push_back(uniform(3) == 0 ? pickControl().word : uint32_t(rng()));
		buildRamEnd();
		resolve();
	}

private:
	std::set<std::string>& seen;
	uint32_t segmentCount = 0, current = 0;
	std::vector<size_t> starts;
	std::vector<size_t> bodyEnds; // where the words a block end needs (its target register) start
	std::vector<Fix> fixes;
	struct PadRequest
	{
		size_t pairAt;
		uint32_t odd;
		Label label;
	};
	std::vector<PadRequest> padRequests;

	uint32_t uniform(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
	uint32_t reg() { return uniform(32); }
	uint32_t destination()
	{
		for (;;)
		{
			const uint32_t r = reg();
			if (writable(r))
				return r;
		}
	}

	void mark(const std::string& name, const char* where) { seen.insert(name + where); }

	Label forward()
	{
		const uint32_t segment = current + 1 + uniform(segmentCount - current);
		return {segment, uniform(3) == 0 ? uniform(3) : 0};
	}

	uint32_t offsetFor(uint32_t width)
	{
		uint32_t address;
		if (uniform(3) == 0)
		{
			// Around a page end.
			const uint32_t pageEnd = DataBase + 0x1000 * (1 + uniform(DataBytes / 0x1000 - 1));
			address = pageEnd - 16 + uniform(32);
		}
		else
			address = DataBase + 16 + uniform(DataBytes - 32);
		if (width)
			address &= ~(width - 1);
		return (address - DataMid) & 0xFFFF;
	}

	uint32_t fill(const Form& f)
	{
		uint32_t w = f.word;
		switch (f.kind)
		{
			case Kind::Reg:
			case Kind::Trap:
				if (f.word >> 26 == 1)
					return w | (reg() << 21) | uint32_t(rng() & 0xFFFF);
				w |= (reg() << 21) | (reg() << 16) | (destination() << 11);
				if (!f.fixedSa)
					w |= uniform(32) << 6;
				return w;
			case Kind::Imm:
			{
				const uint32_t imm = uniform(4) == 0 ? uint32_t(int32_t(int16_t(uniform(9) - 4))) : uint32_t(rng());
				return w | (reg() << 21) | (destination() << 16) | (imm & 0xFFFF);
			}
			case Kind::RegimmImm: return w | (reg() << 21) | (rng() & 0xFFFF);
			case Kind::Load:
			case Kind::Store:
			{
				const uint32_t op = w >> 26;
				const bool fpu = op == 0x31 || op == 0x39;
				const uint32_t rt = (f.kind == Kind::Load && !fpu) ? destination() : reg();
				return w | (DataReg << 21) | (rt << 16) | offsetFor(f.width);
			}
			case Kind::FpuMove:
			{
				if (f.name == "MOV_S")
					return w | (reg() << 11) | (reg() << 6);
				const uint32_t rs = (w >> 21) & 31;
				const bool control = rs == 2 || rs == 6;
				const uint32_t rt = (rs == 0 || rs == 2) ? destination() : reg();
				return w | (rt << 16) | ((control ? 31 : reg()) << 11);
			}
			case Kind::Terminal: return w;
		}
		return w;
	}

	// Any plain form; traps and the two exceptions are rare.
	const Form& pickPlain()
	{
		for (;;)
		{
			const Form& f = forms()[uniform(uint32_t(forms().size()))];
			if ((f.kind != Kind::Trap && f.kind != Kind::Terminal) || uniform(8) == 0)
				return f;
		}
	}

	void emitPlain(const char* where)
	{
		const Form& f = pickPlain();
		mark(f.name, where);
		code.push_back(fill(f));
	}

	const ControlForm& pickControl() { return controls()[uniform(uint32_t(controls().size()))]; }

	// The register a JR, JALR or ERET takes its target from, loaded before the branch.
	void loadTarget(uint32_t r, const Label& label, bool odd)
	{
		const size_t at = code.size();
		code.push_back(immediate(0x0F, 0, r, 0));
		code.push_back(immediate(0x0D, r, r, 0));
		if (odd)
		{
			const uint32_t k = 1 + uniform(3);
			seen.insert(jumpTargets[k - 1]);
			padRequests.push_back({at, k, label});
		}
		else
			fixes.push_back({at, FixKind::Pair, label});
	}

	void loadAbsolute(uint32_t r, uint32_t address)
	{
		code.push_back(immediate(0x0F, 0, r, address >> 16));
		code.push_back(immediate(0x0D, r, r, address & 0xFFFF));
	}

	// Prepares what a control form needs before the words of its branch: the target register or
	// EPC; returns the target.
	Label prepare(const ControlForm& c, uint32_t r)
	{
		const Label label = forward();
		if (c.kind == Control::Jr || c.kind == Control::Jalr)
		{
			const uint32_t kind = uniform(16);
			if (kind < 3)
				loadTarget(r, label, true);
			else if (kind == 3)
			{
				seen.insert("jump:kseg3");
				loadAbsolute(r, 0xFFFFFF00 + 4 * uniform(32));
			}
			else if (kind == 4)
			{
				seen.insert("jump:top");
				loadAbsolute(r, 0xFFFFFFF8);
			}
			else if (kind == 5)
			{
				seen.insert("jump:ramend");
				loadAbsolute(r, RamEndCode + 4 * uniform(7));
			}
			else
				loadTarget(r, label, false);
		}
		else if (c.kind == Control::Eret)
		{
			loadTarget(r, label, false);
			code.push_back((0x10u << 26) | (4u << 21) | (r << 16) | (14u << 11)); // mtc0 r, EPC
		}
		return label;
	}

	uint32_t controlWord(const ControlForm& c, uint32_t r)
	{
		switch (c.kind)
		{
			case Control::Branch2: return c.word | (reg() << 21) | (reg() << 16);
			case Control::Branch1:
			case Control::Regimm: return c.word | (reg() << 21);
			case Control::Jr: return c.word | (r << 21);
			case Control::Jalr: return c.word | (r << 21) | ((uniform(2) ? ra : destination()) << 11);
			default: return c.word;
		}
	}

	void addBranchFix(const ControlForm& c, const Label& label)
	{
		if (c.kind == Control::J || c.kind == Control::Jal)
			fixes.push_back({code.size() - 1, FixKind::Jump, label});
		else if (c.kind != Control::Jr && c.kind != Control::Jalr && c.kind != Control::Eret)
			fixes.push_back({code.size() - 1, FixKind::Branch, label});
	}

	// A block end; its delay slot holds a plain form or sometimes a second branch.
	void emitControl()
	{
		const ControlForm& c = pickControl();
		mark(c.name, "");
		const bool nested = c.kind != Control::Eret && uniform(5) == 0;
		const ControlForm* inner = nested ? &pickControl() : nullptr;
		const Label label = prepare(c, TargetReg);
		const Label innerLabel = inner ? prepare(*inner, SlotTargetReg) : Label{};
		code.push_back(controlWord(c, TargetReg));
		addBranchFix(c, label);
		if (c.kind == Control::Eret)
			return;
		if (inner)
		{
			mark(inner->name, "@slot");
			code.push_back(controlWord(*inner, SlotTargetReg));
			addBranchFix(*inner, innerLabel);
			if (inner->kind != Control::Eret)
				emitPlain("@slot");
		}
		else
			emitPlain("@slot");
	}

	// ori fp, zero, n; body; addiu fp, fp, -1; bgtz fp, body; slot.
	void emitLoop()
	{
		seen.insert(loopName);
		code.push_back(immediate(0x0D, zero, LoopReg, 1 + uniform(4)));
		const size_t body = code.size();
		for (uint32_t i = 1 + uniform(5); i > 0; i--)
			emitPlain("");
		code.push_back(immediate(0x09, LoopReg, LoopReg, 0xFFFF));
		const int32_t back = int32_t(body) - int32_t(code.size() + 1);
		code.push_back(immediate(0x07, LoopReg, 0, uint32_t(back)));
		emitPlain("@slot");
	}

	// Plain forms in the last words of main RAM, left by a J to the closing BREAK in the
	// second-last word.
	void buildRamEnd()
	{
		for (uint32_t i = 0; i < 8; i++)
			ramEnd.push_back(fill(pickPlain()));
		ramEnd[6] = jump(2, CodeBase + uint32_t(starts.back()) * 4);
	}

	// A target inside a segment stays in its plain forms, so no jump skips the loading of a
	// target register.
	uint32_t address(const Label& label) const
	{
		const size_t start = starts[label.segment];
		const size_t word = std::min(start + label.offset, bodyEnds[label.segment]);
		return CodeBase + uint32_t(word) * 4;
	}

	void setPair(size_t at, uint32_t value)
	{
		code[at] = (code[at] & 0xFFFF0000) | (value >> 16);
		code[at + 1] = (code[at + 1] & 0xFFFF0000) | (value & 0xFFFF);
	}

	void resolve()
	{
		for (const Fix& f : fixes)
		{
			const uint32_t target = address(f.label);
			const uint32_t pc = CodeBase + uint32_t(f.at) * 4;
			if (f.kind == FixKind::Branch)
				code[f.at] = (code[f.at] & 0xFFFF0000) | (((target - pc - 4) >> 2) & 0xFFFF);
			else if (f.kind == FixKind::Jump)
				code[f.at] = (code[f.at] & 0xFC000000) | ((target >> 2) & 0x03FFFFFF);
			else
				setPair(f.at, target);
		}
		// Landing pads: a J to the label read at the odd offset, then a plain register form.
		uint32_t padAddress = CodeBase + uint32_t(code.size()) * 4;
		for (const PadRequest& p : padRequests)
		{
			const uint32_t jumpWord = jump(2, address(p.label));
			const Form* slot;
			do
				slot = &pickPlain();
			while (slot->kind != Kind::Reg);
			const uint32_t words[2] = {jumpWord, fill(*slot)};
			const size_t base = pads.size();
			pads.resize(base + 12, 0);
			std::memcpy(&pads[base + p.odd], words, 8);
			setPair(p.pairAt, padAddress + p.odd);
			padAddress += 12;
		}
	}
};

struct Outcome
{
	Rig::Stop stop;
	std::string registers;
	std::vector<uint8_t> data;
};

uint64_t randomValue(std::mt19937& rng)
{
	static const uint64_t specials[] = {0, 1, 2, 0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF80000000ull,
		0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0x00000000FFFFFFFFull, 0x8000, 0x7FFF, 0xFFFF, 31, 32, 63};
	if (rng() % 3 == 0)
		return specials[rng() % (sizeof(specials) / sizeof(specials[0]))];
	return (uint64_t(rng()) << 32) | rng();
}

struct Start
{
	uint64_t gpr[32][2];
	uint64_t hi[2], lo[2];
	uint32_t fpr[32];
	uint32_t fcr31;
	std::vector<uint8_t> data;
};

Start makeStart(std::mt19937& rng)
{
	Start s{};
	for (int i = 1; i < 32; i++)
		for (int h = 0; h < 2; h++)
			s.gpr[i][h] = randomValue(rng);
	s.gpr[DataReg][0] = DataMid;
	s.gpr[DataReg][1] = 0;
	for (uint32_t r : {LoopReg, TargetReg, SlotTargetReg, uint32_t(k0), uint32_t(k1), uint32_t(sp)})
		s.gpr[r][0] = s.gpr[r][1] = 0;
	for (int h = 0; h < 2; h++)
	{
		s.hi[h] = randomValue(rng);
		s.lo[h] = randomValue(rng);
	}
	for (uint32_t& f : s.fpr)
		f = rng();
	s.fcr31 = 0x01000001 | ((rng() & 1) << 23);
	s.data.resize(DataBytes);
	for (uint8_t& b : s.data)
		b = uint8_t(rng());
	return s;
}

uint8_t* ramAt(uint32_t address)
{
	return Rig::RamPointer(address, 4);
}

void copyWords(uint32_t address, const std::vector<uint32_t>& words)
{
	std::memcpy(Rig::RamPointer(address, uint32_t(words.size() * 4)), words.data(), words.size() * 4);
}

Outcome runOnce(const Generator& g, const Start& s, const EeCpuProvider& provider)
{
	std::string error;
	Rig::ResetMachine();
	std::vector<uint8_t> image(g.code.size() * 4 + g.pads.size());
	std::memcpy(image.data(), g.code.data(), g.code.size() * 4);
	std::memcpy(image.data() + g.code.size() * 4, g.pads.data(), g.pads.size());
	std::memset(Rig::RamPointer(CodeBase, CodeBytes), 0, CodeBytes);
	Rig::LoadFlat(image, CodeBase, error);
	const std::vector<uint32_t> handler = {
		(0x10u << 26) | (k0 << 16) | (13u << 11), // mfc0 k0, Cause
		(0x10u << 26) | (k1 << 16) | (14u << 11), // mfc0 k1, EPC
		(0x10u << 26) | (sp << 16) | (8u << 11),  // mfc0 sp, BadVAddr
		special(0x0D, 0, 0, 0)};
	for (uint32_t v : HandlerVectors)
		copyWords(v, handler);
	copyWords(RamEndCode, g.ramEnd);
	std::memcpy(ramAt(DataBase), s.data.data(), DataBytes);
	for (int i = 0; i < 32; i++)
	{
		cpuRegs.GPR[i].ud[0] = s.gpr[i][0];
		cpuRegs.GPR[i].ud[1] = s.gpr[i][1];
	}
	cpuRegs.HI.ud[0] = s.hi[0];
	cpuRegs.HI.ud[1] = s.hi[1];
	cpuRegs.LO.ud[0] = s.lo[0];
	cpuRegs.LO.ud[1] = s.lo[1];
	cpuRegs.sa = 0;
	for (int i = 0; i < 32; i++)
		cop1Regs.fpr[i].u = s.fpr[i];
	cop1Regs.fcr[31] = s.fcr31;
	// Exceptions go to the handler vectors at 0x80000000; interrupts stay off. With dual issue
	// on, the recompiler charges the interpreter's costs.
	cpuRegs.CP0[Cop0::Status] = 0x70000000;
	cpuRegs.CP0[Cop0::Config] |= 1u << 18;
	cpuRegs.pc = CodeBase;
	const Rig::RunResult r = Rig::Run(provider, false, 0, &provider == &eeRecCpu ? 2000000 : 200000);
	const uint8_t* data = ramAt(DataBase);
	char timing[80];
	std::snprintf(timing, sizeof(timing), "cycle=%08x\neighths=%x\nCount=%08x\n", cpuRegs.cycle, eeInterpBlockCycles,
		cpuRegs.CP0[Cop0::Count]);
	return {r.stop, Rig::DumpRegisters() + timing, std::vector<uint8_t>(data, data + DataBytes)};
}

std::string describe(uint32_t index, const Generator& g, const Outcome& interp, const Outcome& rec)
{
	std::ostringstream out;
	out << "program " << index << ":";
	std::istringstream a(interp.registers), b(rec.registers);
	for (std::string la, lb; std::getline(a, la) && std::getline(b, lb);)
		if (la != lb)
			out << " interp " << la << " rec " << lb << ";";
	if (interp.stop != rec.stop)
		out << " stops differ (" << int(interp.stop) << " / " << int(rec.stop) << ");";
	for (uint32_t i = 0; i < DataBytes; i++)
		if (interp.data[i] != rec.data[i])
		{
			out << " data differs first at 0x" << std::hex << DataBase + i << std::dec << ";";
			break;
		}
	out << "\n  code at 0x" << std::hex << CodeBase << ":";
	for (uint32_t w : g.code)
		out << " " << w;
	out << "\n  RAM end:";
	for (uint32_t w : g.ramEnd)
		out << " " << w;
	return out.str();
}
}

std::vector<std::string> FormNames()
{
	std::vector<std::string> names;
	for (const Form& f : forms())
	{
		names.push_back(f.name);
		names.push_back(f.name + "@slot");
		names.push_back(f.name + "@after");
	}
	for (const ControlForm& c : controls())
	{
		names.push_back(c.name);
		if (c.kind != Control::Eret)
			names.push_back(c.name + "@slot");
	}
	for (const char* t : jumpTargets)
		names.push_back(t);
	names.push_back(loopName);
	return names;
}

Summary Run(uint32_t seed, uint32_t first, uint32_t count)
{
	Summary summary;
	for (uint32_t i = first; i < first + count; i++)
	{
		std::seed_seq seq{seed, i};
		std::mt19937 rng(seq);
		Generator g(rng(), summary.formsSeen);
		g.Build();
		const Start start = makeStart(g.rng);
		const Outcome interp = runOnce(g, start, eeInterpCpu);
		const Outcome rec = runOnce(g, start, eeRecCpu);
		summary.programs++;
		if (interp.stop == Rig::Stop::Budget || interp.stop != rec.stop || interp.registers != rec.registers ||
			interp.data != rec.data)
		{
			summary.mismatches++;
			if (summary.reports.size() < 5)
				summary.reports.push_back(describe(i, g, interp, rec));
		}
	}
	return summary;
}
}
