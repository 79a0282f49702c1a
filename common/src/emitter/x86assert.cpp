// Forwards failed emitter checks to the assertion handler.
#include "emitter/x86assert.h"

#include <cstdio>
#include <cstdlib>

void x86AssertionFailed(const char* file, int line, const char* function, const char* condition, const char* message)
{
	std::fprintf(stderr, "%s(%d) : assertion failed:\n    Function:  %s\n    Condition: %s\n    Message:   %s\n", file,
		line, function, condition, message);
	std::abort();
}
