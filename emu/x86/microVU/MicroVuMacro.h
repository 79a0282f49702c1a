// The COP2 macro-mode recompiler: the EE recompiler's routine for the "COP2" instruction record.
#pragma once

#include <cstdint>

// Fallback switches: false compiles that category as calls of the interpreter's COP2 routines.
struct Cop2RecSwitches
{
	bool enabled = true;   // every COP2 word; off: one call of the interpreter's dispatcher
	bool transfers = true; // QMFC2, QMTC2, CFC2, CTC2 of the plain registers
	bool integer = true;   // VIADD, VISUB, VIADDI, VIAND, VIOR through microVU0's emitters
	bool operations = true; // the other VU0 operations with a microVU0 emitter
};
extern Cop2RecSwitches cop2RecSwitches;

void cop2RecDispatch();
