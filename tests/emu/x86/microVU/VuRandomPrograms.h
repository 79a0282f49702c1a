// Random VU micro programs for the differentials of the VU recompilers: a generator of programs
// (every upper and lower operation family, every dest mask, flag operations, FDIV and EFU, the I,
// E, M, D and T bits, branches forward (also in a branch's delay slot), a counted loop, JR and JALR, XGKICK) with a start state of
// ordinary and special operands, and a run of one program on a provider from that state.
// The wide mode draws the registers of half its programs from a few (every result feeds the next
// pairs: FMAC, FDIV, EFU and integer hazards, flag reads just behind their writes, branches on a
// VI just written), weights the flag, FDIV, EFU, memory and branch forms, takes longer programs
// and branches, takes any upper and lower word now and then (no branch), puts a branch in the E
// bit's pair or the last, enables the D and T stops in some programs and runs some a second time
// (from other registers and another start, or on from where the first run left the unit) with
// the code compiled by the first run; a quarter of its programs run over the end of micro memory.
#pragma once

#include "emu/x86/microVU/VuSnapshot.h"

#include <bitset>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

class VuCpuProvider;

// The forms a generator records as it emits them.
enum class VuGenForm : uint8_t
{
	Add, AddBc, AddI, AddQ, Sub, SubBc, SubI, SubQ, Mul, MulBc, MulI, MulQ,
	Madd, MaddBc, MaddI, MaddQ, Msub, MsubBc, MsubI, MsubQ,
	AddA, AddABc, AddAI, AddAQ, SubA, SubABc, SubAI, SubAQ, MulA, MulABc, MulAI, MulAQ,
	MaddA, MaddABc, MaddAI, MaddAQ, MsubA, MsubABc, MsubAI, MsubAQ,
	Opmula, Opmsub, Max, MaxBc, MaxI, Mini, MiniBc, MiniI, Abs, Clip, Itof, Ftoi, UpperNop,
	Iadd, Isub, Iaddi, Iand, Ior, Iaddiu, Isubiu, Move, Mr32, Mfir, Mtir,
	Lq, Sq, Lqi, Lqd, Sqi, Sqd, Ilw, Isw, Ilwr, Iswr,
	Div, Sqrt, Rsqrt, Waitq,
	Esadd, Ersadd, Eleng, Erleng, EatanXy, EatanXz, Esum, Esqrt, Ersqrt, Ercpr, Esin, Eatan, Eexp, Waitp, Mfp,
	Fsand, Fseq, Fsor, Fsset, Fmand, Fmeq, Fmor, Fcand, Fceq, Fcor, Fcset, Fcget,
	Rinit, Rget, Rnext, Rxor, Xtop, Xitop, Xgkick,
	B, Bal, Jr, Jalr, Ibeq, Ibne, Ibltz, Ibgtz, Iblez, Ibgez, Loop,
	BranchInDelaySlot, EBitInDelaySlot, EarlyEnd, BitI, BitE, BitM, BitD, BitT, Sliced, Vu0, Vu1,
	DenseRegisters, StopD, StopT, LongBranch, Rerun, Continued, EndBranch, RawUpper, RawLower, Wrap, CutShort,
	JumpInDelaySlot, BranchInJumpSlot, BranchInLoopSlot, // the wide mode's
	Count
};
const char* vuGenFormName(VuGenForm form);

struct VuRandomProgram
{
	int unit;
	std::vector<std::pair<uint32_t, uint32_t>> pairs; // (lower, upper)
	uint32_t stateSeed; // the start state's
	int32_t slice;
	int slices;
	uint32_t fbrst = 0; // the D and T stop enables the run starts with
	uint32_t base = 0;  // byte address of the first pair in micro memory
	// A second run on the same provider, the code left compiled: from its state seed and start,
	// or on from where the first run left the unit.
	bool rerun = false, rerunContinues = false;
	uint32_t rerunSeed = 0, rerunTpc = 0;
};

enum class VuGenMode : uint8_t
{
	Standard,
	Wide,
};

class VuProgramGenerator
{
public:
	explicit VuProgramGenerator(uint32_t seed, VuGenMode mode = VuGenMode::Standard)
		: m_rng(seed)
		, m_wide(mode == VuGenMode::Wide)
	{
	}
	VuRandomProgram Next();
	// Names of the forms no program emitted so far (dest masks as "dest N").
	std::vector<std::string> Missing() const;

private:
	uint32_t Pick(uint32_t n) { return uint32_t(m_rng() % n); }
	void Note(VuGenForm form) { m_seen.set(size_t(form)); }
	uint32_t RandomUpper();
	uint32_t RandomLower(uint32_t pair, uint32_t length);
	uint32_t Dest();
	// A register of a dense program folded into the few it uses (VF0 and VI0 stay).
	uint32_t Vf(uint32_t r) const { return m_dense && r ? 1 + (r - 1) % 6 : r; }
	uint32_t Vi(uint32_t r) const { return m_dense && r ? 1 + (r - 1) % 4 : r; }

	std::mt19937 m_rng;
	bool m_wide;
	bool m_dense = false;
	std::bitset<size_t(VuGenForm::Count)> m_seen;
	std::bitset<16> m_dests;
};

// What a run leaves: the unit's snapshot, the XGKICK packets (address, first word) in order,
// INTC_STAT and, after a VU0 run, VU1's registers as VU0 reaches them at 0x4000.
struct VuRunDump
{
	VuSnapshot state;
	std::vector<std::pair<uint32_t, uint32_t>> kicks;
	uint32_t intcStat = 0;
	std::vector<uint8_t> vu1Registers;
	std::vector<VuRunDump> rerun; // the second run's, if any
};

// Runs the program on cpu (a provider of the program's unit) from its start state, with the
// settings as they come (each setting at its default for the run). Machine memory and the
// providers must be reserved.
VuRunDump vuRunRandomProgram(VuCpuProvider& cpu, const VuRandomProgram& program);
std::string vuRunDumpDifference(const VuRunDump& expected, const VuRunDump& actual);
// The program as lines of hex words, for a report.
std::string vuRandomProgramListing(const VuRandomProgram& program);

struct VuDifferentialResult
{
	uint32_t programs = 0;
	uint32_t mismatches = 0;
	std::vector<std::string> reports; // the first mismatches: the difference and the listing
	std::vector<std::string> missing; // forms never emitted
};

// Programs from the generator seeded with seed, each run on the interpreter (interp[unit]) and on
// the recompiler (rec[unit]), dumps compared.
VuDifferentialResult vuRandomDifferential(uint32_t seed, uint32_t programs, VuCpuProvider* const interp[2],
	VuCpuProvider* const rec[2], size_t maxReports = 3, VuGenMode mode = VuGenMode::Standard);
// The same as test assertions: no mismatch, every form emitted.
void vuExpectGeneratedProgramsMatch(uint32_t seed, uint32_t programs, VuCpuProvider* const interp[2],
	VuCpuProvider* const rec[2], VuGenMode mode = VuGenMode::Standard);
