// A number from the environment for a longer local run of a random test (a count, a seed), or
// the test's own when the variable is not set.
#pragma once

#include <cstdint>
#include <cstdlib>

inline uint32_t testEnvNumber(const char* name, uint32_t fallback)
{
	const char* value = std::getenv(name);
	return value ? uint32_t(std::strtoul(value, nullptr, 0)) : fallback;
}
