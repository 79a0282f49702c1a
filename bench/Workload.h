/* The benchmark's workload, compiled both for the guest (MIPS, by the guest tool chain) and for
   the host (in the benchmark itself): loops, loads and stores into a table, data-dependent
   branches and multiplies. */
#ifndef QUARN_BENCH_WORKLOAD_H
#define QUARN_BENCH_WORKLOAD_H

#define QUARN_BENCH_WORDS 1024u
#ifndef QUARN_BENCH_ROUNDS
#define QUARN_BENCH_ROUNDS 6000u
#endif

static inline __attribute__((always_inline)) unsigned quarnBenchWorkload(unsigned* table, unsigned rounds)
{
	unsigned a = 1, sum = 0;
	for (unsigned i = 0; i < QUARN_BENCH_WORDS; i++)
		table[i] = i * 2654435761u;
	for (unsigned r = 0; r < rounds; r++)
	{
		for (unsigned i = 0; i < QUARN_BENCH_WORDS; i++)
		{
			a = a * 1103515245u + 12345u;
			unsigned v = table[(a >> 8) & (QUARN_BENCH_WORDS - 1)];
			v = v * 33u + (a >> 16);
			table[i] = v;
			if (v & 0x100u)
				sum += v;
			else
				sum ^= v >> 3;
		}
	}
	return sum;
}

#endif
