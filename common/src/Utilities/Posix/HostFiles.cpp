// Platform layer: files and system information.
#include "Utilities/PlatformLayer.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace HostSys
{
std::string GetOsVersionText()
{
	struct utsname u;
	if (uname(&u) != 0)
		return "uname error!";
	return std::string(u.sysname) + " " + u.release + " (" + u.version + "), " + u.machine;
}

uint64_t GetPhysicalMemorySize()
{
	const long pages = sysconf(_SC_PHYS_PAGES);
	const long pageSize = sysconf(_SC_PAGESIZE);
	if (pages > 0 && pageSize > 0)
		return uint64_t(pages) * uint64_t(pageSize);

	uint64_t kib = 0;
	if (FILE* f = std::fopen("/proc/meminfo", "r"))
	{
		char line[128];
		while (std::fgets(line, sizeof(line), f))
			if (std::sscanf(line, "MemTotal: %" SCNu64 " kB", &kib) == 1)
				break;
		std::fclose(f);
	}
	return kib * 1024;
}

int OpenForAttributes(const char* path, bool folder)
{
	return folder ? open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : open(path, O_RDWR | O_CLOEXEC);
}

void CloseFile(int fd)
{
	if (fd >= 0)
		close(fd);
}

bool SetFileCompression(int fd, bool compress)
{
	errno = ENOTSUP;
	return false;
}
} // namespace HostSys
