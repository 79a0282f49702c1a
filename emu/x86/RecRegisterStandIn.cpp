// Stand-ins for the EE recompiler's register services (replaced by the EE recompiler). Kept apart
// from PendingUnits.cpp so that only users of the generated memory access link the emitter.
#include "x86/RecRegisterServices.h"

#include "emitter/x86simd.h"

bool recMmxInUse = false;

void recFlushCallerSaved(uint32_t mask)
{
}

bool recHasFreeXMMreg()
{
	return true;
}

int _getFreeXMMreg()
{
	return 0;
}

void recFreeXMMreg(int xmm)
{
}

bool recHasFreeMMXreg()
{
	return false;
}

int recAllocMMXreg()
{
	return -1;
}

void recFreeMMXreg(int mmx)
{
}

namespace
{
alignas(16) uint8_t borrowedXmmSave[16];
}

// Borrows xmm7: saved to static memory for the scope.
ScopedFreeXmm::ScopedFreeXmm() : m_xmm(7)
{
	x86SimdMovStore(X86Simd::MOVAPS, X86Indirect::FromPointer(borrowedXmmSave), X86RegXmm(m_xmm));
}

ScopedFreeXmm::~ScopedFreeXmm()
{
	x86SimdMovLoad(X86Simd::MOVAPS, X86RegXmm(m_xmm), X86Indirect::FromPointer(borrowedXmmSave));
}
