/* Starts the program embedded in the test ROM for the processor that runs this: the ELF file of
 * the ROM directory entry "EEPROG" (EE) or "IOPPROG" (IOP). Its loadable segments are copied to
 * their addresses (the rest of each segment cleared), then it is called at its entry. Returns
 * when there is no program or it is malformed. Runs from ROM: no writable globals. */

typedef unsigned int u32;
typedef unsigned short u16;
typedef unsigned char u8;

#define ROM ((const u8*)0xBFC00000)
#define ROM_BYTES 0x400000u
#define ENTRY_BYTES 16u

static u32 rd16(const u8* p)
{
	return (u32)p[0] | (u32)p[1] << 8;
}

static u32 rd32(const u8* p)
{
	return rd16(p) | rd16(p + 2) << 16;
}

/* The 10-byte NUL-padded name of a directory entry equals name. */
static int nameIs(const u8* entry, const char* name)
{
	u32 i;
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

/* The data of the named entry (its size in *size), or 0. */
static const u8* findEntry(const char* name, u32* size)
{
	u32 at, offset = 0;
	for (at = 0; at < ROM_BYTES; at += ENTRY_BYTES)
		if (isResetEntry(ROM + at))
			break;
	for (; at < ROM_BYTES && ROM[at] != 0; at += ENTRY_BYTES)
	{
		const u32 bytes = rd32(ROM + at + 12);
		if (bytes > ROM_BYTES - offset)
			return 0;
		if (nameIs(ROM + at, name))
		{
			*size = bytes;
			return ROM + offset;
		}
		offset += (bytes + ENTRY_BYTES - 1) & ~(ENTRY_BYTES - 1);
		if (offset > ROM_BYTES)
			return 0;
	}
	return 0;
}

void romReset(int iop)
{
	u32 size = 0, i, b;
	const u8* elf = findEntry(iop ? "IOPPROG" : "EEPROG", &size);
	if (!elf || size < 52 || elf[0] != 0x7F || elf[1] != 'E' || elf[2] != 'L' || elf[3] != 'F')
		return;

	const u32 entry = rd32(elf + 24), phoff = rd32(elf + 28);
	const u32 phentsize = rd16(elf + 42), phnum = rd16(elf + 44);
	if (phentsize < 32 || phoff > size || phnum > (size - phoff) / phentsize)
		return;

	for (i = 0; i < phnum; i++)
	{
		const u8* ph = elf + phoff + i * phentsize;
		const u32 offset = rd32(ph + 4), filesz = rd32(ph + 16), memsz = rd32(ph + 20);
		volatile u8* dest = (volatile u8*)rd32(ph + 8);
		if (rd32(ph) != 1) /* PT_LOAD */
			continue;
		if (filesz > memsz || offset > size || filesz > size - offset)
			return;
		for (b = 0; b < filesz; b++)
			dest[b] = elf[offset + b];
		for (; b < memsz; b++)
			dest[b] = 0;
	}
	((void (*)(void))entry)();
}
