// INI access: readers and writers of each value type with their text forms.
#include "gui/IniInterface.h"

#include "Utilities/Console.h"
#include "Utilities/PlatformLayer.h"
#include "Utilities/StringUtils.h"

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>

// Moves typed settings between variables and an INI text, and loads and saves that file. Readers
// and writers offer matching entry methods, work on the toolkit's current configuration and cope
// with having none. A file configuration is built in stages: the bytes are read,
// IniFileText::Clean drops lines the parser cannot take and joins repeated sections, then
// wxFileConfig parses the result. Its Flush compares the present text with the last one written
// and replaces the file only when they differ.
NullConfig nullConfig;
// Shared by the path entries of readers and writers. Set it through iniSetRelativeBase before any
// entry that allows relative paths, since it is consulted at the time of the entry.
wxDirName iniRelativeBase;

namespace
{
// Every normalisation but case folding and environment variables: a path holding "$" or "%"
// keeps its text.
constexpr int NormPath = wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG |
                         wxPATH_NORM_SHORTCUT;
constexpr int NormRelative = wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE;

wxString pointText(const wxPoint& p) { return pointToString(p); }
wxString pointText(const wxSize& s) { return sizeToString(s); }
wxString pointText(const wxRect& r) { return rectToString(r); }
bool parseGeometry(wxPoint& out, const wxString& text, const wxPoint& def) { return tryParsePoint(out, text, def); }
bool parseGeometry(wxSize& out, const wxString& text, const wxSize& def) { return tryParseSize(out, text, def); }
bool parseGeometry(wxRect& out, const wxString& text, const wxRect& def) { return tryParseRect(out, text, def); }

// Point, size and rectangle: comma-separated numbers; any missing or bad number gives the default.
template <typename T>
void readGeometry(wxConfigBase* config, const wxString& key, T& value, const T& defvalue)
{
	if (!config)
	{
		value = defvalue;
		return;
	}
	wxString text;
	// A missing key yields the default in its text form, so it passes through the same parser as a
	// stored value.
	config->Read(key, &text, pointText(defvalue));
	parseGeometry(value, text, defvalue);
}

// The table must end with a null pointer, which is the only thing that stops the count.
int countNames(const wchar_t* const* names)
{
	int count = 0;
	while (names[count])
		count++;
	return count;
}

void reportUnwritten(const wxString& name)
{
	Console.PrintError("(Settings) Could not write the settings file %s", name.utf8_str().data());
}

// A default index past the table becomes its last entry.
int clampDefaultIndex(int defvalue, int count, const char* who)
{
	// The unsigned comparison catches negative indices too: with 5 names both 7 and -1 become 4.
	// The table needs at least one name, or there is no last entry to return.
	if (unsigned(defvalue) < unsigned(count))
		return defvalue;
	Console.PrintError("(%s) Default enumeration index is out of bounds. Truncating.", who);
	return count - 1;
}

} // namespace

// --------------------------------------------------------------------------------------
//  IniAccessor
// --------------------------------------------------------------------------------------

IniAccessor::IniAccessor(wxConfigBase* config)
	: m_Config(config)
{
	// Texts and paths are kept as written: "$HOME" or "%x" in a value is not expanded.
	if (m_Config)
		m_Config->SetExpandEnvVars(false);
}

// Get(false) does not create a configuration when none is set, so m_Config can be null and the
// entry methods check for it.
IniAccessor::IniAccessor()
	: IniAccessor(wxConfigBase::Get(false))
{
}

IniAccessor::~IniAccessor()
{
	// An exception must not leave a destructor, so the final flush runs inside a try block.
	try
	{
		Flush();
	}
	QN_DESTRUCTOR_CATCHALL("IniAccessor::~IniAccessor")
}

void IniAccessor::SetPath(const wxString& path)
{
	if (m_Config)
		m_Config->SetPath(path);
}

bool IniAccessor::Flush()
{
	// Having nowhere to write counts as success, so callers see false only for a real write
	// failure.
	if (!m_Config || m_Config == &nullConfig)
		return true;
	// This class logs its own failures, and only once, so it must not fall through to the general
	// report below.
	if (IniFileConfig* file = dynamic_cast<IniFileConfig*>(m_Config))
		return file->Flush();
	bool written;
	{
		wxLogNull quiet;
		written = m_Config->Flush();
	}
	if (!written)
		reportUnwritten(L"(configuration)");
	return written;
}

// --------------------------------------------------------------------------------------
//  IniReader
// --------------------------------------------------------------------------------------

IniReader::IniReader()
	: IniAccessor()
{
}

void IniReader::Entry(const wxString& key, wxString& value, const wxString& defvalue)
{
	if (m_Config)
		m_Config->Read(key, &value, defvalue);
	else
		value = defvalue;
}

void IniReader::Entry(const wxString& key, bool& value, bool defvalue)
{
	wxString text = defvalue ? L"enabled" : L"disabled";
	if (m_Config)
		m_Config->Read(key, &text, text);
	// Matched exactly: "enabled" and "1" are true and any other text, such as "True", is false.
	// The default applies only to a missing key.
	value = text == L"enabled" || text == L"1";
}

// Takes and returns the flag by value, so it also serves a bit-field, which cannot bind to a bool
// reference.
bool IniReader::EntryFlag(const wxString& key, bool value, bool defvalue)
{
	bool result = value;
	Entry(key, result, defvalue);
	return result;
}

void IniReader::Entry(const wxString& key, int& value, int defvalue)
{
	long v = defvalue;
	if (m_Config)
		m_Config->Read(key, &v, defvalue);
	value = int(v);
}

void IniReader::Entry(const wxString& key, unsigned int& value, unsigned int defvalue)
{
	// Set first, so each early exit and each rejected text below leaves the default in place.
	value = defvalue;
	wxString text;
	// Read without a default only reports that the key is missing and records nothing, hence the
	// explicit write in this branch.
	if (!m_Config || !m_Config->Read(key, &text))
	{
		// A configuration that records defaults writes the missing key back.
		if (m_Config && m_Config->IsRecordingDefaults())
			m_Config->Write(key, wxString::Format(L"%u", defvalue));
		return;
	}
	unsigned long long v = 0;
	// The conversion accepts a minus sign and wraps the number: "-18446744073709551615" would come
	// out as 1 and pass the range test, so the sign is checked as well. "4294967296" exceeds
	// UINT_MAX and gives the default.
	if (text.ToULongLong(&v, 10) && v <= UINT_MAX && !text.StartsWith(L"-"))
		value = unsigned(v);
}

unsigned int IniReader::EntryField(const wxString& key, unsigned int value, unsigned int defvalue)
{
	unsigned int result = value;
	Entry(key, result, defvalue);
	return result;
}

void IniReader::Entry(const wxString& key, Fixed100& value, const Fixed100&)
{
	// The field's current value is the fall-back: a missing or malformed key leaves it as it is.
	wxString text = value.ToString();
	if (m_Config)
		m_Config->Read(key, &text);
	try
	{
		// If FromString throws, the assignment does not happen and the field keeps the value it
		// came in with.
		value = Fixed100::FromString(text);
	}
	catch (const Exception::ParseError&)
	{
	}
}

void IniReader::Entry(const wxString& key, wxPoint& value, const wxPoint& defvalue)
{
	readGeometry(m_Config, key, value, defvalue);
}

void IniReader::Entry(const wxString& key, wxSize& value, const wxSize& defvalue)
{
	readGeometry(m_Config, key, value, defvalue);
}

void IniReader::Entry(const wxString& key, wxRect& value, const wxRect& defvalue)
{
	readGeometry(m_Config, key, value, defvalue);
}

void IniReader::Entry(const wxString& key, wxFileName& value, const wxFileName& defvalue, bool allowRelative)
{
	wxString text = defvalue.GetFullPath();
	if (m_Config)
		m_Config->Read(key, &text, text);
	value = wxFileName(text);
	// An empty text stays an empty name; normalising it would turn "no file" into the base folder.
	// With a base of /data/ini the text "a.bin" becomes /data/ini/a.bin.
	if (allowRelative && value.IsRelative() && !text.empty())
		value.Normalize(NormRelative, iniRelativeBase.ToString());
	// Also reached by a path just made absolute above. A relative one that was not allowed to be
	// resolved is kept as written.
	if (value.IsAbsolute())
		value.Normalize(NormPath, wxEmptyString);
	if (value.HasVolume())
		value.SetVolume(value.GetVolume().Upper());
}

void IniReader::Entry(const wxString& key, wxDirName& value, const wxDirName& defvalue, bool allowRelative)
{
	wxString text;
	if (m_Config)
		m_Config->Read(key, &text, wxString());
	// An empty entry counts as a missing one. The default is taken as it is, without the
	// normalising below.
	if (text.empty())
	{
		value = defvalue;
		return;
	}
	value = wxDirName(text);
	if (allowRelative)
		value.Normalize(NormRelative, iniRelativeBase.ToString());
	if (value.IsAbsolute())
		value.Normalize(NormPath);
}

void IniReader::EntryEnum(const wxString& key, int& value, const wchar_t* const* names, int defvalue)
{
	const int count = countNames(names);
	defvalue = clampDefaultIndex(defvalue, count, "LoadSettings");
	if (!m_Config)
	{
		value = defvalue;
		return;
	}
	wxString text;
	// A missing key reads as the default's own name, so the loop finds it and no warning appears.
	m_Config->Read(key, &text, names[defvalue]);
	for (int i = 0; i < count; i++)
	{
		// The comparison is case-sensitive: with the names "a", "b", "c" and a default of 1, the
		// text "C" gives 1 and a warning. If a name occurs twice, the first index wins.
		if (text == names[i])
		{
			value = i;
			return;
		}
	}
	Console.PrintWarning("(LoadSettings) Warning: Unrecognized value '%s' on key '%s'\n\tUsing the default setting of '%s'.",
		text.utf8_str().data(), key.utf8_str().data(), wxString(names[defvalue]).utf8_str().data());
	value = defvalue;
}

// --------------------------------------------------------------------------------------
//  IniWriter
// --------------------------------------------------------------------------------------

IniWriter::IniWriter()
	: IniAccessor()
{
}

void IniWriter::Entry(const wxString& key, wxString& value, const wxString&)
{
	if (m_Config)
		m_Config->Write(key, value);
}

void IniWriter::Entry(const wxString& key, bool& value, bool)
{
	// These are the words the reader tests for, so they must change together. A "1" accepted on
	// reading is written back as "enabled".
	if (m_Config)
		m_Config->Write(key, value ? L"enabled" : L"disabled");
}

bool IniWriter::EntryFlag(const wxString& key, bool value, bool defvalue)
{
	Entry(key, value, defvalue);
	return value;
}

void IniWriter::Entry(const wxString& key, int& value, int)
{
	if (m_Config)
		m_Config->Write(key, long(value));
}

void IniWriter::Entry(const wxString& key, unsigned int& value, unsigned int)
{
	// Written as unsigned text because values above INT_MAX, up to 4294967295, must survive; the
	// reader parses the same form.
	if (m_Config)
		m_Config->Write(key, wxString::Format(L"%u", value));
}

unsigned int IniWriter::EntryField(const wxString& key, unsigned int value, unsigned int defvalue)
{
	Entry(key, value, defvalue);
	return value;
}

void IniWriter::Entry(const wxString& key, Fixed100& value, const Fixed100&)
{
	if (m_Config)
		m_Config->Write(key, value.ToString());
}

void IniWriter::Entry(const wxString& key, wxPoint& value, const wxPoint&)
{
	if (m_Config)
		m_Config->Write(key, pointText(value));
}

void IniWriter::Entry(const wxString& key, wxSize& value, const wxSize&)
{
	if (m_Config)
		m_Config->Write(key, pointText(value));
}

void IniWriter::Entry(const wxString& key, wxRect& value, const wxRect&)
{
	if (m_Config)
		m_Config->Write(key, pointText(value));
}

void IniWriter::Entry(const wxString& key, wxFileName& value, const wxFileName&, bool allowRelative)
{
	if (!m_Config)
		return;
	// Works on a copy, so the caller's path is not changed by saving.
	wxFileName copy(value);
	if (copy.IsAbsolute())
		copy.Normalize(NormPath, wxEmptyString);
	// The reader resolves the text against iniRelativeBase again, so a key needs the same
	// allowRelative choice and the same base on both sides.
	if (allowRelative)
		copy = wxFileName(pathMakeRelative(copy, iniRelativeBase.ToString()));
	m_Config->Write(key, copy.GetFullPath());
}

void IniWriter::Entry(const wxString& key, wxDirName& value, const wxDirName&, bool allowRelative)
{
	if (!m_Config)
		return;
	wxDirName copy(value);
	if (copy.IsAbsolute())
		copy.Normalize(NormPath);
	if (allowRelative)
	{
		// The folder as a file-name value: its last component is the name.
		const wxString relative = pathMakeRelative(wxFileName(copy.ToString()), iniRelativeBase.ToString());
		copy = wxDirName(relative);
	}
	m_Config->Write(key, copy.ToString());
}

void IniWriter::EntryEnum(const wxString& key, int& value, const wchar_t* const* names, int defvalue)
{
	const int count = countNames(names);
	// Clamped even when there is no configuration, so a bad default is reported either way.
	defvalue = clampDefaultIndex(defvalue, count, "SaveSettings");
	if (!m_Config)
		return;
	// Valid indices run from 0 to count - 1. The replacement also changes the caller's variable,
	// so memory and file agree afterwards.
	if (value < 0 || value >= count)
	{
		Console.PrintWarning("(SaveSettings) An illegal enumerated index was detected when saving '%s'", key.utf8_str().data());
		Console.Indent().PrintWarning("Illegal Value: %d\nUsing Default: %d (%s)\n", value, defvalue,
			wxString(names[defvalue]).utf8_str().data());
		value = defvalue;
	}
	m_Config->Write(key, names[value]);
}

// --------------------------------------------------------------------------------------
//  NullConfig, relative base, file configurations
// --------------------------------------------------------------------------------------

NullConfig::NullConfig()
	: wxConfigBase(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, 0)
{
}

void iniSetRelativeBase(const wxDirName& base)
{
	iniRelativeBase = base;
}

namespace
{
// One line of an INI file as the toolkit's parser reads it.
struct IniLine
{
	enum Kind
	{
		Keep,     // blank, comment or entry
		Section,  // a section header; path is its group
		Bad,      // what the parser cannot take; why says it
	} kind = Keep;
	// path is filled for headers only, in the form "/A/B"; why is filled for bad lines only.
	wxString path, why;
};

// The name with the parser's escapes taken out (a backslash keeps the character after it).
wxString unescapedName(const wxString& text)
{
	wxString out;
	for (size_t i = 0; i < text.length(); i++)
	{
		// "a\=b" becomes "a=b". A backslash at the very end has nothing after it and is kept.
		if (text[i] == L'\\' && i + 1 < text.length())
			i++;
		out += text[i];
	}
	return out;
}

// The group a header's name leads to, as the parser's path walk finds it ("." stays, ".." goes up).
wxString groupPath(const wxString& name)
{
	std::vector<wxString> parts;
	// Escapes are removed before splitting, and empty parts are skipped, so "A//B" and "/A/B" name
	// the same group.
	wxStringTokenizer tokens(unescapedName(name), L"/", wxTOKEN_STRTOK);
	while (tokens.HasMoreTokens())
	{
		const wxString part = tokens.GetNextToken();
		if (part == L"..")
		{
			// Going up from the top stays at the top. "A/./B/../C" becomes "/A/C", while ".."
			// alone gives an empty path, which the caller treats as a missing name.
			if (!parts.empty())
				parts.pop_back();
		}
		else if (part != L".")
			parts.push_back(part);
	}
	wxString path;
	for (const wxString& part : parts)
		path += L"/" + part;
	return path;
}

IniLine classifyIniLine(const wxString& line)
{
	IniLine result;
	// A tab is the only control character let through; one of the others makes the whole line bad,
	// even inside a comment.
	for (wxUniChar c : line)
		if (c < 0x20 && c != L'\t')
		{
			result.kind = IniLine::Bad;
			result.why = L"control bytes";
			return result;
		}
	size_t start = 0;
	while (start < line.length() && wxIsspace(line[start]))
		start++;
	if (start == line.length() || line[start] == L';' || line[start] == L'#')
		return result;
	// Both scans skip the character after a backslash, as the parser's do.
	size_t end = start + (line[start] == L'[' ? 1 : 0);
	const wxUniChar stop = line[start] == L'[' ? L']' : L'=';
	// The step of 2 can pass the end: for "ab\" the scan stops at 4 with a length of 3. Hence the
	// tests with >= and the std::min below.
	while (end < line.length() && line[end] != stop)
		end += line[end] == L'\\' ? 2 : 1;
	if (line[start] == L'[')
	{
		// For "[A/B]" the scan ends at index 4 and the three characters from index 1 give "/A/B".
		// Text after the bracket is not examined.
		result.path = end < line.length() ? groupPath(line.substr(start + 1, end - start - 1)) : wxString();
		result.kind = result.path.empty() ? IniLine::Bad : IniLine::Section;
		if (end >= line.length())
			result.why = L"a section header without \"]\"";
		else if (result.path.empty())
			result.why = L"a section header without a name";
		return result;
	}
	wxString key = unescapedName(line.substr(start, std::min(end, line.length()) - start));
	// Trimmed on both sides so that a line such as "  = 5" counts as having no name.
	key.Trim(true).Trim(false);
	if (end >= line.length())
	{
		result.kind = IniLine::Bad;
		result.why = L"no \"=\"";
	}
	else if (key.empty())
	{
		result.kind = IniLine::Bad;
		result.why = L"an entry without a name";
	}
	return result;
}
} // namespace

std::string IniFileText::Clean(const std::vector<uint8_t>& bytes, const wxString& filename)
{
	// A UTF-8 byte order mark would otherwise become part of the first line and spoil its header
	// or key.
	size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
	const char* data = reinterpret_cast<const char*>(bytes.data()) + skip;
	const size_t length = bytes.size() - skip;
	wxString text = wxString::FromUTF8(data, length);
	// FromUTF8 returns an empty string for bytes that are not valid UTF-8. They are then taken one
	// character per byte, so the file is still usable.
	if (text.empty() && length)
		text = wxString::From8BitData(data, length);

	// Sections in file order: the lines before the first header, then each header with its lines.
	struct Section
	{
		wxString path;
		wxString lines;
	};
	// The first element holds the lines before any header. It has no path, and the search below
	// never matches it.
	std::vector<Section> sections(1);
	size_t current = 0;
	size_t at = 0, number = 0, skipped = 0;
	while (at < text.length())
	{
		size_t end = text.find_first_of(L"\r\n", at);
		if (end == wxString::npos)
			end = text.length();
		const wxString line = text.substr(at, end - at);
		// "\r\n" counts as one line end and a lone "\r" or "\n" as one too. After a last line
		// without an end, at becomes length + 1 and the loop stops.
		at = end + (end + 1 < text.length() && text[end] == L'\r' && text[end + 1] == L'\n' ? 2 : 1);
		number++;
		const IniLine kind = classifyIniLine(line);
		if (kind.kind == IniLine::Bad)
		{
			// Counting continues past the message limit, so the closing message can give the
			// remaining number. A skipped line never reaches the parser and so is absent from the
			// next file written.
			if (++skipped <= MaxSkipMessages)
				Console.PrintWarning("(Settings) %s, line %u: %s; the line is skipped.", filename.utf8_str().data(),
					unsigned(number), kind.why.utf8_str().data());
			continue;
		}
		if (kind.kind == IniLine::Section)
		{
			size_t found = 0;
			while (found < sections.size() && (found == 0 || sections[found].path != kind.path))
				found++;
			// Found means the header is a repeat: it is dropped and later lines go to the first
			// section. "[A] x=1, [B] y=2, [A] z=3" comes out as A with x and z, then B with y.
			if (found < sections.size())
			{
				Console.PrintWarning("(Settings) %s, line %u: section [%s] repeated; its entries join the first one.",
					filename.utf8_str().data(), unsigned(number), kind.path.Mid(1).utf8_str().data());
				current = found;
				continue;
			}
			sections.push_back(Section{kind.path, wxString()});
			current = sections.size() - 1;
		}
		// A new section's header line is stored here as its first line. Line ends are uniform from
		// here on.
		sections[current].lines += line + L"\n";
	}
	if (skipped > MaxSkipMessages)
		Console.PrintWarning("(Settings) %s: %u further malformed lines skipped.", filename.utf8_str().data(),
			unsigned(skipped - MaxSkipMessages));
	wxString out;
	for (const Section& section : sections)
		out += section.lines;
	const wxScopedCharBuffer utf8 = out.utf8_str();
	return std::string(utf8.data(), utf8.length());
}

std::string IniFileText::Load(const wxString& filename, bool& refused)
{
	const std::string path(filename.utf8_str());
	struct stat st;
	// Only a file that does not exist counts as a fresh start. Other stat errors go on to the
	// read, so that a file which exists but cannot be read is refused.
	if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
		return std::string();  // none yet: an empty configuration, written when something is set
	std::vector<uint8_t> bytes;
	std::string error;
	if (!HostSys::ReadRegularFile(path, MaxBytes, bytes, error))
	{
		// IniFileConfig::Flush tests this flag before writing, so a file that could not be read is
		// not replaced by an empty configuration.
		refused = true;
		Console.PrintError("(Settings) The settings file is not read and will not be written: %s",
			wxString::FromUTF8(error.c_str()).utf8_str().data());
		return std::string();
	}
	return Clean(bytes, filename);
}

IniFileText::IniFileText(const wxString& filename)
	: utf8(Load(filename, refused))
	, stream(utf8.data(), utf8.size())
{
}

namespace
{
std::string configText(wxFileConfig& config)
{
	// Saved to memory in the form the file would have, so texts can be compared without touching
	// the disk.
	wxMemoryOutputStream out;
	config.Save(out, wxConvUTF8);
	std::string text(out.GetLength(), '\0');
	out.CopyTo(&text[0], text.size());
	return text;
}
} // namespace

IniFileConfig::IniFileConfig(const wxString& filename)
	: IniFileText(filename)
	, wxFileConfig(stream, wxConvUTF8)
	, m_filename(filename)
{
	// By now both bases are built: IniFileText has loaded the text and wxFileConfig has parsed it
	// from stream. IniFileText must stay ahead of wxFileConfig among the bases.
	SetExpandEnvVars(false);
	// The starting point for Flush is the toolkit's rendering of what was loaded, not the file's
	// own bytes. Loading alone therefore causes no write, even if lines were dropped.
	m_written = configText(*this);
}

IniFileConfig::~IniFileConfig()
{
	Flush();
	// Stops the wxFileConfig destructor from saving the file by itself, past the refusal test and
	// the temporary file.
	DisableAutoSave();
}

bool IniFileConfig::Flush(bool)
{
	// Written to a temporary file renamed over the old one, so a failed write (read-only folder,
	// full disk) leaves the previous file whole. The changes stay unsaved, and every later flush
	// (the accessor's, the destructor's) would fail the same way: logged once.
	const std::string text = configText(*this);
	// Also true for a refused file as long as nothing was changed, so merely running with it logs
	// no write error.
	if (text == m_written)
		return true;
	std::string error;
	const std::vector<uint8_t> bytes(text.begin(), text.end());
	const bool written = !refused && HostSys::ReplaceFile(std::string(m_filename.utf8_str()), bytes, error);
	// Updated only after success, so a failed text still differs and the next flush tries again.
	if (written)
		m_written = text;
	if (!written && !m_failureLogged)
		reportUnwritten(m_filename);
	// Cleared by a success, so a later failure is logged anew.
	m_failureLogged = !written;
	return written;
}

bool IniFileConfig::DoWriteString(const wxString& key, const wxString& value)
{
	// A new value is a new change that may be lost, so the next failed flush is logged again.
	m_failureLogged = false;
	return wxFileConfig::DoWriteString(key, value);
}

bool IniFileConfig::DoWriteLong(const wxString& key, long value)
{
	m_failureLogged = false;
	return wxFileConfig::DoWriteLong(key, value);
}

IniFileConfig* openFileConfig(const wxString& filename)
{
	// A missing or unreadable file gives an empty configuration; the toolkit's own log boxes are
	// kept away from start-up.
	wxLogNull quiet;
	// The object comes from new and is handed over as a raw pointer; nothing here deletes it.
	return new IniFileConfig(filename);
}
