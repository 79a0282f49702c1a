// Card files as the memory card manager sees them.
#include "gui/MemoryCardFile.h"

#include "System/MemoryCards.h"

#include "Utilities/Console.h"

#include <wx/ffile.h>
#include <wx/log.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
fs::path hostPath(const wxString& path)
{
	return fs::path(std::string(path.fn_str()));
}

wxString errorText(const std::error_code& ec)
{
	return wxString(ec.message().c_str(), wxConvLocal);
}
} // namespace

wxFileName mcdCardPath(const wxFileName& name, const wxDirName& folder)
{
	// A bare name is anchored at the folder, while an absolute one keeps its own location. Both
	// are then normalized, so "~" and ".." are gone from the result.
	wxFileName full = name;
	if (full.IsRelative())
		full.MakeAbsolute(folder.ToString());
	full.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
	return full;
}

bool mcdLiesInFolder(const wxFileName& name, const wxDirName& folder)
{
	if (!name.HasName())
		return false;
	// The folder gets the same normalization flags as the card path, since otherwise two spellings
	// of one directory would compare as different.
	wxDirName dir(folder);
	dir.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
	return wxDirName(mcdCardPath(name, folder)).SameAs(dir);
}

bool mcdReadCardFile(CardEntry& entry, const wxFileName& fullPath, const wxDirName& folder)
{
	entry.IsPresent = false;
	entry.IsFormatted = false;
	const wxString path = fullPath.GetFullPath();
	const int64_t size = pathGetFileSize(path);
	if (size < 0)
		return false;
	wxFFile file;
	{
		wxLogNull quiet;
		if (!file.Open(path, L"rb"))
			return false;
	}
	// The PS1 size is far below the PS2 minimum, so it needs its own exemption: 131,072 bytes
	// passes, 200,000 bytes is refused.
	if (size < int64_t(McdSmallestPs2CardBytes) && size != int64_t(sysMcdPs1CardBytes()))
	{
		Console.PrintWarning("... MemoryCard appears to be truncated.  Ignoring.");
		return false;
	}
	// Filename, type and size are written only from here on. A failed read leaves the old Filename
	// in the entry, which StartScan relies on to keep a slot's name.
	entry.IsPresent = true;
	entry.Filename = mcdLiesInFolder(fullPath, folder) ? wxFileName(fullPath.GetFullName()) : fullPath;
	entry.IsPSX = size == int64_t(sysMcdPs1CardBytes());
	// Whole megabytes: 8,650,752 / 1,081,344 = 8.
	entry.SizeInMB = entry.IsPSX ? 1 : unsigned(size / McdMegabyteBytes);

	// The array's terminating zero is not part of the signature, hence the -1: 27 bytes are read
	// and compared.
	static const char ps2Signature[] = "Sony PS2 Memory Card Format";
	char head[sizeof(ps2Signature) - 1] = {};
	const size_t got = file.Read(head, sizeof(head));
	entry.IsFormatted = (got == sizeof(head) && std::memcmp(head, ps2Signature, sizeof(head)) == 0)
		|| (got >= 2 && head[0] == 'M' && head[1] == 'C');

	wxDateTime accessed;
	entry.DateModified = wxDateTime();
	entry.DateCreated = wxDateTime();
	{
		wxLogNull quiet;
		fullPath.GetTimes(&accessed, &entry.DateModified, &entry.DateCreated);
	}
	return true;
}

bool mcdCopyCardFile(const wxString& source, const wxString& dest, wxString& error)
{
	std::error_code ec;
	if (!fs::copy_file(hostPath(source), hostPath(dest), fs::copy_options::none, ec))
	{
		// A false result with a clear code still needs a text for the user, so a reason is
		// supplied.
		error = errorText(ec ? ec : std::make_error_code(std::errc::file_exists));
		return false;
	}
	return true;
}

bool mcdRenameCardFile(const wxString& from, const wxString& to, wxString& error)
{
	const fs::path src = hostPath(from), dst = hostPath(to);
	std::error_code ec;
	// A hard link cannot replace an existing name; file systems without links fall back to a
	// checked rename.
	fs::create_hard_link(src, dst, ec);
	if (!ec)
	{
		// The file has both names for a moment. If the old one cannot be removed, the new one is
		// dropped again, so a failed rename leaves the card under its old name.
		fs::remove(src, ec);
		if (ec)
		{
			std::error_code ignored;
			fs::remove(dst, ignored);
		}
	}
	else if (ec == std::errc::operation_not_permitted || ec == std::errc::operation_not_supported
		|| ec == std::errc::function_not_supported)
	{
		ec.clear();
		// symlink_status does not follow links, so a dangling link at the destination also counts
		// as taken.
		if (fs::exists(fs::symlink_status(dst)))
			ec = std::make_error_code(std::errc::file_exists);
		else
			fs::rename(src, dst, ec);
	}
	if (ec)
	{
		error = errorText(ec);
		return false;
	}
	return true;
}

bool mcdDeleteCardFile(const wxString& path, wxString& error)
{
	std::error_code ec;
	// remove() returns false without an error code when nothing was there, which is reported as a
	// missing file.
	if (!fs::remove(hostPath(path), ec))
	{
		error = errorText(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
		return false;
	}
	return true;
}
