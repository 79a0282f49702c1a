/* Compute-bound integer guest program for the interpreter benchmark: a linear congruential
   generator folded into a checksum. The checksum is left in v0 at the BREAK. */
void _start(void) __attribute__((section(".text.start"), noreturn));

void _start(void)
{
	unsigned int a = 1, sum = 0;
	for (unsigned int i = 0; i < 3000000; i++)
	{
		a = a * 1103515245u + 12345u;
		sum ^= (a >> 7) + i;
		if (sum & 0x80000000u)
			sum = (sum << 1) | 1;
	}
	register unsigned int result __asm__("$2") = sum;
	__asm__ volatile("break" : : "r"(result));
	for (;;)
		;
}
