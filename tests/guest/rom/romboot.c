/* The ROM directory and the ELF loader of the test ROM's reset code and EELOAD. */
#include "romboot.h"

/* Locates files in the ROM and loads ELF executables into RAM. The loader sees its input only
   through the read callback of an ElfFile, so romStartProgram can feed it a ROM entry through
   romRead while EELOAD feeds it a host file. elfLoad checks the headers, then runs elfSegments
   twice, first to check and then to copy, so a file that fails a check has written nothing to RAM. */
#define ROM ((const u8*)0xBFC00000)
#define ROM_BYTES 0x400000u
#define ENTRY_BYTES 16u
#define ELF_HEADER_BYTES 52u
#define PROGRAM_HEADER_BYTES 32u
#define PT_LOAD 1u

u32 rd16(const u8* p)
{
	return (u32)p[0] | (u32)p[1] << 8;
}

u32 rd32(const u8* p)
{
	return rd16(p) | rd16(p + 2) << 16;
}

/* The 10-byte NUL-padded name of a directory entry equals name. */
static int nameIs(const u8* entry, const char* name)
{
	u32 i;
	/* A name that fills all 10 bytes has no NUL and matches when the loop runs out. */
	for (i = 0; i < 10; i++)
	{
		if (entry[i] != (u8)name[i])
			return 0;
		if (name[i] == 0)
			return 1;
	}
	return 1;
}

/* The directory opens with "RESET". Tested letter by letter so that no "RESET" string lies in
 * this code's data, where a search at 16-byte steps could take it for the directory. */
static int isResetEntry(const u8* e)
{
	return e[0] == 'R' && e[1] == 'E' && e[2] == 'S' && e[3] == 'E' && e[4] == 'T' && e[5] == 0;
}

/* Entries store sizes but no positions: a file's offset is the sum of the padded sizes before it,
   counted from the start of the ROM. *size is written only on a match. Without a RESET entry the
   second loop does not run and the result is 0. */
const u8* romFindEntry(const char* name, u32* size)
{
	u32 at, offset = 0;
	for (at = 0; at < ROM_BYTES; at += ENTRY_BYTES)
		if (isResetEntry(ROM + at))
			break;
	for (; at < ROM_BYTES && ROM[at] != 0; at += ENTRY_BYTES)
	{
		const u32 bytes = rd32(ROM + at + 12);
		/* offset never exceeds ROM_BYTES here, thanks to the check at the loop's end, so the
		   subtraction cannot wrap. */
		if (bytes > ROM_BYTES - offset)
			return 0;
		if (nameIs(ROM + at, name))
		{
			*size = bytes;
			return ROM + offset;
		}
		/* Files are padded to 16 bytes: one of 0x25 bytes advances the offset by 0x30. */
		offset += (bytes + ENTRY_BYTES - 1) & ~(ENTRY_BYTES - 1);
		if (offset > ROM_BYTES)
			return 0;
	}
	return 0;
}

/* The physical address of a kuseg, kseg0 or kseg1 address; ~0 for kseg2 and above. */
static u32 physical(u32 address)
{
	if (address >= 0xC0000000u)
		return ~0u;
	/* 0x80100000 and 0xA0100000 both become 0x00100000, so the range checks treat the cached and
	   uncached views alike. */
	return address >= 0x80000000u ? address & 0x1FFFFFFFu : address;
}

/* Checks the loadable segments (copy == 0) or copies them (copy != 0); *entryInside is set when
 * the entry lies in one of them. */
static enum ElfResult elfSegments(const struct ElfFile* f, const u8* header, int copy, int* entryInside)
{
	const u32 entry = rd32(header + 24), phoff = rd32(header + 28);
	const u32 phentsize = rd16(header + 42), phnum = rd16(header + 44);
	u8 ph[PROGRAM_HEADER_BYTES];
	u32 i, b;
	for (i = 0; i < phnum; i++)
	{
		if (f->read(f->context, phoff + i * phentsize, ph, PROGRAM_HEADER_BYTES) < 0)
			return ElfReadFailed;
		const u32 offset = rd32(ph + 4), vaddr = rd32(ph + 8), filesz = rd32(ph + 16), memsz = rd32(ph + 20);
		const u32 start = physical(vaddr);
		volatile u8* dest = (volatile u8*)vaddr;
		if (rd32(ph) != PT_LOAD)
			continue;
		if (!copy)
		{
			/* The order matters: offset is known to be within the file before it is subtracted
			   from the size. */
			if (filesz > memsz || offset > f->size || filesz > f->size - offset)
				return ElfSegmentPastFile;
			if (start > f->ramBytes || memsz > f->ramBytes - start)
				return ElfSegmentOutsideRam;
			/* Both ranges exclude their end, so a segment ending exactly at keepStart passes. An
			   empty segment overlaps nothing. */
			if (memsz && start < f->keepEnd && start + memsz > f->keepStart)
				return ElfSegmentOutsideRam;
			/* One unsigned comparison covers both bounds. For vaddr 0x100000 and memsz 0x2000,
			   entry 0x101FFC gives 0x1FFC and is inside, while 0xFFFFC wraps to 0xFFFFFFFC and is
			   not. */
			if (entry - vaddr < memsz)
				*entryInside = 1;
			continue;
		}
		if (filesz && f->read(f->context, offset, dest, filesz) < 0)
			return ElfReadFailed;
		/* The part of the segment that the file does not supply is zeroed. */
		for (b = filesz; b < memsz; b++)
			dest[b] = 0;
	}
	return ElfOk;
}

/* *entry is set only once all checks have passed. A read that fails during the copy can still
   leave RAM partly written. */
enum ElfResult elfLoad(const struct ElfFile* f, u32* entry)
{
	u8 header[ELF_HEADER_BYTES];
	enum ElfResult result;
	int entryInside = 0;
	if (f->size < ELF_HEADER_BYTES)
		return ElfShort;
	if (f->read(f->context, 0, header, ELF_HEADER_BYTES) < 0)
		return ElfReadFailed;
	if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
		return ElfNotElf;
	/* ELFCLASS32, ELFDATA2LSB, ET_EXEC, EM_MIPS */
	if (header[4] != 1 || header[5] != 1 || rd16(header + 16) != 2 || rd16(header + 18) != 8)
		return ElfNotMipsExecutable;
	const u32 phoff = rd32(header + 28), phentsize = rd16(header + 42), phnum = rd16(header + 44);
	/* Testing phentsize first also rules out a division by zero. Larger entries are accepted,
	   since elfSegments steps by phentsize and reads the first 32 bytes of each. */
	if (phentsize < PROGRAM_HEADER_BYTES || phoff > f->size || phnum > (f->size - phoff) / phentsize)
		return ElfBadHeaders;
	result = elfSegments(f, header, 0, &entryInside);
	if (result != ElfOk)
		return result;
	if (!entryInside)
		return ElfEntryOutside;
	*entry = rd32(header + 24);
	return elfSegments(f, header, 1, &entryInside);
}

const char* elfResultText(enum ElfResult result)
{
	switch (result)
	{
		case ElfOk: return "loaded";
		case ElfShort: return "the file is shorter than an ELF header";
		case ElfNotElf: return "not an ELF file";
		case ElfNotMipsExecutable: return "not a 32-bit little-endian MIPS executable";
		case ElfBadHeaders: return "its program headers are malformed or lie past the end of the file";
		case ElfSegmentPastFile: return "a segment lies past the end of the file";
		case ElfSegmentOutsideRam: return "a segment lies outside the RAM it may load into";
		case ElfEntryOutside: return "its entry point lies outside its segments";
		case ElfReadFailed: return "the file could not be read";
	}
	return "?";
}

/* Here the context is the address of the ELF image itself, and the read cannot fail. */
static s32 romRead(void* context, u32 offset, volatile u8* dest, u32 count)
{
	const u8* src = (const u8*)context + offset;
	u32 i;
	for (i = 0; i < count; i++)
		dest[i] = src[i];
	return 0;
}

/* Returns 0 if the entry is missing or does not load, and 1 only after the started program has
   returned. */
int romStartProgram(const char* name, u32 ramBytes, u32 keepStart, u32 keepEnd)
{
	u32 size = 0, entry = 0;
	const u8* elf = romFindEntry(name, &size);
	struct ElfFile file;
	if (!elf)
		return 0;
	file.read = romRead;
	file.context = (void*)elf;
	file.size = size;
	file.ramBytes = ramBytes;
	file.keepStart = keepStart;
	file.keepEnd = keepEnd;
	if (elfLoad(&file, &entry) != ElfOk)
		return 0;
	((void (*)(void))entry)();
	return 1;
}
