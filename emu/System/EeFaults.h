// The EE's faults (address errors, TLB misses) as the core thread meets them, without the EE's
// headers.
#pragma once

#include <functional>

// Runs run(); an EE fault that leaves it is logged with the EE's program counter and gives true.
bool sysRunLoggingEeFaults(const std::function<void()>& run);
