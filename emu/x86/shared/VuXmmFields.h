// XMM field routines: move the fields a VU dest mask selects (x 8, y 4, z 2, w 1) between host
// registers and quadwords in memory, x in lane 0 to w in lane 3. A single-field value travels in
// lane 0 so scalar instructions can work on it. SSE4.1 forms are used when the host has them.
#pragma once

#include "emitter/x86types.h"

#include <cstdint>

// Copies the fields of mask from src into dest (src in lane 0 for a single-field mask when
// srcInLane0); dest's other fields stay. Src may change. Nothing for dest == src or mask 0.
void vuMergeXmmFields(const X86RegXmm& dest, const X86RegXmm& src, int32_t mask, bool srcInLane0);
// Stores the fields of mask (lane 0 for a single field) into the quadword; nothing for mask 0.
// Reg may change except for masks 15, 8, 4, 2, 1, 3, 11 and 12.
void vuStoreXmmFields(const X86RegXmm& reg, int32_t mask, const X86Indirect& mem);
// A single field into lane 0 (lanes 1-3 zero), otherwise the whole quadword.
void vuLoadXmmFields(const X86Indirect& mem, const X86RegXmm& reg, int32_t mask);
// Lane 0-3 of src into all four lanes of dest.
void vuBroadcastXmmLane(const X86RegXmm& dest, const X86RegXmm& src, int lane);

// The instruction sets the VU emitters choose forms from, narrowest first.
enum class VuXmmForms : uint8_t
{
	Sse2,
	Sse41,
	Avx2,
};
// Test switch: the widest forms the emitters may use; the host's features decide within it.
extern VuXmmForms vuXmmFormsLimit;
// The widest forms the host has within vuXmmFormsLimit (identifies the host first).
VuXmmForms vuXmmForms();
