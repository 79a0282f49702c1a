/* FILEIO: the IOP's file server of the test ROM. It opens, reads and sizes files for EELOAD
 * through ioman's open, read, lseek and close (the import stubs of fileio_imports.S), so that the
 * host: device of the emulator serves them. Never returns. */
#include "fileio.h"

s32 open(const char* path, s32 flags);
s32 close(s32 handle);
s32 read(s32 handle, volatile void* buffer, u32 count);
s32 lseek(s32 handle, s32 offset, s32 whence);

#define O_RDONLY 1
#define SEEK_SET 0
#define SEEK_END 2
#define EINVAL 22 /* an unknown command, a read larger than the buffer */

static s32 serve(volatile struct FileioBlock* block)
{
	s32 r;
	switch (block->command)
	{
		case FileioOpen:
			block->path[FILEIO_PATH_BYTES - 1] = 0;
			return open((const char*)block->path, O_RDONLY);
		case FileioRead:
			if (block->count > FILEIO_CHUNK)
				return -EINVAL;
			r = lseek(block->handle, (s32)block->offset, SEEK_SET);
			return r < 0 ? r : read(block->handle, (volatile void*)FILEIO_BUFFER, block->count);
		case FileioSize:
			return lseek(block->handle, 0, SEEK_END);
		case FileioClose:
			return close(block->handle);
	}
	return -EINVAL;
}

void fileioMain(void)
{
	volatile struct FileioBlock* block = (volatile struct FileioBlock*)FILEIO_BLOCK;
	block->command = FileioIdle;
	block->ready = FILEIO_READY;
	for (;;)
	{
		if (block->command == FileioIdle)
			continue;
		block->result = serve(block);
		block->command = FileioIdle;
	}
}
