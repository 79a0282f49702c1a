// INI access: one load/save routine per settings group calls one entry per key on an accessor;
// the reader loads each key into its field, the writer stores the field under the key. The
// accessor works on a toolkit configuration object (or none: readers then take the defaults,
// writers do nothing).
#pragma once

#include "Utilities/FixedInt.h"
#include "Utilities/Path.h"

#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/gdicmn.h>
#include <wx/mstream.h>

#include <cstdint>
#include <string>
#include <vector>

class IniAccessor
{
public:
	virtual ~IniAccessor();

	virtual bool IsReading() const = 0;
	bool IsWriting() const { return !IsReading(); }

	virtual void Entry(const wxString& key, wxRect& value, const wxRect& defvalue = wxRect()) = 0;
	virtual void Entry(const wxString& key, wxSize& value, const wxSize& defvalue = wxDefaultSize) = 0;
	virtual void Entry(const wxString& key, wxPoint& value, const wxPoint& defvalue = wxDefaultPosition) = 0;
	virtual void Entry(const wxString& key, Fixed100& value, const Fixed100& defvalue = Fixed100()) = 0;
	virtual void Entry(const wxString& key, bool& value, bool defvalue = false) = 0;
	virtual void Entry(const wxString& key, int& value, int defvalue = 0) = 0;
	virtual void Entry(const wxString& key, unsigned int& value, unsigned int defvalue = 0) = 0;
	virtual void Entry(const wxString& key, wxFileName& value, const wxFileName& defvalue = wxFileName(),
		bool allowRelative = false) = 0;
	virtual void Entry(const wxString& key, wxDirName& value, const wxDirName& defvalue = wxDirName(),
		bool allowRelative = false) = 0;
	virtual void Entry(const wxString& key, wxString& value, const wxString& defvalue = wxString()) = 0;

	// One bit of a bit field: the value after the call.
	virtual bool EntryFlag(const wxString& key, bool value, bool defvalue = false) = 0;
	// A numeric sub-field of a bit field, or a byte: the value after the call.
	virtual unsigned int EntryField(const wxString& key, unsigned int value, unsigned int defvalue = 0) = 0;
	// names: ended by a null pointer; the stored integer is the name's index.
	virtual void EntryEnum(const wxString& key, int& value, const wchar_t* const* names, int defvalue = 0) = 0;

	// Moves the configuration's current group ("name" relative, "/name" absolute, ".." up).
	void SetPath(const wxString& path);
	// Writes the configuration out (nothing without a configuration object); false, with an
	// error line, when the file could not be written.
	bool Flush();
	wxConfigBase* GetConfig() const { return m_Config; }

protected:
	wxConfigBase* m_Config;

	explicit IniAccessor(wxConfigBase* config);
	explicit IniAccessor(wxConfigBase& config) : IniAccessor(&config) {}
	// Over the toolkit's global configuration object (may be none).
	IniAccessor();
};

// The entry operations each concrete accessor overrides.
#define QN_INI_ACCESSOR_ENTRIES \
	void Entry(const wxString& key, wxRect& value, const wxRect& defvalue = wxRect()) override; \
	void Entry(const wxString& key, wxSize& value, const wxSize& defvalue = wxDefaultSize) override; \
	void Entry(const wxString& key, wxPoint& value, const wxPoint& defvalue = wxDefaultPosition) override; \
	void Entry(const wxString& key, Fixed100& value, const Fixed100& defvalue = Fixed100()) override; \
	void Entry(const wxString& key, bool& value, bool defvalue = false) override; \
	void Entry(const wxString& key, int& value, int defvalue = 0) override; \
	void Entry(const wxString& key, unsigned int& value, unsigned int defvalue = 0) override; \
	void Entry(const wxString& key, wxFileName& value, const wxFileName& defvalue = wxFileName(), \
		bool allowRelative = false) override; \
	void Entry(const wxString& key, wxDirName& value, const wxDirName& defvalue = wxDirName(), \
		bool allowRelative = false) override; \
	void Entry(const wxString& key, wxString& value, const wxString& defvalue = wxString()) override; \
	bool EntryFlag(const wxString& key, bool value, bool defvalue = false) override; \
	unsigned int EntryField(const wxString& key, unsigned int value, unsigned int defvalue = 0) override; \
	void EntryEnum(const wxString& key, int& value, const wchar_t* const* names, int defvalue = 0) override;

class IniReader : public IniAccessor
{
public:
	IniReader();
	explicit IniReader(wxConfigBase* config) : IniAccessor(config) {}
	explicit IniReader(wxConfigBase& config) : IniAccessor(config) {}

	bool IsReading() const override { return true; }

	QN_INI_ACCESSOR_ENTRIES
};

class IniWriter : public IniAccessor
{
public:
	IniWriter();
	explicit IniWriter(wxConfigBase* config) : IniAccessor(config) {}
	explicit IniWriter(wxConfigBase& config) : IniAccessor(config) {}

	bool IsReading() const override { return false; }

	QN_INI_ACCESSOR_ENTRIES
};

// Enters a group for its lifetime: a plain name is a subgroup of the current group, a name
// beginning with "/" an absolute group. Leaving returns to the group that was current before, so
// an absolute group opened inside another does not drop the caller into the root.
class IniGroupScope
{
	IniAccessor& m_ini;
	wxString m_previous;

public:
	IniGroupScope(IniAccessor& ini, const wxString& group)
		: m_ini(ini), m_previous(ini.GetConfig() ? ini.GetConfig()->GetPath() : wxString())
	{
		m_ini.SetPath(group);
	}
	~IniGroupScope() { m_ini.SetPath(m_previous.empty() ? wxString(L"/") : m_previous); }
	IniGroupScope(const IniGroupScope&) = delete;
	IniGroupScope& operator=(const IniGroupScope&) = delete;
};

// A configuration that holds nothing: reads find nothing (the caller's default wins), writes
// store nothing and fail.
class NullConfig : public wxConfigBase
{
public:
	NullConfig();

	void SetPath(const wxString&) override {}
	const wxString& GetPath() const override { return m_path; }

	bool GetFirstGroup(wxString&, long&) const override { return false; }
	bool GetNextGroup(wxString&, long&) const override { return false; }
	bool GetFirstEntry(wxString&, long&) const override { return false; }
	bool GetNextEntry(wxString&, long&) const override { return false; }
	size_t GetNumberOfEntries(bool = false) const override { return 0; }
	size_t GetNumberOfGroups(bool = false) const override { return 0; }

	bool HasGroup(const wxString&) const override { return false; }
	bool HasEntry(const wxString&) const override { return false; }

	bool Flush(bool = false) override { return false; }
	bool RenameEntry(const wxString&, const wxString&) override { return false; }
	bool RenameGroup(const wxString&, const wxString&) override { return false; }
	bool DeleteEntry(const wxString&, bool = true) override { return false; }
	bool DeleteGroup(const wxString&) override { return false; }
	bool DeleteAll() override { return false; }

protected:
	bool DoReadString(const wxString&, wxString*) const override { return false; }
	bool DoReadLong(const wxString&, long*) const override { return false; }
	bool DoWriteString(const wxString&, const wxString&) override { return false; }
	bool DoWriteLong(const wxString&, long) override { return false; }
#if wxUSE_BASE64
	bool DoReadBinary(const wxString&, wxMemoryBuffer*) const override { return false; }
	bool DoWriteBinary(const wxString&, const wxMemoryBuffer&) override { return false; }
#endif

private:
	wxString m_path;
};

extern NullConfig nullConfig;

// Base folder of file and folder entries that allow relative paths.
extern wxDirName iniRelativeBase;
void iniSetRelativeBase(const wxDirName& base);

// The text of an INI file as the toolkit's parser can take it. Only a regular file is read; a line
// the parser would stop on (an entry without a name or "=", a section header that is malformed or
// repeated, control bytes) is left out with a log line naming the file and the line, and the
// entries of a repeated section join the first.
struct IniFileText
{
	// Larger files are refused.
	static constexpr size_t MaxBytes = 16 << 20;
	// Skipped lines named one by one; the rest are counted.
	static constexpr size_t MaxSkipMessages = 5;

	explicit IniFileText(const wxString& filename);
	// The cleaned text of the file's bytes (UTF-8, or Latin-1 when they are not UTF-8).
	static std::string Clean(const std::vector<uint8_t>& bytes, const wxString& filename);
	// The file's cleaned text; empty, with refused set and a message, when it cannot be read.
	static std::string Load(const wxString& filename, bool& refused);

	bool refused = false;  // there is something other than a readable regular file: never replaced
	std::string utf8;
	wxMemoryInputStream stream;
};

// An INI file as a configuration object of its own (no global file, environment variables left
// as written). Writes go through a temporary file renamed over the original, and only when the
// text changed.
class IniFileConfig : private IniFileText, public wxFileConfig
{
	wxString m_filename;
	std::string m_written;         // the text the file holds as far as we know
	bool m_failureLogged = false;  // the unsaved changes were logged as unwritable

public:
	explicit IniFileConfig(const wxString& filename);
	// Writes what is unsaved, as Flush does (the toolkit's own save would log its errors again).
	~IniFileConfig() override;
	const wxString& GetFilename() const { return m_filename; }
	// Writes the file; a failure is logged once until the next change.
	bool Flush(bool currentOnly = false) override;

protected:
	bool DoWriteString(const wxString& key, const wxString& value) override;
	bool DoWriteLong(const wxString& key, long value) override;
};

IniFileConfig* openFileConfig(const wxString& filename);
