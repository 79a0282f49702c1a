// VU micro-instruction formatter. One engine serves every printer: the printer names its text,
// whether the dest letters follow, and its operand items; the family decides the header, the
// mnemonic column and each item's form.
#include "debug/VuDisasm.h"

#include "debug/DisasmLine.h"
#include "vu/VuRegisters.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>

// Indexed by a 5-bit register field taken from the instruction word, so the 32 entries cover every
// value such a field can hold.
const char* const vuVfRegNames[32] = {
	"VF00", "VF01", "VF02", "VF03", "VF04", "VF05", "VF06", "VF07", "VF08", "VF09", "VF10", "VF11", "VF12",
	"VF13", "VF14", "VF15", "VF16", "VF17", "VF18", "VF19", "VF20", "VF21", "VF22", "VF23", "VF24", "VF25",
	"VF26", "VF27", "VF28", "VF29", "VF30", "VF31"};
// Entries 0 to 15 are the integer registers and the rest are control registers. The operand loop
// masks its index to 15, so it reads only the first half; it passes control register names as
// literals instead.
const char* const vuViRegNames[32] = {
	"VI00", "VI01", "VI02", "VI03", "VI04", "VI05", "VI06", "VI07", "VI08", "VI09", "VI10", "VI11", "VI12",
	"VI13", "VI14", "VI15", "Status", "MAC", "Clip", "*RES*", "R", "I", "Q", "*RES*", "*RES*", "*RES*",
	"TPC", "CMSAR0", "FBRST", "VPU-STAT", "*RES*", "CMSAR1"};
const char* const vuComponentNames[4] = {"x", "y", "z", "w"};

// Result buffers, one per VU. Each printer returns a pointer into its family's buffer, so text
// that must outlive the next print for the same VU has to be copied first.
char vu0DisasmLine[1024];
char vu1DisasmLine[1024];

namespace
{
// Compile-time choice between the two VUs: N of 0 selects VU0's buffer and registers, any other N
// selects VU1's.
template <int N>
struct Family
{
	static char* line() { return N == 0 ? vu0DisasmLine : vu1DisasmLine; }
	static VuRegisterFile& regs() { return N == 0 ? VU0 : VU1; }
	// VU0 always shows values; VU1 only while an interpreter provider runs it.
	static bool values() { return N == 0 || (vu1Cpu && vu1Cpu->isInterpreter); }
};

template <int N>
DisasmLine& line()
{
	// One line object per family, created on first use and kept afterwards, so old text stays
	// until header() clears it. The size of VU0's buffer is used for both families, which holds
	// only while the two arrays have equal lengths.
	static DisasmLine l(Family<N>::line(), sizeof(vu0DisasmLine));
	return l;
}

// Moves the field's top bit up to bit 31, then shifts back arithmetically so that the sign fills
// the upper bits. With 5 bits, 0x1f becomes 0xF8000000 and then -1, and 0x10 becomes -16. bits
// must be 1 to 32, since 0 would shift by the full word width.
int32_t signExtend(uint32_t value, int bits)
{
	return int32_t(value << (32 - bits)) >> (32 - bits);
}

// Appends a whole vector register, from w down to x in value mode, or just its name otherwise.
// Each form ends in a comma, like the other operand helpers, so operands can be chained without a
// separator step.
template <int N>
void vector(const char* name, const VuVector& v, bool isAcc)
{
	if (!Family<N>::values())
	{
		line<N>().Append(" %s,", name);
		return;
	}
	// Only VU1 shows the raw hex words next to the floats, and not for the accumulator; VU0 and
	// ACC take the shorter form.
	if (N == 1 && !isAcc)
		line<N>().Append(" w=%f (%8.8x) z=%f (%8.8x) y=%f (%8.8x) x=%f (%8.8x) (%s),", double(v.F[3]), v.UL[3],
			double(v.F[2]), v.UL[2], double(v.F[1]), v.UL[1], double(v.F[0]), v.UL[0], name);
	else
		line<N>().Append(" w=%f z=%f y=%f x=%f (%s),", double(v.F[3]), double(v.F[2]), double(v.F[1]), double(v.F[0]), name);
}

// A single component: the broadcast operand (name alone in name mode) or a chosen component
// (name with its letter in name mode).
template <int N>
void component(uint32_t reg, int field, bool letterInNameMode)
{
	// letterInNameMode matters only in this branch, because value mode prints the component letter
	// in either case.
	if (!Family<N>::values())
	{
		if (letterInNameMode)
			line<N>().Append(" %s%s,", vuVfRegNames[reg], vuComponentNames[field]);
		else
			line<N>().Append(" %s,", vuVfRegNames[reg]);
		return;
	}
	line<N>().Append(" %s=%f (%s),", vuComponentNames[field], double(Family<N>::regs().VF[reg].F[field]), vuVfRegNames[reg]);
}

// The name is passed separately from the slot because callers also use this for control registers,
// which live in the same VI array.
template <int N>
void integer(uint32_t slot, const char* name)
{
	if (Family<N>::values())
		line<N>().Append(" %8.8x (%s),", Family<N>::regs().VI[slot].UL[0], name);
	else
		line<N>().Append(" %s,", name);
}

template <int N>
void scalar(uint32_t slot, const char* name)
{
	if (Family<N>::values())
		line<N>().Append(" %f (%s),", double(Family<N>::regs().VI[slot].F[0]), name);
	else
		line<N>().Append(" %s,", name);
}

// Takes the component from the last letter of the mnemonic: text ending in y gives 1, and anything
// other than x, y or z gives 3. The text must not be empty, or the index would wrap below zero.
int broadcastField(const char* text)
{
	switch (text[std::strlen(text) - 1])
	{
		case 'x': return 0;
		case 'y': return 1;
		case 'z': return 2;
		default: return 3;
	}
}

template <int N>
void header(uint32_t code, uint32_t pc)
{
	// Must run before any append, since the line object still holds the previous instruction. The
	// address and code word are added only in value mode.
	line<N>().Clear();
	if (Family<N>::values())
		line<N>().Append("%8.8x %8.8x:", pc, code);
}

template <int N>
void mnemonic(const char* text)
{
	// The widths are minimums, so longer text is not cut. VU0 puts its comma after the padding: a
	// six-letter mnemonic gets one space and then the comma. VU1 has no comma here.
	if (N == 0)
		line<N>().Append(" %-7s,", text);
	else
		line<N>().Append(" %-12s", text);
}

// Builds one line in order: header, mnemonic with optional dest letters, then one operand for each
// character of items. The order of characters in items is the order of operands in the output.
template <int N>
char* format(uint32_t code, uint32_t pc, const char* text, bool dest, const char* items)
{
	header<N>(code, pc);
	const uint32_t fd = (code >> 6) & 31, fs = (code >> 11) & 31, ft = (code >> 16) & 31;
	// These selectors share bits 21 to 24 with the dest letters; the printer's dest flag and items
	// decide which reading applies.
	const int fsf = (code >> 21) & 3, ftf = (code >> 23) & 3;
	// MOVE of VF00 to VF00 is the lower NOP.
	if (std::strcmp(text, "MOVE") == 0 && fs == 0 && ft == 0)
	{
		// Emptying items makes the operand loop below do nothing, so no registers are listed.
		text = "NOP";
		items = "";
	}
	// Kept apart from text, which must stay without its suffix for the broadcast lookup below.
	// Bits 24 and 21 set, for example, append ".xw".
	char full[32];
	if (dest)
		std::snprintf(full, sizeof(full), "%s.%s%s%s%s", text, code & (1u << 24) ? "x" : "", code & (1u << 23) ? "y" : "",
			code & (1u << 22) ? "z" : "", code & (1u << 21) ? "w" : "");
	else
		std::snprintf(full, sizeof(full), "%s", text);
	mnemonic<N>(full);

	VuRegisterFile& vu = Family<N>::regs();
	for (const char* item = items; *item; ++item)
	{
		switch (*item)
		{
			case 'd': vector<N>(vuVfRegNames[fd], vu.VF[fd], false); break;
			case 's': vector<N>(vuVfRegNames[fs], vu.VF[fs], false); break;
			case 't': vector<N>(vuVfRegNames[ft], vu.VF[ft], false); break;
			case 'A': vector<N>("ACC", vu.ACC, true); break;
			// Passes text rather than full: with dest letters appended, the last letter would
			// belong to the mask and not to the broadcast component.
			case 'B': component<N>(ft, broadcastField(text), false); break;
			case 'W': component<N>(ft, 3, false); break;
			case 'S': component<N>(fs, fsf, true); break;
			case 'T': component<N>(ft, ftf, true); break;
			case 'I': scalar<N>(VuRegI, "I"); break;
			case 'Q': scalar<N>(VuRegQ, "Q"); break;
			// The field has five bits but there are sixteen integer registers, so the top bit is
			// dropped: a field of 18 shows VI02 rather than reaching the control register entries.
			case 'k': integer<N>(fd & 15, vuViRegNames[fd & 15]); break;
			case 'j': integer<N>(fs & 15, vuViRegNames[fs & 15]); break;
			case 'i': integer<N>(ft & 15, vuViRegNames[ft & 15]); break;
			case '1': integer<N>(1, "VI01"); break;
			case '#': integer<N>(VuRegStatus, "Status"); break;
			case 'M': integer<N>(VuRegMac, "MAC"); break;
			case 'C': integer<N>(VuRegClip, "Clip"); break;
			case 'R': integer<N>(VuRegR, "R"); break;
			case '*': integer<N>(VuRegP, "*RES*"); break;
			// imm5 and imm11 are signed in both families (offsets, branch distances, IADDI).
			case '5': line<N>().Append(" %d,", signExtend(fd, 5)); break;
			case 'b': line<N>().Append(" %d,", signExtend(code & 0x7ff, 11)); break;
			// A 15-bit unsigned immediate in two pieces: bits 0 to 10 stay in place and bits 21 to
			// 24 move down to 11 to 14. Bit 21 alone gives 0x800, printed as 2048.
			case 'u': line<N>().Append(" %d,", int((code & 0x7ff) | ((code >> 10) & 0x7800))); break;
			case '6': line<N>().Append(" %.6x,", code & 0xffffff); break;
			// The same 24 bits as item '6', padded to eight digits, so the first two are 00.
			case '8': line<N>().Append(" %8.8x,", code & 0xffffff); break;
			case '3': line<N>().Append(" %.3x,", code & 0xfff); break;
			// A letter with no case adds nothing to the line.
			default: break;
		}
	}
	return Family<N>::line();
}

template <int N>
char* badOp(uint32_t code, uint32_t pc)
{
	header<N>(code, pc);
	// At 14 characters this exceeds both column widths, so neither family pads it.
	mnemonic<N>("*** Bad OP ***");
	return Family<N>::line();
}

} // namespace

// Turns each list entry into a VU0 and a VU1 function with the same signature, so that all of them
// fit in the dispatch tables.
#define VU_DISASM_DEFINE(name, text, dest, items) \
	char* vu0Disasm##name(uint32_t code, uint32_t pc) { return format<0>(code, pc, text, dest, items); } \
	char* vu1Disasm##name(uint32_t code, uint32_t pc) { return format<1>(code, pc, text, dest, items); }
VU_DISASM_UPPER(VU_DISASM_DEFINE)
VU_DISASM_LOWER(VU_DISASM_DEFINE)
#undef VU_DISASM_DEFINE

char* vu0DisasmBadOp(uint32_t code, uint32_t pc) { return badOp<0>(code, pc); }
char* vu1DisasmBadOp(uint32_t code, uint32_t pc) { return badOp<1>(code, pc); }

// --- Dispatch -----------------------------------------------------------------------------------

namespace
{
// Decode tables. upper and ext are indexed by bits 0 to 5, lower by the top seven bits, and
// broadcast and extSub by a group number and then bits 6 to 10.
template <int N>
struct Tables
{
	VuDisasmPrinter upper[64];
	VuDisasmPrinter broadcast[4][32];
	VuDisasmPrinter lower[128];
	VuDisasmPrinter ext[64];
	VuDisasmPrinter extSub[4][32];

	Tables();
};

// Picks the family's function by name. The second-level dispatchers follow the same naming
// pattern, so they can be table entries like any printer.
#define P(name) (N == 0 ? vu0Disasm##name : vu1Disasm##name)

template <int N>
Tables<N>::Tables()
{
	// Every slot gets the placeholder first, so encodings not assigned below print as bad instead
	// of calling an unset pointer. The fills must stay ahead of the assignments.
	std::fill(std::begin(upper), std::end(upper), P(BadOp));
	std::fill(std::begin(lower), std::end(lower), P(BadOp));
	std::fill(std::begin(ext), std::end(ext), P(BadOp));
	for (int g = 0; g < 4; ++g)
	{
		std::fill(std::begin(broadcast[g]), std::end(broadcast[g]), P(BadOp));
		std::fill(std::begin(extSub[g]), std::end(extSub[g]), P(BadOp));
	}
	// Position is the opcode, so the order must not change. The 48 entries fill 0x00 to 0x2f;
	// MULq, for example, is at 0x1c. Slots 0x30 to 0x3b keep the placeholder.
	const VuDisasmPrinter first[] = {
		P(ADDx), P(ADDy), P(ADDz), P(ADDw), P(SUBx), P(SUBy), P(SUBz), P(SUBw),
		P(MADDx), P(MADDy), P(MADDz), P(MADDw), P(MSUBx), P(MSUBy), P(MSUBz), P(MSUBw),
		P(MAXx), P(MAXy), P(MAXz), P(MAXw), P(MINIx), P(MINIy), P(MINIz), P(MINIw),
		P(MULx), P(MULy), P(MULz), P(MULw), P(MULq), P(MAXi), P(MULi), P(MINIi),
		P(ADDq), P(MADDq), P(ADDi), P(MADDi), P(SUBq), P(MSUBq), P(SUBi), P(MSUBi),
		P(ADD), P(MADD), P(MUL), P(MAX), P(SUB), P(MSUB), P(OPMSUB), P(MINI)};
	std::copy(std::begin(first), std::end(first), upper);
	// These four opcodes lead to a second lookup, each bound to one broadcast group.
	upper[0x3c] = P(UpperX);
	upper[0x3d] = P(UpperY);
	upper[0x3e] = P(UpperZ);
	upper[0x3f] = P(UpperW);

	// The row is the group and the column is bits 6 to 10: opcode 0x3d with 7 in those bits gives
	// ABS. Columns 12 to 31 keep the placeholder.
	const VuDisasmPrinter groups[4][12] = {
		{P(ADDAx), P(SUBAx), P(MADDAx), P(MSUBAx), P(ITOF0), P(FTOI0), P(MULAx), P(MULAq), P(ADDAq), P(SUBAq), P(ADDA), P(SUBA)},
		{P(ADDAy), P(SUBAy), P(MADDAy), P(MSUBAy), P(ITOF4), P(FTOI4), P(MULAy), P(ABS), P(MADDAq), P(MSUBAq), P(MADDA), P(MSUBA)},
		{P(ADDAz), P(SUBAz), P(MADDAz), P(MSUBAz), P(ITOF12), P(FTOI12), P(MULAz), P(MULAi), P(ADDAi), P(SUBAi), P(MULA), P(OPMULA)},
		{P(ADDAw), P(SUBAw), P(MADDAw), P(MSUBAw), P(ITOF15), P(FTOI15), P(MULAw), P(Clip), P(MADDAi), P(MSUBAi), P(BadOp), P(NOP)}};
	for (int g = 0; g < 4; ++g)
		std::copy(std::begin(groups[g]), std::end(groups[g]), broadcast[g]);

	lower[0x00] = P(LQ); lower[0x01] = P(SQ); lower[0x04] = P(ILW); lower[0x05] = P(ISW);
	lower[0x08] = P(IADDIU); lower[0x09] = P(ISUBIU); lower[0x10] = P(FCEQ); lower[0x11] = P(FCSET);
	lower[0x12] = P(FCAND); lower[0x13] = P(FCOR); lower[0x14] = P(FSEQ); lower[0x15] = P(FSSET);
	lower[0x16] = P(FSAND); lower[0x17] = P(FSOR); lower[0x18] = P(FMEQ); lower[0x1a] = P(FMAND);
	lower[0x1b] = P(FMOR); lower[0x1c] = P(FCGET); lower[0x20] = P(B); lower[0x21] = P(BAL);
	lower[0x24] = P(JR); lower[0x25] = P(JALR); lower[0x28] = P(IBEQ); lower[0x29] = P(IBNE);
	lower[0x2c] = P(IBLTZ); lower[0x2d] = P(IBGTZ); lower[0x2e] = P(IBLEZ); lower[0x2f] = P(IBGEZ);
	// Words whose top seven bits are 0x40 are decoded further by their low six bits through ext.
	lower[0x40] = P(LowerExt);

	ext[0x30] = P(IADD); ext[0x31] = P(ISUB); ext[0x32] = P(IADDI); ext[0x34] = P(IAND); ext[0x35] = P(IOR);
	ext[0x3c] = P(LowerExt0); ext[0x3d] = P(LowerExt1); ext[0x3e] = P(LowerExt2); ext[0x3f] = P(LowerExt3);

	const struct
	{
		// Value of bits 6 to 10; the position within sub is the group chosen by ext slots 0x3c to
		// 0x3f.
		int entry;
		VuDisasmPrinter sub[4];
	} rows[] = {
		{12, {P(MOVE), P(MR32), P(BadOp), P(BadOp)}},
		{13, {P(LQI), P(SQI), P(LQD), P(SQD)}},
		{14, {P(DIV), P(SQRT), P(RSQRT), P(WAITQ)}},
		{15, {P(MTIR), P(MFIR), P(ILWR), P(ISWR)}},
		{16, {P(RNEXT), P(RGET), P(RINIT), P(RXOR)}},
		{25, {P(MFP), P(BadOp), P(BadOp), P(BadOp)}},
		{26, {P(XTOP), P(XITOP), P(BadOp), P(BadOp)}},
		{27, {P(XGKICK), P(BadOp), P(BadOp), P(BadOp)}},
		{28, {P(ESADD), P(ERSADD), P(ELENG), P(ERLENG)}},
		{29, {P(EATANxy), P(EATANxz), P(ESUM), P(BadOp)}},
		{30, {P(ESQRT), P(ERSQRT), P(ERCPR), P(WAITP)}},
		{31, {P(ESIN), P(EATAN), P(EEXP), P(BadOp)}},
	};
	// Turns the rows around, since they are written by entry while extSub is indexed by group
	// first.
	for (const auto& row : rows)
		for (int g = 0; g < 4; ++g)
			extSub[g][row.entry] = row.sub[g];
}
#undef P

template <int N>
const Tables<N>& tables()
{
	// Built on the first lookup, once per family, and only read after that.
	static const Tables<N> t;
	return t;
}

uint32_t bits6to10(uint32_t code) { return (code >> 6) & 31; }
} // namespace

char* vu0DisasmUpper(uint32_t code, uint32_t pc) { return tables<0>().upper[code & 0x3f](code, pc); }
// Shifting a 32-bit word by 25 leaves 0 to 127, exactly the size of lower, so no mask is needed.
char* vu0DisasmLower(uint32_t code, uint32_t pc) { return tables<0>().lower[code >> 25](code, pc); }
char* vu1DisasmUpper(uint32_t code, uint32_t pc) { return tables<1>().upper[code & 0x3f](code, pc); }
char* vu1DisasmLower(uint32_t code, uint32_t pc) { return tables<1>().lower[code >> 25](code, pc); }

// The group is fixed by the function, and only bits 6 to 10 are examined here.
char* vu0DisasmUpperX(uint32_t code, uint32_t pc) { return tables<0>().broadcast[0][bits6to10(code)](code, pc); }
char* vu0DisasmUpperY(uint32_t code, uint32_t pc) { return tables<0>().broadcast[1][bits6to10(code)](code, pc); }
char* vu0DisasmUpperZ(uint32_t code, uint32_t pc) { return tables<0>().broadcast[2][bits6to10(code)](code, pc); }
char* vu0DisasmUpperW(uint32_t code, uint32_t pc) { return tables<0>().broadcast[3][bits6to10(code)](code, pc); }
// Middle step of the longest path. 0x800003BC goes through lower[0x40] to here, then ext[0x3c]
// leads to extSub[0][14], which is DIV.
char* vu0DisasmLowerExt(uint32_t code, uint32_t pc) { return tables<0>().ext[code & 0x3f](code, pc); }
char* vu0DisasmLowerExt0(uint32_t code, uint32_t pc) { return tables<0>().extSub[0][bits6to10(code)](code, pc); }
char* vu0DisasmLowerExt1(uint32_t code, uint32_t pc) { return tables<0>().extSub[1][bits6to10(code)](code, pc); }
char* vu0DisasmLowerExt2(uint32_t code, uint32_t pc) { return tables<0>().extSub[2][bits6to10(code)](code, pc); }
char* vu0DisasmLowerExt3(uint32_t code, uint32_t pc) { return tables<0>().extSub[3][bits6to10(code)](code, pc); }
// The VU1 dispatchers mirror the VU0 ones over their own tables, so a lookup stays within one
// family down to the final printer.
char* vu1DisasmUpperX(uint32_t code, uint32_t pc) { return tables<1>().broadcast[0][bits6to10(code)](code, pc); }
char* vu1DisasmUpperY(uint32_t code, uint32_t pc) { return tables<1>().broadcast[1][bits6to10(code)](code, pc); }
char* vu1DisasmUpperZ(uint32_t code, uint32_t pc) { return tables<1>().broadcast[2][bits6to10(code)](code, pc); }
char* vu1DisasmUpperW(uint32_t code, uint32_t pc) { return tables<1>().broadcast[3][bits6to10(code)](code, pc); }
char* vu1DisasmLowerExt(uint32_t code, uint32_t pc) { return tables<1>().ext[code & 0x3f](code, pc); }
char* vu1DisasmLowerExt0(uint32_t code, uint32_t pc) { return tables<1>().extSub[0][bits6to10(code)](code, pc); }
char* vu1DisasmLowerExt1(uint32_t code, uint32_t pc) { return tables<1>().extSub[1][bits6to10(code)](code, pc); }
char* vu1DisasmLowerExt2(uint32_t code, uint32_t pc) { return tables<1>().extSub[2][bits6to10(code)](code, pc); }
char* vu1DisasmLowerExt3(uint32_t code, uint32_t pc) { return tables<1>().extSub[3][bits6to10(code)](code, pc); }
