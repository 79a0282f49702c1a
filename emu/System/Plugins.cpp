// Binding of plugin libraries: kinds table, entry-point slots with their fallbacks, PluginRecord,
// PluginProbe and the plugin exceptions.
#include "System/Plugins.h"

#include "cdvd/CdvdApi.h"
#include "gs/MtgsThread.h"
#include "iop/IopPlugins.h"
#include "sio/PadPlugin.h"

#include "Utilities/Console.h"
#include "Utilities/FastFormat.h"

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <elf.h>
#include <sys/stat.h>

const PluginInfo pluginKinds[PluginKindCount + 2] = {
	{"GS", PluginGS, PluginTypeGS, PluginApiGS},
	{"PAD", PluginPAD, PluginTypePAD, PluginApiPAD},
	{"SPU2", PluginSPU2, PluginTypeSPU2, PluginApiSPU2},
	{"CDVD", PluginCDVD, PluginTypeCDVD, PluginApiCDVD},
	{"USB", PluginUSB, PluginTypeUSB, PluginApiUSB},
	{"FW", PluginFW, PluginTypeFW, PluginApiFW},
	{"DEV9", PluginDEV9, PluginTypeDEV9, PluginApiDEV9},
	{nullptr, PluginKindCount, 0, 0},
	{"Mcd", PluginMcd, 0, 0},
};

// The memory-card kind needs its own test because its table row sits after the null row, beyond
// the range the first test accepts. Unknown kinds give "?", so the result is never null.
const char* pluginShortName(int32_t kind)
{
	if (kind >= 0 && kind < PluginKindCount)
		return pluginKinds[kind].shortname;
	if (kind == PluginMcd)
		return "Mcd";
	return "?";
}

namespace Slots = PluginEntryPointSlots;

// --- Fallbacks ---------------------------------------------------------------------------------------

namespace
{
// Goes through the slot rather than a captured address, so it reaches whichever library
// pluginBindEntryTables bound last.
void QN_PLUGIN_CALL GSgifTransferFallback(const uint8_t* data, uint32_t qwc)
{
	Slots::GSgifTransfer2(data, qwc);
}

// Binding refuses a library without GSreadFIFO, so the fallback always has it.
void QN_PLUGIN_CALL GSreadFIFO2Fallback(uint8_t* dest, uint32_t qwc)
{
	// One GSreadFIFO call fills 16 bytes. With qwc = 3 the calls write at dest, dest + 16 and dest
	// + 32; with 0 nothing is written.
	for (uint32_t i = 0; i < qwc; i++, dest += 16)
		Slots::GSreadFIFO(dest);
}

// Empty bodies like these keep the slot non-null when a library leaves the export out.
int32_t QN_PLUGIN_CALL GSmakeSnapshotFallback(const char*) { return 0; }
void QN_PLUGIN_CALL GSirqCallbackFallback(PluginCallback) {}
void QN_PLUGIN_CALL GSsetGameCRCFallback(uint32_t, int32_t) {}
void QN_PLUGIN_CALL GSsetFrameSkipFallback(int32_t) {}
void QN_PLUGIN_CALL GSsetVsyncFallback(int32_t) {}
void QN_PLUGIN_CALL GSsetExclusiveFallback(int32_t) {}
void QN_PLUGIN_CALL GSchangeSaveStateFallback(int32_t, const char*) {}

void QN_PLUGIN_CALL GSgetTitleInfo2Fallback(char* dest, size_t length)
{
	// snprintf cuts the text to fit and still terminates it: a length of 2 yields "G".
	if (dest && length > 0)
		std::snprintf(dest, length, "%s", "GS");
}

void GSprintfFallback(int32_t, const char* format, ...)
{
	// Longer messages are cut to 511 characters. The finished text is printed through "%s" so that
	// percent signs in it are not taken as a format again.
	char text[512];
	va_list args;
	va_start(args, format);
	std::vsnprintf(text, sizeof(text), format, args);
	va_end(args);
	Console.PrintLine("%s", text);
}

int32_t QN_PLUGIN_CALL PADsetSlotFallback(uint8_t, uint8_t) { return 0; }
int32_t QN_PLUGIN_CALL PADqueryMtapFallback(uint8_t) { return 0; }

// Writes the reset bit of both cores' control registers.
void QN_PLUGIN_CALL SPU2resetFallback()
{
	// The two addresses are the same register 0x400 apart, one for each core.
	Slots::SPU2write(0x1F90019A, 0x8000);
	Slots::SPU2write(0x1F90059A, 0x8000);
}

void QN_PLUGIN_CALL CDVDnewDiskCBFallback(PluginCallback) {}

// Shared by the two sector fallbacks: CDVDreadSectorFallback sets it and CDVDgetBuffer2Fallback
// copies that many bytes. It stays at 2048 until a read with a mode from 0 to 3 succeeds.
uint32_t fallbackSectorSize = 2048;
uint32_t fallbackSector;

// The caller's buffer must hold fallbackSectorSize bytes, which can be 2352. Returns -2, with the
// buffer untouched, when the drive has no data to give.
int32_t QN_PLUGIN_CALL CDVDgetBuffer2Fallback(uint8_t* buffer)
{
	const uint8_t* data = cdvdActive().getBuffer();
	if (!data)
		return -2;
	std::memcpy(buffer, data, fallbackSectorSize);
	return 0;
}

// Builds a direct read from the two-step interface: request the sector, then copy it out. A
// refused request gives -1, and the -2 of the copy step passes through unchanged.
int32_t QN_PLUGIN_CALL CDVDreadSectorFallback(uint8_t* buffer, uint32_t lsn, int32_t mode)
{
	if (cdvdActive().readTrack(lsn, mode) < 0)
		return -1;
	fallbackSector = lsn;
	static const uint32_t sizes[4] = {2352, 2340, 2328, 2048};
	// Mode 1, for example, selects 2340 bytes. A mode outside the table keeps the size of the
	// earlier read.
	if (mode >= 0 && mode < 4)
		fallbackSectorSize = sizes[mode];
	return CDVDgetBuffer2Fallback(buffer);
}

// Reads three bytes with the highest first: 0x22, 0xFF, 0xFF gives 0x22FFFF.
uint32_t be24(const uint8_t* p)
{
	return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// Works out the layer layout from the disc's TOC. Returns 0 and leaves both outputs alone when the
// TOC can't be read, otherwise 1.
int32_t QN_PLUGIN_CALL CDVDgetDualInfoFallback(int32_t* dualType, uint32_t* layer1Start)
{
	uint8_t toc[2064] = {};
	if (cdvdActive().getTOC(toc) != 0)
		return 0;
	// Byte 14 selects the case: 0x00 gives type 0, 0x20 type 1 and 0x30 type 2, which alone takes
	// its sector from offset 25 instead of 21. Subtracting 0x2FFFF is subtracting 0x30000 and
	// adding one, so a field of 0x22FFFF gives 0x200000.
	if ((toc[14] & 0x60) == 0)
	{
		*dualType = 0;
		*layer1Start = be24(&toc[21]) - 0x2FFFF;
	}
	else if (toc[14] & 0x10)
	{
		*dualType = 2;
		*layer1Start = be24(&toc[25]) - 0x2FFFF;
	}
	else
	{
		*dualType = 1;
		*layer1Start = be24(&toc[21]) - 0x2FFFF;
	}
	return 1;
}

// Common fallbacks.
void QN_PLUGIN_CALL keyEventFallback(PluginKeyEvent*) {}
void QN_PLUGIN_CALL folderFallback(const char*) {}
// Makes a library without a freeze export look like one with no state: the size query answers 0
// and the other modes report success.
int32_t QN_PLUGIN_CALL freezeFallback(int32_t mode, PluginFreezeData* data)
{
	if (mode == PluginFreezeSize && data)
		data->size = 0;
	return 0;
}
// Zero is the passing result, so a library without a test export is accepted by the PluginRecord
// constructor.
int32_t QN_PLUGIN_CALL testFallback() { return 0; }
void QN_PLUGIN_CALL nothingFallback() {}

// --- Binding tables ------------------------------------------------------------------------------------

enum ExportNeed
{
	// Binding throws when the library lacks the export.
	NeedRequired,
	// The fallback's address takes the place of a missing export.
	NeedFallback,
	NeedOptional,
};

// One row of a kind's table. The row's index is also the index into the record's export list,
// which is how pluginBindEntryTables pairs each resolved address with its slot.
struct ExportBinding
{
	const char* name;
	ExportNeed need;
	// Null except in NeedFallback rows.
	void* fallback;
	void** slot;
};

// Lets slots of different function types share one table as void* cells. This relies on function
// and data pointers having the same size and form, as symbol lookup by dlsym does too.
template <typename T>
void** slotAddress(T& slot)
{
	return reinterpret_cast<void**>(&slot);
}

// Exports marked Common add no row here; they are resolved by BindCommon into the record's own
// fields.
#define QN_BIND_Common(name)
#define QN_BIND_Req(name) {#name, NeedRequired, nullptr, slotAddress(Slots::name)},
#define QN_BIND_Fb(name) {#name, NeedFallback, reinterpret_cast<void*>(&name##Fallback), slotAddress(Slots::name)},
#define QN_BIND_Opt(name) {#name, NeedOptional, nullptr, slotAddress(Slots::name)},
// The need argument picks the row macro by token pasting. An Fb row for GSreadFIFO2 refers to
// GSreadFIFO2Fallback, so each fallback function must be named after its export.
#define QN_BIND(need, result, name, params) QN_BIND_##need(name)

// Made on first use and never destroyed: the plugin manager, a static object of another unit,
// unloads (and so unbinds) its libraries in its destructor at exit.
const std::vector<ExportBinding>& kindBindings(int32_t kind)
{
	// The order must follow the kind ids, since kind indexes the array directly. There is no range
	// check, so callers have to pass a valid library kind.
	static const std::vector<ExportBinding>* const tables[PluginKindCount] = {
		new std::vector<ExportBinding>{QN_GS_EXPORTS(QN_BIND)
			{"GSprintf", NeedFallback, reinterpret_cast<void*>(&GSprintfFallback), slotAddress(Slots::GSprintf)}},
		new std::vector<ExportBinding>{QN_PAD_EXPORTS(QN_BIND)},
		new std::vector<ExportBinding>{QN_SPU2_EXPORTS(QN_BIND)},
		new std::vector<ExportBinding>{QN_CDVD_EXPORTS(QN_BIND)},
		new std::vector<ExportBinding>{QN_USB_EXPORTS(QN_BIND)},
		new std::vector<ExportBinding>{QN_FW_EXPORTS(QN_BIND)},
		new std::vector<ExportBinding>{QN_DEV9_EXPORTS(QN_BIND)},
	};
	return *tables[kind];
}

// Replaces the text "%s" and does no printf formatting, so other percent signs survive: "%s plugin
// failed to open!" becomes "PAD plugin failed to open!" for the pad kind.
wxString withShortName(wxString text, int32_t kind)
{
	text.Replace(L"%s", wxString::FromUTF8(pluginShortName(kind)));
	return text;
}
} // namespace

// --- Exceptions ------------------------------------------------------------------------------------------

namespace Exception
{
// The messages keep their "%s" until they are read, so code that catches or builds the exception
// can swap the text and still get the kind's name filled in.
PluginError::PluginError(int32_t kind)
	: PluginId(kind)
{
	DiagMessage = L"Generic plugin error!";
	DisplayMessage = L"Generic plugin error!";
}

wxString PluginError::DiagnosticText() const
{
	return withShortName(DiagMessage, PluginId);
}

wxString PluginError::DisplayText() const
{
	return withShortName(DisplayMessage.IsEmpty() ? DiagMessage : DisplayMessage, PluginId);
}

PluginLoadError::PluginLoadError(int32_t kind, const wxString& path)
	: PluginError(kind), StreamName(path)
{
}

// The path is appended after the substitution, so a "%s" inside a file name is shown as it is.
wxString PluginLoadError::DiagnosticText() const
{
	return PluginError::DiagnosticText() + L"\n\n" + StreamName;
}

wxString PluginLoadError::DisplayText() const
{
	return PluginError::DisplayText() + L"\n\n" + StreamName;
}

PluginInitError::PluginInitError(int32_t kind)
	: PluginError(kind)
{
	DiagMessage = L"%s plugin initialization failed!";
	DisplayMessage = wxGetTranslation(
		L"%s plugin failed to initialize.  Your system may have insufficient memory or resources needed.");
}

PluginOpenError::PluginOpenError(int32_t kind)
	: PluginError(kind)
{
	DiagMessage = L"%s plugin failed to open!";
	DisplayMessage = wxGetTranslation(
		L"%s plugin failed to open.  Your computer may have insufficient resources, or incompatible hardware/drivers.");
}

FreezePluginFailure::FreezePluginFailure(int32_t kind)
	: PluginError(kind)
{
	DiagMessage = L"%s plugin returned an error while saving the state.\n\n";
	DisplayMessage = wxString();
}

// Leaves out the base class's switch to DiagMessage, so an empty display message stays empty
// instead of showing the diagnostic text to the user.
wxString FreezePluginFailure::DisplayText() const
{
	return withShortName(DisplayMessage, PluginId);
}

// Sets PluginId itself rather than through PluginError, which is why this type has its own pair of
// substituting text functions.
ThawPluginFailure::ThawPluginFailure(int32_t kind)
	: PluginId(kind)
{
	DiagMessage = L"%s plugin returned an error while loading the state.\n\n";
}

wxString ThawPluginFailure::DiagnosticText() const
{
	return withShortName(DiagMessage, PluginId);
}

wxString ThawPluginFailure::DisplayText() const
{
	return withShortName(DisplayMessage, PluginId);
}
} // namespace Exception

// --- PluginRecord -------------------------------------------------------------------------------------------

namespace
{
// Sets the messages on a named object and returns that, so what gets thrown is a full
// PluginLoadError that still carries the path.
Exception::PluginLoadError loadError(int32_t kind, const wxString& path, const wxString& diag, const wxString& display)
{
	Exception::PluginLoadError ex(kind, path);
	ex.SetDiagMessage(diag);
	ex.SetDisplayMessage(display);
	return ex;
}
}

PluginFileCheck pluginCheckFile(const wxString& path)
{
	struct stat st;
	// Any stat failure counts as missing, not just an absent file. stat follows symbolic links, so
	// a link to a regular file passes the next test.
	if (::stat(path.fn_str(), &st) != 0)
		return PluginFileCheck::Missing;
	if (!S_ISREG(st.st_mode))
		return PluginFileCheck::NotRegular;
	// The dynamic loader maps every PT_LOAD segment from the file: one that reaches past its end
	// would fault when touched. Other files are left to the loader, which refuses them.
	FILE* f = std::fopen(path.fn_str(), "rb");
	// A file that exists but can't be opened is reported as Ok here; the load that follows
	// produces the error.
	if (!f)
		return PluginFileCheck::Ok;
	const uint64_t size = uint64_t(st.st_size);
	Elf32_Ehdr eh;
	PluginFileCheck result = PluginFileCheck::Ok;
	if (std::fread(&eh, sizeof(eh), 1, f) == 1 && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
		eh.e_ident[EI_CLASS] == ELFCLASS32)
	{
		// The sum is done in 64 bits so that large header values can't wrap round to a small one.
		// A table at offset 52 with 9 entries of 32 bytes ends at 340, so a 300-byte file is
		// truncated.
		if (eh.e_phentsize < sizeof(Elf32_Phdr) || uint64_t(eh.e_phoff) + uint64_t(eh.e_phnum) * eh.e_phentsize > size)
			result = PluginFileCheck::Truncated;
		for (uint32_t i = 0; result == PluginFileCheck::Ok && i < eh.e_phnum; i++)
		{
			Elf32_Phdr ph;
			// Steps by the file's own entry size, which may be larger than the structure read
			// here. The segment test then uses p_filesz, not the memory size, because zero-filled
			// memory takes no room in the file: offset 0x1000 with 0x500 bytes needs a file of at
			// least 0x1500.
			if (std::fseek(f, long(eh.e_phoff + i * eh.e_phentsize), SEEK_SET) != 0 || std::fread(&ph, sizeof(ph), 1, f) != 1)
				result = PluginFileCheck::Truncated;
			else if (ph.p_type == PT_LOAD && uint64_t(ph.p_offset) + ph.p_filesz > size)
				result = PluginFileCheck::Truncated;
		}
	}
	std::fclose(f);
	return result;
}

// BindCommon stores nothingFallback when the library has no configure export, so comparing
// addresses tells the two apart. The fallback for configure must stay that same function.
bool PluginRecord::HasOwnSettings() const
{
	return configure && reinterpret_cast<void*>(configure) != reinterpret_cast<void*>(&nothingFallback);
}

// Each step throws on failure, and the members built so far are then destroyed, which unloads the
// library. The process-wide slots are not touched here, so a failed load leaves the current
// bindings as they were.
PluginRecord::PluginRecord(int32_t kind_, const wxString& path_)
	: kind(kind_), path(path_)
{
	if (path.IsEmpty())
		throw Exception::PluginInitError(kind)
			.SetDiagMessage(L"Empty plugin filename")
			.SetDisplayMessage(wxGetTranslation(L"No %s plugin is configured: choose one in Config > Plugin/BIOS Selector."));
	// The same literal serves as the diagnostic text and as the key for its translation.
	const wchar_t* problem = nullptr;
	switch (pluginCheckFile(path))
	{
		case PluginFileCheck::Missing: problem = L"The configured %s plugin file was not found"; break;
		case PluginFileCheck::NotRegular: problem = L"The configured %s plugin file is not a regular file"; break;
		case PluginFileCheck::Truncated:
			problem = L"The configured %s plugin file is cut short: its segments reach past its end";
			break;
		case PluginFileCheck::Ok: break;
	}
	if (problem)
		throw loadError(kind, path, problem, wxGetTranslation(problem));

	// Silences the toolkit's own log messages until the constructor ends, including those for
	// absent optional symbols; the exceptions carry the message instead.
	wxLogNull noToolkitErrors;
	library = std::make_unique<wxDynamicLibrary>();
	// wxDL_NOW resolves every symbol at load time, so an unresolved one fails here and not in the
	// middle of emulation. wxDL_VERBATIM uses the name as given, with no extension added.
	if (!library->Load(path, wxDL_NOW | wxDL_VERBATIM))
	{
		const wchar_t* msg = L"The configured %s plugin file is not a valid dynamic library";
		throw loadError(kind, path, msg, wxGetTranslation(msg));
	}

	const auto getLibName = reinterpret_cast<PS2EgetLibNameFn>(library->GetSymbol(L"PS2EgetLibName"));
	const auto getLibVersion2 = reinterpret_cast<PS2EgetLibVersion2Fn>(library->GetSymbol(L"PS2EgetLibVersion2"));
	const auto setEmuVersion = reinterpret_cast<PS2EsetEmuVersionFn>(library->GetSymbol(L"PS2EsetEmuVersion"));
	if (!getLibName || !getLibVersion2)
		throw loadError(kind, path, L"%s plugin init failed: Method binding failure on GetLibName or GetLibVersion2.",
			wxGetTranslation(L"The configured %s plugin is not a Quarn plugin, or is for an older unsupported version of Quarn."));

	// Optional, and called before any other function of the library.
	if (setEmuVersion)
		setEmuVersion("Quarn", PluginEmuVersion);
	const char* libName = getLibName();
	name = libName ? wxString::FromUTF8(libName) : wxString();
	// The word packs the version by bytes: 0x05040102 prints as "1.2.5". The byte left out, 0x04
	// here, is the interface version that PluginProbe::CheckVersion compares.
	const uint32_t word = getLibVersion2(pluginKinds[kind].typeMask);
	version.Printf(L"%d.%d.%d", int((word >> 8) & 0xFF), int(word & 0xFF), int(word >> 24));

	BindCommon();
	BindKindExports();

	// Has to come after BindCommon, which fills in test or its fallback.
	const int32_t result = test();
	if (result != 0)
		throw loadError(kind, path, wxString::Format(L"Plugin Test failure, return code: %d", result),
			wxGetTranslation(L"The plugin reports that your hardware or software/drivers are not supported."));
}

// Destroying the record unloads the library, so addresses taken from it go stale. Call
// pluginBindEntryTables with a null record for the kind first.
PluginRecord::~PluginRecord() = default;

// Gives null for a missing export; the callers decide whether that is an error, a fallback or an
// empty slot.
void* PluginRecord::Bind(const char* exportName, bool)
{
	return library->GetSymbol(wxString::FromUTF8(exportName));
}

void PluginRecord::BindCommon()
{
	struct Common
	{
		const char* suffix;
		void** slot;
		void* fallback;
	};
	// A null fallback marks the export as required. The targets are fields of this record, not the
	// global slots, and init is kept untyped because its signature depends on the kind.
	const Common table[] = {
		{"init", &init, nullptr},
		{"close", reinterpret_cast<void**>(&close), nullptr},
		{"shutdown", reinterpret_cast<void**>(&shutdown), nullptr},
		{"keyEvent", reinterpret_cast<void**>(&keyEvent), reinterpret_cast<void*>(&keyEventFallback)},
		{"setSettingsDir", reinterpret_cast<void**>(&setSettingsDir), reinterpret_cast<void*>(&folderFallback)},
		{"setLogDir", reinterpret_cast<void**>(&setLogDir), reinterpret_cast<void*>(&folderFallback)},
		{"freeze", reinterpret_cast<void**>(&freeze), reinterpret_cast<void*>(&freezeFallback)},
		{"test", reinterpret_cast<void**>(&test), reinterpret_cast<void*>(&testFallback)},
		{"configure", reinterpret_cast<void**>(&configure), reinterpret_cast<void*>(&nothingFallback)},
		{"about", reinterpret_cast<void**>(&about), reinterpret_cast<void*>(&nothingFallback)},
	};
	for (const Common& entry : table)
	{
		// The short name is the prefix: "PAD" and "init" make "PADinit".
		const std::string full = std::string(pluginKinds[kind].shortname) + entry.suffix;
		void* symbol = Bind(full.c_str(), entry.fallback == nullptr);
		if (!symbol)
			symbol = entry.fallback;
		if (!symbol)
			throw loadError(kind, path, L"\nMethod binding failure on: " + wxString::FromUTF8(full.c_str()) + L"\n",
				wxGetTranslation(L"Configured plugin is not a Quarn plugin, or is for an older unsupported version of Quarn."));
		*entry.slot = symbol;
	}
}

void PluginRecord::BindKindExports()
{
	const std::vector<ExportBinding>& table = kindBindings(kind);
	// Results are gathered in a local list and swapped in at the end, so kindExports changes only
	// once the whole table has been bound.
	std::vector<void*> exports(table.size(), nullptr);
	// Required exports (with their fallbacks) first, in table order, then the optional ones.
	for (int pass = 0; pass < 2; pass++)
	{
		for (size_t i = 0; i < table.size(); i++)
		{
			const ExportBinding& entry = table[i];
			// Pass 0 skips the optional rows and pass 1 skips the rest. Addresses are stored by
			// row index, so the order of the passes doesn't affect their place in the list.
			if ((entry.need == NeedOptional) != (pass == 1))
				continue;
			void* symbol = Bind(entry.name, entry.need == NeedRequired);
			// The GSreadFIFO2 fallback reads through GSreadFIFO: without either, GS downloads
			// would have nothing to call.
			const bool fallbackUsable =
				std::strcmp(entry.name, "GSreadFIFO2") != 0 || library->HasSymbol(L"GSreadFIFO");
			if (!symbol && entry.need == NeedFallback && fallbackUsable)
				symbol = entry.fallback;
			if (!symbol && entry.need != NeedOptional)
				throw loadError(kind, path,
					wxString(L"\n%s plugin init error; Method binding failed: ") + wxString::FromUTF8(entry.name) + L"\n",
					wxGetTranslation(
						L"Configured %s plugin is not a valid Quarn plugin, or is for an older unsupported version of Quarn."));
			exports[i] = symbol;
		}
	}
	kindExports.swap(exports);
}

// PADinit takes an argument and the other kinds' init functions take none, so the stored pointer
// must be cast to the matching type before the call.
int32_t PluginRecord::CallInit() const
{
	if (kind == PluginPAD)
		return reinterpret_cast<PADinitFn>(init)(3);
	return reinterpret_cast<GSinitFn>(init)();
}

// --- Entry tables -------------------------------------------------------------------------------------------

namespace
{
// A C-convention routine of the emulation's entry tables that calls the slot.
template <auto& Slot, typename T>
struct SlotThunk;
// Takes the table member's function type apart so that Call has exactly that signature. The slot
// is read on each call, not copied when the table is bound.
template <auto& Slot, typename R, typename... A>
struct SlotThunk<Slot, R (*)(A...)>
{
	static R Call(A... args) { return Slot(args...); }
};

// Tests the slot once, at binding time, so the slots must be filled before the tables are bound. A
// slot cleared later without rebinding would leave the thunk calling null.
template <auto& Slot, typename T>
void bindThunk(T& member, T standIn)
{
	member = Slot ? &SlotThunk<Slot, T>::Call : standIn;
}

// Binds api.member to the slot of the export named prefix + member, or to standIn.member.
#define QN_BIND_ENTRY(prefix, member) bindThunk<Slots::prefix##member>(api.member, standIn.member)

// gsFreezeThunk passes one structure as the other through a pointer cast, so a difference in size
// has to stop the build.
static_assert(sizeof(GsFreezeData) == sizeof(PluginFreezeData), "the GS thread's freeze record is the plugin's");

// Written by hand because SlotThunk passes arguments on unconverted, and the two freeze structures
// are unrelated pointer types.
int32_t gsFreezeThunk(int32_t mode, GsFreezeData* data)
{
	return Slots::GSfreeze(mode, reinterpret_cast<PluginFreezeData*>(data));
}

void bindGs(const PluginRecord* record)
{
	GsPluginApi& api = gsPlugin;
	const GsPluginApi standIn = {};
	// The GS table's members carry the exports' whole names.
	QN_BIND_ENTRY(, GSopen);
	QN_BIND_ENTRY(, GSopen2);
	QN_BIND_ENTRY(, GSclose);
	QN_BIND_ENTRY(, GSvsync);
	QN_BIND_ENTRY(, GSgifTransfer);
	QN_BIND_ENTRY(, GSsetGameCRC);
	QN_BIND_ENTRY(, GSsetFrameSkip);
	QN_BIND_ENTRY(, GSreset);
	QN_BIND_ENTRY(, GSgifSoftReset);
	QN_BIND_ENTRY(, GSsetVsync);
	QN_BIND_ENTRY(, GSsetBaseMem);
	QN_BIND_ENTRY(, GSirqCallback);
	api.GSfreeze = record ? gsFreezeThunk : nullptr;
	// The null is cast to the variable's own type because bindThunk deduces T from both arguments,
	// and a bare nullptr would make them disagree.
	bindThunk<Slots::GSreadFIFO>(GSreadFIFO, decltype(GSreadFIFO)(nullptr));
	bindThunk<Slots::GSreadFIFO2>(GSreadFIFO2, decltype(GSreadFIFO2)(nullptr));
}

// PADupdate lives in the GS table but belongs to the pad library. bindGs sets its members one at a
// time and leaves this one alone, so the two kinds can be bound in either order.
void bindPad(const PluginRecord* record)
{
	if (!record)
	{
		padPluginResetStandIn();
		gsPlugin.PADupdate = nullptr;
		return;
	}
	bindThunk<Slots::PADstartPoll>(padPlugin.PADstartPoll, padPlugin.PADstartPoll);
	bindThunk<Slots::PADpoll>(padPlugin.PADpoll, padPlugin.PADpoll);
	bindThunk<Slots::PADsetSlot>(padPlugin.PADsetSlot, padPlugin.PADsetSlot);
	bindThunk<Slots::PADupdate>(gsPlugin.PADupdate, decltype(gsPlugin.PADupdate)(nullptr));
}

void bindSpu2()
{
	Spu2Plugin& api = spu2Plugin;
	const Spu2Plugin& standIn = spu2PluginStandIn;
	QN_BIND_ENTRY(SPU2, read);
	QN_BIND_ENTRY(SPU2, write);
	QN_BIND_ENTRY(SPU2, ReadMemAddr);
	QN_BIND_ENTRY(SPU2, WriteMemAddr);
	QN_BIND_ENTRY(SPU2, readDMA4Mem);
	QN_BIND_ENTRY(SPU2, writeDMA4Mem);
	QN_BIND_ENTRY(SPU2, readDMA7Mem);
	QN_BIND_ENTRY(SPU2, writeDMA7Mem);
	QN_BIND_ENTRY(SPU2, interruptDMA4);
	QN_BIND_ENTRY(SPU2, interruptDMA7);
	QN_BIND_ENTRY(SPU2, async);
}

void bindCdvd()
{
	CdvdApi& api = cdvdPluginApi;
	const CdvdApi& standIn = cdvdNoDiscApi;
	QN_BIND_ENTRY(CDVD, close);
	QN_BIND_ENTRY(CDVD, open);
	QN_BIND_ENTRY(CDVD, readTrack);
	QN_BIND_ENTRY(CDVD, getBuffer);
	QN_BIND_ENTRY(CDVD, readSubQ);
	QN_BIND_ENTRY(CDVD, getTN);
	QN_BIND_ENTRY(CDVD, getTD);
	QN_BIND_ENTRY(CDVD, getTOC);
	QN_BIND_ENTRY(CDVD, getDiskType);
	QN_BIND_ENTRY(CDVD, getTrayStatus);
	QN_BIND_ENTRY(CDVD, ctrlTrayOpen);
	QN_BIND_ENTRY(CDVD, ctrlTrayClose);
	QN_BIND_ENTRY(CDVD, newDiskCB);
	QN_BIND_ENTRY(CDVD, readSector);
	QN_BIND_ENTRY(CDVD, getBuffer2);
	QN_BIND_ENTRY(CDVD, getDualInfo);
}

void bindUsb()
{
	UsbPlugin& api = usbPlugin;
	const UsbPlugin& standIn = usbPluginStandIn;
	QN_BIND_ENTRY(USB, read8);
	QN_BIND_ENTRY(USB, read16);
	QN_BIND_ENTRY(USB, read32);
	QN_BIND_ENTRY(USB, write8);
	QN_BIND_ENTRY(USB, write16);
	QN_BIND_ENTRY(USB, write32);
	QN_BIND_ENTRY(USB, async);
}

void bindFw()
{
	FwPlugin& api = fwPlugin;
	const FwPlugin& standIn = fwPluginStandIn;
	QN_BIND_ENTRY(FW, read32);
	QN_BIND_ENTRY(FW, write32);
}

void bindDev9()
{
	Dev9Plugin& api = dev9Plugin;
	const Dev9Plugin& standIn = dev9PluginStandIn;
	QN_BIND_ENTRY(DEV9, read8);
	QN_BIND_ENTRY(DEV9, read16);
	QN_BIND_ENTRY(DEV9, read32);
	QN_BIND_ENTRY(DEV9, write8);
	QN_BIND_ENTRY(DEV9, write16);
	QN_BIND_ENTRY(DEV9, write32);
	QN_BIND_ENTRY(DEV9, readDMA8Mem);
	QN_BIND_ENTRY(DEV9, writeDMA8Mem);
}
} // namespace

// Makes a loaded library live, or with a null record detaches the kind. Kinds outside the seven
// libraries are ignored.
void pluginBindEntryTables(int32_t kind, const PluginRecord* record)
{
	if (kind < 0 || kind >= PluginKindCount)
		return;
	const std::vector<ExportBinding>& table = kindBindings(kind);
	const std::vector<void*>* exports = record ? &record->KindExports() : nullptr;
	// Writes every slot of the kind, including null for missing optional exports, so no address
	// from a previously bound library remains.
	for (size_t i = 0; i < table.size(); i++)
		*table[i].slot = exports && i < exports->size() ? (*exports)[i] : nullptr;

	if (kind == PluginGS)
	{
		// These two come from BindCommon and not from the export list, so they are copied
		// separately. It must happen before bindGs, which tests the GSclose slot.
		Slots::GSclose = record ? record->CloseEntry() : nullptr;
		Slots::GSfreeze = record ? record->FreezeEntry() : nullptr;
	}
	switch (kind)
	{
		case PluginGS: bindGs(record); break;
		case PluginPAD: bindPad(record); break;
		case PluginSPU2: bindSpu2(); break;
		case PluginCDVD: bindCdvd(); break;
		case PluginUSB: bindUsb(); break;
		case PluginFW: bindFw(); break;
		case PluginDEV9: bindDev9(); break;
		default: break;
	}
}

// --- PluginProbe ----------------------------------------------------------------------------------------------

PluginProbe::PluginProbe(const wxString& path_)
	: path(path_)
{
	// A missing file is not singled out here; the load below fails and reports it.
	const PluginFileCheck check = pluginCheckFile(path);
	if (check == PluginFileCheck::NotRegular || check == PluginFileCheck::Truncated)
	{
		const wchar_t* msg = check == PluginFileCheck::NotRegular ? L"File is not a regular file."
		                                                           : L"File is cut short: its segments reach past its end.";
		throw Exception::BadStream(path).SetDiagMessage(msg).SetDisplayMessage(wxGetTranslation(msg));
	}
	wxLogNull noToolkitErrors;
	if (!library.Load(path, wxDL_NOW | wxDL_VERBATIM))
		throw Exception::BadStream(path)
			.SetDiagMessage(L"File is not a valid dynamic library.")
			.SetDisplayMessage(wxGetTranslation(L"File is not a valid dynamic library."));
	getLibType = reinterpret_cast<PS2EgetLibTypeFn>(library.GetSymbol(L"PS2EgetLibType"));
	getLibName = reinterpret_cast<PS2EgetLibNameFn>(library.GetSymbol(L"PS2EgetLibName"));
	getLibVersion2 = reinterpret_cast<PS2EgetLibVersion2Fn>(library.GetSymbol(L"PS2EgetLibVersion2"));
	// A separate exception type lets callers tell a working library that is not a plugin from a
	// file that can't be loaded.
	if (!getLibType || !getLibName || !getLibVersion2)
		throw Exception::NotEnumerablePlugin(path);
	// A bit mask, since one library may serve several kinds; the version queries check a kind's
	// bit before asking the library.
	types = getLibType();
}

wxString PluginProbe::GetName() const
{
	const char* text = getLibName();
	return text ? wxString::FromUTF8(text) : wxString();
}

// Returns the packed word as the library gives it, or 0 when the kind is out of range or not
// served by this library.
uint32_t PluginProbe::GetVersion(int32_t kind) const
{
	if (kind < 0 || kind >= PluginKindCount || !(types & pluginKinds[kind].typeMask))
		return 0;
	return getLibVersion2(pluginKinds[kind].typeMask);
}

bool PluginProbe::HasExport(int32_t kind, const char* suffix) const
{
	if (kind < 0 || kind >= PluginKindCount)
		return false;
	return library.HasSymbol(wxString::FromUTF8(pluginKinds[kind].shortname) + wxString::FromUTF8(suffix));
}

bool PluginProbe::CheckVersion(int32_t kind) const
{
	if (kind < 0 || kind >= PluginKindCount || !(types & pluginKinds[kind].typeMask))
		return false;
	// The interface version is bits 16 to 23: 0x05040102 gives 0x04. It must match exactly, so a
	// newer library is refused just like an older one, and only a mismatch is logged.
	const uint32_t api = (getLibVersion2(pluginKinds[kind].typeMask) >> 16) & 0xFF;
	if (api == pluginKinds[kind].apiVersion)
		return true;
	Console.PrintWarning("%s Plugin %s:  Version %x != %x", pluginKinds[kind].shortname,
		path.utf8_str().data(), api, pluginKinds[kind].apiVersion);
	return false;
}
