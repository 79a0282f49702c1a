// Scratch folder and file helpers of the memory-card tests, plus references made by the shell tools.
#pragma once

#include "TestSupport/Files.h"

#include <cstdint>
#include <cstdlib>
#include <string>

// A file of n bytes of 0xFF made by the shell tools, for cmp.
inline std::string makeFfReference(const TempFolder& folder, uint64_t n)
{
	const std::string ref = folder.File("reference.bin");
	std::system(("head -c " + std::to_string(n) + " /dev/zero | tr '\\000' '\\377' > '" + ref + "'").c_str());
	return ref;
}

inline bool filesEqual(const std::string& a, const std::string& b)
{
	return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}
