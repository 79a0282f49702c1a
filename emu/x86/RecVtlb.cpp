// Generated EE memory access.
//
// An access through a register address looks its page up inline: the virtual page map entry
// added to the address gives the host address, or, with bit 31 set, a handler page. Each access
// site keeps the last entry it used and adds that one, after comparing it with the map's entry of
// the address: the access waits for the address only, not for the map's load, and a changed map
// (TLB writes, remapped pages, handlers) is seen at the compare, whose stub after the block loads
// the map's entry into the site's slot. Direct pages are accessed with one instruction (or a short
// copy); handler pages go through the site's stub after the block, which jumps to a shared
// dispatcher with the continuation address in EBX. The dispatcher recovers the handler id and
// physical address, calls the handler through the handler table and jumps back through EBX. Nothing
// is pushed on the way, so the access site's stack alignment is the handler's. After a handler, as
// after every handler-page access of the interpreter, the next test point runs the whole event
// test: the access may have changed what it acts on. A handler runs with the pc after the
// instruction, as under the interpreter (its reports name it): the handler stub stores it, off the
// direct path.
#include "x86/RecVtlb.h"

#include "x86/ee/iR5900.h"
#include "x86/ee/RecEmitHelpers.h"
#include "x86/ee/RecRegisterCache.h"
#include "x86/shared/RecBlockList.h"

#include "System/Base/Config.h"
#include "ee/R5900.h"
#include "hw/EeHwRegisters.h"
#include "memory/vtlb.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include "Utilities/Assertions.h"
#include "Utilities/VirtualMemory.h"

#include <cstring>
#include <vector>

alignas(4096) uint8_t recVtlbDispatcherPage[4096];

namespace
{
constexpr uint32_t DispatcherSlotBytes = 64;
constexpr uint32_t FlushMaskBeforeCall = 0x54 | RecFlushPc;

bool dispatchersBuilt = false;

// The entries the access sites used last; sites share slots round robin once all are taken, which
// costs the compare's stub, never a wrong entry.
constexpr uint32_t SiteSlots = 4096;
alignas(64) uint32_t siteEntries[SiteSlots];
uint32_t nextSiteSlot = 0;

// The out-of-line paths of an access site, emitted after the block: the compare that found the
// slot stale, and the handler page, which sets the continuation and jumps to the dispatcher.
struct SiteStub
{
	uintptr_t mismatch, handler;
	uint32_t* slot;
	const uint8_t* resumeCompare;
	const uint8_t* continuation;
	const uint8_t* dispatcher;
	uint32_t* dispatcherJump;
	uint32_t pc;
	bool sumInEbx;
};
std::vector<SiteStub> siteStubs;

X86Indirect32 mapEntryOf(const X86Reg32& page)
{
	return X86Indirect32::FromAddressExpr(
		X86AddressExpr(x86Empty32, page, 4, int32_t(uintptr_t(vtlbTables.virtPageMap))));
}

// Dispatchers are rebuilt by the memory map's reset; the first one builds them.
const bool dispatcherHookInstalled = [] {
	vtlbDynGenDispatchers = recVtlbBuildDispatchers;
	return true;
}();

int widthIndex(int bits)
{
	switch (bits)
	{
		case 8: return 0;
		case 16: return 1;
		case 32: return 2;
		case 64: return 3;
		default: return 4;
	}
}

// Zero or sign extension of an 8- or 16-bit result in AL/AX to EAX.
void emitExtendResult(int bits, bool sign)
{
	const X86MovExtendOp& extend = sign ? x86Movsx : x86Movzx;
	if (bits == 8)
		extend(eax, al);
	else if (bits == 16)
		extend(eax, ax);
}

// ECX := the cycle, into the interpreter's test cycle (the handler has returned: ECX is free).
void emitTestAtNextBranch()
{
	x86MovLoad(ecx, X86Indirect::FromPointer(&cpuRegs.cycle));
	x86MovStore(X86Indirect::FromPointer(&eeRecTestCycle), ecx);
}

void emitHandlerCall(int mode, int bits, uint32_t id, uint32_t physical)
{
	recFlushCallerSaved(FlushMaskBeforeCall);
	x86MovRegImm(ecx, int32_t(physical));
	x86CallRel32(vtlbTables.handlerTable[recVtlbHandlerGroup(mode, bits)][id]);
	emitTestAtNextBranch();
}

// The page lookup: EAX := the site's entry, checked against the map's entry of the address's page
// (EBX), then ECX := ECX + EAX. Handler sums (bit 31 set, or wrapped past 4 GB to below
// VtlbWrapLimit: vtlbIsHandlerSum) go to the site's handler stub.
int emitAccessThroughRegister(int mode, int bits, bool sign)
{
	SiteStub stub{};
	stub.pc = recPcAfterInstruction();
	stub.slot = &siteEntries[nextSiteSlot++ % SiteSlots];
	stub.dispatcher = recVtlbDispatcher(mode, bits, sign);
	x86MovRegReg(ebx, ecx);
	x86Shr(ebx, VtlbPageShift);
	x86MovLoad(eax, X86Indirect::FromPointer(stub.slot));
	x86Cmp(eax, mapEntryOf(ebx));
	stub.mismatch = recEmitJccToStub(X86CondCode::NE);
	stub.resumeCompare = x86EmitPtr;
	// Up to 32 bits the access adds the entry in its address, so it waits for no add; the sum's
	// test goes through EBX, which the handler stub hands on in ECX.
	stub.sumInEbx = bits <= 32;
	const X86Reg32& sum = stub.sumInEbx ? ebx : ecx;
	const X86Indirect host = X86Indirect::FromAddressExprPlain(X86AddressExpr::FromRegReg(ecx, eax));
	if (stub.sumInEbx)
	{
		// LEA itself (x86Lea gives MOV and ADD for it).
		x86Write8(0x8D);
		x86EmitModRmAddress(uint32_t(ebx.Id), host);
	}
	else
		x86Add(ecx, eax);
	x86Cmp(sum, VtlbWrapLimit);
	stub.handler = recEmitJccToStub(X86CondCode::L);
	const X86Indirect at = stub.sumInEbx ? host : X86Indirect(ecx);
	if (mode == RecVtlbRead)
		recVtlbEmitDirectLoad(bits, sign, at);
	else
		recVtlbEmitDirectStore(bits, at);
	stub.continuation = x86EmitPtr;
	siteStubs.push_back(stub);
	return int(siteStubs.size() - 1);
}

void emitCopy(int bits, const X86Indirect& dst, const X86Indirect& src)
{
	if (bits == 64)
		recEmitCopy64(dst, src);
	else
		recEmitCopy128(dst, src);
}
}

uint32_t recVtlbHandlerGroup(int mode, int bits)
{
	return uint32_t(2 * widthIndex(bits) + mode);
}

const uint8_t* recVtlbDispatcher(int mode, int bits, bool sign)
{
	// Only 8- and 16-bit reads have sign-extending dispatchers.
	const bool signSlot = sign && mode == RecVtlbRead && bits < 32;
	const uint32_t slot = uint32_t(mode * 7 + (signSlot ? 5 : 0) + widthIndex(bits));
	return recVtlbDispatcherPage + slot * DispatcherSlotBytes;
}

void recVtlbEmitDirectLoad(int bits, bool sign, const X86Indirect& at)
{
	switch (bits)
	{
		case 8: (sign ? x86Movsx : x86Movzx).Load8(eax, at); break;
		case 16: (sign ? x86Movsx : x86Movzx).Load16(eax, at); break;
		case 32: x86MovLoad(eax, at); break;
		default: emitCopy(bits, X86Indirect(edx), at); break;
	}
}

void recVtlbEmitDirectStore(int bits, const X86Indirect& at)
{
	switch (bits)
	{
		case 8: x86MovStore(at, dl); break;
		case 16: x86MovStore(at, dx); break;
		case 32: x86MovStore(at, edx); break;
		default: emitCopy(bits, at, X86Indirect(edx)); break;
	}
}

int recVtlbEmitRead(int bits, bool sign)
{
	qnAssertMsg(bits == 8 || bits == 16 || bits == 32, "register-destination reads are 8, 16 or 32 bits");
	return emitAccessThroughRegister(RecVtlbRead, bits, sign && bits < 32);
}

int recVtlbEmitReadWide(int bits)
{
	qnAssertMsg(bits == 64 || bits == 128, "memory-destination reads are 64 or 128 bits");
	return emitAccessThroughRegister(RecVtlbRead, bits, false);
}

int recVtlbEmitWrite(int bits)
{
	return emitAccessThroughRegister(RecVtlbWrite, bits, false);
}

void recVtlbEmitReadConst(int bits, bool sign, uint32_t address)
{
	sign = sign && bits < 32;
	uint32_t p, id;
	if (vtlbLookup(address, p, id))
	{
		if (bits == 32 && !g_emuConfig.Speedhacks.IntcStat && p == EeHwAddr::IntcStat)
		{
			x86MovLoad(eax, X86Indirect::FromPointer(&eeHwRegs[EeHwAddr::IntcStat & 0xFFFF]));
			return;
		}
		emitHandlerCall(RecVtlbRead, bits, id, p);
		emitExtendResult(bits, sign);
		return;
	}
	const X86Indirect at = X86Indirect::FromDisplacement(p);
	switch (bits)
	{
		case 8: (sign ? x86Movsx : x86Movzx).Load8(eax, at); break;
		case 16: (sign ? x86Movsx : x86Movzx).Load16(eax, at); break;
		default: x86MovLoad(eax, at); break;
	}
}

void recVtlbEmitReadConstWide(int bits, uint32_t address)
{
	uint32_t p, id;
	if (vtlbLookup(address, p, id))
		emitHandlerCall(RecVtlbRead, bits, id, p);
	else
		emitCopy(bits, X86Indirect(edx), X86Indirect::FromDisplacement(p));
}

void recVtlbEmitWriteConst(int bits, uint32_t address)
{
	uint32_t p, id;
	if (vtlbLookup(address, p, id))
	{
		emitHandlerCall(RecVtlbWrite, bits, id, p);
		return;
	}
	const X86Indirect at = X86Indirect::FromDisplacement(p);
	switch (bits)
	{
		case 8: x86MovStore(at, dl); break;
		case 16: x86MovStore(at, dx); break;
		case 32: x86MovStore(at, edx); break;
		default: emitCopy(bits, at, X86Indirect(edx)); break;
	}
}

void recVtlbEmitSiteStubs()
{
	for (SiteStub& stub : siteStubs)
	{
		recPatchJumpSite(stub.mismatch, uintptr_t(x86EmitPtr));
		x86MovLoad(eax, mapEntryOf(ebx));
		x86MovStore(X86Indirect::FromPointer(stub.slot), eax);
		x86JumpTo(X86CondCode::Always, stub.resumeCompare);
		recPatchJumpSite(stub.handler, uintptr_t(x86EmitPtr));
		x86MovMemImm(X86Indirect32::FromPointer(&cpuRegs.pc), int32_t(stub.pc));
		if (stub.sumInEbx)
			x86MovRegReg(ecx, ebx);
		x86MovRegImm(ebx, int32_t(uintptr_t(stub.continuation)));
		x86Write8(0xE9);
		x86Write32(uint32_t(uintptr_t(stub.dispatcher) - uintptr_t(x86EmitPtr + 4)));
		stub.dispatcherJump = reinterpret_cast<uint32_t*>(x86EmitPtr - 4);
	}
}

uint32_t* recVtlbHandlerJump(int site)
{
	return siteStubs[size_t(site)].dispatcherJump;
}

void recVtlbDropSiteStubs()
{
	siteStubs.clear();
}

void recEmitCopy64(const X86Indirect& dst, const X86Indirect& src)
{
	if (!recMmxUsed && recHasFreeXMMreg())
	{
		const int xmm = recAllocTempXMMreg(0, -1);
		x86SimdPlainRegMem(X86Simd::MOVLPS, X86RegXmm(xmm), src);
		x86SimdPlainStoreMem(X86Simd::MOVLPS, dst, X86RegXmm(xmm));
		recFreeXMMreg(xmm);
	}
	else if (recHasFreeMMXreg())
	{
		const int mmx = recAllocMMXreg(RecMmxTemp, RecModeWrite);
		x86SimdRegMem(X86Simd::op(0, 0x6F), X86RegMmx(mmx), src);
		x86SimdRegMem(X86Simd::op(0, 0x7F), X86RegMmx(mmx), dst);
		recFreeMMXreg(mmx);
	}
	else
	{
		X86Indirect srcHigh(src), dstHigh(dst);
		x86MovLoad(eax, src);
		x86MovStore(dst, eax);
		x86MovLoad(eax, srcHigh.AdvanceDword());
		x86MovStore(dstHigh.AdvanceDword(), eax);
	}
}

void recEmitCopy128(const X86Indirect& dst, const X86Indirect& src)
{
	auto copyThrough = [&](int xmm) {
		x86SimdMovLoad(X86Simd::MOVAPS, X86RegXmm(xmm), src);
		x86SimdMovStore(X86Simd::MOVAPS, dst, X86RegXmm(xmm));
	};
	if (recHasFreeXMMreg())
	{
		const int xmm = recAllocTempXMMreg(0, -1);
		copyThrough(xmm);
		recFreeXMMreg(xmm);
	}
	else
	{
		ScopedFreeXmm borrowed;
		copyThrough(borrowed.Register());
	}
}

void recVtlbBuildDispatchers()
{
	if (dispatchersBuilt)
		return;
	dispatchersBuilt = true;

	HostVm::Protect(recVtlbDispatcherPage, sizeof(recVtlbDispatcherPage), PageAccess_ReadWrite());
	std::memset(recVtlbDispatcherPage, 0xCC, sizeof(recVtlbDispatcherPage));

	uint8_t* const saved = x86EmitPtr;
	for (int mode = RecVtlbRead; mode <= RecVtlbWrite; mode++)
	{
		for (int w = 0; w < 5; w++)
		{
			const int bits = 8 << w;
			for (int sign = 0; sign <= ((mode == RecVtlbRead && w < 2) ? 1 : 0); sign++)
			{
				x86EmitPtr = const_cast<uint8_t*>(recVtlbDispatcher(mode, bits, sign != 0));
				x86Movzx(eax, al);
				x86Sub(ecx, int32_t(VtlbHandlerFlag));
				x86Sub(ecx, eax);
				x86JmpCallMem(false, X86Indirect::FromAddressExprPlain(X86AddressExpr(x86Empty32, eax, 4,
										 int32_t(uintptr_t(&vtlbTables.handlerTable[recVtlbHandlerGroup(mode, bits)][0])))));
				emitTestAtNextBranch();
				if (mode == RecVtlbRead)
					emitExtendResult(bits, sign != 0);
				x86JmpReg(ebx);
			}
		}
	}
	x86EmitPtr = saved;

	HostVm::Protect(recVtlbDispatcherPage, sizeof(recVtlbDispatcherPage), PageAccess_ReadExec());
}
