/* Host side of the benchmark workload, compiled on its own (without link-time optimisation) so
   the baseline is the same code in every build. Its start is aligned to a cache line so that the
   loop's placement, and with it the baseline's time, stays the same whatever the rest of the
   program links around it (placements 16 bytes apart differ by up to half the time). */
#include "Workload.h"

static unsigned table[QUARN_BENCH_WORDS];

__attribute__((noinline, aligned(64))) unsigned quarnBenchNative(unsigned rounds)
{
	return quarnBenchWorkload(table, rounds);
}
