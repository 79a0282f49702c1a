// Not part of any test binary: each case must fail to compile, under the printers' format check or
// because the printers take no wide formats.
#include "Utilities/Console.h"

void printWithWrongArgument(const wxString& text)
{
#if defined(QN_MISUSE_WIDE_TEXT)
	Console.PrintLine("Bios Found: %s", text.wc_str());
#elif defined(QN_MISUSE_NUMBER)
	Console.PrintError("%d further lines ignored", text.utf8_str().data());
#elif defined(QN_MISUSE_LOG_SOURCE)
	static const LogSourceDescriptor descriptor = {nullptr, L"Misuse", nullptr};
	static LogSource source(descriptor);
	source.WriteColoredNarrow(Color_Error, "(thread:%s) %s", text.utf8_str().data());
#elif defined(QN_MISUSE_WIDE_FORMAT)
	Console.PrintWarning(L"Config path override: %s", text.wc_str());
#elif defined(QN_MISUSE_WIDE_LOG_SOURCE_FORMAT)
	static const LogSourceDescriptor descriptor = {nullptr, L"Misuse", nullptr};
	static LogSource source(descriptor);
	source.WriteNarrow(L"(thread:%s) Scheduling for deletion...", text.wc_str());
#endif
}
