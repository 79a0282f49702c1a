// Operand building, normalisation and the ModRM/SIB encoding of memory operands.
#include "X86EmitTestUtil.h"

#include "emitter/x86instructions.h"

#include <gtest/gtest.h>

namespace
{
// Checks how address expressions turn into memory operands and how those operands turn into bytes.
// An X86AddressExpr holds base, index, factor and displacement as written; FromAddressExprPlain
// reduces it to an X86Indirect with slots that ModRM and SIB can express, and the emit functions
// write it out. The tests compare captured bytes or the reduced fields with hand-computed values,
// and a death test covers expressions that have no encoding.
struct ModRmCase
{
	const char* Name;
	X86AddressExpr Expr;
	ByteList Expected; // after the 8B opcode of MOV ecx... with reg field 0 (eax)
};

class X86ModRmTable : public ::testing::TestWithParam<ModRmCase>
{
};

TEST_P(X86ModRmTable, EncodesMemoryOperand)
{
	const ModRmCase& c = GetParam();
	const X86Indirect mem = X86Indirect::FromAddressExprPlain(c.Expr);
	// The first argument goes into the reg field, so with 0 the ModRM byte shows just the mod and
	// rm bits.
	EXPECT_EQ(emitBytes([&] { x86EmitModRmAddress(0, mem); }), c.Expected);
	// The same operand as MOV eax, [..] (8B /r) unless the absolute short form applies.
	if (!mem.IsAbsolute())
	{
		EXPECT_EQ(emitBytes([&] { x86MovLoad(eax, mem); }), ByteList{0x8B} + c.Expected);
	}
}

// The rows sit on the irregular spots of the encoding. rm or base 5 with mod 0 means disp32
// without a register, so [ebp] needs a zero disp8: 45 00. A scaled index without a base uses that
// same slot and carries four displacement bytes. rm 4 announces a SIB byte, so [esp] becomes 04
// 24. Displacements from -128 to 127 take one byte, hence 40 7F for 127 but 80 80 00 00 00 for
// 128.
INSTANTIATE_TEST_SUITE_P(Modes, X86ModRmTable,
	::testing::Values(ModRmCase{"ebp", X86AddressExpr::FromRegDisp(ebp, 0), {0x45, 0x00}},
		ModRmCase{"esp", X86AddressExpr::FromRegDisp(esp, 0), {0x04, 0x24}},
		ModRmCase{"esp_plus_8", X86AddressExpr::FromRegDisp(esp, 8), {0x44, 0x24, 0x08}},
		ModRmCase{"ebp_plus_eax", X86AddressExpr::FromRegReg(ebp, eax), {0x44, 0x05, 0x00}},
		ModRmCase{"eax_times_4", X86AddressExpr::FromScaledReg(eax, 4), {0x04, 0x85, 0, 0, 0, 0}},
		ModRmCase{"ecx_times_3", X86AddressExpr::FromScaledReg(ecx, 3), {0x04, 0x49}},
		ModRmCase{"absolute", X86AddressExpr::FromDisplacement(0x12345678), {0x05, 0x78, 0x56, 0x34, 0x12}},
		ModRmCase{"eax_plus_127", X86AddressExpr::FromRegDisp(eax, 127), {0x40, 0x7F}},
		ModRmCase{"eax_plus_128", X86AddressExpr::FromRegDisp(eax, 128), {0x80, 0x80, 0x00, 0x00, 0x00}},
		ModRmCase{"eax_minus_128", X86AddressExpr::FromRegMinusDisp(eax, 128), {0x40, 0x80}},
		ModRmCase{"ebp_times_1_plus_edx", X86AddressExpr(ebp, edx, 0, 0), {0x44, 0x15, 0x00}},
		ModRmCase{"ebx_times_2_disp", X86AddressExpr(x86Empty32, ebx, 2, 1), {0x04, 0x5D, 1, 0, 0, 0}}),
	[](const ::testing::TestParamInfo<ModRmCase>& info) { return std::string(info.param.Name); });

TEST(X86Operands, ReduceNormalisesRegisterSlots)
{
	// One register other than esp: index slot, scale 0, no base.
	X86Indirect one(ecx);
	EXPECT_TRUE(one.Base.IsEmpty());
	EXPECT_EQ(one.Index, ecx);
	EXPECT_EQ(one.Scale, 0);
	EXPECT_FALSE(one.NeedsSib());

	// esp alone in both slots.
	X86Indirect stack(esp);
	// In a SIB byte index 4 means no index, so esp in both slots encodes plain [esp].
	EXPECT_EQ(stack.Base, esp);
	EXPECT_EQ(stack.Index, esp);
	EXPECT_TRUE(stack.NeedsSib());

	// esp given as the index moves to the base.
	const X86Indirect swapped = X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegDisp(esp, 4));
	EXPECT_EQ(swapped.Base, esp);
	EXPECT_EQ(swapped.Index, esp);

	// Factors become scale codes; 3, 5 and 9 take the index as base.
	const struct
	{
		int32_t Factor;
		// The SIB scale field holds the power of two: factor 8 is code 3. Factor 5 is esi + esi*4,
		// so code 2 with esi as the base too.
		int32_t Scale;
		bool IndexAsBase;
	} factors[] = {{0, 0, false}, {1, 0, false}, {2, 1, false}, {3, 1, true}, {4, 2, false}, {5, 2, true},
		{8, 3, false}, {9, 3, true}};
	for (const auto& f : factors)
	{
		const X86Indirect m = X86Indirect::FromAddressExprPlain(X86AddressExpr(x86Empty32, esi, f.Factor, 0));
		EXPECT_EQ(m.Scale, f.Scale) << "factor " << f.Factor;
		// An empty slot has number -1, which differs from the -2 of a default-constructed
		// register.
		EXPECT_EQ(m.Base.Id, f.IndexAsBase ? esi.Id : -1) << "factor " << f.Factor;
		EXPECT_EQ(m.Index, esi);
	}
}

TEST(X86Operands, AddRegCombinesRegisters)
{
	// r then r again: base r, then index r times 2 with an empty base.
	X86AddressExpr twice;
	// SIB 55 is scale 1, index edx, base field 5. With mod 0 that base means none, so four zero
	// displacement bytes follow.
	twice.AddReg(edx).AddReg(edx);
	EXPECT_TRUE(twice.Base.IsEmpty());
	EXPECT_EQ(twice.Index, edx);
	EXPECT_EQ(twice.Factor, 2);
	EXPECT_EQ(emitBytes([&] { x86EmitModRmAddress(0, X86Indirect::FromAddressExprPlain(twice)); }),
		(ByteList{0x04, 0x55, 0, 0, 0, 0}));

	// A third time the factor grows: edx * 3.
	twice.AddReg(edx);
	// Factor 3 can still be encoded because the base slot was emptied by the second call.
	EXPECT_EQ(twice.Factor, 3);

	X86AddressExpr pair;
	pair.AddReg(eax).AddReg(ecx);
	EXPECT_EQ(pair.Base, eax);
	EXPECT_EQ(pair.Index, ecx);
}

TEST(X86Operands, AddressExprBuilders)
{
	// The distance is passed as a positive number and stored negated. A lone register lands in
	// Index, not Base.
	const X86AddressExpr minus = X86AddressExpr::FromRegMinusDisp(ebx, 12);
	EXPECT_EQ(minus.Displacement, -12);
	EXPECT_EQ(minus.Index, ebx);
	const X86AddressExpr pair = X86AddressExpr::FromRegReg(esi, edi);
	EXPECT_EQ(pair.Base, esi);
	EXPECT_EQ(pair.Index, edi);
	EXPECT_EQ(pair.Factor, 1);

	X86Indirect m = X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegDisp(ecx, 8));
	// Changes the operand in place by four bytes, 8 to 12, and the way back to an expression keeps
	// the new displacement.
	m.AdvanceDword();
	EXPECT_EQ(m.Displacement, 12);
	const X86AddressExpr back = m.ToAddressExpr();
	EXPECT_EQ(back.Index, ecx);
	EXPECT_EQ(back.Displacement, 12);
}

TEST(X86Operands, SizesAndPrefixes)
{
	EXPECT_EQ(al.GetOperandSize(), 1);
	EXPECT_EQ(ax.GetOperandSize(), 2);
	EXPECT_EQ(eax.GetOperandSize(), 4);
	EXPECT_EQ(X86RegMmx(1).GetOperandSize(), 8);
	EXPECT_EQ(xmm1.GetOperandSize(), 16);
	// Plain memory carries no size, so an instruction using it must take the width from elsewhere.
	EXPECT_EQ(X86Indirect(eax).GetOperandSize(), 0);
	EXPECT_EQ(X86Indirect128(eax).GetOperandSize(), 16);
	// The sized operand takes over the width of its source, here 2 bytes.
	EXPECT_EQ(X86SizedIndirect::FromIndirect(X86Indirect16(eax)).GetOperandSize(), 2);
	EXPECT_EQ(X86Indirect32::FromIndirect(X86Indirect(ecx)).Index, ecx);

	// Exactly one 0x66 for 16-bit operands, none for 8 and 32 bits.
	EXPECT_EQ(emitBytes([] { x86EmitOpSizePrefix(ax); }), ByteList{0x66});
	EXPECT_EQ(emitBytes([] { x86EmitOpSizePrefix(X86Indirect16(eax)); }), ByteList{0x66});
	EXPECT_EQ(emitBytes([] { x86EmitOpSizePrefix(al); }), ByteList{});
	EXPECT_EQ(emitBytes([] { x86EmitOpSizePrefix(eax); }), ByteList{});
	// 0x100 does not fit a sign-extended byte, so the accumulator form 05 with a 16-bit immediate
	// is expected.
	EXPECT_EQ(emitBytes([] { x86Add(ax, 0x100); }), (ByteList{0x66, 0x05, 0x00, 0x01}));

	// The operand's size decides how many low bytes are written, lowest first; the higher ones are
	// dropped.
	EXPECT_EQ(emitBytes([] { x86EmitImmediate(al, 0x12345678); }), ByteList{0x78});
	EXPECT_EQ(emitBytes([] { x86EmitImmediate(ax, 0x12345678); }), (ByteList{0x78, 0x56}));
	EXPECT_EQ(emitBytes([] { x86EmitImmediate(eax, 0x12345678); }), le32(0x12345678));

	// Registers compare by number only.
	EXPECT_TRUE(X86Reg8(1) == ecx);
	EXPECT_FALSE(X86Reg32().IsSet());
	EXPECT_EQ(X86Reg32().Id, -2);
}

TEST(X86Operands, SignedByteLimits)
{
	EXPECT_TRUE(x86IsSignedByte(-128));
	EXPECT_TRUE(x86IsSignedByte(127));
	EXPECT_TRUE(x86IsSignedByte(0));
	EXPECT_FALSE(x86IsSignedByte(128));
	EXPECT_FALSE(x86IsSignedByte(-129));
	// The low byte of 0x100 is zero, so a test of that byte alone would wrongly accept it.
	EXPECT_FALSE(x86IsSignedByte(0x100));
}

TEST(X86Operands, ByteWriters)
{
	// Fields are packed as 2, 3 and 3 bits: 10 011 100 is 9C. The register form below fixes mod at
	// 3, giving 11 100 001, and the disp32 form uses mod 0 with rm 5, giving 00 010 101.
	EXPECT_EQ(emitBytes([] { x86EmitModRm(2, 3, 4); }), ByteList{0x9C});
	EXPECT_EQ(emitBytes([] { x86EmitSib(3, 1, 5); }), ByteList{0xCD});
	EXPECT_EQ(emitBytes([] { x86EmitModRmRegReg(4, 1); }), ByteList{0xE1});
	EXPECT_EQ(emitBytes([] { x86EmitModRmDisp32(2, 0xCAFEBABE); }), ByteList{0x15} + le32(0xCAFEBABE));
}

// An operand that cannot be encoded is reported and stops the program.
TEST(X86OperandDeathTest, UnencodableOperandsStop)
{
	// This style starts the test program afresh for the dying statement instead of continuing in a
	// plain fork.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const struct
	{
		// Building is deferred into a callable because it must happen inside EXPECT_DEATH, in the
		// child process.
		std::function<void()> Build;
		const char* Message;
	} cases[] = {
		{[] { X86Indirect::FromAddressExprPlain(X86AddressExpr(x86Empty32, eax, 6, 0)); }, "no encoding"},
		{[] { X86Indirect::FromAddressExprPlain(X86AddressExpr(x86Empty32, eax, 10, 0)); }, "no encoding"},
		{[] { X86Indirect::FromAddressExprPlain(X86AddressExpr(ebx, eax, 3, 0)); }, "no room for a base"},
		{[] { X86Indirect::FromAddressExprPlain(X86AddressExpr(ebx, esp, 1, 0)); }, "esp cannot be an index"},
		{[] { X86AddressExpr().AddReg(eax).AddReg(ecx).AddReg(edx); }, "third register"},
		{[] { X86AddressExpr().AddReg(eax).AddReg(ecx).AddReg(eax); }, "base register added again"},
	};
	// The message is matched as a pattern against the child's error output, so a stop for another
	// reason fails the case.
	for (const auto& c : cases)
		EXPECT_DEATH(c.Build(), c.Message);
}
}
