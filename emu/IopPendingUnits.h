// Minimal stand-ins for the units behind the IOP that are not built yet (SIO, SIO2, CD-ROM, CDVD,
// SIF on the IOP side, the IRX import handlers). Each owner replaces its part of IopPendingUnits.cpp.
#pragma once

#include <cstdint>

// SIO (pads and memory cards)
uint8_t sioReadData();
void sioWriteData(uint8_t value);
uint16_t sioReadStat();
uint16_t sioReadMode();
uint16_t sioReadCtrl();
uint16_t sioReadBaud();
void sioWriteMode(uint16_t value);
void sioWriteCtrl(uint16_t value);
void sioStoreCtrl(uint16_t value);  // the register store, no side effect
void sioWriteBaud(uint16_t value);
void sioResetState();

// SIO2
uint8_t sio2FifoOut();
void sio2FifoIn(uint8_t value);
uint32_t sio2Read32(uint32_t addr);
void sio2Write32(uint32_t addr, uint32_t value);
void sio2DmaCh11Done();
void sio2DmaCh12Done();
void iopDmaSio2Write(uint32_t madr, uint32_t bcr, uint32_t chcr);
void iopDmaSio2Read(uint32_t madr, uint32_t bcr, uint32_t chcr);

// PS1 CD-ROM controller
uint8_t cdromReadStatus();
uint8_t cdromReadResponse();
uint8_t cdromReadData();
uint8_t cdromReadIrqFlags();
void cdromWriteStatus(uint8_t value);
void cdromWriteCommand(uint8_t value);
void cdromWriteParam(uint8_t value);
void cdromWriteAck(uint8_t value);
void cdromResetState();
void cdromCommandIrq();
void cdromReadIrq();
void iopDmaCdromTransfer(uint32_t madr, uint32_t bcr, uint32_t chcr);

// CDVD drive
uint8_t cdvdReadRegister(uint8_t reg);
void cdvdWriteRegister(uint8_t reg, uint8_t value);
void cdvdResetState();
void cdvdVsync();
void cdvdReadIrq();
void cdvdCommandIrq();

// SIF, IOP halves
void sif0IopDmaStart();
void sif1IopDmaStart();

// IRX imports and "host:"
void hleHostCloseAll();
// The import module of the stub at pc, or null.
const void* hleFindIrxImportModule(uint32_t pc);
// Non-zero when the call was taken over (pc and results already set).
int hleDispatchIrxCall(const void* module, uint32_t stubWord);
