// Random COP1 programs for differential runs of the EE recompiler against the interpreter: every
// arithmetic, compare, conversion, transfer, load/store and branch form over special operands
// (exponent 0 and 255, signed zeros, the largest and smallest normals, near-ties), FPU forms also
// in branch delay slots. A chain of programs runs as one guest run; each program starts from its
// own registers and leaves a snapshot (FPRs, FCR31, ACC, GPRs, COP0 Count) and its stores in RAM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

struct EeCpuProvider;

namespace FpuDifferential
{
	struct Chain
	{
		std::vector<uint32_t> code;  // at CodeBase
		std::vector<uint32_t> data;  // at DataBase: each program's starting values
		size_t programs = 0;
	};

	class Generator
	{
	public:
		explicit Generator(uint32_t seed) : m_random(seed) {}

		// programs programs of length body instructions each.
		Chain Build(size_t programs, size_t length);
		// The form names emitted so far ("ADD.S", "ADD.S in a delay slot", ...).
		const std::set<std::string>& Emitted() const { return m_emitted; }
		// Every form the generator knows; each can be emitted.
		static std::vector<std::string> Forms();

	private:
		uint32_t operandPattern();
		uint32_t fpr();
		void body(std::vector<uint32_t>& code, size_t length);
		void fpuForm(std::vector<uint32_t>& code, bool inDelaySlot);

		std::mt19937 m_random;
		std::set<std::string> m_emitted;
	};

	// The snapshots and stores of every program of the chain after a run under provider.
	std::vector<uint32_t> Run(const Chain& chain, const EeCpuProvider& provider);
	// Words of one program's results in Run's vector.
	constexpr size_t ResultWords = 256;
}
