// Minimal stand-ins for the units behind the EE hardware registers that are not built yet (VIF,
// GIF, IPU, SIF, GS, counter writes, VU memories, the IOP register windows and the plugin devices).
// Each keeps the least state its register callers rely on; its owner replaces it.
#pragma once

#include "Counters.h"
#include "GsRegs.h"
#include "Sif.h"
#include "vtlb.h"

#include <cstdint>
#include <deque>

// --- VIF ----------------------------------------------------------------------------------------

struct VifUnitState
{
	uint32_t row[4];
	uint32_t col[4];
	uint8_t done;
	uint8_t stallDmaActive;
	uint8_t pad[2];
	uint32_t stallKind;
	uint32_t gsDownloadPending;
	uint32_t reserved[21];
};
static_assert(sizeof(VifUnitState) == 128, "");

extern VifUnitState vif0State;
extern VifUnitState vif1State;
extern uint32_t vif0TransferCycles;
extern uint32_t vif1TransferCycles;

void vif0DmaStart();
void vif1DmaStart();
void vif0ClearState();
void vif1ClearState();
void nVifInitSseUnpackers();
void vif1MfifoTransfer(uint32_t qwc);
void vu1WorkerWriteVifRow(const uint32_t (&row)[4]);
void vu1WorkerWriteVifCol(const uint32_t (&col)[4]);
void vu1WorkerWriteMicroMem(uint32_t offset, const void* data, uint32_t size);
void vu1WorkerWriteDataMem(uint32_t offset, const void* data, uint32_t size);
bool vu1ThreadInUse();

// FIFO data seen by the stand-ins: quadwords written to each unit, and the queues that the VIF1
// download and the IPU output FIFO read from.
struct PendingFifo
{
	std::deque<mem128_t> written;
	std::deque<mem128_t> readable;
};
extern PendingFifo pendingVif0Fifo, pendingVif1Fifo, pendingGifFifo, pendingIpuInFifo, pendingIpuOutFifo;

void vif0FifoWrite(const mem128_t* data);
void vif1FifoWrite(const mem128_t* data);
void gifFifoWrite(const mem128_t* data);
void ReadFIFO_VIF1(mem128_t* out);

// --- GIF ----------------------------------------------------------------------------------------

struct GifPathState
{
	uint32_t endOfData;
	uint32_t readPos;
	uint32_t state;  // 0 idle
	bool IsDone() const { return state == 0 && readPos >= endOfData; }
};
extern GifPathState gifPaths[3];
extern uint32_t gifProcessPathsCalls;

void gifDmaStart();
void gifUnitReset(bool keep);
void gifUnitProcessPaths();
void gifMfifoTransfer(uint32_t qwc);

// --- IPU ----------------------------------------------------------------------------------------

struct IpuDmaState
{
	bool dataPending;
	uint32_t mode;
	bool finished;
	uint32_t currentTagId;
};
extern IpuDmaState ipuDmaState;

uint8_t QN_FASTCALL ipuRead8(uint32_t addr);
uint16_t QN_FASTCALL ipuRead16(uint32_t addr);
uint32_t QN_FASTCALL ipuRead32(uint32_t addr);
void QN_FASTCALL ipuRead64(uint32_t addr, uint64_t* dest);
void QN_FASTCALL ipuRead128(uint32_t addr, mem128_t* dest);
void QN_FASTCALL ipuWrite32(uint32_t addr, uint32_t value);
void QN_FASTCALL ipuWrite64(uint32_t addr, const uint64_t* value);
void ipuInFifoWrite(const mem128_t* data);
void ipuOutFifoRead(mem128_t* out);
void ipuResetState();
void ipuDmaReset();
void ipu1DmaProcess();

// --- VU micro-code providers ---------------------------------------------------------------------

// Drops compiled micro code for [offset, offset + size) of VU0 / VU1 micro memory.
extern void (*vu0CpuClear)(uint32_t offset, uint32_t size);
extern void (*vu1CpuClear)(uint32_t offset, uint32_t size);

// --- Plugin devices --------------------------------------------------------------------------------

// The CDVD unit's register access (register = the address's low byte).
uint8_t cdvdReadRegister(uint8_t reg);
void cdvdWriteRegister(uint8_t reg, uint8_t value);
// The SPU2 plugin's reset entry; the stand-in does nothing.
void SPU2reset();
