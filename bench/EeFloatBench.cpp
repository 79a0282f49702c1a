// The soft-float core's double conversions (used by the VU interpreter's EFU routines) against the
// frexp/ldexp forms they replaced, in the same process: conversions per second of each and their
// ratio, best of several runs over the same random inputs.
#include "ee/EeFloat.h"
#include "TestSupport/EeFloatLibm.h"
#include "WorkloadTiming.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr int Runs = 15;

template <typename Body>
double bestSeconds(Body body)
{
	std::vector<double> times;
	while (times.size() < Runs)
	{
		const auto start = std::chrono::steady_clock::now();
		body();
		times.push_back(quarnBenchSecondsSince(start));
	}
	return *std::min_element(times.begin(), times.end());
}

void print(const char* what, size_t count, double current, double baseline)
{
	std::printf("%-22s new %7.1f M/s  frexp/ldexp %7.1f M/s  (%.2fx)\n", what, count / current / 1e6,
		count / baseline / 1e6, current > 0 ? baseline / current : 0.0);
}
} // namespace

int main()
{
	std::mt19937 rng(57);
	std::vector<uint32_t> patterns(1 << 20);
	for (uint32_t& p : patterns)
		p = rng();
	// Doubles as the EFU routines produce them: model values and results of double arithmetic.
	std::vector<double> doubles(patterns.size());
	for (size_t i = 0; i < doubles.size(); i++)
		doubles[i] = eeFloatToDouble(patterns[i]) * (1.0 + double(rng() % 1000) * 0x1p-30);

	volatile uint64_t sink = 0;
	auto toDouble = [&](auto convert) {
		double sum = 0;
		for (uint32_t p : patterns)
			sum += convert(p);
		uint64_t bits;
		std::memcpy(&bits, &sum, sizeof bits);
		sink = sink + bits;
	};
	auto fromDouble = [&](auto convert) {
		uint32_t sum = 0;
		for (double d : doubles)
			sum += convert(d).bits;
		sink = sink + sum;
	};
	// As the EFU routines call them: direct calls the compiler may inline.
	const double toNew = bestSeconds([&] { toDouble([](uint32_t p) { return eeFloatToDouble(p); }); });
	const double toOld = bestSeconds([&] { toDouble([](uint32_t p) { return EeFloatLibm::toDouble(p); }); });
	const double fromNew = bestSeconds([&] { fromDouble([](double d) { return eeFloatFromDouble(d); }); });
	const double fromOld = bestSeconds([&] { fromDouble([](double d) { return EeFloatLibm::fromDouble(d); }); });
	std::printf("soft-float double conversions, %zu inputs, best of %d runs\n", patterns.size(), Runs);
	print("eeFloatToDouble", patterns.size(), toNew, toOld);
	print("eeFloatFromDouble", doubles.size(), fromNew, fromOld);
	print("both", patterns.size() * 2, toNew + fromNew, toOld + fromOld);
	return sink == 0 ? 1 : 0;
}
