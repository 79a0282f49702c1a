// Scratch folder and file helpers of the memory-card tests, references made by the shell tools and
// the settings fixture the tests start from.
#pragma once

#include "TestSupport/Files.h"

#include "System/Base/Config.h"
#include "sio/SioOptions.h"

#include <gtest/gtest.h>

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

// Fresh options with the cards in a scratch folder and ejection off (a test turns it on where it
// checks it); the host options come back afterwards.
class McdSettingsTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		saved = sioOptions;
		sioOptions = SioHostOptions();
		g_emuConfig = QuarnConfig();
		g_emuConfig.McdEnableEjection = 0;
		sioOptions.McdFolder = folder.path;
	}
	void TearDown() override { sioOptions = saved; }

	TempFolder folder;
	SioHostOptions saved;
};
