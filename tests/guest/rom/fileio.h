/* The test ROM's file service between EELOAD on the EE and FILEIO on the IOP: a request block in
 * IOP RAM, which the EE reaches uncached at 0xBC000000, followed by the data buffer. The EE fills
 * in a request and writes its command last; the IOP polls the command, answers in result and
 * sets the command back to FileioIdle. */
#pragma once

#include "romboot.h"

#define FILEIO_BLOCK 0x001E0000u /* IOP RAM */
#define FILEIO_BUFFER (FILEIO_BLOCK + 0x1000u)
#define FILEIO_CHUNK 0x4000u /* bytes a read moves at most */
#define FILEIO_PATH_BYTES 1024u
#define FILEIO_READY 0x4F494C46u /* "FLIO": the server polls */
#define FILEIO_EE_WINDOW 0xBC000000u /* IOP RAM as the EE sees it */

enum FileioCommand
{
	FileioIdle = 0,
	FileioOpen,  /* path -> result: a handle or a negative error */
	FileioRead,  /* handle, offset, count (at most FILEIO_CHUNK) -> the bytes read, in the buffer */
	FileioSize,  /* handle -> result: the file's size */
	FileioClose, /* handle */
};

struct FileioBlock
{
	u32 ready;
	u32 command;
	s32 handle;
	u32 offset;
	u32 count;
	s32 result;
	char path[FILEIO_PATH_BYTES];
};
