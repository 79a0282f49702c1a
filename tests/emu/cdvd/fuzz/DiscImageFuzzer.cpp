// Fuzz target of the disc-image detection and the ISO 9660 reader. Input: one selector byte,
// then the image's sectors from LSN 16 on. Selectors 0-9 wrap the sectors in one of the image
// layouts (block size and data offset), with 16 zero sectors in front; 10 takes the rest of the
// input as the image file as it is (block dumps, odd layouts).
#include "cdvd/CdvdApi.h"
#include "cdvd/IsoFileSystem.h"
#include "cdvd/IsoReaders.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
// Shape of an image file: the bytes stored per sector, and a data offset that adds zero bytes in
// front when positive or cuts bytes off the front when negative.
struct Layout
{
	uint32_t blockSize;
	int32_t dataOffset;
};
const Layout layouts[10] = {{2048, 0}, {2336, 0}, {2352, 0}, {2448, 0}, {2048, 307200}, {2352, 307200}, {2448, 307200},
	{2048, -8}, {2352, -8}, {2448, -8}};

// The process id keeps parallel fuzzing processes apart; within one process every input reuses the
// same file. An unset or empty TMPDIR falls back to /tmp.
std::string imagePath()
{
	const char* tmp = getenv("TMPDIR");
	return std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-disc-fuzz-" + std::to_string(getpid()) + ".bin";
}

// Needs at least one byte, which the caller checks. The selector is taken modulo 11, so 25 picks
// layout 3 and 21 picks the raw form.
std::vector<uint8_t> buildImage(const uint8_t* data, size_t size)
{
	const uint8_t selector = data[0] % 11;
	data++;
	size--;
	if (selector == 10)
		return std::vector<uint8_t>(data, data + size);
	const Layout layout = layouts[selector];
	// User data follows an 8-byte subheader in 2336-byte blocks, and 12 sync, 4 header and 8
	// subheader bytes in the larger ones.
	const uint32_t userAt = layout.blockSize == 2048 ? 0 : layout.blockSize == 2336 ? 8 : 24;
	// Rounds up: 2049 bytes need 2 sectors, 18 in all. Each sector from 16 on thus has at least
	// one input byte, so size - from below cannot underflow, and a short last sector keeps its
	// zero padding.
	const size_t sectors = 16 + (size + 2047) / 2048;
	std::vector<uint8_t> image(layout.dataOffset > 0 ? layout.dataOffset : 0, 0);
	for (size_t n = 0; n < sectors; ++n)
	{
		std::vector<uint8_t> block(layout.blockSize, 0);
		if (n >= 16)
		{
			const size_t from = (n - 16) * 2048;
			std::memcpy(&block[userAt], data + from, std::min<size_t>(2048, size - from));
		}
		image.insert(image.end(), block.begin(), block.end());
	}
	if (layout.dataOffset < 0)
		image.erase(image.begin(), image.begin() + std::min<size_t>(image.size(), -layout.dataOffset));
	return image;
}

// The budget is shared by the whole recursion and bounds the total number of entries visited,
// while depth bounds the nesting. An inner call can use it up before the outer loop decrements it
// once more, hence the test for > 0.
void walk(SectorSource& source, const IsoFileSystem& fs, int depth, int& budget)
{
	for (size_t i = 0; i < fs.GetEntryCount() && budget > 0; ++i, --budget)
	{
		const IsoEntryInfo& entry = fs.GetEntry(i);
		// Caught per entry, so one malformed entry does not end the walk of its siblings.
		try
		{
			if (entry.IsDirectory())
			{
				// The names "." and ".." lead back to directories already being walked.
				if (depth < 4 && entry.name != L"." && entry.name != L"..")
					walk(source, IsoFileSystem(source, entry), depth + 1, budget);
				continue;
			}
			IsoFsFileReader reader(source, entry);
			uint8_t buffer[4096];
			reader.Read(buffer, sizeof(buffer));
			reader.ReadLine();
		}
		catch (Exception::BaseException&)
		{
		}
	}
}

void silence(const wxString&) {}
void silenceColour(ConsoleColour) {}
void silenceNewline() {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static bool quiet = [] {
		static const ConsoleWriter none = {silence, silence, silenceColour, silence, silenceNewline, silence, 0};
		consoleSetWriter(none);
		return true;
	}();
	(void)quiet;
	// Rejects empty input before the selector byte is read, and caps the rest at 1 MiB.
	if (size < 1 || size > (1u << 20))
		return 0;

	const std::vector<uint8_t> image = buildImage(data, size);
	const std::string path = imagePath();
	FILE* f = fopen(path.c_str(), "wb");
	if (!f)
		return 0;
	fwrite(image.data(), 1, image.size(), f);
	fclose(f);

	isoImage.Test(wxString::FromUTF8(path));
	cdvdSelectSource(CdvdSourceIso);
	cdvdSetSourceFile(wxString::FromUTF8(path));
	try
	{
		if (cdvdOpenSource())
		{
			const CdvdApi& api = cdvdActive();
			uint8_t toc[2048];
			api.getTOC(toc);
			int32_t arrangement = 0;
			uint32_t layer1 = 0;
			api.getDualInfo(&arrangement, &layer1);
			uint8_t sector[2368];
			// Covers the start, the volume descriptors, the largest LSN and the block count taken
			// from the opened image.
			for (uint32_t lsn : {0u, 16u, 17u, 0xFFFFFFFFu, isoImage.GetBlockCount()})
			{
				for (int mode = 0; mode <= 4; ++mode)
				{
					// The buffer is fetched only when the request was accepted.
					if (cdvdReadTrackAsync(lsn, mode) == 0)
						cdvdGetSectorBuffer(sector, sizeof(sector));
					api.readSector(sector, lsn, mode);
				}
			}
			cdvdSectorSize = 2048;
			CdvdSectorSource source;
			IsoFileSystem fs(source);
			int budget = 256;
			walk(source, fs, 0, budget);
		}
	}
	catch (Exception::BaseException&)
	{
	}
	// Placed after the catch, so it also runs when opening or walking threw, and the next input in
	// this process starts without a disc.
	cdvdCloseSource();
	cdvdSelectSource(CdvdSourceNoDisc);
	unlink(path.c_str());
	return 0;
}
