// Entry tables of the plugins the IOP reaches (SPU2, DEV9, USB, FireWire). The entries are never
// null: until a plugin is bound they hold stand-ins (reads give 0, writes are dropped, SPU2 DMA
// completes at once). The optional exports (SPU2async, USBasync) are null when absent.
#pragma once

#include <cstdint>

struct Spu2Plugin
{
	uint16_t (*read)(uint32_t addr);
	void (*write)(uint32_t addr, uint16_t value);
	uint32_t (*ReadMemAddr)(int core);
	void (*WriteMemAddr)(int core, uint32_t addr);
	void (*readDMA4Mem)(uint16_t* mem, uint32_t size);  // size in 16-bit units
	void (*writeDMA4Mem)(uint16_t* mem, uint32_t size);
	void (*readDMA7Mem)(uint16_t* mem, uint32_t size);
	void (*writeDMA7Mem)(uint16_t* mem, uint32_t size);
	void (*interruptDMA4)();
	void (*interruptDMA7)();
	void (*async)(uint32_t cycles);  // optional
};

struct Dev9Plugin
{
	uint8_t (*read8)(uint32_t addr);
	uint16_t (*read16)(uint32_t addr);
	uint32_t (*read32)(uint32_t addr);
	void (*write8)(uint32_t addr, uint8_t value);
	void (*write16)(uint32_t addr, uint16_t value);
	void (*write32)(uint32_t addr, uint32_t value);
	void (*readDMA8Mem)(uint32_t* mem, int size);  // size in bytes
	void (*writeDMA8Mem)(uint32_t* mem, int size);
};

struct UsbPlugin
{
	uint8_t (*read8)(uint32_t addr);
	uint16_t (*read16)(uint32_t addr);
	uint32_t (*read32)(uint32_t addr);
	void (*write8)(uint32_t addr, uint8_t value);
	void (*write16)(uint32_t addr, uint16_t value);
	void (*write32)(uint32_t addr, uint32_t value);
	void (*async)(uint32_t cycles);  // optional
};

struct FwPlugin
{
	uint32_t (*read32)(uint32_t addr);
	void (*write32)(uint32_t addr, uint32_t value);
};

extern Spu2Plugin spu2Plugin;
extern Dev9Plugin dev9Plugin;
extern UsbPlugin usbPlugin;
extern FwPlugin fwPlugin;

// The stand-in tables; restoring them unbinds a plugin.
extern const Spu2Plugin spu2PluginStandIn;
extern const Dev9Plugin dev9PluginStandIn;
extern const UsbPlugin usbPluginStandIn;
extern const FwPlugin fwPluginStandIn;
