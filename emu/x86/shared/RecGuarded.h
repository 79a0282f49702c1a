// Host routines called from generated code, which nothing may unwind through.
#pragma once

#include <cxxabi.h>

// Runs f. An exception it throws is handed to keep (called inside the handler, so it may look at
// std::current_exception or rethrow to tell kinds apart); once the handler is done, leave takes
// the machine out of generated code and does not return. A thread's exit (forced unwind) goes on:
// swallowing it would abort the process.
template <typename F, typename Keep, typename Leave>
auto recGuarded(F f, Keep keep, Leave leave) -> decltype(f())
{
	bool failed = false;
	try
	{
		return f();
	}
	catch (abi::__forced_unwind&)
	{
		throw;
	}
	catch (...)
	{
		keep();
		failed = true;
	}
	if (failed)
		leave();
	return decltype(f())();
}
