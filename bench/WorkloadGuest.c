/* Guest side of the benchmark workload, called by WorkloadStart.S with a stack; returns the
   checksum, which the start code leaves in v0 at its BREAK. */
#include "Workload.h"

#ifdef QUARN_BENCH_TABLE_OWN_PAGE
/* On a page of its own: the stores never touch a page that holds compiled code. */
static unsigned table[QUARN_BENCH_WORDS] __attribute__((aligned(4096)));
#else
/* Right after the code, in its page: a recompiler sees stores into a page of compiled code. */
static unsigned table[QUARN_BENCH_WORDS];
#endif

/* rounds: a0 as the program starts; 0 (a fresh processor) runs QUARN_BENCH_ROUNDS. */
unsigned benchMain(unsigned rounds)
{
	return quarnBenchWorkload(table, rounds ? rounds : QUARN_BENCH_ROUNDS);
}
