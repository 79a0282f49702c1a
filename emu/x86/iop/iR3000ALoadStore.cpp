// Load and store compilers of the IOP recompiler.
//
// Design: main RAM is read and written in place through a test of the address in ECX (ramTest);
// every other address, and a misaligned one, goes to the memory handlers on a slow path behind
// the block. A store to RAM drops the compiled code of the word when it has some, and the block
// leaves for the dispatcher when it did. LWL, LWR, SWL and SWR run the interpreter's routines.
#include "x86/iop/iR3000AInternal.h"

#include "x86/shared/RecBlockList.h"

namespace recIop
{
// Main RAM: the first 8 MB of the physical space (four mirrors of the 2 MB), naturally aligned;
// the interpreter's page tables map it the same way.
static bool isRamAccess(uint32_t a, uint32_t size) { return !(a & (0x1F800000u | (size - 1))); }
uint8_t* compiledRamBase;

// The address test of an access of size bytes through ECX compiled in place. Code in kuseg takes
// the first 2 MB of kuseg, aligned, straight to RAM (ECX is the offset as it stands); other
// addresses go to the returned jump, whose cold path continues with backToAlias. Code in kseg0
// and kseg1 tests for any RAM alias and masks ECX in line.
static bool kusegFast() { return blockStartPc < 0x80000000u; }
static X86ForwardJump32 ramTest(uint32_t size)
{
	x86TestRegImm(ecx, int32_t((kusegFast() ? 0xFFE00000u : 0x1F800000u) | (size - 1)));
	const X86ForwardJump32 other(X86CondCode::NE);
	if (!kusegFast())
		x86And(ecx, 0x1FFFFF);
	return other;
}
// At the start of the cold path of ramTest's jump: the other RAM aliases masked and back to
// access; an address outside RAM or misaligned goes on to the code that follows.
static void backToAlias(uint32_t size, uint8_t* access)
{
	if (!kusegFast())
		return;
	x86TestRegImm(ecx, int32_t(0x1F800000u | (size - 1)));
	const X86ForwardJump32 handler(X86CondCode::NE);
	x86And(ecx, 0x1FFFFF);
	x86JumpTo(X86CondCode::Always, access);
	handler.SetTarget();
}

// ECX = the effective address rs + simm.
static void loadAddress(uint32_t w)
{
	const uint32_t rs = mipsRs(w), imm = immSigned(w);
	if (isKnown(rs))
	{
		x86MovRegImm(ecx, int32_t(knownValue(rs) + imm));
		clobber(Ecx);
	}
	else
	{
		loadOperand(Ecx, rs);
		if (imm)
		{
			x86Add(ecx, int32_t(imm));
			clobber(Ecx);
		}
	}
}

// LB, LBU, LH, LHU, LW: main RAM read in place, every other address through the handlers. A load
// into r0 still reads (a hardware register's side effects happen).
void compileLoad(uint32_t w)
{
	const uint32_t op = mipsOp(w), rs = mipsRs(w), rt = mipsRt(w);
	const uint32_t size = op == 0x23 ? 4 : (op & 1) ? 2 : 1;
	const bool isSigned = op == 0x20 || op == 0x21;
	const void* handler = size == 4 ? reinterpret_cast<const void*>(load32)
		: size == 2 ? (isSigned ? reinterpret_cast<const void*>(load16s) : reinterpret_cast<const void*>(load16u))
					: (isSigned ? reinterpret_cast<const void*>(load8s) : reinterpret_cast<const void*>(load8u));
	const int reg = pickReg(static_cast<int>(rs));
	auto emitRead = [&](const X86Indirect& mem) {
		const X86Reg32 dst(reg);
		if (size == 4)
			x86MovLoad(dst, mem);
		else if (size == 2)
			x86MovExtendLoad16(isSigned, dst, mem);
		else
			x86MovExtendLoad8(isSigned, dst, mem);
	};
	auto handlerResult = [&] {
		if (reg != Eax)
			x86MovRegReg(X86Reg32(reg), eax);
	};
	if (isKnown(rs))
	{
		const uint32_t a = knownValue(rs) + immSigned(w);
		if (isRamAccess(a, size))
		{
			emitRead(at(compiledRamBase + (a & 0x1FFFFF)));
		}
		else
		{
			x86MovRegImm(ecx, int32_t(a));
			callHandler(handler, compilePc);
			handlerResult();
		}
	}
	else
	{
		loadAddress(w);
		std::vector<X86ForwardJump32> slow;
		slow.push_back(ramTest(size));
		uint8_t* const access = x86EmitPtr;
		emitRead(indexed(ecx, compiledRamBase));
		deferColdPath(std::move(slow), [handler, reg, size, access, next = compilePc](uint8_t* back) {
			backToAlias(size, access);
			callHandler(handler, next);
			if (reg != Eax)
				x86MovRegReg(X86Reg32(reg), eax);
			x86JumpTo(X86CondCode::Always, back);
		});
		forgetScratch();
	}
	clobber(reg);
	if (rt != 0)
		storeGpr(rt, reg);
}

// SB, SH, SW: main RAM written in place (generated code never runs with the cache isolated),
// dropping the compiled code of the word when it has some; every other address through the
// handlers.
void compileStore(uint32_t w, uint32_t addr)
{
	const uint32_t op = mipsOp(w), rt = mipsRt(w);
	const uint32_t size = op == 0x2B ? 4 : op == 0x29 ? 2 : 1;
	const void* handler = size == 4 ? reinterpret_cast<const void*>(store32)
		: size == 2 ? reinterpret_cast<const void*>(store16) : reinterpret_cast<const void*>(store8);
	const uint32_t rs = mipsRs(w), next = addr + 4;
	// The value is stored from the register that holds it (a byte from one with a low byte), a
	// known one as an immediate; the handlers take it in EDX.
	const bool valueKnown = isKnown(rt);
	const uint32_t value = valueKnown ? knownValue(rt) : 0;
	int source = heldIn(rt);
	if (!valueKnown && (source < 0 || source == Ecx || (size == 1 && (source == Edi || source == Esi))))
	{
		loadOperand(Edx, rt);
		source = Edx;
	}
	const auto valueToEdx = [valueKnown, value, source] {
		if (valueKnown)
			x86MovRegImm(edx, int32_t(value));
		else if (source != Edx)
			x86MovRegReg(edx, X86Reg32(source));
	};
	// A known address is tested at compile time: outside RAM it always takes the handler, in RAM
	// its word and slot are absolute operands (ECX is loaded only on the cold paths).
	const bool knownAddress = isKnown(rs);
	const uint32_t known = knownValue(rs) + immSigned(w);
	if (knownAddress && !isRamAccess(known, size))
	{
		valueToEdx();
		x86MovRegImm(ecx, int32_t(known));
		callHandler(handler, next);
		leaveIfCodeDropped(next);
		return;
	}
	if (!knownAddress)
		loadAddress(w);
	std::vector<X86ForwardJump32> slow;
	if (!knownAddress)
		slow.push_back(ramTest(size));
	uint8_t* const access = x86EmitPtr;
	const uint32_t offset = known & 0x1FFFFF;
	const X86Indirect ram = knownAddress ? X86Indirect(at(compiledRamBase + offset)) : indexed(ecx, compiledRamBase);
	if (valueKnown && size == 4)
		x86MovMemImm(X86Indirect32::FromIndirect(ram), int32_t(value));
	else if (valueKnown && size == 2)
		x86MovMemImm(X86Indirect16::FromIndirect(ram), int32_t(value));
	else if (valueKnown)
		x86MovMemImm(X86Indirect8::FromIndirect(ram), int32_t(value));
	else if (size == 4)
		x86MovStore(ram, X86Reg32(source));
	else if (size == 2)
		x86MovStore(ram, X86Reg16(source));
	else
		x86MovStore(ram, X86Reg8(source));
	if (size != 4 && !knownAddress)
		x86And(ecx, ~3);
	// Words without compiled code (their slot holds the compile entry) need no clearing.
	const X86Indirect32 slot(knownAddress ? X86Indirect(at(reinterpret_cast<uint8_t*>(lutMemory) + (offset & ~3u)))
										  : indexed(ecx, lutMemory));
	x86Cmp(slot, static_cast<int32_t>(addrOf(recIopCompileEntry)));
	std::vector<X86ForwardJump32> hasCode;
	hasCode.emplace_back(X86CondCode::NE);
	deferColdPath(std::move(hasCode), [knownAddress, offset, next](uint8_t* back) {
		if (knownAddress)
			x86MovRegImm(ecx, int32_t(offset & ~3u));
		callPreserving(reinterpret_cast<const void*>(clearWordGuarded), next);
		backUnlessCodeDropped(next, back);
	});
	deferColdPath(std::move(slow), [handler, knownAddress, known, next, valueToEdx, size, access](uint8_t* back) {
		if (!knownAddress)
			backToAlias(size, access);
		valueToEdx();
		if (knownAddress)
			x86MovRegImm(ecx, int32_t(known));
		callHandler(handler, next);
		backUnlessCodeDropped(next, back);
	});
	forgetScratch();
}

// LWL, LWR, SWL, SWR through the interpreter's routines.
void compileUnaligned(uint32_t w, uint32_t addr)
{
	callInterpreter(w, addr);
	const uint32_t op = mipsOp(w);
	if (op == 0x22 || op == 0x26)
		setStored(mipsRt(w));
	else
		leaveIfCodeDropped(addr + 4);
}
}  // namespace recIop
