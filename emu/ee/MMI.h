// Helpers shared by the R5900 divide instructions (DIV/DIVU in pipeline 0, DIV1/DIVU1, the
// parallel divides). The routines themselves are declared with the instruction records.
#pragma once

#include <cstdint>

struct MmiQuotient
{
	uint32_t quotient;
	uint32_t remainder;
};

// Signed 32-bit divide with the R5900's results for -2^31 / -1 (quotient 0x80000000, remainder 0)
// and for a zero divisor (quotient 1 for a negative dividend, else -1; remainder the dividend).
MmiQuotient mmiDivideSigned(uint32_t n, uint32_t d);
// Unsigned 32-bit divide; a zero divisor gives quotient 0xFFFFFFFF and the dividend as remainder.
MmiQuotient mmiDivideUnsigned(uint32_t n, uint32_t d);
