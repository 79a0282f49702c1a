// Host side of the benchmark workload for the C++ benches: the native build's best time, the
// baseline of every figure.
#pragma once

#include "Workload.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

extern "C" unsigned quarnBenchNative(unsigned rounds);

inline double quarnBenchSecondsSince(std::chrono::steady_clock::time_point start)
{
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of runs; the round count comes through a volatile so nothing is folded.
inline double quarnBenchNativeSeconds(unsigned& checksum, int runs = 20)
{
	volatile unsigned rounds = QUARN_BENCH_ROUNDS;
	double best = 1e9;
	for (int i = 0; i < runs; i++)
	{
		const auto start = std::chrono::steady_clock::now();
		checksum = quarnBenchNative(rounds);
		best = std::min(best, quarnBenchSecondsSince(start));
	}
	return best;
}

// The figures of a recompiler bench: checksums, the three times and their ratios to native code.
inline void quarnBenchPrintFigures(double native, unsigned nativeSum, double rec, unsigned recSum, double interp,
	unsigned interpSum)
{
	std::printf("checksum         native %08x  recompiler %08x  interpreter %08x\n", nativeSum, recSum, interpSum);
	std::printf("native           %.4f s\n", native);
	std::printf("recompiler       %.4f s  (%.2fx native)\n", rec, native > 0 ? rec / native : 0.0);
	std::printf("interpreter      %.4f s  (%.2fx native, %.2fx recompiler)\n", interp, native > 0 ? interp / native : 0.0,
		rec > 0 ? interp / rec : 0.0);
}
