// The random EE program generator and its two-provider run.
//
// A program is a row of segments at CodeBase: plain forms, then a block end (a branch, jump,
// ERET, a counted backward loop, or none) whose targets all lie further on, so every program
// ends at its closing BREAK or in the exception handler, which copies Cause, EPC and BadVAddr to
// k0, k1 and sp and breaks. Delay slots hold plain forms and sometimes a second branch. Words
// that never run follow the closing BREAK (the block scan compiles them), with the landing pads
// of misaligned jumps (bytes at an odd offset that a fetch never reads: it takes the address
// error). A segment may patch a word ahead of it in its own straight-line run, or the delay slot
// of its closing branch, and flush it the console's way (CACHE IHIN, SYNC.P; through kuseg with
// DHWOIN and SYNC.L first): the patched word runs in its new form.
//
// Left out of the standard mode: the overflow-trapping ADD, ADDI, SUB, DADD, DADDI and DSUB,
// reserved words, COP0 moves and the VU0 transfers (their registers are not in its dump). Left
// out of every mode: stores that reach the code without the flush (whose result the console
// leaves open).
//
// The wide mode adds, as every engine must leave the interpreter's machine there as well: the
// overflow-trapping forms; every load and store also from a base in the unmapped user segment
// (reads of nothing, writes dropped), in the null space or on a bus whose pages miss the TLB
// (reported and skipped); LQC2, SQC2, the VU0 transfers (CTC2 to VI registers and the flags only) and the
// macro operations, VCALLMS and VCALLMSR running a short micro program at 0, from random VU0
// registers that the dump holds; the COP0 moves of the timer, the exception registers and the
// identification registers, EI and DI; reserved words; the FPU's arithmetic, compares and
// conversions; a third of the programs with the timer interrupt enabled, to come a few hundred
// cycles in; TLB writes that map the unmapped pages of the far accesses onto the data area; code
// under the TLB: a routine called through a page of kuseg, of the segments at 0x20000000,
// 0x30000000 and 0x40000000 or of kseg2 or kseg3, mapped onto one physical page, then another,
// then the first again (each holding other words). Its programs differ from the standard mode's
// for the same seed.
//
// The misaligned mode adds to the wide mode misaligned addresses of LH, LHU, LW, LWU, LD, SH, SW,
// SD, LWC1 and SWC1 (the address error that the run logs and goes on after, the FPU's line), also
// in delay slots, and accesses from a base the block knows (gp, set by one LUI to the data area in
// kuseg or kseg0); a quarter of the delay slots hold a faulting access (misaligned, or a TLB
// miss), which keeps its branch. Both runs' error lines are compared with the registers and the
// data.
#include "EeRandomPrograms.h"

#include "debug/R5900Disasm.h"
#include "x86/ee/iR5900.h"
#include "x86/microVU/MicroVu.h"
#include "ee/R5900.h"
#include "ee/R5900OpcodeTables.h"
#include "memory/Memory.h"
#include "vu/VuRegisters.h"
#include "Rig.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/MipsEncoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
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
// The wide mode's far bases: a page of the unmapped user segment, one of the null space and one
// of the bus at 0x18000000, whose accesses but the 16-bit reads miss the TLB (reported, skipped).
constexpr uint32_t MissReg = s5, NullReg = s4, TrapReg = s3;
constexpr uint32_t MissBase = 0x40008000, NullBase = 0x0A008000, TrapBase = 0x18008000;
// The misaligned mode's known base: the data area's start, in kuseg or kseg0.
constexpr uint32_t KnownReg = gp;

// The misaligned mode is the wide mode with more forms.
bool wideMode(Mode mode)
{
	return mode != Mode::Standard;
}

bool writable(uint32_t r, Mode mode)
{
	if (mode == Mode::Misaligned && r == KnownReg)
		return false;
	if (wideMode(mode) && (r == MissReg || r == NullReg || r == TrapReg))
		return false;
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
	Cop2,     // a VU0 transfer, or a macro operation of a group (see cop2Groups)
	Cop0,     // MFC0 or MTC0 of a register of cop0Read or cop0Written; EI, DI
	Reserved, // a random word of an empty slot of the decode tables
	Cache,    // CACHE of a data-area address with one of cacheOps
};

// The data cache's CACHE operations (index and hit forms) and the instruction cache's.
const uint32_t cacheOps[] = {7, 12, 16, 17, 18, 19, 20, 22, 24, 26, 28};

// The COP0 registers the wide mode moves: BadVAddr, Count, Compare, Status, Cause, EPC, PRId,
// Config, TagLo and TagHi are read; Count, Compare, EPC, TagLo and TagHi are written.
const uint32_t cop0Read[] = {8, 9, 11, 12, 13, 14, 15, 16, 28, 29};
const uint32_t cop0Written[] = {9, 11, 14, 28, 29};

struct Form
{
	std::string name;
	uint32_t word;
	Kind kind;
	uint32_t width = 0;     // loads and stores: bytes; 0 for the unaligned forms
	bool fixedSa = false;   // the sa field selects the instruction
	bool far = false;       // loads and stores: from MissReg or NullReg
	bool misaligned = false; // loads and stores: an address off the width's alignment
};

// The COP2 macro operations by table: the special table's words (funct) and the second table's
// (index = sub-opcode * 4 + bits 0-1); VCALLMS and VCALLMSR are left out. The fields of the
// integer groups name VI registers, held to VI0-VI15.
struct Cop2Group
{
	const char* name;
	bool second;
	bool integer;
	std::vector<uint32_t> entries;
};

std::vector<uint32_t> entryRange(uint32_t first, uint32_t last)
{
	std::vector<uint32_t> out;
	for (uint32_t i = first; i <= last; i++)
		out.push_back(i);
	return out;
}

const std::vector<Cop2Group>& cop2Groups()
{
	static const std::vector<Cop2Group> groups = [] {
		std::vector<Cop2Group> g = {{"VU0 upper", false, false, entryRange(0x00, 0x2F)},
			{"VU0 integer", false, true, {0x30, 0x31, 0x32, 0x34, 0x35}}, {"VU0 upper2", true, false, {}},
			{"VU0 lower2", true, true, {0x30, 0x31}}};
		for (uint32_t sub : {0u, 1u, 2u, 3u, 6u, 8u, 9u})
			for (uint32_t bc = 0; bc < 4; bc++)
				g[2].entries.push_back(sub * 4 + bc);
		for (uint32_t i : {0x10u, 0x11u, 0x12u, 0x13u, 0x14u, 0x15u, 0x16u, 0x17u, 0x1Cu, 0x1Du, 0x1Eu, 0x1Fu,
				 0x28u, 0x29u, 0x2Au, 0x2Cu, 0x2Du, 0x2Eu, 0x2Fu})
			g[2].entries.push_back(i);
		for (uint32_t i = 0x34; i < 0x44; i++)
			g[3].entries.push_back(i);
		return g;
	}();
	return groups;
}

std::string cop2EntryName(const Cop2Group& g, uint32_t entry)
{
	char name[32];
	std::snprintf(name, sizeof(name), "%s %02x", g.name, entry);
	return name;
}

// CTC2 writes VI1-VI15, status, MAC, clip, R, I and Q: never the registers that start, stop or
// reset a unit.
const uint32_t ctc2Targets[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22};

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

std::vector<Form> buildForms(Mode mode)
{
	std::vector<Form> out;
	auto add = [&](uint32_t word, Kind kind, bool fixedSa = false) {
		const std::string name = mnemonic(word);
		const bool trapping = name == "ADD" || name == "ADDI" || name == "SUB" || name == "DADD" || name == "DADDI" ||
			name == "DSUB";
		if (excluded(name) && !(wideMode(mode) && trapping))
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
	if (wideMode(mode))
	{
		out.push_back({"LQC2", 0x36u << 26, Kind::Load, 16});
		out.push_back({"SQC2", 0x3Eu << 26, Kind::Store, 16});
		for (const Access& a : accesses)
			out.push_back({mnemonic(a.op << 26) + ":far", a.op << 26, a.store ? Kind::Store : Kind::Load, a.width,
				false, true});
		out.push_back({"LQC2:far", 0x36u << 26, Kind::Load, 16, false, true});
		out.push_back({"SQC2:far", 0x3Eu << 26, Kind::Store, 16, false, true});
		const char* const transfers[] = {nullptr, "QMFC2", "CFC2", nullptr, nullptr, "QMTC2", "CTC2"};
		for (uint32_t rs : {1u, 2u, 5u, 6u})
			out.push_back({transfers[rs], (0x12u << 26) | (rs << 21), Kind::Cop2});
		for (const Cop2Group& g : cop2Groups())
			out.push_back({g.name, (0x12u << 26) | (1u << 25), Kind::Cop2});
		out.push_back({"VCALLMS", (0x12u << 26) | (1u << 25) | 0x38, Kind::Cop2});
		out.push_back({"VCALLMSR", (0x12u << 26) | (1u << 25) | 0x39, Kind::Cop2});
		out.push_back({"MFC0", 0x10u << 26, Kind::Cop0});
		out.push_back({"MTC0", (0x10u << 26) | (4u << 21), Kind::Cop0});
		out.push_back({"reserved", 0, Kind::Reserved});
		out.push_back({"CACHE", 0x2Fu << 26, Kind::Cache});
		// The FPU's arithmetic, compares and conversions (S and W formats) but MOV.S, listed above.
		for (uint32_t fmt : {16u, 20u})
			for (uint32_t funct = 0; funct < 64; funct++)
			{
				const uint32_t word = (0x11u << 26) | (fmt << 21) | funct;
				const std::string name = mnemonic(word);
				if (name.find("Unknown") == std::string::npos && name != "MOV_S")
					out.push_back({name, word, Kind::FpuMove});
			}
		out.push_back({"EI", 0x42000038, Kind::Cop0});
		out.push_back({"DI", 0x42000039, Kind::Cop0});
	}
	if (mode == Mode::Misaligned)
		for (const Access& a : accesses)
			if (a.width == 2 || a.width == 4 || a.width == 8)
				out.push_back({mnemonic(a.op << 26) + ":misaligned", a.op << 26, a.store ? Kind::Store : Kind::Load,
					a.width, false, false, true});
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

const std::vector<Form>& forms(Mode mode)
{
	static const std::vector<Form> standard = buildForms(Mode::Standard);
	static const std::vector<Form> wide = buildForms(Mode::Wide);
	static const std::vector<Form> misaligned = buildForms(Mode::Misaligned);
	return mode == Mode::Misaligned ? misaligned : mode == Mode::Wide ? wide : standard;
}

const std::vector<ControlForm>& controls()
{
	static const std::vector<ControlForm> c = buildControls();
	return c;
}

const char* const jumpTargets[] = {"jump:odd1", "jump:odd2", "jump:odd3", "jump:kseg3", "jump:top", "jump:ramend"};
const char* const loopName = "loop";
const char* const timerName = "timer interrupt";
const char* const tlbName = "TLB write";
const char* const tlbCodeName = "TLB code";
const char* const patchName = "patch and flush";
const char* const patchSlotName = "patch and flush@slot";
const char* const faultSlotPrefix = "fault@slot:";

// Code under the TLB: the virtual pages (8 KB apart) and the physical pages they map onto, a
// RAM area outside the code and the data; the TLB entry the mappings use.
const uint32_t tlbCodeBases[] = {0x00400000, 0x20400000, 0x30400000, 0x40400000, 0xC0400000, 0xE0400000};
constexpr uint32_t TlbCodePhys = 0x00140000;
constexpr uint32_t TlbCodeEntry = 47;
const char* const knownBaseName = "known base";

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
	Generator(uint32_t seed, std::set<std::string>& seen, Mode mode) : rng(seed), seen(seen), mode(mode) {}

	std::vector<uint32_t> code;
	std::vector<uint32_t> ramEnd; // at RamEndCode
	std::vector<uint8_t> pads;    // after the code's words
	std::mt19937 rng;

	void Build()
	{
		if (wideMode(mode) && uniform(3) == 0)
			enableTimerInterrupt();
		segmentCount = 3 + uniform(10);
		for (current = 0; current < segmentCount; current++)
		{
			starts.push_back(code.size());
			const bool after = current > 0;
			const uint32_t n = uniform(8);
			for (uint32_t i = 0; i < n; i++)
				emitPlain(i == 0 && after ? "@after" : "");
			if (wideMode(mode) && uniform(10) == 0)
				emitTlbWrite();
			bodyEnds.push_back(code.size());
			// No target lies among the words from here to the block end.
			if (wideMode(mode) && uniform(12) == 0)
				emitTlbCode();
			const uint32_t end = uniform(12);
			const bool patch = end != 8 && uniform(10) == 0;
			const bool patchSlot = patch && end < 8 && uniform(2) == 0;
			if (patch && !patchSlot)
				finishPatch(emitPatchAndFlush(), emitPatchedRun());
			const Patch slotPatch = patchSlot ? emitPatchAndFlush() : Patch{};
			if (end < 8)
			{
				const size_t slot = emitControl(patchSlot);
				if (patchSlot)
				{
					seen.insert(patchSlotName);
					finishPatch(slotPatch, slot);
				}
			}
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
	// A third of the wide programs take the timer interrupt (vector 0x80000200) when Count
	// reaches Compare, a few hundred cycles in: Compare and Status are written through k0.
	void enableTimerInterrupt()
	{
		seen.insert(timerName);
		const uint32_t mtc0 = (0x10u << 26) | (4u << 21) | (k0 << 16);
		code.push_back(immediate(0x0D, zero, k0, 8 + uniform(400)));
		code.push_back(mtc0 | (11u << 11));
		code.push_back(immediate(0x0F, zero, k0, 0x7001));
		code.push_back(immediate(0x0D, k0, k0, 0x8001)); // EIE, IM7, IE
		code.push_back(mtc0 | (12u << 11));
		code.push_back(special(0x25, zero, zero, k0));
	}

	void emitTlbWrite()
	{
		seen.insert(tlbName);
		const std::vector<uint32_t> words = TlbWriteWords(uniform(48));
		code.insert(code.end(), words.begin(), words.end());
	}

	// k0 := value, through k0 alone.
	void loadK0(uint32_t value)
	{
		code.push_back(immediate(0x0F, 0, k0, value >> 16));
		code.push_back(immediate(0x0D, k0, k0, value & 0xFFFF));
	}

	// A plain register or immediate form that writes none of the registers a call needs.
	uint32_t callableWord()
	{
		for (;;)
		{
			const Form& f = pickPlain();
			if (f.kind != Kind::Reg && f.kind != Kind::Imm)
				continue;
			const uint32_t w = fill(f);
			const uint32_t written = f.kind == Kind::Reg ? (w >> 11) & 31 : (w >> 16) & 31;
			if (written != ra)
				return w;
		}
	}

	// The word w at physical address p, stored through kseg1 with k0 and k1.
	void storeThroughKseg1(uint32_t p, uint32_t w)
	{
		const uint32_t a = 0xA0000000 | p;
		code.push_back(immediate(0x0F, 0, k1, (a + 0x8000) >> 16));
		loadK0(w);
		code.push_back(immediate(0x2B, k1, k0, a & 0xFFFF));
	}

	// A routine of two or three forms and JR RA in each of two physical pages; a virtual page
	// mapped onto the first, the second and the first again, the routine called after each write.
	void emitTlbCode()
	{
		seen.insert(tlbCodeName);
		const uint32_t virt = tlbCodeBases[uniform(std::size(tlbCodeBases))] + 0x2000 * uniform(4);
		const uint32_t phys[2] = {TlbCodePhys + 0x4000 * uniform(2), TlbCodePhys + 0x8000 + 0x2000 * uniform(2)};
		const uint32_t offset = 4 * uniform(8);
		for (uint32_t p : phys)
		{
			uint32_t at = p + offset;
			for (uint32_t i = 2 + uniform(2); i > 0; i--, at += 4)
				storeThroughKseg1(at, callableWord());
			storeThroughKseg1(at, special(0x08, ra, 0, 0));
			storeThroughKseg1(at + 4, callableWord());
		}
		const uint32_t mtc0 = (0x10u << 26) | (4u << 21) | (k0 << 16);
		code.push_back(immediate(0x0F, 0, TargetReg, virt >> 16));
		code.push_back(immediate(0x0D, TargetReg, TargetReg, offset));
		for (uint32_t p : {phys[0], phys[1], phys[0]})
		{
			loadK0(((p >> 12) << 6) | 0x17);
			code.push_back(mtc0 | (2u << 11)); // EntryLo0
			loadK0((((p >> 12) + 1) << 6) | 0x17);
			code.push_back(mtc0 | (3u << 11)); // EntryLo1
			code.push_back((0x10u << 26) | (4u << 21) | (5u << 11)); // PageMask := 0
			loadK0(virt);
			code.push_back(mtc0 | (10u << 11)); // EntryHi
			code.push_back(immediate(0x0D, zero, k0, TlbCodeEntry));
			code.push_back(mtc0 | (0u << 11)); // Index
			code.push_back(0x42000002); // tlbwi
			code.push_back(special(0x09, TargetReg, 0, ra)); // jalr t9
			code.push_back(0);
		}
		// The far accesses' TLB writes keep their EntryHi.
		loadK0(MissBase);
		code.push_back(mtc0 | (10u << 11));
		code.push_back(special(0x25, zero, zero, k0));
		code.push_back(special(0x25, zero, zero, k1));
	}

	// A store of a new word over one ahead and the flush of its line: the words' indices that
	// take the patched word's address (the LUI of k1, the store and the CACHE operations).
	struct Patch
	{
		std::vector<size_t> high, low;
		uint32_t segment = 0; // 0xA0000000 for kseg1, 0 for kuseg with the write-back
	};

	Patch emitPatchAndFlush()
	{
		Patch patch;
		patch.segment = uniform(2) ? 0xA0000000 : 0;
		patch.high.push_back(code.size());
		code.push_back(immediate(0x0F, 0, k1, 0));
		loadK0(callableWord());
		patch.low.push_back(code.size());
		code.push_back(immediate(0x2B, k1, k0, 0));
		if (!patch.segment)
		{
			patch.low.push_back(code.size());
			code.push_back(immediate(0x2F, k1, 0x1C, 0)); // DHWOIN
			code.push_back(0x0000000F);                   // SYNC.L
		}
		patch.low.push_back(code.size());
		code.push_back(immediate(0x2F, k1, 0x0B, 0)); // IHIN
		code.push_back(0x0000040F);                   // SYNC.P
		return patch;
	}

	// Plain forms, then the word to patch: its index.
	size_t emitPatchedRun()
	{
		seen.insert(patchName);
		for (uint32_t i = uniform(4); i > 0; i--)
			emitPlain("");
		code.push_back(callableWord());
		return code.size() - 1;
	}

	void finishPatch(const Patch& patch, size_t at)
	{
		const uint32_t a = patch.segment | (CodeBase + uint32_t(at) * 4);
		for (size_t i : patch.high)
			code[i] |= (a + 0x8000) >> 16;
		for (size_t i : patch.low)
			code[i] |= a & 0xFFFF;
	}

	std::set<std::string>& seen;
	const Mode mode;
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
			if (writable(r, mode))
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
				const bool cop = op == 0x31 || op == 0x39 || op == 0x36 || op == 0x3E;
				const uint32_t rt = (f.kind == Kind::Load && !cop) ? destination() : reg();
				if (f.far)
				{
					const uint32_t offset = (rng() & 0xFFFF) & ~(f.width ? f.width - 1 : 0);
					const uint32_t bases[] = {MissReg, NullReg, TrapReg};
					return w | (bases[uniform(3)] << 21) | (rt << 16) | offset;
				}
				if (f.misaligned)
					return w | (DataReg << 21) | (rt << 16) | ((offsetFor(f.width) + 1 + uniform(f.width - 1)) & 0xFFFF);
				return w | (DataReg << 21) | (rt << 16) | offsetFor(f.width);
			}
			case Kind::FpuMove:
			{
				if (f.name == "MOV_S")
					return w | (reg() << 11) | (reg() << 6);
				if (w >> 21 == 0x230 || w >> 21 == 0x234) // the S and W formats
					return w | (reg() << 16) | (reg() << 11) | (reg() << 6);
				const uint32_t rs = (w >> 21) & 31;
				const bool control = rs == 2 || rs == 6;
				const uint32_t rt = (rs == 0 || rs == 2) ? destination() : reg();
				return w | (rt << 16) | ((control ? 31 : reg()) << 11);
			}
			case Kind::Terminal: return w;
			case Kind::Cop2: return fillCop2(f);
			case Kind::Cache:
				return w | (DataReg << 21) | (cacheOps[uniform(std::size(cacheOps))] << 16) | offsetFor(4);
			case Kind::Reserved:
				for (;;)
					if (mnemonic(w = rng()).find("Unknown") != std::string::npos)
						return w;
			case Kind::Cop0:
				if (f.name == "EI" || f.name == "DI")
					return w;
				if (f.name == "MFC0")
					return w | (destination() << 16) | (cop0Read[uniform(std::size(cop0Read))] << 11);
				return w | (reg() << 16) | (cop0Written[uniform(std::size(cop0Written))] << 11);
		}
		return w;
	}

	uint32_t fillCop2(const Form& f)
	{
		if (f.name == "VCALLMS" || f.name == "VCALLMSR")
			return f.word; // the micro program at 0 (CMSAR0 holds 0)
		const uint32_t interlock = uniform(2);
		if (f.name == "QMFC2" || f.name == "CFC2")
			return f.word | (destination() << 16) | (reg() << 11) | interlock;
		if (f.name == "QMTC2")
			return f.word | (reg() << 16) | (reg() << 11) | interlock;
		if (f.name == "CTC2")
			return f.word | (reg() << 16) | (ctc2Targets[uniform(std::size(ctc2Targets))] << 11) | interlock;
		for (const Cop2Group& g : cop2Groups())
		{
			if (f.name != g.name)
				continue;
			const uint32_t entry = g.entries[uniform(uint32_t(g.entries.size()))];
			seen.insert(cop2EntryName(g, entry));
			// dest, ft, fs, fd; the second table's fd field is its sub-opcode.
			uint32_t fields = rng() & 0x01FFFFC0;
			if (g.integer)
				fields &= ~((1u << 20) | (1u << 15) | (1u << 10));
			if (g.second)
				return f.word | (fields & ~0x7C0u) | ((entry >> 2) << 6) | 0x3C | (entry & 3);
			return f.word | fields | entry;
		}
		return f.word;
	}

	// Any plain form; traps and the two exceptions are rare.
	const Form& pickPlain()
	{
		for (;;)
		{
			const Form& f = forms(mode)[uniform(uint32_t(forms(mode).size()))];
			if ((f.kind != Kind::Trap && f.kind != Kind::Terminal) || uniform(8) == 0)
				return f;
		}
	}

	void emitPlain(const char* where)
	{
		const Form& f = pickPlain();
		mark(f.name, where);
		const uint32_t word = fill(f);
		const bool access = (f.kind == Kind::Load || f.kind == Kind::Store) && !f.far;
		if (mode == Mode::Misaligned && access && std::string(where) != "@slot" && uniform(3) == 0)
		{
			// A base the block knows: the data area's start in kuseg or kseg0, by one LUI (a jump
			// between the two words finds the base as one of the two), into the lower half.
			seen.insert(knownBaseName);
			code.push_back(immediate(0x0F, 0, KnownReg, (DataBase >> 16) | (uniform(2) ? 0x8000 : 0)));
			uint32_t offset = 16 + uniform(DataBytes / 2 - 32);
			offset &= f.width ? ~(f.width - 1) : ~0u;
			if (f.misaligned)
				offset += 1 + uniform(f.width - 1);
			code.push_back((word & 0xFC1F0000) | (KnownReg << 21) | offset);
			return;
		}
		code.push_back(word);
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
			// Sometimes to a misaligned EPC, whose fetch takes the address error.
			loadTarget(r, label, uniform(8) == 0);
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

	// A faulting access for a delay slot: misaligned, or from the unmapped user segment.
	uint32_t faultingWord()
	{
		for (;;)
		{
			const Form& f = forms(mode)[uniform(uint32_t(forms(mode).size()))];
			if ((f.kind != Kind::Load && f.kind != Kind::Store) || !(f.misaligned || (f.far && f.width)))
				continue;
			const uint32_t w = fill(f);
			if (f.misaligned)
				return w;
			return (w & 0xFC1FFFFF) | (MissReg << 21);
		}
	}

	// A block end; its delay slot holds a plain form (always with plainSlot: its index is
	// returned) or sometimes a second branch; in the misaligned mode a quarter of the slots hold
	// a faulting access.
	size_t emitControl(bool plainSlot = false)
	{
		const ControlForm* picked;
		do
			picked = &pickControl();
		while (plainSlot && picked->kind == Control::Eret);
		const ControlForm& c = *picked;
		mark(c.name, "");
		const bool nested = !plainSlot && c.kind != Control::Eret && uniform(5) == 0;
		const ControlForm* inner = nested ? &pickControl() : nullptr;
		const Label label = prepare(c, TargetReg);
		const Label innerLabel = inner ? prepare(*inner, SlotTargetReg) : Label{};
		code.push_back(controlWord(c, TargetReg));
		addBranchFix(c, label);
		if (c.kind == Control::Eret)
			return code.size() - 1;
		if (inner)
		{
			mark(inner->name, "@slot");
			code.push_back(controlWord(*inner, SlotTargetReg));
			addBranchFix(*inner, innerLabel);
			if (inner->kind != Control::Eret)
				emitPlain("@slot");
		}
		else if (mode == Mode::Misaligned && !plainSlot && uniform(4) == 0)
		{
			seen.insert(faultSlotPrefix + c.name);
			code.push_back(faultingWord());
		}
		else if (plainSlot)
			code.push_back(callableWord());
		else
			emitPlain("@slot");
		return code.size() - 1;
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
	// second-last word (an address error in its slot keeps the jump).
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
	std::vector<std::string> errors; // the error lines of the log
};

bool tlbMissLine(const std::string& line)
{
	return line.find(") TLB Miss, addr=") != std::string::npos;
}

// Diagnostics shown once per process: the first run to reach one prints it.
bool onceLine(const std::string& line)
{
	return line.rfind("cpuTlbMiss pc:", 0) == 0 || line.rfind("*QUARN* FIX ME: Level 2 cpuException", 0) == 0;
}

// The error lines agree; the TLB-miss lines are capped per process, so where one run printed
// fewer of them (the cap fell inside it) only the others are compared.
bool sameErrors(const Outcome& a, const Outcome& b)
{
	if (a.errors == b.errors)
		return true;
	std::vector<std::string> x, y;
	std::copy_if(a.errors.begin(), a.errors.end(), std::back_inserter(x), [](const std::string& l) { return !tlbMissLine(l); });
	std::copy_if(b.errors.begin(), b.errors.end(), std::back_inserter(y), [](const std::string& l) { return !tlbMissLine(l); });
	return x == y && a.errors.size() - x.size() != b.errors.size() - y.size();
}

bool same(const Outcome& interp, const Outcome& rec)
{
	return interp.stop != Rig::Stop::Budget && interp.stop == rec.stop && interp.registers == rec.registers &&
		interp.data == rec.data && sameErrors(interp, rec);
}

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
	// The wide mode's VU0: VF1-VF31 and ACC, VI1-VI15, status, clip, R, I, Q, data memory.
	uint32_t vf[33][4];
	uint32_t vi[16];
	uint32_t status, clip, r, i, q;
	std::vector<uint8_t> vuData;
};

// VU0 operands: ordinary values, exponent 0 and 255, signed zeros and small integers.
uint32_t vuOperand(std::mt19937& rng)
{
	static const uint32_t specials[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000, 0x7F7FFFFF,
		0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0x7FFFFFFF, 0xFFFFFFFF, 0x3F800000, 0xBF800000, 0x40000000};
	switch (rng() % 6)
	{
		case 0: return specials[rng() % std::size(specials)];
		case 1: return (rng() & 0x807FFFFF) | ((rng() & 1) ? 0x7F800000 : 0);
		case 2: return rng() % 2001;
		default: return (rng() & 0x807FFFFF) | ((100 + rng() % 56) << 23);
	}
}

Start makeStart(std::mt19937& rng, Mode mode)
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
	if (!wideMode(mode))
		return s;
	s.gpr[MissReg][0] = MissBase;
	s.gpr[NullReg][0] = NullBase;
	s.gpr[TrapReg][0] = TrapBase;
	s.gpr[MissReg][1] = s.gpr[NullReg][1] = s.gpr[TrapReg][1] = 0;
	if (mode == Mode::Misaligned)
	{
		s.gpr[KnownReg][0] = DataBase;
		s.gpr[KnownReg][1] = 0;
	}
	for (auto& v : s.vf)
		for (uint32_t& f : v)
			f = vuOperand(rng);
	for (uint32_t& v : s.vi)
		v = rng() % 4 ? rng() % 256 : rng() & 0xFFFF;
	s.status = rng() & 0xFC0;
	s.clip = rng() & 0xFFFFFF;
	s.r = 0x3F800000 | (rng() & 0x7FFFFF);
	s.i = vuOperand(rng);
	s.q = vuOperand(rng);
	s.vuData.resize(4096);
	for (size_t q = 0; q < s.vuData.size(); q += 4)
	{
		const uint32_t word = rng() % 4 ? vuOperand(rng) : rng() % 256;
		std::memcpy(&s.vuData[q], &word, 4);
	}
	return s;
}

// VU0's micro program for VCALLMS: a loop of FMAC results that stall the next pair and an
// integer count, long enough for the EE to go on meanwhile; the E bit.
constexpr uint32_t vuLower(uint32_t op, uint32_t it, uint32_t is, uint32_t imm)
{
	return (op << 25) | (it << 16) | (is << 11) | (imm & 0x7FF);
}
constexpr uint32_t VuNop = 0x8000033C, VuUpperNop = 0x2FF, VuEnd = 0x40000000;
const uint32_t vu0Micro[] = {
	vuLower(0x08, 2, 0, 40), VuUpperNop,                                                  // iaddiu vi2, vi0, 40
	vuLower(0x08, 1, 1, 1), (15u << 21) | (2u << 16) | (1u << 11) | (1u << 6) | 0x28,   // iaddiu vi1, vi1, 1 / add vf1, vf1, vf2
	vuLower(0x09, 2, 2, 1), (15u << 21) | (1u << 16) | (1u << 11) | (4u << 6) | 0x2A,   // isubiu vi2, vi2, 1 / mul vf4, vf1, vf1
	vuLower(0x29, 0, 2, uint32_t(-3)), VuUpperNop,                                        // ibne vi2, vi0, -3
	VuNop, VuUpperNop, VuNop, VuUpperNop | VuEnd, VuNop, VuUpperNop};

void setVu0(const Start& s)
{
	Rig::ClearVuUnit(VU0);
	std::memset(VU0.microMem, 0, 4096);
	std::memcpy(VU0.microMem, vu0Micro, sizeof(vu0Micro));
	std::memcpy(VU0.dataMem, s.vuData.data(), 4096);
	for (int r = 1; r < 32; r++)
		std::memcpy(VU0.VF[r].UL, s.vf[r], 16);
	std::memcpy(VU0.ACC.UL, s.vf[32], 16);
	for (int r = 1; r < 16; r++)
		VU0.VI[r].UL[0] = s.vi[r];
	VU0.statusflag = s.status;
	VU0.VI[VuRegStatus].UL[0] = s.status;
	VU0.clipflag = s.clip;
	VU0.VI[VuRegClip].UL[0] = s.clip;
	VU0.VI[VuRegR].UL[0] = s.r;
	VU0.VI[VuRegI].UL[0] = s.i;
	VU0.VI[VuRegQ].UL[0] = s.q;
}

std::string vu0Dump()
{
	// VU0's data memory as one hash: the writes of the micro program and the macro stores.
	uint32_t data = 2166136261u;
	for (uint32_t i = 0; i < 4096; i++)
		data = (data ^ VU0.dataMem[i]) * 16777619u;
	char flags[100];
	std::snprintf(flags, sizeof(flags), "vu0 mac=%08x\nvu0 status=%08x\nvu0 clip=%08x\nvu0 data=%08x\n", VU0.macflag,
		VU0.statusflag, VU0.clipflag, data);
	std::string out;
	std::istringstream in(Rig::DumpVuRegisters(0));
	for (std::string line; std::getline(in, line);)
		out += "vu0 " + line + "\n";
	return out + flags;
}

uint8_t* ramAt(uint32_t address)
{
	return Rig::RamPointer(address, 4);
}

void copyWords(uint32_t address, const std::vector<uint32_t>& words)
{
	std::memcpy(Rig::RamPointer(address, uint32_t(words.size() * 4)), words.data(), words.size() * 4);
}

Outcome runOnce(const Generator& g, const Start& s, const EeCpuProvider& provider, Mode mode)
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
	// The TLB writes' EntryHi, set before the run: a branch into the middle of their words finds
	// no EntryHi write to skip (with EntryHi 0 they would map the pages at 0, which the
	// recompiler reads code from untranslated).
	if (wideMode(mode))
		cpuRegs.CP0[Cop0::EntryHi] = MissBase;
	cpuRegs.pc = CodeBase;
	const bool rec = &provider == &eeRecCpu;
	VuCpuProvider* const savedVu0 = vu0Cpu;
	const ConsoleCapture log;
	if (wideMode(mode))
	{
		setVu0(s);
		// The recompiler's run has microVU0 behind it, as the application's.
		if (rec)
		{
			if (!mvu0Cpu.IsReserved())
				mvu0Cpu.Reserve();
			mvu0Cpu.Reset();
			vu0Cpu = &mvu0Cpu;
		}
		else
			vu0Cpu = &vu0InterpCpu;
	}
	const Rig::RunResult r = Rig::Run(provider, false, 0, rec ? 2000000 : 200000);
	vu0Cpu = savedVu0;
	const uint8_t* data = ramAt(DataBase);
	char timing[80];
	std::snprintf(timing, sizeof(timing), "cycle=%08x\neighths=%x\nCount=%08x\n", cpuRegs.cycle, eeInterpBlockCycles,
		cpuRegs.CP0[Cop0::Count]);
	std::vector<std::string> errors;
	for (const ConsoleCapture::Line& line : log.ColouredLines())
		if (line.colour == Color_Error && !onceLine(line.text))
			errors.push_back(line.text);
	return {r.stop, Rig::DumpRegisters() + timing + (wideMode(mode) ? vu0Dump() : std::string()),
		std::vector<uint8_t>(data, data + DataBytes), errors};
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
	if (!sameErrors(interp, rec))
	{
		out << " logs differ: interp";
		for (const std::string& line : interp.errors)
			out << " [" << line << "]";
		out << " rec";
		for (const std::string& line : rec.errors)
			out << " [" << line << "]";
		out << ";";
	}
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

std::vector<std::string> FormNames(Mode mode)
{
	std::vector<std::string> names;
	for (const Form& f : forms(mode))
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
	names.push_back(patchName);
	names.push_back(patchSlotName);
	if (wideMode(mode))
	{
		names.push_back(timerName);
		names.push_back(tlbName);
		names.push_back(tlbCodeName);
	}
	if (mode == Mode::Misaligned)
	{
		names.push_back(knownBaseName);
		for (const ControlForm& c : controls())
			if (c.kind != Control::Eret)
				names.push_back(faultSlotPrefix + c.name);
	}
	if (wideMode(mode))
		for (const Cop2Group& g : cop2Groups())
			for (uint32_t entry : g.entries)
				names.push_back(cop2EntryName(g, entry));
	return names;
}

std::string Listing(uint32_t seed, uint32_t index, Mode mode)
{
	std::set<std::string> seen;
	std::seed_seq seq{seed, index};
	std::mt19937 rng(seq);
	Generator g(rng(), seen, mode);
	g.Build();
	const Start start = makeStart(g.rng, mode);
	const Outcome interp = runOnce(g, start, eeInterpCpu, mode);
	const Outcome rec = runOnce(g, start, eeRecCpu, mode);
	std::ostringstream out;
	auto words = [&](uint32_t base, const std::vector<uint32_t>& code) {
		for (size_t i = 0; i < code.size(); i++)
		{
			std::string text;
			eeDisasmWord(text, code[i], base + uint32_t(i) * 4);
			char line[160];
			std::snprintf(line, sizeof(line), "%08x: %08x  %s\n", base + uint32_t(i) * 4, code[i], text.c_str());
			out << line;
		}
	};
	words(CodeBase, g.code);
	words(RamEndCode, g.ramEnd);
	std::istringstream a(interp.registers), b(rec.registers);
	for (std::string la, lb; std::getline(a, la) && std::getline(b, lb);)
		out << (la == lb ? "  " : "! ") << la << (la == lb ? "" : "  rec " + lb) << "\n";
	for (const Outcome* o : {&interp, &rec})
		for (const std::string& line : o->errors)
			out << (sameErrors(interp, rec) ? "  " : "! ") << (o == &interp ? "interp: " : "rec: ") << line << "\n";
	return out.str();
}

std::vector<uint32_t> TlbWriteWords(uint32_t index)
{
	const uint32_t mtc0 = (0x10u << 26) | (4u << 21);
	return {immediate(0x0D, zero, k0, (0x188u << 6) | 0x17), mtc0 | (k0 << 16) | (2u << 11), // EntryLo0
		immediate(0x0D, zero, k0, (0x189u << 6) | 0x17), mtc0 | (k0 << 16) | (3u << 11), // EntryLo1
		mtc0 | (zero << 16) | (5u << 11), // PageMask
		immediate(0x0D, zero, k0, index), mtc0 | (k0 << 16) | (0u << 11), // Index
		0x42000002, // tlbwi
		special(0x25, zero, zero, k0)};
}

CaseResult RunCase(const std::vector<uint32_t>& code, uint32_t seed)
{
	std::set<std::string> seen;
	Generator g(seed, seen, Mode::Wide);
	g.code = code;
	g.code.push_back(special(0x0D, 0, 0, 0));
	g.ramEnd.assign(8, 0);
	std::mt19937 rng(seed);
	const Start start = makeStart(rng, Mode::Wide);
	const Outcome interp = runOnce(g, start, eeInterpCpu, Mode::Wide);
	const Outcome rec = runOnce(g, start, eeRecCpu, Mode::Wide);
	if (same(interp, rec))
		return {"", interp.registers, interp.errors};
	return {describe(0, g, interp, rec), interp.registers, interp.errors};
}

Summary Run(uint32_t seed, uint32_t first, uint32_t count, Mode mode)
{
	Summary summary;
	for (uint32_t i = first; i < first + count; i++)
	{
		std::seed_seq seq{seed, i};
		std::mt19937 rng(seq);
		Generator g(rng(), summary.formsSeen, mode);
		g.Build();
		const Start start = makeStart(g.rng, mode);
		const Outcome interp = runOnce(g, start, eeInterpCpu, mode);
		const Outcome rec = runOnce(g, start, eeRecCpu, mode);
		summary.programs++;
		if (!same(interp, rec))
		{
			summary.mismatches++;
			if (summary.reports.size() < 5)
				summary.reports.push_back(describe(i, g, interp, rec));
		}
	}
	return summary;
}
}
