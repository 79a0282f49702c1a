// The recompile routines of the EE instruction records, found by mnemonic when the records are
// built. An instruction without an entry here compiles as a call of its interpreter routine.
#pragma once

#include <cstddef>

// Jumps, SYSCALL, BREAK.
void recJ(); void recJAL(); void recJR(); void recJALR(); void recSYSCALL(); void recBREAK();
// Conditional branches.
void recBEQ(); void recBNE(); void recBLEZ(); void recBGTZ(); void recBLTZ(); void recBGEZ();
void recBEQL(); void recBNEL(); void recBLEZL(); void recBGTZL(); void recBLTZL(); void recBGEZL();
void recBLTZAL(); void recBGEZAL(); void recBLTZALL(); void recBGEZALL();

struct RecRoutineName
{
	const char* name;
	void (*routine)();
};

constexpr RecRoutineName recEeRoutines[] = {
	{"J", recJ}, {"JAL", recJAL}, {"JR", recJR}, {"JALR", recJALR}, {"SYSCALL", recSYSCALL},
	{"BREAK", recBREAK},
	{"BEQ", recBEQ}, {"BNE", recBNE}, {"BLEZ", recBLEZ}, {"BGTZ", recBGTZ}, {"BLTZ", recBLTZ},
	{"BGEZ", recBGEZ}, {"BEQL", recBEQL}, {"BNEL", recBNEL}, {"BLEZL", recBLEZL}, {"BGTZL", recBGTZL},
	{"BLTZL", recBLTZL}, {"BGEZL", recBGEZL}, {"BLTZAL", recBLTZAL}, {"BGEZAL", recBGEZAL},
	{"BLTZALL", recBLTZALL}, {"BGEZALL", recBGEZALL},
};

constexpr bool recNameEquals(const char* a, const char* b)
{
	while (*a && *a == *b)
	{
		a++;
		b++;
	}
	return *a == *b;
}

// The recompile routine of the record named name, or null.
constexpr void (*recEeRoutineFor(const char* name))()
{
	for (const RecRoutineName& r : recEeRoutines)
		if (recNameEquals(r.name, name))
			return r.routine;
	return nullptr;
}
