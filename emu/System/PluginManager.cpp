// The plugin manager.
#include "System/PluginManager.h"

#include "System/Base/FreezeStream.h"
#include "System/Base/VmCoreHooks.h"
#include "cdvd/CdvdApi.h"
#include "gs/MtgsThread.h"
#include "iop/IopCpu.h"
#include "iop/IopDma.h"
#include "memory/Memory.h"
#include "sio/MemcardFile.h"
#include "sio/Sio.h"

#include "Utilities/Console.h"
#include "Utilities/Streams.h"
#include "Utilities/Threading.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <memory>

// Takes the plugin libraries through load, init and open in rising order of kind, and through
// close, shutdown and unload in falling order. Each kind has a heap record, guarded by recordsLock
// together with the flags that say how far it has come; steps already done are passed over. The GS
// library is opened and closed by way of its own thread. The rest saves and restores plugin state,
// hands out folders and keys, and forwards memory-card calls to the component that Init creates.
__attribute__((weak)) SysCorePlugins* sysNewCorePlugins()
{
	return new SysCorePlugins;
}

// Built during static initialisation. The reference below is bound to this object, so the two must
// stay in this order.
static std::unique_ptr<SysCorePlugins> pluginManagerInstance(sysNewCorePlugins());
SysCorePlugins& ThePluginManager = *pluginManagerInstance;

// Whether every plugin is loaded, for the VM's threads (System/Base/VmCoreHooks.h).
static const bool pluginsLoadedHookInstalled = [] {
	// The lambda captures nothing and looks at the manager only when it is called.
	vmCoreHooks.PluginsLoaded = [] { return ThePluginManager.AllLoaded(); };
	return true;
}();
McdComponent* mcdComponent;

namespace Slots = PluginEntryPointSlots;

namespace
{
constexpr ConsoleColour PluginStepColour = 13;
constexpr ConsoleColour PluginShutdownColour = 12;

PluginIrqHandler dev9Handler;
PluginIrqHandler usbHandler;

// The IOP gets this fixed function instead of the library's own handler, so a cleared dev9Handler
// yields 0 rather than a call through null.
int dev9HandlerThunk()
{
	return dev9Handler ? dev9Handler() : 0;
}

int usbHandlerThunk()
{
	return usbHandler ? usbHandler() : 0;
}

wxString shortName(int32_t kind)
{
	return wxString::FromUTF8(pluginShortName(kind));
}

bool validKind(int32_t kind)
{
	return kind >= 0 && kind < PluginKindCount;
}

const char* const NoPluginData = "Warning: No data for this plugin was found. Plugin status may be unpredictable.";
}

SysCorePlugins::SysCorePlugins() = default;

// Shuts down and unloads whatever is left. The kinds are shut down one by one because the Shutdown
// without arguments also cancels the GS thread; after the loop nothing is initialised, so
// UnloadAll does not take that path either. Exceptions are caught because one leaving a destructor
// would end the program.
SysCorePlugins::~SysCorePlugins()
{
	try
	{
		// At exit the GS thread object may already be gone: the libraries are shut down without
		// it, then unloaded.
		if (AnyInitialized())
		{
			Console.PrintWarning("(SysCorePlugins) Warning: Unloading plugins prior to shutdown!");
			for (int32_t kind = PluginKindCount - 1; kind >= 0; kind--)
				Shutdown(kind);
		}
		UnloadAll();
	}
	catch (Exception::BaseException& ex)
	{
		Console.PrintError("Unhandled BaseException in %s (ignored!):\n%s", "SysCorePlugins::~SysCorePlugins",
			ex.DiagnosticText().utf8_str().data());
	}
	catch (std::exception& ex)
	{
		Console.PrintError("Unhandled std::exception in %s (ignored!):\n%s", "SysCorePlugins::~SysCorePlugins", ex.what());
	}
}

// --- Load and unload ---------------------------------------------------------------------------------

void SysCorePlugins::Load(const wxString (&paths)[PluginKindCount])
{
	if (!NeedsLoad())
		return;
	// Silences the toolkit's own log messages until this function returns.
	wxLogNull noToolkitErrors;
	Console.PrintLineColored(PluginStepColour, "\nLoading plugins...");
	{
		ConsoleIndentGuard indent;
		for (int32_t kind = 0; kind < PluginKindCount; kind++)
		{
			// Only missing kinds are loaded, so a call after a failed one picks up where that
			// stopped.
			if (!IsLoaded(kind))
				Load(kind, paths[kind]);
			Threading::SleepCancellable(Threading::milliseconds(2));
		}
	}
	// The PAD library's init takes the pads to serve (both): PluginRecord::CallInit passes 3.
	if (Slots::CDVDnewDiskCB)
		Slots::CDVDnewDiskCB(cdvdNewDiskCallback);
	Console.PrintLineColored(PluginStepColour, "Plugins loaded successfully.\n");
	// Init creates the memory-card component from this, so loading has to come first.
	mcdLibrary = &fileMcdLibraryApi();
	SendLogFolder();
	SendSettingsFolder();
}

void SysCorePlugins::Load(int32_t kind, const wxString& path)
{
	if (!validKind(kind))
		return;
	Threading::ScopedMutexLock lock(recordsLock);
	Console.Indent().PrintLine("Binding %4s: %s ", shortName(kind).utf8_str().data(),
		path.empty() ? "(no plugin is configured)" : path.utf8_str().data());
	// The new record is built before the old one goes, so a constructor that throws leaves the old
	// library and its entry points in place. recordsLock must allow re-entry, since Unload takes
	// it again.
	std::unique_ptr<PluginRecord> record(new PluginRecord(kind, path));
	// Replacing a record drops the old library; its slots go first.
	if (records[kind])
		Unload(kind);
	records[kind] = record.release();
	pluginBindEntryTables(kind, records[kind]);
}

void SysCorePlugins::Unload(int32_t kind)
{
	if (!validKind(kind))
		return;
	Threading::ScopedMutexLock lock(recordsLock);
	if (!records[kind])
		return;
	// The entry points are cleared before the library goes, so that none is left pointing into
	// unloaded code. The plugin is not shut down here; that has to happen before this call.
	pluginBindEntryTables(kind, nullptr);
	delete records[kind];
	records[kind] = nullptr;
}

void SysCorePlugins::UnloadAll()
{
	// A library is shut down before it is unloaded; unloading it initialised would skip its own
	// clean-up.
	if (AnyInitialized())
	{
		Console.PrintWarning("(SysCorePlugins) Warning: Unloading plugins prior to shutdown!");
		Shutdown();
	}
	if (AnyLoaded())
		for (int32_t kind = PluginKindCount - 1; kind >= 0; kind--)
			Unload(kind);
}

// --- Init and shutdown ---------------------------------------------------------------------------------

void SysCorePlugins::Init(int32_t kind)
{
	Threading::ScopedMutexLock lock(recordsLock);
	PluginRecord* record = validKind(kind) ? records[kind] : nullptr;
	if (!record || record->initialised)
		return;
	Console.Indent().PrintLine("Init %s", shortName(kind).utf8_str().data());
	// Any result but 0 is a failure. The flag is set only after success, so a later Init tries
	// this kind again and passes over the finished ones.
	if (record->CallInit() != 0)
		throw Exception::PluginInitError(kind);
	record->initialised = true;
}

bool SysCorePlugins::Init()
{
	if (!NeedsInit())
		return false;
	Console.PrintLineColored(PluginStepColour, "\nInitializing plugins...");
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		Init(kind);
	if (!mcdComponent)
	{
		if (mcdLibrary)
			mcdComponent = mcdLibrary->NewComponentInstance(PluginMcd);
		if (!mcdComponent)
			throw Exception::PluginInitError(PluginMcd).SetMessages(L"Internal Memorycard Plugin failed to initialize.");
		// The SIO shares this pointer without owning it; Shutdown clears both copies.
		sioMcd = mcdComponent;
	}
	Console.PrintLineColored(PluginStepColour, "Plugins initialized successfully.\n");
	return true;
}

bool SysCorePlugins::Shutdown()
{
	if (!AnyInitialized())
		return false;
	// The GS thread is stopped before the libraries are shut down, because it works in the GS
	// library.
	mtgsThread.Cancel();
	Console.PrintLineColored(PluginShutdownColour, "Shutting down plugins...");
	for (int32_t kind = PluginKindCount - 1; kind >= 0; kind--)
		Shutdown(kind);
	if (mcdComponent && mcdLibrary)
	{
		// Cleared before the component is deleted, so that the SIO is not left with a pointer to a
		// freed object.
		sioMcd = nullptr;
		mcdLibrary->DeleteComponentInstance(mcdComponent);
		mcdComponent = nullptr;
	}
	Console.PrintLineColored(PluginShutdownColour, "Plugins shutdown successfully.");
	return true;
}

void SysCorePlugins::Shutdown(int32_t kind)
{
	Threading::ScopedMutexLock lock(recordsLock);
	PluginRecord* record = validKind(kind) ? records[kind] : nullptr;
	if (!record || !record->initialised)
		return;
	if (DiagConsoleEnabled)
		DiagConsole.Indent().PrintLine("Shutdown %s", shortName(kind).utf8_str().data());
	// Both flags drop before the call, so a shutdown that throws is not repeated and opened does
	// not outlast initialised.
	record->initialised = false;
	record->opened = false;
	record->CallShutdown();
}

// --- Open and close ---------------------------------------------------------------------------------------

void SysCorePlugins::Open()
{
	Init();
	if (!NeedsOpen())
		return;
	Console.PrintLineColored(PluginStepColour, "Opening plugins...");
	// Sent again because the folder may have changed since Load.
	SendSettingsFolder();
	// Decides where to wait for the GS: without GSopen2 right after its own step, before later
	// kinds open; with it only after the loop, so that the others open meanwhile.
	const bool gsOpen2 = Slots::GSopen2 != nullptr;
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
	{
		Open(kind);
		// Without GSopen2 the GS library makes its own window, which the PAD library uses.
		if (kind == PluginGS && !gsOpen2 && IsLoaded(PluginGS))
			mtgsThread.AwaitPluginOpen();
	}
	if (gsOpen2 && IsLoaded(PluginGS))
		mtgsThread.AwaitPluginOpen();
	// The exchange lets only the caller that turns 0 into 1 open the cards.
	if (memoryCardsOpen.exchange(1) == 0)
		OpenMemoryCards();
	Console.PrintLineColored(PluginStepColour, "Plugins opened successfully.");
}

void SysCorePlugins::Open(int32_t kind)
{
	if (!validKind(kind) || IsOpen(kind) || !IsInitialized(kind))
		return;
	Console.Indent().PrintLine("Opening %s", shortName(kind).utf8_str().data());
	// Runs without recordsLock held by this function, so other threads can use the records while a
	// plugin opens. That is why the record is looked up again before its flag is set.
	if (!OpenKind(kind))
		throw Exception::PluginOpenError(kind);
	Threading::ScopedMutexLock lock(recordsLock);
	if (records[kind])
		records[kind]->opened = true;
}

bool SysCorePlugins::OpenKind(int32_t kind)
{
	switch (kind)
	{
		case PluginGS:
			// Only resumes the GS thread; the wait for the library is AwaitPluginOpen in Open.
			mtgsThread.Resume();
			return true;
		case PluginCDVD:
			return cdvdOpenSource();
		case PluginPAD:
			return Slots::PADopen(&gsWindowHandle) == 0;
		case PluginSPU2:
			if (Slots::SPU2open(&gsWindowHandle) != 0)
				return false;
			// The callbacks are handed over only once the library is open. The two calls after
			// this are optional entry points, hence their null checks.
			Slots::SPU2irqCallback(iopSpu2IrqCallback, spu2Dma4Done, spu2Dma7Done);
			if (Slots::SPU2setDMABaseAddr)
				Slots::SPU2setDMABaseAddr(reinterpret_cast<uintptr_t>(iopMemory));
			if (Slots::SPU2setClockPtr)
				Slots::SPU2setClockPtr(&iopRegs.cycle);
			return true;
		case PluginDEV9:
			// Both pointers are cleared first, so a failed open leaves no handler from an earlier
			// session. The thunk is installed only if the library supplies a handler.
			iopDev9IrqHandler = nullptr;
			dev9Handler = nullptr;
			if (Slots::DEV9open(&gsWindowHandle) != 0)
				return false;
			Slots::DEV9irqCallback(iopDev9ScheduleCallback);
			dev9Handler = Slots::DEV9irqHandler();
			iopDev9IrqHandler = dev9Handler ? dev9HandlerThunk : nullptr;
			return true;
		case PluginUSB:
			iopUsbIrqHandler = nullptr;
			usbHandler = nullptr;
			if (Slots::USBopen(&gsWindowHandle) != 0)
				return false;
			Slots::USBirqCallback(iopUsbScheduleCallback);
			usbHandler = Slots::USBirqHandler();
			iopUsbIrqHandler = usbHandler ? usbHandlerThunk : nullptr;
			return true;
		case PluginFW:
			if (Slots::FWopen(&gsWindowHandle) != 0)
				return false;
			Slots::FWirqCallback(iopFwIrqCallback);
			return true;
		default:
			return false;
	}
}

void SysCorePlugins::Close()
{
	if (!AnyOpen())
		return;
	Console.PrintLineColored(PluginStepColour, "Closing plugins...");
	// The cards close before the plugins, and the exchange keeps a second Close from closing them
	// again.
	if (memoryCardsOpen.exchange(0) != 0)
		CloseMemoryCards();
	for (int32_t kind = PluginKindCount - 1; kind >= 0; kind--)
		Close(kind);
	Console.PrintLineColored(PluginStepColour, "Plugins closed successfully.");
}

void SysCorePlugins::Close(int32_t kind)
{
	if (!validKind(kind) || !IsOpen(kind))
		return;
	if (!(kind == PluginGS && mtgsThread.IsCurrentThread()))
		Console.Indent().PrintLine("Closing %s", shortName(kind).utf8_str().data());
	// For the GS this suspends the GS thread, whose own branch in CloseKind takes recordsLock.
	// Holding the lock across this call could make the two threads wait for each other.
	CloseKind(kind);
	Threading::ScopedMutexLock lock(recordsLock);
	if (records[kind])
		records[kind]->opened = false;
}

void SysCorePlugins::CloseKind(int32_t kind)
{
	if (kind == PluginGS)
	{
		// Only the GS thread itself calls the GS library's close; other threads ask that thread to
		// suspend.
		if (mtgsThread.IsCurrentThread())
		{
			Threading::ScopedMutexLock lock(recordsLock);
			if (records[kind])
				records[kind]->CallClose();
			return;
		}
		// Without GSopen2 the PAD library works in the GS library's window.
		if (!Slots::GSopen2)
			Close(PluginPAD);
		mtgsThread.Suspend(true);
		return;
	}
	if (kind == PluginCDVD)
	{
		cdvdCloseSource();
		return;
	}
	Threading::ScopedMutexLock lock(recordsLock);
	if (records[kind])
		records[kind]->CallClose();
}

void SysCorePlugins::OpenMemoryCards()
{
	Threading::ScopedMutexLock lock(recordsLock);
	if (mcdComponent && mcdComponent->OpenAll)
		mcdComponent->OpenAll(mcdComponent, nullptr);
}

void SysCorePlugins::CloseMemoryCards()
{
	Threading::ScopedMutexLock lock(recordsLock);
	if (mcdComponent && mcdComponent->CloseAll)
		mcdComponent->CloseAll(mcdComponent);
}

// --- States -------------------------------------------------------------------------------------------------

bool SysCorePlugins::IsOpen(int32_t kind) const
{
	// The lock covers the whole test, as the record could otherwise be deleted between the null
	// check and the flags.
	Threading::ScopedMutexLock lock(recordsLock);
	return validKind(kind) && records[kind] && records[kind]->initialised && records[kind]->opened;
}

bool SysCorePlugins::IsInitialized(int32_t kind) const
{
	Threading::ScopedMutexLock lock(recordsLock);
	return validKind(kind) && records[kind] && records[kind]->initialised;
}

bool SysCorePlugins::IsLoaded(int32_t kind) const
{
	Threading::ScopedMutexLock lock(recordsLock);
	return validKind(kind) && records[kind];
}

bool SysCorePlugins::AnyOpen() const
{
	// IsOpen takes the lock anew for each kind, so the answer is no snapshot over all kinds while
	// another thread changes them.
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		if (IsOpen(kind))
			return true;
	return false;
}

bool SysCorePlugins::NeedsOpen() const
{
	// A kind that is not loaded counts as not open, so this turns false only when all kinds are
	// open.
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		if (!IsOpen(kind))
			return true;
	return false;
}

bool SysCorePlugins::AnyInitialized() const
{
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		if (IsInitialized(kind))
			return true;
	return false;
}

bool SysCorePlugins::NeedsInit() const
{
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		if (!IsInitialized(kind))
			return true;
	return false;
}

bool SysCorePlugins::NeedsLoad() const
{
	return !AllLoaded();
}

bool SysCorePlugins::AnyLoaded() const
{
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		if (IsLoaded(kind))
			return true;
	return false;
}

bool SysCorePlugins::AllLoaded() const
{
	// One lock spans the loop, so the answer holds for a single moment.
	Threading::ScopedMutexLock lock(recordsLock);
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		if (!records[kind])
			return false;
	return true;
}

bool SysCorePlugins::HasOwnSettings(int32_t kind) const
{
	Threading::ScopedMutexLock lock(recordsLock);
	return validKind(kind) && records[kind] && records[kind]->HasOwnSettings();
}

wxString SysCorePlugins::NameOf(int32_t kind) const
{
	Threading::ScopedMutexLock lock(recordsLock);
	if (validKind(kind) && records[kind])
		return records[kind]->GetName();
	return wxGetTranslation(L"Unloaded Plugin");
}

wxString SysCorePlugins::VersionOf(int32_t kind) const
{
	Threading::ScopedMutexLock lock(recordsLock);
	if (validKind(kind) && records[kind])
		return records[kind]->GetVersion();
	return L"0.0";
}

// --- Freeze -------------------------------------------------------------------------------------------------

bool SysCorePlugins::DoFreeze(int32_t kind, int32_t mode, PluginFreezeData* data)
{
	// A GS call from another thread goes through the running GS thread, and this function does not
	// hold recordsLock meanwhile. Both structs point to the same buffer, so only the size is
	// copied back.
	if (kind == PluginGS && !mtgsThread.IsCurrentThread() && mtgsThread.IsRunning() && IsLoaded(PluginGS))
	{
		// In ring order with the GS thread's packets.
		GsFreezeData gsData{data->size, data->data};
		const bool ok = mtgsThread.Freeze(mode, gsData);
		data->size = gsData.size;
		return ok;
	}
	Threading::ScopedMutexLock lock(recordsLock);
	if (!validKind(kind) || !records[kind])
		return false;
	return records[kind]->CallFreeze(mode, data) != -1;
}

int32_t SysCorePlugins::GetFreezeSize(int32_t kind)
{
	// Failure and a negative size both become 0, so the result cannot tell a failing library from
	// one without state; FreezeOut makes that distinction itself.
	PluginFreezeData data{0, nullptr};
	if (!DoFreeze(kind, PluginFreezeSize, &data) || data.size < 0)
		return 0;
	return data.size;
}

namespace
{
// Runs a save into block (of the size the library reported); the library must not claim more.
void saveInto(SysCorePlugins& manager, int32_t kind, std::vector<uint8_t>& block)
{
	// The size goes in as the room available and comes back as what the library claims. With a
	// block of 4096 a returned 5000 throws; a smaller size is accepted and the block keeps its
	// length.
	PluginFreezeData data{static_cast<int32_t>(block.size()), block.data()};
	if (!manager.DoFreeze(kind, PluginFreezeSave, &data) || data.size < 0 ||
		static_cast<size_t>(data.size) > block.size())
		throw Exception::FreezePluginFailure(kind);
}

void loadFrom(SysCorePlugins& manager, int32_t kind, std::vector<uint8_t>& block)
{
	PluginFreezeData data{static_cast<int32_t>(block.size()), block.data()};
	if (!manager.DoFreeze(kind, PluginFreezeLoad, &data))
		throw Exception::ThawPluginFailure(kind);
}
}

void SysCorePlugins::Freeze(int32_t kind, FreezeStream& freezer)
{
	if (!IsLoaded(kind))
		Console.PrintWarning("%s plugin is not loaded; its state is not saved or loaded.", shortName(kind).utf8_str().data());
	const int32_t reported = GetFreezeSize(kind);
	// Saving writes the library's size; loading replaces it with the stored one, which then sets
	// the block's length. The library's own figure stays in reported for the warning.
	int32_t size = reported;
	freezer.Freeze(size);
	if (!freezer.IsQuiet())
		Console.Indent().PrintLine("%s %s", freezer.IsSaving() ? "Saving" : "Loading", shortName(kind).utf8_str().data());
	if (freezer.IsLoading() && size <= 0)
	{
		// Nothing was stored, which matters only if the library has state to restore.
		if (reported != 0)
			Console.PrintWarning("%s", NoPluginData);
		return;
	}
	if (size <= 0)
		return;
	std::vector<uint8_t> block(static_cast<size_t>(size));
	if (freezer.IsSaving())
	{
		saveInto(*this, kind, block);
		freezer.FreezeBytes(block.data(), block.size());
	}
	else
	{
		// The reverse of saving: the bytes come from the stream first and then go to the library.
		freezer.FreezeBytes(block.data(), block.size());
		loadFrom(*this, kind, block);
	}
}

void SysCorePlugins::FreezeOut(int32_t kind, std::vector<uint8_t>& buffer)
{
	// An empty buffer is the result for a plugin without state or without a library.
	buffer.clear();
	// A loaded library that fails the size call fails the save, as a failed save call does.
	PluginFreezeData sizing{0, nullptr};
	if ((!DoFreeze(kind, PluginFreezeSize, &sizing) || sizing.size < 0) && IsLoaded(kind))
		throw Exception::FreezePluginFailure(kind);
	const int32_t size = sizing.size;
	if (size <= 0)
		return;
	Console.Indent().PrintLine("Saving %s", shortName(kind).utf8_str().data());
	buffer.resize(static_cast<size_t>(size));
	saveInto(*this, kind, buffer);
}

void SysCorePlugins::FreezeOut(int32_t kind, qnStreamWriter& stream)
{
	std::vector<uint8_t> block;
	FreezeOut(kind, block);
	if (!block.empty())
		stream.Write(block.data(), block.size());
}

void SysCorePlugins::FreezeIn(int32_t kind, qnStreamReader* stream)
{
	// Used only to decide on the warning; the block is sized from the stream.
	const int32_t size = GetFreezeSize(kind);
	Console.Indent().PrintLine("Loading %s", shortName(kind).utf8_str().data());
	const int64_t stored = stream && stream->IsOk() ? stream->Length() : 0;
	if (stored <= 0)
	{
		if (size != 0)
			Console.PrintWarning("%s", NoPluginData);
		return;
	}
	// The stored entry's own length: a library that reports another size today still gets the
	// block it wrote, and never more bytes than the entry holds.
	std::vector<uint8_t> block(static_cast<size_t>(stored));
	stream->Read(block.data(), block.size());
	loadFrom(*this, kind, block);
}

// --- Folders, keys, configuration -----------------------------------------------------------------------------

bool SysCorePlugins::KeyEvent(PluginKeyEvent& event)
{
	Threading::ScopedMutexLock lock(recordsLock);
	// The PAD plugin is left out, and the result is false whatever the other plugins do.
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
		if (kind != PluginPAD && records[kind])
			records[kind]->CallKeyEvent(&event);
	return false;
}

void SysCorePlugins::Configure(int32_t kind)
{
	Threading::ScopedMutexLock lock(recordsLock);
	if (validKind(kind) && records[kind])
		records[kind]->CallConfigure();
}

void SysCorePlugins::StoreFolder(wxString& stored, const wxString& folder)
{
	// A missing trailing slash is added, so "logs" is kept as "logs/". An empty folder stays
	// empty, which SendFolder takes as nothing to send.
	wxString copy = folder;
	if (!copy.IsEmpty() && copy.Last() != L'/')
		copy += L'/';
	if (copy != stored)
		stored = copy;
}

void SysCorePlugins::SetSettingsFolder(const wxString& folder)
{
	Threading::ScopedMutexLock lock(recordsLock);
	// Only stores the folder; the libraries learn of it when SendSettingsFolder runs, as in Load
	// and Open.
	StoreFolder(settingsFolder, folder);
}

void SysCorePlugins::SetLogFolder(const wxString& folder)
{
	Threading::ScopedMutexLock lock(recordsLock);
	StoreFolder(logFolder, folder);
}

void SysCorePlugins::SendFolder(const wxString& folder, bool settings)
{
	Threading::ScopedMutexLock lock(recordsLock);
	if (folder.IsEmpty())
		return;
	// Held in a variable so that the pointer stays valid through the loop; it is gone once this
	// returns.
	const wxScopedCharBuffer utf8 = folder.utf8_str();
	for (int32_t kind = 0; kind < PluginKindCount; kind++)
	{
		if (!records[kind])
			continue;
		if (settings)
			records[kind]->CallSetSettingsDir(utf8.data());
		else
			records[kind]->CallSetLogDir(utf8.data());
	}
}

void SysCorePlugins::SendSettingsFolder()
{
	SendFolder(settingsFolder, true);
}

void SysCorePlugins::SendLogFolder()
{
	SendFolder(logFolder, false);
}

// --- Memory-card forwarding -------------------------------------------------------------------------------------

bool pluginMcdIsPresent(uint32_t port, uint32_t slot)
{
	// Without a component each slot reads as absent. The component is passed to its own functions
	// because they are plain function pointers.
	return mcdComponent && mcdComponent->IsPresent(mcdComponent, port, slot);
}

void pluginMcdGetSizeInfo(uint32_t port, uint32_t slot, McdSizeInfo* info)
{
	// info is left untouched when there is no component or no such function, so the caller must
	// give it usable values beforehand.
	if (mcdComponent && mcdComponent->GetSizeInfo)
		mcdComponent->GetSizeInfo(mcdComponent, port, slot, info);
}

bool pluginMcdIsPsx(uint32_t port, uint32_t slot)
{
	return mcdComponent && mcdComponent->IsPsx(mcdComponent, port, slot);
}

bool pluginMcdRead(uint32_t port, uint32_t slot, uint8_t* dest, uint32_t offset, int size)
{
	return mcdComponent && mcdComponent->Read(mcdComponent, port, slot, dest, offset, size);
}

bool pluginMcdSave(uint32_t port, uint32_t slot, const uint8_t* src, uint32_t offset, int size)
{
	return mcdComponent && mcdComponent->Save(mcdComponent, port, slot, src, offset, size);
}

bool pluginMcdEraseBlock(uint32_t port, uint32_t slot, uint32_t offset)
{
	return mcdComponent && mcdComponent->EraseBlock(mcdComponent, port, slot, offset);
}

uint64_t pluginMcdGetChecksum(uint32_t port, uint32_t slot)
{
	return mcdComponent ? mcdComponent->GetChecksum(mcdComponent, port, slot) : 0;
}
