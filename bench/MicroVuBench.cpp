// microVU and superVU against the VU interpreter on VU1 programs over 1000 vertices loaded from and
// stored to data memory: a 4x4 matrix transform, an EFU arithmetic loop (ESADD, ERSQRT, ERCPR,
// ESUM, ELENG), an EFU series loop (ESIN, EATAN, EEXP, EATANxy) and a busy program (a long vertex
// loop with the FMAC, load/store, divider and branch mix of a renderer's vertex program). VU cycles per second of each
// provider and their ratios, measured in the same process, for whole rig runs and for the runs alone.
// A run of compiled code lasts a fraction of a millisecond, so the steady figure of each program is
// the median over rounds in which the interpreter and microVU take turns, each round comparing
// the median runs of both; the spread of the rounds shows how far one reading can be trusted.
// "--only rec|svu|interp transform|busy RUNS [code=FILE]" runs one provider on one program alone (a
// profiler's run); FILE receives the start of its code cache.
#include "Rig.h"

#include "debug/Profiler.h"

#include "vu/VuRegisters.h"
#include "x86/microVU/MicroVu.h"
#include "x86/superVU/SuperVu.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t XYZW = 15;
constexpr uint32_t BitE = 1u << 30;

uint32_t upper(uint32_t op, uint32_t fd, uint32_t fs, uint32_t ft) { return op | fd << 6 | fs << 11 | ft << 16 | XYZW << 21; }
uint32_t upperAcc(uint32_t group, uint32_t sub, uint32_t fs, uint32_t ft) { return (0x3c + group) | sub << 6 | fs << 11 | ft << 16 | XYZW << 21; }
uint32_t lower(uint32_t op, uint32_t dest, uint32_t t, uint32_t s, int32_t imm) { return op << 25 | dest << 21 | t << 16 | s << 11 | (uint32_t(imm) & 0x7ff); }
const uint32_t nopUpper = upperAcc(3, 11, 0, 0);
const uint32_t nopLower = (0x40u << 25) | (12 << 6) | 0x3c;
// The 0x40 group's sub-tables: table t, entry in bits 6-10 (fsf in bits 21-22 for the field forms).
uint32_t lowerSub(uint32_t t, uint32_t entry, uint32_t dest, uint32_t ft, uint32_t fs)
{
	return lower(0x40, dest, ft, fs, int32_t(entry << 6 | 0x3c | t));
}
const uint32_t waitP = lowerSub(3, 0x1E, 0, 0, 0);
uint32_t mfp(uint32_t field) { return lowerSub(0, 0x19, 8u >> field, 6, 0); } // MFP VF06.field

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

std::vector<uint8_t> image(const Pairs& pairs)
{
	std::vector<uint8_t> bytes;
	for (const auto& p : pairs)
		for (uint32_t word : {p.first, p.second})
			for (int b = 0; b < 4; ++b)
				bytes.push_back(uint8_t(word >> (8 * b)));
	return bytes;
}

// EFU operations on each vertex VF05, each result into a field of VF06, the vertex loop around them.
std::vector<uint8_t> efuLoop(const std::vector<uint32_t>& ops)
{
	Pairs pairs = {
		{lower(0x08, 0, 1, 0, 4), nopUpper},    // IADDIU VI01 = 4: first vertex
		{lower(0x08, 0, 2, 0, 1000), nopUpper}, // IADDIU VI02 = 1000 vertices
		{lower(0x00, XYZW, 5, 1, 0), nopUpper}, // loop: LQ VF05, 0(VI01)
	};
	for (size_t i = 0; i < ops.size(); ++i)
	{
		pairs.push_back({ops[i], nopUpper});
		pairs.push_back({waitP, nopUpper});
		pairs.push_back({mfp(uint32_t(i & 3)), nopUpper});
	}
	pairs.push_back({lower(0x09, 0, 2, 2, 1), nopUpper}); // ISUBIU VI02
	pairs.push_back({lower(0x01, XYZW, 1, 6, 0), nopUpper}); // SQ VF06, 0(VI01)
	const int32_t branch = int32_t(pairs.size());
	pairs.push_back({lower(0x29, 0, 2, 0, 2 - (branch + 1)), nopUpper}); // IBNE VI02, VI00, loop
	pairs.push_back({lower(0x08, 0, 1, 1, 1), nopUpper}); // IADDIU VI01 += 1 (delay slot)
	pairs.push_back({nopLower, nopUpper | BitE});
	pairs.push_back({nopLower, nopUpper});
	return image(pairs);
}

// ESADD xyz, ERSQRT x, ERCPR y, ESUM, ELENG xyz.
std::vector<uint8_t> efuArithmeticProgram()
{
	return efuLoop({lowerSub(0, 0x1C, 14, 0, 5), lowerSub(1, 0x1E, 0, 0, 5), lowerSub(2, 0x1E, 1, 0, 5),
		lowerSub(2, 0x1D, XYZW, 0, 5), lowerSub(2, 0x1C, 14, 0, 5)});
}

// ESIN x, EATAN y, EEXP z, EATANxy.
std::vector<uint8_t> efuSeriesProgram()
{
	return efuLoop({lowerSub(0, 0x1F, 0, 0, 5), lowerSub(1, 0x1F, 1, 0, 5), lowerSub(2, 0x1F, 2, 0, 5),
		lowerSub(0, 0x1D, XYZW, 0, 5)});
}

std::vector<uint8_t> transformProgram()
{
	const Pairs pairs = {
		{lower(0x00, XYZW, 1, 0, 0), nopUpper}, // LQ VF01..VF04: the matrix
		{lower(0x00, XYZW, 2, 0, 1), nopUpper},
		{lower(0x00, XYZW, 3, 0, 2), nopUpper},
		{lower(0x00, XYZW, 4, 0, 3), nopUpper},
		{lower(0x08, 0, 1, 0, 4), nopUpper},    // IADDIU VI01 = 4: first vertex
		{lower(0x08, 0, 2, 0, 1000), nopUpper}, // IADDIU VI02 = 1000 vertices
		{lower(0x00, XYZW, 5, 1, 0), nopUpper}, // loop: LQ VF05, 0(VI01)
		{nopLower, upperAcc(0, 6, 1, 5)},       // MULAx ACC, VF01, VF05x
		{nopLower, upperAcc(1, 2, 2, 5)},       // MADDAy ACC, VF02, VF05y
		{nopLower, upperAcc(2, 2, 3, 5)},       // MADDAz ACC, VF03, VF05z
		{lower(0x09, 0, 2, 2, 1), upper(0x0b, 6, 4, 5)}, // ISUBIU VI02; MADDw VF06, VF04, VF05w
		{nopLower, nopUpper},
		{lower(0x01, XYZW, 1, 6, 0), nopUpper}, // SQ VF06, 0(VI01)
		{lower(0x29, 0, 2, 0, -8), nopUpper},   // IBNE VI02, VI00, loop
		{lower(0x08, 0, 1, 1, 1), nopUpper},    // IADDIU VI01 += 1 (delay slot)
		{nopLower, nopUpper | BitE},
		{nopLower, nopUpper},
	};
	return image(pairs);
}

// A busy VU1: a long loop over 1000 vertices, four to a pass, each vertex as a renderer's vertex
// program takes it: LQI, the matrix transform, CLIP, RSQRT and the perspective MULq, FTOI4, a
// lighting dot product, FCGET and a branch on the clip flags, SQI; no XGKICK.
std::vector<uint8_t> busyProgram()
{
	const auto upperDest = [](uint32_t op, uint32_t dest, uint32_t fd, uint32_t fs, uint32_t ft) {
		return op | fd << 6 | fs << 11 | ft << 16 | dest << 21;
	};
	const auto accDest = [](uint32_t group, uint32_t sub, uint32_t dest, uint32_t fs, uint32_t ft) {
		return (0x3c + group) | sub << 6 | fs << 11 | ft << 16 | dest << 21;
	};
	Pairs pairs = {
		{lower(0x00, XYZW, 1, 0, 0), nopUpper}, // LQ VF01..VF04: the matrix
		{lower(0x00, XYZW, 2, 0, 1), nopUpper},
		{lower(0x00, XYZW, 3, 0, 2), nopUpper},
		{lower(0x00, XYZW, 4, 0, 3), nopUpper},
		{lower(0x00, XYZW, 10, 0, 1), nopUpper}, // LQ VF10: the light
		{lower(0x08, 0, 1, 0, 4), nopUpper},    // IADDIU VI01 = 4: first vertex in
		{lower(0x08, 0, 3, 0, 4), nopUpper},    // IADDIU VI03 = 4: first vertex out
		{lower(0x08, 0, 2, 0, 250), nopUpper},  // IADDIU VI02 = 250 passes
	};
	const int32_t loop = int32_t(pairs.size());
	for (int v = 0; v < 4; ++v)
	{
		pairs.push_back({lowerSub(0, 13, XYZW, 5, 1), nopUpper});                 // LQI VF05, (VI01++)
		pairs.push_back({nopLower, upperAcc(0, 6, 1, 5)});                        // MULAx ACC, VF01, VF05x
		pairs.push_back({nopLower, upperAcc(1, 2, 2, 5)});                        // MADDAy ACC, VF02, VF05y
		pairs.push_back({nopLower, upperAcc(2, 2, 3, 5)});                        // MADDAz ACC, VF03, VF05z
		pairs.push_back({nopLower, upper(0x0b, 6, 4, 5)});                        // MADDw VF06, VF04, VF05w
		pairs.push_back({nopLower, upperDest(0x2a, XYZW, 11, 5, 10)});            // MUL VF11, VF05, VF10
		pairs.push_back({lowerSub(2, 14, 15, 6, 0), accDest(3, 7, 14, 6, 6)});    // RSQRT Q, VF00w, VF06w; CLIPw.xyz VF06, VF06w
		pairs.push_back({nopLower, upperDest(0x01, 8, 11, 11, 11)});              // ADDy.x VF11, VF11, VF11y
		pairs.push_back({nopLower, upperDest(0x02, 8, 11, 11, 11)});              // ADDz.x VF11, VF11, VF11z
		pairs.push_back({lowerSub(3, 14, 0, 0, 0), nopUpper});                    // WAITQ
		pairs.push_back({nopLower, upperDest(0x1c, 14, 7, 6, 0)});                // MULq.xyz VF07, VF06, Q
		pairs.push_back({lower(0x1c, 0, 4, 0, 0), accDest(1, 5, XYZW, 7, 8)});    // FCGET VI04; FTOI4 VF08, VF07
		pairs.push_back({lower(0x08, 0, 5, 5, 1), upperDest(0x18, 1, 8, 11, 10)}); // IADDIU VI05 += 1; MULx.w VF08, VF11, VF10x
		pairs.push_back({lower(0x28, 0, 4, 0, 2), nopUpper});                     // IBEQ VI04, VI00, past the count
		pairs.push_back({lower(0x08, 0, 6, 6, 1), nopUpper});                     // IADDIU VI06 += 1 (delay slot)
		pairs.push_back({lower(0x08, 0, 7, 7, 1), nopUpper});                     // IADDIU VI07 += 1: clipped
		pairs.push_back({lowerSub(1, 13, XYZW, 3, 8), nopUpper});                 // SQI VF08, (VI03++)
	}
	pairs.push_back({lower(0x09, 0, 2, 2, 1), nopUpper}); // ISUBIU VI02
	const int32_t back = int32_t(pairs.size());
	pairs.push_back({lower(0x29, 0, 2, 0, loop - (back + 1)), nopUpper}); // IBNE VI02, VI00, loop
	pairs.push_back({nopLower, nopUpper});                                 // delay slot
	pairs.push_back({lower(0x05, 8, 5, 0, 1020), nopUpper});               // ISW.x VI05, 1020(VI00)
	pairs.push_back({lower(0x05, 8, 7, 0, 1021), nopUpper});               // ISW.x VI07, 1021(VI00): clipped count
	pairs.push_back({nopLower, nopUpper | BitE});
	pairs.push_back({nopLower, nopUpper});
	return image(pairs);
}

std::vector<uint8_t> transformData()
{
	std::vector<uint8_t> data(16384);
	float* f = reinterpret_cast<float*>(data.data());
	for (int i = 0; i < 16; ++i)
		f[i] = (i % 5 == 0) ? 1.0f : 0.125f * float(i);
	for (int v = 4; v < 1004; ++v)
		for (int c = 0; c < 4; ++c)
			f[v * 4 + c] = float(v % 17) - 8.0f + 0.5f * float(c);
	return data;
}

struct Figure
{
	uint64_t cycles;
	double seconds;
	uint32_t checksum;
	double best; // the fastest run: the least disturbed by other load on the host
	double cpu;  // the thread's CPU time over the runs: no time of other threads counts
	std::vector<double> runSeconds;
};

double median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	const size_t n = values.size();
	return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The value a fraction of the way through the sorted values (0 the least, 1 the greatest).
double quantile(std::vector<double> values, double fraction)
{
	std::sort(values.begin(), values.end());
	const double at = fraction * double(values.size() - 1);
	const size_t low = size_t(at);
	const size_t high = std::min(low + 1, values.size() - 1);
	return values[low] + (values[high] - values[low]) * (at - double(low));
}

double threadCpuSeconds()
{
	timespec t;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
	return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

uint32_t dataChecksum()
{
	uint32_t sum = 0;
	for (int i = 0; i < 16384; ++i)
		sum = sum * 31 + VU1.dataMem[i];
	return sum;
}

// One run from the state the rig's run leaves before its first cycle (set up outside the timing),
// on code compiled by an earlier rig run of the same provider; only Execute is timed.
void timeRun(VuCpuProvider& cpu, const std::vector<uint8_t>& data, Figure& figure)
{
	Rig::ClearVuUnit(VU1);
	std::memcpy(VU1.dataMem, data.data(), data.size());
	VU1.VI[VuRegTpc].UL[0] = 0;
	vuVpuStat() |= 0x100;
	const double cpuStart = threadCpuSeconds();
	const auto start = std::chrono::steady_clock::now();
	while (vuVpuStat() & 0x100)
		cpu.Execute(3000000);
	figure.cpu += threadCpuSeconds() - cpuStart;
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	figure.seconds += seconds;
	figure.best = std::min(figure.best, seconds);
	figure.runSeconds.push_back(seconds);
	figure.cycles += VU1.cycle;
	figure.checksum = dataChecksum();
}

// The runs themselves, after a first rig run that compiles the code.
Figure measureRuns(const std::vector<uint8_t>& micro, const std::string& provider, VuCpuProvider& cpu, int runs)
{
	const std::vector<uint8_t> data = transformData();
	Rig::RunVu(1, provider, micro, data, 0, 100000000);
	Figure figure{0, 0.0, 0, 1e9, 0.0, {}};
	for (int r = 0; r < runs; ++r)
		timeRun(cpu, data, figure);
	return figure;
}

Figure measure(const std::vector<uint8_t>& micro, const std::string& provider, int runs)
{
	const std::vector<uint8_t> data = transformData();
	Figure figure{0, 0.0, 0, 0.0, 0.0, {}};
	for (int r = 0; r < runs; ++r)
	{
		const auto start = std::chrono::steady_clock::now();
		const Rig::RunResult result = Rig::RunVu(1, provider, micro, data, 0, 100000000);
		figure.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		figure.cycles += result.instructions;
	}
	figure.checksum = dataChecksum();
	return figure;
}

// Rounds of runs alone, the interpreter's and microVU's taking turns run by run, so both see the
// same load on the host: per round the ratio of their median runs (per VU cycle); the median of
// those ratios and their spread. Load from other processes slows the interpreter far more than
// microVU, so the quiet rounds (the interpreter's median within 10 % of its fastest round's) give
// the figure of an idle host too.
void reportSteady(const std::vector<uint8_t>& micro, int rounds, int runs)
{
	const std::vector<uint8_t> data = transformData();
	Rig::RunVu(1, "interp", micro, data, 0, 100000000);
	Rig::RunVu(1, "rec", micro, data, 0, 100000000);
	std::vector<double> ratios, interpMedians, recMedians;
	bool differ = false;
	for (int r = 0; r < rounds; ++r)
	{
		Figure interp{0, 0.0, 0, 1e9, 0.0, {}};
		Figure rec = interp;
		for (int k = 0; k < runs; ++k)
		{
			timeRun(vu1InterpCpu, data, interp);
			timeRun(mvu1Cpu, data, rec);
			differ = differ || interp.checksum != rec.checksum;
		}
		interpMedians.push_back(median(interp.runSeconds) * double(runs) / double(interp.cycles)); // per cycle
		recMedians.push_back(median(rec.runSeconds) * double(runs) / double(rec.cycles));
		ratios.push_back(median(interp.runSeconds) / median(rec.runSeconds) * double(rec.cycles) / double(interp.cycles));
	}
	std::printf("ratio          %.2fx (microVU / interpreter, the steady figure: median of %d rounds of %d runs alone "
				"each, taking turns; rounds %.2f-%.2fx, middle half %.2f-%.2fx)%s\n",
		median(ratios), rounds, runs, quantile(ratios, 0.0), quantile(ratios, 1.0), quantile(ratios, 0.25),
		quantile(ratios, 0.75), differ ? "  (DIFFER)" : "");
	const double fastest = *std::min_element(interpMedians.begin(), interpMedians.end());
	std::vector<double> quiet, quietRec;
	for (size_t r = 0; r < ratios.size(); ++r)
		if (interpMedians[r] <= fastest * 1.1)
		{
			quiet.push_back(ratios[r]);
			quietRec.push_back(recMedians[r]);
		}
	std::printf("ratio          %.2fx (microVU / interpreter, the steady figure of the %zu quiet rounds, the interpreter at "
				"%.2f M cycles/s, microVU at %.2f M cycles/s; %.2f-%.2fx)\n",
		median(quiet), quiet.size(), 1e-6 / fastest, 1e-6 / median(quietRec), quantile(quiet, 0.0), quantile(quiet, 1.0));
}

void report(const char* name, const std::vector<uint8_t>& micro, int runs, int rounds)
{
	measure(micro, "rec", 1); // compile once before timing
	measure(micro, "svu", 1);
	const Figure interp = measure(micro, "interp", runs);
	const Figure rec = measure(micro, "rec", runs);
	const Figure svu = measure(micro, "svu", runs);
	std::printf("program        VU1 %s, 1000 vertices, %d runs\n", name, runs);
	std::printf("checksums      interp %08x  microVU %08x%s\n", interp.checksum, rec.checksum,
		interp.checksum == rec.checksum ? "" : "  (DIFFER)");
	std::printf("interpreter    %" PRIu64 " VU cycles in %.3f s: %.2f M cycles/s\n", interp.cycles, interp.seconds,
		interp.cycles / interp.seconds / 1e6);
	std::printf("microVU        %" PRIu64 " VU cycles in %.3f s: %.2f M cycles/s\n", rec.cycles, rec.seconds,
		rec.cycles / rec.seconds / 1e6);
	std::printf("ratio          %.2fx (microVU / interpreter)\n", interp.seconds / rec.seconds * double(rec.cycles) / double(interp.cycles));
	const Figure interpRuns = measureRuns(micro, "interp", vu1InterpCpu, runs);
	const Figure recRuns = measureRuns(micro, "rec", mvu1Cpu, runs);
	std::printf("runs only      interp %.2f M cycles/s, microVU %.2f M cycles/s%s\n", interpRuns.cycles / interpRuns.seconds / 1e6,
		recRuns.cycles / recRuns.seconds / 1e6, interpRuns.checksum == recRuns.checksum ? "" : "  (DIFFER)");
	std::printf("ratio          %.2fx (microVU / interpreter, the runs without the rig's set-up)\n",
		interpRuns.seconds / recRuns.seconds * double(recRuns.cycles) / double(interpRuns.cycles));
	std::printf("ratio          %.2fx (microVU / interpreter, the fastest run of each)\n", interpRuns.best / recRuns.best);
	std::printf("ratio          %.2fx (microVU / interpreter, the runs' CPU time)\n", interpRuns.cpu / recRuns.cpu);
	reportSteady(micro, rounds, runs);
	std::printf("checksums      superVU %08x%s\n", svu.checksum, interp.checksum == svu.checksum ? "" : "  (DIFFER)");
	std::printf("superVU        %" PRIu64 " VU cycles in %.3f s: %.2f M cycles/s\n", svu.cycles, svu.seconds,
		svu.cycles / svu.seconds / 1e6);
	std::printf("ratio          %.2fx (superVU / interpreter), %.2fx (superVU / microVU)\n",
		interp.seconds / svu.seconds * double(svu.cycles) / double(interp.cycles),
		rec.seconds / svu.seconds * double(svu.cycles) / double(rec.cycles));
	// The rig's run clears superVU's program (it compiles again each run): the runs alone show its
	// compiled code.
	const Figure svuRuns = measureRuns(micro, "svu", svu1Cpu, runs);
	std::printf("runs only      superVU %.2f M cycles/s%s\n", svuRuns.cycles / svuRuns.seconds / 1e6,
		interpRuns.checksum == svuRuns.checksum ? "" : "  (DIFFER)");
	std::printf("ratio          %.2fx (superVU / interpreter), %.2fx (superVU / microVU), the runs' CPU time\n",
		interpRuns.cpu / svuRuns.cpu, recRuns.cpu / svuRuns.cpu);
}
} // namespace

int main(int argc, char** argv)
{
	const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
	const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
	Rig::ResetMachine();
	if (argc > 4 && std::string(argv[1]) == "--only")
	{
		// One provider's runs alone, for a profiler.
		const std::string provider = argv[2];
		const std::vector<uint8_t> micro = std::string(argv[3]) == "busy" ? busyProgram() : transformProgram();
		VuCpuProvider& cpu = provider == "rec" ? static_cast<VuCpuProvider&>(mvu1Cpu)
			: provider == "svu"               ? static_cast<VuCpuProvider&>(svu1Cpu)
											  : static_cast<VuCpuProvider&>(vu1InterpCpu);
		const Figure figure = measureRuns(micro, provider, cpu, std::max(1, std::atoi(argv[4])));
		std::printf("%s %s: %.2f M cycles/s, checksum %08x\n", provider.c_str(), argv[3],
			figure.cycles / figure.seconds / 1e6, figure.checksum);
		if (argc > 5 && std::string(argv[5]).rfind("code=", 0) == 0)
		{
			// The first 64 KB of the provider's code cache, for objdump.
			const void* base = nullptr;
			uint32_t size = 0;
			if (profilerFindSource(provider == "svu" ? L"sVU1rec" : L"mVU1rec", base, size))
				if (FILE* out = std::fopen(argv[5] + 5, "wb"))
				{
					std::fwrite(base, 1, std::min<uint32_t>(size, 65536), out);
					std::fclose(out);
					std::printf("code at %p\n", base);
				}
		}
		return 0;
	}
	report("transform", transformProgram(), runs, rounds);
	report("EFU arithmetic", efuArithmeticProgram(), runs, rounds);
	report("EFU series", efuSeriesProgram(), runs, rounds);
	report("busy program", busyProgram(), runs, rounds);
	return 0;
}
