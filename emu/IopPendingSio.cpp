// Stand-ins until the PS1 CD-ROM controller exists: reads give 0, writes and events do nothing.
#include "IopPendingUnits.h"

#include "IopHw.h"

uint8_t cdromReadStatus() { return 0; }
uint8_t cdromReadResponse() { return 0; }
uint8_t cdromReadData() { return 0; }
uint8_t cdromReadIrqFlags() { return 0; }
void cdromWriteStatus(uint8_t) {}
void cdromWriteCommand(uint8_t) {}
void cdromWriteParam(uint8_t) {}
void cdromWriteAck(uint8_t) {}
void cdromResetState() {}
void cdromCommandIrq() {}
void cdromReadIrq() {}
void iopDmaCdromTransfer(uint32_t, uint32_t, uint32_t) {}

