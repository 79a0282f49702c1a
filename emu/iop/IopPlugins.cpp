#include "iop/IopPlugins.h"

#include "iop/IopDma.h"

namespace
{
template <typename T>
T readNothing(uint32_t)
{
	return 0;
}
template <typename T>
void writeNothing(uint32_t, T)
{
}

uint32_t spu2MemAddr[2];
uint32_t spu2ReadMemAddr(int core)
{
	return spu2MemAddr[core & 1];
}
void spu2WriteMemAddr(int core, uint32_t addr)
{
	spu2MemAddr[core & 1] = addr;
}
// Without a plugin a transfer is done as soon as it is handed over.
void spu2Dma4Nothing(uint16_t*, uint32_t)
{
	spu2Dma4Done();
}
void spu2Dma7Nothing(uint16_t*, uint32_t)
{
	spu2Dma7Done();
}
void interruptNothing()
{
}
void dev9DmaNothing(uint32_t*, int)
{
}
}

const Spu2Plugin spu2PluginStandIn = {readNothing<uint16_t>, writeNothing<uint16_t>, spu2ReadMemAddr,
	spu2WriteMemAddr, spu2Dma4Nothing, spu2Dma4Nothing, spu2Dma7Nothing, spu2Dma7Nothing, interruptNothing,
	interruptNothing, nullptr};
const Dev9Plugin dev9PluginStandIn = {readNothing<uint8_t>, readNothing<uint16_t>, readNothing<uint32_t>,
	writeNothing<uint8_t>, writeNothing<uint16_t>, writeNothing<uint32_t>, dev9DmaNothing, dev9DmaNothing};
const UsbPlugin usbPluginStandIn = {readNothing<uint8_t>, readNothing<uint16_t>, readNothing<uint32_t>,
	writeNothing<uint8_t>, writeNothing<uint16_t>, writeNothing<uint32_t>, nullptr};
const FwPlugin fwPluginStandIn = {readNothing<uint32_t>, writeNothing<uint32_t>};

Spu2Plugin spu2Plugin = spu2PluginStandIn;
Dev9Plugin dev9Plugin = dev9PluginStandIn;
UsbPlugin usbPlugin = usbPluginStandIn;
FwPlugin fwPlugin = fwPluginStandIn;
