// A VU provider for tests of the CPU provider pack: it records what the pack does with it and can
// refuse its reservation; and a set of six of them in the pack's order.
#pragma once

#include "System/CpuProviderPack.h"
#include "vu/VuRegisters.h"

#include "Utilities/Exceptions.h"

#include <stdexcept>
#include <string>

// A VU provider that records what the pack does with it, and can refuse its reservation.
class RecordingVuProvider : public VuCpuProvider
{
public:
	enum class Refusal
	{
		None,
		Runtime, // Exception::RuntimeError
		Stl,     // std::runtime_error
	};

	RecordingVuProvider(const char* name, int unit, std::string& log) : name(name), log(log) { vuIndex = unit; }
	const char* ShortName() const override { return name; }
	const wchar_t* DisplayName() const override { return L"recording provider"; }
	void Reserve() override
	{
		log += std::string("reserve ") + name + ";";
		if (refusal == Refusal::Runtime)
			throw Exception::RuntimeError().SetDiagMessage(L"no room for the cache");
		if (refusal == Refusal::Stl)
			throw std::runtime_error("no room for the cache");
	}
	void Shutdown() override { log += std::string("shutdown ") + name + ";"; }
	void Reset() override { log += std::string("reset ") + name + ";"; }
	void Execute(int32_t) override {}
	void Step() override {}

	Refusal refusal = Refusal::None;

private:
	const char* name;
	std::string& log;
};

// The six providers of a pack under test, in the pack's order.
struct RecordingSet
{
	std::string log;
	RecordingVuProvider svu0{"svu0", 0, log}, svu1{"svu1", 1, log}, mvu0{"mvu0", 0, log}, mvu1{"mvu1", 1, log},
		int0{"int0", 0, log}, int1{"int1", 1, log};
	RecordingVuProvider* recs[4] = {&svu0, &svu1, &mvu0, &mvu1};

	VuProviderSet Set() { return {{&svu0, &svu1}, {&mvu0, &mvu1}, {&int0, &int1}}; }
};
