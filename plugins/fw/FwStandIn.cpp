// FireWire stand-in: register reads answer 0, writes are accepted (the last one is kept as state).
#include "StandIn.h"

QN_PLUGIN_DECLARE_EXPORTS(QN_FW_EXPORTS)

namespace
{
StandIn::AcceptedWrites state;
}

QN_STANDIN_IDENTITY(PluginTypeFW, QN_STANDIN_API(PluginApiFW), "Quarn FW stand-in (test equipment)")
QN_STANDIN_COMMON(FW, )
QN_STANDIN_INIT_FREEZE(FW, state)
QN_STANDIN_OPEN(FW)

QN_PLUGIN_EXPORT uint32_t QN_PLUGIN_CALL FWread32(uint32_t) { return 0; }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL FWwrite32(uint32_t addr, uint32_t value) { state.Note(addr, value); }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL FWirqCallback(PluginCallback) {}
