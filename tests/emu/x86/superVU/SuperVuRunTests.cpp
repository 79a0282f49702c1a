// superVU runs against the VU interpreter and microVU: random programs from a template table,
// budget slices, the run bound of VU1, a cache reset during a run-time lookup, the rig.
#include "SuperVuTestSupport.h"

#include "RigRun.h"
#include "System/Base/Config.h"
#include "TestSupport/ConsoleCapture.h"

#include "x86/microVU/MicroVuEmit.h"
#include "x86/shared/VuXmmFields.h"

#include <cstdio>
#include <xmmintrin.h>
#include <functional>
#include <random>
#include <string>

using namespace VuAsm;

namespace
{
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;
using Rng = std::mt19937;

uint32_t pick(Rng& rng, uint32_t n) { return uint32_t(rng() % n); }

constexpr uint32_t Iaddiu(uint32_t it, uint32_t is, uint32_t imm)
{
	return Lower(LoIADDIU, (imm >> 11) & 15, it, is, int32_t(imm & 0x7ff));
}

// One row per instruction kind: an upper word (with the lower NOP) or a lower word (with the
// upper NOP), random registers, fields and immediates.
struct Template
{
	bool upper;
	std::function<uint32_t(Rng&)> make;
};

uint32_t anyDest(Rng& r) { return pick(r, 16); }
uint32_t vf(Rng& r) { return pick(r, 32); }
uint32_t vi(Rng& r) { return pick(r, 16); }

const std::vector<Template>& templates()
{
	static const std::vector<Template> table = {
		{true, [](Rng& r) { return Upper(OpADD, anyDest(r), vf(r), vf(r), vf(r)); }},
		{true, [](Rng& r) { return Upper(OpSUB, anyDest(r), vf(r), vf(r), vf(r)); }},
		{true, [](Rng& r) { return Upper(OpMUL, anyDest(r), vf(r), vf(r), vf(r)); }},
		{true, [](Rng& r) { return Upper(OpMADD, anyDest(r), vf(r), vf(r), vf(r)); }},
		{true, [](Rng& r) { return Upper(OpMAX, anyDest(r), vf(r), vf(r), vf(r)); }},
		{true, [](Rng& r) { return Upper(OpADDx + pick(r, 4), anyDest(r), vf(r), vf(r), vf(r)); }},
		{true, [](Rng& r) { return Upper(OpMULx + pick(r, 4), anyDest(r), vf(r), vf(r), vf(r)); }},
		{true, [](Rng& r) { return Upper(OpADDq, anyDest(r), vf(r), vf(r), vf(r)); }},
		{true, [](Rng& r) { return UpperSub(3, 7, anyDest(r), vf(r), vf(r)); }},               // CLIP
		{true, [](Rng& r) { return UpperSub(0, 4 + pick(r, 2), anyDest(r), vf(r), vf(r)); }},  // ITOF0, FTOI0
		{true, [](Rng& r) { return UpperSub(2, 11, XYZW, vf(r), vf(r)); }},                    // OPMULA
		{false, [](Rng& r) { return Iaddiu(vi(r), vi(r), pick(r, 0x8000)); }},
		{false, [](Rng& r) { return Lower(LoISUBIU, pick(r, 16), vi(r), vi(r), int32_t(pick(r, 0x800))); }},
		{false, [](Rng& r) { return Lower2(0x30 + pick(r, 2), vi(r), vi(r), vi(r)); }},         // IADD, ISUB
		{false, [](Rng& r) { return Lower2(0x34 + pick(r, 2), vi(r), vi(r), vi(r)); }},         // IAND, IOR
		{false, [](Rng& r) { return Lower2(0x32, vi(r), vi(r), pick(r, 32)); }},                 // IADDI
		{false, [](Rng& r) { return LowerSub(pick(r, 2), 0x0C, anyDest(r), vf(r), vf(r)); }},  // MOVE, MR32
		{false, [](Rng& r) { return Lower(pick(r, 2) ? LoSQ : LoLQ, anyDest(r), vf(r), vi(r), int32_t(pick(r, 0x800))); }},
		{false, [](Rng& r) { return Lower(pick(r, 2) ? LoISW : LoILW, anyDest(r), vi(r), vi(r), int32_t(pick(r, 0x800))); }},
		{false, [](Rng& r) { return LowerSub(0, 0x0E, FieldSel(pick(r, 4), pick(r, 4)), vf(r), vf(r)); }}, // DIV
		{false, [](Rng& r) { return LowerSub(3, 0x0E, 0, 0, 0); }},                            // WAITQ
		{false, [](Rng& r) { return LowerSub(0, 0x1F, FieldSel(pick(r, 4), 0), 0, vf(r)); }},  // ESIN
		{false, [](Rng& r) { return LowerSub(0, 0x19, anyDest(r), vf(r), 0); }},               // MFP
		{false, [](Rng& r) { return Lower(0x1C, 0, vi(r), 0, 0); }},                           // FCGET
		{false, [](Rng& r) { return Lower(0x1A, 0, vi(r), vi(r), 0); }},                       // FMAND
		{false, [](Rng& r) { return LowerSub(0, 0x10, anyDest(r), vf(r), 0); }},               // RNEXT
		// Any word of the upper tables (undefined ones are NOPs) and of the lower tables outside
		// the branches.
		{true, [](Rng& r) { return Upper(pick(r, 0x3c), anyDest(r), vf(r), vf(r), vf(r)); }},
		{true, [](Rng& r) { return UpperSub(pick(r, 4), pick(r, 32), anyDest(r), vf(r), vf(r)); }},
		{false, [](Rng& r) {
			 const uint32_t op = pick(r, 0x20);
			 return Lower(op, anyDest(r), pick(r, 32), pick(r, 32), int32_t(pick(r, 0x800)));
		 }},
		{false, [](Rng& r) { return Lower2(pick(r, 0x3c), pick(r, 32), pick(r, 32), pick(r, 32)) | (anyDest(r) << 21); }},
		{false, [](Rng& r) { return LowerSub(pick(r, 4), pick(r, 32), anyDest(r), pick(r, 32), pick(r, 32)); }},
	};
	return table;
}

// A random program: templates in both halves, forward branches that stay inside the program,
// the I bit now and then, an E bit at the end.
Pairs randomProgram(Rng& rng)
{
	const uint32_t length = 8 + pick(rng, 40);
	Pairs program;
	for (uint32_t i = 0; i < length; ++i)
	{
		uint32_t upper = UpperNop, lower = LowerNop;
		for (int half = 0; half < 2; ++half)
		{
			const Template& t = templates()[pick(rng, uint32_t(templates().size()))];
			(t.upper ? upper : lower) = t.make(rng);
		}
		if (pick(rng, 8) == 0 && i + 4 < length)
		{
			const uint32_t ops[] = {LoIBEQ, LoIBNE, LoB, LoBAL, 0x2C, 0x2D, 0x2E, 0x2F};
			lower = Lower(ops[pick(rng, 8)], 0, vi(rng), vi(rng), int32_t(1 + pick(rng, 2)));
		}
		if (pick(rng, 12) == 0)
		{
			upper = Upper(OpADDi, 1 + pick(rng, 15), vf(rng), vf(rng), vf(rng)) | BitI;
			lower = rng() & 0x7fffffffu;
		}
		program.push_back({lower, upper});
	}
	endProgram(program);
	return program;
}

void randomSetup()
{
	smallValueSetup(11, true);
}

// Fields the host's IEEE arithmetic does not share with the units' number model: exponent 255,
// the largest magnitudes, exponent-0 patterns (denormals, signed zeros), and values whose sums and
// products overflow or flush.
void specialSetup()
{
	randomSetup();
	static const uint32_t specials[] = {0x7f800000, 0xff800000, 0x7fffffff, 0x7f7fffff, 0xff7fffff, 0x00000001,
		0x807fffff, 0x00000000, 0x80000000, 0x00800000, 0x80800000, 0x7f000000, 0x01000000, 0x3f800000, 0xbf800000};
	Rng rng(77);
	for (VuRegisterFile* vu : {&VU0, &VU1})
	{
		for (int r = 1; r < 32; ++r)
			for (int f = 0; f < 4; ++f)
				if (rng() % 3 == 0)
					vu->VF[r].UL[f] = specials[rng() % (sizeof(specials) / sizeof(specials[0]))];
		vu->VI[VuRegI].UL[0] = 0x7f7fffff;
		vu->VI[VuRegQ].UL[0] = 0x00400000;
		vu->ACC.UL[0] = 0xff800000;
		vu->ACC.UL[2] = 0x7f000000;
	}
}

class SuperVuRun : public SuperVuTest
{
protected:
	// The MXCSR word the XGKICK transfer of a VU1 program saw under superVU, the caller's word
	// checked after the run.
	uint32_t KickMxcsr(const Pairs& program, void (*setup)());

	// Random program n of a run: on VU1 or VU0 by turns, every third on VU0 in budget slices of
	// at most maxSlice cycles (programs entered in the middle).
	void DifferentialOfTurn(int n, Rng& rng, const Pairs& program, uint32_t maxSlice, int slices)
	{
		if (n % 3 == 2)
			Differential3(0, program, randomSetup, int32_t(1 + rng() % maxSlice), slices);
		else
			Differential3(n % 2, program, randomSetup);
	}
};

TEST_F(SuperVuRun, RandomProgramsMatchTheInterpreterAndMicroVu)
{
	Rng rng(20261227);
	for (int n = 0; n < 160; ++n)
	{
		const Pairs program = randomProgram(rng);
		SCOPED_TRACE(n);
		DifferentialOfTurn(n, rng, program, 7, 600);
		if (HasFailure())
			break;
	}
}

// Loops closed by a conditional branch or a B on a counter written 0, 1 or 2 pairs before it (the
// branch reads the write backup, or the register once the backup has run out), random pairs in
// the body and the delay slot: the loop's blocks run timed, their branches known at compile time.
TEST_F(SuperVuRun, RandomLoopsOnJustWrittenCountersMatch)
{
	Rng rng(20261228);
	const auto randomPair = [&rng] {
		uint32_t upper = UpperNop, lower = LowerNop;
		const Template& t = templates()[pick(rng, uint32_t(templates().size()))];
		(t.upper ? upper : lower) = t.make(rng);
		return std::make_pair(lower, upper);
	};
	for (int n = 0; n < 120; ++n)
	{
		SCOPED_TRACE(n);
		const uint32_t counter = 1 + pick(rng, 15);
		Pairs program = {{Iaddiu(counter, 0, 2 + pick(rng, 4)), UpperNop}};
		const int32_t loop = int32_t(program.size());
		for (uint32_t i = pick(rng, 4); i > 0; --i)
			program.push_back(randomPair());
		const uint32_t distance = pick(rng, 3);
		program.push_back({Lower(LoISUBIU, 0, counter, counter, 1), UpperNop});
		for (uint32_t i = 0; i < distance; ++i)
		{
			auto pair = randomPair();
			if (mvuLowerBackupWrite(pair.first) == counter)
				pair.first = LowerNop; // the counter counts down to the loop's end
			program.push_back(pair);
		}
		const int32_t at = int32_t(program.size());
		const uint32_t ops[] = {LoIBNE, LoIBEQ, 0x2C, 0x2D, 0x2E, 0x2F, LoB};
		const uint32_t op = ops[pick(rng, 7)];
		// IBEQ, IBLEZ and B leave at once (forward over the loop's exit) on their first turn.
		const bool forward = op == LoIBEQ || op == 0x2E || op == LoB;
		program.push_back({Lower(op, 0, 0, counter, forward ? 2 : loop - (at + 1)), UpperNop});
		auto slot = randomPair();
		if (mvuLowerBackupWrite(slot.first) == counter)
			slot.first = LowerNop;
		program.push_back(slot);
		program.push_back(randomPair());
		program.push_back(randomPair());
		endProgram(program);
		DifferentialOfTurn(n, rng, program, 9, 800);
		if (HasFailure())
			break;
	}
}

// The same programs with every pair as a call of the interpreter's step, and with each native
// category alone: every switch setting keeps the results.
TEST_F(SuperVuRun, CategorySwitchesKeepTheResults)
{
	std::vector<SvuEmitSwitches> settings(10, SvuEmitSwitches{false, false, false, false, false, false, false});
	settings[1].pairs = true;
	bool* const categories[] = {&settings[2].integer, &settings[3].moves, &settings[4].upper, &settings[5].flow,
		&settings[6].flags, &settings[7].efu};
	for (int i = 2; i < 8; ++i)
	{
		settings[size_t(i)].pairs = true;
		*categories[i - 2] = true;
	}
	settings[8] = SvuEmitSwitches{};
	settings[9] = SvuEmitSwitches{};
	settings[9].timed = false;
	for (size_t k = 0; k < settings.size(); ++k)
	{
		SCOPED_TRACE("setting " + std::to_string(k));
		const SvuEmitSwitches switches = settings[k];
		Rng rng(99);
		for (int n = 0; n < 30; ++n)
		{
			const Pairs program = randomProgram(rng);
			SCOPED_TRACE(n);
			const VuSnapshot expected = RunOn(Interp(1), 1, program, randomSetup, 100000, 1);
			svu1Cpu.Reset();
			svuEmitSwitches = switches;
			expectSameState(expected, RunOn(Super(1), 1, program, randomSetup, 100000, 1));
			if (HasFailure())
				return;
		}
	}
}

// A loop whose pipelines are busy across its back edge: an FMAC chain stalling on the previous
// iteration's results, Q from a DIV in the delay slot landing in the next iteration, P from ESIN
// read by MFP, the flags the entries carry read by FMAND and FCGET. The loop's block is compiled
// timed for each state its entries hand on; whole runs and VU0 slices (short ones entered busy in
// the middle of a block, where the per-pair code takes over; longer ones entered busy at a block's
// start, where the version for those pipelines takes over) match the interpreter.
TEST_F(SuperVuRun, LoopsWithBusyPipelinesAcrossTheBackEdgeMatch)
{
	const Pairs program = {
		{Iaddiu(1, 0, 12), UpperNop},                                          // 0: VI01 = 12 turns
		{LowerSub(0, 0x0E, FieldSel(0, 1), 2, 1), Upper(OpADD, XYZW, 3, 1, 2)}, // 1: DIV Q = VF01x / VF02y; ADD VF03
		{LowerNop, Upper(OpMUL, XYZW, 4, 3, 4)},                               // 2: loop: MUL VF04 stalls on VF03
		{LowerSub(0, 0x1F, FieldSel(1, 0), 0, 4), Upper(OpADDq, X | Y, 5, 4, 0)}, // 3: ESIN P = sin VF04y; ADDq VF05
		{LowerSub(0, 0x19, Z | W, 6, 0), Upper(OpMADD, XYZW, 3, 3, 5)},        // 4: MFP VF06; MADD VF03
		{Lower(0x1A, 0, 2, 1, 0), UpperSub(3, 7, 0, 3, 4)},                    // 5: FMAND VI02, VI01; CLIP VF03, VF04w
		{Lower(0x1C, 0, 3, 0, 0), Upper(OpADD, XYZW, 7, 3, 3)},                // 6: FCGET VI03; ADD VF07
		{Lower(LoISUBIU, 0, 1, 1, 1), Upper(OpMUL, X, 3, 7, 3)},               // 7: ISUBIU VI01; MUL VF03x
		{Lower(LoIBNE, 0, 1, 0, -7), Upper(OpADD, Y | Z, 8, 3, 7)},            // 8: IBNE VI01, VI00, loop
		{LowerSub(0, 0x0E, FieldSel(2, 3), 5, 4), Upper(OpMUL, XYZW, 9, 8, 5)}, // 9: DIV in the delay slot
		{LowerNop, UpperNop | BitE},
		{LowerNop, Upper(OpADDq, XYZW, 10, 9, 0)},
	};
	auto setup = [] {
		for (VuRegisterFile* vu : {&VU0, &VU1})
			for (int r = 1; r < 10; ++r)
				for (int f = 0; f < 4; ++f)
					vu->VF[r].F[f] = 0.25f * float(r) - 0.125f * float(f) + 0.5f;
	};
	const uint32_t before = svuTimedVersions;
	for (int unit : {0, 1})
	{
		SCOPED_TRACE(unit);
		Differential3(unit, program, setup);
		// IBNE reads VI01 from before the ISUBIU of the pair before it: one turn more, down to -1.
		EXPECT_EQ((unit ? VU1 : VU0).VI[1].UL[0], 0xFFFFu);
	}
	// More versions than blocks: the loop's block was compiled for the states its end hands on.
	EXPECT_GT(svuTimedVersions - before, 2u * 4u);
	for (int32_t slice : {3, 5})
	{
		SCOPED_TRACE(slice);
		Differential3(0, program, setup, slice, 400);
	}
	// Slices that end at the loop's block ends: the next run enters its version for the busy
	// pipelines it finds.
	const uint32_t entries = svuBusyEntries;
	for (int32_t slice : {16, 23})
	{
		SCOPED_TRACE(slice);
		Differential3(0, program, setup, slice, 100);
	}
	EXPECT_GT(svuBusyEntries, entries);
}

// A chain of FMAC operations lands status, MAC and clip at nearly every pair's end: the timed
// version leaves out the landings a later one overwrites unread, but keeps those a flag test or
// set between them reads or writes (the VI flag registers are part of the compared state).
TEST_F(SuperVuRun, FlagLandingsOverwrittenUnreadAreLeftOutAndReadOnesKept)
{
	const struct
	{
		const char* name;
		uint32_t lower;
	} readers[] = {
		{"none", LowerNop},
		{"FSAND", Lower(0x16, 0, 2, 0, 0x7FF)},
		{"FSSET", Lower(0x15, 0, 0, 0, 0x7C0)},
		{"FMAND", Lower(0x1A, 0, 2, 1, 0)},
		{"FCGET", Lower(0x1C, 0, 3, 0, 0)},
		{"FCSET", Lower(0x11, 0, 0, 0, 0x5A5)},
		{"FCAND", Lower(0x12, 0, 0, 0, 0x3F)},
	};
	auto setup = [] {
		const float a[4] = {1.0f, -2.0f, 0.5f, 3.0f}, b[4] = {-1.0f, 2.0f, 4.0f, -3.0f};
		for (VuRegisterFile* vu : {&VU0, &VU1})
		{
			for (int f = 0; f < 4; ++f)
			{
				vu->VF[1].F[f] = a[f];
				vu->VF[2].F[f] = b[f];
			}
			vu->VI[1].UL[0] = 0xFFFF;
		}
	};
	for (const auto& r : readers)
	{
		const Pairs program = {
			{LowerNop, Upper(OpADD, XYZW, 3, 1, 2)},
			{LowerNop, UpperSub(3, 7, 0, 1, 2)}, // CLIP VF01, VF02w
			{LowerNop, Upper(OpSUB, XYZW, 4, 2, 1)},
			{LowerNop, Upper(OpMUL, XYZW, 5, 1, 0)},
			{LowerNop, UpperSub(3, 7, 0, 2, 1)}, // CLIP VF02, VF01w
			// Each pair's flags land at the end of the third pair after it: the readers see the
			// first landing of the CLIPs' results, the one before still held the older flags.
			{r.lower, Upper(OpSUB, XYZW, 6, 1, 1)},
			{LowerNop, Upper(OpADD, X | Z, 7, 3, 4)},
			{LowerNop, Upper(OpMUL, XYZW, 8, 4, 4)},
			{r.lower, UpperNop},
			{LowerNop, UpperNop | BitE},
			{LowerNop, UpperNop},
		};
		for (int unit : {0, 1})
		{
			SCOPED_TRACE(std::string(r.name) + (unit ? " VU1" : " VU0"));
			const uint32_t skipped = svuSkippedLandings;
			Differential3(unit, program, setup);
			EXPECT_GT(svuSkippedLandings, skipped);
		}
	}
}

// Loops of FMAC arithmetic on ordinary and special values with the MAC and status flags read now
// and then as they stand (the flag operations, DIV, WAITQ, an upper routine) or through their
// landings: the MAC stores the next operation overwrites unread are left out and the status
// updates the next one follows unread wait for it, and every reader sees the interpreter's flags.
TEST_F(SuperVuRun, DeferredStatusUpdatesAndLeftOutMacStoresMatch)
{
	Rng rng(20261228);
	const auto fmac = [&rng] {
		switch (pick(rng, 6))
		{
			case 0: return Upper(OpADD + pick(rng, 3), anyDest(rng), vf(rng), vf(rng), vf(rng)); // ADD, MADD, MUL
			case 1: return Upper(OpSUB + pick(rng, 2), anyDest(rng), vf(rng), vf(rng), vf(rng)); // SUB, MSUB
			case 2: return Upper(OpMADDx + pick(rng, 4), anyDest(rng), vf(rng), vf(rng), vf(rng));
			case 3: return UpperSub(pick(rng, 4), 10 + pick(rng, 2), anyDest(rng), vf(rng), vf(rng)); // MADDA, MSUBA
			case 4: return UpperSub(2, 11, XYZW, vf(rng), vf(rng)); // OPMULA
			default: return UpperSub(3, 7, XYZW, vf(rng), vf(rng)); // CLIP
		}
	};
	const uint32_t readers[] = {
		Lower(0x16, 0, 2, 0, 0xFFF), Lower(0x17, 0, 3, 0, 0x3C0), Lower(0x14, 0, 4, 0, 0x041), Lower(0x15, 0, 0, 0, 0x7C0),
		Lower(0x1A, 0, 5, 1, 0), Lower(0x18, 0, 6, 0, 0x0F0), Lower(0x1B, 0, 7, 1, 0),
		LowerSub(0, 0x0E, FieldSel(0, 1), 2, 1), LowerSub(3, 0x0E, 0, 0, 0), LowerSub(0, 0x0F, 0, 0, 3) // DIV, WAITQ, MTIR
	};
	const uint32_t skipped = svuSkippedMacStores, deferred = svuDeferredStatusUpdates;
	for (int n = 0; n < 48; ++n)
	{
		SCOPED_TRACE(n);
		Pairs program = {{Iaddiu(1, 0, 3 + pick(rng, 3)), UpperNop}};
		const int32_t loop = int32_t(program.size());
		for (uint32_t i = 3 + pick(rng, 8); i > 0; --i)
		{
			const uint32_t kind = pick(rng, 8);
			const uint32_t lower = kind == 0 ? readers[pick(rng, 10)] : kind == 1 ? Iaddiu(8 + pick(rng, 4), 0, pick(rng, 64)) : LowerNop;
			// Now and then an upper word only the interpreter's routine runs (an undefined-field ITOF form).
			program.push_back({lower, pick(rng, 16) == 0 ? UpperSub(0, 4, XYZW, vf(rng), 0) : fmac()});
		}
		program.push_back({Lower(LoISUBIU, 0, 1, 1, 1), fmac()});
		program.push_back({LowerNop, fmac()});
		program.push_back({Lower(LoIBNE, 0, 0, 1, loop - int32_t(program.size()) - 1), fmac()});
		program.push_back({pick(rng, 2) ? readers[pick(rng, 7)] : LowerNop, fmac()});
		program.push_back({pick(rng, 2) ? readers[pick(rng, 7)] : LowerNop, UpperNop | BitE});
		program.push_back({LowerNop, UpperNop});
		Differential3(n % 2, program, n % 3 ? randomSetup : specialSetup);
		if (HasFailure())
			break;
	}
	EXPECT_GT(svuSkippedMacStores, skipped);
	EXPECT_GT(svuDeferredStatusUpdates, deferred);
}

// Loops on four VF registers: FMAC results stored by SQ in the same or a later pair, loads over
// them, moves and partial fields, so the register xmm0 holds is used, replaced and dropped; VU0
// runs in budget slices, entering the loop's versions in the middle.
TEST_F(SuperVuRun, RegistersHeldFromOneOperationToTheNextMatch)
{
	Rng rng(20261229);
	const auto reg = [&rng] { return 1 + pick(rng, 4); };
	const auto dest = [&rng] { return pick(rng, 3) ? uint32_t(XYZW) : 1 + pick(rng, 15); };
	for (int n = 0; n < 60; ++n)
	{
		SCOPED_TRACE(n);
		Pairs program = {{Iaddiu(1, 0, 2 + pick(rng, 3)), UpperNop}};
		const int32_t loop = int32_t(program.size());
		for (uint32_t i = 4 + pick(rng, 8); i > 0; --i)
		{
			uint32_t lower = LowerNop;
			switch (pick(rng, 6))
			{
				case 0: lower = Lower(LoSQ, dest(), reg(), 2, int32_t(pick(rng, 16))); break;
				case 1: lower = Lower(LoLQ, dest(), reg(), 2, int32_t(pick(rng, 16))); break;
				case 2: lower = LowerSub(pick(rng, 4), 0x0D, dest(), reg(), 3); break; // LQI, SQI, LQD, SQD
				case 3: lower = LowerSub(pick(rng, 2), 0x0C, dest(), reg(), reg()); break; // MOVE, MR32
				default: break;
			}
			const uint32_t upper = pick(rng, 4) ? Upper(OpADD + pick(rng, 3), dest(), reg(), reg(), reg()) : UpperNop;
			program.push_back({lower, upper});
		}
		program.push_back({Lower(LoISUBIU, 0, 1, 1, 1), Upper(OpMUL, XYZW, reg(), reg(), reg())});
		program.push_back({Lower(LoIBNE, 0, 0, 1, loop - int32_t(program.size()) - 1), UpperNop});
		program.push_back({Lower(LoSQ, XYZW, reg(), 0, 0x20), Upper(OpADD, XYZW, reg(), reg(), reg())});
		endProgram(program);
		DifferentialOfTurn(n, rng, program, 9, 200);
		if (HasFailure())
			break;
	}
}

// A lower operation reads what the upper operation of its pair overwrites as it was before (MOVE,
// SQ of the VF register, FCGET of the clip flag CLIP writes); a WAITQ in a later block than its
// DIV waits for the divider's end there (the cycle count and Q as the interpreter has them).
TEST_F(SuperVuRun, PairsAndWaitsAcrossBlocksMatchTheInterpreter)
{
	const Pairs sameRegister = {
		{LowerSub(0, 0x0C, XYZW, 2, 1), Upper(OpADD, XYZW, 1, 1, 1)}, // MOVE VF02, VF01; ADD VF01
		{Lower(LoSQ, XYZW, 0, 1, 0x20), Upper(OpMUL, XYZW, 1, 1, 1)}, // SQ VF01; MUL VF01
		{Lower(0x1C, 0, 3, 0, 0), UpperSub(3, 7, 0, 1, 2)},           // FCGET VI03; CLIP VF01, VF02w
		{LowerNop, UpperNop | BitE},
		{LowerNop, UpperNop},
	};
	const Pairs waitLater = {
		{LowerSub(0, 0x0E, FieldSel(0, 1), 2, 1), UpperNop}, // DIV Q = VF01x / VF02y
		{Lower(LoB, 0, 0, 0, 2), UpperNop},                  // B over one pair
		{Iaddiu(1, 0, 1), UpperNop},
		{Iaddiu(2, 0, 1), UpperNop},                         // skipped
		{LowerSub(3, 0x0E, 0, 0, 0), UpperNop},              // WAITQ
		{LowerNop, Upper(OpADDq, XYZW, 3, 1, 0) | BitE},
		{LowerNop, UpperNop},
	};
	auto setup = [] {
		for (VuRegisterFile* vu : {&VU0, &VU1})
			for (int r = 1; r < 4; ++r)
				for (int f = 0; f < 4; ++f)
					vu->VF[r].F[f] = 1.5f * float(r) + 0.25f * float(f);
	};
	for (int unit : {0, 1})
	{
		SCOPED_TRACE(unit);
		Differential3(unit, sameRegister, setup);
		const VuRegisterFile& vu = unit ? VU1 : VU0;
		EXPECT_EQ(vu.VF[2].F[0], 1.5f);
		EXPECT_EQ(reinterpret_cast<const float*>(vu.dataMem + 0x200)[0], 3.0f);
		EXPECT_EQ(vu.VI[3].UL[0], 0u);
		Differential3(unit, waitLater, setup);
		EXPECT_EQ(vu.VI[2].UL[0], 0u);
	}
}

// Special operands: the native FMAC forms hand such words to the interpreter's routines.
TEST_F(SuperVuRun, RandomProgramsOnSpecialOperandsMatch)
{
	// microVU's clamp settings trade exponent-255 operands for the largest magnitude: off here.
	const VuClampScope unclamped(false, false, false);
	Rng rng(31337);
	for (int n = 0; n < 80 && !HasFailure(); ++n)
	{
		const Pairs program = randomProgram(rng);
		SCOPED_TRACE(n);
		Differential3(n % 2, program, specialSetup);
	}
}

// The field routines' SSE2 forms (no EXTRACTPS, INSERTPS or BLENDPS) give the same results.
TEST_F(SuperVuRun, RandomProgramsMatchWithSse41ForcedOff)
{
	vuXmmFormsLimit = VuXmmForms::Sse2;
	Rng rng(5150);
	for (int n = 0; n < 40 && !HasFailure(); ++n)
	{
		const Pairs program = randomProgram(rng);
		SCOPED_TRACE(n);
		Differential3(1, program, randomSetup);
	}
	vuXmmFormsLimit = VuXmmForms::Avx2;
}

// Loads and stores at the edges of VU1 data memory: offset -1 from VI 0 wraps to quadword 0x3ff,
// SQI with VI 0 as base stores at quadword 0 and leaves VI 0 at 0, LQI steps its base.
TEST_F(SuperVuRun, Vu1LoadsAndStoresWrapAtTheEndOfDataMemory)
{
	const Pairs program = {
		{Lower(LoLQ, XYZW, 1, 0, -1), UpperNop},
		{Lower(LoSQ, X | W, 0, 1, 0x10), UpperNop},
		{LowerSub(1, 0x0D, Y | Z, 0, 1), UpperNop}, // SQI VF01.yz, (VI00++)
		{Iaddiu(3, 0, 0x3ff), UpperNop},
		{LowerSub(0, 0x0D, Z, 2, 3), UpperNop}, // LQI VF02.z, (VI03++)
		{LowerSub(1, 0x0C, Y, 4, 1), UpperNop}, // MR32 VF04.y, VF01
		{LowerNop, UpperNop | BitE},
		{LowerNop, UpperNop},
	};
	auto setup = [] {
		for (int f = 0; f < 4; ++f)
			reinterpret_cast<float*>(VU1.dataMem + 0x3ff0)[f] = 1.5f + float(f);
	};
	Differential3(1, program, setup);
	EXPECT_EQ(VU1.VF[1].F[3], 4.5f);
	EXPECT_EQ(reinterpret_cast<float*>(VU1.dataMem + 0x100)[3], 4.5f);
	EXPECT_EQ(reinterpret_cast<float*>(VU1.dataMem)[1], 2.5f);
	EXPECT_EQ(VU1.VI[0].UL[0], 0u);
	EXPECT_EQ(VU1.VI[3].UL[0], 0x400u);
	EXPECT_EQ(VU1.VF[2].F[2], 3.5f);
	EXPECT_EQ(VU1.VF[4].F[1], 3.5f);
}

// LQ and SQ read their base and leave it as it is, bits above the low 16 included (a value the
// EE or a savestate put there).
TEST_F(SuperVuRun, LoadsAndStoresLeaveTheirBaseRegister)
{
	const Pairs program = {
		{Lower(LoLQ, XYZW, 1, 2, 3), UpperNop},
		{Lower(LoSQ, XYZW, 2, 1, 5), UpperNop},
		{LowerNop, UpperNop | BitE},
		{LowerNop, UpperNop},
	};
	auto setup = [] {
		for (VuRegisterFile* vu : {&VU0, &VU1})
			vu->VI[2].UL[0] = 0x12340004;
	};
	for (int unit : {0, 1})
	{
		SCOPED_TRACE(unit);
		Differential3(unit, program, setup);
		EXPECT_EQ((unit ? VU1 : VU0).VI[2].UL[0], 0x12340004u);
	}
}

// VU0's accesses at quadword 0x400 and up reach VU1's registers (VF, then VI) through the routine;
// below that they wrap at 4 KB. LQD and SQD step their base down first, ILW takes the last field
// of dest and ISWR stores into every field of dest.
TEST_F(SuperVuRun, Vu0AccessesReachVu1RegistersAboveItsDataMemory)
{
	const Pairs program = {
		{Lower(LoLQ, XYZW, 1, 0, 0x402), UpperNop},          // VU1 VF02
		{Lower(LoSQ, Y | W, 0, 1, 0x405), UpperNop},         // into VU1 VF05
		{Iaddiu(2, 0, 0x0100), UpperNop},
		{LowerSub(2, 0x0D, XYZW, 3, 2), UpperNop},           // LQD VF03, (--VI02): quadword 0xff
		{LowerSub(3, 0x0D, X, 2, 1), UpperNop},              // SQD VF01.x, (--VI02)
		{Lower(LoILW, Y | Z, 4, 0, 0x421), UpperNop},        // VU1 VI01's slot: z wins
		{Iaddiu(5, 0, 0x7777), UpperNop},
		{LowerSub(3, 0x0F, Y | Z, 5, 2), UpperNop},          // ISWR VI05, (VI02)
		{Lower(LoISW, W, 5, 0, 0x4ff), UpperNop},            // VU1 ... the last window quadword
		{LowerNop, UpperNop | BitE},
		{LowerNop, UpperNop},
	};
	auto setup = [] {
		for (int f = 0; f < 4; ++f)
		{
			VU1.VF[2].F[f] = 2.5f + float(f);
			VU1.VF[5].F[f] = -1.0f;
			reinterpret_cast<float*>(VU0.dataMem + 0xff0)[f] = 8.0f + float(f);
		}
		VU1.VI[1].UL[0] = 0x1234;
		VU1.VI[2].UL[0] = 0x5678;
	};
	Differential3(0, program, setup);
	EXPECT_EQ(VU0.VF[1].F[2], 4.5f);
	EXPECT_EQ(VU1.VF[5].F[1], 3.5f);
	EXPECT_EQ(VU1.VF[5].F[0], -1.0f);
	EXPECT_EQ(VU0.VF[3].F[3], 11.0f);
	EXPECT_EQ(VU0.VI[2].UL[0], 0xfeu);
	EXPECT_EQ(reinterpret_cast<float*>(VU0.dataMem + 0xfe0)[0], 2.5f);
	EXPECT_EQ(VU0.VI[4].UL[0], 0u); // VU1 VI01's z word
	EXPECT_EQ(reinterpret_cast<uint32_t*>(VU0.dataMem + 0xfe0)[2], 0x7777u);
}

// D and T bits stop the program when their enable bits are set (raising the unit's interrupt),
// M bits mark VU0's flags word; without the enable bits the program runs to its E bit.
TEST_F(SuperVuRun, DebugTrapAndMBitsMatchTheInterpreter)
{
	const Pairs program = {
		{Iaddiu(1, 0, 1), UpperNop | BitM},
		{Iaddiu(2, 0, 2), UpperNop | BitD},
		{Iaddiu(3, 0, 3), UpperNop | BitT},
		{Iaddiu(4, 0, 4), UpperNop | BitE},
		{LowerNop, UpperNop},
	};
	for (int unit : {0, 1})
	{
		SCOPED_TRACE(unit);
		Differential3(unit, program, [] {});
		EXPECT_EQ((unit ? VU1 : VU0).VI[4].UL[0], 4u);
		Differential3(unit, program, [] { vuFbrst() |= (1u << 2) | (1u << 10); });
		EXPECT_EQ((unit ? VU1 : VU0).VI[3].UL[0], 0u);
		Differential3(unit, program, [] { vuFbrst() |= (1u << 3) | (1u << 11); });
		EXPECT_EQ((unit ? VU1 : VU0).VI[4].UL[0], 0u);
	}
}

// JALR and JR through a link, a branch in a taken branch's delay slot (one pair at the first
// target, then the second), conditional branches that read the value an integer operation of the
// previous pair overwrote, and BAL's link from a delay slot.
TEST_F(SuperVuRun, BranchesAndJumpsMatchTheInterpreter)
{
	const Pairs program = {
		{Iaddiu(1, 0, 6), UpperNop},               // 0: VI01 = pair 6
		{Lower(0x25, 0, 15, 1, 0), UpperNop},      // 1: JALR VI15, VI01
		{Iaddiu(2, 0, 5), UpperNop},               // 2: delay slot
		{Iaddiu(3, 3, 1), UpperNop},               // 3: the return lands here
		{Lower(LoB, 0, 0, 0, 4), UpperNop},        // 4: B 9
		{Lower(LoB, 0, 0, 0, 6), UpperNop},        // 5: B in the delay slot: 12 after one pair at 9
		{Iaddiu(4, 0, 7), UpperNop},               // 6: subroutine
		{Lower(LoJR, 0, 0, 15, 0), UpperNop},      // 7: JR VI15
		{Iaddiu(2, 2, 1), UpperNop},               // 8: delay slot
		{Iaddiu(5, 5, 1), UpperNop},               // 9: runs once, as the delay slot's target
		{Iaddiu(6, 6, 1), UpperNop},               // 10: skipped
		{Iaddiu(6, 6, 1), UpperNop},               // 11: skipped
		{Iaddiu(7, 0, 0x8000), UpperNop},          // 12: VI07 = -32768
		{Lower(0x2C, 0, 0, 7, 2), UpperNop},       // 13: IBLTZ VI07 reads the 0 from before: not taken
		{Iaddiu(7, 0, 1), UpperNop},               // 14
		{Iaddiu(8, 8, 1), UpperNop},               // 15
		{Iaddiu(9, 0, 3), UpperNop},               // 16: target
		{Lower(LoIBEQ, 0, 9, 0, 2), UpperNop},     // 17: IBEQ VI09 (still 0 before the write), VI00: taken
		{Lower(LoBAL, 0, 14, 0, 3), UpperNop},     // 18: BAL VI14 in the delay slot
		{Iaddiu(10, 0, 1), UpperNop},              // 19: skipped
		{Iaddiu(11, 0, 1), UpperNop},              // 20: first target, one pair
		{Iaddiu(12, 0, 1), UpperNop},              // 21
		{Lower(0x2F, 0, 0, 9, 1), UpperNop},       // 22: second target: IBGEZ VI09
		{LowerNop, UpperNop},
		{LowerNop, UpperNop | BitE},
		{LowerNop, UpperNop},
	};
	for (int unit : {0, 1})
	{
		SCOPED_TRACE(unit);
		Differential3(unit, program, [] {});
		const VuRegisterFile& vu = unit ? VU1 : VU0;
		EXPECT_EQ(vu.VI[15].UL[0], 3u);
		EXPECT_EQ(vu.VI[3].UL[0], 1u);
		EXPECT_EQ(vu.VI[5].UL[0], 1u);
		EXPECT_EQ(vu.VI[6].UL[0], 0u);
		EXPECT_EQ(vu.VI[8].UL[0], 1u);
		EXPECT_EQ(vu.VI[14].UL[0], 21u); // the pair after the first target
		EXPECT_EQ(vu.VI[10].UL[0], 0u);
		EXPECT_EQ(vu.VI[11].UL[0], 1u);
	}
}

// A JR in the delay slot of a taken conditional branch: the graph has no block for its target
// ("svurec bad jr jump!"), the block ends through the lookup of TPC and never falls into the
// pairs that follow it. One pair runs at the branch target, then the JR's target.
TEST_F(SuperVuRun, AJumpInABranchDelaySlotLeavesThroughTheLookup)
{
	const Pairs program = {
		{Iaddiu(2, 0, 1), UpperNop},           // 0
		{Iaddiu(1, 0, 6), UpperNop},           // 1: VI01 = pair 6
		{Lower(LoIBNE, 0, 0, 2, 2), UpperNop}, // 2: IBNE VI02, VI00: pair 5
		{Lower(LoJR, 0, 0, 1, 0), UpperNop},   // 3: JR VI01 in the delay slot
		{Iaddiu(3, 0, 1), UpperNop},           // 4: skipped
		{Iaddiu(4, 0, 1), UpperNop},           // 5: the branch target, one pair
		{Iaddiu(5, 0, 1), UpperNop},           // 6: the jump target
		{LowerNop, UpperNop | BitE},
		{LowerNop, UpperNop},
	};
	for (int unit : {0, 1})
	{
		SCOPED_TRACE(unit);
		ConsoleCapture capture;
		Differential3(unit, program, [] {});
		EXPECT_NE(capture.Text().find("svurec bad jr jump!"), std::string::npos);
		const VuRegisterFile& vu = unit ? VU1 : VU0;
		EXPECT_EQ(vu.VI[3].UL[0], 0u);
		EXPECT_EQ(vu.VI[4].UL[0], 1u);
		EXPECT_EQ(vu.VI[5].UL[0], 1u);
	}
}

uint32_t kickMxcsr;

uint32_t measureKick(const uint8_t*, uint32_t)
{
	return 16;
}

uint32_t submitKick(uint32_t, const uint8_t*, uint32_t, bool)
{
	kickMxcsr = _mm_getcsr();
	return 0;
}

uint32_t SuperVuRun::KickMxcsr(const Pairs& program, void (*setup)())
{
	VuTest::SetUp();
	Program(VU1, program);
	svu1Cpu.Clear(0, 16384);
	setup();
	vuGifPath1 = {measureKick, nullptr, submitKick};
	kickMxcsr = 0;
	const uint32_t caller = _mm_getcsr();
	Run(svu1Cpu, 1, 0, 100000, 1);
	EXPECT_EQ(_mm_getcsr(), caller);
	vuGifPath1 = {nullptr, nullptr, nullptr};
	return kickMxcsr;
}

// XGKICK hands its packet to the GIF unit under the caller's MXCSR, not the native forms' word.
TEST_F(SuperVuRun, XgkickRunsUnderTheCallersMxcsr)
{
	const Pairs program = {
		{Lower(LoIADDIU, 0, 1, 0, 4), Upper(OpADD, XYZW, 2, 1, 1)},
		{LowerSub(0, 0x1B, 0, 0, 1), UpperNop}, // XGKICK VI01
		{LowerNop, UpperNop | BitE},
		{LowerNop, UpperNop},
	};
	EXPECT_EQ(KickMxcsr(program, [] {}), _mm_getcsr());
}

// The EFU operations' MXCSR word stays loaded from one to the next in a timed block; the FMAC
// arithmetic of the next pair or of the same pair, the XGKICK transfer, the program's end and the
// block's exit each get their own word back. Values whose reciprocals, sums and products round
// apart under the two words: every result is the interpreter's, the transfer sees the caller's
// word and so does the caller after the run.
TEST_F(SuperVuRun, EfuOperationsBesideFmacArithmeticAndXgkickMatch)
{
	constexpr uint32_t WaitP = LowerSub(3, 0x1E, 0, 0, 0);
	const Pairs program = {
		{Iaddiu(1, 0, 4), UpperNop},
		{LowerSub(2, 0x1E, FieldSel(0, 0), 0, 1), UpperNop}, // ERCPR VF01x
		{WaitP, Upper(OpMUL, XYZW, 3, 1, 2)},
		{LowerSub(0, 0x19, XYZW, 4, 0), UpperNop}, // MFP VF04
		{LowerSub(1, 0x1E, FieldSel(1, 0), 0, 2), Upper(OpADD, XYZW, 5, 1, 2)}, // ERSQRT VF02y
		{LowerSub(0, 0x1B, 0, 0, 1), UpperNop}, // XGKICK VI01
		{LowerSub(2, 0x1D, XYZW, 0, 1), UpperNop}, // ESUM VF01
		{WaitP, UpperNop},
		{LowerSub(0, 0x19, XYZW, 6, 0), Upper(OpMUL, XYZW, 7, 2, 1)}, // MFP VF06
		{LowerSub(0, 0x1C, 14, 0, 2), UpperNop | BitE}, // ESADD VF02
		{LowerNop, UpperNop},
	};
	const auto setup = [] {
		const float a[4] = {3.0f, 1.1f, 7.0f, 0.32f}, b[4] = {1.3f, 5.0f, 0.7f, 11.0f};
		std::memcpy(VU1.VF[1].F, a, sizeof(a));
		std::memcpy(VU1.VF[2].F, b, sizeof(b));
	};
	Differential3(1, program, setup);
	EXPECT_EQ(KickMxcsr(program, setup), _mm_getcsr());
}

// The EFU results recorded on the console, on the interpreter, microVU and superVU of both units:
// exact, or within the divide's last ulps where the record says so (EEXP 1.0).
struct EfuConsoleCase
{
	const char* name;
	uint32_t lower;   // on VF01
	uint32_t x, y, z, w;
	uint32_t p, ulps;
};
const EfuConsoleCase* efuConsoleCase;

TEST_F(SuperVuRun, EfuConsoleValuesOnEveryEngine)
{
	constexpr uint32_t Esin = LowerSub(0, 0x1F, FieldSel(0, 0), 0, 1), Eatan = LowerSub(1, 0x1F, FieldSel(0, 0), 0, 1),
					   Eexp = LowerSub(2, 0x1F, FieldSel(0, 0), 0, 1), Ercpr = LowerSub(2, 0x1E, FieldSel(0, 0), 0, 1),
					   Ersqrt = LowerSub(1, 0x1E, FieldSel(0, 0), 0, 1), Esum = LowerSub(2, 0x1D, XYZW, 0, 1),
					   Eatanxy = LowerSub(0, 0x1D, XYZW, 0, 1);
	static const EfuConsoleCase cases[] = {
		{"ESIN max", Esin, 0x7FFFFFFF, 0, 0, 0, 0x7FD76AA2, 0},
		{"ESIN 3pi/2", Esin, 0x4096CBE4, 0, 0, 0, 0xBF1A9934, 0},
		{"ESUM", Esum, 0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF, 0x40FFFFFE, 0},
		{"EATAN -1", Eatan, 0xBF800000, 0, 0, 0, 0xFFC90FD7, 0},
		{"EATAN 1", Eatan, 0x3F800000, 0, 0, 0, 0x3F490FDA, 0},
		{"ERCPR -0", Ercpr, 0x80000000, 0, 0, 0, 0xFFFFFFFF, 0},
		{"ERSQRT 0x7F800001", Ersqrt, 0x7F800001, 0, 0, 0, 0x1F800000, 0},
		{"EEXP 1", Eexp, 0x3F800000, 0, 0, 0, 0x3EBC5ABF, 1},
		{"EATANxy all negative", Eatanxy, 0xBF800000, 0xBF800000, 0xBF800000, 0xBF800000, 0x3F490FDA, 0},
	};
	const Pairs program = {
		{0, UpperNop},
		{LowerSub(3, 0x1E, 0, 0, 0), UpperNop},      // WAITP
		{LowerSub(0, 0x19, XYZW, 2, 0), UpperNop},   // MFP VF02
		{LowerNop, UpperNop | BitE},
		{LowerNop, UpperNop},
	};
	for (const EfuConsoleCase& c : cases)
	{
		efuConsoleCase = &c;
		Pairs run = program;
		run[0].first = c.lower;
		for (int unit = 0; unit < 2; ++unit)
		{
			for (VuCpuProvider* cpu : {&Interp(unit), &Micro(unit), &Super(unit)})
			{
				const VuSnapshot s = RunOn(*cpu, unit, run, [] {
					const EfuConsoleCase& e = *efuConsoleCase;
					const uint32_t v[4] = {e.x, e.y, e.z, e.w};
					std::memcpy(VU0.VF[1].UL, v, 16);
					std::memcpy(VU1.VF[1].UL, v, 16);
				}, 100000, 1);
				const int64_t distance = int64_t(s.VF[2].UL[0]) - int64_t(c.p);
				EXPECT_LE(distance < 0 ? -distance : distance, int64_t(c.ulps))
					<< c.name << " on VU" << unit << " " << cpu->ShortName() << ": " << std::hex << s.VF[2].UL[0];
			}
		}
	}
}

uint32_t kickSeen;
std::vector<std::pair<uint32_t, uint32_t>> kickParts;

uint32_t measureQuadword(const uint8_t*, uint32_t)
{
	return 16;
}

uint32_t submitSeen(uint32_t, const uint8_t* data, uint32_t, bool)
{
	std::memcpy(&kickSeen, data, 4);
	return 0;
}

// A program whose pairs 1-8 each store their number + 2 into the x field of quadword 0x10 (pair 7
// has the E bit), with XGKICK of that quadword in place of the store of pair `at`; every pair also
// adds into a VF register, so the pipelines are busy when the XGKICK drains them.
Pairs kickProgram(uint32_t at)
{
	Pairs program = {{Iaddiu(1, 0, 0x10), UpperNop}};
	for (uint32_t k = 1; k <= 8; ++k)
	{
		const uint32_t lower = k == at ? LowerSub(0, 0x1B, 0, 0, 1) : Lower(LoISW, X, 2 + k, 1, 0);
		program.push_back({lower, Upper(OpADD, XYZW, k, k, k) | (k == 7 ? BitE : 0)});
	}
	return program;
}

void kickSetup()
{
	for (uint32_t k = 1; k <= 8; ++k)
		VU1.VI[2 + k].UL[0] = 2 + k;
}

// The transfer goes at the XGKICK's own pair as under the interpreter, with XgKickHack after
// min(n, 4) - 1 further entries (n the pairs after it in the block), at once in the block's last
// pair: the packet holds the stores made until then. The pipelines drain at the XGKICK's own pair
// as under the interpreter, whose results the rest of the program matches.
struct KickCase
{
	const char* name;
	bool hack;
	uint32_t at;
	uint32_t seen; // the value of the last store before the transfer
};

class SuperVuKick : public SuperVuTest, public ::testing::WithParamInterface<KickCase>
{
};

TEST_P(SuperVuKick, TheTransferFollowsTheScheduledEntry)
{
	const KickCase& c = GetParam();
	const Pairs program = kickProgram(c.at);
	Differential3(1, program, kickSetup);
	const bool hack = g_emuConfig.Gamefixes.XgKickHack;
	g_emuConfig.Gamefixes.XgKickHack = c.hack;
	VuTest::SetUp();
	Program(VU1, program);
	svu1Cpu.Reset();
	kickSetup();
	vuGifPath1 = {measureQuadword, nullptr, submitSeen};
	kickSeen = 0xFFFFFFFF;
	Run(svu1Cpu, 1, 0, 100000, 1);
	vuGifPath1 = {nullptr, nullptr, nullptr};
	g_emuConfig.Gamefixes.XgKickHack = hack;
	EXPECT_EQ(kickSeen, c.seen);
	EXPECT_EQ(vuVpuStat() & 0x100, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, SuperVuKick,
	::testing::Values(KickCase{"own_pair", false, 3, 4}, KickCase{"last_pair", false, 8, 9},
		KickCase{"hack_one_left", true, 7, 8}, KickCase{"hack_two_left", true, 6, 9},
		KickCase{"hack_six_left", true, 2, 7}, KickCase{"hack_last_pair", true, 8, 9}),
	[](const ::testing::TestParamInfo<KickCase>& info) { return std::string(info.param.name); });

void copyPart(const uint8_t* data, uint32_t bytes, bool)
{
	kickParts.push_back({uint32_t(data - VU1.dataMem), bytes});
}

uint32_t submitPart(uint32_t kind, const uint8_t* data, uint32_t bytes, bool)
{
	kickParts.push_back({uint32_t(data - VU1.dataMem), bytes});
	return kind;
}

uint32_t measureFour(const uint8_t*, uint32_t)
{
	return 0x40;
}

// A packet at 0x3FF0 four quadwords long: 0x10 bytes from the end of data memory, 0x30 from its
// start.
TEST_F(SuperVuRun, AKickedPacketWrapsAtTheEndOfDataMemory)
{
	VuTest::SetUp();
	vuGifPath1 = {measureFour, copyPart, submitPart};
	kickParts.clear();
	vuXgkickTransfer(0x3FF);
	vuXgkickTransfer(0x7FF); // the quadword is taken in the 1024 of data memory
	vuGifPath1 = {nullptr, nullptr, nullptr};
	const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0x3FF0, 0x10}, {0, 0x30}, {0x3FF0, 0x10}, {0, 0x30}};
	EXPECT_EQ(kickParts, expected);
}

const Pairs endless = {
	{Lower(LoB, 0, 0, 0, -1), UpperNop},
	{LowerNop, UpperNop},
};

// An endless VU1 program returns at the 3,000,000-cycle bound of the wait, left running.
TEST_F(SuperVuRun, WaitingForAnEndlessVu1ProgramStopsAtTheBound)
{
	VuCpuProvider* saved = vu1Cpu;
	vu1Cpu = &svu1Cpu;
	Program(VU1, endless);
	Start(1, 0);
	ConsoleCapture capture;
	EXPECT_EQ(vuRunToEnd(1), 3000000u);
	EXPECT_NE(vuVpuStat() & 0x100, 0u);
	EXPECT_NE(capture.Text().find("VU1 micro program did not end within 3000000 cycles"), std::string::npos);
	vuVpuStat() &= ~0x100u;
	vu1Cpu = saved;
}

// A JR whose target must be compiled while the cache is nearly full: the run leaves through the
// exit with TPC at the target, both units reset, and the next lookup compiles it.
TEST_F(SuperVuRun, ACacheResetDuringARunTimeLookupWaitsForTheExit)
{
	const Pairs program = {
		{Iaddiu(1, 0, 4), UpperNop},
		{Lower(LoJR, 0, 0, 1, 0), UpperNop},
		{Iaddiu(2, 0, 7), UpperNop},
		{Iaddiu(4, 0, 1), UpperNop}, // skipped by the jump
		{Iaddiu(3, 0, 9), UpperNop | BitE}, // pair 4: byte 32
		{LowerNop, UpperNop},
	};
	auto none = [] {};
	const VuSnapshot expected = RunOn(Interp(1), 1, program, none, 100000, 1);

	VuTest::SetUp();
	Program(VU1, program);
	svu1Cpu.Reset();
	svuGetProgram(1, 0); // compiled while there is room
	SvuUnit& u = svuUnits[1];
	u.codePos = u.cacheBase + SvuCacheBytes - SvuCacheMargin;
	u.reset = false;
	ConsoleCapture capture;
	Run(svu1Cpu, 1, 0, 100000, 1);
	EXPECT_NE(capture.Text().find("SuperVU1: Recompiler cache reset..."), std::string::npos);
	EXPECT_TRUE(u.reset);
	EXPECT_LT(u.codePos, u.cacheBase + 0x10000);
	expectSameState(expected, takeSnapshot(1));
	EXPECT_EQ(VU1.VI[3].UL[0], 9u);
	EXPECT_EQ(VU1.VI[4].UL[0], 0u);
}

// A long program to be compiled with less room left than it needs (though more than the margin):
// both units are reset first, the code stays inside the cache and the run matches.
TEST_F(SuperVuRun, ALongProgramNearTheCacheEndResetsTheCacheFirst)
{
	Pairs program;
	for (uint32_t i = 0; i < 1200; ++i)
		program.push_back({Lower(LoSQ, XYZW, 1 + i % 31, 1 + i % 15, int32_t(i % 64)), Upper(OpMADD, XYZW, 1 + i % 31, 1 + (i + 3) % 31, 1 + (i + 7) % 31)});
	endProgram(program);
	const VuSnapshot expected = RunOn(Interp(1), 1, program, randomSetup, 100000, 1);

	VuTest::SetUp();
	Program(VU1, program);
	svu1Cpu.Reset();
	SvuUnit& u = svuUnits[1];
	u.codePos = u.cacheBase + SvuCacheBytes - SvuCacheMargin - 16;
	u.reset = false;
	randomSetup();
	ConsoleCapture capture;
	Run(svu1Cpu, 1, 0, 100000, 1);
	EXPECT_NE(capture.Text().find("SuperVU1: Recompiler cache reset..."), std::string::npos);
	EXPECT_TRUE(u.reset);
	EXPECT_LT(u.codePos, u.cacheBase + SvuCacheBytes / 2);
	expectSameState(expected, takeSnapshot(1));
}

TEST_F(SuperVuRun, RigRunsRandomProgramsOnEveryProvider)
{
	Rng rng(4242);
	for (int n = 0; n < 6; ++n)
	{
		const Pairs program = randomProgram(rng);
		std::vector<uint8_t> micro;
		for (const auto& pair : program)
			for (uint32_t word : {pair.first, pair.second})
				for (int b = 0; b < 4; ++b)
					micro.push_back(uint8_t(word >> (8 * b)));
		std::vector<uint8_t> data(4096);
		for (size_t i = 0; i < data.size(); i += 4)
		{
			const float value = float(int(rng() % 201) - 100) / 8.0f;
			std::memcpy(&data[i], &value, 4);
		}
		const std::string microFile = rigWriteTemp(micro), dataFile = rigWriteTemp(data);
		ASSERT_FALSE(microFile.empty());
		const char* unit = n % 2 ? "vu1" : "vu0";
		int s0 = -1, s1 = -1, s2 = -1;
		const std::string interp = rigRun({"--cpu", unit, "--provider", "interp", "--data", dataFile, "--dump", microFile}, s0);

		const std::string rec = rigRun({"--cpu", unit, "--provider", "rec", "--data", dataFile, "--dump", microFile}, s1);
		const std::string svu = rigRun({"--cpu", unit, "--provider", "svu", "--data", dataFile, "--dump", microFile}, s2);
		std::remove(microFile.c_str());
		std::remove(dataFile.c_str());
		EXPECT_EQ(s0, 0);
		EXPECT_EQ(s2, 0);
		EXPECT_FALSE(interp.empty());
		EXPECT_EQ(interp, svu) << n;
		EXPECT_EQ(interp, rec) << n;
	}
}
} // namespace
