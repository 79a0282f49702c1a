// Directory values and path functions over the toolkit's file-name value.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

#include <cstdint>

// A directory path: the whole path is held as the volume and directory components; the name
// and extension stay empty.
class wxDirName : public wxFileName
{
public:
	wxDirName() = default;
	explicit wxDirName(const wxFileName& src) { Assign(src.GetPath(wxPATH_GET_VOLUME)); }
	// The whole text is a directory path; no part of it becomes a file name.
	explicit wxDirName(const wxString& path) { Assign(path); }
	explicit wxDirName(const char* path) { Assign(wxString::FromUTF8(path)); }
	explicit wxDirName(const wchar_t* path) { Assign(wxString(path)); }

	void Assign(const wxString& path) { wxFileName::AssignDir(path); }
	void Assign(const wxDirName& other) { wxFileName::Assign(other); }
	void Clear() { wxFileName::Clear(); }

	// The path with its volume, native form, no trailing separator.
	wxString ToString() const { return GetPath(wxPATH_GET_VOLUME); }
	const wxFileName& GetFilename() const { return *this; }
	wxFileName& GetFilename() { return *this; }

	// Throws Exception::ParseError when the toolkit cannot normalise.
	wxDirName& Normalize(int flags, const wxString& cwd = wxEmptyString);
	wxDirName& MakeAbsolute(const wxString& cwd = wxEmptyString) { return Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE, cwd); }

	// Relative arguments are taken relative to this directory; absolute ones are kept.
	wxDirName Combine(const wxDirName& right) const;
	wxFileName CombineFile(const wxFileName& right) const;
	wxFileName CombineText(const wxString& right) const { return CombineFile(wxFileName(right)); }
	wxFileName CombineFileName(const wxFileName& right) const { return CombineFile(right); }

	bool Exists() const { return DirExists(); }
	// Creates every missing level; true when the directory exists afterwards.
	bool EnsureExists() const;
	// True when the file lies inside this directory (both absolute).
	bool Contains(const wxFileName& file) const;

	bool SameAs(const wxDirName& other) const { return wxFileName::SameAs(other); }
	bool operator==(const wxDirName& other) const { return SameAs(other); }
	bool operator!=(const wxDirName& other) const { return !SameAs(other); }

private:
	wxString AbsoluteBase() const;
};

// One empty directory value for empty defaults.
extern const wxDirName emptyDirName;

// Full path normalised with every step but case folding, relative to the current directory.
wxString pathNormalize(const wxString& path);
wxString pathNormalizeDir(const wxDirName& dir);
// Full path with dots and tilde resolved, made absolute.
wxString pathMakeAbsolute(const wxString& path);
wxString pathCombine(const wxString& dir, const wxString& file);
wxString pathCombineDir(const wxDirName& dir, const wxFileName& file);
// An empty extension removes the extension.
wxString pathReplaceExtension(const wxString& path, const wxString& ext);
wxString pathGetName(const wxString& path);
wxString pathGetFullName(const wxString& path);
// Size of a regular file in bytes; -1 when there is no such file.
int64_t pathGetFileSize(const wxString& path);
wxString pathMakeRelative(const wxFileName& file, const wxString& base);
// The folder of the running program file; the current directory when it cannot be found.
wxString pathProgramFolder();
wxString pathMakeRelativeCopy(wxFileName file, const wxString& base);

// Opens a URL (http, https, file) or an existing local file or folder with the desktop's default
// handler. Other texts are refused (false, with a log line).
bool pathLaunchUrl(const wxString& target);
