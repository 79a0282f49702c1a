// SPU2 stand-in: silent. Register writes are kept (reads give them back), DMA moves bytes to and
// from its 2 MB sound memory at the core's transfer address, and each transfer raises the DMA
// completion the IOP waits for through the callbacks SPU2irqCallback registered.
#include "StandIn.h"

// DMA4 calls serve core 0 and DMA7 calls core 1, both over one shared sound memory, each with its
// own transfer address. A transfer starts at the address SPU2WriteMemAddr set or the previous
// transfer left, copies, moves the address on and then calls that channel's callback before it
// returns. SPU2irqCallback has to come before the first transfer, or that transfer completes
// without telling anyone.
QN_PLUGIN_DECLARE_EXPORTS(QN_SPU2_EXPORTS)

namespace
{
constexpr uint32_t SoundWords = 0x100000;  // 2 MB of 16-bit words
constexpr uint32_t RegWords = 0x800;       // 0x1F900000-0x1F900FFF

// The callbacks stay outside this record, since a function pointer means nothing in another
// process.
struct Spu2State
{
	uint16_t regs[RegWords];
	uint32_t memAddr[2];
	uint16_t sound[SoundWords];
};
Spu2State state;
PluginCallback irqCallback;
PluginCallback dma4Done;
PluginCallback dma7Done;

void toSound(int core, const uint16_t* mem, uint32_t size)
{
	uint32_t& addr = state.memAddr[core];
	// size counts 16-bit words, not bytes. The mask wraps at the end of memory: from 0xFFFFF, two
	// words go to 0xFFFFF and 0, and the address ends at 1.
	for (uint32_t i = 0; i < size; i++)
		state.sound[(addr + i) & (SoundWords - 1)] = mem[i];
	addr = (addr + size) & (SoundWords - 1);
}

void fromSound(int core, uint16_t* mem, uint32_t size)
{
	uint32_t& addr = state.memAddr[core];
	for (uint32_t i = 0; i < size; i++)
		mem[i] = state.sound[(addr + i) & (SoundWords - 1)];
	addr = (addr + size) & (SoundWords - 1);
}

void done(PluginCallback callback)
{
	if (callback)
		callback();
}
}

QN_STANDIN_IDENTITY(PluginTypeSPU2, QN_STANDIN_API(PluginApiSPU2), "Quarn SPU2 stand-in (test equipment)")
QN_STANDIN_COMMON(SPU2, )

QN_STANDIN_INIT_FREEZE(SPU2, state)
QN_STANDIN_OPEN(SPU2)

QN_PLUGIN_EXPORT void QN_PLUGIN_CALL SPU2reset()
{
	// Sound memory, transfer addresses and callbacks survive a reset.
	std::memset(state.regs, 0, sizeof(state.regs));
}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL SPU2write(uint32_t addr, uint16_t value)
{
	// Byte address to half-word index: 0x1F90019A gives 0xCD.
	state.regs[(addr >> 1) & (RegWords - 1)] = value;
}
QN_PLUGIN_EXPORT uint16_t QN_PLUGIN_CALL SPU2read(uint32_t addr)
{
	return state.regs[(addr >> 1) & (RegWords - 1)];
}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL SPU2readDMA4Mem(uint16_t* mem, uint32_t size)
{
	fromSound(0, mem, size);
	done(dma4Done);
}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL SPU2readDMA7Mem(uint16_t* mem, uint32_t size)
{
	fromSound(1, mem, size);
	done(dma7Done);
}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL SPU2writeDMA4Mem(uint16_t* mem, uint32_t size)
{
	toSound(0, mem, size);
	// The callback runs inside this call, so the copy and the new address must be finished first.
	done(dma4Done);
}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL SPU2writeDMA7Mem(uint16_t* mem, uint32_t size)
{
	toSound(1, mem, size);
	done(dma7Done);
}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL SPU2interruptDMA4() {}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL SPU2interruptDMA7() {}
QN_PLUGIN_EXPORT uint32_t QN_PLUGIN_CALL SPU2ReadMemAddr(int32_t core)
{
	return state.memAddr[core & 1];
}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL SPU2WriteMemAddr(int32_t core, uint32_t addr)
{
	state.memAddr[core & 1] = addr & (SoundWords - 1);
}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL SPU2irqCallback(PluginCallback spu2Irq, PluginCallback dma4, PluginCallback dma7)
{
	irqCallback = spu2Irq;
	dma4Done = dma4;
	dma7Done = dma7;
}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL SPU2async(uint32_t) {}
