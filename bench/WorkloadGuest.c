/* Guest side of the benchmark workload, called by WorkloadStart.S with a stack; returns the
   checksum, which the start code leaves in v0 at its BREAK. */
#include "Workload.h"

static unsigned table[QUARN_BENCH_WORDS];

unsigned benchMain(void)
{
	return quarnBenchWorkload(table, QUARN_BENCH_ROUNDS);
}
