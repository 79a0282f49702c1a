// The machine's host memory for tests: reserved once per test process and kept to its end, so
// fixtures only reset it (ResetAll) between tests.
#pragma once

#include "memory/Memory.h"

inline VmHostMemory& testMachineMemory()
{
	static VmHostMemory* memory = [] {
		auto* m = new VmHostMemory;
		m->ReserveAll();
		return m;
	}();
	return *memory;
}
