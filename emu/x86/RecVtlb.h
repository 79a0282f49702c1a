// Generated EE memory access: the page lookup emitted inline, the direct host access, and the
// twelve shared dispatchers that call a handler page's function and return to the access site.
//
// Register contract of an access through a register address: ECX holds the EE virtual address
// (changed); EDX the value for 8/16/32-bit writes, else a host pointer to the value (writes) or
// to the destination (64/128-bit reads); EAX receives 8/16/32-bit reads, zero- or sign-extended;
// EBX carries the continuation address. Handler paths may change every register the fastcall
// convention lets a function change.
#pragma once

#include "emitter/x86types.h"

#include <cstdint>

// Dispatcher slots are 64 bytes apart: slot (mode * 7 + sign * 5 + width index).
alignas(4096) extern uint8_t recVtlbDispatcherPage[4096];

enum RecVtlbMode : int
{
	RecVtlbRead = 0,
	RecVtlbWrite = 1,
};

// The handler group (VtlbGroup) of an access.
uint32_t recVtlbHandlerGroup(int mode, int bits);

// Address of the dispatcher of (mode, bits, sign).
const uint8_t* recVtlbDispatcher(int mode, int bits, bool sign);

// Accesses through the EE address in ECX. Each returns its site, whose stubs come later, from
// recVtlbEmitSiteStubs (after the block); recVtlbDropSiteStubs forgets them once emitted, or
// when the block is abandoned.
int recVtlbEmitRead(int bits, bool sign);
int recVtlbEmitReadWide(int bits);
int recVtlbEmitWrite(int bits);
void recVtlbEmitSiteStubs();
void recVtlbDropSiteStubs();
// After recVtlbEmitSiteStubs: the rel32 field of the site's jump to the dispatcher, which a caller
// may point at code of its own that ends in that dispatcher (entered with EAX, ECX and EBX as the
// dispatcher takes them).
uint32_t* recVtlbHandlerJump(int site);

// Accesses to an EE address known at compile time.
void recVtlbEmitReadConst(int bits, bool sign, uint32_t address);
void recVtlbEmitReadConstWide(int bits, uint32_t address);
void recVtlbEmitWriteConst(int bits, uint32_t address);

// The direct access at the host address at (8-32 bits: into or from EAX/EDX; 64 and 128 bits:
// copied to or from [EDX]).
void recVtlbEmitDirectLoad(int bits, bool sign, const X86Indirect& at);
void recVtlbEmitDirectStore(int bits, const X86Indirect& at);

void recEmitCopy64(const X86Indirect& dst, const X86Indirect& src);
// 128-bit data must be 16-byte aligned.
void recEmitCopy128(const X86Indirect& dst, const X86Indirect& src);

// Writes the dispatcher page once per process.
void recVtlbBuildDispatchers();
