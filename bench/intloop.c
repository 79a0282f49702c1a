/* Compute-bound integer guest program for the interpreter benchmark: a linear congruential
   generator folded into a checksum. The checksum is left in v0 at the BREAK. */
#include "intloop_kernel.h"

void _start(void) __attribute__((section(".text.start"), noreturn));

void _start(void)
{
	register unsigned int result __asm__("$2") = intloopChecksum(3000000);
	__asm__ volatile("break" : : "r"(result));
	for (;;)
		;
}
