// Differences of two VU snapshots as text.
#include "emu/x86/microVU/VuSnapshot.h"

#include <cstdio>

// Compares the snapshots field by field and appends one line per differing 32-bit word, the value
// from a before the one from b, so equal fields leave the text empty. Registers and flags go
// first, then data memory and the pipelines; once maxLines lines are written, later differences
// are dropped, so this order decides which are seen.
std::string vuSnapshotDifference(const VuSnapshot& a, const VuSnapshot& b, size_t maxLines)
{
	std::string text;
	size_t lines = 0;
	auto add = [&](const char* what, int index, uint32_t x, uint32_t y) {
		if (x == y || lines >= maxLines)
			return;
		char line[128];
		std::snprintf(line, sizeof(line), "%s%d: %08x against %08x\n", what, index, x, y);
		text += line;
		++lines;
	};
	auto words = [&](const char* what, const void* x, const void* y, size_t bytes) {
		// The index counts words, not bytes: a difference at data byte 16 is reported as word 4.
		for (size_t k = 0; k < bytes / 4; ++k)
		{
			uint32_t u, v;
			std::memcpy(&u, static_cast<const uint8_t*>(x) + 4 * k, 4);
			std::memcpy(&v, static_cast<const uint8_t*>(y) + 4 * k, 4);
			add(what, int(k), u, v);
		}
	};
	static const char* const fields[4] = {"VF.x", "VF.y", "VF.z", "VF.w"};
	for (int r = 0; r < 32; ++r)
		for (int f = 0; f < 4; ++f)
			add(fields[f], r, a.VF[r].UL[f], b.VF[r].UL[f]);
	words("VI", a.VI, b.VI, sizeof(a.VI));
	words("ACC field ", a.ACC.UL, b.ACC.UL, sizeof(a.ACC));
	add("cycle", 0, a.cycle, b.cycle);
	add("MAC flag", 0, a.macflag, b.macflag);
	add("status flag", 0, a.statusflag, b.statusflag);
	add("clip flag", 0, a.clipflag, b.clipflag);
	add("VPU_STAT", 0, a.vpuStat, b.vpuStat);
	if (a.data.size() == b.data.size())
		words("data @word ", a.data.data(), b.data.data(), a.data.size());
	// An entry idle in both snapshots may hold differing leftovers, so the words are compared only
	// after vuFmacEntryCompare finds a difference that counts.
	for (int i = 0; i < 8; ++i)
		if (vuFmacEntryCompare(a.fmac[i], b.fmac[i]))
			words(("FMAC entry " + std::to_string(i) + " word ").c_str(), &a.fmac[i], &b.fmac[i], sizeof(a.fmac[i]));
	add("M bit", 0, a.mBit, b.mBit);
	add("branch countdown", 0, a.branchCountdown, b.branchCountdown);
	// takeSnapshot stores 0 for a target with no branch pending, so stale targets do not show up
	// here.
	add("branch target", 0, a.branchTarget, b.branchTarget);
	add("delay-slot branch", 0, a.delayBranchPending, b.delayBranchPending);
	add("delay-slot branch target", 0, a.delayBranchTarget, b.delayBranchTarget);
	add("end countdown", 0, a.endCountdown, b.endCountdown);
	add("VI backup countdown", 0, a.backupCountdown, b.backupCountdown);
	add("VI backup register", 0, a.backupReg, b.backupReg);
	add("VI backup value", 0, a.backupValue, b.backupValue);
	words("FDIV entry word ", a.fdiv, b.fdiv, sizeof(a.fdiv));
	words("EFU entry word ", a.efu, b.efu, sizeof(a.efu));
	return text;
}
