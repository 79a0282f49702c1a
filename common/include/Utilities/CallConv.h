// Calling convention of routines that generated code calls: first argument in ECX, second in EDX,
// result in EAX.
#pragma once

#if defined(__i386__)
#define QN_FASTCALL __attribute__((fastcall))
#else
#define QN_FASTCALL
#endif
