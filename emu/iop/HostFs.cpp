// "host:" files. Paths lie inside the host root: relative ones are taken from it, absolute ones
// must resolve into it, and ".." components are refused; the canonical result (symbolic links
// resolved) must lie inside the root, and the file's folder is opened and checked against the root
// before the file is opened (created, truncated) in it. Only regular files are served.
#include "iop/HostFs.h"
#include "System/Base/Config.h"

#include "ee/R5900.h"
#include "sio/SioOptions.h"

#include "Utilities/Console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

char hleHostRoot[HostRootSize];
bool hleHostBootedElf;
// hleSetHostRoot ran since the last reset: the next reset starts the boot of that ELF.
static bool hostGateForNextBoot;

namespace
{
struct HostHandleEntry
{
	uint32_t kind;  // 0 free, 1 open file
	HostFile* file;
};
HostHandleEntry hostHandles[HostHandleCount];
uint32_t hostOpenCount;

int32_t hostErrorFromErrno(int err)
{
	switch (err)
	{
		case ENOENT:
		case ENOTDIR: return HostErrNoEnt;
		case EACCES:
		case EPERM:
		case ELOOP: return HostErrAccess;
		case EISDIR: return HostErrIsDir;
		default: return HostErrIo;
	}
}

// Both canonical; a root of "/" holds every absolute path.
bool pathInside(const std::string& path, const std::string& root)
{
	if (path.compare(0, root.size(), root) != 0)
		return false;
	return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

std::string joinPath(const std::string& folder, const std::string& name)
{
	return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The canonical host path of an open descriptor.
bool descriptorPath(int fd, std::string& out)
{
	char link[64], real[PATH_MAX];
	std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	const ssize_t n = ::readlink(link, real, sizeof(real) - 1);
	if (n <= 0)
		return false;
	out.assign(real, size_t(n));
	return true;
}

bool canonical(const std::string& path, std::string& out)
{
	char buffer[PATH_MAX];
	if (!::realpath(path.c_str(), buffer))
		return false;
	out = buffer;
	return true;
}

// Without a booted ELF there is no root: nothing resolves.
std::string hostRootFolder()
{
	return hleHostRoot;
}
}

// The missing root was logged since hleSetHostRoot last ran.
static bool hostNoRootLogged;

void HostFile::close()
{
	::close(fd);
	delete this;
}

int32_t HostFile::lseek(int32_t offset, int32_t whence)
{
	if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
		return HostErrIo;
	// The target is checked before the seek, so a refused one leaves the position where it was.
	off_t base = 0;
	if (whence == SEEK_CUR)
		base = ::lseek(fd, 0, SEEK_CUR);
	else if (whence == SEEK_END)
	{
		struct stat st;
		base = ::fstat(fd, &st) == 0 ? off_t(st.st_size) : off_t(-1);
	}
	if (base < 0)
		return hostErrorFromErrno(errno);
	const off_t target = base + offset;
	if (target < 0 || target > INT32_MAX)
		return HostErrIo;
	const off_t r = ::lseek(fd, target, SEEK_SET);
	return r < 0 ? hostErrorFromErrno(errno) : int32_t(r);
}

int32_t HostFile::read(void* buffer, uint32_t count)
{
	const ssize_t r = ::read(fd, buffer, count > INT32_MAX ? INT32_MAX : count);
	return r < 0 ? hostErrorFromErrno(errno) : int32_t(r);
}

int32_t HostFile::write(const void* buffer, uint32_t count)
{
	const ssize_t r = ::write(fd, buffer, count > INT32_MAX ? INT32_MAX : count);
	return r < 0 ? hostErrorFromErrno(errno) : int32_t(r);
}

void hleSetHostRoot(const char* elfPath)
{
	hostNoRootLogged = false;
	if (elfPath[0] == 0)
	{
		// No ELF boots (a disc or the BIOS): nothing of the host is served to it.
		hleHostRoot[0] = 0;
		hostGateForNextBoot = false;
		return;
	}
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("HLE Host: Will load ELF: %s\n", elfPath);
	hleHostBootedElf = true;
	hostGateForNextBoot = true;
	const char* slash = std::strrchr(elfPath, '/');
	const char* backslash = std::strrchr(elfPath, '\\');
	const char* sep = (backslash && (!slash || backslash > slash)) ? backslash : slash;
	if (sep && size_t(sep - elfPath) + 1 < HostRootSize)
	{
		const size_t n = size_t(sep - elfPath) + 1;
		std::memcpy(hleHostRoot, elfPath, n);
		hleHostRoot[n] = 0;
		Console.PrintLine("HLE Host: Set 'host:' root path to: %s\n", hleHostRoot);
		return;
	}
	if (sep)
	{
		// The folder does not fit the root: nothing is served rather than some other folder.
		Console.PrintError("HLE Host: the ELF's folder is longer than %u characters; 'host:' is not served.",
			unsigned(HostRootSize - 1));
		hleHostRoot[0] = 0;
		hleHostBootedElf = false;
		hostGateForNextBoot = false;
		return;
	}
	Console.PrintLine("HLE Notice: ELF does not have a path.\n");
	char cwd[1001];
	if (!::getcwd(cwd, sizeof(cwd)))
		cwd[0] = 0;
	size_t n = std::strlen(cwd);
	if (n && (cwd[n - 1] == '/' || cwd[n - 1] == '\\'))
		cwd[--n] = 0;
	std::snprintf(hleHostRoot, sizeof(hleHostRoot), "%s/host/", cwd);
}

void hleHostReset()
{
	hleHostCloseAll();
	if (hostGateForNextBoot)
		hostGateForNextBoot = false;
	else
		hleHostBootedElf = false;
}

bool hleHostFsServed()
{
	return g_emuConfig.HostFs || (hleHostBootedElf && !eeElfEntrySeen);
}

bool hleHostRootSet()
{
	if (hleHostRoot[0])
		return true;
	if (!hostNoRootLogged)
		Console.PrintWarning("HLE Host: no ELF was booted, so 'host:' has no folder to serve; its files are not opened.");
	hostNoRootLogged = true;
	return false;
}

bool hleIsHostDevicePath(const char* path)
{
	if (std::strncmp(path, "host", 4) != 0)
		return false;
	const char* p = path + 4;
	while (*p >= '0' && *p <= '9')
		p++;
	return *p == ':';
}

int32_t hleResolveHostPath(const char* iopPath, char* out, size_t outSize)
{
	const char* colon = std::strchr(iopPath, ':');
	std::string device = colon ? colon + 1 : iopPath;
	// An absolute host path (the boot ELF's own, as fast boot names it) is taken as it stands but
	// must lie inside the root like any other; other systems' absolute forms are refused.
	bool absolute = false;
	if (device.compare(0, 11, "/usr/local/") == 0)
		device.erase(0, 11);
	else if (!device.empty() && device[0] == '/')
		absolute = true;
	else if (!device.empty() &&
			 (device[0] == '\\' ||
				 (device.size() >= 2 && device[1] == ':' && ((device[0] | 0x20) >= 'a' && (device[0] | 0x20) <= 'z'))))
		return HostErrAccess;

	std::string root;
	if (!canonical(hostRootFolder(), root))
		return HostErrNoEnt;

	std::string path = absolute ? std::string("/") : root;
	size_t start = 0;
	while (start <= device.size())
	{
		size_t end = device.find_first_of("/\\", start);
		if (end == std::string::npos)
			end = device.size();
		const std::string part = device.substr(start, end - start);
		start = end + 1;
		if (part.empty() || part == ".")
			continue;
		if (part == "..")
			return HostErrAccess;
		path = joinPath(path, part);
	}
	if (path.size() >= outSize || path.size() >= HostRootSize)
		return HostErrIo;

	struct stat st;
	std::string resolved;
	if (::lstat(path.c_str(), &st) == 0)
	{
		// A link that leads nowhere or out of the root is refused.
		if (!canonical(path, resolved) || !pathInside(resolved, root))
			return HostErrAccess;
	}
	else if (errno == ENOENT)
	{
		const size_t slash = path.rfind('/');
		std::string folder;
		if (slash == std::string::npos || !canonical(path.substr(0, slash ? slash : 1), folder))
			return HostErrNoEnt;
		if (!pathInside(folder, root))
			return HostErrAccess;
		resolved = joinPath(folder, path.substr(slash + 1));
	}
	else
	{
		return hostErrorFromErrno(errno);
	}
	if (resolved.size() >= outSize)
		return HostErrIo;
	std::memcpy(out, resolved.c_str(), resolved.size() + 1);
	return 0;
}

int32_t hleHostFileOpen(const char* iopPath, uint32_t flags, HostFile*& file)
{
	file = nullptr;
	char path[HostRootSize];
	const int32_t err = hleResolveHostPath(iopPath, path, sizeof(path));
	if (err < 0)
		return err;

	int mode;
	switch (flags & 3)
	{
		case IopOWrOnly: mode = O_WRONLY; break;
		case IopORdWr: mode = O_RDWR; break;
		default: mode = O_RDONLY; break;
	}
	if (flags & IopOAppend)
		mode |= O_APPEND;
	if (flags & IopOCreat)
		mode |= O_CREAT;
	if (flags & IopOTrunc)
		mode |= O_TRUNC;

	// The folder is opened and checked first, so that nothing is created or truncated outside the
	// root even when another process swaps a folder of the path for a link meanwhile; the name is
	// then opened inside that folder, never through a link. Non-blocking: a FIFO must not stall
	// the core thread, and only regular files and folders are served.
	const std::string full = path;
	const size_t slash = full.rfind('/');
	const std::string folderPath = slash ? full.substr(0, slash) : std::string("/");
	const std::string name = full.substr(slash + 1);
	std::string root, folderReal;
	if (!canonical(hostRootFolder(), root))
		return HostErrNoEnt;
	if (full == root)
		return HostErrIsDir;
	const int dirFd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dirFd < 0)
		return hostErrorFromErrno(errno);
	if (!descriptorPath(dirFd, folderReal) || !pathInside(folderReal, root))
	{
		::close(dirFd);
		return HostErrAccess;
	}
	const int fd = name.empty() ? ::dup(dirFd) : ::openat(dirFd, name.c_str(), mode | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
	const int openErr = errno;
	::close(dirFd);
	if (fd < 0)
		return hostErrorFromErrno(openErr);
	struct stat st;
	if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
	{
		::close(fd);
		return HostErrAccess;
	}
	if (S_ISDIR(st.st_mode))
	{
		::close(fd);
		return HostErrIsDir;
	}
	file = new (std::nothrow) HostFile(fd);
	if (!file)
	{
		::close(fd);
		return HostErrNoMem;
	}
	return 0;
}

int32_t hleHostFdAlloc(HostFile* file)
{
	for (uint32_t i = 0; i < HostHandleCount; i++)
	{
		if (hostHandles[i].kind == 0)
		{
			hostHandles[i] = {1, file};
			hostOpenCount++;
			return int32_t(HostHandleBase + i);
		}
	}
	file->close();
	return HostErrMFile;
}

HostFile* hleHostFdLookup(int32_t handle)
{
	const uint32_t i = uint32_t(handle) - HostHandleBase;
	if (i >= HostHandleCount || hostHandles[i].kind == 0)
		return nullptr;
	return hostHandles[i].file;
}

void hleHostFdClose(int32_t handle)
{
	HostFile* file = hleHostFdLookup(handle);
	if (!file)
		return;
	const uint32_t i = uint32_t(handle) - HostHandleBase;
	file->close();
	hostHandles[i] = {0, nullptr};
	hostOpenCount--;
}

void hleHostCloseAll()
{
	for (uint32_t i = 0; i < HostHandleCount; i++)
		hleHostFdClose(int32_t(HostHandleBase + i));
}

uint32_t hleHostOpenCount()
{
	return hostOpenCount;
}
