/*
 * Asks the kernel about the calling process and runs checks in a forked child, so that tests
 * compare with what is really mapped and not with a reservation's own bookkeeping. Both mapping
 * queries parse the maps file afresh on each call, so they show the rights at that moment.
 */
#include "EememTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace eememtest
{
namespace
{
struct MapLine
{
	uintptr_t begin, end;
	std::string perms;
};

std::vector<MapLine> readMaps()
{
	std::vector<MapLine> lines;
	std::ifstream maps("/proc/self/maps");
	std::string line;
	while (std::getline(maps, line))
	{
		unsigned long long begin = 0, end = 0;
		char perms[8] = {};
		// The width of 7 leaves room for the terminator in the 8 bytes; lines without all three
		// fields are skipped.
		if (std::sscanf(line.c_str(), "%llx-%llx %7s", &begin, &end, perms) == 3)
			lines.push_back({uintptr_t(begin), uintptr_t(end), perms});
	}
	return lines;
}
}

std::string MappingPerms(const void* addr)
{
	const uintptr_t a = uintptr_t(addr);
	for (const MapLine& m : readMaps())
		if (m.begin <= a && a < m.end)
			return m.perms;
	return std::string();
}

bool IsExactMapping(const void* begin, const void* end)
{
	for (const MapLine& m : readMaps())
		if (m.begin == uintptr_t(begin) && m.end == uintptr_t(end))
			return true;
	return false;
}

unsigned long ProcStatusKb(const char* key)
{
	std::ifstream status("/proc/self/status");
	const std::string prefix = std::string(key) + ":";
	std::string line;
	while (std::getline(status, line))
		if (line.compare(0, prefix.size(), prefix) == 0)
			return std::stoul(line.substr(prefix.size()));
	return 0;
}

int RunInChild(const std::function<int()>& body)
{
	// Empties the stdio buffers first, or the child would inherit pending text and could print it
	// twice.
	std::fflush(nullptr);
	const pid_t pid = fork();
	if (pid == 0)
		_exit(body());
	int status = 0;
	waitpid(pid, &status, 0);
	if (WIFSIGNALED(status))
		return 128 + WTERMSIG(status);
	return WEXITSTATUS(status);
}
}
