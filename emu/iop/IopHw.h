// The IOP hardware register page (0x1f800000-0x1f80ffff): the image, the per-page handler sets
// that both the IOP and the EE memory maps use, the IOP console and the register names.
#pragma once

#include "memory/Memory.h"

#include "Utilities/CallConv.h"

#include <cstdint>

enum : uint32_t
{
	IopHwIreg = 0x1f801070,
	IopHwImask = 0x1f801074,
	IopHwIctrl = 0x1f801078,
	IopHwDmaPcr = 0x1f8010f0,
	IopHwDmaIcr = 0x1f8010f4,
	IopHwDmaPcr2 = 0x1f801570,
	IopHwDmaIcr2 = 0x1f801574,
	IopHwDma9Chcr = 0x1f801528,
	IopHwDma10Chcr = 0x1f801538,
	IopHwStdout = 0x1f80380c,
};

// The image word/halfword/byte at an IOP (or EE) address of the page; the offset is aligned
// down so an access never leaves the image.
inline uint32_t& iopHwReg32(uint32_t addr)
{
	return *reinterpret_cast<uint32_t*>(&iopHwRegs[addr & 0xfffc]);
}
inline uint16_t& iopHwReg16(uint32_t addr)
{
	return *reinterpret_cast<uint16_t*>(&iopHwRegs[addr & 0xfffe]);
}
inline uint8_t& iopHwReg8(uint32_t addr)
{
	return iopHwRegs[addr & 0xffff];
}

uint8_t QN_FASTCALL iopHwRead8Page1(uint32_t addr);
uint16_t QN_FASTCALL iopHwRead16Page1(uint32_t addr);
uint32_t QN_FASTCALL iopHwRead32Page1(uint32_t addr);
// True where that read returns the register image and changes nothing.
bool iopHwRead32Page1IsImage(uint32_t addr);
void QN_FASTCALL iopHwWrite8Page1(uint32_t addr, uint8_t value);
void QN_FASTCALL iopHwWrite16Page1(uint32_t addr, uint16_t value);
void QN_FASTCALL iopHwWrite32Page1(uint32_t addr, uint32_t value);

uint8_t QN_FASTCALL iopHwRead8Page3(uint32_t addr);
uint16_t QN_FASTCALL iopHwRead16Page3(uint32_t addr);
uint32_t QN_FASTCALL iopHwRead32Page3(uint32_t addr);
void QN_FASTCALL iopConsoleWrite(uint32_t addr, uint8_t value);
void QN_FASTCALL iopHwWrite16Page3(uint32_t addr, uint16_t value);
void QN_FASTCALL iopHwWrite32Page3(uint32_t addr, uint32_t value);

uint8_t QN_FASTCALL iopHwRead8Page8(uint32_t addr);
uint16_t QN_FASTCALL iopHwRead16Page8(uint32_t addr);
uint32_t QN_FASTCALL iopHwRead32Page8(uint32_t addr);
void QN_FASTCALL iopHwWrite8Page8(uint32_t addr, uint8_t value);
void QN_FASTCALL iopHwWrite16Page8(uint32_t addr, uint16_t value);
void QN_FASTCALL iopHwWrite32Page8(uint32_t addr, uint32_t value);

// The EE map's set for the rest of the page.
uint8_t QN_FASTCALL iopHwRead8Generic(uint32_t addr);
uint16_t QN_FASTCALL iopHwRead16Generic(uint32_t addr);
uint32_t QN_FASTCALL iopHwRead32Generic(uint32_t addr);
void QN_FASTCALL iopHwWrite8Generic(uint32_t addr, uint8_t value);
void QN_FASTCALL iopHwWrite16Generic(uint32_t addr, uint16_t value);
void QN_FASTCALL iopHwWrite32Generic(uint32_t addr, uint32_t value);

// Zeroes the page and resets the peripherals behind it.
void iopHwReset();
// The register's name for diagnostics, or null.
const char* iopHwRegisterName(uint32_t addr, int bits);

// The console's collection state (not saved).
extern char iopConsoleBuffer[1024];
extern uint32_t iopConsoleLength;
extern bool iopConsoleAfterCr;
