// The completion record of one synchronous cross-thread action: the waiter waits on it, and the
// action's result code or exception comes back through it.
#pragma once

#include "Utilities/Exceptions.h"
#include "Utilities/Threading.h"

#include <cstdint>
#include <memory>

// The completion record of one synchronous action; lives on the waiting thread's stack.
struct SynchronousActionState
{
	bool posted = false;
	int32_t result = 0;
	std::unique_ptr<Exception::BaseException> exception;
	Threading::Semaphore semaphore;

	// Waits (uncancellable, no GUI pumping); re-throws a kept exception, else returns the code.
	int32_t WaitForResult();
	// The same without looking at the exception.
	int32_t WaitForResult_NoExceptions();
	// Posts once; the code is stored first.
	void PostResult();
	void PostResult(int32_t code);
	// Takes ownership. Once posted (the waiter is gone) the exception goes to the GUI thread.
	void SetException(Exception::BaseException* ex);
	void ClearResult();
	void RethrowException() const;
};
