// The zip writer: stored and deflated members whose pieces were compressed apart, read back by
// Info-ZIP's unzip (CRCs tested, bytes compared) for piece sizes from one byte to the whole member.
#include "TestSupport/Files.h"
#include "TestSupport/Process.h"

#include "System/ZipWriter.h"

#include <gtest/gtest.h>

#include <wx/wfstream.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Text-like bytes with repeats near and far (matches across every piece boundary) and noise.
std::vector<uint8_t> sample(size_t size)
{
	std::vector<uint8_t> bytes(size);
	uint32_t x = 12345;
	for (size_t i = 0; i < size; i++)
	{
		x = x * 1103515245u + 12345u;
		bytes[i] = (x >> 28) < 12 && i >= 5000 ? bytes[i - 1 - (x >> 8) % 5000] : uint8_t('a' + (x >> 24) % 26);
	}
	return bytes;
}

TEST(ZipWriter, PiecesCompressedApartReadBackAsOneMember)
{
	TempFolder folder;
	const std::vector<uint8_t> all = sample(300000);
	const std::pair<uint32_t, uint32_t> cases[] = {// member bytes, piece bytes
		{4000, 1}, {30000, 7}, {300000, 32768}, {300000, 40000}, {300000, 299999}, {300000, 300000}, {300000, 409600}};
	for (const auto& [size, piece] : cases)
	{
		const std::vector<uint8_t> data(all.begin(), all.begin() + size);
		const std::string original = folder.File("original.bin"), zip = folder.File("pieces.zip");
		ASSERT_TRUE(writeFileBytes(original, data));
		uint32_t pieces = 0;
		{
			wxFFileOutputStream out(wxString::FromUTF8(zip.c_str()));
			ZipWriter writer(out);
			const uint8_t word[4] = {1, 2, 3, 4};
			ASSERT_TRUE(writer.AddStored(L"first.id", word, 4));
			ASSERT_TRUE(writer.AddDeflated(L"data.bin", data.data(), size, piece, [&] { pieces++; }));
			ASSERT_TRUE(writer.Close());
		}
		EXPECT_EQ(pieces, (size + piece - 1) / piece) << piece;
		EXPECT_EQ(std::system(("unzip -tq " + shellQuote(zip) + " >/dev/null").c_str()), 0) << piece;
		EXPECT_EQ(commandOutput("unzip -Z1 " + shellQuote(zip) + " | tr '\\n' '|'"), "first.id|data.bin|") << piece;
		EXPECT_EQ(commandOutput("unzip -p " + shellQuote(zip) + " data.bin | cmp - " + shellQuote(original) + " && echo same"),
			"same\n")
			<< piece;
		EXPECT_EQ(commandOutput("unzip -p " + shellQuote(zip) + " first.id | od -An -tx1 | tr -d ' \\n'"), "01020304");
	}
}

TEST(ZipWriter, AFailedWriteFailsTheMemberAndEverythingAfter)
{
	wxFFileOutputStream out(L"/dev/full");
	ZipWriter writer(out);
	const std::vector<uint8_t> data = sample(200000);
	EXPECT_FALSE(writer.AddDeflated(L"data.bin", data.data(), uint32_t(data.size()), 65536) && writer.Close() &&
		out.Close());
	EXPECT_FALSE(writer.AddStored(L"late.id", data.data(), 4));
}
} // namespace
