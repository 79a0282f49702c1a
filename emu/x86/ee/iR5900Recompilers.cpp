// The EE recompiler's routine table, keyed by the interpreter routine of each record.

#include "x86/ee/iR5900Recompilers.h"

#include "ee/Cop2.h"
#include "ee/R5900.h"
#include "ee/R5900Cop0.h"
#include "ee/R5900OpcodeTables.h"
#include "x86/microVU/MicroVuMacro.h"

#include <unordered_map>

namespace
{
	using Routine = void (*)();

	std::unordered_map<Routine, Routine> buildTable()
	{
		// The twins of the overflow-trapping forms compile through their routines; the trapping
		// forms call the interpreter's, which raises the overflow exception. CACHE calls the
		// interpreter's too: its index operations move the data cache's tags and data through
		// TagLo.
		std::unordered_map<Routine, Routine> t = {
			{ADDU, recADD}, {SUBU, recSUB}, {DADDU, recDADD}, {DSUBU, recDSUB}, {ADDIU, recADDI},
			{DADDIU, recDADDI}, {cop2MacroDispatch, cop2RecDispatch}, {eeInterpUnknown, recUnknown},
			{eeInterpMmiUnknown, recMmiUnknown}, {eeInterpCop0Unknown, recCop0Unknown},
			{eeInterpCop1Unknown, recCop1Unknown}, {PREF, recNothing}, {SYNC, recNothing}};
#define REC_EE_ENTRY(name) t.emplace(name, rec##name);
#define REC_EE_ENTRY_COP0(name) t.emplace(name, recCop0_##name);
#define REC_EE_ENTRY_COP1(name) t.emplace(name, recCop1_##name);
		REC_EE_OWN(REC_EE_ENTRY)
		REC_EE_COP0(REC_EE_ENTRY_COP0)
		REC_EE_COP1(REC_EE_ENTRY_COP1)
#undef REC_EE_ENTRY
#undef REC_EE_ENTRY_COP0
#undef REC_EE_ENTRY_COP1
		for (Routine trapping : {ADD, SUB, DADD, DSUB, ADDI, DADDI})
			t.erase(trapping);
		return t;
	}
} // namespace

void (*recEeRoutineOf(const R5900Opcode& op))()
{
	static const std::unordered_map<Routine, Routine> table = buildTable();
	if (!op.interpRoutine)
		return nullptr;
	const auto it = table.find(op.interpRoutine);
	return it == table.end() ? nullptr : it->second;
}
