// The machine's host hooks and what the machine does without them.
#include "System/VmHost.h"

#include "Utilities/Console.h"

#include <memory>

// Forwards each request to the hook installed in vmHost and falls back to an empty path or the
// console when that hook is null.
VmHost vmHost;

bool hostBiosFilePath(wxString& path)
{
	if (vmHost.BiosFilePath)
		return vmHost.BiosFilePath(path);
	path.clear();
	return false;
}

wxString hostBiosFolder()
{
	return vmHost.BiosFolder ? vmHost.BiosFolder() : wxString();
}

wxString hostSavestateFolder()
{
	return vmHost.SavestateFolder ? vmHost.SavestateFolder() : wxString();
}

void hostPostUnclaimedException(Exception::BaseException* ex)
{
	std::unique_ptr<Exception::BaseException> owned(ex);
	if (!owned)
		return;
	// Taken now because release() gives the object away, and a failing hook may already have
	// deleted it.
	const wxString diag = owned->DiagnosticText();
	if (vmHost.PostUnclaimedException && vmHost.PostUnclaimedException(owned.release()))
		return;
	Console.PrintError(L"%s", diag.wc_str());
}
