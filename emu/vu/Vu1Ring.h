// The VU1 command ring as the machine's units use it: the EE core thread (the only producer)
// queues VU1 work on it, and code running on the ring's worker reads the worker's copies of the
// VIF1 state. microVU's VU1 worker thread implements it (x86/microVU/Vu1Thread.h).
#pragma once

#include "vif/Vif.h"
#include "vu/VuRegisters.h"

#include <cstdint>

class Vu1Ring
{
public:
	// --- Producer operations (EE core thread only) ---
	virtual void ExecMicro(uint32_t startAddress, uint32_t vifTop, uint32_t vifItop) = 0;
	virtual void WriteMicroMem(uint32_t address, const void* data, uint32_t size) = 0;
	virtual void WriteDataMem(uint32_t address, const void* data, uint32_t size) = 0;
	virtual void WriteVifCol() = 0;
	virtual void WriteVifRow() = 0;
	// UNPACK progress from the EE-side VIF1 state, CYCLE..TOP from regs (the VIF1 register block).
	virtual void VifUnpack(const uint32_t* regs, const void* data, uint32_t size) = 0;

	// --- Shared operations ---
	virtual void Kick(bool force) = 0;
	// Returns once every queued command has run and the worker is not draining; false when the
	// worker has ended on an error (queued work is dropped, nothing waits for it).
	virtual bool WaitForIdle() = 0;
	// The GS thread's wait for the next program's packet; false when the worker has ended.
	virtual bool WaitProgramDone() = 0;

	// The VU1-side copies of the VIF1 state (read by the UNPACK rows and XTOP/XITOP on the worker).
	VifUnitState vifStateCopy;
	uint32_t vifRegsCopy[64]; // layout of the VIF1 register block: 16-byte slots
	VifSide VifCopies() { return {1, vifStateCopy, vifRegsCopy}; }
	// VU1's bits of VPU_STAT as the programs on the worker see them; the EE side owns those of
	// VPU_STAT meanwhile, so its result never depends on when the worker runs.
	uint32_t vpuStatCopy;
	// FBRST as it stood when the running program was handed over: its D/T stop enables.
	uint32_t fbrstCopy;

protected:
	~Vu1Ring() = default;
};

// The process's ring, installed by its implementation at start-up; until then an idle ring that
// drops what it is given and never waits.
extern Vu1Ring* vu1RingInstalled;
inline Vu1Ring& vu1Ring()
{
	return *vu1RingInstalled;
}

// Both UseMicroVU1 and vuThread are set: VU1 work goes through vu1Ring().
bool vu1ThreadInUse();
// The ring whose worker is calling (null on every other thread): code it runs reads the VIF1
// copies of that ring in place of the EE-side VIF1 state. A worker sets its ring on its thread.
Vu1Ring* vu1CurrentRing();
void vu1SetCurrentRing(Vu1Ring* ring);

// The word holding the unit's bits of VPU_STAT for code on the calling thread: on a ring's worker
// VU1's bits are the worker's copy, elsewhere VPU_STAT itself.
inline uint32_t& vuRunStat(int unit)
{
	Vu1Ring* const worker = unit ? vu1CurrentRing() : nullptr;
	return worker ? worker->vpuStatCopy : vuVpuStat();
}
// FBRST for the stops of a program on the calling thread: on a ring's worker the copy taken with
// the program, elsewhere FBRST itself.
inline const uint32_t& vuStopEnables(int unit)
{
	Vu1Ring* const worker = unit ? vu1CurrentRing() : nullptr;
	return worker ? worker->fbrstCopy : vuFbrst();
}
inline void vuRunStatSet(int unit, uint32_t bits)
{
	__atomic_fetch_or(&vuRunStat(unit), bits, __ATOMIC_SEQ_CST);
}
inline void vuRunStatClear(int unit, uint32_t bits)
{
	__atomic_fetch_and(&vuRunStat(unit), ~bits, __ATOMIC_SEQ_CST);
}
