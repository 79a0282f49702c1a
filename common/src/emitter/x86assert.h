// Consistency checks of the emitter: a failed check goes to the library's assertion handler.
#pragma once

[[gnu::cold]] void x86AssertionFailed(const char* file, int line, const char* function, const char* condition,
	const char* message);

#define x86Assert(cond, message) \
	((cond) ? (void)0 : x86AssertionFailed(__FILE__, __LINE__, __func__, #cond, message))
