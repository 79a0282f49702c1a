// microVU's XMM register allocator and the field routines it stores and merges with.
#include "x86/microVU/MicroVuRegAlloc.h"

#include "x86/shared/VuXmmFields.h"

#include "emitter/x86simd.h"
#include "vu/VuRegisters.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

namespace
{

X86RegXmm xmm(int n) { return X86RegXmm(n); }

bool singleField(int32_t mask) { return mask == 8 || mask == 4 || mask == 2 || mask == 1; }
// Lane of a single-field mask: x 0, y 1, z 2, w 3.
int fieldLane(int32_t mask) { return mask == 8 ? 0 : mask == 4 ? 1 : mask == 2 ? 2 : 3; }

X86Indirect at(const uint8_t* address) { return X86Indirect::FromPointer(address); }
} // namespace

VuXmmAllocator::VuXmmAllocator(int index)
	: vuIndex(index)
{
	clearTable();
}

void VuXmmAllocator::clearTable()
{
	// The table covers xmm0 to xmm6; xmm7 is never handed out here.
	for (int n = 0; n < 7; ++n)
		slots[n] = {-1, 0, 0, false};
	useCounter = 0;
}

void VuXmmAllocator::emptySlot(int n)
{
	slots[n] = {-1, 0, 0, false};
}

uint8_t* VuXmmAllocator::registerAddress(int32_t reg) const
{
	VuRegisterFile& vu = vuIndex ? VU1 : VU0;
	if (reg == RegI)
		return reinterpret_cast<uint8_t*>(&vu.VI[VuRegI].UL[0]);
	if (reg == RegAcc)
		return reinterpret_cast<uint8_t*>(&vu.ACC);
	return reinterpret_cast<uint8_t*>(&vu.VF[reg]);
}

int VuXmmAllocator::pickLruReg(int start) const
{
	int best = -1;
	for (int n = 6; n >= start; --n)
	{
		// A needed slot belongs to the instruction being emitted and cannot be evicted. If that
		// holds for all of them the result is -1, which checkedReg turns into an exception.
		if (slots[n].needed)
			continue;
		// Walking down, a slot replaces the best only with a strictly smaller stamp: on a tie
		// the higher register stays.
		if (best < 0 || slots[n].stamp < slots[best].stamp)
			best = n;
	}
	return best;
}

int VuXmmAllocator::pickFreeReg() const
{
	for (int n = 0; n < 7; ++n)
		if (!slots[n].needed && slots[n].vfReg < 0)
			return n;
	return pickLruReg(0);
}

int VuXmmAllocator::checkedReg(int reg, uint32_t insnWord) const
{
	if (reg < 0)
		throw Exception::RuntimeError().SetDiagMessage(wxString::Format(
			L"microVU%d: no XMM register left for the instruction %08x (all seven in use)", int(vuIndex), insnWord));
	return reg;
}

X86RegXmm VuXmmAllocator::takeReg(int32_t loadReg, int32_t writeReg, int32_t mask, bool cloneWrite, uint32_t insnWord)
{
	++useCounter;
	if (loadReg >= 0)
	{
		for (int i = 0; i < 7; ++i)
		{
			VuXmmSlot& s = slots[i];
			// A cached copy serves only if all its lanes are valid: unmodified, or fully written.
			// A slot with some fields written has no usable values in the others, and a written
			// VF0 must not be read back.
			if (s.vfReg != loadReg || !(s.written == 0 || (s.written == 15 && loadReg != 0)))
				continue;
			if (writeReg < 0)
			{
				s.stamp = useCounter;
				s.needed = true;
				return xmm(i);
			}
			if (cloneWrite)
			{
				// If no slot is empty, the least recently used one may be i itself. The write-back
				// then saves its value, the host register keeps its contents, and no move is
				// needed.
				const int z = checkedReg(pickFreeReg(), insnWord);
				writeBackReg(xmm(z));
				// A single field is worked on in lane 0, so y, z or w is moved there: mask 2
				// selects lane 2. Mask 8 needs no shuffle because x is already in lane 0.
				if (mask == 4 || mask == 2 || mask == 1)
					x86SimdRegRegImm(X86Simd::PSHUFD, xmm(z), xmm(i), uint8_t(fieldLane(mask)));
				else if (z != i)
					x86SimdMovRegReg(X86Simd::MOVAPS, xmm(z), xmm(i));
				slots[i].stamp = useCounter;
				slots[z] = {writeReg, mask, useCounter, true};
				return xmm(z);
			}
			// The slot is about to be renamed or changed, so a modified value must reach memory
			// first. It may be skipped only when the same register is rewritten in full.
			if (!(loadReg == writeReg && mask == 15))
				writeBackReg(xmm(i));
			if (mask == 4 || mask == 2 || mask == 1)
				x86SimdRegRegImm(X86Simd::PSHUFD, xmm(i), xmm(i), uint8_t(fieldLane(mask)));
			slots[i] = {writeReg, mask, useCounter, true};
			return xmm(i);
		}
	}

	int x = -1;
	for (int n = 0; n < 7 && x < 0; ++n)
		if (!slots[n].needed && slots[n].vfReg < 0)
			x = n;
	if (x < 0)
		x = pickLruReg(0);
	x = checkedReg(x, insnWord);
	writeBackReg(xmm(x));
	const X86RegXmm reg = xmm(x);
	if (writeReg < 0)
	{
		if (loadReg == RegI)
		{
			vuLoadXmmFields(at(registerAddress(RegI)), reg, 8);
			x86ShufpsRegRegImm(reg, reg, 0);
		}
		else if (loadReg >= 0)
			x86SimdMovLoad(X86Simd::MOVAPS, reg, at(registerAddress(loadReg)));
		slots[x] = {loadReg, 0, useCounter, true};
		return reg;
	}
	if (loadReg == 0)
	{
		if (!(mask & 1))
			x86SimdRegReg(X86Simd::PXOR, reg, reg); // VF0's x, y and z are zero
		else
			vuLoadXmmFields(at(registerAddress(0)), reg, mask);
	}
	else if (loadReg == RegI)
	{
		vuLoadXmmFields(at(registerAddress(RegI)), reg, 8);
		if (!singleField(mask))
			x86ShufpsRegRegImm(reg, reg, 0);
	}
	else if (loadReg > 0)
		vuLoadXmmFields(at(registerAddress(loadReg)), reg, mask);
	// Only the fields in mask count as written; the other lanes hold nothing that may be stored or
	// read as the register.
	slots[x] = {writeReg, mask, useCounter, true};
	return reg;
}

void VuXmmAllocator::clearNeeded(const X86RegXmm& reg)
{
	const int s = reg.Id;
	if (s < 0 || s > 6)
		return;
	VuXmmSlot& slot = slots[s];
	slot.needed = false;
	// An unmodified copy stays cached for later reads and merely becomes evictable.
	if (slot.written == 0)
		return;
	if (slot.vfReg <= 0)
	{
		emptySlot(s);
		return;
	}
	const bool merging = slot.written < 15;
	bool merged = false;
	for (int i = 0; i < 7; ++i)
	{
		if (i == s || slots[i].vfReg != slot.vfReg)
			continue;
		if (slots[i].written > 0 && slots[i].written < 15 && DiagConsoleEnabled)
			DiagConsole.PrintError("microVU Error: clearNeeded() [%d]", int(slot.vfReg));
		// A partial result is merged into a full copy of the register if one is cached. With VF5
		// in slot 2 and its x and y (mask 12) written in slot 4, slot 2 takes both fields and
		// becomes fully written, and slot 4 is emptied. Other copies are stale and are dropped.
		if (merging && !merged)
		{
			vuMergeXmmFields(xmm(i), xmm(s), slot.written, true);
			slots[i].written = 15;
			slots[i].stamp = useCounter;
			merged = true;
		}
		else
			emptySlot(i);
	}
	if (merged)
		emptySlot(s);
	else if (merging)
		writeBackReg(reg);
}

void VuXmmAllocator::writeBackReg(const X86RegXmm& reg)
{
	const int s = reg.Id;
	VuXmmSlot& slot = slots[s];
	if (slot.vfReg <= 0)
	{
		if (slot.written)
			emptySlot(s); // changes to VF0 and scratch values are dropped
		return;
	}
	if (slot.written == 0)
		return;
	if (slot.vfReg == RegI)
		vuStoreXmmFields(reg, 8, at(registerAddress(RegI))); // lane 0 into the 32-bit slot
	else
		vuStoreXmmFields(reg, slot.written, at(registerAddress(slot.vfReg)));
	for (int i = 0; i < 7; ++i)
	{
		if (i == s || slots[i].needed || slots[i].vfReg != slot.vfReg)
			continue;
		if (slots[i].written > 0 && slots[i].written < 15 && DiagConsoleEnabled)
			DiagConsole.PrintError("microVU Error: writeBackReg() [%d]", int(slot.vfReg));
		emptySlot(i);
	}
	// After a full write the register equals memory and stays as a clean copy. After a partial one
	// its other lanes are not valid, so the slot is given up.
	if (slot.written == 15)
		slot = {slot.vfReg, 0, useCounter, false};
	else
		emptySlot(s);
}

void VuXmmAllocator::flushRegs()
{
	// Stores first, then empties: writeBackReg keeps fully written registers cached, so the second
	// pass is needed to forget them.
	for (int n = 0; n < 7; ++n)
		writeBackReg(xmm(n));
	for (int n = 0; n < 7; ++n)
		emptySlot(n);
}

void VuXmmAllocator::dropIRegCopies()
{
	for (int n = 0; n < 7; ++n)
		if (slots[n].vfReg == RegI)
			emptySlot(n);
}
