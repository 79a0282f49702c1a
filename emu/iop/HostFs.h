// The "host:" device of the IOP: a folder of the host (the host root) served to ioman's open,
// close, read, write and lseek. Every path stays inside the root.
#pragma once

#include <cstddef>
#include <cstdint>

// IOP error codes of the host operations.
enum : int32_t
{
	HostErrNoEnt = -2,
	HostErrIo = -5,
	HostErrNoMem = -12,
	HostErrAccess = -13,
	HostErrIsDir = -21,
	HostErrMFile = -24,
};

enum : uint32_t
{
	HostRootSize = 1024,
	HostHandleCount = 256,
	HostHandleBase = 256,
};

// IOP open flags.
enum : uint32_t
{
	IopORdOnly = 1,
	IopOWrOnly = 2,
	IopORdWr = 3,
	IopOAppend = 0x100,
	IopOCreat = 0x200,
	IopOTrunc = 0x400,
};

class HostFile
{
public:
	explicit HostFile(int fd) : fd(fd) {}
	virtual void close();                       // closes the descriptor and destroys the object
	virtual int32_t lseek(int32_t offset, int32_t whence);
	virtual int32_t read(void* buffer, uint32_t count);
	virtual int32_t write(const void* buffer, uint32_t count);
	virtual ~HostFile() = default;

	int fd;
};

extern char hleHostRoot[HostRootSize];
// Set when the machine was booted from an ELF file (its folder is the host root): the gate that
// serves "host:" to the boot until the game's entry point.
extern bool hleHostBootedElf;

// Sets the host root to the ELF's folder and opens the gate for the boot of that ELF: the next
// reset keeps it open, every later one closes it. A folder longer than the root buffer is refused
// with a message and leaves the gate closed; an empty path (no ELF boots) clears the root.
void hleSetHostRoot(const char* elfPath);
// The IOP reset's part: closes every host file and the gate (unless hleSetHostRoot opened it for
// the boot this reset starts).
void hleHostReset();
// "host:" is served: booted with an ELF (until the game's entry point) or the HostFs option on;
// either way only with a root (hleHostRootSet).
bool hleHostFsServed();
// A root is set (an ELF was booted); without one "host:" serves nothing, which is logged once
// until the next hleSetHostRoot.
bool hleHostRootSet();
// True for "host", zero or more decimal digits, then ':'.
bool hleIsHostDevicePath(const char* path);
// Resolves the IOP path to a host path inside the host root; 0 or a negative IOP error.
// A missing last component is allowed when its folder is inside the root.
int32_t hleResolveHostPath(const char* iopPath, char* out, size_t outSize);

int32_t hleHostFileOpen(const char* iopPath, uint32_t flags, HostFile*& file);
int32_t hleHostFdAlloc(HostFile* file);
HostFile* hleHostFdLookup(int32_t handle);
void hleHostFdClose(int32_t handle);
void hleHostCloseAll();
uint32_t hleHostOpenCount();
