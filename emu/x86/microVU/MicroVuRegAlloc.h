// microVU's XMM register allocator: hands xmm0-xmm6 to VF0-VF31, ACC (32) and I (33), keeps
// values cached across the instructions of a block and stores changed fields back to the unit's
// register file. xmm7 is never handed out (Q and P live there).
#pragma once

#include "emitter/x86types.h"

#include <cstdint>

struct VuXmmSlot
{
	int32_t vfReg;   // -1: empty or scratch
	int32_t written; // fields changed and not stored (x 8, y 4, z 2, w 1)
	int32_t stamp;   // useCounter at the last use: the eviction key
	bool needed;     // in use by the instruction being compiled
};

class VuXmmAllocator
{
public:
	static constexpr int32_t RegAcc = 32;
	static constexpr int32_t RegI = 33;

	explicit VuXmmAllocator(int vuIndex);

	void clearTable();
	// A host register for an instruction that reads loadReg (-1: none) and writes writeReg
	// (-1: none) in the fields of mask; cloneWrite puts the result in another register than the
	// cached source. Throws Exception::RuntimeError naming insnWord when all seven are needed.
	X86RegXmm takeReg(int32_t loadReg, int32_t writeReg, int32_t mask, bool cloneWrite, uint32_t insnWord = 0);
	void clearNeeded(const X86RegXmm& reg);
	void writeBackReg(const X86RegXmm& reg);
	void flushRegs();
	void dropIRegCopies();

	const VuXmmSlot& slot(int n) const { return slots[n]; }
	int32_t counter() const { return useCounter; }

private:
	int pickFreeReg() const;
	int pickLruReg(int start) const;
	int checkedReg(int reg, uint32_t insnWord) const;
	void emptySlot(int n);
	uint8_t* registerAddress(int32_t reg) const;

	VuXmmSlot slots[7];
	int32_t useCounter = 0;
	int32_t vuIndex;
};
