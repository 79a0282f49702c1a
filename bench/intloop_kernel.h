/* The workload of the integer benchmark, shared by the guest program and the native build that
   the recompiler benchmark compares with: a linear congruential generator folded into a checksum. */
static inline unsigned int intloopChecksum(unsigned int iterations)
{
	unsigned int a = 1, sum = 0;
	for (unsigned int i = 0; i < iterations; i++)
	{
		a = a * 1103515245u + 12345u;
		sum ^= (a >> 7) + i;
		if (sum & 0x80000000u)
			sum = (sum << 1) | 1;
	}
	return sum;
}
