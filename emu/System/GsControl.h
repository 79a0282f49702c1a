// What the front end asks of the GS plugin and the GS thread: the window the plugin draws into,
// its vsync and renderer switches, the PAD plugin's update beside it, and an idle GS thread.
#pragma once

#include <cstdint>

// The GS plugin draws into the front end's window (it exports GSopen2).
bool sysGsDrawsIntoWindow();
// The window handle the plugin opens with.
void sysSetGsWindowHandle(void* handle);
// Switches the plugin's vsync, where it exports the switch.
void sysGsSetVsync(int32_t enabled);
// The front end's forced-software renderer switch.
bool sysGsForcedSoftware();
void sysSetGsForcedSoftware(bool software);
// Polls the PAD plugin's pad, where it exports PADupdate.
void sysPadUpdate(int32_t pad);
// Waits until the GS thread has drawn everything queued.
void sysGsWaitForIdle();
