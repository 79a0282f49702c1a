// The completion record of synchronous actions.
#include "System/SynchronousActionState.h"
#include "System/Base/Host.h"

int32_t SynchronousActionState::WaitForResult()
{
	semaphore.WaitUncancellable();
	RethrowException();
	return result;
}

int32_t SynchronousActionState::WaitForResult_NoExceptions()
{
	semaphore.WaitUncancellable();
	return result;
}

void SynchronousActionState::PostResult()
{
	if (posted)
		return;
	posted = true;
	semaphore.Post();
}

void SynchronousActionState::PostResult(int32_t code)
{
	if (posted)
		return;
	result = code;
	PostResult();
}

void SynchronousActionState::SetException(Exception::BaseException* ex)
{
	if (!ex)
		return;
	// The waiter has been released and may be gone: nobody would see it here.
	if (posted)
	{
		hostPostUnclaimedException(ex);
		return;
	}
	exception.reset(ex);
}

void SynchronousActionState::ClearResult()
{
	posted = false;
	exception.reset();
}

void SynchronousActionState::RethrowException() const
{
	if (exception)
		exception->ThrowCopy();
}
