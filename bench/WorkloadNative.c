/* Host side of the benchmark workload, compiled on its own (without link-time optimisation) so
   the baseline is the same code in every build. */
#include "Workload.h"

static unsigned table[QUARN_BENCH_WORDS];

__attribute__((noinline)) unsigned quarnBenchNative(unsigned rounds)
{
	return quarnBenchWorkload(table, rounds);
}
