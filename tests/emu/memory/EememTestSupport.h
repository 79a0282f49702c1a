// Helpers of the memory tests: page rights as the kernel reports them, captured console lines,
// and running a check in a child process.
#pragma once

#include "TestSupport/ConsoleCapture.h"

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

using ::ConsoleCapture;

// A "Key:" value of /proc/self/status in kB (VmSize, VmData, ...); 0 when absent.
unsigned long ProcStatusKb(const char* key);

// Runs body in a forked child; returns its exit status (or 128 + signal number).
int RunInChild(const std::function<int()>& body);
}
