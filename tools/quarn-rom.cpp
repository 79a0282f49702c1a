// quarn-rom: lays out a test ROM image around reset code, or lists the ROM directory of an image.
//
//   quarn-rom --reset CODE.bin --version RECORD [--ee-program EE.elf] [--iop-program IOP.elf]
//             [--eeload EELOAD.elf] [--fileio FILEIO.elf] --output IMAGE.rom
//   quarn-rom --list IMAGE.rom
//
// The programs go into entries of their own ("EEPROG", "IOPPROG"), which the bundled reset code
// loads and starts on the EE and on the IOP; with "EELOAD" the EE starts that loader, which goes
// on to "EEPROG" or to the ELF file fast boot names, read through "FILEIO" on the IOP.
#include "RomImage.h"

#include "Utilities/PlatformLayer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The usage: asked for (--help, -h) on standard output with status 0, else on standard error with 2.
int Usage(bool asked = false)
{
	std::fprintf(asked ? stdout : stderr,
		"usage: quarn-rom --reset CODE.bin --version RECORD [--ee-program EE.elf] [--iop-program IOP.elf]\n"
		"                 [--eeload EELOAD.elf] [--fileio FILEIO.elf] --output IMAGE.rom\n"
		"       quarn-rom --list IMAGE.rom\n"
		"RECORD is the 14-character version record, e.g. 0100XD20261221\n"
		"(major, minor, region letter, type letter, year, month, day).\n");
	return asked ? 0 : 2;
}

// A ROM and its reset code fit the console's 4 MB ROM.
constexpr size_t MaxInputBytes = 0x400000;

// Regular files only: a folder, FIFO or device is refused rather than read for ever.
std::vector<uint8_t> ReadFile(const std::string& path)
{
	std::vector<uint8_t> data;
	std::string error;
	if (!HostSys::ReadRegularFile(path, MaxInputBytes, data, error))
		throw RomImage::Error(error);
	if (data.empty())
		throw RomImage::Error("'" + path + "' is empty");
	return data;
}

// Through a temporary file and a rename: a failed write keeps the previous image.
void WriteFile(const std::string& path, const std::vector<uint8_t>& data)
{
	std::string error;
	if (!HostSys::ReplaceFile(path, data, error))
		throw RomImage::Error(error);
}

// An embedded program: a 32-bit little-endian MIPS ELF file.
std::vector<uint8_t> ReadProgram(const std::string& path)
{
	std::vector<uint8_t> elf = ReadFile(path);
	if (elf.size() < 52 || std::memcmp(elf.data(), "\x7f" "ELF", 4) != 0 || elf[4] != 1 || elf[5] != 1 || elf[18] != 8)
		throw RomImage::Error("'" + path + "' is not a 32-bit little-endian MIPS ELF file");
	return elf;
}

void List(const std::string& path)
{
	const std::vector<uint8_t> image = ReadFile(path);
	const RomImage::Directory dir = RomImage::ReadDirectory(image.data(), image.size());
	std::printf("ROM image %s: %zu bytes, directory at 0x%08" PRIx64 "\n", path.c_str(), image.size(), dir.position);
	std::printf("  %-10s %10s %10s\n", "name", "size", "offset");
	for (const RomImage::DirEntry& e : dir.entries)
		std::printf("  %-10s %10" PRIu32 " 0x%08" PRIx64 "\n", e.name.c_str(), e.size, e.offset);
	std::printf("Version record: %s (version %u.%u, region %s)\n", dir.versionRecord.c_str(), dir.version / 256,
		dir.version % 256, dir.region.c_str());
	std::printf("Description: %s\n", dir.description.c_str());
}
} // namespace

int main(int argc, char** argv)
{
	std::string reset, version, output, list, eeProgram, iopProgram, eeload, fileio;
	for (int i = 1; i < argc; i++)
	{
		const std::string arg = argv[i];
		if (arg == "--help" || arg == "-h")
			return Usage(true);
		std::string* value = arg == "--reset" ? &reset : arg == "--version" ? &version :
		                     arg == "--output" ? &output : arg == "--list" ? &list :
		                     arg == "--ee-program" ? &eeProgram : arg == "--iop-program" ? &iopProgram :
		                     arg == "--eeload" ? &eeload : arg == "--fileio" ? &fileio : nullptr;
		if (!value || i + 1 >= argc)
			return Usage();
		*value = argv[++i];
	}

	try
	{
		if (!list.empty() && reset.empty() && version.empty() && output.empty() && eeProgram.empty() && iopProgram.empty() &&
			eeload.empty() && fileio.empty())
			List(list);
		else if (list.empty() && !reset.empty() && !version.empty() && !output.empty())
		{
			std::vector<RomImage::ExtraEntry> programs;
			const std::pair<const char*, const std::string*> entries[] = {{RomImage::EeProgramEntry, &eeProgram},
				{RomImage::IopProgramEntry, &iopProgram}, {RomImage::EeloadEntry, &eeload},
				{RomImage::FileioEntry, &fileio}};
			for (const auto& [name, path] : entries)
				if (!path->empty())
					programs.push_back({name, ReadProgram(*path)});
			WriteFile(output, RomImage::Build(ReadFile(reset), version, programs));
		}
		else
			return Usage();
	}
	catch (const RomImage::Error& e)
	{
		std::fprintf(stderr, "quarn-rom: %s\n", e.what());
		return 1;
	}
	return 0;
}
