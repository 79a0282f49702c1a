// Stand-ins for the EE recompiler's register services (weak: the recompiler's own win).
#include "x86/RecRegisterServices.h"

#include "emitter/x86simd.h"

__attribute__((weak)) bool recMmxInUse = false;

__attribute__((weak)) void recFlushCallerSaved(uint32_t mask)
{
}

__attribute__((weak)) bool recHasFreeXMMreg()
{
	return true;
}

__attribute__((weak)) int _getFreeXMMreg()
{
	return 0;
}

__attribute__((weak)) void recFreeXMMreg(int xmm)
{
}

__attribute__((weak)) bool recHasFreeMMXreg()
{
	return false;
}

__attribute__((weak)) int recAllocMMXreg()
{
	return -1;
}

__attribute__((weak)) void recFreeMMXreg(int mmx)
{
}

namespace
{
alignas(16) uint8_t borrowedXmmSave[16];
}

// Borrows xmm7: saved to static memory for the scope.
__attribute__((weak)) ScopedFreeXmm::ScopedFreeXmm() : m_xmm(7)
{
	x86SimdMovStore(X86Simd::MOVAPS, X86Indirect::FromPointer(borrowedXmmSave), X86RegXmm(m_xmm));
}

__attribute__((weak)) ScopedFreeXmm::~ScopedFreeXmm()
{
	x86SimdMovLoad(X86Simd::MOVAPS, X86RegXmm(m_xmm), X86Indirect::FromPointer(borrowedXmmSave));
}
