// Helpers of the memory tests: page rights as the kernel reports them, captured console lines,
// and running a check in a child process.
#pragma once

#include "Utilities/Console.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace eememtest
{
// Permission field ("rw-p", "---p", ...) of the mapping that holds addr in /proc/self/maps,
// empty when none does.
std::string MappingPerms(const void* addr);
// True when [begin, end) is exactly one line of /proc/self/maps.
bool IsExactMapping(const void* begin, const void* end);

// Collects the lines written to Console and DiagConsole while it lives.
class ConsoleCapture
{
public:
	ConsoleCapture();
	~ConsoleCapture();
	ConsoleCapture(const ConsoleCapture&) = delete;
	ConsoleCapture& operator=(const ConsoleCapture&) = delete;

	const std::vector<std::string>& Lines() const;
	size_t Count(const std::string& fragment) const;
	void Clear();

private:
	ConsoleWriter m_savedConsole;
	ConsoleWriter m_savedDiag;
};

// A "Key:" value of /proc/self/status in kB (VmSize, VmData, ...); 0 when absent.
unsigned long ProcStatusKb(const char* key);

// Runs body in a forked child; returns its exit status (or 128 + signal number).
int RunInChild(const std::function<int()>& body);
}
