// Opening a web address or a local file with the desktop's handler (the toolkit's GUI library).
#include "Utilities/Path.h"

#include "Utilities/Console.h"

#include <wx/utils.h>

bool pathLaunchUrl(const wxString& target)
{
	wxString url;
	if (target.Contains(L"://"))
	{
		const wxString scheme = target.BeforeFirst(L':').Lower();
		if (scheme == L"http" || scheme == L"https" || scheme == L"file")
			url = target;
	}
	else if (!target.empty())
	{
		// A local file or folder: opened in the file manager or its viewer.
		wxFileName local(target);
		local.MakeAbsolute();
		const wxString full = local.GetFullPath();
		if (wxFileName::FileExists(full) || wxFileName::DirExists(full))
			url = wxFileName::FileNameToURL(local);
	}
	// No control characters (they could end the argument early) and no option-like text.
	bool clean = !url.empty() && !url.StartsWith(L"-");
	for (wxUniChar c : url)
		clean &= c >= 0x20 && c != 0x7F;
	if (!clean)
	{
		Console.PrintWarning("Not opening '%s': only web addresses and existing local files or folders are opened.",
			target.utf8_str().data());
		return false;
	}
	return wxLaunchDefaultBrowser(url);
}
