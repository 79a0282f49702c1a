// Register services of the EE recompiler that the generated memory access uses for its copies
// and before handler calls. The recompiler defines them; until it exists, stand-ins treat
// nothing as cached: every XMM register is free, no MMX register may be allocated.
#pragma once

#include <cstdint>

// Emits the write-back and release of the recompiler's cached host registers before a call.
void recFlushCallerSaved(uint32_t mask);

bool recHasFreeXMMreg();
// Takes a free XMM register for temporary use; returns its number.
int _getFreeXMMreg();
void recFreeXMMreg(int xmm);
bool recHasFreeMMXreg();
// Allocates an MMX register for temporary use; returns its number.
int recAllocMMXreg();
void recFreeMMXreg(int mmx);

// Set while MMX registers are in use; cleared by the flush.
extern bool recMmxInUse;

// Frees an XMM register for the scope: its contents are saved and restored around the scope.
class ScopedFreeXmm
{
public:
	ScopedFreeXmm();
	~ScopedFreeXmm();
	ScopedFreeXmm(const ScopedFreeXmm&) = delete;
	ScopedFreeXmm& operator=(const ScopedFreeXmm&) = delete;

	int Register() const { return m_xmm; }

private:
	int m_xmm;
};
