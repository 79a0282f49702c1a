// Generated micro programs of every form on the VU interpreter and on superVU, dumps compared.
#include "SuperVuTestSupport.h"

#include "emu/x86/microVU/VuRandomPrograms.h"

namespace
{
TEST_F(SuperVuTest, GeneratedProgramsOfEveryFormMatchTheInterpreter)
{
	VuCpuProvider* const interp[2] = {&vu0InterpCpu, &vu1InterpCpu};
	VuCpuProvider* const rec[2] = {&svu0Cpu, &svu1Cpu};
	vuExpectGeneratedProgramsMatch(1227, 800, interp, rec);
}

TEST_F(SuperVuTest, WideProgramsMatchTheInterpreter)
{
	VuCpuProvider* const interp[2] = {&vu0InterpCpu, &vu1InterpCpu};
	VuCpuProvider* const rec[2] = {&svu0Cpu, &svu1Cpu};
	vuExpectGeneratedProgramsMatch(1228, 800, interp, rec, VuGenMode::Wide);
}
// Seed 13's program 1931 divides in the pair after an EFU operation with the EFU forms' MXCSR word
// still loaded; the divider's native form must compute under the blocks' own word.
TEST_F(SuperVuTest, ADivideAfterAnEfuOperationRoundsAsTheInterpreter)
{
	VuCpuProvider* const interp[2] = {&vu0InterpCpu, &vu1InterpCpu};
	VuCpuProvider* const rec[2] = {&svu0Cpu, &svu1Cpu};
	vuExpectGeneratedProgramsMatch(13, 2000, interp, rec);
}
} // namespace
