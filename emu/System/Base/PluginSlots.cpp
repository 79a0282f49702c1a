// The plugins' entry-point slots.
#include "System/Base/PluginSlots.h"

namespace PluginEntryPointSlots
{
// Defines the storage behind the plugin entry points by expanding one export list per plugin kind;
// at namespace scope the pointers start null, which SPU2reset tests before it calls through its
// slot.
#define QN_PLUGIN_SLOT_DEF_Common(name)
#define QN_PLUGIN_SLOT_DEF_Req(name) name##Fn name;
#define QN_PLUGIN_SLOT_DEF_Fb(name) name##Fn name;
#define QN_PLUGIN_SLOT_DEF_Opt(name) name##Fn name;
// The need column is pasted into the macro name, so Common entries define no slot.
#define QN_PLUGIN_SLOT_DEF(need, result, name, params) QN_PLUGIN_SLOT_DEF_##need(name)
QN_GS_EXPORTS(QN_PLUGIN_SLOT_DEF)
QN_PAD_EXPORTS(QN_PLUGIN_SLOT_DEF)
QN_SPU2_EXPORTS(QN_PLUGIN_SLOT_DEF)
QN_CDVD_EXPORTS(QN_PLUGIN_SLOT_DEF)
QN_USB_EXPORTS(QN_PLUGIN_SLOT_DEF)
QN_FW_EXPORTS(QN_PLUGIN_SLOT_DEF)
QN_DEV9_EXPORTS(QN_PLUGIN_SLOT_DEF)
GSprintfFn GSprintf;
GScloseFn GSclose;
GSfreezeFn GSfreeze;
}

void SPU2reset()
{
	if (PluginEntryPointSlots::SPU2reset)
		PluginEntryPointSlots::SPU2reset();
}

void (*GSreadFIFO)(uint8_t* dest);
void (*GSreadFIFO2)(uint8_t* dest, uint32_t qwc);
