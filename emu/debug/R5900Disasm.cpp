// R5900 instruction formatter. Every routine reads its fields from cpuRegs.code and appends
// to the caller's text; the COP2 routine decodes the VU0 macro instructions itself.
#include "debug/R5900Disasm.h"

#include "ee/Cop2.h"
#include "ee/R5900.h"
#include "ee/R5900Cop0.h"
#include "ee/R5900OpcodeTables.h"

#include "Utilities/FastFormat.h"
#include "Utilities/MipsFields.h"

#include <unordered_map>

// Turns one R5900 instruction word into assembler text with register names. eeDisasmWord stores
// the word in cpuRegs.code and its address in this variable, gets the matching text routine from
// eeDisasmRoutineOf and lets it append to the cleared string. Most routines are DIS expansions
// that join a mnemonic to a shared operand form, while COP2 macro instructions are looked up in
// two format tables. Operands come from these globals instead of parameters, so a routine called
// directly needs them set first.
uint32_t eeDisasmPc = 0;
// Empty at start, which makes addresses print as bare numbers. The list is only read here, and its
// entries must stay valid while it is installed.
EeDisasmSymbolList eeDisasmSymbols = {nullptr, 0};

const char* const eeDisasmGprNames[32] = {
	"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
	"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
const char* const eeDisasmFprNames[32] = {
	"f00", "f01", "f02", "f03", "f04", "f05", "f06", "f07", "f08", "f09", "f10", "f11", "f12", "f13", "f14", "f15",
	"f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24", "f25", "f26", "f27", "f28", "f29", "f30", "f31"};
const char* const eeDisasmFcrNames[32] = {
	"fcr00", "fcr01", "fcr02", "fcr03", "fcr04", "fcr05", "fcr06", "fcr07", "fcr08", "fcr09", "fcr10",
	"fcr11", "fcr12", "fcr13", "fcr14", "fcr15", "fcr16", "fcr17", "fcr18", "fcr19", "fcr20", "fcr21",
	"fcr22", "fcr23", "fcr24", "fcr25", "fcr26", "fcr27", "fcr28", "fcr29", "fcr30", "fcr31"};
// Register numbers without a name of their own appear as C0r and the number, so that each value of
// the 5-bit field has an entry.
const char* const eeDisasmCop0Names[32] = {
	"Index", "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired", "C0r7", "BadVaddr", "Count",
	"EntryHi", "Compare", "Status", "Cause", "EPC", "PRId", "Config", "C0r17", "C0r18", "C0r19", "C0r20",
	"C0r21", "C0r22", "C0r23", "Debug", "Perf", "C0r26", "C0r27", "TagLo", "TagHi", "ErrorPC", "C0r31"};
const char* const eeDisasmVfNames[32] = {
	"vf00", "vf01", "vf02", "vf03", "vf04", "vf05", "vf06", "vf07", "vf08", "vf09", "vf10", "vf11", "vf12",
	"vf13", "vf14", "vf15", "vf16", "vf17", "vf18", "vf19", "vf20", "vf21", "vf22", "vf23", "vf24", "vf25",
	"vf26", "vf27", "vf28", "vf29", "vf30", "vf31"};
// Numbers 0 to 15 are the integer registers and 16 to 31 the control registers, in the single
// numbering that cfc2 and ctc2 use: 18 gives ClipFlag.
const char* const eeDisasmCop2CtrlNames[32] = {
	"vi00", "vi01", "vi02", "vi03", "vi04", "vi05", "vi06", "vi07", "vi08", "vi09", "vi10", "vi11", "vi12",
	"vi13", "vi14", "vi15", "Status", "MACflag", "ClipFlag", "c2c19", "R", "I", "Q", "c2c23", "c2c24",
	"c2c25", "TPC", "CMSAR0", "FBRST", "VPU-STAT", "c2c30", "CMSAR1"};
// Indexed by the sa field of PMFHL and PMTHL; hlFormat guards the range.
const char* const eeDisasmHlFormats[5] = {"lw", "uw", "slw", "lh", "sh"};

namespace
{
// All field helpers below read the current instruction through this function, which is why the
// operand forms take only the text and the mnemonic.
uint32_t code() { return cpuRegs.code; }
uint32_t rs() { return mipsRs(code()); }
uint32_t rt() { return mipsRt(code()); }
uint32_t rd() { return mipsRd(code()); }
uint32_t sa() { return mipsSa(code()); }
uint32_t imm16() { return code() & 0xffff; }
// The conversion to int16_t extends the sign: 0xFFFC becomes -4.
int32_t simm16() { return int16_t(code() & 0xffff); }

// These lookups do no range check; they depend on register fields being five bits wide, 0 to 31.
const char* gpr(uint32_t n) { return eeDisasmGprNames[n]; }
const char* fpr(uint32_t n) { return eeDisasmFprNames[n]; }
const char* vf(uint32_t n) { return eeDisasmVfNames[n]; }
const char* vi(uint32_t n) { return eeDisasmCop2CtrlNames[n]; }

void none(std::string& out, const char* text) { out += text; }
// The target is appended separately, because it may consist of a symbol name as well as the
// number.
void jump(std::string& out, const char* m) { out += m; out += '\t'; eeDisasmJumpTarget(out); }
void regRs(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s", m, gpr(rs())); }
void regRd(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s", m, gpr(rd())); }
// The text up to the last comma is written first, then eeDisasmBranchTarget appends the
// destination. The order matters, as everything goes to the end of out.
void branchRsRt(std::string& out, const char* m)
{
	strAppendFormat(out, "%s\t%s, %s, ", m, gpr(rs()), gpr(rt()));
	eeDisasmBranchTarget(out);
}
void branchRs(std::string& out, const char* m)
{
	strAppendFormat(out, "%s\t%s, ", m, gpr(rs()));
	eeDisasmBranchTarget(out);
}
// Serves the coprocessor branches, whose condition is part of the mnemonic and which name no
// register. eeDisasmCop2 uses it too.
void branchOnly(std::string& out, const char* m)
{
	out += m;
	out += '\t';
	eeDisasmBranchTarget(out);
}
void rsImm(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, 0x%04X", m, gpr(rs()), imm16()); }
// Same operands as rsImm but without the space after the comma; the unsigned trap forms tgeiu and
// tltiu use it.
void rsImmTight(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s,0x%04X", m, gpr(rs()), imm16()); }
void rsRt(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s", m, gpr(rs()), gpr(rt())); }
void rdRsRt(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s, %s", m, gpr(rd()), gpr(rs()), gpr(rt())); }
// For variable shifts: the shifted value rt comes before the amount in rs, the reverse of rdRsRt.
void rdRtRs(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s, %s", m, gpr(rd()), gpr(rt()), gpr(rs())); }
void maddForm(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s %s", m, gpr(rd()), gpr(rs()), gpr(rt())); }
void rtRsImm(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s, 0x%04X", m, gpr(rt()), gpr(rs()), imm16()); }
void rtImm(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, 0x%04X", m, gpr(rt()), imm16()); }
void shift(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s, 0x%02X", m, gpr(rd()), gpr(rt()), sa()); }
// Differs from shift only in the three spaces before the tab.
void mmiShift(std::string& out, const char* m) { strAppendFormat(out, "%s   \t%s, %s, 0x%02X", m, gpr(rd()), gpr(rt()), sa()); }
void rdRs(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s", m, gpr(rd()), gpr(rs())); }
void rdRt(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s", m, gpr(rd()), gpr(rt())); }

// The offset of a memory operand is signed: negative ones print with a minus sign.
void memory(std::string& out, const char* m, const char* reg)
{
	// Works in 32 bits so that negating -32768 does not overflow. Immediate 0xFFF0 is -16 and
	// prints as -0x0010, followed by the base register in parentheses.
	const int32_t offset = simm16();
	strAppendFormat(out, "%s\t%s, %s0x%04X(%s)", m, reg, offset < 0 ? "-" : "", uint32_t(offset < 0 ? -offset : offset), gpr(rs()));
}
void gprMemory(std::string& out, const char* m) { memory(out, m, gpr(rt())); }
// In FPU loads and stores the rt field holds an FPU register number, so only the name table
// differs from gprMemory.
void fprMemory(std::string& out, const char* m) { memory(out, m, fpr(rt())); }
void vfMemory(std::string& out, const char* m) { memory(out, m, vf(rt())); }

void rtCop0(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s", m, gpr(rt()), eeDisasmCop0Names[rd()]); }
void rtFpr(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s", m, gpr(rt()), fpr(rd())); }
void rtFcr(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s", m, gpr(rt()), eeDisasmFcrNames[rd()]); }
// FPU arithmetic reuses the integer field positions: fd lies in sa, fs in rd and ft in rt. The
// forms below follow the same mapping.
void fdFsFt(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s, %s", m, fpr(sa()), fpr(rd()), fpr(rt())); }
void fsFt(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s", m, fpr(rd()), fpr(rt())); }
void fdFs(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s", m, fpr(sa()), fpr(rd())); }
void fdFt(std::string& out, const char* m) { strAppendFormat(out, "%s\t%s, %s", m, fpr(sa()), fpr(rt())); }

// The PMFHL/PMTHL format field names values 0-4 only.
const char* hlFormat() { return sa() < 5 ? eeDisasmHlFormats[sa()] : "??"; }
} // namespace

// Only an exact address matches, so an address inside a function gets no name. The search is
// linear and returns the first entry when several share an address.
const char* eeDisasmSymbolAt(uint32_t address)
{
	// The null test covers a list that was never installed, whatever its count says.
	if (!eeDisasmSymbols.entries)
		return nullptr;
	for (uint32_t i = 0; i < eeDisasmSymbols.count; ++i)
		if (eeDisasmSymbols.entries[i].address == address)
			return eeDisasmSymbols.entries[i].name;
	return nullptr;
}

void eeDisasmAddress(std::string& out, uint32_t address)
{
	std::string number;
	strFormat(number, "0x%08X", address);
	if (const char* symbol = eeDisasmSymbolAt(address))
	{
		// A known symbol precedes the number and does not replace it, giving for example main
		// 0x00100000.
		out += symbol;
		out += ' ';
	}
	out += number;
}

void eeDisasmBranchTarget(std::string& out)
{
	// The offset counts words from the delay slot. With eeDisasmPc 0x1000 and immediate 0xFFFF,
	// the sum is 0x1000 + 4 - 4 = 0x1000, a branch to itself. The unsigned product wraps, which
	// gives the right result for negative offsets.
	eeDisasmAddress(out, eeDisasmPc + 4 + uint32_t(simm16()) * 4);
}

void eeDisasmJumpTarget(std::string& out)
{
	// A jump carries only part of its target, so mipsJumpTarget needs the instruction's address as
	// well as the word.
	eeDisasmAddress(out, mipsJumpTarget(code(), eeDisasmPc));
}

const char* eeDisasmDestMask(uint32_t word)
{
	// Static storage, so the result holds only until the next call; a caller that needs two masks
	// must copy the first. Five bytes fit all four letters and the terminator.
	static char mask[5];
	int n = 0;
	// Bits 24 down to 21 stand for x, y, z and w. With bits 24 and 22 set the mask reads xz; with
	// none set it is an empty string.
	if (word & (1u << 24)) mask[n++] = 'x';
	if (word & (1u << 23)) mask[n++] = 'y';
	if (word & (1u << 22)) mask[n++] = 'z';
	if (word & (1u << 21)) mask[n++] = 'w';
	mask[n] = 0;
	return mask;
}

// Selects the component of the fs operand from bits 21 and 22; value 2 gives z. These bits overlap
// the destination mask, so an instruction uses one reading or the other.
char eeDisasmFsfChar(uint32_t word) { return "xyzw"[(word >> 21) & 3]; }
// The same for the ft operand, from bits 23 and 24.
char eeDisasmFtfChar(uint32_t word) { return "xyzw"[(word >> 23) & 3]; }

void eeDisasmWord(std::string& out, uint32_t word, uint32_t pc)
{
	// The routines only append, so the old text has to go here.
	out.clear();
	const R5900Opcode* op = eeDecodeOpcode(word);
	// The text routines read cpuRegs.code, which also belongs to the emulated CPU. Saving and
	// restoring it lets a line be formatted without changing the instruction the CPU state holds.
	// The address in eeDisasmPc is not restored.
	const uint32_t saved = cpuRegs.code;
	cpuRegs.code = word;
	eeDisasmPc = pc;
	// A record without a text routine leaves out empty.
	if (const auto routine = eeDisasmRoutineOf(*op))
		routine(out);
	cpuRegs.code = saved;
}

void (*eeDisasmRoutineOf(const R5900Opcode& op))(std::string& out)
{
	using Routine = void (*)(std::string&);
	// Maps interpreter routines to text routines, so a decoded record needs no field for its text.
	// It is built once, at the first call. Each interpreter routine can have only one text, since
	// its address is the key.
	static const std::unordered_map<void (*)(), Routine> table = [] {
		// The unknown-instruction handlers and the COP2 dispatcher are listed by hand because
		// their names do not follow the pattern of the macro below.
		std::unordered_map<void (*)(), Routine> t = {{eeInterpUnknown, eeDisasmUnknown},
			{eeInterpMmiUnknown, eeDisasmMmiUnknown}, {eeInterpCop0Unknown, eeDisasmCop0Unknown},
			{eeInterpCop1Unknown, eeDisasmFpuUnknown}, {cop2MacroDispatch, eeDisasmCop2}};
// Uses the record name twice: as the interpreter function that forms the key, and with the
// eeDisasm prefix as the text function. emplace keeps an existing entry if a key occurs again.
#define EE_DISASM_ENTRY(name) t.emplace(name, eeDisasm##name);
		EE_DISASM_RECORDS(EE_DISASM_ENTRY)
#undef EE_DISASM_ENTRY
		return t;
	}();
	// A record without an interpreter routine has no key to look up.
	if (!op.interpRoutine)
		return nullptr;
	const auto it = table.find(op.interpRoutine);
	// An interpreter routine missing from the table gives null, which eeDisasmWord takes as no
	// text.
	return it == table.end() ? nullptr : it->second;
}

void eeDisasmUnknown(std::string& out) { out += "?????"; }
void eeDisasmMmiUnknown(std::string& out) { out += "MMI ??"; }
void eeDisasmCop0Unknown(std::string& out) { out += "COP0 ??"; }
void eeDisasmFpuUnknown(std::string& out) { out += "FPU ??"; }
void eeDisasmCop2Unknown(std::string& out) { out += "COP2 ??"; }

// Defines a public routine that hands its text to one of the operand forms above. A new
// instruction needs a line here with the form matching its operand order, and an entry in
// EE_DISASM_RECORDS for eeDisasmRoutineOf to find it.
#define DIS(name, form, text) \
	void eeDisasm##name(std::string& out) { form(out, text); }

// Primary
DIS(J, jump, "j") DIS(JAL, jump, "jal")
DIS(BEQ, branchRsRt, "beq") DIS(BNE, branchRsRt, "bne") DIS(BEQL, branchRsRt, "beql") DIS(BNEL, branchRsRt, "bnel")
DIS(BLEZ, branchRs, "blez") DIS(BGTZ, branchRs, "bgtz") DIS(BLEZL, branchRs, "blezl") DIS(BGTZL, branchRs, "bgtzl")
DIS(ADDI, rtRsImm, "addi") DIS(ADDIU, rtRsImm, "addiu") DIS(DADDI, rtRsImm, "daddi") DIS(DADDIU, rtRsImm, "daddiu")
DIS(SLTI, rtRsImm, "slti") DIS(SLTIU, rtRsImm, "sltiu") DIS(ANDI, rtRsImm, "andi") DIS(ORI, rtRsImm, "ori")
DIS(XORI, rtRsImm, "xori") DIS(LUI, rtImm, "lui")
DIS(LDL, gprMemory, "ldl") DIS(LDR, gprMemory, "ldr") DIS(LQ, gprMemory, "lq") DIS(SQ, gprMemory, "sq")
DIS(LB, gprMemory, "lb") DIS(LH, gprMemory, "lh") DIS(LWL, gprMemory, "lwl") DIS(LW, gprMemory, "lw")
DIS(LBU, gprMemory, "lbu") DIS(LHU, gprMemory, "lhu") DIS(LWR, gprMemory, "lwr") DIS(LWU, gprMemory, "lwu")
DIS(LD, gprMemory, "ld") DIS(SB, gprMemory, "sb") DIS(SH, gprMemory, "sh") DIS(SWL, gprMemory, "swl")
DIS(SW, gprMemory, "sw") DIS(SDL, gprMemory, "sdl") DIS(SDR, gprMemory, "sdr") DIS(SWR, gprMemory, "swr")
DIS(SD, gprMemory, "sd")
DIS(LWC1, fprMemory, "lwc1") DIS(SWC1, fprMemory, "swc1") DIS(LQC2, vfMemory, "lqc2") DIS(SQC2, vfMemory, "sqc2")
DIS(CACHE, none, "cache   ---") DIS(PREF, none, "pref ---")

// SPECIAL
void eeDisasmSLL(std::string& out)
{
	// Tests the whole word, not just the shift amount: only the all-zero encoding is the
	// no-operation, and any other sll keeps its operands.
	if (code() == 0)
		out += "nop";
	else
		shift(out, "sll");
}
DIS(SRL, shift, "srl") DIS(SRA, shift, "sra") DIS(DSLL, shift, "dsll") DIS(DSRL, shift, "dsrl")
DIS(DSRA, shift, "dsra") DIS(DSLL32, shift, "dsll32") DIS(DSRL32, shift, "dsrl32") DIS(DSRA32, shift, "dsra32")
DIS(SLLV, rdRtRs, "sllv") DIS(SRLV, rdRtRs, "srlv") DIS(SRAV, rdRtRs, "srav")
DIS(DSLLV, rdRtRs, "dsllv") DIS(DSRLV, rdRtRs, "dsrlv") DIS(DSRAV, rdRtRs, "dsrav")
DIS(JR, regRs, "jr")
void eeDisasmJALR(std::string& out)
{
	// Register 31 is the default link register, so it is left out: with rs t9 the line is jalr and
	// t9. Another rd, such as v0, is printed before rs.
	if (rd() == 31)
		regRs(out, "jalr");
	else
		rdRs(out, "jalr");
}
DIS(MOVZ, rdRsRt, "movz") DIS(MOVN, rdRsRt, "movn")
DIS(SYSCALL, none, "syscall ---") DIS(BREAK, none, "break   ---") DIS(SYNC, none, "SYNC")
DIS(MFHI, regRd, "mfhi") DIS(MFLO, regRd, "mflo") DIS(MFSA, regRd, "mfsa")
DIS(MTHI, regRs, "mthi") DIS(MTLO, regRs, "mtlo") DIS(MTSA, regRs, "mtsa")
DIS(MULT, rdRsRt, "mult") DIS(MULTU, rdRsRt, "multu")
DIS(DIV, rsRt, "div") DIS(DIVU, rsRt, "divu")
DIS(ADD, rdRsRt, "add") DIS(ADDU, rdRsRt, "addu") DIS(SUB, rdRsRt, "sub") DIS(SUBU, rdRsRt, "subu")
DIS(AND, rdRsRt, "and") DIS(OR, rdRsRt, "or") DIS(XOR, rdRsRt, "xor") DIS(NOR, rdRsRt, "nor")
DIS(SLT, rdRsRt, "slt") DIS(SLTU, rdRsRt, "sltu")
DIS(DADD, rdRsRt, "dadd") DIS(DADDU, rdRsRt, "daddu") DIS(DSUB, rdRsRt, "dsub") DIS(DSUBU, rdRsRt, "dsubu")
DIS(TGE, rsRt, "tge") DIS(TGEU, rsRt, "tgeu") DIS(TLT, rsRt, "tlt") DIS(TLTU, rsRt, "tltu")
DIS(TEQ, rsRt, "teq") DIS(TNE, rsRt, "tne")

// REGIMM
DIS(BLTZ, branchRs, "bltz") DIS(BGEZ, branchRs, "bgez") DIS(BLTZL, branchRs, "bltzl") DIS(BGEZL, branchRs, "bgezl")
DIS(BLTZAL, branchRs, "bltzal") DIS(BGEZAL, branchRs, "bgezal") DIS(BLTZALL, branchRs, "bltzall")
DIS(BGEZALL, branchRs, "bgezall")
DIS(TGEI, rsImm, "tgei") DIS(TLTI, rsImm, "tlti") DIS(TEQI, rsImm, "teqi") DIS(TNEI, rsImm, "tnei")
DIS(TGEIU, rsImmTight, "tgeiu") DIS(TLTIU, rsImmTight, "tltiu")
DIS(MTSAB, rsImm, "mtsab") DIS(MTSAH, rsImm, "mtsah")

// MMI
DIS(MADD, maddForm, "madd") DIS(MADDU, maddForm, "maddu") DIS(MADD1, maddForm, "madd1") DIS(MADDU1, maddForm, "maddu1")
DIS(PLZCW, rdRs, "plzcw")
DIS(MFHI1, regRd, "mfhi1") DIS(MFLO1, regRd, "mflo1") DIS(MTHI1, regRs, "mthi1") DIS(MTLO1, regRs, "mtlo1")
DIS(MULT1, rdRsRt, "mult1") DIS(MULTU1, rdRsRt, "multu1") DIS(DIV1, rsRt, "div1") DIS(DIVU1, rsRt, "divu1")
void eeDisasmPMFHL(std::string& out) { strAppendFormat(out, "pmfhl.%s \t%s", hlFormat(), gpr(rd())); }
// The register moved into HI/LO is the source rs, whereas PMFHL above names its destination rd.
void eeDisasmPMTHL(std::string& out) { strAppendFormat(out, "pmthl.%s \t%s", hlFormat(), gpr(rs())); }
// These shifts carry a constant amount in sa; the variable ones, such as psllvw, use rdRtRs
// further down.
DIS(PSLLH, mmiShift, "psllh") DIS(PSRLH, mmiShift, "psrlh") DIS(PSRAH, mmiShift, "psrah")
DIS(PSLLW, mmiShift, "psllw") DIS(PSRLW, mmiShift, "psrlw") DIS(PSRAW, mmiShift, "psraw")

// MMI0
DIS(PADDW, rdRsRt, "paddw") DIS(PSUBW, rdRsRt, "psubw") DIS(PCGTW, rdRsRt, "pcgtw") DIS(PMAXW, rdRsRt, "pmaxw")
DIS(PADDH, rdRsRt, "paddh") DIS(PSUBH, rdRsRt, "psubh") DIS(PCGTH, rdRsRt, "pcgth") DIS(PMAXH, rdRsRt, "pmaxh")
DIS(PADDB, rdRsRt, "paddb") DIS(PSUBB, rdRsRt, "psubb") DIS(PCGTB, rdRsRt, "pcgtb")
DIS(PADDSW, rdRsRt, "paddsw") DIS(PSUBSW, rdRsRt, "psubsw") DIS(PEXTLW, rdRsRt, "pextlw") DIS(PPACW, rdRsRt, "ppacw")
DIS(PADDSH, rdRsRt, "paddsh") DIS(PSUBSH, rdRsRt, "psubsh") DIS(PEXTLH, rdRsRt, "pextlh") DIS(PPACH, rdRsRt, "ppach")
DIS(PADDSB, rdRsRt, "paddsb") DIS(PSUBSB, rdRsRt, "psubsb") DIS(PEXTLB, rdRsRt, "pextlb") DIS(PPACB, rdRsRt, "ppacb")
DIS(PEXT5, rdRt, "pext5") DIS(PPAC5, rdRt, "ppac5")

// MMI1 (pabsw and pabsh take the tab like every other form, so the mnemonic stays a word)
DIS(PABSW, rdRt, "pabsw") DIS(PABSH, rdRt, "pabsh")
DIS(PCEQW, rdRsRt, "pceqw") DIS(PMINW, rdRsRt, "pminw") DIS(PADSBH, rdRsRt, "padsbh") DIS(PCEQH, rdRsRt, "pceqh")
DIS(PMINH, rdRsRt, "pminh") DIS(PCEQB, rdRsRt, "pceqb") DIS(PADDUW, rdRsRt, "padduw") DIS(PSUBUW, rdRsRt, "psubuw")
DIS(PEXTUW, rdRsRt, "pextuw") DIS(PADDUH, rdRsRt, "padduh") DIS(PSUBUH, rdRsRt, "psubuh") DIS(PEXTUH, rdRsRt, "pextuh")
DIS(PADDUB, rdRsRt, "paddub") DIS(PSUBUB, rdRsRt, "psubub") DIS(PEXTUB, rdRsRt, "pextub") DIS(QFSRV, rdRsRt, "qfsrv")

// MMI2 (psllvw and psrlvw shift rt by rs: rd, rt, rs as the assembler writes them)
DIS(PMADDW, rdRsRt, "pmaddw") DIS(PSLLVW, rdRtRs, "psllvw") DIS(PSRLVW, rdRtRs, "psrlvw") DIS(PMSUBW, rdRsRt, "pmsubw")
DIS(PMFHI, regRd, "pmfhi") DIS(PMFLO, regRd, "pmflo") DIS(PINTH, rdRsRt, "pinth") DIS(PMULTW, rdRsRt, "pmultw")
DIS(PDIVW, rsRt, "pdivw") DIS(PCPYLD, rdRsRt, "pcpyld") DIS(PMADDH, rdRsRt, "pmaddh") DIS(PHMADH, rdRsRt, "phmadh")
DIS(PAND, rdRsRt, "pand") DIS(PXOR, rdRsRt, "pxor") DIS(PMSUBH, rdRsRt, "pmsubh") DIS(PHMSBH, rdRsRt, "phmsbh")
DIS(PEXEH, rdRt, "pexeh") DIS(PREVH, rdRt, "prevh") DIS(PMULTH, rdRsRt, "pmulth") DIS(PDIVBW, rsRt, "pdivbw")
DIS(PEXEW, rdRt, "pexew") DIS(PROT3W, rdRt, "prot3w")

// MMI3 (pmadduw multiplies rs by rt: rd, rs, rt)
DIS(PMADDUW, rdRsRt, "pmadduw") DIS(PSRAVW, rdRtRs, "psravw") DIS(PMTHI, regRs, "pmthi") DIS(PMTLO, regRs, "pmtlo")
DIS(PINTEH, rdRsRt, "pinteh") DIS(PMULTUW, rdRsRt, "pmultuw") DIS(PDIVUW, rsRt, "pdivuw") DIS(PCPYUD, rdRsRt, "pcpyud")
DIS(POR, rdRsRt, "por") DIS(PNOR, rdRsRt, "pnor") DIS(PEXCH, rdRt, "pexch") DIS(PCPYH, rdRt, "pcpyh")
DIS(PEXCW, rdRt, "pexcw")

// COP0
DIS(MFC0, rtCop0, "mfc0") DIS(MTC0, rtCop0, "mtc0")
DIS(BC0F, branchOnly, "bc0f") DIS(BC0T, branchOnly, "bc0t") DIS(BC0FL, branchOnly, "bc0fl") DIS(BC0TL, branchOnly, "bc0tl")
DIS(TLBR, none, "tlbr") DIS(TLBWI, none, "tlbwi") DIS(TLBWR, none, "tlbwr") DIS(TLBP, none, "tlbp")
DIS(ERET, none, "eret") DIS(EI, none, "ei") DIS(DI, none, "di")

// COP1
DIS(MFC1, rtFpr, "mfc1") DIS(MTC1, rtFpr, "mtc1") DIS(CFC1, rtFcr, "cfc1") DIS(CTC1, rtFcr, "ctc1")
DIS(BC1F, branchOnly, "bc1f") DIS(BC1T, branchOnly, "bc1t") DIS(BC1FL, branchOnly, "bc1fl") DIS(BC1TL, branchOnly, "bc1tl")
DIS(ADD_S, fdFsFt, "add.s") DIS(SUB_S, fdFsFt, "sub.s") DIS(MUL_S, fdFsFt, "mul.s") DIS(DIV_S, fdFsFt, "div.s")
DIS(MAX_S, fdFsFt, "max.s") DIS(MIN_S, fdFsFt, "min.s") DIS(RSQRT_S, fdFsFt, "rsqrt.s")
DIS(MADD_S, fdFsFt, "madd.s") DIS(MSUB_S, fdFsFt, "msub.s")
DIS(ADDA_S, fsFt, "adda.s") DIS(SUBA_S, fsFt, "suba.s") DIS(MULA_S, fsFt, "mula.s") DIS(MADDA_S, fsFt, "madda.s")
DIS(MSUBA_S, fsFt, "msuba.s")
DIS(C_F, fsFt, "c.f.s") DIS(C_EQ, fsFt, "c.eq.s") DIS(C_LT, fsFt, "c.lt.s") DIS(C_LE, fsFt, "c.le.s")
DIS(ABS_S, fdFs, "abs.s") DIS(MOV_S, fdFs, "mov.s") DIS(NEG_S, fdFs, "neg.s")
DIS(CVT_S, fdFs, "cvt.s.w") DIS(CVT_W, fdFs, "cvt.w.s")
DIS(SQRT_S, fdFt, "sqrt.s")

#undef DIS

// --- COP2: VU0 macro instructions ---------------------------------------------------------------

namespace
{
// Names the arguments cop2Format passes for a table entry, and their order. The form must agree
// with the placeholders in the entry's format string: the component letters need %c, the immediate
// of viaddi %d, and everything else %s.
enum Cop2Form : uint8_t
{
	C2None,      // the text alone
	C2DFdFsFt,   // dest, fd, fs, ft
	C2DFdFs,     // dest, fd, fs
	C2FdFsFt,    // fd, fs, ft
	C2IdIsIt,    // id, is, it
	C2Iaddi,     // it, is, signed imm5
	C2DFsFt,     // dest, fs, ft
	C2DFtFs,     // dest, ft, fs
	C2DFs,       // dest, fs
	C2FsFt,      // fs, ft
	C2FtDIs,     // ft, dest, is
	C2FsDIt,     // fs, dest, it
	C2FsfFtf,    // fs, fsf, ft, ftf
	C2Ftf,       // ft, ftf
	C2ItFsf,     // it, fs, fsf
	C2Mfir,      // ft dest, is
	C2ItIsD,     // it, is, dest
	C2FtD,       // VF ft, dest
	C2FsFsf,     // VF fs, fsf
	C2Unknown,
};

// One table row. The format is null only together with C2Unknown, the one form that never touches
// it.
struct Cop2Entry
{
	const char* format;
	Cop2Form form;
};

// Fills the unassigned encodings so that the tables can be indexed directly by instruction bits.
constexpr Cop2Entry C2Bad = {nullptr, C2Unknown};

// Indexed by funct values 0 to 59, so the position of each row is its encoding and gaps must stay
// filled with C2Bad. In the first 28 rows the low two bits choose the component x, y, z or w of
// ft: funct 5 is vsuby. The mnemonic and the letter after the last operand both show it.
constexpr Cop2Entry cop2Upper[60] = {
	{"vaddx.%s %s, %s, %sx", C2DFdFsFt}, {"vaddy.%s %s, %s, %sy", C2DFdFsFt},
	{"vaddz.%s %s, %s, %sz", C2DFdFsFt}, {"vaddw.%s %s, %s, %sw", C2DFdFsFt},
	{"vsubx.%s %s, %s, %sx", C2DFdFsFt}, {"vsuby.%s %s, %s, %sy", C2DFdFsFt},
	{"vsubz.%s %s, %s, %sz", C2DFdFsFt}, {"vsubw.%s %s, %s, %sw", C2DFdFsFt},
	{"vmaddx.%s %s, %s, %sx", C2DFdFsFt}, {"vmaddy.%s %s, %s, %sy", C2DFdFsFt},
	{"vmaddz.%s %s, %s, %sz", C2DFdFsFt}, {"vmaddw.%s %s, %s, %sw", C2DFdFsFt},
	{"vmsubx.%s %s, %s, %sx", C2DFdFsFt}, {"vmsuby.%s %s, %s, %sy", C2DFdFsFt},
	{"vmsubz.%s %s, %s, %sz", C2DFdFsFt}, {"vmsubw.%s %s, %s, %sw", C2DFdFsFt},
	{"vmaxx.%s %s, %s, %sx", C2DFdFsFt}, {"vmaxy.%s %s, %s, %sy", C2DFdFsFt},
	{"vmaxz.%s %s, %s, %sz", C2DFdFsFt}, {"vmaxw.%s %s, %s, %sw", C2DFdFsFt},
	{"vminix.%s %s, %s, %sx", C2DFdFsFt}, {"vminiy.%s %s, %s, %sy", C2DFdFsFt},
	{"vminiz.%s %s, %s, %sz", C2DFdFsFt}, {"vminiw.%s %s, %s, %sw", C2DFdFsFt},
	{"vmulx.%s %s,%s,%sx", C2DFdFsFt}, {"vmuly.%s %s,%s,%sy", C2DFdFsFt},
	{"vmulz.%s %s,%s,%sz", C2DFdFsFt}, {"vmulw.%s %s,%s,%sw", C2DFdFsFt},
	{"vmulq.%s %s,%s,Q", C2DFdFs}, {"vmaxi.%s %s,%s,I", C2DFdFs},
	{"vmuli.%s %s,%s,I", C2DFdFs}, {"vminii.%s %s,%s,I", C2DFdFs},
	{"vaddq.%s %s,%s,Q", C2DFdFs}, {"vmaddq.%s %s,%s,Q", C2DFdFs},
	{"vaddi.%s %s,%s,I", C2DFdFs}, {"vmaddi.%s %s,%s,I", C2DFdFs},
	{"vsubq.%s %s,%s,Q", C2DFdFs}, {"vmsubq.%s %s,%s,Q", C2DFdFs},
	{"vsubi.%s %s,%s,I", C2DFdFs}, {"vmsubi.%s %s,%s,I", C2DFdFs},
	{"vadd.%s %s, %s, %s", C2DFdFsFt}, {"vmadd.%s %s, %s, %s", C2DFdFsFt},
	{"vmul.%s %s, %s, %s", C2DFdFsFt}, {"vmax.%s %s, %s, %s", C2DFdFsFt},
	{"vsub.%s %s, %s, %s", C2DFdFsFt}, {"vmsub.%s %s, %s, %s", C2DFdFsFt},
	{"vopmsub.xyz %s, %s, %s", C2FdFsFt}, {"vmini.%s %s, %s, %s", C2DFdFsFt},
	{"viadd %s, %s, %s", C2IdIsIt}, {"visub %s, %s, %s", C2IdIsIt},
	{"viaddi %s, %s, %d", C2Iaddi}, C2Bad,
	{"viand %s, %s, %s", C2IdIsIt}, {"vior %s, %s, %s", C2IdIsIt},
	C2Bad, C2Bad,
	{"vcallms", C2None}, {"vcallmsr", C2None},
	C2Bad, C2Bad,
};

// Holds the instructions whose funct is 60 to 63, in the order of the index that eeDisasmCop2
// computes. Rows come in fours, one for each value of the two lowest bits, so inserting or
// removing a row would shift every later instruction.
constexpr Cop2Entry cop2Lower[68] = {
	{"vaddax.%s ACC,%s,%sx", C2DFsFt}, {"vadday.%s ACC,%s,%sy", C2DFsFt},
	{"vaddaz.%s ACC,%s,%sz", C2DFsFt}, {"vaddaw.%s ACC,%s,%sw", C2DFsFt},
	{"vsubax.%s ACC,%s,%sx", C2DFsFt}, {"vsubay.%s ACC,%s,%sy", C2DFsFt},
	{"vsubaz.%s ACC,%s,%sz", C2DFsFt}, {"vsubaw.%s ACC,%s,%sw", C2DFsFt},
	{"vmaddax.%s ACC,%s,%sx", C2DFsFt}, {"vmadday.%s ACC,%s,%sy", C2DFsFt},
	{"vmaddaz.%s ACC,%s,%sz", C2DFsFt}, {"vmaddaw.%s ACC,%s,%sw", C2DFsFt},
	{"vmsubax.%s ACC,%s,%sx", C2DFsFt}, {"vmsubay.%s ACC,%s,%sy", C2DFsFt},
	{"vmsubaz.%s ACC,%s,%sz", C2DFsFt}, {"vmsubaw.%s ACC,%s,%sw", C2DFsFt},
	{"vitof0.%s %s, %s", C2DFtFs}, {"vitof4.%s %s, %s", C2DFtFs},
	{"vitof12.%s %s, %s", C2DFtFs}, {"vitof15.%s %s, %s", C2DFtFs},
	{"vftoi0.%s %s, %s", C2DFtFs}, {"vftoi4.%s %s, %s", C2DFtFs},
	{"vftoi12.%s %s, %s", C2DFtFs}, {"vftoi15.%s %s, %s", C2DFtFs},
	{"vmulax.%s ACC,%s,%sx", C2DFsFt}, {"vmulay.%s ACC,%s,%sy", C2DFsFt},
	{"vmulaz.%s ACC,%s,%sz", C2DFsFt}, {"vmulaw.%s ACC,%s,%sw", C2DFsFt},
	{"vmulaq.%s ACC %s, Q", C2DFs}, {"vabs.%s %s, %s", C2DFtFs},
	{"vmulai.%s ACC %s, I", C2DFs}, {"vclip %sxyz, %sw", C2FsFt},
	{"vaddaq.%s ACC %s, Q", C2DFs}, {"vmaddaq.%s ACC %s, Q", C2DFs},
	{"vaddai.%s ACC %s, I", C2DFs}, {"vmaddai.%s ACC %s, I", C2DFs},
	{"vsubaq.%s ACC %s, Q", C2DFs}, {"vmsubaq.%s ACC %s, Q", C2DFs},
	{"vsubai.%s ACC %s, I", C2DFs}, {"vmsubai.%s ACC %s, I", C2DFs},
	{"vadda.%s ACC %s, %s", C2DFsFt}, {"vmadda.%s ACC %s, %s", C2DFsFt},
	{"vmula.%s ACC %s, %s", C2DFsFt}, C2Bad,
	{"vsuba.%s ACC %s, %s", C2DFsFt}, {"vmsuba.%s ACC %s, %s", C2DFsFt},
	{"vopmula.xyz %sxyz, %sxyz", C2FsFt}, {"vnop", C2None},
	{"vmove.%s %s, %s", C2DFtFs}, {"vmr32.%s %s, %s", C2DFtFs},
	C2Bad, C2Bad,
	{"vlqi %s%s, (%s++)", C2FtDIs}, {"vsqi %s%s, (%s++)", C2FsDIt},
	{"vlqd %s%s, (--%s)", C2FtDIs}, {"vsqd %s%s, (--%s)", C2FsDIt},
	{"vdiv Q, %s%c, %s%c", C2FsfFtf}, {"vsqrt Q, %s%c", C2Ftf},
	{"vrsqrt Q, %s%c, %s%c", C2FsfFtf}, {"vwaitq", C2None},
	{"vmtir %s, %s%c", C2ItFsf}, {"vmfir %s%s, %s", C2Mfir},
	{"vilwr %s, (%s)%s", C2ItIsD}, {"viswr %s, (%s)%s", C2ItIsD},
	{"vrnext %s%s, R", C2FtD}, {"vrget %s%s, R", C2FtD},
	{"vrinit R, %s%c", C2FsFsf}, {"vrxor R, %s%c", C2FsFsf},
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Formats one row with the operands of the current instruction. Because the format is not a
// literal, the compiler cannot check it against the arguments; the form in the row is the only
// link between them.
void cop2Format(std::string& out, const Cop2Entry& e)
{
	const uint32_t w = code();
	// Computed for every form, also those that do not print it. The pointer refers to the static
	// buffer of eeDisasmDestMask, which is not called again before the text is written.
	const char* d = eeDisasmDestMask(w);
	// Vector instructions place their registers like the FPU ones: ft in rt, fs in rd, fd in sa.
	// Integer forms use the same three fields with the vi names.
	const uint32_t ft = rt(), fs = rd(), fd = sa();
	switch (e.form)
	{
		// Appended as it is, without formatting, as there are no operands.
		case C2None: out += e.format; break;
		// With mask xy, fd 3, fs 1 and ft 2, the vaddx row gives vaddx.xy vf03, vf01, vf02x.
		case C2DFdFsFt: strAppendFormat(out, e.format, d, vf(fd), vf(fs), vf(ft)); break;
		case C2DFdFs: strAppendFormat(out, e.format, d, vf(fd), vf(fs)); break;
		case C2FdFsFt: strAppendFormat(out, e.format, vf(fd), vf(fs), vf(ft)); break;
		case C2IdIsIt: strAppendFormat(out, e.format, vi(fd), vi(fs), vi(ft)); break;
		// The fd field is a signed 5-bit constant. Moving it to the top of the word and shifting
		// back arithmetically extends its sign: 31 becomes -1 and 16 becomes -16, while 15 stays
		// 15.
		case C2Iaddi: strAppendFormat(out, e.format, vi(ft), vi(fs), int32_t(fd << 27) >> 27); break;
		case C2DFsFt: strAppendFormat(out, e.format, d, vf(fs), vf(ft)); break;
		case C2DFtFs: strAppendFormat(out, e.format, d, vf(ft), vf(fs)); break;
		case C2DFs: strAppendFormat(out, e.format, d, vf(fs)); break;
		case C2FsFt: strAppendFormat(out, e.format, vf(fs), vf(ft)); break;
		// Loads write ft and address memory through the integer register in fs; the stores in the
		// next form swap the two roles.
		case C2FtDIs: strAppendFormat(out, e.format, vf(ft), d, vi(fs)); break;
		case C2FsDIt: strAppendFormat(out, e.format, vf(fs), d, vi(ft)); break;
		// Each scalar operand is followed by its own component letter: fsf 0 and ftf 3 with vf01
		// and vf02 print as vf01x and vf02w.
		case C2FsfFtf: strAppendFormat(out, e.format, vf(fs), eeDisasmFsfChar(w), vf(ft), eeDisasmFtfChar(w)); break;
		case C2Ftf: strAppendFormat(out, e.format, vf(ft), eeDisasmFtfChar(w)); break;
		case C2ItFsf: strAppendFormat(out, e.format, vi(ft), vf(fs), eeDisasmFsfChar(w)); break;
		case C2Mfir: strAppendFormat(out, e.format, vf(ft), d, vi(fs)); break;
		case C2ItIsD: strAppendFormat(out, e.format, vi(ft), vi(fs), d); break;
		case C2FtD: strAppendFormat(out, e.format, vf(ft), d); break;
		case C2FsFsf: strAppendFormat(out, e.format, vf(fs), eeDisasmFsfChar(w)); break;
		// Ends here for C2Bad, so its null format never reaches the formatter.
		case C2Unknown: eeDisasmCop2Unknown(out); break;
	}
}
#pragma GCC diagnostic pop
} // namespace

void eeDisasmCop2(std::string& out)
{
	// Values of rs below 16 select register moves and branches; from 16 upwards the word is a
	// macro instruction decoded by its low bits.
	switch (rs())
	{
		// The quadword moves name a vector register in rd, while cfc2 and ctc2 name an integer or
		// control register through vi.
		case 1: strAppendFormat(out, "qmfc2\t%s, %s", gpr(rt()), vf(rd())); return;
		case 2: strAppendFormat(out, "cfc2\t%s, %s", gpr(rt()), vi(rd())); return;
		case 5: strAppendFormat(out, "qmtc2\t%s, %s", gpr(rt()), vf(rd())); return;
		case 6: strAppendFormat(out, "ctc2\t%s, %s", gpr(rt()), vi(rd())); return;
		case 8:
		{
			static const char* const branches[4] = {"bc2f", "bc2t", "bc2fl", "bc2tl"};
			// The two low bits of rt choose condition and likely variant; the mask keeps the index
			// within the four names. For rt 3 the branch is bc2tl.
			branchOnly(out, branches[rt() & 3]);
			return;
		}
		default:
			break;
	}
	// Reached only by rs values the switch does not handle, such as 0 or 3. Without this test they
	// would be looked up in the macro tables.
	if (rs() < 16)
	{
		eeDisasmCop2Unknown(out);
		return;
	}
	const uint32_t funct = code() & 0x3f;
	// Functs 60 to 63 do not name an instruction themselves; they mark the words whose operation
	// is spread over more bits and resolved below.
	if (funct < 60)
	{
		cop2Format(out, cop2Upper[funct]);
		return;
	}
	// Joins bits 6 to 10, moved down to positions 2 to 6, with the two lowest bits of the word. If
	// the low eleven bits are 0x3BC, the shift gives 0x3B, the mask leaves 0x38 and the low bits
	// add 0, so the index is 56, the vdiv row.
	const uint32_t index = ((code() >> 4) & 0x7c) | (code() & 3);
	// Seven bits can reach 127 but the table ends at 67, so higher values take the unknown row.
	cop2Format(out, index < 68 ? cop2Lower[index] : C2Bad);
}
