// Paths of the stand-in plugins and their test variants, GIF packet builders and the fixture that
// loads every stand-in into the plugin manager with a call log.
#pragma once

#include "System/PluginManager.h"

#include "TestSupport/Files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace PluginTest
{
// Our stand-in of the kind ("GSstandin.so" ...), or a variant ("GSnovsync.so" ...).
std::string standInPath(int32_t kind);
std::string variantPath(const std::string& name);
wxString wx(const std::string& s);

// Quadwords of a GIF packet, 64 bits at a time.
struct GifPacket
{
	std::vector<uint64_t> words;
	void Tag(uint32_t nloop, uint32_t flg, uint32_t nreg, uint64_t regs, bool eop = true);
	void AD(uint32_t reg, uint64_t value);
	void Raw(uint64_t lo, uint64_t hi);
	// Image bytes, padded to whole quadwords (the tag's NLOOP counts them).
	void Bytes(const std::vector<uint8_t>& bytes);
	const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(words.data()); }
	uint32_t Qwc() const { return static_cast<uint32_t>(words.size() / 2); }
};

// Every stand-in loaded from the build's plugins folder; lines the stand-ins log go to a file.
class StandInFixture : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
	std::vector<std::string> TakeLog();
	void LoadAll();

	TempFolder temp;
	std::string logFile;
	std::string discImage;
};
}
