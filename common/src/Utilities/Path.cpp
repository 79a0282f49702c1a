// Directory values and path functions.
#include "Utilities/Path.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <wx/utils.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Environment variables, dots, tilde, absolute, long names, shortcuts: all but case folding.
constexpr int NormAllButCase = wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE |
                               wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT;
// Environment variables are not expanded here, so a name containing a dollar sign stays literal in
// pathMakeAbsolute.
constexpr int NormForAbsolute = wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE;
constexpr int NormForCombine = wxPATH_NORM_ENV_VARS | wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE;

wxFileName NativeFileName(const wxString& path)
{
	return wxFileName(path, wxPATH_NATIVE);
}
} // namespace

const wxDirName emptyDirName;

// Turns the toolkit's false result into an exception, and returns the object so that calls can be
// chained, as pathNormalizeDir does.
wxDirName& wxDirName::Normalize(int flags, const wxString& cwd)
{
	if (!wxFileName::Normalize(flags, cwd))
		throw Exception::ParseError().SetDiagMessage(L"wxDirName::Normalize operation failed.");
	return *this;
}

// The toolkit ignores a relative base folder: make it absolute (against the current folder) first.
wxString wxDirName::AbsoluteBase() const
{
	wxFileName base(*this);
	if (base.IsRelative())
		base.MakeAbsolute();
	return base.GetPath(wxPATH_GET_VOLUME);
}

// An absolute right side wins and this folder is ignored. Otherwise right is resolved against this
// folder: /home/a with b/../c gives /home/a/c.
wxDirName wxDirName::Combine(const wxDirName& right) const
{
	if (right.IsAbsolute())
		return right;
	wxDirName result(right);
	result.Normalize(NormForCombine, AbsoluteBase());
	return result;
}

wxFileName wxDirName::CombineFile(const wxFileName& right) const
{
	if (right.IsAbsolute())
		return right;
	wxFileName result(right);
	result.Normalize(NormForCombine, AbsoluteBase());
	return result;
}

// Creates missing parent folders as well; false means that the folder neither existed nor could be
// made.
bool wxDirName::EnsureExists() const
{
	return DirExists() || Mkdir(wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
}

// Walks up from the file's folder until it equals this one. For /a and /a/b/c.txt it compares
// /a/b, then /a, and succeeds. Comparing whole folders keeps /a from matching /ab. Relative paths
// on either side give false.
bool wxDirName::Contains(const wxFileName& file) const
{
	if (IsRelative() || file.IsRelative())
		return false;
	wxFileName dir(wxFileName::DirName(file.GetPath(wxPATH_GET_VOLUME)));
	for (;;)
	{
		if (dir.SameAs(*this))
			return true;
		// Tested after the comparison, so the root itself can still match before the walk ends.
		if (dir.GetDirCount() == 0)
			return false;
		dir.RemoveLastDir();
	}
}

wxString pathNormalize(const wxString& path)
{
	wxFileName f(NativeFileName(path));
	f.Normalize(NormAllButCase);
	return f.GetFullPath();
}

wxString pathNormalizeDir(const wxDirName& dir)
{
	wxDirName copy(dir);
	return copy.Normalize(NormAllButCase).ToString();
}

wxString pathMakeAbsolute(const wxString& path)
{
	wxFileName f(NativeFileName(path));
	f.Normalize(NormForAbsolute);
	return f.GetFullPath();
}

wxString pathCombine(const wxString& dir, const wxString& file)
{
	return wxDirName(dir).CombineText(file).GetFullPath();
}

wxString pathCombineDir(const wxDirName& dir, const wxFileName& file)
{
	return dir.CombineFile(file).GetFullPath();
}

// The extension is given without its dot: /a/disc.iso with bin gives /a/disc.bin. An empty one
// removes the extension.
wxString pathReplaceExtension(const wxString& path, const wxString& ext)
{
	wxFileName f(NativeFileName(path));
	if (ext.empty())
		f.ClearExt();
	else
		f.SetExt(ext);
	return f.GetFullPath();
}

// Strips the folder and the last extension only: /a/x.tar.gz gives x.tar, where pathGetFullName
// gives x.tar.gz.
wxString pathGetName(const wxString& path)
{
	return NativeFileName(path).GetName();
}

wxString pathGetFullName(const wxString& path)
{
	return NativeFileName(path).GetFullName();
}

// Returns -1 for an empty path, a failed stat or anything but a regular file, which keeps those
// apart from an empty file's 0. Symbolic links are followed.
int64_t pathGetFileSize(const wxString& path)
{
	struct stat st;
	if (path.empty() || stat(path.fn_str(), &st) != 0 || !S_ISREG(st.st_mode))
		return -1;
	return int64_t(st.st_size);
}

wxString pathProgramFolder()
{
	char buffer[4096];
	// readlink adds no terminator, so one byte is held back for the zero written below. If the
	// link cannot be read, the current folder stands in.
	const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
	if (n <= 0)
		return wxGetCwd();
	buffer[n] = 0;
	return wxFileName(wxString::FromUTF8(buffer)).GetPath();
}

// A file inside base becomes relative to it: /a/b/c.txt with base /a gives b/c.txt. If either path
// is relative, the file's path is returned as it is.
wxString pathMakeRelative(const wxFileName& file, const wxString& base)
{
	wxFileName result(file);
	wxDirName baseDir(base);
	if (result.IsRelative() || baseDir.IsRelative())
		return result.GetFullPath();

	// Volumes are lowered on both sides so that drive letters differing only in case compare equal
	// in Contains. A returned path that keeps its volume therefore shows it in lower case.
	result.SetVolume(result.GetVolume().Lower());
	baseDir.SetVolume(baseDir.GetVolume().Lower());
	if (baseDir.Contains(result))
	{
		result.MakeRelativeTo(baseDir.GetPath(wxPATH_GET_VOLUME));
		return result.GetFullPath();
	}
	// Same drive: root the result at the drive's root without the drive letter.
	if (!result.GetVolume().empty() && result.GetVolume().IsSameAs(baseDir.GetVolume(), false))
	{
		wxString volume, rest;
		wxFileName::SplitVolume(result.GetFullPath(), &volume, &rest);
		result.Assign(rest);
	}
	return result.GetFullPath();
}

wxString pathMakeRelativeCopy(wxFileName file, const wxString& base)
{
	return pathMakeRelative(file, base);
}
