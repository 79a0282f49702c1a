// A snapshot of a VU for differential runs: the registers, flags, cycle, data memory, VPU_STAT and
// the pipelines as the interpreter models them.
#pragma once

#include "vu/VuRegisters.h"

#include <cstring>
#include <string>
#include <vector>

struct VuSnapshot
{
	VuVector VF[32];
	uint32_t VI[32];
	VuVector ACC;
	uint32_t cycle, macflag, statusflag, clipflag;
	std::vector<uint8_t> data;
	uint32_t vpuStat;
	// The pipelines as the interpreter models them: a provider switch must find them the same.
	FmacPipeEntry fmac[8];
	uint32_t fdiv[5], efu[4];
	// The M-bit flag and the countdowns a later run goes on with (a branch or end still pending).
	uint32_t mBit, branchCountdown, branchTarget, delayBranchTarget, delayBranchPending, endCountdown;
	// The VI write backup a branch of the next pair reads (register and value only while it runs).
	uint32_t backupCountdown, backupReg, backupValue;
};

inline VuSnapshot takeSnapshot(int unit)
{
	VuRegisterFile& vu = unit ? VU1 : VU0;
	VuSnapshot s;
	std::memcpy(s.VF, vu.VF, sizeof(s.VF));
	for (int i = 0; i < 32; ++i)
		s.VI[i] = vu.VI[i].UL[0];
	s.ACC = vu.ACC;
	s.cycle = vu.cycle;
	s.macflag = vu.macflag;
	s.statusflag = vu.statusflag;
	s.clipflag = vu.clipflag;
	s.data.assign(vu.dataMem, vu.dataMem + (unit ? 16384 : 4096));
	s.vpuStat = vuVpuStat();
	std::memcpy(s.fmac, vu.fmacPipe, sizeof(s.fmac));
	const uint32_t fdiv[5] = {vu.fdivPipe.busy, vu.fdivPipe.value.UL[0], vu.fdivPipe.startCycle, vu.fdivPipe.latency,
		vu.fdivPipe.statusflag};
	const uint32_t efu[4] = {vu.efuPipe.busy, vu.efuPipe.value.UL[0], vu.efuPipe.startCycle, vu.efuPipe.latency};
	std::memcpy(s.fdiv, fdiv, sizeof(fdiv));
	std::memcpy(s.efu, efu, sizeof(efu));
	s.mBit = vu.flags & 2;
	s.branchCountdown = vu.branchCountdown;
	s.branchTarget = s.branchCountdown ? vu.branchTarget : 0;
	s.delayBranchPending = vu.delayBranchPending;
	s.delayBranchTarget = s.delayBranchPending ? vu.delayBranchTarget : 0;
	s.endCountdown = vu.endCountdown;
	s.backupCountdown = vu.viBackupCountdown;
	s.backupReg = s.backupCountdown ? vu.viBackupReg : 0;
	s.backupValue = s.backupCountdown ? vu.viBackupValue : 0;
	return s;
}

// 0 when the entries agree: in busy, and in every field while busy (the fields of an entry that is
// not busy are never read).
inline int vuFmacEntryCompare(const FmacPipeEntry& a, const FmacPipeEntry& b)
{
	if (a.busy != b.busy)
		return 1;
	return a.busy ? std::memcmp(&a, &b, sizeof(a)) : 0;
}

// The first differences of actual from expected, one per line (empty when the snapshots agree).
std::string vuSnapshotDifference(const VuSnapshot& expected, const VuSnapshot& actual, size_t maxLines = 8);
