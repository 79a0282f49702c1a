// The installed host and what the machine does without one.
#include "System/Base/Host.h"

#include "Utilities/Console.h"

#include <atomic>
#include <memory>

namespace
{
// Passes the machine's requests to the installed host, or to a permanent base object when none is
// set. The forwarding functions look the host up on each call, so a newly installed one serves the
// next request.
std::atomic<Host*> installedHost{nullptr};
} // namespace

bool Host::BiosFilePath(wxString& path)
{
	path.clear();
	return false;
}

void Host::ShowMessage(const std::string& title, const std::string& text)
{
	Console.PrintError("%s: %s", title.c_str(), text.c_str());
}

bool Host::PostUnclaimedException(Exception::BaseException* ex)
{
	delete ex;
	return false;
}

Host& host()
{
	// Never destroyed: threads still running at exit may report to it.
	static Host* const base = new Host;
	// Acquire pairs with the release in hostInstall, so a thread that sees the pointer also sees
	// the host's construction.
	Host* h = installedHost.load(std::memory_order_acquire);
	return h ? *h : *base;
}

Host* hostInstall(Host* h)
{
	return installedHost.exchange(h, std::memory_order_acq_rel);
}

bool hostBiosFilePath(wxString& path)
{
	return host().BiosFilePath(path);
}

wxString hostBiosFolder()
{
	return host().BiosFolder();
}

wxString hostSavestateFolder()
{
	return host().SavestateFolder();
}

void hostPostUnclaimedException(Exception::BaseException* ex)
{
	std::unique_ptr<Exception::BaseException> owned(ex);
	if (!owned)
		return;
	// The text is taken first because the host may have deleted the exception by the time it
	// returns false.
	const wxString diag = owned->DiagnosticText();
	if (host().PostUnclaimedException(owned.release()))
		return;
	Console.PrintError("%s", diag.utf8_str().data());
}
