// ROM images with the console's ROM directory.
#include "RomImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace RomImage
{
namespace
{
// The mask works because EntrySize is a power of two: 0 stays 0, 1 becomes 16, 16 stays 16.
uint64_t AlignEntry(uint64_t size)
{
	return (size + EntrySize - 1) & ~uint64_t(EntrySize - 1);
}

// Relies on a zeroed image for the padding. A name of 10 characters fills its field without a NUL,
// so readers must stop at NameSize.
void PutEntry(std::vector<uint8_t>& image, size_t at, const char* name, uint32_t size)
{
	std::memcpy(&image[at], name, std::strlen(name));
	for (int i = 0; i < 4; i++)
		image[at + 12 + i] = uint8_t(size >> (8 * i));
}

// Assembled byte by byte, so neither host byte order nor alignment matters.
uint32_t GetSize(const uint8_t* entry)
{
	return uint32_t(entry[12]) | uint32_t(entry[13]) << 8 | uint32_t(entry[14]) << 16 | uint32_t(entry[15]) << 24;
}

// Stops at a NUL or after 10 bytes. Bytes outside printable ASCII become '?', so a damaged name
// can still be shown.
std::string GetName(const uint8_t* entry)
{
	std::string name;
	for (size_t i = 0; i < NameSize && entry[i] != 0; i++)
		name += (entry[i] >= 0x20 && entry[i] < 0x7f) ? char(entry[i]) : '?';
	return name;
}

// Indexes text unchecked: callers make sure that it holds at + count characters.
bool IsDigits(const std::string& text, size_t at, size_t count)
{
	for (size_t i = at; i < at + count; i++)
		if (text[i] < '0' || text[i] > '9')
			return false;
	return true;
}

// Valid only after IsDigits has accepted both positions.
unsigned TwoDigits(const std::string& text, size_t at)
{
	return unsigned(text[at] - '0') * 10 + unsigned(text[at + 1] - '0');
}
} // namespace

// An unknown letter is no error and is returned as its own name.
std::string RegionName(char letter)
{
	switch (letter)
	{
		case 'A': return "USA";
		case 'C': return "China";
		case 'E': return "Europe";
		case 'H': return "HK";
		case 'J': return "Japan";
		case 'P': return "Free";
		case 'T': return "T10K";
		case 'X': return "Test";
		default: return std::string(1, letter);
	}
}

std::string TypeName(char letter)
{
	if (letter == 'C')
		return "Console";
	if (letter == 'D')
		return "Devel";
	return "";
}

void CheckVersionRecord(const std::string& record)
{
	// The length comes first because the digit checks index up to character 13.
	if (record.size() != VersionRecordSize)
		throw Error("version record must be 14 characters, not " + std::to_string(record.size()));
	if (!IsDigits(record, 0, 4) || !IsDigits(record, 6, 8))
		throw Error("version record '" + record + "' needs digits for the version (0-3) and the date (6-13)");
	// The digit checks leave only characters 4 and 5, the region and type letters, for this loop
	// to judge. Where char is signed, bytes from 0x80 up are negative and fail the first
	// comparison.
	for (char c : record)
		if (c < 0x20 || c >= 0x7f)
			throw Error("version record must be printable ASCII");
}

std::vector<uint8_t> Build(const std::vector<uint8_t>& resetCode, const std::string& versionRecord,
	const std::vector<ExtraEntry>& extra)
{
	CheckVersionRecord(versionRecord);
	if (resetCode.empty())
		throw Error("reset code is empty");
	for (const ExtraEntry& e : extra)
	{
		if (e.name.empty() || e.name.size() > NameSize)
			throw Error("entry name '" + e.name + "' must have 1 to 10 characters");
		if (e.data.empty())
			throw Error("entry " + e.name + " has no data");
	}

	const size_t entries = 4 + extra.size(); // RESET, ROMDIR, ROMVER, extras, terminator
	// With 8 bytes of code and two extra entries the directory starts at 16, the version record at
	// 112 and the first extra data at 128.
	const uint64_t directoryAt = AlignEntry(resetCode.size());
	const uint64_t versionAt = directoryAt + entries * EntrySize;
	uint64_t end = versionAt + AlignEntry(VersionRecordSize);
	std::vector<uint64_t> extraAt;
	for (const ExtraEntry& e : extra)
	{
		// The image stores no offsets: a reader adds up the rounded sizes in directory order. The
		// data must therefore be placed in the order of the entries, with the same rounding.
		extraAt.push_back(end);
		end += AlignEntry(e.data.size());
	}
	// Checked before anything is written, so the copies below stay inside the image. An end of
	// exactly 4 MB still fits.
	if (end > ImageSize)
		throw Error("reset code of " + std::to_string(resetCode.size()) + " bytes and the entries' data (" +
			std::to_string(end) + " bytes in all) do not fit in the 4 MB image");

	// The zero fill also serves as the padding and the terminator, which is not written
	// separately.
	std::vector<uint8_t> image(ImageSize, 0);
	std::memcpy(image.data(), resetCode.data(), resetCode.size());
	PutEntry(image, directoryAt + 0 * EntrySize, "RESET", uint32_t(resetCode.size()));
	PutEntry(image, directoryAt + 1 * EntrySize, "ROMDIR", uint32_t(entries * EntrySize));
	PutEntry(image, directoryAt + 2 * EntrySize, "ROMVER", uint32_t(VersionRecordSize));
	std::memcpy(&image[versionAt], versionRecord.data(), VersionRecordSize);
	for (size_t i = 0; i < extra.size(); i++)
	{
		PutEntry(image, directoryAt + (3 + i) * EntrySize, extra[i].name.c_str(), uint32_t(extra[i].data.size()));
		std::memcpy(&image[extraAt[i]], extra[i].data.data(), extra[i].data.size());
	}
	return image;
}

Directory ReadDirectory(const uint8_t* image, size_t length)
{
	Directory dir;
	// A tail shorter than an entry is not searched. Below 16 bytes the count is 0, and the image
	// is refused without being read.
	const size_t searchable = std::min(length / EntrySize, MaxSearchEntries);
	// Steps by whole entries, so "RESET" off the 16-byte grid is missed. Only the first five bytes
	// are compared.
	size_t index = 0;
	while (index < searchable && std::memcmp(image + index * EntrySize, "RESET", 5) != 0)
		index++;
	if (index == searchable)
		throw Error("BIOS version check failed: 'RESET' tag could not be found.");
	dir.position = uint64_t(index) * EntrySize;

	bool haveVersion = false;
	// Data offsets count from the start of the image, not from the directory.
	uint64_t offset = 0;
	uint64_t at = dir.position;
	for (;;)
	{
		// Checked before each entry is read. It also ends the walk when no terminator comes.
		if (at + EntrySize > length)
			throw Error("ROM directory runs past the end of the image");
		const uint8_t* entry = image + at;
		const uint32_t size = GetSize(entry);
		if (entry[0] == 0)
		{
			// The terminator's size modulo 16 counts towards the image, less one entry.
			const int64_t expected = int64_t(offset) + int64_t(size % EntrySize) - int64_t(EntrySize);
			// When all entries have size 0 the sum can fall to -16, hence the signed arithmetic
			// and the clamp.
			dir.expectedSize = expected > 0 ? uint64_t(expected) : 0;
			break;
		}
		DirEntry e{GetName(entry), size, offset};
		if (e.name == "ROMVER")
		{
			// Only this entry's data are read, so only they must lie within the length. Others may
			// lie beyond it, as in a short dump.
			if (offset + VersionRecordSize > length)
				throw Error("ROMVER data lies past the end of the image");
			dir.versionRecord.assign(reinterpret_cast<const char*>(image + offset), VersionRecordSize);
			haveVersion = true;
		}
		dir.entries.push_back(e);
		// Added after the entry is stored, so its offset excludes its own size.
		offset += AlignEntry(size);
		at += EntrySize;
	}
	if (!haveVersion)
		throw Error("BIOS version check failed: 'ROMDIR' tag could not be found.");

	const std::string& v = dir.versionRecord;
	if (!IsDigits(v, 0, 4))
		throw Error("ROMVER record '" + v + "' has no decimal version");
	dir.version = TwoDigits(v, 0) * 256 + TwoDigits(v, 2);
	dir.region = RegionName(v[4]);
	char line[128];
	// The record holds year, month, day, and the arguments reorder them: 20020305 prints as
	// 05/03/2002.
	std::snprintf(line, sizeof(line), "%-7s v%s.%s(%c%c/%c%c/%c%c%c%c)  %s", dir.region.c_str(),
		v.substr(0, 2).c_str(), v.substr(2, 2).c_str(), v[12], v[13], v[10], v[11], v[6], v[7], v[8], v[9],
		TypeName(v[5]).c_str());
	dir.description = line;
	if (length < dir.expectedSize)
	{
		// The divisor cannot be 0 here, since it is greater than length. Multiplying first keeps
		// the fraction until the division rounds down: a third of the size gives 33.
		std::snprintf(line, sizeof(line), " %d%%", int(uint64_t(length) * 100 / dir.expectedSize));
		dir.description += line;
	}
	return dir;
}
} // namespace RomImage
