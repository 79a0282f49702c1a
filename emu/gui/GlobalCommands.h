// The global keyboard commands: named actions bound to keys (savestate slots, the frame limiter,
// frame skipping, the GS window's aspect, zoom, stretch and offset, snapshots, full screen ...),
// the dictionary of them by name, and the key tables of the GS panel and of the application. Any
// default key can be moved by an entry of the key-binding file ("Quarn_keys.ini"). GUI thread only.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <unordered_map>

class wxAcceleratorEntry;
class wxKeyEvent;

// The toolkit's key code in the low 16 bits, modifier bits in the high 16: 2 Ctrl, 4 Alt, 8 Shift.
struct KeyAcceleratorCode
{
	uint32_t val32 = 0;

	KeyAcceleratorCode() = default;
	explicit KeyAcceleratorCode(int keycode) : val32(uint32_t(keycode) & 0xFFFF) {}
	explicit KeyAcceleratorCode(const wxKeyEvent& evt);
	explicit KeyAcceleratorCode(const wxAcceleratorEntry& entry);
	static KeyAcceleratorCode FromRaw(uint32_t raw)
	{
		KeyAcceleratorCode c;
		c.val32 = raw;
		return c;
	}

	int KeyCode() const { return int(val32 & 0xFFFF); }
	bool CmdDown() const { return (val32 >> 16) & 2; }
	bool AltDown() const { return (val32 >> 16) & 4; }
	bool ShiftDown() const { return (val32 >> 16) & 8; }
	KeyAcceleratorCode& Cmd() { val32 |= 2u << 16; return *this; }
	KeyAcceleratorCode& Alt() { val32 |= 4u << 16; return *this; }
	KeyAcceleratorCode& Shift() { val32 |= 8u << 16; return *this; }

	// The toolkit's accelerator text ("Ctrl+Alt+KP_Add"), also the key-binding file's syntax.
	wxString ToString() const;
};

struct GlobalCommandDescriptor
{
	const char* Id;
	void (*Invoke)();
	const wchar_t* Fullname;
	const wchar_t* Tooltip;
	// The settings are applied to the GUI after the command ran from the GS panel.
	bool AlsoApplyToGui;
};

// The 28 commands, then an empty record.
extern const GlobalCommandDescriptor CommandDeclarations[];

class CommandDictionary : public std::unordered_map<std::string, const GlobalCommandDescriptor*>
{
};

class AcceleratorDictionary : public std::unordered_map<uint32_t, const GlobalCommandDescriptor*>
{
public:
	// Binds the command to the default code, or to the key the key-binding file gives it; logs
	// overrides, replaced bindings and unknown commands.
	void Map(const KeyAcceleratorCode& defaultCode, const char* searchfor);
	const GlobalCommandDescriptor* Find(const KeyAcceleratorCode& code) const;
	// The savestate and frame-limiter keys both tables start with: F1, F3, Shift+F3 (the GS
	// panel's only: the backup), F2, Shift+F2, F4, Shift+F4.
	void MapStateAndLimiterKeys(bool withBackup);
};

// The application's dictionary (QuarnApp::BuildCommandHash fills it at start-up; an empty one is
// filled on first use) and its own key table (QuarnApp::InitDefaultGlobalAccelerators).
CommandDictionary& appCommandDictionary();
AcceleratorDictionary& appGlobalAccelerators();

// The GS window settings' setters of the commands (they resize the GS panel when it exists).
void gsWindowSetZoom(float zoom);
void gsWindowSetStretchY(float stretch);
void gsWindowSetOffset(float x, float y);
