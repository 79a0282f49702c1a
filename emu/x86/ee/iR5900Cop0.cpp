// COP0 recompilers: ERET and EI run their interpreter routines and end the block with an event
// test, so that an interrupt they unmask is taken at once. The register moves and TLB
// instructions compile as interpreter calls.
#include "x86/ee/iR5900.h"

#include "ee/R5900Cop0.h"

void recERET()
{
	recEeCallAndTestEvents(ERET);
}

void recEI()
{
	recEeCallAndTestEvents(EI);
}
