// Host side of the benchmark workload for the C++ benches: the native build's best time, the
// baseline of every figure, and ratios to it taken on a shared host.
#pragma once

#include "Workload.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

extern "C" unsigned quarnBenchNative(unsigned rounds);

// The calling thread's CPU time: a single-threaded run's time without the time that a shared host
// gave other programs while it waited.
struct QuarnBenchThreadClock
{
	using duration = std::chrono::nanoseconds;
	using rep = duration::rep;
	using period = duration::period;
	using time_point = std::chrono::time_point<QuarnBenchThreadClock>;
	static constexpr bool is_steady = true;

	static time_point now()
	{
		timespec t{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
		return time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
	}
};

template <typename TimePoint>
double quarnBenchSecondsSince(TimePoint start)
{
	return std::chrono::duration<double>(TimePoint::clock::now() - start).count();
}

// Best of runs after an untimed one (caches, branch predictors and the host's clock speed up to
// the loop); the round count comes through a volatile so nothing is folded.
template <typename Clock = std::chrono::steady_clock>
double quarnBenchNativeSeconds(unsigned& checksum, int runs = 20)
{
	volatile unsigned rounds = QUARN_BENCH_ROUNDS;
	checksum = quarnBenchNative(rounds);
	double best = 1e9;
	for (int i = 0; i < runs; i++)
	{
		const auto start = Clock::now();
		checksum = quarnBenchNative(rounds);
		best = std::min(best, quarnBenchSecondsSince(start));
	}
	return best;
}

// The native time around a measured stretch: the mean of the best native runs right before and
// right after it. The host's clock speed drifts within fractions of a second (the native time by
// up to 25 % on a shared host), so a ratio holds only against native runs taken with it.
template <typename Clock, typename Measured>
double quarnBenchNativeAround(Measured measured, unsigned& checksum, int runs = 5)
{
	const double before = quarnBenchNativeSeconds<Clock>(checksum, runs);
	measured();
	return (before + quarnBenchNativeSeconds<Clock>(checksum, runs)) / 2;
}

// Ratios of repeated measurements: the median is the figure, the lowest and highest its spread.
struct QuarnBenchRatios
{
	std::vector<double> values;

	double Median() const
	{
		if (values.empty())
			return 0;
		std::vector<double> sorted = values;
		std::sort(sorted.begin(), sorted.end());
		const size_t n = sorted.size();
		return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
	}
	double Low() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
	double High() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// A measured time, its checksum and its ratio to native code.
struct QuarnBenchFigure
{
	double seconds;
	unsigned checksum;
	double ratio;
};

// The figures of a recompiler bench: checksums, the three times and their ratios to native code.
inline void quarnBenchPrintFigures(double native, unsigned nativeSum, const QuarnBenchFigure& rec,
	const QuarnBenchFigure& interp)
{
	std::printf("checksum         native %08x  recompiler %08x  interpreter %08x\n", nativeSum, rec.checksum,
		interp.checksum);
	std::printf("native           %.4f s\n", native);
	std::printf("recompiler       %.4f s  (%.2fx native)\n", rec.seconds, rec.ratio);
	std::printf("interpreter      %.4f s  (%.2fx native, %.2fx recompiler)\n", interp.seconds, interp.ratio,
		rec.ratio > 0 ? interp.ratio / rec.ratio : 0.0);
}

// The same with the ratios of the times given.
inline void quarnBenchPrintFigures(double native, unsigned nativeSum, double rec, unsigned recSum, double interp,
	unsigned interpSum)
{
	auto ratio = [native](double seconds) { return native > 0 ? seconds / native : 0.0; };
	quarnBenchPrintFigures(native, nativeSum, {rec, recSum, ratio(rec)}, {interp, interpSum, ratio(interp)});
}
