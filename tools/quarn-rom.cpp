// quarn-rom: lays out a test ROM image around reset code, or lists the ROM directory of an image.
//
//   quarn-rom --reset CODE.bin --version RECORD [--ee-program EE.elf] [--iop-program IOP.elf]
//             --output IMAGE.rom
//   quarn-rom --list IMAGE.rom
//
// The programs go into entries of their own ("EEPROG", "IOPPROG"), which the bundled reset code
// loads and starts on the EE and on the IOP.
#include "RomImage.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
int Usage()
{
	std::fprintf(stderr,
		"usage: quarn-rom --reset CODE.bin --version RECORD [--ee-program EE.elf] [--iop-program IOP.elf]\n"
		"                 --output IMAGE.rom\n"
		"       quarn-rom --list IMAGE.rom\n"
		"RECORD is the 14-character version record, e.g. 0100XD20261221\n"
		"(major, minor, region letter, type letter, year, month, day).\n");
	return 2;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw RomImage::Error("cannot open '" + path + "'");
	std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	if (in.bad())
		throw RomImage::Error("cannot read '" + path + "'");
	return data;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
	out.close();
	if (!out)
		throw RomImage::Error("cannot write '" + path + "'");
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
	std::string reset, version, output, list, eeProgram, iopProgram;
	for (int i = 1; i < argc; i++)
	{
		const std::string arg = argv[i];
		std::string* value = arg == "--reset" ? &reset : arg == "--version" ? &version :
		                     arg == "--output" ? &output : arg == "--list" ? &list :
		                     arg == "--ee-program" ? &eeProgram : arg == "--iop-program" ? &iopProgram : nullptr;
		if (!value || i + 1 >= argc)
			return Usage();
		*value = argv[++i];
	}

	try
	{
		if (!list.empty() && reset.empty() && version.empty() && output.empty() && eeProgram.empty() && iopProgram.empty())
			List(list);
		else if (list.empty() && !reset.empty() && !version.empty() && !output.empty())
		{
			std::vector<RomImage::ExtraEntry> programs;
			if (!eeProgram.empty())
				programs.push_back({RomImage::EeProgramEntry, ReadProgram(eeProgram)});
			if (!iopProgram.empty())
				programs.push_back({RomImage::IopProgramEntry, ReadProgram(iopProgram)});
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
