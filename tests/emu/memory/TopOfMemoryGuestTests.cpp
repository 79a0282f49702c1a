// The last bytes of the 4 GB space from a guest program: every load and store width at base 0 with
// a negative offset goes to the TLB-miss handler on the interpreter and on the recompiler, and the
// program runs on to its BREAK with the same registers under both.
#include "Rig.h"
#include "ee/R5900.h"
#include "memory/Memory.h"
#include "ee/R5900Interpreter.h"
#include "x86/ee/iR5900.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
struct GuestRun
{
	Rig::Stop stop;
	std::string registers;
	uint32_t marker;
};

GuestRun runTopOfMemory(const EeCpuProvider& provider)
{
	std::string error;
	Rig::ResetMachine();
	EXPECT_TRUE(Rig::LoadElfFile(QUARN_GUEST_EEMEM_DIR "/ee_top_of_memory.elf", error)) << error;
	const Rig::RunResult result = Rig::Run(provider, false, 0, 100000);
	uint32_t marker = 0;
	std::memcpy(&marker, eeMemory->mainRam + 0x180000, 4);
	return {result.stop, Rig::DumpRegisters(), marker};
}

TEST(TopOfMemory, EveryWidthAtTheLastBytesTakesTheHandlerPathOnEveryProvider)
{
	const GuestRun interp = runTopOfMemory(eeInterpCpu);
	EXPECT_EQ(interp.stop, Rig::Stop::Break);
	EXPECT_EQ(interp.marker, 0x600Du);
	const GuestRun rec = runTopOfMemory(eeRecCpu);
	EXPECT_EQ(rec.stop, Rig::Stop::Break);
	EXPECT_EQ(rec.marker, 0x600Du);
	EXPECT_EQ(rec.registers, interp.registers);
}
} // namespace
