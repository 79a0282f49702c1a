#include "EeHwTestSupport.h"

#include "hw/EeHwRegisters.h"
#include "memory/Memory.h"
#include "System/Base/Config.h"
#include "Utilities/Console.h"
#include "ee/R5900.h"
#include "memory/vtlb.h"


namespace eehwtest
{
void ResetMachine()
{
	// Every speed hack and recompiler switch off: each test turns on what it checks.
	g_emuConfig = QuarnConfig{};
	g_emuConfig.Speedhacks.bitset = 0;
	g_emuConfig.Cpu.Recompiler.bitset = 0;
	g_emuConfig.GS.FrameLimitEnable = false;
	// The EE reset rebuilds the memory map and resets the hardware registers.
	eeCpuReset();
	dmaStartRoutines = dmaChannelStartRoutines;
	DiagConsoleEnabled = false;
}

void EeHwTest::SetUp()
{
	ResetMachine();
}

void EeHwTest::TearDown()
{
	DiagConsoleEnabled = false;
}

void Write8(uint32_t addr, uint8_t value) { eeVirtWrite8(addr, value); }
void Write16(uint32_t addr, uint16_t value) { eeVirtWrite16(addr, value); }
void Write32(uint32_t addr, uint32_t value) { eeVirtWrite32(addr, value); }
void Write64(uint32_t addr, uint64_t value) { vtlbMemWrite64(addr, &value); }
uint32_t Read32(uint32_t addr) { return eeVirtRead32(addr); }
}
