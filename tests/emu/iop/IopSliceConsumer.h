// For tests of the EE that run no IOP program: an IOP provider whose slices only move the IOP's
// cycle count on, so the cycles the EE owes the IOP cost no IOP instructions.
#pragma once

#include "iop/IopCpu.h"

namespace IopSliceConsumer
{
inline int32_t consume(int32_t eeCycles)
{
	if (eeCycles <= 0)
		return eeCycles;
	iopRegs.cycle += static_cast<uint32_t>(eeCycles) / 8;
	return eeCycles % 8;
}

inline const IopCpuProvider provider = {nullptr, nullptr, nullptr, consume, nullptr, nullptr, nullptr, nullptr};

// Installs the provider for its lifetime.
struct Scope
{
	const IopCpuProvider* saved = iopCpu;
	Scope() { iopCpu = &provider; }
	~Scope() { iopCpu = saved; }
	Scope(const Scope&) = delete;
	Scope& operator=(const Scope&) = delete;
};
}
