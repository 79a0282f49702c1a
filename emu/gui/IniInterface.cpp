// INI access: readers and writers of each value type with their text forms.
#include "gui/IniInterface.h"

#include "Utilities/Console.h"
#include "Utilities/StringUtils.h"

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/tokenzr.h>

#include <climits>

NullConfig nullConfig;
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
	config->Read(key, &text, pointText(defvalue));
	parseGeometry(value, text, defvalue);
}

int countNames(const wchar_t* const* names)
{
	int count = 0;
	while (names[count])
		count++;
	return count;
}

void reportUnwritten(const wxString& name)
{
	Console.PrintError(L"(Settings) Could not write the settings file %s", name.wc_str());
}

// A default index past the table becomes its last entry.
int clampDefaultIndex(int defvalue, int count, const char* who)
{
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

IniAccessor::IniAccessor()
	: IniAccessor(wxConfigBase::Get(false))
{
}

IniAccessor::~IniAccessor()
{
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
	if (!m_Config || m_Config == &nullConfig)
		return true;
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
	value = text == L"enabled" || text == L"1";
}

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
	value = defvalue;
	wxString text;
	if (!m_Config || !m_Config->Read(key, &text))
	{
		// A configuration that records defaults writes the missing key back.
		if (m_Config && m_Config->IsRecordingDefaults())
			m_Config->Write(key, wxString::Format(L"%u", defvalue));
		return;
	}
	unsigned long long v = 0;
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
	if (allowRelative && value.IsRelative() && !text.empty())
		value.Normalize(NormRelative, iniRelativeBase.ToString());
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
	m_Config->Read(key, &text, names[defvalue]);
	for (int i = 0; i < count; i++)
	{
		if (text == names[i])
		{
			value = i;
			return;
		}
	}
	Console.PrintWarning(L"(LoadSettings) Warning: Unrecognized value '%s' on key '%s'\n\tUsing the default setting of '%s'.",
		text.wc_str(), key.wc_str(), names[defvalue]);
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
	wxFileName copy(value);
	if (copy.IsAbsolute())
		copy.Normalize(NormPath, wxEmptyString);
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
	defvalue = clampDefaultIndex(defvalue, count, "SaveSettings");
	if (!m_Config)
		return;
	if (value < 0 || value >= count)
	{
		Console.PrintWarning(L"(SaveSettings) An illegal enumerated index was detected when saving '%s'", key.wc_str());
		Console.Indent().PrintWarning(L"Illegal Value: %d\nUsing Default: %d (%s)\n", value, defvalue, names[defvalue]);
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

IniFileConfig::IniFileConfig(const wxString& filename)
	: wxFileConfig(wxEmptyString, wxEmptyString, filename, wxEmptyString, wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH)
	, m_filename(filename)
{
	SetExpandEnvVars(false);
}

IniFileConfig::~IniFileConfig()
{
	Flush();
	DisableAutoSave();
}

bool IniFileConfig::Flush(bool currentOnly)
{
	// The file configuration writes a temporary file and renames it over the old one, so a
	// failed write (read-only folder, full disk) leaves the previous file whole. The changes stay
	// unsaved, and every later flush (the accessor's, the destructor's) would fail the same way.
	bool written;
	{
		wxLogNull quiet;
		written = wxFileConfig::Flush(currentOnly);
	}
	if (!written && !m_failureLogged)
		reportUnwritten(m_filename);
	m_failureLogged = !written;
	return written;
}

bool IniFileConfig::DoWriteString(const wxString& key, const wxString& value)
{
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
	return new IniFileConfig(filename);
}
