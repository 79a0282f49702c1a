// Stand-ins for the units behind the EE hardware registers; see EeHwPendingUnits.h.
#include "EeHwPendingUnits.h"

#include "EeHwRegisters.h"
#include "Memory.h"
#include "PendingUnits.h"
#include "R5900.h"

#include <cstring>

// Weak: the unit's own definition replaces the stand-in as soon as it is linked in.
#define QN_STAND_IN __attribute__((weak))

// Lets the EE hardware register code run without real VIF, GIF, IPU and SPU2 units behind it. A
// VIF or GIF DMA start ends immediately, IPU register accesses go to the plain EE register
// storage, and FIFO writes are recorded in the written queues. Nothing here moves data from
// written to readable, so FIFO reads give zeros until other code fills the readable queue.
QN_STAND_IN VifUnitState vif0State;
QN_STAND_IN VifUnitState vif1State;
QN_STAND_IN uint32_t vif0TransferCycles;
QN_STAND_IN uint32_t vif1TransferCycles;

QN_STAND_IN PendingFifo pendingVif0Fifo, pendingVif1Fifo, pendingGifFifo, pendingIpuInFifo, pendingIpuOutFifo;

// A channel whose unit does not exist yet ends at once, as an empty transfer would.
static void endChannelAtOnce(uint32_t n)
{
	// The start bit goes off before the interrupt is raised, so whatever the interrupt sets in
	// motion already finds the channel stopped. No data is moved.
	dmaChannel(n).chcr &= ~Chcr::Str;
	dmacRaiseIrq(n);
}

QN_STAND_IN void vif0DmaStart() { endChannelAtOnce(0); }
QN_STAND_IN void vif1DmaStart() { endChannelAtOnce(1); }
QN_STAND_IN void gifDmaStart() { endChannelAtOnce(2); }

// done ends up as 1 after a clear, whereas static storage leaves it 0 until the first one.
QN_STAND_IN void vif0ClearState() { std::memset(&vif0State, 0, sizeof(vif0State)); vif0State.done = 1; }
QN_STAND_IN void vif1ClearState() { std::memset(&vif1State, 0, sizeof(vif1State)); vif1State.done = 1; }
QN_STAND_IN void nVifInitSseUnpackers() {}
QN_STAND_IN void vif1MfifoTransfer(uint32_t) {}
QN_STAND_IN void vu1WorkerWriteVifRow(const uint32_t (&)[4]) {}
QN_STAND_IN void vu1WorkerWriteVifCol(const uint32_t (&)[4]) {}
QN_STAND_IN void vu1WorkerWriteMicroMem(uint32_t, const void*, uint32_t) {}
QN_STAND_IN void vu1WorkerWriteDataMem(uint32_t, const void*, uint32_t) {}

QN_STAND_IN bool vu1ThreadInUse()
{
	// The thread option counts only together with the VU1 recompiler; on its own it gives false.
	return QuarnConfig.UseMicroVU1 && QuarnConfig.vuThread;
}

static void takeQuadword(PendingFifo& fifo, mem128_t* out)
{
	if (fifo.readable.empty())
	{
		// An empty queue yields a zero quadword instead of waiting, so the caller's buffer is
		// filled either way.
		std::memset(out, 0, sizeof(*out));
		return;
	}
	*out = fifo.readable.front();
	fifo.readable.pop_front();
}

QN_STAND_IN void vif0FifoWrite(const mem128_t* data) { pendingVif0Fifo.written.push_back(*data); }
QN_STAND_IN void vif1FifoWrite(const mem128_t* data) { pendingVif1Fifo.written.push_back(*data); }
QN_STAND_IN void gifFifoWrite(const mem128_t* data) { pendingGifFifo.written.push_back(*data); }
// Reads from readable, so quadwords pushed by vif1FifoWrite do not come back here.
QN_STAND_IN void ReadFIFO_VIF1(mem128_t* out) { takeQuadword(pendingVif1Fifo, out); }

QN_STAND_IN GifPathState gifPaths[3];
QN_STAND_IN uint32_t gifProcessPathsCalls;

QN_STAND_IN void gifUnitReset(bool keep)
{
	eeHwReg32(EeHwAddr::GifCtrl) = 0;
	eeHwReg32(EeHwAddr::GifMode) = 0;
	eeHwReg32(EeHwAddr::GifStat) = 0;
	for (GifPathState& path : gifPaths)
	{
		// The path goes idle in both cases, but with keep its positions survive: readPos 16 and
		// endOfData 32 still make IsDone false.
		path.state = 0;
		if (!keep)
			path.endOfData = path.readPos = 0;
	}
}

QN_STAND_IN void gifUnitProcessPaths() { gifProcessPathsCalls++; }
QN_STAND_IN void gifMfifoTransfer(uint32_t) {}

QN_STAND_IN IpuDmaState ipuDmaState;

QN_STAND_IN uint8_t QN_FASTCALL ipuRead8(uint32_t addr) { return eeHwRegs[addr & 0xFFFF]; }
// Picks the half of the 32-bit register: addr & 2 gives a shift of 0 or 16.
QN_STAND_IN uint16_t QN_FASTCALL ipuRead16(uint32_t addr) { return uint16_t(eeHwReg32(addr) >> (8 * (addr & 2))); }
QN_STAND_IN uint32_t QN_FASTCALL ipuRead32(uint32_t addr) { return eeHwReg32(addr); }
// The mask keeps the low 16 address bits and rounds down to 8 bytes, so offset 0x200C reads from
// 0x2008.
QN_STAND_IN void QN_FASTCALL ipuRead64(uint32_t addr, uint64_t* dest) { std::memcpy(dest, &eeHwRegs[addr & 0xFFF8], 8); }
QN_STAND_IN void QN_FASTCALL ipuRead128(uint32_t addr, mem128_t* dest) { std::memcpy(dest, &eeHwRegs[addr & 0xFFF0], 16); }
QN_STAND_IN void QN_FASTCALL ipuWrite32(uint32_t addr, uint32_t value) { eeHwReg32(addr) = value; }
QN_STAND_IN void QN_FASTCALL ipuWrite64(uint32_t addr, const uint64_t* value) { std::memcpy(&eeHwRegs[addr & 0xFFF8], value, 8); }
QN_STAND_IN void ipuInFifoWrite(const mem128_t* data) { pendingIpuInFifo.written.push_back(*data); }
QN_STAND_IN void ipuOutFifoRead(mem128_t* out) { takeQuadword(pendingIpuOutFifo, out); }
QN_STAND_IN void ipuResetState() {}
QN_STAND_IN void ipuDmaReset() { ipuDmaState = IpuDmaState{}; }
QN_STAND_IN void ipu1DmaProcess() {}

static void noClear(uint32_t, uint32_t) {}
// Starting at noClear rather than null keeps the pointer callable before a provider is installed.
QN_STAND_IN void (*vu0CpuClear)(uint32_t offset, uint32_t size) = noClear;
QN_STAND_IN void (*vu1CpuClear)(uint32_t offset, uint32_t size) = noClear;

QN_STAND_IN void SPU2reset() {}
