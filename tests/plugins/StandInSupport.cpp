/*
 * Builds what the plugin tests feed in and read back. SetUp writes a small disc image and
 * publishes its path and the log's path through environment variables, a test then calls LoadAll
 * itself, and TakeLog drains the log. GifPacket appends to one word list, two words per quadword.
 */
#include "StandInSupport.h"

#include "cdvd/CdvdApi.h"
#include "gs/MtgsThread.h"
#include "sio/SioOptions.h"

#include "TestSupport/Process.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace PluginTest
{
std::string standInPath(int32_t kind)
{
	return std::string(QN_STANDIN_DIR) + "/" + pluginShortName(kind) + "standin.so";
}

std::string variantPath(const std::string& name)
{
	return std::string(QN_VARIANT_DIR) + "/" + name + ".so";
}

wxString wx(const std::string& s)
{
	return wxString::FromUTF8(s.c_str());
}

void GifPacket::Tag(uint32_t nloop, uint32_t flg, uint32_t nreg, uint64_t regs, bool eop)
{
	// NLOOP is not masked, so it must stay below 0x8000 or it spills into EOP at bit 15. An nreg
	// of 16 is stored as 0, which the GIF reads as 16. Tag(2, 0, 1, 0xE) gives 0x1000000000008002.
	words.push_back(uint64_t(nloop) | (uint64_t(eop) << 15) | (uint64_t(flg) << 58) | (uint64_t(nreg & 15) << 60));
	words.push_back(regs);
}

// The value fills the low half and the register number the high half, the reverse of the argument
// order.
void GifPacket::AD(uint32_t reg, uint64_t value)
{
	Raw(value, reg);
}

void GifPacket::Raw(uint64_t lo, uint64_t hi)
{
	words.push_back(lo);
	words.push_back(hi);
}

void GifPacket::Bytes(const std::vector<uint8_t>& bytes)
{
	std::vector<uint8_t> padded = bytes;
	// Rounds up to 16: 20 bytes become 32, thus four words, and an empty input adds none.
	padded.resize((padded.size() + 15) & ~size_t(15), 0);
	for (size_t i = 0; i < padded.size(); i += 8)
	{
		uint64_t w;
		std::memcpy(&w, &padded[i], 8);
		words.push_back(w);
	}
}

void StandInFixture::SetUp()
{
	ASSERT_FALSE(temp.path.empty());
	logFile = temp.File("calls.log");
	discImage = temp.File("disc.iso");
	// A small PS2 disc made by genisoimage.
	const std::string tree = temp.File("tree");
	::mkdir(tree.c_str(), 0755);
	const std::string cnf = "BOOT2 = cdrom0:\\SLUS_123.45;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n";
	ASSERT_TRUE(writeFileBytes(tree + "/SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())));
	std::vector<uint8_t> data(40000);
	// 7 * 2048 is a multiple of 256, so without i / 2048 every 2048-byte sector would hold the
	// same bytes.
	for (size_t i = 0; i < data.size(); i++)
		data[i] = static_cast<uint8_t>(i * 7 + i / 2048);
	ASSERT_TRUE(writeFileBytes(tree + "/DATA.BIN", data));
	ASSERT_EQ(std::system(("genisoimage -quiet -o " + shellQuote(discImage) + " " + shellQuote(tree)).c_str()), 0);
	::setenv("QUARN_STANDIN_LOG", logFile.c_str(), 1);
	::setenv("QUARN_STANDIN_CDVD_IMAGE", discImage.c_str(), 1);
	// No memory-card files from these tests.
	for (auto& slot : sioOptions.Mcd)
		slot.Enabled = false;
	cdvdSelectSource(CdvdSourcePlugin);
}

void StandInFixture::LoadAll()
{
	wxString paths[PluginKindCount];
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		paths[kind] = wx(standInPath(kind));
	ThePluginManager.Load(paths);
}

void StandInFixture::TearDown()
{
	ThePluginManager.Close();
	ThePluginManager.Shutdown();
	ThePluginManager.UnloadAll();
	cdvdSelectSource(CdvdSourceNoDisc);
	::unsetenv("QUARN_STANDIN_LOG");
	::unsetenv("QUARN_STANDIN_CDVD_IMAGE");
}

// Deletes the log after reading; a missing file yields an empty list.
std::vector<std::string> StandInFixture::TakeLog()
{
	std::vector<std::string> lines;
	std::ifstream in(logFile);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	in.close();
	std::remove(logFile.c_str());
	return lines;
}
}
