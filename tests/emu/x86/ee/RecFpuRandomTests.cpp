// The FPU random differential: generated COP1 programs (fixed seeds) under the interpreter and
// the recompiler with the default settings leave the same FPRs, FCR31, ACC, GPRs, Count and stores, and
// every form of the generator appears.
#include "FpuDifferential.h"

#include "x86/ee/iR5900.h"
#include "ee/R5900.h"
#include "System/Base/Config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// What a word of a program's results holds.
std::string resultWord(size_t i)
{
	if (i < 32)
		return "f" + std::to_string(i);
	if (i == 32)
		return "FCR31";
	if (i == 33)
		return "ACC";
	if (i >= 34 && i < 50)
		return "GPR t" + std::to_string((i - 34) / 2) + (i % 2 ? " high" : " low");
	if (i == 50)
		return "COP0 Count";
	return "stored word " + std::to_string(i - 64);
}

TEST(RecFpuRandom, GeneratedProgramsMatchTheInterpreter)
{
	const QuarnConfig saved = g_emuConfig;
	g_emuConfig.Cpu = CpuSettings();
	std::set<std::string> emitted;
	for (const uint32_t seed : {11u, 12u, 13u, 14u})
	{
		FpuDifferential::Generator generator(seed);
		const FpuDifferential::Chain chain = generator.Build(100, 300);
		emitted.insert(generator.Emitted().begin(), generator.Emitted().end());
		const std::vector<uint32_t> interp = FpuDifferential::Run(chain, eeInterpCpu);
		const std::vector<uint32_t> rec = FpuDifferential::Run(chain, eeRecCpu);
		ASSERT_FALSE(interp.empty()) << "the interpreter did not reach BREAK, seed " << seed;
		ASSERT_EQ(rec.size(), interp.size()) << "the recompiler did not reach BREAK, seed " << seed;
		for (size_t i = 0; i < interp.size(); i++)
		{
			if (rec[i] != interp[i])
			{
				ADD_FAILURE() << "seed " << seed << " program " << i / FpuDifferential::ResultWords << ": "
							  << resultWord(i % FpuDifferential::ResultWords) << std::hex << " " << rec[i]
							  << " instead of " << interp[i];
				break;
			}
		}
	}
	g_emuConfig = saved;
	for (const std::string& form : FpuDifferential::Generator::Forms())
		EXPECT_TRUE(emitted.count(form)) << form << " never emitted";
}
} // namespace
