// USB stand-in: register reads answer 0, writes are accepted (the last one is kept as state).
#include "StandIn.h"

// Behaves as a USB controller with nothing attached: a read never looks at what was written, and
// writes of all three widths go into one shared record.
QN_PLUGIN_DECLARE_EXPORTS(QN_USB_EXPORTS)

namespace
{
StandIn::AcceptedWrites state;
}

QN_STANDIN_IDENTITY(PluginTypeUSB, QN_STANDIN_API(PluginApiUSB), "Quarn USB stand-in (test equipment)")
QN_STANDIN_COMMON(USB, )
QN_STANDIN_INIT_FREEZE(USB, state)
QN_STANDIN_OPEN(USB)

QN_PLUGIN_EXPORT uint8_t QN_PLUGIN_CALL USBread8(uint32_t) { return 0; }
QN_PLUGIN_EXPORT uint16_t QN_PLUGIN_CALL USBread16(uint32_t) { return 0; }
QN_PLUGIN_EXPORT uint32_t QN_PLUGIN_CALL USBread32(uint32_t) { return 0; }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL USBwrite8(uint32_t addr, uint8_t value) { state.Note(addr, value); }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL USBwrite16(uint32_t addr, uint16_t value) { state.Note(addr, value); }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL USBwrite32(uint32_t addr, uint32_t value) { state.Note(addr, value); }
// The callback is dropped, so nothing here ever schedules or raises a USB interrupt.
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL USBirqCallback(PluginCyclesCallback) {}
// Hands back a real function, not null, so the caller has a handler to call.
QN_PLUGIN_EXPORT PluginIrqHandler QN_PLUGIN_CALL USBirqHandler() { return StandIn::noInterrupt; }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL USBasync(uint32_t) {}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL USBsetRAM(void*) {}
