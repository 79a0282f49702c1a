// The x86 emitter: operands, integer, MMX and SSE forms, host processor description.
#pragma once

#include "emitter/x86cpu.h"
#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"
#include "emitter/x86types.h"
