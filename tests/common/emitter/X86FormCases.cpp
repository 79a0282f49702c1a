// The table of instruction forms checked against GNU as: every form looped over registers,
// widths and addressing modes. Only forms whose encoding the emitter and as agree on are here;
// the emitter's own shorter choices are tested with literal bytes elsewhere.
#include "X86FormCases.h"

#include "emitter/x86emitter.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace
{
// In the three register tables the index is the register number of the x86 encoding, and the same
// number goes to X86Reg8, X86Reg16 or X86Reg32. With 8-bit operands, numbers 4 to 7 are the high
// bytes ah to bh, not parts of esp to edi.
const char* const reg8Names[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
const char* const reg16Names[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char* const reg32Names[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
// Ordered by the four-bit condition code, since the loops below pass the index straight to
// X86CondCode: 4 is e and 5 is ne.
const char* const condNames[16] = {"o", "no", "b", "ae", "e", "ne", "be", "a", "s", "ns", "pe", "po", "l", "ge",
	"le", "g"};
// The order is that of the operation number in the x86 encoding. This table and group1Ops are read
// with the same index, so an entry moved in one must be moved in the other.
const char* const group1Names[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
const X86Group1Op* const group1Ops[8] = {&x86Add, &x86Or, &x86Adc, &x86Sbb, &x86And, &x86Sub, &x86Xor, &x86Cmp};
// Slot 6 has no name of its own in the assembler, and the null makes the shift loop skip it. The
// index is also the operation number handed to the shift functions.
const char* const group2Names[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", nullptr, "sar"};
// Slots 0 and 1 belong to TEST, which has its own cases; the loop over this table starts at 2, so
// the nulls do not reach fmt.
const char* const group3Names[8] = {nullptr, nullptr, "not", "neg", "mul", "imul", "div", "idiv"};

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments of each call against the format string.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...)
{
	// vsnprintf cuts a text longer than 255 characters instead of writing past the buffer, and the
	// return value is a copy, so the local buffer may go away.
	char buf[256];
	va_list args;
	va_start(args, format);
	std::vsnprintf(buf, sizeof(buf), format, args);
	va_end(args);
	return buf;
}

// One integer width: register names, the size keyword of memory operands, register/memory builders.
struct Width
{
	int Bytes;
	const char* const* Names;
	const char* Ptr;
};
const Width widths[3] = {{1, reg8Names, "byte ptr"}, {2, reg16Names, "word ptr"}, {4, reg32Names, "dword ptr"}};

// A register whose width is known only at run time. The typed register classes need the width at
// compile time, so With picks the class and hands the object to a callback: {2, 3} calls it with
// X86Reg16(3), bx. The object is a temporary, so the callback must not keep a reference to it.
struct AnyReg
{
	int Bytes;
	int Id;
	void With(const std::function<void(const X86Register&)>& f) const
	{
		if (Bytes == 1)
			f(X86Reg8(Id));
		else if (Bytes == 2)
			f(X86Reg16(Id));
		else
			f(X86Reg32(Id));
	}
};

X86SizedIndirect sizedMem(const X86AddressExpr& expr, int bytes)
{
	// A form with a memory operand and an immediate has no register to give the operand width, so
	// the size in bytes is set on the operand itself.
	X86SizedIndirect m = X86SizedIndirect::FromIndirect(X86Indirect::FromAddressExprPlain(expr));
	m.Size = bytes;
	return m;
}

// One address written twice, as assembler text and as an emitter expression. The two must mean the
// same address, or each form built on the pair compares different instructions.
struct Mode
{
	const char* Text;
	X86AddressExpr Expr;
};

std::vector<Mode> addressingModes()
{
	// The list aims at the special cases of x86 addressing. A plain [ebp] still needs a zero
	// displacement byte, and [esp] needs a SIB byte. Scales 3, 5 and 9 stand for a register plus
	// 2, 4 or 8 times itself, so FromScaledReg(ecx, 3) is [ecx+ecx*2]. Displacements 127 and -128
	// are the last that fit in one byte; 128 and -129 take four.
	std::vector<Mode> modes = {
		{"[ebp]", X86AddressExpr::FromRegDisp(ebp, 0)},
		{"[esp]", X86AddressExpr::FromRegDisp(esp, 0)},
		{"[esp+8]", X86AddressExpr::FromRegDisp(esp, 8)},
		{"[esp-0x200]", X86AddressExpr::FromRegMinusDisp(esp, 0x200)},
		{"[ebp+eax]", X86AddressExpr::FromRegReg(ebp, eax)},
		{"[eax+ebp]", X86AddressExpr::FromRegReg(eax, ebp)},
		{"[ecx+edx]", X86AddressExpr::FromRegReg(ecx, edx)},
		{"[eax*4]", X86AddressExpr::FromScaledReg(eax, 4)},
		{"[esi*2]", X86AddressExpr::FromScaledReg(esi, 2)},
		{"[edi*8]", X86AddressExpr::FromScaledReg(edi, 8)},
		{"[ecx+ecx*2]", X86AddressExpr::FromScaledReg(ecx, 3)},
		{"[edx+edx*4+12]", X86AddressExpr(x86Empty32, edx, 5, 12)},
		{"[ebp+ebp*8-0x100]", X86AddressExpr(x86Empty32, ebp, 9, -0x100)},
		{"[edi*2+0x40]", X86AddressExpr(x86Empty32, edi, 2, 0x40)},
		{"ds:0x12345678", X86AddressExpr::FromDisplacement(0x12345678)},
		{"ds:0x10", X86AddressExpr::FromDisplacement(0x10)},
		{"[eax+127]", X86AddressExpr::FromRegDisp(eax, 127)},
		{"[eax+128]", X86AddressExpr::FromRegDisp(eax, 128)},
		{"[eax-128]", X86AddressExpr::FromRegDisp(eax, -128)},
		{"[eax-129]", X86AddressExpr::FromRegDisp(eax, -129)},
		{"[esi+edi*8-4]", X86AddressExpr(esi, edi, 8, -4)},
		{"[ebp+edx*2+0x1000]", X86AddressExpr(ebp, edx, 2, 0x1000)},
		{"[ebp+ecx*4]", X86AddressExpr(ebp, ecx, 4, 0)},
		{"[esp+ecx*4+16]", X86AddressExpr(esp, ecx, 4, 16)},
	};
	static const char* const withDisp[8] = {"[eax+0x10]", "[ecx+0x10]", "[edx+0x10]", "[ebx+0x10]", "[esp+0x10]",
		"[ebp+0x10]", "[esi+0x10]", "[edi+0x10]"};
	// Null for esp and ebp, whose plain forms are already in the list above. The loop therefore
	// adds 8 forms with a displacement and 6 without, which makes 38 modes together with the 24
	// above.
	static const char* const plain[8] = {"[eax]", "[ecx]", "[edx]", "[ebx]", nullptr, nullptr, "[esi]", "[edi]"};
	for (int r = 0; r < 8; r++)
	{
		modes.push_back({withDisp[r], X86AddressExpr::FromRegDisp(X86Reg32(r), 0x10)});
		if (plain[r])
			modes.push_back({plain[r], X86AddressExpr::FromRegDisp(X86Reg32(r), 0)});
	}
	return modes;
}

struct SimdOp
{
	const char* Name;
	X86SimdOpcode Op;
	// Set where the same opcode also gets a case on mm registers, in addition to the xmm one.
	bool HasMmx;
};

std::vector<SimdOp> simdOps()
{
	using namespace X86Simd;
	std::vector<SimdOp> ops;
	// Must follow the member order of X86SimdFloatFamily from PS on, because the suffix and the
	// opcode are picked by the same index below.
	const char* floatSuffix[4] = {"ps", "pd", "ss", "sd"};
	const struct
	{
		const char* Name;
		const X86SimdFloatFamily* Family;
		// 4 takes the packed and scalar members; 2 stops after ps and pd, as the bitwise and
		// unpack operations have no scalar form.
		int Members;
	} families[] = {{"add", &ADD, 4}, {"sub", &SUB, 4}, {"mul", &MUL, 4}, {"div", &DIV, 4}, {"min", &MIN, 4},
		{"max", &MAX, 4}, {"and", &AND, 2}, {"andn", &ANDN, 2}, {"or", &OR, 2}, {"xor", &XOR, 2},
		{"unpckl", &UNPCKL, 2}, {"unpckh", &UNPCKH, 2}};
	// SimdOp keeps a bare pointer to its name, so the strings have to outlive this call; hence the
	// static vector.
	static std::vector<std::string> names;
	// Reserving has to come before the first push_back: a reallocation would move the strings and
	// leave the c_str pointers already stored in ops dangling. One pass adds 36 names, six
	// families of 4 and six of 2, well under 200.
	names.reserve(200);
	for (const auto& f : families)
	{
		// Reads the family as an array that begins at PS, which relies on its members lying next
		// to one another in the order of floatSuffix.
		const X86SimdOpcode* members = &f.Family->PS;
		for (int i = 0; i < f.Members; i++)
		{
			names.push_back(std::string(f.Name) + floatSuffix[i]);
			ops.push_back({names.back().c_str(), members[i], false});
		}
	}
	const SimdOp fixed[] = {{"sqrtps", SQRT.PS, false}, {"sqrtss", SQRT.SS, false}, {"sqrtsd", SQRT.SD, false},
		{"ucomiss", UCOMISS, false}, {"ucomisd", UCOMISD, false}, {"haddps", HADDPS, false},
		{"haddpd", HADDPD, false}, {"paddb", PADD.B, true}, {"paddw", PADD.W, true}, {"paddd", PADD.D, true},
		{"paddq", PADD.Q, true}, {"paddsb", PADD.SB, true}, {"paddsw", PADD.SW, true}, {"paddusb", PADD.USB, true},
		{"paddusw", PADD.USW, true}, {"psubb", PSUB.B, true}, {"psubw", PSUB.W, true}, {"psubd", PSUB.D, true},
		{"psubq", PSUB.Q, true}, {"psubsb", PSUB.SB, true}, {"psubsw", PSUB.SW, true},
		{"psubusb", PSUB.USB, true}, {"psubusw", PSUB.USW, true}, {"pmullw", PMULLW, true},
		{"pmulhw", PMULHW, true}, {"pmulhuw", PMULHUW, true}, {"pmuludq", PMULUDQ, true},
		{"pmaddwd", PMADDWD, true}, {"pcmpeqb", PCMPEQ.B, true}, {"pcmpeqw", PCMPEQ.W, true},
		{"pcmpeqd", PCMPEQ.D, true}, {"pcmpgtb", PCMPGT.B, true}, {"pcmpgtw", PCMPGT.W, true},
		{"pcmpgtd", PCMPGT.D, true}, {"pand", PAND, true}, {"pandn", PANDN, true}, {"por", POR, true},
		{"pxor", PXOR, true}, {"pminub", PMINUB, true}, {"pminsw", PMINSW, true}, {"pmaxub", PMAXUB, true},
		{"pmaxsw", PMAXSW, true}, {"punpcklbw", PUNPCKLBW, true}, {"punpcklwd", PUNPCKLWD, true},
		{"punpckldq", PUNPCKLDQ, true}, {"punpcklqdq", PUNPCKLQDQ, false}, {"punpckhbw", PUNPCKHBW, true},
		{"punpckhwd", PUNPCKHWD, true}, {"punpckhdq", PUNPCKHDQ, true}, {"punpckhqdq", PUNPCKHQDQ, false},
		{"packsswb", PACKSSWB, true}, {"packssdw", PACKSSDW, true}, {"packuswb", PACKUSWB, true},
		{"psrlw", PSRL.W.ByReg, true}, {"psrld", PSRL.D.ByReg, true}, {"psrlq", PSRL.Q.ByReg, true},
		{"psraw", PSRA.W.ByReg, true}, {"psrad", PSRA.D.ByReg, true}, {"psllw", PSLL.W.ByReg, true},
		{"pslld", PSLL.D.ByReg, true}, {"psllq", PSLL.Q.ByReg, true}, {"pshufb", PSHUFB, false},
		{"pmulhrsw", PMULHRSW, false}, {"pabsb", PABSB, false}, {"pabsw", PABSW, false}, {"pabsd", PABSD, false},
		{"ptest", PTEST, false}, {"pmuldq", PMULDQ, false}, {"packusdw", PACKUSDW, false},
		{"pminsb", PMINSB, false}, {"pminsd", PMINSD, false}, {"pminuw", PMINUW, false},
		{"pminud", PMINUD, false}, {"pmaxsb", PMAXSB, false}, {"pmaxsd", PMAXSD, false},
		{"pmaxuw", PMAXUW, false}, {"pmaxud", PMAXUD, false}, {"pmulld", PMULLD, false},
		{"pmovsxbw", PMOVSX, false}, {"pmovzxbw", PMOVZX, false}};
	ops.insert(ops.end(), std::begin(fixed), std::end(fixed));
	return ops;
}

// Builds the whole table in one pass. Each case pairs a line for the assembler with a closure that
// emits the same instruction. The closures run after this function has returned, so they capture
// loop values and modes by copy; what they capture by reference must have static lifetime.
std::vector<X86FormCase> buildCases()
{
	std::vector<X86FormCase> cases;
	auto add = [&cases](std::string text, std::function<void()> emit) {
		cases.push_back({std::move(text), std::move(emit)});
	};
	const std::vector<Mode> modes = addressingModes();

	// ALU operations.
	for (int g = 0; g < 8; g++)
	{
		// A reference to one of the emitter's global operation objects, not to a loop variable, so
		// capturing it by reference stays valid after the loop ends.
		const X86Group1Op& op = *group1Ops[g];
		for (const Width& w : widths)
		{
			for (int d = 0; d < 8; d++)
			{
				for (int s = 0; s < 8; s++)
				{
					add(fmt("%s %s, %s", group1Names[g], w.Names[d], w.Names[s]), [&op, w, d, s] {
						AnyReg{w.Bytes, d}.With([&](const X86Register& dst) {
							AnyReg{w.Bytes, s}.With([&](const X86Register& src) { op(dst, src); });
						});
					});
				}
				// Values around the border of the sign-extended one-byte immediate: 127 and -128
				// fit, 128 and -129 need the full width. The last value is the lowest 32-bit
				// integer.
				const int32_t imms32[] = {1, -1, 127, -128, 128, -129, 0x100, 0x12345678, int32_t(0x80000000)};
				// The same border for 16 bits, plus the ends of the signed range, 0x7FFF and
				// -0x8000.
				const int32_t imms16[] = {1, -1, 127, -128, 128, 0x100, 0x7FFF, -0x8000};
				const int32_t imms8[] = {1, 5, 127, -128, -1};
				const int32_t* imms = w.Bytes == 4 ? imms32 : w.Bytes == 2 ? imms16 : imms8;
				// Must equal the lengths of the three arrays above; a larger number would read
				// past the end, a smaller one would silently drop cases.
				const int count = w.Bytes == 4 ? 9 : w.Bytes == 2 ? 8 : 5;
				for (int i = 0; i < count; i++)
				{
					const int32_t imm = imms[i];
					add(fmt("%s %s, %d", group1Names[g], w.Names[d], imm),
						[&op, w, d, imm] { AnyReg{w.Bytes, d}.With([&](const X86Register& r) { op(r, imm); }); });
				}
			}
			for (const Mode& m : modes)
			{
				// Register 0 is the accumulator; 3 and 7 are others, and with 8-bit operands 7 is
				// a high byte, bh.
				for (int r : {0, 3, 7})
				{
					// Both directions are covered, as loading into the register and storing from
					// it use different opcodes.
					add(fmt("%s %s, %s %s", group1Names[g], w.Names[r], w.Ptr, m.Text), [&op, w, r, m] {
						AnyReg{w.Bytes, r}.With(
							[&](const X86Register& reg) { op(reg, X86Indirect::FromAddressExprPlain(m.Expr)); });
					});
					add(fmt("%s %s %s, %s", group1Names[g], w.Ptr, m.Text, w.Names[r]), [&op, w, r, m] {
						AnyReg{w.Bytes, r}.With(
							[&](const X86Register& reg) { op(X86Indirect::FromAddressExprPlain(m.Expr), reg); });
					});
				}
				for (int32_t imm : {5, -1, 0x100})
				{
					// 0x100 does not fit in a byte operand, so the 8-bit width goes without it.
					if (w.Bytes == 1 && imm == 0x100)
						continue;
					add(fmt("%s %s %s, %d", group1Names[g], w.Ptr, m.Text, imm),
						[&op, w, m, imm] { op(sizedMem(m.Expr, w.Bytes), imm); });
				}
			}
		}
	}

	// Shifts and rotates, group 3, INC/DEC, TEST, BSR.
	for (const Width& w : widths)
	{
		for (int g = 0; g < 8; g++)
		{
			if (!group2Names[g])
				continue;
			for (int r = 0; r < 8; r++)
			{
				// A count of 1 has its own opcode without an immediate byte, 2 is the first that
				// needs the byte, and 31 is the largest count a 32-bit shift uses.
				for (int c : {1, 2, 31})
				{
					add(fmt("%s %s, %d", group2Names[g], w.Names[r], c), [w, g, r, c] {
						AnyReg{w.Bytes, r}.With([&](const X86Register& reg) { x86ShiftRegImm(g, reg, uint8_t(c)); });
					});
				}
				add(fmt("%s %s, cl", group2Names[g], w.Names[r]),
					[w, g, r] { AnyReg{w.Bytes, r}.With([&](const X86Register& reg) { x86ShiftRegCl(g, reg); }); });
			}
			for (const Mode& m : modes)
			{
				for (int c : {1, 7})
				{
					add(fmt("%s %s %s, %d", group2Names[g], w.Ptr, m.Text, c),
						[w, g, m, c] { x86ShiftMemImm(g, sizedMem(m.Expr, w.Bytes), uint8_t(c)); });
				}
			}
		}
		for (int g = 2; g < 8; g++)
		{
			for (int r = 0; r < 8; r++)
			{
				add(fmt("%s %s", group3Names[g], w.Names[r]),
					[w, g, r] { AnyReg{w.Bytes, r}.With([&](const X86Register& reg) { x86EmitGroup3Reg(g, reg); }); });
			}
			for (const Mode& m : modes)
				add(fmt("%s %s %s", group3Names[g], w.Ptr, m.Text),
					[w, g, m] { x86EmitGroup3Mem(g, sizedMem(m.Expr, w.Bytes)); });
		}
		for (int r = 0; r < 8; r++)
		{
			add(fmt("inc %s", w.Names[r]),
				[w, r] { AnyReg{w.Bytes, r}.With([](const X86Register& reg) { x86Inc(reg); }); });
			add(fmt("dec %s", w.Names[r]),
				[w, r] { AnyReg{w.Bytes, r}.With([](const X86Register& reg) { x86Dec(reg); }); });
			// One value per width that fills it: a single byte for 8 bits, two for 16 and four for
			// 32, so a wrongly sized immediate changes the length of the code.
			const int32_t imm = w.Bytes == 1 ? 0x5A : w.Bytes == 2 ? 0x1234 : 0x12345678;
			add(fmt("test %s, %d", w.Names[r], imm), [w, r, imm] {
				AnyReg{w.Bytes, r}.With([&](const X86Register& reg) { x86TestRegImm(reg, imm); });
			});
			for (int s = 0; s < 8; s++)
			{
				add(fmt("test %s, %s", w.Names[r], w.Names[s]), [w, r, s] {
					AnyReg{w.Bytes, r}.With([&](const X86Register& a) {
						AnyReg{w.Bytes, s}.With([&](const X86Register& b) { x86TestRegReg(a, b); });
					});
				});
				// BSR exists for 16 and 32 bits only; the SHLD case further down skips the byte
				// width for the same reason.
				if (w.Bytes != 1)
				{
					add(fmt("bsr %s, %s", w.Names[r], w.Names[s]), [w, r, s] {
						AnyReg{w.Bytes, r}.With([&](const X86Register& a) {
							AnyReg{w.Bytes, s}.With([&](const X86Register& b) { x86BsrRegReg(a, b); });
						});
					});
				}
			}
		}
		for (const Mode& m : modes)
		{
			const int32_t imm = w.Bytes == 1 ? 0x5A : w.Bytes == 2 ? 0x1234 : 0x12345678;
			add(fmt("test %s %s, %d", w.Ptr, m.Text, imm), [w, m, imm] { x86TestMemImm(sizedMem(m.Expr, w.Bytes), imm); });
			if (w.Bytes != 1)
			{
				add(fmt("shld %s %s, %s, 1", w.Ptr, m.Text, w.Names[2]), [w, m] {
					AnyReg{w.Bytes, 2}.With(
						[&](const X86Register& reg) { x86ShldMemImm1(X86Indirect::FromAddressExprPlain(m.Expr), reg); });
				});
			}
		}
	}

	// MOV family.
	for (const Width& w : widths)
	{
		for (int d = 0; d < 8; d++)
		{
			for (int s = 0; s < 8; s++)
			{
				// A move of a register to itself is left out, as are the movaps and movapd pairs
				// with equal registers further down. This table holds only forms on which the
				// emitter and the assembler agree.
				if (s == d)
					continue;
				add(fmt("mov %s, %s", w.Names[d], w.Names[s]), [w, d, s] {
					AnyReg{w.Bytes, d}.With([&](const X86Register& dst) {
						AnyReg{w.Bytes, s}.With([&](const X86Register& src) { x86MovRegRegSized(dst, src); });
					});
				});
			}
			const int32_t imm = w.Bytes == 1 ? -3 : w.Bytes == 2 ? 0x1234 : -0x12345678;
			add(fmt("mov %s, %d", w.Names[d], imm),
				[w, d, imm] { AnyReg{w.Bytes, d}.With([&](const X86Register& r) { x86MovRegImm(r, imm); }); });
		}
		for (const Mode& m : modes)
		{
			// Register 0 matters with the two ds: modes, where x86 has a shorter accumulator form
			// of MOV.
			for (int r : {0, 1, 6})
			{
				add(fmt("mov %s, %s %s", w.Names[r], w.Ptr, m.Text), [w, r, m] {
					AnyReg{w.Bytes, r}.With(
						[&](const X86Register& reg) { x86MovLoad(reg, X86Indirect::FromAddressExprPlain(m.Expr)); });
				});
				add(fmt("mov %s %s, %s", w.Ptr, m.Text, w.Names[r]), [w, r, m] {
					AnyReg{w.Bytes, r}.With(
						[&](const X86Register& reg) { x86MovStore(X86Indirect::FromAddressExprPlain(m.Expr), reg); });
				});
			}
			const int32_t imm = w.Bytes == 1 ? 7 : w.Bytes == 2 ? 0x1234 : 0x12345678;
			add(fmt("mov %s %s, %d", w.Ptr, m.Text, imm), [w, m, imm] { x86MovMemImm(sizedMem(m.Expr, w.Bytes), imm); });
		}
	}
	for (int d = 0; d < 8; d++)
	{
		for (int s = 0; s < 8; s++)
		{
			for (int sign = 0; sign < 2; sign++)
			{
				// Binds to one of two global objects, so the closures below may capture it by
				// reference although op itself ends with the iteration.
				const X86MovExtendOp& op = sign ? x86Movsx : x86Movzx;
				const char* name = sign ? "movsx" : "movzx";
				add(fmt("%s %s, %s", name, reg32Names[d], reg8Names[s]), [&op, d, s] { op(X86Reg32(d), X86Reg8(s)); });
				add(fmt("%s %s, %s", name, reg16Names[d], reg8Names[s]), [&op, d, s] { op(X86Reg16(d), X86Reg8(s)); });
				add(fmt("%s %s, %s", name, reg32Names[d], reg16Names[s]), [&op, d, s] { op(X86Reg32(d), X86Reg16(s)); });
			}
		}
	}
	for (const Mode& m : modes)
	{
		for (int sign = 0; sign < 2; sign++)
		{
			const X86MovExtendOp& op = sign ? x86Movsx : x86Movzx;
			const char* name = sign ? "movsx" : "movzx";
			// The address expression carries no size, so the method name tells how many bytes are
			// read, while the register tells how wide the result is.
			add(fmt("%s edx, byte ptr %s", name, m.Text), [&op, m] { op.Load8(edx, X86Indirect::FromAddressExprPlain(m.Expr)); });
			add(fmt("%s dx, byte ptr %s", name, m.Text),
				[&op, m] { op.Load8(X86Reg16(2), X86Indirect::FromAddressExprPlain(m.Expr)); });
			add(fmt("%s edx, word ptr %s", name, m.Text), [&op, m] { op.Load16(edx, X86Indirect::FromAddressExprPlain(m.Expr)); });
		}
		add(fmt("jmp dword ptr %s", m.Text), [m] { x86JmpCallMem(true, X86Indirect::FromAddressExprPlain(m.Expr)); });
		add(fmt("call dword ptr %s", m.Text), [m] { x86CallIndirect(X86Indirect::FromAddressExprPlain(m.Expr)); });
	}

	// LEA where no cheaper sequence replaces it.
	const Mode leaModes[] = {
		{"[ecx*4+8]", X86AddressExpr(x86Empty32, ecx, 4, 8)},
		{"[ecx+ecx*2]", X86AddressExpr::FromScaledReg(ecx, 3)},
		{"[edx+edx*4+12]", X86AddressExpr(x86Empty32, edx, 5, 12)},
		{"[ebp+ebp*8]", X86AddressExpr::FromScaledReg(ebp, 9)},
		{"[esi+edi*8-4]", X86AddressExpr(esi, edi, 8, -4)},
		{"[ebp+edx*2]", X86AddressExpr(ebp, edx, 2, 0)},
		{"[ecx+edx+4]", X86AddressExpr(ecx, edx, 1, 4)},
		{"[ebp+eax-0x1000]", X86AddressExpr(ebp, eax, 1, -0x1000)},
		{"[esp+ecx*4+16]", X86AddressExpr(esp, ecx, 4, 16)},
	};
	for (int d = 0; d < 8; d++)
	{
		for (const Mode& m : leaModes)
			add(fmt("lea %s, %s", reg32Names[d], m.Text), [d, m] { x86Lea(X86Reg32(d), X86Indirect::FromAddressExprPlain(m.Expr)); });
		// Destination equal to the index: no MOV/ADD pair can replace it.
		if (d != 1 && d != 4)
		{
			// Register 4, esp, is excluded because it cannot be an index. Register 1 is excluded
			// because the address would be ecx twice.
			add(fmt("lea %s, [ecx+%s]", reg32Names[d], reg32Names[d]), [d] {
				x86Lea(X86Reg32(d), X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegReg(ecx, X86Reg32(d))));
			});
		}
	}

	// Double shifts, CDQ, PUSH/POP, padding and MXCSR words.
	for (int d = 0; d < 8; d++)
	{
		// Stepping by 3 samples the sources eax, ebx and esi, which keeps the number of cases down
		// while the destination still runs through all eight registers.
		for (int s = 0; s < 8; s += 3)
		{
			for (const bool right : {false, true})
			{
				const char* name = right ? "shrd" : "shld";
				add(fmt("%s %s, %s, 7", name, reg32Names[d], reg32Names[s]),
					[right, d, s] { x86DoubleShiftRegRegImm(right, X86Reg32(d), X86Reg32(s), 7); });
				add(fmt("%s %s, %s, cl", name, reg32Names[d], reg32Names[s]),
					[right, d, s] { x86DoubleShiftRegRegCl(right, X86Reg32(d), X86Reg32(s)); });
				add(fmt("%s %s, %s, 3", name, reg16Names[d], reg16Names[s]),
					[right, d, s] { x86DoubleShiftRegRegImm(right, X86Reg16(d), X86Reg16(s), 3); });
			}
		}
		add(fmt("push %s", reg32Names[d]), [d] { x86Push(X86Reg32(d)); });
		add(fmt("pop %s", reg32Names[d]), [d] { x86Pop(X86Reg32(d)); });
	}
	add("cdq", [] { x86Cdq(); });
	add("nop", [] { x86Nop(); });
	add("int3", [] { x86Int3(); });
	// The multi-byte NOPs by length, then longer runs made of them.
	const char* const nopNames[9] = {"nop", "xchg ax, ax", "nop dword ptr [eax]", "{disp8} nop dword ptr [eax+0]",
		"{disp8} nop dword ptr [eax+eax*1+0]", "{disp8} nop word ptr [eax+eax*1+0]", "{disp32} nop dword ptr [eax+0]",
		"{disp32} nop dword ptr [eax+eax*1+0]", "{disp32} nop word ptr [eax+eax*1+0]"};
	// Lengths 1 to 9 each have a single instruction. 10 is 9 + 1, 17 is 9 + 8, 18 is two of 9 and
	// 63 is seven of 9, so both even and uneven splits are checked.
	for (const uint32_t length : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 17u, 18u, 63u})
	{
		std::string text;
		// Takes the longest piece first, as the emitter is expected to do: 17 gives the 9-byte
		// text, then the 8-byte one. The {disp8} and {disp32} marks in the names keep the
		// assembler from shortening a zero displacement, which would change the lengths.
		for (uint32_t left = length; left; left -= std::min(left, 9u))
			text += std::string(text.empty() ? "" : "; ") + nopNames[std::min(left, 9u) - 1];
		add(text, [length] { x86NopBytes(length); });
	}
	for (const Mode& m : modes)
	{
		add(fmt("ldmxcsr dword ptr %s", m.Text), [m] { x86Ldmxcsr(X86Indirect::FromAddressExprPlain(m.Expr)); });
		add(fmt("stmxcsr dword ptr %s", m.Text), [m] { x86Stmxcsr(X86Indirect::FromAddressExprPlain(m.Expr)); });
	}

	// SETcc, CMOVcc, indirect jumps through registers.
	for (int cc = 0; cc < 16; cc++)
	{
		// The result of SETcc is one byte, so the register numbers run over al to bh here.
		for (int r = 0; r < 8; r++)
			add(fmt("set%s %s", condNames[cc], reg8Names[r]), [cc, r] { x86SetccReg(X86CondCode(cc), X86Reg8(r)); });
		for (const Mode& m : modes)
			add(fmt("cmov%s eax, dword ptr %s", condNames[cc], m.Text),
				[cc, m] { x86CmovRegMem(X86CondCode(cc), eax, X86Indirect::FromAddressExprPlain(m.Expr)); });
	}
	for (int d = 0; d < 8; d++)
	{
		for (int s = 0; s < 8; s++)
			add(fmt("cmove %s, %s", reg32Names[d], reg32Names[s]), [d, s] { x86CmoveRegReg(X86Reg32(d), X86Reg32(s)); });
		add(fmt("jmp %s", reg32Names[d]), [d] { x86JmpReg(X86Reg32(d)); });
	}

	// SIMD forms.
	for (const SimdOp& op : simdOps())
	{
		for (int d = 0; d < 8; d++)
		{
			for (int s = 0; s < 8; s += 3)
			{
				// simdOps returns a temporary that is gone once this loop ends, so the closure
				// takes a copy of the opcode. The name is needed only now, while the text is
				// formatted.
				const X86SimdOpcode code = op.Op;
				add(fmt("%s xmm%d, xmm%d", op.Name, d, s), [code, d, s] { x86SimdRegReg(code, X86RegXmm(d), X86RegXmm(s)); });
				if (op.HasMmx)
					add(fmt("%s mm%d, mm%d", op.Name, d, s), [code, d, s] { x86MmxRegReg(code, X86RegMmx(d), X86RegMmx(s)); });
			}
		}
		for (const Mode& m : modes)
		{
			const X86SimdOpcode code = op.Op;
			// The scalar and extension forms read fewer bytes; as only needs the size to match its form.
			add(fmt("%s xmm3, %s", op.Name, m.Text), [code, m] {
				x86SimdRegMem(code, xmm3, X86Indirect::FromAddressExprPlain(m.Expr));
			});
		}
	}
	for (int d = 0; d < 8; d++)
	{
		for (int s = 0; s < 8; s++)
		{
			if (d != s)
			{
				add(fmt("movaps xmm%d, xmm%d", d, s), [d, s] { x86SimdMovRegReg(X86Simd::MOVAPS, X86RegXmm(d), X86RegXmm(s)); });
				// No named constant is used for movapd; the opcode is put together here. 0x66 is
				// the operand-size prefix that tells it from movaps.
				add(fmt("movapd xmm%d, xmm%d", d, s),
					[d, s] { x86SimdMovRegReg(X86SimdMoveOpcode{0x66, 0}, X86RegXmm(d), X86RegXmm(s)); });
			}
			// 0x1b is 00 01 10 11 in binary. Read from the low end, it picks elements 3 and 2 of
			// the destination, then 1 and 0 of the source.
			add(fmt("shufps xmm%d, xmm%d, 0x1b", d, s), [d, s] { x86ShufpsRegRegImm(X86RegXmm(d), X86RegXmm(s), 0x1B); });
			add(fmt("cmpltps xmm%d, xmm%d", d, s), [d, s] { x86SimdCmpRegReg(X86Simd::CmpLT, X86RegXmm(d), X86RegXmm(s)); });
			add(fmt("cmpnleps xmm%d, xmm%d", d, s), [d, s] { x86SimdCmpRegReg(X86Simd::CmpNLE, X86RegXmm(d), X86RegXmm(s)); });
			add(fmt("cmpeqss xmm%d, xmm%d", d, s), [d, s] { x86CmpEqSS(X86RegXmm(d), X86RegXmm(s)); });
			add(fmt("pmovsxdq xmm%d, xmm%d", d, s), [d, s] { x86PmovsxdqRegReg(X86RegXmm(d), X86RegXmm(s)); });
			// The word index may be 0 to 7 for an xmm register; 5 and the 3 of the next line lie
			// in different halves, so a lost or fixed index would show.
			add(fmt("pinsrw xmm%d, %s, 5", d, reg32Names[s]), [d, s] { x86PinsrwRegReg(X86RegXmm(d), X86Reg32(s), 5); });
			add(fmt("pextrw %s, xmm%d, 3", reg32Names[d], s), [d, s] { x86PextrwRegReg(X86Reg32(d), X86RegXmm(s), 3); });
			add(fmt("pinsrd xmm%d, %s, 0", d, reg32Names[s]),
				[d, s] { x86Sse4RegRegImm0(X86Simd::PINSRD, X86RegXmm(d), X86Reg32(s)); });
			add(fmt("pinsrb xmm%d, %s, 0", d, reg32Names[s]),
				[d, s] { x86Sse4RegRegImm0(X86Simd::PINSRB, X86RegXmm(d), X86Reg32(s)); });
			// The text names the general register first, as it is the destination, but the call
			// passes the xmm register first. PEXTRD and PEXTRB encode the xmm register in the reg
			// field and the destination in the r/m field, as PINSRD does with its source.
			add(fmt("pextrd %s, xmm%d, 0", reg32Names[s], d),
				[d, s] { x86Sse4RegRegImm0(X86Simd::PEXTRD, X86RegXmm(d), X86Reg32(s)); });
			add(fmt("pextrb %s, xmm%d, 0", reg32Names[s], d),
				[d, s] { x86Sse4RegRegImm0(X86Simd::PEXTRB, X86RegXmm(d), X86Reg32(s)); });
			add(fmt("blendps xmm%d, xmm%d, 5", d, s),
				[d, s] { x86SimdRegRegImm(X86Simd::BLENDPS, X86RegXmm(d), X86RegXmm(s), 5); });
			add(fmt("blendpd xmm%d, xmm%d, 2", d, s),
				[d, s] { x86SimdRegRegImm(X86Simd::BLENDPD, X86RegXmm(d), X86RegXmm(s), 2); });
			// The high four bits choose the elements to multiply, and the low four choose where
			// the sum is written: 0xF1 multiplies all four and writes element 0. For dppd, 0x31
			// does the same with its two elements.
			add(fmt("dpps xmm%d, xmm%d, 0xf1", d, s), [d, s] { x86SimdRegRegImm(X86Simd::DPPS, X86RegXmm(d), X86RegXmm(s), 0xF1); });
			add(fmt("dppd xmm%d, xmm%d, 0x31", d, s), [d, s] { x86SimdRegRegImm(X86Simd::DPPD, X86RegXmm(d), X86RegXmm(s), 0x31); });
			// The mask register xmm0 is implied by the instruction. It appears in the text but is
			// not passed to the emitter, and the same goes for blendvpd.
			add(fmt("blendvps xmm%d, xmm%d, xmm0", d, s), [d, s] { x86SimdRegReg(X86Simd::BLENDVPS, X86RegXmm(d), X86RegXmm(s)); });
			add(fmt("blendvpd xmm%d, xmm%d, xmm0", d, s), [d, s] { x86SimdRegReg(X86Simd::BLENDVPD, X86RegXmm(d), X86RegXmm(s)); });
			// 0x4e selects elements 2, 3, 0, 1, which swaps the two halves of the register.
			add(fmt("pshufd xmm%d, xmm%d, 0x4e", d, s), [d, s] { x86SimdRegRegImm(X86Simd::PSHUFD, X86RegXmm(d), X86RegXmm(s), 0x4E); });
			add(fmt("pshuflw xmm%d, xmm%d, 0x4e", d, s), [d, s] { x86SimdRegRegImm(X86Simd::PSHUFLW, X86RegXmm(d), X86RegXmm(s), 0x4E); });
			add(fmt("pshufhw xmm%d, xmm%d, 0x4e", d, s), [d, s] { x86SimdRegRegImm(X86Simd::PSHUFHW, X86RegXmm(d), X86RegXmm(s), 0x4E); });
			// The immediate is built into the function, so 0x4e stands in the text alone and
			// checks what the function emits.
			add(fmt("pshufw mm%d, mm%d, 0x4e", d, s), [d, s] { x86PshufwSwapHalves(X86RegMmx(d), X86RegMmx(s)); });
			// MOVHLPS shares its opcode with the memory form of MOVLPS, and MOVLHPS with that of
			// MOVHPS; a register operand turns one into the other, which is why the constants look
			// swapped.
			add(fmt("movhlps xmm%d, xmm%d", d, s), [d, s] { x86SimdNoPrefixRegReg(X86Simd::MOVLPS, X86RegXmm(d), X86RegXmm(s)); });
			add(fmt("movlhps xmm%d, xmm%d", d, s), [d, s] { x86SimdNoPrefixRegReg(X86Simd::MOVHPS, X86RegXmm(d), X86RegXmm(s)); });
			// This and the next two lines repeat instructions that the loop over simdOps has
			// covered, but reach them through other emitter functions that must give the same
			// bytes.
			add(fmt("ucomiss xmm%d, xmm%d", d, s), [d, s] { x86SimdRegRegNoResult(X86Simd::UCOMISS, X86RegXmm(d), X86RegXmm(s)); });
			add(fmt("psrad xmm%d, xmm%d", d, s), [d, s] { x86SimdShiftRegReg(X86Simd::PSRA.D.ByReg, X86RegXmm(d), X86RegXmm(s)); });
			add(fmt("psllq mm%d, mm%d", d, s), [d, s] { x86MmxRegRegAlt(X86Simd::PSLL.Q.ByReg, X86RegMmx(d), X86RegMmx(s)); });
			// These four functions take register numbers instead of register objects, so d and s
			// are passed as they are.
			add(fmt("maxss xmm%d, xmm%d", d, s), [d, s] { x86MaxssRegReg(d, s); });
			add(fmt("minss xmm%d, xmm%d", d, s), [d, s] { x86MinssRegReg(d, s); });
			add(fmt("addsd xmm%d, xmm%d", d, s), [d, s] { x86AddsdRegNum(d, s); });
			add(fmt("subsd xmm%d, xmm%d", d, s), [d, s] { x86SubsdRegNum(d, s); });
		}
		const struct
		{
			const char* Name;
			const X86SimdShiftOpcode* Op;
		} shifts[] = {{"psrlw", &X86Simd::PSRL.W}, {"psrld", &X86Simd::PSRL.D}, {"psrlq", &X86Simd::PSRL.Q},
			{"psraw", &X86Simd::PSRA.W}, {"psrad", &X86Simd::PSRA.D}, {"psllw", &X86Simd::PSLL.W},
			{"pslld", &X86Simd::PSLL.D}, {"psllq", &X86Simd::PSLL.Q}};
		for (const auto& sh : shifts)
		{
			// Copies the pointer, as shifts and its entries end with this iteration, while the
			// opcode pointed to is a global.
			const X86SimdShiftOpcode* op = sh.Op;
			add(fmt("%s xmm%d, 4", sh.Name, d), [op, d] { x86SimdShiftImm(*op, X86RegXmm(d), 4); });
			add(fmt("%s mm%d, 9", sh.Name, d), [op, d] { x86MmxShiftImm(*op, X86RegMmx(d), 9); });
		}
		// Byte shifts exist for xmm registers only, so there is no mm case. The count is in bytes:
		// 4 moves the contents by 32 bits, 12 by 96.
		add(fmt("psrldq xmm%d, 4", d), [d] { x86SimdByteShiftImm(X86Simd::PSRL, X86RegXmm(d), 4); });
		add(fmt("pslldq xmm%d, 12", d), [d] { x86SimdByteShiftImm(X86Simd::PSLL, X86RegXmm(d), 12); });
	}
	for (const Mode& m : modes)
	{
		// Holds its own copy of the mode and builds the operand when a case runs. The closures
		// below copy mem in turn, so none of them depends on the loop variable.
		auto mem = [m] { return X86Indirect::FromAddressExprPlain(m.Expr); };
		// True for the two ds: modes, which have neither base nor index. The unaligned moves are
		// left out for them; the aligned ones are kept.
		const bool absolute = m.Expr.Base.IsEmpty() && m.Expr.Index.IsEmpty();
		add(fmt("movaps xmm5, %s", m.Text), [mem] { x86SimdMovLoad(X86Simd::MOVAPS, xmm5, mem()); });
		add(fmt("movaps %s, xmm5", m.Text), [mem] { x86SimdMovStore(X86Simd::MOVAPS, mem(), xmm5); });
		add(fmt("movapd xmm5, %s", m.Text), [mem] { x86SimdMovLoad(X86SimdMoveOpcode{0x66, 1}, xmm5, mem()); });
		if (!absolute)
		{
			add(fmt("movups xmm5, %s", m.Text), [mem] { x86SimdMovLoad(X86Simd::MOVUPS, xmm5, mem()); });
			add(fmt("movups %s, xmm5", m.Text), [mem] { x86SimdMovStore(X86Simd::MOVUPS, mem(), xmm5); });
			add(fmt("movupd %s, xmm5", m.Text), [mem] { x86SimdMovStore(X86SimdMoveOpcode{0x66, 0}, mem(), xmm5); });
		}
		add(fmt("movlps xmm2, qword ptr %s", m.Text), [mem] { x86SimdPlainRegMem(X86Simd::MOVLPS, xmm2, mem()); });
		add(fmt("movlps qword ptr %s, xmm2", m.Text), [mem] { x86SimdPlainStoreMem(X86Simd::MOVLPS, mem(), xmm2); });
		add(fmt("movhps xmm2, qword ptr %s", m.Text), [mem] { x86SimdPlainRegMem(X86Simd::MOVHPS, xmm2, mem()); });
		add(fmt("movhps qword ptr %s, xmm2", m.Text), [mem] { x86SimdPlainStoreMem(X86Simd::MOVHPS, mem(), xmm2); });
		add(fmt("shufps xmm1, %s, 0xe4", m.Text), [mem] { x86ShufpsRegMemImm(xmm1, mem(), 0xE4); });
		add(fmt("cmpltps xmm1, %s", m.Text), [mem] { x86SimdCmpRegMem(X86Simd::CmpLT, xmm1, mem()); });
		// Four packed bytes widen to four dwords, so the operand is a dword in memory; the word
		// forms further down read four words and need a qword.
		add(fmt("pmovsxbd xmm6, dword ptr %s", m.Text), [mem] { x86PmovxBdLoad(X86Simd::PMOVSX, xmm6, mem()); });
		add(fmt("pmovzxbd xmm6, dword ptr %s", m.Text), [mem] { x86PmovxBdLoad(X86Simd::PMOVZX, xmm6, mem()); });
		add(fmt("pmovsxwd xmm6, qword ptr %s", m.Text), [mem] { x86PmovxWdLoad(X86Simd::PMOVSX, xmm6, mem()); });
		add(fmt("pmovzxwd xmm6, qword ptr %s", m.Text), [mem] { x86PmovxWdLoad(X86Simd::PMOVZX, xmm6, mem()); });
		// Opcode 0F 6F without a prefix is the MMX load; with a prefix the same opcode is an xmm
		// load, so the zero matters.
		add(fmt("movq mm3, qword ptr %s", m.Text), [mem] { x86SimdRegMemAlt(X86Simd::op(0, 0x6F), X86RegMmx(3), mem()); });
		// The register class sets the vector length in the VEX prefix: the same opcode with ymm3
		// gives the 256-bit form and with xmm6, on the next line, the 128-bit one.
		add(fmt("vmovdqu ymm3, %s", m.Text), [mem] { x86VexRegMem(X86Simd::MOVDQU, ymm3, mem()); });
		add(fmt("vmovdqu xmm6, %s", m.Text), [mem] { x86VexRegMem(X86Simd::MOVDQU, xmm6, mem()); });
		// Three operands: destination, first source, memory. The first source has its own field in
		// the VEX prefix, so using different registers shows when the two are mixed up.
		add(fmt("vpxor ymm2, ymm5, %s", m.Text), [mem] { x86VexRegRegMem(X86Simd::PXOR, ymm2, ymm5, mem()); });
		add(fmt("vpor xmm1, xmm7, %s", m.Text), [mem] { x86VexRegRegMem(X86Simd::POR, xmm1, xmm7, mem()); });
		add(fmt("vptest ymm4, %s", m.Text), [mem] { x86VexRegMem(X86Simd::PTEST, ymm4, mem()); });
		add(fmt("pshufd xmm5, %s, 0xaa", m.Text), [mem] { x86SimdRegMemImm(X86Simd::PSHUFD, xmm5, mem(), 0xAA); });
		add(fmt("vbroadcastss xmm4, dword ptr %s", m.Text), [mem] { x86VexRegMem(X86Simd::VBROADCASTSS, xmm4, mem()); });
		add(fmt("vbroadcastss ymm1, dword ptr %s", m.Text), [mem] { x86VexRegMem(X86Simd::VBROADCASTSS, ymm1, mem()); });
		add(fmt("vpsllvd xmm2, xmm6, %s", m.Text), [mem] { x86VexRegRegMem(X86Simd::VPSLLVD, xmm2, xmm6, mem()); });
		add(fmt("vpcmpgtd xmm4, xmm0, %s", m.Text), [mem] { x86VexRegRegMem(X86Simd::PCMPGT.D, xmm4, xmm0, mem()); });
		add(fmt("vmulps xmm1, xmm3, %s", m.Text), [mem] { x86VexRegRegMem(X86Simd::MUL.PS, xmm1, xmm3, mem()); });
	}

	// VEX forms: the two-byte prefix for the 0F map, the three-byte one for 0F38; both lengths.
	for (int d = 0; d < 8; d++)
	{
		for (int s = 0; s < 8; s += 3)
		{
			// Takes t as 0 and 7, the lowest and highest register number; the inner loop that
			// follows uses 0 and 5.
			for (int t = 0; t < 8; t += 7)
			{
				add(fmt("vpor ymm%d, ymm%d, ymm%d", d, s, t),
					[d, s, t] { x86VexRegRegReg(X86Simd::POR, X86RegYmm(d), X86RegYmm(s), X86RegYmm(t)); });
				add(fmt("vpxor xmm%d, xmm%d, xmm%d", d, s, t),
					[d, s, t] { x86VexRegRegReg(X86Simd::PXOR, X86RegXmm(d), X86RegXmm(s), X86RegXmm(t)); });
			}
			for (int t = 0; t < 8; t += 5)
			{
				add(fmt("vpsllvd xmm%d, xmm%d, xmm%d", d, s, t),
					[d, s, t] { x86VexRegRegReg(X86Simd::VPSLLVD, X86RegXmm(d), X86RegXmm(s), X86RegXmm(t)); });
				add(fmt("vpsrlvd ymm%d, ymm%d, ymm%d", d, s, t),
					[d, s, t] { x86VexRegRegReg(X86Simd::VPSRLVD, X86RegYmm(d), X86RegYmm(s), X86RegYmm(t)); });
				add(fmt("vpsravd xmm%d, xmm%d, xmm%d", d, s, t),
					[d, s, t] { x86VexRegRegReg(X86Simd::VPSRAVD, X86RegXmm(d), X86RegXmm(s), X86RegXmm(t)); });
				add(fmt("vpmaxsd xmm%d, xmm%d, xmm%d", d, s, t),
					[d, s, t] { x86VexRegRegReg(X86Simd::PMAXSD, X86RegXmm(d), X86RegXmm(s), X86RegXmm(t)); });
				// The fourth register travels in the upper half of a trailing immediate byte. 7 -
				// d differs from d for each d, so a mask taken from the destination by mistake
				// would be caught.
				add(fmt("vblendvps xmm%d, xmm%d, xmm%d, xmm%d", d, s, t, 7 - d), [d, s, t] {
					x86VexRegRegRegReg(X86Simd::VBLENDVPS, X86RegXmm(d), X86RegXmm(s), X86RegXmm(t), X86RegXmm(7 - d));
				});
				// The remainder keeps the mask register within 0 to 7: d of 6 gives ymm0 and 7
				// gives ymm1.
				add(fmt("vpblendvb ymm%d, ymm%d, ymm%d, ymm%d", d, s, t, (d + 2) % 8), [d, s, t] {
					x86VexRegRegRegReg(X86Simd::VPBLENDVB, X86RegYmm(d), X86RegYmm(s), X86RegYmm(t), X86RegYmm((d + 2) % 8));
				});
				add(fmt("vaddps xmm%d, xmm%d, xmm%d", d, s, t),
					[d, s, t] { x86VexRegRegReg(X86Simd::ADD.PS, X86RegXmm(d), X86RegXmm(s), X86RegXmm(t)); });
			}
			// The count varies with the register, 23 down to 16, so destination, source and
			// immediate cannot be exchanged unnoticed. It stays below the element width of 32.
			add(fmt("vpsrld xmm%d, xmm%d, %d", d, s, 23 - d),
				[d, s] { x86VexShiftImm(X86Simd::PSRL.D, X86RegXmm(d), X86RegXmm(s), uint8_t(23 - d)); });
			add(fmt("vpsrad ymm%d, ymm%d, %d", d, s, 8 + s),
				[d, s] { x86VexShiftImm(X86Simd::PSRA.D, X86RegYmm(d), X86RegYmm(s), uint8_t(8 + s)); });
			add(fmt("vpslld xmm%d, xmm%d, 1", d, s),
				[d, s] { x86VexShiftImm(X86Simd::PSLL.D, X86RegXmm(d), X86RegXmm(s), 1); });
			add(fmt("vpabsd xmm%d, xmm%d", d, s), [d, s] { x86VexRegReg(X86Simd::PABSD, X86RegXmm(d), X86RegXmm(s)); });
			add(fmt("vptest ymm%d, ymm%d", d, s), [d, s] { x86VexRegReg(X86Simd::PTEST, X86RegYmm(d), X86RegYmm(s)); });
			add(fmt("vptest xmm%d, xmm%d", d, s), [d, s] { x86VexRegReg(X86Simd::PTEST, X86RegXmm(d), X86RegXmm(s)); });
			add(fmt("pmovmskb %s, xmm%d", reg32Names[d], s),
				[d, s] { x86SimdRegReg(X86Simd::PMOVMSKB, X86Reg32(d), X86RegXmm(s)); });
		}
	}
	add("vzeroupper", [] { x86Vzeroupper(); });
	add("leave", [] { x86Leave(); });
	// Starts at 1 because the one-byte exchange of eax with itself is the same byte as NOP, which
	// is covered above.
	for (int r = 1; r < 8; r++)
		add(fmt("xchg eax, %s", reg32Names[r]), [r] { x86XchgEax(X86Reg32(r)); });
	add("emms", [] { x86Emms(); });
	add("femms", [] { x86Femms(); });
	return cases;
}
}

const std::vector<X86FormCase>& x86FormCases()
{
	// Built on the first call and kept for the life of the program, so the returned reference
	// stays valid. It also means that simdOps fills its static name list just once.
	static const std::vector<X86FormCase> cases = buildCases();
	return cases;
}
