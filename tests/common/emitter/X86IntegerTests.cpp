// The emitter's own encoding choices (shorter than or different from what an assembler picks),
// the SIMD forms with derived opcodes, and jumps whose target is set later.
#include "X86EmitTestUtil.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include <gtest/gtest.h>

namespace
{
struct ChoiceCase
{
	// Becomes the test name suffix through the name generators below, so it must be unique within
	// its suite and use only letters, digits and underscores.
	const char* Name;
	std::function<void()> Emit;
	// An empty list means that the emitter must write nothing, as for a move of a register to
	// itself.
	ByteList Expected;
};

class X86EncodingChoice : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(X86EncodingChoice, Bytes)
{
	EXPECT_EQ(emitBytes(GetParam().Emit), GetParam().Expected);
}

// Alignment matters to the MOVUPS cases: 0x00402010 divides by 16, while absOdd leaves a remainder
// of 8.
const uint32_t absAddr = 0x00402010; // a multiple of 16
const uint32_t absOdd = 0x00402018;

X86Indirect lea(const X86AddressExpr& e)
{
	return X86Indirect::FromAddressExprPlain(e);
}

// An immediate that fits a signed byte takes the 83 form; 0x100 does not, so EAX gets the 5-byte
// 05 form and ECX the 6-byte 81 form. Loading zero becomes XOR, and simple LEAs become MOV plus
// ADD or SHL; unlike MOV and LEA, these replacements change the flags. LEA stays where the split
// cannot work: for edx = ecx + edx, copying ECX first would destroy the EDX operand. ECX * 4 + 8
// also stays a single LEA, with a 32-bit displacement because it has no base register.
INSTANTIATE_TEST_SUITE_P(Integer, X86EncodingChoice,
	::testing::Values(
		ChoiceCase{"add_eax_1", [] { x86Add(eax, 1); }, {0x83, 0xC0, 0x01}},
		ChoiceCase{"add_eax_0x100", [] { x86Add(eax, 0x100); }, {0x05, 0x00, 0x01, 0x00, 0x00}},
		ChoiceCase{"add_ecx_0x100", [] { x86Add(ecx, 0x100); }, {0x81, 0xC1, 0x00, 0x01, 0x00, 0x00}},
		ChoiceCase{"add_al_5", [] { x86Add(al, 5); }, {0x04, 0x05}},
		ChoiceCase{"add_cl_5", [] { x86Add(cl, 5); }, {0x80, 0xC1, 0x05}},
		ChoiceCase{"cmp_abs_1", [] { x86Cmp(X86Indirect32::FromDisplacement(absAddr), 1); },
			ByteList{0x83, 0x3D} + le32(absAddr) + ByteList{0x01}},
		ChoiceCase{"mov_eax_0", [] { x86MovRegImm(eax, 0); }, {0x31, 0xC0}},
		ChoiceCase{"mov_cx_0", [] { x86MovRegImm(cx, 0); }, {0x66, 0x31, 0xC9}},
		ChoiceCase{"mov_eax_eax", [] { x86MovRegReg(eax, eax); }, {}},
		ChoiceCase{"mov_sized_same", [] { x86MovRegRegSized(dx, dx); }, {}},
		ChoiceCase{"mov_eax_ecx", [] { x86MovRegReg(eax, ecx); }, {0x89, 0xC8}},
		ChoiceCase{"mov_eax_abs", [] { x86MovLoad(eax, X86Indirect::FromDisplacement(absAddr)); },
			ByteList{0xA1} + le32(absAddr)},
		ChoiceCase{"mov_ecx_abs", [] { x86MovLoad(ecx, X86Indirect::FromDisplacement(absAddr)); },
			ByteList{0x8B, 0x0D} + le32(absAddr)},
		ChoiceCase{"shl_eax_0", [] { x86Shl(eax, 0); }, {}},
		ChoiceCase{"shl_mem_0", [] { x86Shl(X86Indirect16(ecx), 0); }, {}},
		ChoiceCase{"shl_eax_1", [] { x86Shl(eax, 1); }, {0xD1, 0xE0}},
		ChoiceCase{"shl_eax_4", [] { x86Shl(eax, 4); }, {0xC1, 0xE0, 0x04}},
		ChoiceCase{"sar_ecx_cl", [] { x86Sar.ByCl(ecx); }, {0xD3, 0xF9}},
		ChoiceCase{"inc_eax", [] { x86Inc(eax); }, {0x40}},
		ChoiceCase{"dec_ecx", [] { x86Dec(ecx); }, {0x49}},
		ChoiceCase{"inc_al", [] { x86Inc(al); }, {0xFE, 0xC0}},
		ChoiceCase{"dec_ax", [] { x86Dec(ax); }, {0x66, 0x48}},
		ChoiceCase{"lea_ecx_8", [] { x86Lea(eax, lea(X86AddressExpr::FromRegDisp(ecx, 8))); },
			{0x89, 0xC8, 0x83, 0xC0, 0x08}},
		ChoiceCase{"lea_eax_8", [] { x86Lea(eax, lea(X86AddressExpr::FromRegDisp(eax, 8))); }, {0x83, 0xC0, 0x08}},
		ChoiceCase{"lea_ecx_only", [] { x86Lea(eax, lea(X86AddressExpr::FromRegDisp(ecx, 0))); }, {0x89, 0xC8}},
		ChoiceCase{"lea_ecx_times_4", [] { x86Lea(eax, lea(X86AddressExpr::FromScaledReg(ecx, 4))); },
			{0x89, 0xC8, 0xC1, 0xE0, 0x02}},
		ChoiceCase{"lea_ecx_times_4_plus_8", [] { x86Lea(eax, lea(X86AddressExpr(x86Empty32, ecx, 4, 8))); },
			{0x8D, 0x04, 0x8D, 0x08, 0x00, 0x00, 0x00}},
		ChoiceCase{"lea_ecx_plus_edx", [] { x86Lea(eax, lea(X86AddressExpr::FromRegReg(ecx, edx))); },
			{0x89, 0xC8, 0x01, 0xD0}},
		ChoiceCase{"lea_edx_ecx_plus_edx", [] { x86Lea(edx, lea(X86AddressExpr::FromRegReg(ecx, edx))); },
			{0x8D, 0x14, 0x11}},
		ChoiceCase{"lea_abs", [] { x86Lea(ebx, lea(X86AddressExpr::FromDisplacement(0x1234))); },
			ByteList{0xBB} + le32(0x1234)},
		ChoiceCase{"lea_abs_zero", [] { x86Lea(ebx, lea(X86AddressExpr::FromDisplacement(0))); }, {0x31, 0xDB}},
		ChoiceCase{"lea_esp_plus_4", [] { x86Lea(eax, lea(X86AddressExpr::FromRegDisp(esp, 4))); },
			{0x89, 0xE0, 0x83, 0xC0, 0x04}},
		ChoiceCase{"lea_esp", [] { x86Lea(eax, lea(X86AddressExpr::FromRegDisp(esp, 0))); }, {0x89, 0xE0}},
		ChoiceCase{"lea_ecx_ecx_times_2", [] { x86Lea(ecx, lea(X86AddressExpr::FromScaledReg(ecx, 2))); },
			{0xD1, 0xE1}},
		ChoiceCase{"cmove", [] { x86CmoveRegReg(eax, edx); }, {0x0F, 0x44, 0xC2}},
		ChoiceCase{"call_rel_self",
			[] {
				// Taken before the call is emitted. The displacement counts from the end of the
				// 5-byte instruction, so a target of here + 5 encodes as 0.
				uint8_t* here = x86EmitPtr;
				x86CallRel32(here + 5);
			},
			{0xE8, 0, 0, 0, 0}}),
	[](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.Name); });

// The same opcode constant serves both register files: PXOR carries the 66 prefix for XMM and
// drops it for MMX. Immediate shifts put an opcode extension in the ModRM reg field, so D2 is /2
// on xmm2, and the byte shifts DA and FA are /3 and /7 on the same register. MOVUPS switches to
// the aligned opcode 28 or 29 only when alignment is known at emit time: a constant address
// divisible by 16, or two registers. An address in EAX is known only at run time and keeps opcode
// 10.
INSTANTIATE_TEST_SUITE_P(Simd, X86EncodingChoice,
	::testing::Values(ChoiceCase{"maxss", [] { x86MaxssRegReg(1, 2); }, {0xF3, 0x0F, 0x5F, 0xCA}},
		ChoiceCase{"addps", [] { x86SimdRegReg(X86Simd::ADD.PS, xmm0, xmm1); }, {0x0F, 0x58, 0xC1}},
		ChoiceCase{"pxor", [] { x86SimdRegReg(X86Simd::PXOR, xmm3, xmm3); }, {0x66, 0x0F, 0xEF, 0xDB}},
		ChoiceCase{"pxor_mmx", [] { x86MmxRegReg(X86Simd::PXOR, X86RegMmx(3), X86RegMmx(3)); }, {0x0F, 0xEF, 0xDB}},
		ChoiceCase{"pminsd", [] { x86SimdRegReg(X86Simd::PMINSD, xmm0, xmm1); }, {0x66, 0x0F, 0x38, 0x39, 0xC1}},
		ChoiceCase{"blendps", [] { x86SimdRegRegImm(X86Simd::BLENDPS, xmm0, xmm1, 5); },
			{0x66, 0x0F, 0x3A, 0x0C, 0xC1, 0x05}},
		ChoiceCase{"psrld_4", [] { x86SimdShiftImm(X86Simd::PSRL.D, xmm2, 4); }, {0x66, 0x0F, 0x72, 0xD2, 0x04}},
		ChoiceCase{"psrldq_4", [] { x86SimdByteShiftImm(X86Simd::PSRL, xmm2, 4); }, {0x66, 0x0F, 0x73, 0xDA, 0x04}},
		ChoiceCase{"pslldq_4", [] { x86SimdByteShiftImm(X86Simd::PSLL, xmm2, 4); }, {0x66, 0x0F, 0x73, 0xFA, 0x04}},
		ChoiceCase{"psrlq_mmx_8", [] { x86MmxShiftImm(X86Simd::PSRL.Q, X86RegMmx(1), 8); }, {0x0F, 0x73, 0xD1, 0x08}},
		// MOVUPS from an absolute multiple of 16 takes the aligned opcode.
		ChoiceCase{"movups_abs_aligned",
			[] { x86SimdMovLoad(X86Simd::MOVUPS, xmm0, X86Indirect::FromDisplacement(absAddr)); },
			ByteList{0x0F, 0x28, 0x05} + le32(absAddr)},
		ChoiceCase{"movups_abs_unaligned",
			[] { x86SimdMovLoad(X86Simd::MOVUPS, xmm0, X86Indirect::FromDisplacement(absOdd)); },
			ByteList{0x0F, 0x10, 0x05} + le32(absOdd)},
		ChoiceCase{"movups_store_abs_aligned",
			[] { x86SimdMovStore(X86Simd::MOVUPS, X86Indirect::FromDisplacement(absAddr), xmm1); },
			ByteList{0x0F, 0x29, 0x0D} + le32(absAddr)},
		ChoiceCase{"movups_eax", [] { x86SimdMovLoad(X86Simd::MOVUPS, xmm0, X86Indirect(eax)); }, {0x0F, 0x10, 0x00}},
		ChoiceCase{"movaps_same", [] { x86SimdMovRegReg(X86Simd::MOVAPS, xmm1, xmm1); }, {}},
		ChoiceCase{"movups_regs_aligned_opcode", [] { x86SimdMovRegReg(X86Simd::MOVUPS, xmm1, xmm2); }, {0x0F, 0x28, 0xCA}},
		ChoiceCase{"pextrw", [] { x86PextrwRegReg(eax, xmm1, 3); }, {0x66, 0x0F, 0xC5, 0xC1, 0x03}},
		ChoiceCase{"pinsrd", [] { x86Sse4RegRegImm0(X86Simd::PINSRD, xmm1, eax); }, {0x66, 0x0F, 0x3A, 0x22, 0xC8, 0x00}},
		ChoiceCase{"cmpeqss", [] { x86CmpEqSS(xmm0, xmm1); }, {0xF3, 0x0F, 0xC2, 0xC1, 0x00}}),
	[](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.Name); });

// --- Padding ---

// From every offset the padding ends at the next multiple (at once on one), as the fewest NOPs of
// at most 9 bytes or as INT3 bytes.
TEST(X86Padding, AlignCodeReachesTheNextMultiple)
{
	// The buffer itself sits on the largest tested alignment, so an offset is a multiple of 16, 32
	// or 64 exactly when its address is.
	alignas(64) uint8_t buffer[192];
	for (const uint32_t alignment : {16u, 32u, 64u})
	{
		// The upper bound is included, so both offset 0 and offset == alignment check that an
		// aligned position gets no padding.
		for (uint32_t offset = 0; offset <= alignment; offset++)
		{
			for (const bool trap : {false, true})
			{
				x86EmitPtr = buffer + offset;
				x86AlignCode(alignment, trap);
				// Rounds up by integer division: with alignment 16, offset 5 gives 20 / 16 * 16 =
				// 16, and offset 16 gives 31 / 16 * 16 = 16.
				const uint32_t end = (offset + alignment - 1) / alignment * alignment;
				ASSERT_EQ(uint32_t(x86EmitPtr - buffer), end) << alignment << " from " << offset;
				if (trap)
				{
					for (uint32_t i = offset; i < end; i++)
						ASSERT_EQ(buffer[i], 0xCC);
					continue;
				}
				uint32_t instructions = 0;
				for (uint32_t i = offset; i < end; instructions++)
				{
					const uint32_t left = end - i;
					// Takes the longest NOP first and leaves the remainder for the last one. From
					// offset 5 to 16 there are 11 bytes, so a 9-byte NOP must be followed by a
					// 2-byte one.
					const uint32_t n = left < 9 ? left : 9;
					const ByteList expected = emitBytes([n] { x86NopBytes(n); });
					ASSERT_EQ(ByteList(buffer + i, buffer + i + n), expected) << alignment << " from " << offset;
					i += n;
				}
				// Division by 9 rounded up: 11 bytes give 19 / 9 = 2 instructions.
				EXPECT_EQ(instructions, (end - offset + 8) / 9);
			}
		}
	}
}

// --- Jumps ---

TEST(X86Jumps, ShortForwardJumpReaches127)
{
	uint8_t buffer[300];
	x86EmitPtr = buffer;
	X86ForwardJump8 jump(X86CondCode::NE);
	EXPECT_EQ(buffer[0], 0x75);
	// Only the pointer moves; the skipped bytes are never written or compared, since the
	// displacement depends on addresses alone.
	x86EmitPtr += 127;
	jump.SetTarget();
	// The jump takes 2 bytes and the target is buffer + 129, so the displacement is 129 - 2 = 127,
	// the largest a signed byte holds.
	EXPECT_EQ(buffer[1], 0x7F);

	x86EmitPtr = buffer;
	x86Write8(0xEB);
	uint8_t* disp = x86EmitPtr;
	// The 1 steps over the displacement byte itself, because the distance counts from the byte
	// after it.
	x86EmitPtr += 1 + 127;
	x86SetJump8Target(disp);
	EXPECT_EQ(buffer[1], 0x7F);
}

TEST(X86Jumps, NearForwardJumps)
{
	uint8_t buffer[1024];
	x86EmitPtr = buffer;
	// A jump whose target is its own end gets displacement 0.
	X86ForwardJump32 toSelf(X86CondCode::Always);
	toSelf.SetTarget();
	// The range ends at x86EmitPtr, so this also checks that setting the target leaves the pointer
	// just after the 5-byte jump.
	EXPECT_EQ(ByteList(buffer, x86EmitPtr), (ByteList{0xE9} + le32(0)));

	x86EmitPtr = buffer;
	X86ForwardJump32 overBlock(X86CondCode::L);
	x86EmitPtr += 600;
	overBlock.SetTarget();
	// A conditional near jump has a two-byte opcode and so takes 6 bytes. The target is buffer +
	// 606, which makes the displacement 600.
	EXPECT_EQ(ByteList(buffer, buffer + 6), (ByteList{0x0F, 0x8C} + le32(600)));

	x86EmitPtr = buffer;
	// The argument is stored as the raw displacement, not converted from an address, and the
	// returned pointer marks the field so that it can be patched later.
	uint32_t* field = x86JeRel32(0x11223344);
	EXPECT_EQ(ByteList(buffer, x86EmitPtr), (ByteList{0x0F, 0x84} + le32(0x11223344)));
	EXPECT_EQ(reinterpret_cast<uint8_t*>(field), buffer + 2);

	x86EmitPtr = buffer;
	// The unconditional form has one opcode byte, so its field starts at buffer + 1; the
	// conditional form below has two and starts at buffer + 2.
	field = x86JumpRel32(X86CondCode::Always, 0);
	EXPECT_EQ(ByteList(buffer, x86EmitPtr), (ByteList{0xE9} + le32(0)));
	EXPECT_EQ(reinterpret_cast<uint8_t*>(field), buffer + 1);
	x86EmitPtr = buffer;
	field = x86JumpRel32(X86CondCode::NS, 0);
	EXPECT_EQ(ByteList(buffer, x86EmitPtr), (ByteList{0x0F, 0x89} + le32(0)));
	EXPECT_EQ(reinterpret_cast<uint8_t*>(field), buffer + 2);
}

TEST(X86Jumps, JumpToKnownTarget)
{
	uint8_t buffer[512];
	// Backward within reach: 2-byte form; -128 from the end of the short jump still fits.
	x86EmitPtr = buffer + 128;
	// A short jump here ends at buffer + 130, and 2 - 130 = -128, which is stored as 0x80.
	x86JumpTo(X86CondCode::S, buffer + 2);
	EXPECT_EQ(ByteList(buffer + 128, x86EmitPtr), (ByteList{0x78, 0x80}));
	// One byte further: near form, displacement from the end of the 6-byte jump.
	x86EmitPtr = buffer + 129;
	// The short form would need 2 - 131 = -129. The near form ends at buffer + 135, so it stores
	// -133 as a wrapped 32-bit value.
	x86JumpTo(X86CondCode::S, buffer + 2);
	EXPECT_EQ(ByteList(buffer + 129, x86EmitPtr), (ByteList{0x0F, 0x88} + le32(uint32_t(2 - 135))));
	x86EmitPtr = buffer;
	// The short form would need 298, beyond 127, so the 5-byte form is used and the displacement
	// is 300 - 5 = 295.
	x86JumpTo(X86CondCode::Always, buffer + 300);
	EXPECT_EQ(ByteList(buffer, x86EmitPtr), (ByteList{0xE9} + le32(295)));
}

TEST(X86Jumps, ResizableJumpShrinksWhenTargetIsNear)
{
	uint8_t buffer[512];
	x86EmitPtr = buffer;
	{
		// The closing brace matters: the target is the emit position at the moment the jump object
		// is destroyed, and the size is settled there too. Code meant to be jumped over must be
		// emitted inside this scope.
		X86ResizableJump jump(X86CondCode::E);
		// Distinct values 0x90 to 0x99 reveal a byte that is lost or out of order after the move.
		for (int i = 0; i < 10; i++)
			x86Write8(0x90 + i);
	}
	// Short JE over the 10 moved bytes.
	ByteList expected{0x74, 10};
	for (int i = 0; i < 10; i++)
		expected.push_back(uint8_t(0x90 + i));
	// Comparing up to x86EmitPtr also proves that the pointer followed the moved body, ending at 2
	// + 10 = 12 bytes.
	EXPECT_EQ(ByteList(buffer, x86EmitPtr), expected);

	// 127 bytes after the 2-byte form still fit; 128 do not.
	for (int length : {127, 128})
	{
		x86EmitPtr = buffer;
		{
			X86ResizableJump jump;
			for (int i = 0; i < length; i++)
				x86Write8(0xCC);
		}
		if (length == 127)
		{
			// The pointer must end right behind the moved body, or later code would leave a gap
			// after it.
			EXPECT_EQ(x86EmitPtr, buffer + 2 + 127);
			EXPECT_EQ(ByteList(buffer, buffer + 2), (ByteList{0xEB, 0x7F}));
		}
		else
		{
			// With 128 bytes the near form stays, so the body starts at buffer + 5.
			EXPECT_EQ(x86EmitPtr, buffer + 5 + 128);
			EXPECT_EQ(ByteList(buffer, buffer + 5), (ByteList{0xE9} + le32(128)));
		}
	}
}

// A jump that cannot reach its target stops at emit time, never storing a truncated byte.
TEST(X86JumpDeathTest, ShortJumpOutOfRangeStops)
{
	// In this style each death statement runs in a freshly started copy of the test program, so
	// its writes to x86EmitPtr and the buffer do not reach the parent.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	uint8_t buffer[300] = {};
	// One byte more than ShortForwardJumpReaches127 allows: the target is buffer + 130, 128 bytes
	// past the end of the jump.
	EXPECT_DEATH(
		{
			x86EmitPtr = buffer;
			X86ForwardJump8 jump;
			x86EmitPtr += 128;
			jump.SetTarget();
		},
		"short jump target out of range");
	// The displacement byte is at buffer + 1, so distance counts from buffer + 2 and comes to 128.
	// This function has its own message, separate from that of the jump class.
	EXPECT_DEATH(
		{
			x86EmitPtr = buffer + 2 + 128;
			x86SetJump8Target(buffer + 1);
		},
		"j8 greater than 0x7f!!");
	// Backward beyond -128.
	EXPECT_DEATH(
		{
			x86EmitPtr = buffer + 200;
			X86ForwardJump8 jump;
			x86EmitPtr = buffer;
			jump.SetTarget();
		},
		"short jump target out of range");
	// The first argument is the displacement size in bytes. A size of 2 has to stop in the
	// constructor, before any target is set.
	EXPECT_DEATH(
		{
			x86EmitPtr = buffer;
			X86ForwardJump odd(2, X86CondCode::E);
		},
		"1 or 4 bytes");
}
}
