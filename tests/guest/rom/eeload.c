/* EELOAD: the test ROM's ELF loader on the EE. It loads the program its boot path names:
 * "rom0:OSDSYS" is the ROM's entry "EEPROG"; a "host:" path is read through FILEIO on the IOP,
 * checked and loaded into EE RAM, and its entry called. A file that cannot be loaded is reported
 * on the EE serial port, and EELOAD then stops. */
#include "fileio.h"

extern const char* volatile eeloadBootPath;
extern const char eeloadOsdsysName[];
extern char _end[];

#define EE_RAM_BYTES 0x2000000u
#define EELOAD_START 0x82000u
/* The stack, at the top of RAM, and EELOAD itself are kept clear of the program. */
#define STACK_BYTES 0x10000u
#define SIO_TXFIFO ((volatile u8*)0xB000F180)
/* Polls of the ready word before EELOAD gives up on FILEIO. */
#define READY_POLLS 0x400000u

static void print(const char* text)
{
	while (*text)
		*SIO_TXFIFO = (u8)*text++;
}

static void printNumber(s32 value)
{
	char digits[12];
	u32 n = value < 0 ? 0u - (u32)value : (u32)value, i = 0;
	if (value < 0)
		print("-");
	do
		digits[i++] = (char)('0' + n % 10);
	while ((n /= 10) != 0);
	while (i)
	{
		char c[2] = {digits[--i], 0};
		print(c);
	}
}

static int startsWith(const char* text, const char* prefix)
{
	while (*prefix)
		if (*text++ != *prefix++)
			return 0;
	return 1;
}

static int equal(const char* a, const char* b)
{
	while (*a && *a == *b)
		a++, b++;
	return *a == *b;
}

static void stop(const char* path, const char* reason, s32 error)
{
	print("EELOAD: cannot load ");
	print(path);
	print(": ");
	print(reason);
	if (error)
	{
		print(" (error ");
		printNumber(error);
		print(")");
	}
	print("\r\n");
	for (;;)
		;
}

static volatile struct FileioBlock* fileio(void)
{
	return (volatile struct FileioBlock*)(FILEIO_EE_WINDOW + FILEIO_BLOCK);
}

static s32 request(u32 command)
{
	volatile struct FileioBlock* block = fileio();
	block->command = command;
	while (block->command != FileioIdle)
		;
	return block->result;
}

/* Reads the file through FILEIO's buffer, a chunk at a time. */
static s32 hostRead(void* context, u32 offset, volatile u8* dest, u32 count)
{
	volatile struct FileioBlock* block = fileio();
	const volatile u8* buffer = (const volatile u8*)(FILEIO_EE_WINDOW + FILEIO_BUFFER);
	while (count)
	{
		const u32 chunk = count < FILEIO_CHUNK ? count : FILEIO_CHUNK;
		u32 i;
		block->handle = *(s32*)context;
		block->offset = offset;
		block->count = chunk;
		const s32 got = request(FileioRead);
		if (got != (s32)chunk)
			return got < 0 ? got : -5;
		for (i = 0; i < chunk; i++)
			dest[i] = buffer[i];
		dest += chunk;
		offset += chunk;
		count -= chunk;
	}
	return 0;
}

static void loadHostFile(const char* path)
{
	volatile struct FileioBlock* block = fileio();
	struct ElfFile file;
	u32 i, polls, entry = 0;
	s32 handle, size;
	enum ElfResult result;

	for (polls = 0; block->ready != FILEIO_READY; polls++)
		if (polls == READY_POLLS)
			stop(path, "the IOP runs no FILEIO to read it", 0);
	for (i = 0; path[i]; i++)
		if (i + 1 == FILEIO_PATH_BYTES)
			stop(path, "the path is too long", 0);
	for (i = 0; path[i]; i++)
		block->path[i] = path[i];
	block->path[i] = 0;

	handle = request(FileioOpen);
	if (handle < 0)
		stop(path, "the file cannot be opened", handle);
	block->handle = handle;
	size = request(FileioSize);
	if (size < 0)
		stop(path, "the file's size cannot be read", size);

	file.read = hostRead;
	file.context = &handle;
	file.size = (u32)size;
	file.ramBytes = EE_RAM_BYTES - STACK_BYTES;
	file.keepStart = EELOAD_START;
	file.keepEnd = (u32)_end;
	result = elfLoad(&file, &entry);
	block->handle = handle;
	request(FileioClose);
	if (result != ElfOk)
		stop(path, elfResultText(result), 0);
	((void (*)(void))entry)();
}

void eeloadMain(void)
{
	const char* path = eeloadBootPath;
	if (startsWith(path, "host"))
		loadHostFile(path);
	else if (!equal(path, eeloadOsdsysName))
	{
		print("EELOAD: ");
		print(path);
		print(" is not on this ROM; starting rom0:OSDSYS\r\n");
	}
	romStartProgram("EEPROG", EE_RAM_BYTES - STACK_BYTES, EELOAD_START, (u32)_end);
}
