// Binding of plugin libraries: the kinds table, one bound library (PluginRecord) filling the
// entry-point slots (System/Base/PluginSlots.h), the light-weight probe used to list candidate libraries,
// and the plugin exceptions.
#pragma once

#include "System/Base/PluginInterface.h"
#include "System/Base/PluginSlots.h"

#include "Utilities/Exceptions.h"

#include <wx/dynlib.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

struct PluginInfo
{
	const char* shortname;
	PluginKind id;
	uint32_t typeMask;
	uint32_t apiVersion;
};

// The seven kinds in kinds order, an end marker (null name), then "Mcd".
extern const PluginInfo pluginKinds[PluginKindCount + 2];
// "GS" ... "DEV9", "Mcd" for 8; "?" for anything else.
const char* pluginShortName(int32_t kind);

namespace Exception
{
// Messages may hold "%s" for the kind's short name, filled when the text is produced.
class PluginError : public RuntimeError
{
	QN_EXCEPTION_COPY_OPS(PluginError)

public:
	int32_t PluginId;

	explicit PluginError(int32_t kind = PluginGS);
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;
};

class PluginLoadError : public PluginError
{
	QN_EXCEPTION_COPY_OPS(PluginLoadError)

public:
	wxString StreamName;

	PluginLoadError(int32_t kind, const wxString& path);
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;
};

class PluginInitError : public PluginError
{
	QN_EXCEPTION_COPY_OPS(PluginInitError)

public:
	explicit PluginInitError(int32_t kind);
};

class PluginOpenError : public PluginError
{
	QN_EXCEPTION_COPY_OPS(PluginOpenError)

public:
	explicit PluginOpenError(int32_t kind);
};

class FreezePluginFailure : public PluginError
{
	QN_EXCEPTION_COPY_OPS(FreezePluginFailure)

public:
	explicit FreezePluginFailure(int32_t kind);
	wxString DisplayText() const override;
};

class ThawPluginFailure : public SaveStateLoadError
{
	QN_EXCEPTION_COPY_OPS(ThawPluginFailure)

public:
	int32_t PluginId;

	explicit ThawPluginFailure(int32_t kind);
	wxString DiagnosticText() const override;
	wxString DisplayText() const override;
};
}

// One bound library. Construction binds it (throwing before anything is kept); destruction
// releases the library and does nothing else.
class PluginRecord
{
public:
	PluginRecord(int32_t kind, const wxString& path);
	~PluginRecord();
	PluginRecord(const PluginRecord&) = delete;
	PluginRecord& operator=(const PluginRecord&) = delete;

	int32_t Kind() const { return kind; }
	const wxString& GetPath() const { return path; }
	const wxString& GetName() const { return name; }
	const wxString& GetVersion() const { return version; }

	// Calls the init export (PAD's with 3: both pads); its result.
	int32_t CallInit() const;
	void CallClose() const { close(); }
	void CallShutdown() const { shutdown(); }
	void CallKeyEvent(PluginKeyEvent* event) const { keyEvent(event); }
	void CallSetSettingsDir(const char* folder) const { setSettingsDir(folder); }
	void CallSetLogDir(const char* folder) const { setLogDir(folder); }
	int32_t CallFreeze(int32_t mode, PluginFreezeData* data) const { return freeze(mode, data); }
	void CallConfigure() const { configure(); }
	// Whether the library exports a configure of its own (else the fallback that does nothing).
	bool HasOwnSettings() const;
	GScloseFn CloseEntry() const { return close; }
	// The kind's exports (or fallbacks), in the order of its binding table.
	const std::vector<void*>& KindExports() const { return kindExports; }
	GSfreezeFn FreezeEntry() const { return freeze; }

	bool initialised = false;
	bool opened = false;

private:
	void* Bind(const char* exportName, bool required);
	void BindCommon();
	void BindKindExports();

	int32_t kind;
	wxString path;
	wxString name;
	wxString version;
	void* init = nullptr;  // int32_t (), or int32_t (uint32_t) for PAD
	GScloseFn close = nullptr;
	GSshutdownFn shutdown = nullptr;
	GSkeyEventFn keyEvent = nullptr;
	GSsetSettingsDirFn setSettingsDir = nullptr;
	GSsetLogDirFn setLogDir = nullptr;
	GSfreezeFn freeze = nullptr;
	GStestFn test = nullptr;
	GSconfigureFn configure = nullptr;
	GSaboutFn about = nullptr;
	std::vector<void*> kindExports;
	std::unique_ptr<wxDynamicLibrary> library;
};

// Points the kind's slots and the emulation's entry tables at the bound record, or (record null)
// empties the slots and puts the tables' stand-ins back.
void pluginBindEntryTables(int32_t kind, const PluginRecord* record);

// What a plugin file looks like before the dynamic loader sees it: there, a regular file, and (for a
// 32-bit ELF file) long enough for every PT_LOAD segment's file bytes.
enum class PluginFileCheck
{
	Ok,
	Missing,
	NotRegular,
	Truncated,
};
PluginFileCheck pluginCheckFile(const wxString& path);

// Opens a candidate library just far enough to list it (type bits, name, version check); a file
// that fails pluginCheckFile is refused (Exception::BadStream) before it is opened.
class PluginProbe
{
public:
	explicit PluginProbe(const wxString& path);
	uint32_t GetTypes() const { return types; }
	wxString GetName() const;
	// False when the library lacks the kind's type bit; false with a warning when its API version
	// for the kind is not the kind's.
	bool CheckVersion(int32_t kind) const;
	// The library's version word for the kind (API version in bits 16-23); 0 for a kind it lacks.
	uint32_t GetVersion(int32_t kind) const;
	// Whether the library exports the kind's entry point of that suffix ("configure").
	bool HasExport(int32_t kind, const char* suffix) const;

private:
	wxString path;
	wxDynamicLibrary library;
	PS2EgetLibTypeFn getLibType = nullptr;
	PS2EgetLibNameFn getLibName = nullptr;
	PS2EgetLibVersion2Fn getLibVersion2 = nullptr;
	uint32_t types = 0;
};
