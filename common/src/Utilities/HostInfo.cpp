// Host descriptions and file system compression requests.
#include "Utilities/HostInfo.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/FastFormat.h"
#include "Utilities/PlatformLayer.h"

#include <wx/filename.h>

namespace
{
constexpr ConsoleColour NoticeColour = 8;
}

wxString getOsVersionText()
{
	return fromUTF8(HostSys::GetOsVersionText());
}

uint64_t getPhysicalMemorySize()
{
	return HostSys::GetPhysicalMemorySize();
}

bool ntfsSetCompressionLogged(const wxString& path, int handle)
{
	try
	{
		Exception::MakeFromWinError(path, handle);
	}
	catch (const Exception::BadStream& ex)
	{
		Console.PrintLineColored(NoticeColour, "%s: %s", "NTFS Compress Notice", ex.DiagnosticText().utf8_str().data());
		return true;
	}
	return false;
}

bool ntfsSetCompression(const wxString& path, bool compress)
{
	const bool folder = wxFileName::DirExists(path);
	if (!folder && !wxFileName::FileExists(path))
		return false;
	if (folder ? !wxFileName::IsDirWritable(path) : !wxFileName::IsFileWritable(path))
		return false;

	const int handle = HostSys::OpenForAttributes(path.fn_str(), folder);
	if (ntfsSetCompressionLogged(path, handle))
		return false;
	// The control request's own failure is not reported: where the file system has no compression
	// (every file system here) there is nothing wrong to tell the user about.
	const bool done = HostSys::SetFileCompression(handle, compress);
	HostSys::CloseFile(handle);
	return done;
}
