// Platform layer: files and system information.
#include "Utilities/PlatformLayer.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace HostSys
{
// Answers system queries and does file work through POSIX calls. Reading checks the opened
// descriptor before taking any data, and replacing writes a temporary file that is renamed over
// the target at the end. Both report failure as false plus a message in error.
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
	// Widened before multiplying, so the product cannot overflow a 32-bit long.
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
	// The kernel reports kibibytes. Zero comes back if the file or its MemTotal line could not be
	// read.
	return kib * 1024;
}

int OpenForAttributes(const char* path, bool folder)
{
	// A folder cannot be opened for writing, hence read-only there.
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
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& data, std::string& error)
{
	// Without O_NONBLOCK, opening a FIFO would hang until a writer came. The type check uses the
	// descriptor, so it judges the very file that is read.
	const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
	{
		error = "cannot open " + path + ": " + std::strerror(errno);
		return false;
	}
	struct stat st;
	if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
	{
		::close(fd);
		error = path + " is not a regular file";
		return false;
	}
	if (uint64_t(st.st_size) > maxBytes)
	{
		::close(fd);
		error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
		return false;
	}
	// The size is fixed here: bytes appended later are not read, and an early end of file counts
	// as an error. A read may return less than asked, hence the loop.
	data.resize(size_t(st.st_size));
	size_t done = 0;
	while (done < data.size())
	{
		const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
		{
			::close(fd);
			error = "cannot read " + path + (n < 0 ? std::string(": ") + std::strerror(errno) : std::string(": it shrank"));
			return false;
		}
		done += size_t(n);
	}
	::close(fd);
	return true;
}

bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& data, std::string& error)
{
	// The temporary file sits in the target's folder because rename works only within one file
	// system. Readers then see either the old contents or the new, never a partial file.
	std::string temp = path + ".XXXXXX";
	const int fd = ::mkstemp(temp.data());
	if (fd < 0)
	{
		error = "cannot write beside " + path + ": " + std::strerror(errno);
		return false;
	}
	size_t done = 0;
	bool ok = true;
	while (ok && done < data.size())
	{
		const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		ok = n > 0;
		if (ok)
			done += size_t(n);
	}
	const int writeErr = errno;
	// mkstemp creates the file readable by its owner only, so the mode is widened. Placing ok last
	// makes each of these calls run even after a failure, so the descriptor is closed in every
	// case.
	ok = ::fchmod(fd, 0644) == 0 && ok;
	// Data is flushed to storage before the rename, so that a crash does not leave the new name on
	// unwritten contents.
	ok = ::fsync(fd) == 0 && ok;
	ok = ::close(fd) == 0 && ok;
	if (!ok || ::rename(temp.c_str(), path.c_str()) != 0)
	{
		error = "cannot write " + path + ": " + std::strerror(ok ? errno : writeErr);
		::unlink(temp.c_str());
		return false;
	}
	return true;
}
} // namespace HostSys
