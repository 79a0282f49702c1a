// The plugin manager: the seven plugin libraries (one PluginRecord per kind) through load, init,
// open, close, shutdown and unload, their freeze blocks, the settings and log folders handed to
// them, and the built-in memory-card component with the serial port's forwarding functions.
#pragma once

#include "System/Plugins.h"

#include "Utilities/Locks.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <vector>

class FreezeStream;
class qnStreamReader;
class qnStreamWriter;
struct McdComponent;
struct McdLibraryApi;
struct McdSizeInfo;

class SysCorePlugins
{
public:
	SysCorePlugins();
	virtual ~SysCorePlugins();

	// Loads every kind not loaded yet from paths (indexed by kind id).
	virtual void Load(const wxString (&paths)[PluginKindCount]);
	virtual void Load(int32_t kind, const wxString& path);
	virtual void Unload(int32_t kind);
	// Shuts initialised libraries down, then unloads every kind in reverse order.
	virtual void UnloadAll();

	virtual void Init(int32_t kind);
	// False when nothing needed init.
	virtual bool Init();
	virtual bool Shutdown();
	virtual void Shutdown(int32_t kind);
	virtual void Open(int32_t kind);
	virtual void Open();
	virtual void Close();
	virtual void Close(int32_t kind);

	virtual bool IsOpen(int32_t kind) const;
	virtual bool IsInitialized(int32_t kind) const;
	virtual bool IsLoaded(int32_t kind) const;

	// The size the library reports for its state; 0 on failure or when not loaded.
	virtual int32_t GetFreezeSize(int32_t kind);
	virtual void FreezeOut(int32_t kind, qnStreamWriter& stream);
	virtual void FreezeOut(int32_t kind, std::vector<uint8_t>& buffer);
	// Loads the state stored in the stream (null or empty: a warning when the library has state).
	virtual void FreezeIn(int32_t kind, qnStreamReader* stream);
	// The plugin's section of a savestate: a 32-bit size, then the block.
	virtual void Freeze(int32_t kind, FreezeStream& freezer);
	// The raw call; false when it fails or the kind is not loaded.
	virtual bool DoFreeze(int32_t kind, int32_t mode, PluginFreezeData* data);

	virtual bool KeyEvent(PluginKeyEvent& event);
	virtual void Configure(int32_t kind);
	virtual void SetSettingsFolder(const wxString& folder);
	virtual void SetLogFolder(const wxString& folder);
	virtual void SendSettingsFolder();
	virtual void SendLogFolder();

	virtual bool AnyOpen() const;
	virtual bool NeedsOpen() const;
	virtual bool AnyInitialized() const;
	virtual bool NeedsInit() const;
	virtual bool NeedsLoad() const;
	virtual bool AnyLoaded() const;

	virtual void OpenMemoryCards();
	virtual void CloseMemoryCards();

	wxString NameOf(int32_t kind) const;
	wxString VersionOf(int32_t kind) const;
	// Whether the loaded library of the kind has a settings dialog of its own.
	bool HasOwnSettings(int32_t kind) const;
	bool AllLoaded() const;

	const wxString& GetSettingsFolder() const { return settingsFolder; }
	const wxString& GetLogFolder() const { return logFolder; }

protected:
	// Per-kind open and close; false from an open is an open failure.
	virtual bool OpenKind(int32_t kind);
	virtual void CloseKind(int32_t kind);

	const McdLibraryApi* mcdLibrary = nullptr;
	wxString settingsFolder;
	wxString logFolder;
	mutable Threading::RecursiveMutex recordsLock;
	std::atomic<int32_t> memoryCardsOpen{0};
	PluginRecord* records[PluginKindCount] = {};

private:
	static void StoreFolder(wxString& stored, const wxString& folder);
	void SendFolder(const wxString& folder, bool settings);
};

// The one plugin manager, made by sysNewCorePlugins in the static initialiser of this unit (the
// front end's definition replaces the weak one).
extern SysCorePlugins& ThePluginManager;
SysCorePlugins* sysNewCorePlugins();
// The memory-card component, from the first Init to Shutdown; the serial port's sioMcd follows it.
extern McdComponent* mcdComponent;

// The serial port's forwarding functions to the memory-card component.
bool pluginMcdIsPresent(uint32_t port, uint32_t slot);
void pluginMcdGetSizeInfo(uint32_t port, uint32_t slot, McdSizeInfo* info);
bool pluginMcdIsPsx(uint32_t port, uint32_t slot);
bool pluginMcdRead(uint32_t port, uint32_t slot, uint8_t* dest, uint32_t offset, int size);
bool pluginMcdSave(uint32_t port, uint32_t slot, const uint8_t* src, uint32_t offset, int size);
bool pluginMcdEraseBlock(uint32_t port, uint32_t slot, uint32_t offset);
uint64_t pluginMcdGetChecksum(uint32_t port, uint32_t slot);
