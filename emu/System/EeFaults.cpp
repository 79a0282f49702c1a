// The EE's faults as the core thread meets them.
#include "System/EeFaults.h"

#include "Utilities/Console.h"
#include "ee/R5900Exceptions.h"

bool sysRunLoggingEeFaults(const std::function<void()>& run)
{
	try
	{
		run();
	}
	catch (const BaseR5900Exception& ex)
	{
		Console.PrintError("%s", ex.FormatMessage().utf8_str().data());
		return true;
	}
	return false;
}
