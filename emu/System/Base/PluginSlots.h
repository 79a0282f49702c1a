// The process-wide entry-point slots of the plugins, which the emulation calls through; binding a
// library (System/Plugins.h) fills them.
#pragma once

#include "System/Base/PluginInterface.h"

#include <cstdint>

// One slot per kind-specific export, filled by binding; empty while the kind is not loaded.
namespace PluginEntryPointSlots
{
#define QN_PLUGIN_SLOT_Common(name)
#define QN_PLUGIN_SLOT_Req(name) extern name##Fn name;
#define QN_PLUGIN_SLOT_Fb(name) extern name##Fn name;
#define QN_PLUGIN_SLOT_Opt(name) extern name##Fn name;
#define QN_PLUGIN_SLOT(need, result, name, params) QN_PLUGIN_SLOT_##need(name)
QN_GS_EXPORTS(QN_PLUGIN_SLOT)
QN_PAD_EXPORTS(QN_PLUGIN_SLOT)
QN_SPU2_EXPORTS(QN_PLUGIN_SLOT)
QN_CDVD_EXPORTS(QN_PLUGIN_SLOT)
QN_USB_EXPORTS(QN_PLUGIN_SLOT)
QN_FW_EXPORTS(QN_PLUGIN_SLOT)
QN_DEV9_EXPORTS(QN_PLUGIN_SLOT)
extern GSprintfFn GSprintf;
// The GS thread closes and freezes the GS library itself.
extern GScloseFn GSclose;
extern GSfreezeFn GSfreeze;
}

// The SPU2 library's reset (its fallback when the library has none); nothing while unloaded.
void SPU2reset();

// The GS plugin's read-back exports as the GIF download calls them: one quadword, and n quadwords;
// null while no GS is bound.
extern void (*GSreadFIFO)(uint8_t* dest);
extern void (*GSreadFIFO2)(uint8_t* dest, uint32_t qwc);
