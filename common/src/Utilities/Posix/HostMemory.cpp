// Platform layer: address-space reservations over mmap/mprotect/madvise, and the one SIGSEGV/SIGBUS
// handler that hands faults to the page-fault listeners.
#include "Utilities/PlatformLayer.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>

namespace HostSys
{
void* MmapReserve(void* base, size_t size)
{
	int flags = MAP_PRIVATE | MAP_ANONYMOUS;
	if (base)
		flags |= MAP_FIXED_NOREPLACE;
	void* result = mmap(base, size, PROT_NONE, flags, -1, 0);
	if (result == MAP_FAILED)
		return nullptr;
	// Kernels without MAP_FIXED_NOREPLACE take the address as a hint only.
	if (base && result != base)
	{
		munmap(result, size);
		return nullptr;
	}
	return result;
}

int MmapCommit(void* base, size_t size, int prot)
{
	return MmapProtect(base, size, prot);
}

int MmapProtect(void* base, size_t size, int prot)
{
	return mprotect(base, size, prot) == 0 ? 0 : errno;
}

void MmapDecommit(void* base, size_t size)
{
	mprotect(base, size, PROT_NONE);
	madvise(base, size, MADV_DONTNEED);
}

int MmapDiscard(void* base, size_t size)
{
	return madvise(base, size, MADV_DONTNEED) == 0 ? 0 : errno;
}

void MmapRelease(void* base, size_t size)
{
	munmap(base, size);
}
}

// --- Fault handler ---------------------------------------------------------------------------------

namespace
{
bool (*s_dispatch)(uintptr_t) = nullptr;
bool (*s_pending)() = nullptr;
void (*s_deferred)() = nullptr;
struct sigaction s_prevSegv;
struct sigaction s_prevBus;
bool s_installed = false;
}

extern "C" void qnFaultTrampoline();
extern "C" __attribute__((used)) void qnFaultRunDeferred()
{
	if (s_deferred)
		s_deferred();
}

// Entered instead of the faulting instruction, whose address is on the stack as the return
// address: keeps every register, flag and the x87/MMX/SSE state, runs the deferred work, and
// returns to the faulting instruction so it executes again.
#if defined(__i386__)
asm(R"(
	.text
	.globl qnFaultTrampoline
	.type qnFaultTrampoline, @function
qnFaultTrampoline:
	pushfl
	pushal
	movl %esp, %ebp
	subl $512, %esp
	andl $-16, %esp
	fxsave (%esp)
	cld
	call qnFaultRunDeferred
	fxrstor (%esp)
	movl %ebp, %esp
	popal
	popfl
	ret
	.size qnFaultTrampoline, .-qnFaultTrampoline
)");
#endif

namespace
{
void chainToPrevious(int sig, siginfo_t* info, void* context)
{
	const struct sigaction& prev = (sig == SIGBUS) ? s_prevBus : s_prevSegv;
	if (prev.sa_flags & SA_SIGINFO)
	{
		if (prev.sa_sigaction)
		{
			prev.sa_sigaction(sig, info, context);
			return;
		}
	}
	else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN)
	{
		prev.sa_handler(sig);
		return;
	}
	// Default action: restore it; the faulting instruction runs again and takes it.
	struct sigaction dfl;
	memset(&dfl, 0, sizeof(dfl));
	dfl.sa_handler = SIG_DFL;
	sigemptyset(&dfl.sa_mask);
	sigaction(sig, &dfl, nullptr);
}

void faultHandler(int sig, siginfo_t* info, void* context)
{
	const int savedErrno = errno;
	// Only faults raised by an access (not signals sent by kill) are dispatched.
	bool handled = false;
	if (info->si_code > 0 && s_dispatch)
		handled = s_dispatch(reinterpret_cast<uintptr_t>(info->si_addr));

#if defined(__i386__)
	if (s_pending && s_pending())
	{
		ucontext_t* uc = static_cast<ucontext_t*>(context);
		greg_t* regs = uc->uc_mcontext.gregs;
		uint32_t* sp = reinterpret_cast<uint32_t*>(regs[REG_ESP]);
		*--sp = uint32_t(regs[REG_EIP]);
		regs[REG_ESP] = greg_t(reinterpret_cast<uintptr_t>(sp));
		regs[REG_EIP] = greg_t(reinterpret_cast<uintptr_t>(&qnFaultTrampoline));
		errno = savedErrno;
		return;
	}
#endif
	if (!handled)
		chainToPrevious(sig, info, context);
	errno = savedErrno;
}
}

namespace HostSys
{
void InstallFaultHandler(bool (*dispatch)(uintptr_t addr), bool (*pending)(), void (*deferred)())
{
	s_dispatch = dispatch;
	s_pending = pending;
	s_deferred = deferred;
	if (s_installed)
		return;
	s_installed = true;

	struct sigaction sa;
	memset(&sa, 0, sizeof(sa));
	sa.sa_sigaction = faultHandler;
	sa.sa_flags = SA_SIGINFO | SA_NODEFER;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGSEGV, &sa, &s_prevSegv);
	sigaction(SIGBUS, &sa, &s_prevBus);
}
}
