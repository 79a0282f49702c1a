// DEV9 (network adapter) stand-in: register reads answer 0, writes and DMA are accepted (the last
// write is kept as state); reads by DMA give zeros.
#include "StandIn.h"

// Answers the DEV9 calls with no device behind them: the three write widths all go through Note,
// so one record holds the newest address and value, and both DMA directions add to a single byte
// total. DEV9init zeroes that record and DEV9freeze copies it whole, so the counts survive a save
// and load.
QN_PLUGIN_DECLARE_EXPORTS(QN_DEV9_EXPORTS)

namespace
{
StandIn::AcceptedWrites state;
}

QN_STANDIN_IDENTITY(PluginTypeDEV9, QN_STANDIN_API(PluginApiDEV9), "Quarn DEV9 stand-in (test equipment)")
QN_STANDIN_COMMON(DEV9, )
QN_STANDIN_INIT_FREEZE(DEV9, state)
QN_STANDIN_OPEN(DEV9)

QN_PLUGIN_EXPORT uint8_t QN_PLUGIN_CALL DEV9read8(uint32_t) { return 0; }
QN_PLUGIN_EXPORT uint16_t QN_PLUGIN_CALL DEV9read16(uint32_t) { return 0; }
QN_PLUGIN_EXPORT uint32_t QN_PLUGIN_CALL DEV9read32(uint32_t) { return 0; }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL DEV9write8(uint32_t addr, uint8_t value) { state.Note(addr, value); }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL DEV9write16(uint32_t addr, uint16_t value) { state.Note(addr, value); }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL DEV9write32(uint32_t addr, uint32_t value) { state.Note(addr, value); }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL DEV9readDMA8Mem(uint32_t* mem, int32_t size)
{
	if (mem && size > 0)
		std::memset(mem, 0, static_cast<size_t>(size));
	// A size of zero or less adds nothing; a positive one is counted even when mem is null.
	state.dmaBytes += size > 0 ? static_cast<uint32_t>(size) : 0;
}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL DEV9writeDMA8Mem(uint32_t*, int32_t size)
{
	state.dmaBytes += size > 0 ? static_cast<uint32_t>(size) : 0;
}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL DEV9irqCallback(PluginCyclesCallback) {}
QN_PLUGIN_EXPORT PluginIrqHandler QN_PLUGIN_CALL DEV9irqHandler() { return StandIn::noInterrupt; }
