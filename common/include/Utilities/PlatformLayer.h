// Thin layer between the system and the host: every host call the design names from Windows
// goes through here (POSIX implementation under src/Utilities/Posix).
#pragma once

#include <cstddef>
#include <cstdint>

namespace HostSys
{
// Monotonic tick counter and its frequency (ticks per second).
uint64_t GetTickCount64Ns();
uint64_t GetTickFrequency();
}
