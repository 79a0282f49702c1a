// PAD stand-in: a digital pad (id 0x41) with no button pressed on both ports, answering the pad
// protocol's read, configuration and query commands. Like a PAD plugin it takes the keyboard of
// the window PADopen names (an X11 window id): the presses and releases that window and its
// parents receive come back through PADkeyEvent as Windows virtual-key codes, so the emulator's
// keyboard commands work while the machine runs. Under a window manager the focus window the
// toolkit keeps inside its top level is selected as well.
#include "StandIn.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <vector>

QN_PLUGIN_DECLARE_EXPORTS(QN_PAD_EXPORTS)

namespace
{
struct PadState
{
	uint8_t configMode[2];
	uint8_t port;
	uint8_t command;
	uint32_t index;
	uint8_t reply[8];
	uint32_t polls;
};
PadState state;

constexpr uint8_t DigitalId = 0x41;
constexpr uint8_t ConfigId = 0xF3;

// Bytes after the id and 0x5A for a command (param: the byte sent after the 0x00 that follows).
void prepareReply(uint8_t command, uint8_t param)
{
	static const uint8_t none[6] = {0xFF, 0xFF, 0, 0, 0, 0};
	std::memset(state.reply, 0, sizeof(state.reply));
	switch (command)
	{
		case 0x45:  // model: digital pad, mode not locked
		{
			static const uint8_t model[6] = {0x41, 0x02, 0x00, 0x02, 0x01, 0x00};
			std::memcpy(state.reply, model, 6);
			break;
		}
		case 0x46:
		{
			static const uint8_t act[2][6] = {{0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}, {0x00, 0x00, 0x01, 0x01, 0x01, 0x14}};
			std::memcpy(state.reply, act[param & 1], 6);
			break;
		}
		case 0x47:
		{
			static const uint8_t comb[6] = {0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
			std::memcpy(state.reply, comb, 6);
			break;
		}
		case 0x4C:
		{
			static const uint8_t modes[2][6] = {{0x00, 0x00, 0x00, 0x04, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x07, 0x00, 0x00}};
			std::memcpy(state.reply, modes[param & 1], 6);
			break;
		}
		case 0x4D:
			std::memset(state.reply, 0xFF, 6);
			break;
		case 0x4F:
			state.reply[5] = 0x5A;
			break;
		default:  // 0x42 and 0x43: the buttons (active low: none pressed)
			if (!state.configMode[state.port])
				std::memcpy(state.reply, none, 6);
			break;
	}
}
}

namespace
{
// --- Host keyboard ---------------------------------------------------------------------------
// A connection of our own: the emulator's toolkit keeps its own, and the GUI thread polls while
// the core thread opens and closes. The keys come as XInput 2 events: the toolkit selects those on
// its windows, and a window's XInput 2 selections take its key events from core selections.
std::mutex keyboardLock;
Display* keyDisplay;
int xinputOpcode;
std::vector<::Window> keyWindows;  // the window, its parents below the root, focus windows inside
::Window lastFocus;
PluginKeyEvent keyEvent;

int ignoreXError(Display*, XErrorEvent*)
{
	return 0;
}

// Windows virtual-key code of an X key symbol (unshifted); 0 for keys the emulator has no use for.
uint32_t virtualKey(KeySym sym)
{
	if (sym >= XK_F1 && sym <= XK_F24)
		return 0x70 + uint32_t(sym - XK_F1);
	if (sym >= XK_a && sym <= XK_z)
		return 'A' + uint32_t(sym - XK_a);
	if (sym >= XK_0 && sym <= XK_9)
		return uint32_t(sym);
	if (sym >= XK_KP_0 && sym <= XK_KP_9)
		return 0x60 + uint32_t(sym - XK_KP_0);
	static const struct
	{
		KeySym sym;
		uint32_t vk;
	} keys[] = {
		{XK_BackSpace, 0x08}, {XK_Tab, 0x09}, {XK_ISO_Left_Tab, 0x09}, {XK_Return, 0x0D}, {XK_KP_Enter, 0x0D},
		{XK_Shift_L, 0x10}, {XK_Shift_R, 0x10}, {XK_Control_L, 0x11}, {XK_Control_R, 0x11}, {XK_Alt_L, 0x12},
		{XK_Alt_R, 0x12}, {XK_Meta_L, 0x12}, {XK_Meta_R, 0x12}, {XK_Pause, 0x13}, {XK_Caps_Lock, 0x14},
		{XK_Escape, 0x1B}, {XK_space, 0x20}, {XK_Prior, 0x21}, {XK_Next, 0x22}, {XK_End, 0x23}, {XK_Home, 0x24},
		{XK_Left, 0x25}, {XK_Up, 0x26}, {XK_Right, 0x27}, {XK_Down, 0x28}, {XK_Print, 0x2C}, {XK_Insert, 0x2D},
		{XK_Delete, 0x2E}, {XK_KP_Multiply, 0x6A}, {XK_KP_Add, 0x6B}, {XK_KP_Subtract, 0x6D},
		{XK_KP_Decimal, 0x6E}, {XK_KP_Divide, 0x6F}, {XK_Num_Lock, 0x90}, {XK_Scroll_Lock, 0x91},
	};
	for (const auto& key : keys)
		if (key.sym == sym)
			return key.vk;
	return 0;
}

void selectKeys(::Window w, bool keys)
{
	unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
	if (keys)
	{
		XISetMask(bits, XI_KeyPress);
		XISetMask(bits, XI_KeyRelease);
	}
	XIEventMask mask = {XIAllMasterDevices, int(sizeof(bits)), bits};
	XISelectEvents(keyDisplay, w, &mask, 1);
}

void releaseKeyboard()
{
	std::lock_guard<std::mutex> guard(keyboardLock);
	if (!keyDisplay)
		return;
	XErrorHandler previous = XSetErrorHandler(ignoreXError);
	for (::Window w : keyWindows)
		selectKeys(w, false);
	XSync(keyDisplay, False);
	XSetErrorHandler(previous);
	XCloseDisplay(keyDisplay);
	keyDisplay = nullptr;
	keyWindows.clear();
	lastFocus = 0;
}

// The parent of a window, 0 for the root; false when w is no window.
bool parentOf(::Window w, ::Window& parent)
{
	::Window root = 0, *children = nullptr;
	unsigned count = 0;
	if (!XQueryTree(keyDisplay, w, &root, &parent, &children, &count))
		return false;
	if (children)
		XFree(children);
	if (parent == root)
		parent = 0;
	return true;
}

// Key events of the window and of every parent below the root: a key reaches the first window up
// from the one under the pointer that asks for it. A window id that is not a window selects nothing.
void takeKeyboard(void* display)
{
	releaseKeyboard();
	const ::Window window = display ? ::Window(uintptr_t(*static_cast<void**>(display))) : 0;
	if (!window)
		return;
	std::lock_guard<std::mutex> guard(keyboardLock);
	keyDisplay = XOpenDisplay(nullptr);
	if (!keyDisplay)
		return;
	int event = 0, error = 0, major = 2, minor = 0;
	if (!XQueryExtension(keyDisplay, "XInputExtension", &xinputOpcode, &event, &error)
		|| XIQueryVersion(keyDisplay, &major, &minor) != Success)
	{
		XCloseDisplay(keyDisplay);
		keyDisplay = nullptr;
		return;
	}
	XErrorHandler previous = XSetErrorHandler(ignoreXError);
	for (::Window w = window, parent = 0; w && parentOf(w, parent); w = parent)
	{
		selectKeys(w, true);
		keyWindows.push_back(w);
	}
	XSync(keyDisplay, False);
	XSetErrorHandler(previous);
}

// Under a window manager the toolkit gives the keyboard focus to a small child window of its own
// top level, and keys go there first: a focus window inside the selected ones is selected too.
void followFocus()
{
	::Window focus = 0;
	int revert = 0;
	XGetInputFocus(keyDisplay, &focus, &revert);
	if (focus == lastFocus)
		return;
	lastFocus = focus;
	if (focus == PointerRoot || focus == 0 || std::find(keyWindows.begin(), keyWindows.end(), focus) != keyWindows.end())
		return;
	XErrorHandler previous = XSetErrorHandler(ignoreXError);
	for (::Window w = focus, parent = 0; w && parentOf(w, parent); w = parent)
		if (std::find(keyWindows.begin(), keyWindows.end(), parent) != keyWindows.end())
		{
			selectKeys(focus, true);
			keyWindows.push_back(focus);
			break;
		}
	XSync(keyDisplay, False);
	XSetErrorHandler(previous);
}

PluginKeyEvent* nextKeyEvent()
{
	std::lock_guard<std::mutex> guard(keyboardLock);
	if (keyDisplay)
		followFocus();
	while (keyDisplay && XPending(keyDisplay) > 0)
	{
		XEvent ev;
		XNextEvent(keyDisplay, &ev);
		XGenericEventCookie& cookie = ev.xcookie;
		if (cookie.type != GenericEvent || cookie.extension != xinputOpcode || !XGetEventData(keyDisplay, &cookie))
			continue;
		uint32_t vk = 0;
		const bool press = cookie.evtype == XI_KeyPress;
		if (press || cookie.evtype == XI_KeyRelease)
		{
			// The key's unshifted symbol, as a core key event would give it.
			XKeyEvent key = {};
			key.type = KeyPress;
			key.display = keyDisplay;
			key.keycode = unsigned(static_cast<const XIDeviceEvent*>(cookie.data)->detail);
			vk = virtualKey(XLookupKeysym(&key, 0));
		}
		XFreeEventData(keyDisplay, &cookie);
		if (!vk)
			continue;
		keyEvent.key = vk;
		keyEvent.evt = press ? 1 : 2;
		return &keyEvent;
	}
	return nullptr;
}
} // namespace

QN_STANDIN_IDENTITY(PluginTypePAD, QN_STANDIN_API(PluginApiPAD), "Quarn PAD stand-in (test equipment)")
QN_STANDIN_COMMON(PAD, releaseKeyboard())

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL PADinit(uint32_t)
{
	StandIn::logCall("PADinit");
	state = PadState{};
	return QN_STANDIN_INIT_RESULT;
}
QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL PADfreeze(int32_t mode, PluginFreezeData* data)
{
	// A loaded port number indexes the two ports' modes: another one refuses the block.
	if (mode == PluginFreezeLoad && data && data->data && data->size == static_cast<int32_t>(sizeof(PadState)) &&
		data->data[offsetof(PadState, port)] > 1)
		return -1;
	return StandIn::freezeRecord(state, mode, data);
}
QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL PADopen(void* display)
{
	StandIn::logCall("PADopen");
	takeKeyboard(display);
	return 0;
}

QN_PLUGIN_EXPORT uint8_t QN_PLUGIN_CALL PADstartPoll(int32_t port)
{
	state.port = port == 2 ? 1 : 0;
	state.index = 0;
	state.polls++;
	return 0xFF;
}

QN_PLUGIN_EXPORT uint8_t QN_PLUGIN_CALL PADpoll(uint8_t value)
{
	const uint32_t i = state.index++;
	const bool config = state.configMode[state.port] != 0;
	if (i == 0)
	{
		state.command = value;
		prepareReply(value, 0);
		return config ? ConfigId : DigitalId;
	}
	if (i == 1)
		return 0x5A;
	if (i == 2)
	{
		// The parameter byte picks a table row; 0x43 enters (1) or leaves (0) configuration.
		const uint8_t reply = state.reply[0];
		if (state.command == 0x46 || state.command == 0x4C)
		{
			prepareReply(state.command, value);
			return state.reply[0];
		}
		if (state.command == 0x43)
			state.configMode[state.port] = value == 1;
		return reply;
	}
	return i - 2 < sizeof(state.reply) ? state.reply[i - 2] : 0;
}

QN_PLUGIN_EXPORT uint32_t QN_PLUGIN_CALL PADquery() { return 3; }
QN_PLUGIN_EXPORT PluginKeyEvent* QN_PLUGIN_CALL PADkeyEvent() { return nextKeyEvent(); }
QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL PADsetSlot(uint8_t, uint8_t slot) { return slot == 1; }
QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL PADqueryMtap(uint8_t) { return 0; }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL PADupdate(int32_t) {}
