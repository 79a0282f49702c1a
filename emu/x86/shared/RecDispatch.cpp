// The dispatch pieces the EE and IOP recompilers share.
#include "x86/shared/RecDispatch.h"

#include "x86/shared/RecBlockList.h"

#include "emitter/RecCodeReserve.h"

#include "Utilities/VirtualMemory.h"

#include <cstring>

// Emits the table jump from a guest pc to its block, opens and closes the dispatcher page, and
// runs generated code under a setjmp. A host routine's exception is stored by Keep, survives the
// longjmp, and is collected once with Take after the run returns.
X86ForwardJump32 recEmitLookupJump(const RecLookupJumpForm& form)
{
	x86MovLoad(eax, X86Indirect::FromPointer(form.pc));
	const bool copyFirst = form.alignTest == RecPcAlignTest::CopyThenTestEax;
	if (copyFirst)
		x86MovRegReg(ebx, eax);
	x86TestRegImm(copyFirst ? static_cast<const X86Register&>(eax) : al, 3);
	const X86ForwardJump32 misaligned(X86CondCode::NE);
	if (!copyFirst)
		x86MovRegReg(ebx, eax);
	// With shift 16, pc 0x12344 reads slots[1]; that entry is biased by -0x10000, so adding the
	// whole pc from EBX lands 0x2344 bytes into the page's slots.
	x86Shr(eax, uint8_t(form.pageShift));
	x86MovLoad(ecx, X86Indirect().Build(4, int32_t(uint32_t(uintptr_t(form.pageSlots))), x86Empty32, eax));
	x86JmpIndirect(X86Indirect().Build(1, 0, ecx, ebx));
	return misaligned;
}

void recSetJumpTarget(const X86ForwardJump32& jump, const void* target)
{
	recPatchJumpSite(uintptr_t(jump.End - 4), uintptr_t(target));
}

void recBeginDispatcherPage(uint8_t (&page)[4096])
{
	HostVm::Protect(page, sizeof(page), PageAccess_ReadWrite());
	std::memset(page, 0xCC, sizeof(page));
	x86EmitPtr = page;
}

void recEndDispatcherPage(uint8_t (&page)[4096])
{
	HostVm::Protect(page, sizeof(page), PageAccess_ReadExec());
}

void RecCodeExit::Keep()
{
	if (!m_pending)
		m_pending = new std::exception_ptr;
	*m_pending = std::current_exception();
}

std::exception_ptr RecCodeExit::Take()
{
	if (!m_pending)
		return nullptr;
	std::exception_ptr pending = *m_pending;
	*m_pending = nullptr;
	return pending;
}

void recRunGeneratedCode(RecCodeExit& exit, const uint8_t* entry)
{
	// Leave makes setjmp return a second time with 1, which skips the call and returns normally.
	if (setjmp(exit.jump) == 0)
		reinterpret_cast<void (*)()>(const_cast<uint8_t*>(entry))();
}

void recReserveCodeCache(RecCodeReserve*& reserve, uint32_t& mb, const RecCodeCacheForm& form)
{
	if (!reserve)
		reserve = new RecCodeReserve(form.name, form.commitBytes);
	reserve->SetProfilerName(form.profilerName);
	if (!reserve->GetPtr())
	{
		// From mb 64 with halveFrom 16 the tries are 64, 32, 16 and 8; mb keeps the last size
		// tried.
		while (!reserve->Reserve(size_t(mb) << 20, form.base) && mb >= form.halveFrom)
			mb /= 2;
	}
	reserve->ThrowIfUnmapped();
}
