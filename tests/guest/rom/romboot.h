/* The test ROM's boot pieces shared by its reset code and its EELOAD: the ROM directory and an
 * ELF loader that reads the file through a callback and copies its loadable segments into one
 * processor's RAM. No writable globals: the reset code runs from ROM. */
#pragma once

typedef unsigned int u32;
typedef int s32;
typedef unsigned short u16;
typedef unsigned char u8;

u32 rd16(const u8* p);
u32 rd32(const u8* p);

/* The data of the named ROM directory entry (its size in *size), or 0. */
const u8* romFindEntry(const char* name, u32* size);

/* Reads count bytes at offset of the file to dest; 0, or a negative error. */
typedef s32 (*ElfRead)(void* context, u32 offset, volatile u8* dest, u32 count);

struct ElfFile
{
	ElfRead read;
	void* context;
	u32 size;       /* of the file */
	u32 ramBytes;   /* the processor's RAM: segments must lie in [0, ramBytes) physical */
	u32 keepStart;  /* and outside [keepStart, keepEnd) physical (the loader's own image, stack) */
	u32 keepEnd;
};

enum ElfResult
{
	ElfOk = 0,
	ElfShort,
	ElfNotElf,
	ElfNotMipsExecutable,
	ElfBadHeaders,
	ElfSegmentPastFile,
	ElfSegmentOutsideRam,
	ElfEntryOutside,
	ElfReadFailed,
};

/* Checks the header (magic, 32-bit little-endian, executable, MIPS), copies the PT_LOAD segments
 * to their addresses and clears the rest of each; the entry point in *entry. Every segment is
 * checked before the first byte is copied. */
enum ElfResult elfLoad(const struct ElfFile* file, u32* entry);

/* The text of a result, for a message. */
const char* elfResultText(enum ElfResult result);

/* Loads the ELF file of the named ROM entry into [0, ramBytes) physical outside [keepStart,
 * keepEnd) and calls its entry. 0 when there is no such entry or it is malformed; 1 when the program
 * returned. */
int romStartProgram(const char* name, u32 ramBytes, u32 keepStart, u32 keepEnd);
