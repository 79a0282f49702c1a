// Shared fixture of the IOP tests: the host memory reserved once, a fresh machine per test, MIPS
// encoders and a console writer that records what is written.
#pragma once

#include "iop/IopCounters.h"
#include "iop/IopCpu.h"
#include "iop/IopHw.h"
#include "iop/IopInterpreter.h"
#include "iop/IopMemory.h"
#include "iop/IopPlugins.h"
#include "memory/Memory.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/IopMachine.h"
#include "TestSupport/MachineMemory.h"
#include "TestSupport/MipsEncoding.h"

#include "Utilities/Console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace IopTestSupport
{
using MipsEncoding::immediate;
using MipsEncoding::jump;
using MipsEncoding::special;
constexpr uint32_t Nop = 0;

// Console text written while it lives (Text(): everything in order).
using CapturedConsole = ::ConsoleCapture;

class IopTest : public ::testing::Test
{
protected:
	static VmHostMemory& Memory() { return testMachineMemory(); }

	void SetUp() override { testIopMachineReset(); }

	static uint32_t& ram32(uint32_t addr) { return *reinterpret_cast<uint32_t*>(iopDmaPointer(addr & ~3u)); }

	// Writes words into RAM at addr and points pc there.
	static void loadCode(uint32_t addr, std::initializer_list<uint32_t> words)
	{
		uint32_t a = addr;
		for (uint32_t w : words)
		{
			ram32(a) = w;
			a += 4;
		}
		iopRegs.pc = addr;
	}

	static void steps(int n)
	{
		for (int i = 0; i < n; ++i)
			iopInterpStep();
	}
};
}
