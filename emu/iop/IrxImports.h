// High-level handling of IRX import calls: three registration calls are logged, "sysmem" Kprintf
// and the ioman file calls on "host:" are taken over.
#pragma once

#include <cstddef>
#include <cstdint>

using IrxHandler = int (*)();
using IrxLogHook = void (*)();

// The 8-character module name of the import table holding the stub whose delay slot is at addr,
// or null. Walks IOP RAM backwards (raw reads only) and stops at its start.
const void* hleFindIrxImportModule(uint32_t addr);
int hleDispatchIrxCall(const void* module, uint32_t stubWord);
IrxHandler hleFindIrxHandler(const char* module, int16_t index);
IrxLogHook hleFindIrxLogHook(const char* module, int16_t index);

// Reads guest text through the read page table (no side effects): at most max - 1 bytes, ending
// at a NUL or an unmapped page; returns the length.
size_t hleReadGuestText(uint32_t addr, char* out, size_t max);
// Formats a Kprintf text from the guest format at fmtAddr and the argument words at argsAddr.
size_t hleFormatKprintf(uint32_t fmtAddr, uint32_t argsAddr, char* out, size_t outSize);

int hleKprintf();
int hleHostOpen();
int hleHostClose();
int hleHostRead();
int hleHostWrite();
int hleHostLseek();
void hleLogRegisterLibraryEntries();
void hleLogRegisterIntrHandler();
void hleLogRegisterRpc();
