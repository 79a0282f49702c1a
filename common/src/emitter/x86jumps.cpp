// Direct, indirect and patched jumps.
#include "emitter/x86instructions.h"

#include <cstring>

namespace
{
// Writes x86 jumps, calls and returns at x86EmitPtr, the cursor shared by the emitters. A relative
// displacement is the target minus the address just past the instruction, computed modulo 2^32.
// Known targets are encoded at once; forward jumps reserve a field that is filled in later, taking
// the cursor's position at that moment as the target.
int32_t distance(const void* from, const void* to)
{
	return int32_t(uint32_t(uintptr_t(to)) - uint32_t(uintptr_t(from)));
}

void emitShortJumpOpcode(X86CondCode cc)
{
	x86Write8(cc == X86CondCode::Always ? 0xEB : 0x70 + uint32_t(cc));
}

// E9, or 0F 80+cc; returns the length of the whole near jump.
int emitNearJumpOpcode(X86CondCode cc)
{
	if (cc == X86CondCode::Always)
	{
		x86Write8(0xE9);
		return 5;
	}
	x86Write8(0x0F);
	x86Write8(0x80 + uint32_t(cc));
	return 6;
}
}

const X86IndirectJumpOp x86JmpIndirect{true}, x86CallIndirect{false};

void x86JmpCallMem(bool jmp, const X86Indirect& mem)
{
	x86Write8(0xFF);
	x86EmitModRmAddress(jmp ? 4 : 2, mem);
}

void x86JmpReg(const X86Reg32& reg)
{
	x86Write8(0xFF);
	x86EmitModRmRegReg(4, uint32_t(reg.Id));
}

void x86CallRel32(const void* target)
{
	x86Write8(0xE8);
	x86Write32(uint32_t(distance(x86EmitPtr + 4, target)));
}

void x86Ret()
{
	x86Write8(0xC3);
}

void x86JumpTo(X86CondCode cc, const void* target)
{
	// A short jump is 2 bytes long: at 0x110 with target 0x100 this gives 0x100 - 0x112 = -18,
	// which fits a signed byte.
	const int32_t shortDisp = distance(x86EmitPtr + 2, target);
	if (x86IsSignedByte(shortDisp))
	{
		emitShortJumpOpcode(cc);
		x86Write8(uint32_t(shortDisp));
		return;
	}
	emitNearJumpOpcode(cc);
	// The opcode is already written, so the instruction ends 4 bytes further on in both the 5-byte
	// and the 6-byte form.
	x86Write32(uint32_t(distance(x86EmitPtr + 4, target)));
}

X86ForwardJump::X86ForwardJump(int width, X86CondCode cc)
{
	if (width != 1 && width != 4)
		x86EmitFault("a forward jump is 1 or 4 bytes wide");
	if (width == 1)
		emitShortJumpOpcode(cc);
	else
		emitNearJumpOpcode(cc);
	x86EmitPtr += width;
	End = x86EmitPtr;
}

// The width must equal the constructor's, because the field is found by counting back from End.
void X86ForwardJump::SetTarget(int width) const
{
	const int32_t disp = distance(End, x86EmitPtr);
	if (width == 1)
	{
		if (!x86IsSignedByte(disp))
			x86EmitFault("short jump target out of range");
		End[-1] = uint8_t(disp);
	}
	else
	{
		std::memcpy(End - 4, &disp, 4);
	}
}

void x86SetJump8Target(uint8_t* disp8)
{
	const int32_t disp = distance(disp8 + 1, x86EmitPtr);
	if (!x86IsSignedByte(disp))
		x86EmitFault("j8 greater than 0x7f!!");
	*disp8 = uint8_t(disp);
}

uint32_t* x86JumpRel32(X86CondCode cc, uint32_t displacement)
{
	emitNearJumpOpcode(cc);
	uint32_t* field = reinterpret_cast<uint32_t*>(x86EmitPtr);
	x86Write32(displacement);
	return field;
}

uint32_t* x86JeRel32(uint32_t displacement)
{
	return x86JumpRel32(X86CondCode::E, displacement);
}

X86ResizableJump::X86ResizableJump(X86CondCode cc) : Start(x86EmitPtr), Cond(cc)
{
	emitNearJumpOpcode(cc);
	x86Write32(0);
}

X86ResizableJump::~X86ResizableJump()
{
	SetTarget();
}

void X86ResizableJump::SetTarget()
{
	// Start is null once the jump is resolved, so the destructor does nothing after an explicit
	// call.
	if (!Start)
		return;
	uint8_t* const target = x86EmitPtr;
	const int nearLength = Cond == X86CondCode::Always ? 5 : 6;
	const int32_t shortDisp = distance(Start + nearLength, target);

	x86EmitPtr = Start;
	if (x86IsSignedByte(shortDisp))
	{
		emitShortJumpOpcode(Cond);
		x86Write8(uint32_t(shortDisp));
		// The body slides down by 3 or 4 bytes. The jump's end and the target move together, so
		// shortDisp stays right, but addresses taken inside the body go stale.
		std::memmove(Start + 2, Start + nearLength, size_t(target - (Start + nearLength)));
		x86EmitPtr = target - (nearLength - 2);
	}
	else
	{
		emitNearJumpOpcode(Cond);
		x86Write32(uint32_t(shortDisp));
		x86EmitPtr = target;
	}
	Start = nullptr;
}
