// A fresh IOP for the tests and benches: the machine memory reset, the stand-in plugins, the
// interpreter selected and the processor reset.
#pragma once

#include "iop/IopCpu.h"
#include "iop/IopHw.h"
#include "iop/IopInterpreter.h"
#include "iop/IopPlugins.h"
#include "TestSupport/MachineMemory.h"

inline void testIopMachineReset()
{
	testMachineMemory().ResetAll();
	spu2Plugin = spu2PluginStandIn;
	dev9Plugin = dev9PluginStandIn;
	usbPlugin = usbPluginStandIn;
	fwPlugin = fwPluginStandIn;
	iopDev9IrqHandler = nullptr;
	iopUsbIrqHandler = nullptr;
	iopCpu = &iopInterpCpu;
	iopCpuReset();
}
