// Generated micro programs of every form on the VU interpreter and on microVU, dumps compared.
#include "MicroVuTestSupport.h"

#include "VuRandomPrograms.h"

namespace
{
TEST_F(MicroVuTest, GeneratedProgramsOfEveryFormMatchTheInterpreter)
{
	VuCpuProvider* const interp[2] = {&vu0InterpCpu, &vu1InterpCpu};
	VuCpuProvider* const rec[2] = {&mvu0Cpu, &mvu1Cpu};
	vuExpectGeneratedProgramsMatch(20261227, 800, interp, rec);
}

TEST_F(MicroVuTest, WideProgramsMatchTheInterpreter)
{
	VuCpuProvider* const interp[2] = {&vu0InterpCpu, &vu1InterpCpu};
	VuCpuProvider* const rec[2] = {&mvu0Cpu, &mvu1Cpu};
	vuExpectGeneratedProgramsMatch(20261228, 800, interp, rec, VuGenMode::Wide);
}
} // namespace
