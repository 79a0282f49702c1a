// The checks the front end makes on BIOS images and ELF files.
#include "System/BootFiles.h"

#include "ee/ElfImage.h"
#include "memory/BiosImage.h"
#include "memory/Memory.h"

bool sysIsBiosFile(const wxString& name, wxString& description)
{
	return BiosImage::IsValidFile(name, description);
}

const Exception::BadStream* sysBiosLoadFailure(const Exception::RuntimeError& ex)
{
	return dynamic_cast<const Exception::BiosLoadFailed*>(&ex);
}

SysElfEntry sysReadElfEntry(const wxString& path, int64_t size)
{
	const ElfImage elf(path, size);
	return {elf.Entry(), elf.EntryInLoadableSegment()};
}

uint32_t sysEeMainRamBytes()
{
	return sizeof(EeMemoryBlock::mainRam);
}
