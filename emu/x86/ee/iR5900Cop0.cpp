// COP0 recompilers: ERET and EI run their interpreter routines and end the block with an event
// test, so that an interrupt they unmask is taken at once; DI is inline. The register moves and
// TLB instructions compile as interpreter calls (their Count, Status-mask and performance-counter
// rules stay in one place).
#include "x86/ee/iR5900.h"

#include "ee/R5900.h"
#include "ee/R5900Cop0.h"

#include "emitter/x86instructions.h"

void recERET()
{
	recEeCallAndTestEvents(ERET);
}

void recEI()
{
	recEeCallAndTestEvents(EI);
}

// EIE (bit 16) is cleared when EDI, EXL or ERL is set or the processor is in kernel mode (KSU 0);
// otherwise DI does nothing.
void recDI()
{
	const X86Indirect32 status = X86Indirect32::FromPointer(&cpuRegs.CP0[Cop0::Status]);
	x86MovLoad(eax, status);
	x86TestRegImm(eax, int32_t(Cop0Bits::EDI | Cop0Bits::EXL | Cop0Bits::ERL));
	X86ForwardJump8 permitted(X86CondCode::NE);
	x86TestRegImm(eax, int32_t(Cop0Bits::KSU));
	X86ForwardJump8 userMode(X86CondCode::NE);
	permitted.SetTarget();
	x86And(eax, int32_t(~Cop0Bits::EIE));
	x86MovStore(status, eax);
	userMode.SetTarget();
}
