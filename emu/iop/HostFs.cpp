// "host:" files. Paths are relative to the host root only: absolute device paths and ".."
// components are refused, the canonical result (symbolic links resolved) must lie inside the
// root, and the opened descriptor is checked once more against the root.
#include "iop/HostFs.h"
#include "System/Config.h"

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

bool pathInside(const std::string& path, const std::string& root)
{
	return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

bool canonical(const std::string& path, std::string& out)
{
	char buffer[PATH_MAX];
	if (!::realpath(path.c_str(), buffer))
		return false;
	out = buffer;
	return true;
}

std::string hostRootFolder()
{
	if (hleHostRoot[0])
		return hleHostRoot;
	char cwd[PATH_MAX];
	return ::getcwd(cwd, sizeof(cwd)) ? std::string(cwd) + "/" : std::string("./");
}
}

void HostFile::close()
{
	::close(fd);
	delete this;
}

int32_t HostFile::lseek(int32_t offset, int32_t whence)
{
	if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
		return HostErrIo;
	const off_t r = ::lseek(fd, offset, whence);
	if (r < 0)
		return hostErrorFromErrno(errno);
	return r > INT32_MAX ? HostErrIo : int32_t(r);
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
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("HLE Host: Will load ELF: %s\n", elfPath);
	hleHostBootedElf = true;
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
	Console.PrintLine("HLE Notice: ELF does not have a path.\n");
	char cwd[1001];
	if (!::getcwd(cwd, sizeof(cwd)))
		cwd[0] = 0;
	size_t n = std::strlen(cwd);
	if (n && (cwd[n - 1] == '/' || cwd[n - 1] == '\\'))
		cwd[--n] = 0;
	std::snprintf(hleHostRoot, sizeof(hleHostRoot), "%s/host/", cwd);
}

bool hleHostFsServed()
{
	return g_emuConfig.HostFs || (hleHostBootedElf && !eeElfEntrySeen);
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
	if (device.compare(0, 11, "/usr/local/") == 0)
		device.erase(0, 11);
	else if (!device.empty() &&
			 (device[0] == '/' || device[0] == '\\' ||
				 (device.size() >= 2 && device[1] == ':' && ((device[0] | 0x20) >= 'a' && (device[0] | 0x20) <= 'z'))))
		return HostErrAccess;

	std::string root;
	if (!canonical(hostRootFolder(), root))
		return HostErrNoEnt;

	std::string path = root;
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
		path += "/" + part;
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
		resolved = folder + path.substr(slash);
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
	const int fd = ::open(path, mode | O_NOFOLLOW | O_CLOEXEC, 0666);
	if (fd < 0)
		return hostErrorFromErrno(errno);

	// The file that was opened must still be the one inside the root.
	struct stat st;
	char link[64], real[PATH_MAX];
	std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	const ssize_t n = ::readlink(link, real, sizeof(real) - 1);
	std::string root;
	if (n <= 0 || !canonical(hostRootFolder(), root) || !pathInside(std::string(real, size_t(n)), root))
	{
		::close(fd);
		return HostErrAccess;
	}
	if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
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
