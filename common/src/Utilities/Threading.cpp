// qnThread: start handshake, in-thread set-up and clean-up, error guard, cancellation and waits.
#include "Utilities/Threading.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "ThreadingInternal.h"

#include <wx/thread.h>

#include <cstring>
#include <cxxabi.h>
#include <memory>
#include <stdexcept>
#include <time.h>

namespace Threading
{
wxString qnThreadGetName(const qnThread& thread)
{
	return thread.GetName();
}

// --------------------------------------------------------------------------------------------
//  Thread-local object key, shared by all qnThread threads (created by the first, deleted
//  with the last).
// --------------------------------------------------------------------------------------------

namespace
{
struct ThreadKeyState
{
	Mutex lock;
	HostSys::TlsKey key = 0;
	std::atomic<bool> keyValid{false};
	int users = 0;
	static bool destroyed;
	~ThreadKeyState() { destroyed = true; }
};
bool ThreadKeyState::destroyed = false;

ThreadKeyState threadKey;
}

static void AcquireThreadKey(const wxString& threadName)
{
	ScopedMutexLock lock(threadKey.lock);
	if (threadKey.users++ == 0)
	{
		HostSys::TlsKey key;
		if (HostSys::CreateTlsKey(key, nullptr))
		{
			// The key is in place before readers without the lock see it as valid.
			threadKey.key = key;
			threadKey.keyValid = true;
		}
		else
			ThreadLogError(threadName, L"Thread key creation failed (probably out of memory >_<)");
	}
}

static void ReleaseThreadKey()
{
	ScopedMutexLock lock(ThreadKeyState::destroyed ? nullptr : &threadKey.lock);
	if (--threadKey.users <= 0)
	{
		if (threadKey.keyValid)
			HostSys::DeleteTlsKey(threadKey.key);
		threadKey.keyValid = false;
		threadKey.key = 0;
	}
}

qnThread* qnThread::GetCurrent()
{
	if (!threadKey.keyValid)
		return nullptr;
	return static_cast<qnThread*>(HostSys::GetTlsValue(threadKey.key));
}

wxString GetCurrentThreadName()
{
	if (qnThread* self = qnThread::GetCurrent())
		return self->GetName();
	const bool isMain = wxThread::GetMainId() != 0 ? wxThread::IsMain() : HostSys::IsProcessMainThread();
	return isMain ? L"Main/UI" : L"Unknown";
}

uint64_t GetCurrentCpuTime()
{
	HostSys::ThreadCpuClock clock;
	if (!HostSys::GetCurrentThreadCpuClock(clock))
		return 0;
	return HostSys::GetThreadCpuTime(clock);
}

void SleepCancellable(milliseconds span)
{
	const int64_t ms = span.count() > 0 ? span.count() : 0;
	timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
	// nanosleep is itself a cancellation point; resume after signals.
	while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
		;
	if (qnThread::GetCurrent())
		pthread_testcancel();
}

void SetNativeThreadName(const char* name)
{
	HostSys::SetCurrentThreadName(name);
}

// --------------------------------------------------------------------------------------------
//  qnThread
// --------------------------------------------------------------------------------------------

qnThread::qnThread(const wxString& name) : name(name)
{
}

qnThread::~qnThread()
{
	// Waiting here must not turn into a cancellation of the destroying thread.
	ScopedCancelDisable noCancel;
	try
	{
		const wxString myName = GetName();
		ThreadLogLine(myName, L"Executing default destructor!");
		if (IsCurrentThread())
			qnFail(L"A thread object was destroyed by its own running thread.");
		else
		{
			// Also when the flag is already clear: the thread lets go of its lock as its last
			// touch of this object.
			const bool wasRunning = running;
			if (wasRunning)
				ThreadLogLine(myName, L"Waiting for running thread to end...");
			inThreadLock.Acquire();
			inThreadLock.Unlock();
			if (wasRunning)
				ThreadLogLine(myName, L"Thread ended gracefully.");
		}
		timespec ts{0, 1000000};
		nanosleep(&ts, nullptr);
		Detach();
	}
	QN_DESTRUCTOR_CATCHALL("Threading::qnThread::~qnThread")
	delete pendingError.exchange(nullptr);
}

wxString qnThread::GetName() const
{
	ScopedMutexLock lock(nameLock);
	return name;
}

bool qnThread::IsCurrentThread() const
{
	if (detached)
		return false;
	return pthread_equal(pthread_self(), nativeThread.load()) != 0;
}

void qnThread::AssertIsCurrent() const
{
	qnAssertMsg(IsCurrentThread(), L"Called off the thread it belongs to.");
}

bool qnThread::IsSelfWait(const wchar_t* what) const
{
	// Also a detached thread: waiting on its own lock would never end.
	if (!running || !pthread_equal(pthread_self(), nativeThread.load()))
		return false;
	qnFail(wxString::Format(L"%s called by thread %s on itself.", what, GetName()));
	return true;
}

uint64_t qnThread::GetCpuTime() const
{
	if (!hasNativeHandle)
		return 0;
	return HostSys::GetThreadCpuTime(nativeHandle);
}

void qnThread::CaptureNativeHandle()
{
	nativeId = HostSys::GetCurrentThreadNativeId();
	HostSys::ThreadCpuClock clock;
	if (HostSys::GetCurrentThreadCpuClock(clock))
	{
		nativeHandle = clock;
		hasNativeHandle = true;
	}
}

void qnThread::TestCancel() const
{
	if (!IsCurrentThread())
	{
		// A cancellation point here would act on the wrong thread.
		AssertIsCurrent();
		return;
	}
	pthread_testcancel();
}

void qnThread::StorePendingError(Exception::BaseException* ex)
{
	// The lock also orders the object's contents for race checkers that do not model atomics.
	ScopedMutexLock lock(pendingErrorLock);
	Exception::BaseException* old = pendingError.exchange(ex);
	if (old != ex)
		delete old;
}

void qnThread::RethrowPendingError()
{
	std::unique_ptr<Exception::BaseException> ex;
	{
		ScopedMutexLock lock(pendingErrorLock);
		ex.reset(pendingError.exchange(nullptr));
	}
	if (ex)
		ex->ThrowCopy();
}

void qnThread::RunGuarded(void (qnThread::*fn)())
{
	const auto keep = [this](Exception::BaseException* ex) { StorePendingError(ex); };
	try
	{
		(this->*fn)();
	}
	catch (abi::__forced_unwind&)
	{
		// Cancellation unwinds through here to the threads library.
		throw;
	}
	catch (const Exception::BaseException& ex)
	{
		Exception::BaseException* copy = ex.HeapCopy();
		wxString suffix = wxString::Format(L"(thread:%s)", GetName());
		// Thread errors use their message as a format: keep a '%' of the name literal.
		if (dynamic_cast<Exception::BaseThreadError*>(copy))
			suffix.Replace(L"%", L"%%");
		copy->SetDiagMessage(copy->GetDiagMessage() + suffix);
		keep(copy);
	}
	catch (const std::runtime_error& ex)
	{
		keep(new Exception::RuntimeError(ex, GetName()));
	}
	catch (const std::exception& ex)
	{
		keep(new Exception::RuntimeError(std::runtime_error(ex.what()), GetName()));
	}
	catch (...)
	{
		keep(new Exception::RuntimeError(std::runtime_error("exception of unknown type"), GetName()));
	}
}

void qnThread::Start()
{
	ScopedMutexLock lock(startLock);
	if (running)
	{
		ThreadLogLine(GetName(), L"Start() called on running thread; ignorning...");
		return;
	}

	Detach();
	PrepareStart();
	StorePendingError(nullptr);

	ThreadLogLine(GetName(), L"Calling pthread_create...");
	pthread_t thread;
	if (const int err = pthread_create(&thread, nullptr, StartRoutine, this))
	{
		wxString reason = wxString::Format(L"\npthread_create: %s", std::strerror(err));
		reason.Replace(L"%", L"%%");
		Exception::ThreadCreationError ex(this);
		ex.SetDiagMessage(ex.GetDiagMessage() + reason);
		throw ex;
	}
	// Attached from here on, so an abandoned start is still detached later.
	nativeThread = thread;
	detached = 0;

	if (startupSemaphore.TimedWaitNoYield(StartupWait))
		return;
	RethrowPendingError();
	throw Exception::BaseThreadError(this).SetDiagMessage(L"Thread creation error: %s thread never posted startup semaphore.");
}

void qnThread::PrepareStart()
{
	nativeId = 0;
	hasNativeHandle = false;
	if (inThreadLock.RecreateIfStuck())
		ThreadLogError(GetName(), L"Possible deadlock detected on restarted mutex!");
	eventSemaphore.Reset();
	startupSemaphore.Reset();
}

void* qnThread::StartRoutine(void* arg)
{
	if (!arg)
		return nullptr;
	qnThread* self = static_cast<qnThread*>(arg);
	pthread_cleanup_push(CleanupRoutine, self);
	self->ExecuteTaskInThread();
	pthread_cleanup_pop(1);
	return nullptr;
}

void qnThread::ExecuteTaskInThread()
{
	inThreadLock.Acquire();
	nativeThread = pthread_self();
	SetNativeThreadName(GetName().utf8_str());
	AcquireThreadKey(GetName());
	if (threadKey.keyValid)
		HostSys::SetTlsValue(threadKey.key, this);

	// A failing set-up is kept like a body error; the start then reports it.
	Exception::BaseException* before = pendingError.load();
	RunGuarded(&qnThread::EnterThread);
	if (pendingError.load() != before)
		return;
	startupSemaphore.Post();
	RunGuarded(&qnThread::RunTask);
}

void qnThread::CleanupRoutine(void* arg)
{
	static_cast<qnThread*>(arg)->ThreadCleanup();
}

void qnThread::ThreadCleanup()
{
	// This runs from a destructor of the threads library's clean-up frame: a cancellation
	// still pending when the body returned must not start unwinding from in here.
	ScopedCancelDisable noCancel;
	RunGuarded(&qnThread::LeaveThread);
	// Cleared before the lock is let go: whoever gets the lock sees the thread as ended, so a
	// Start right after Block or Cancel is not ignored.
	running = 0;
	inThreadLock.Unlock();
}

void qnThread::EnterThread()
{
	detached = 0;
	running = 1;
	CaptureNativeHandle();
}

void qnThread::LeaveThread()
{
	if (threadKey.keyValid)
		HostSys::SetTlsValue(threadKey.key, nullptr);
	ReleaseThreadKey();
	hasNativeHandle = false;
	nativeId = 0;
	ThreadCleanupEvent evt;
	cleanupListeners.Dispatch(evt);
}

bool qnThread::Detach()
{
	if (detached.exchange(1))
		return false;
	if (const int err = pthread_detach(nativeThread.load()))
		LogThreadsLibError("pthread_detach", err);
	return true;
}

void qnThread::Cancel(bool isBlocking)
{
	// Checked before startLock: a concurrent Cancel holds it while it waits for this thread.
	if (IsSelfWait(L"Cancel"))
		return;
	ScopedMutexLock lock(startLock);
	if (!running)
		return;
	if (detached)
	{
		ThreadLogWarning(GetName(), L"Ignoring attempted cancellation of detached thread.");
		return;
	}
	if (const int err = pthread_cancel(nativeThread.load()))
		ThrowThreadsLibError("pthread_cancel", err);
	if (!isBlocking)
		return;
	WaitOnSelf(inThreadLock);
	Detach();
}

bool qnThread::Cancel(milliseconds timeout)
{
	if (IsSelfWait(L"Cancel"))
		return false;
	ScopedMutexLock lock(startLock);
	if (!running)
		return true;
	if (detached)
	{
		ThreadLogWarning(GetName(), L"Ignoring attempted cancellation of detached thread.");
		return true;
	}
	if (const int err = pthread_cancel(nativeThread.load()))
		ThrowThreadsLibError("pthread_cancel", err);
	if (!WaitOnSelf(inThreadLock, timeout))
		return false;
	Detach();
	return true;
}

void qnThread::Block()
{
	if (IsSelfWait(L"Block"))
		return;
	WaitOnSelf(inThreadLock);
}

bool qnThread::Block(milliseconds timeout)
{
	if (IsSelfWait(L"Block"))
		return false;
	return WaitOnSelf(inThreadLock, timeout);
}

bool qnThread::SelfWaitCheck(Mutex& mutex) const
{
	qnThread* self = const_cast<qnThread*>(this);
	bool failed;
	{
		ScopedMutexLock lock(pendingErrorLock);
		failed = pendingError.load() != nullptr;
	}
	if (failed)
	{
		ThreadLogError(GetName(), L"An exception was thrown while waiting on a mutex.");
		self->RethrowPendingError();
	}
	if (!running)
	{
		// An ending thread lets go of its lock right after clearing the flag.
		if (mutex.WaitWithoutYield(SelfWaitSlice))
			return true;
		throw Exception::CancelEvent(wxString::Format(
			L"Blocking thread %s was terminated while another thread was waiting on a %s.", GetName(), L"mutex"));
	}
	if (WaitsPumpUi() && !CheckYieldRecursion(L"WaitForSelf"))
		YieldToUi();
	return false;
}

void qnThread::WaitOnSelf(Mutex& mutex) const
{
	if (IsSelfWait(L"WaitOnSelf"))
		return;
	while (!mutex.WaitWithoutYield(SelfWaitSlice))
	{
		if (SelfWaitCheck(mutex))
			return;
	}
}

bool qnThread::WaitOnSelf(Mutex& mutex, milliseconds timeout) const
{
	if (IsSelfWait(L"WaitOnSelf"))
		return false;
	milliseconds left = timeout;
	while (left.count() > 0)
	{
		const milliseconds slice = left < SelfWaitSlice ? left : SelfWaitSlice;
		if (mutex.WaitWithoutYield(slice))
			return true;
		if (SelfWaitCheck(mutex))
			return true;
		left -= slice;
	}
	return false;
}
}
