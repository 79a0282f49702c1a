// The EE hardware register block (physical 0x10000000-0x1000FFFF): the 64 KB register image and
// its views, the DMA and interrupt controllers, the page handlers of the sixteen register pages,
// the DMA channel starts, the scratchpad DMA channels and the register names.
#pragma once

#include "memory/vtlb.h"

#include <array>
#include <cstddef>
#include <cstdint>

// --- Register image -----------------------------------------------------------------------------

alignas(16) extern uint8_t eeHwRegs[0x10000];
// The 32-bit word of the register at physAddr (bits 0-1 ignored).
inline uint32_t& eeHwReg32(uint32_t physAddr)
{
	return *reinterpret_cast<uint32_t*>(&eeHwRegs[physAddr & 0xFFFC]);
}

namespace EeHwAddr
{
constexpr uint32_t Rcnt0Count = 0x10000000;
constexpr uint32_t IpuCmd = 0x10002000;
constexpr uint32_t IpuCtrl = 0x10002010;
constexpr uint32_t IpuTop = 0x10002030;
constexpr uint32_t GifCtrl = 0x10003000;
constexpr uint32_t GifMode = 0x10003010;
constexpr uint32_t GifStat = 0x10003020;
constexpr uint32_t Vif0Stat = 0x10003800;
constexpr uint32_t Vif0Fbrst = 0x10003810;
constexpr uint32_t Vif0Err = 0x10003820;
constexpr uint32_t Vif0Mark = 0x10003830;
constexpr uint32_t Vif0Row0 = 0x10003900;
constexpr uint32_t Vif0Col0 = 0x10003940;
constexpr uint32_t Vif1Stat = 0x10003C00;
constexpr uint32_t Vif1Fbrst = 0x10003C10;
constexpr uint32_t Vif1Err = 0x10003C20;
constexpr uint32_t Vif1Mark = 0x10003C30;
constexpr uint32_t Vif1Path3Mask = 0x10003CF0;
constexpr uint32_t Vif1Row0 = 0x10003D00;
constexpr uint32_t Vif1Col0 = 0x10003D40;
constexpr uint32_t Vif0Fifo = 0x10004000;
constexpr uint32_t Vif1Fifo = 0x10005000;
constexpr uint32_t GifFifo = 0x10006000;
constexpr uint32_t IpuFifo = 0x10007000;
constexpr uint32_t Vif0Chcr = 0x10008000;
constexpr uint32_t Vif1Chcr = 0x10009000;
constexpr uint32_t Vif1Madr = 0x10009010;
constexpr uint32_t Vif1Qwc = 0x10009020;
constexpr uint32_t GifChcr = 0x1000A000;
constexpr uint32_t FromIpuChcr = 0x1000B000;
constexpr uint32_t ToIpuChcr = 0x1000B400;
constexpr uint32_t Sif0Chcr = 0x1000C000;
constexpr uint32_t Sif1Chcr = 0x1000C400;
constexpr uint32_t Sif2Chcr = 0x1000C800;
constexpr uint32_t FromSprChcr = 0x1000D000;
constexpr uint32_t ToSprChcr = 0x1000D400;
constexpr uint32_t DmacCtrl = 0x1000E000;
constexpr uint32_t DmacStat = 0x1000E010;
constexpr uint32_t DmacPcr = 0x1000E020;
constexpr uint32_t DmacSqwc = 0x1000E030;
constexpr uint32_t DmacRbsr = 0x1000E040;
constexpr uint32_t DmacRbor = 0x1000E050;
constexpr uint32_t DmacStadr = 0x1000E060;
constexpr uint32_t DmacStatAlias = 0x1000E100;
constexpr uint32_t IntcStat = 0x1000F000;
constexpr uint32_t IntcMask = 0x1000F010;
constexpr uint32_t SioIsr = 0x1000F130;
constexpr uint32_t SioTxFifo = 0x1000F180;
constexpr uint32_t SbusF220 = 0x1000F220;
constexpr uint32_t SbusF230 = 0x1000F230;
constexpr uint32_t SbusF240 = 0x1000F240;
constexpr uint32_t SbusF260 = 0x1000F260;
constexpr uint32_t MchUnnamed410 = 0x1000F410;
constexpr uint32_t MchRicm = 0x1000F430;
constexpr uint32_t MchDrd = 0x1000F440;
constexpr uint32_t DmacEnableR = 0x1000F520;
constexpr uint32_t DmacEnableW = 0x1000F590;
}

// Short names of the interrupt and DMA controller registers.
enum : uint32_t
{
	HwIntcStat = EeHwAddr::IntcStat,
	HwIntcMask = EeHwAddr::IntcMask,
	HwDmacCtrl = EeHwAddr::DmacCtrl,
	HwDmacStat = EeHwAddr::DmacStat,
	HwDmacPcr = EeHwAddr::DmacPcr,
	HwDEnableR = EeHwAddr::DmacEnableR,
	HwSif0Chcr = EeHwAddr::Sif0Chcr,
	HwSif1Chcr = EeHwAddr::Sif1Chcr,
};

// --- Views ----------------------------------------------------------------------------------------

// CHCR bits.
namespace Chcr
{
constexpr uint32_t Dir = 1u << 0;
constexpr uint32_t ModShift = 2;
constexpr uint32_t Tte = 1u << 6;
constexpr uint32_t Tie = 1u << 7;
constexpr uint32_t Str = 1u << 8;
constexpr uint32_t TagIrq = 1u << 31;
inline uint32_t Mode(uint32_t chcr) { return (chcr >> ModShift) & 3; }
inline uint32_t TagId(uint32_t chcr) { return (chcr >> 28) & 7; }
}

// Tag ids.
enum DmaTagId : uint32_t
{
	TagRefe = 0, TagCnt, TagNext, TagRef, TagRefs, TagCall, TagRet, TagEnd
};

// One channel's register block; each register at the start of its own 16-byte slot.
struct DmaChannelRegs
{
	uint32_t chcr, chcrPad[3];
	uint32_t madr, madrPad[3];
	uint32_t qwc, qwcPad[3];
	uint32_t tadr, tadrPad[3];
	uint32_t asr0, asr0Pad[3];
	uint32_t asr1, asr1Pad[3];
	uint32_t unused60[8];
	uint32_t sadr;

	uint32_t Qwc16() const { return qwc & 0xFFFF; }
	void SetQwc16(uint32_t v) { qwc = (qwc & 0xFFFF0000) | (v & 0xFFFF); }
	// Tag bits 16-31 into CHCR bits 16-31, tag bits 0-15 into QWC bits 0-15.
	void LoadTagFields(const uint32_t* tag);
	// LoadTagFields and true; a null tag reports "<name> BUSERR", sets BEIS, ends the channel
	// (STR cleared, so the error is reported once) and returns false.
	bool ApplyTag(const char* name, const uint32_t* tag);
};
static_assert(offsetof(DmaChannelRegs, tadr) == 0x30 && offsetof(DmaChannelRegs, sadr) == 0x80, "");

// VIFn_STAT bit 2: the VIF waits for its VU to end a micro program.
constexpr uint32_t VifStatWaitingForVu = 0x4;

constexpr uint32_t DmaChannelCount = 10;
// Register block address of channel n (0-9).
uint32_t dmaChannelBase(uint32_t n);
// Channel number of a register-block address, or -1.
int dmaChannelNumber(uint32_t blockAddr);
DmaChannelRegs& dmaChannel(uint32_t n);

// DMAC_STAT bits.
namespace DmacStatBits
{
constexpr uint32_t Stall = 1u << 13;
constexpr uint32_t Meis = 1u << 14;
constexpr uint32_t Beis = 1u << 15;
}
constexpr uint32_t DmacIrqStall = 13;
constexpr uint32_t DmacIrqMfifoEmpty = 14;

// --- DMA and interrupt controllers ----------------------------------------------------------------

void dmacRaiseIrq(uint32_t n);
void intcRaiseIrq(uint32_t n);
// A raise from a thread other than the EE's (the VU1 thread): its bit waits in intcQueuedIrqs,
// which the event test folds into INTC_STAT on the EE thread (intcTakeQueuedIrqs).
void intcQueueIrq(uint32_t n);
extern uint32_t intcQueuedIrqs;
void intcTakeQueuedIrqs();
// Event test within 4 cycles; inside the event test also ends the IOP's running slice.
void eeRequestEventTest();
// A DMA-reachable memory as one address sees it: host base, size in bytes, offset of the address.
struct DmaRegion
{
	uint8_t* base;
	uint32_t size;    // bytes; a power of two or the size of a sink
	uint32_t offset;  // of the first byte
};
// The ranges every DMA translation shares, for m = address & 0x1FFFFFF0: main RAM below
// 0x02000000, then up to 0x10000000 the zero-write sink (write) or the zero-read area. False above.
bool dmaRamRegion(uint32_t m, bool write, DmaRegion& region);
// "*QUARN*: DMA error" for an address no translation reaches.
void dmaReportBadAddress(uint32_t m);
// Host address of the quadword at a DMA address; null after a bus error on channel n.
uint8_t* dmaGetAddr(DmaChannelRegs& regs, uint32_t addr, uint32_t n, bool write);
// The SIF1 channel's tag read; null after a bus error on channel 6.
uint8_t* sif1ReadEeTag(uint32_t addr);
// Host address of the quadword at a DMA address; null (logged) outside every DMA-reachable memory.
uint8_t* dmaTranslate(uint32_t addr, bool write);
// Quadwords from addr to the end of the memory it lies in (0 outside every such memory).
uint32_t dmaContiguousQwc(uint32_t addr);
// How a channel's source chain takes the tags in which the channels differ.
struct DmaChainPolicy
{
	bool callStack;       // CALL/RET push and pop ASR0/ASR1; without the stack they are refused
	bool clearPoppedAsr;  // RET zeroes the ASR it pops
	bool deferNext;       // NEXT leaves TADR on its tag; the channel moves it after the data
	bool takesRefs;       // REFS is taken as REF; otherwise refused
};
// The GIF and VIF1 MFIFO chains, and the VIF chains (which clear the popped ASR).
constexpr DmaChainPolicy DmaChainStandard{true, false, false, true};
constexpr DmaChainPolicy DmaChainVif{true, true, false, true};
// toIPU: NEXT's address is taken after the data; no stack, no REFS.
constexpr DmaChainPolicy DmaChainIpu1{false, false, true, false};
// SIF1 and toSPR: no stack.
constexpr DmaChainPolicy DmaChainNoStack{false, false, false, true};

enum class DmaTagStep
{
	Continue,
	End,      // the tag ends the chain (REFE, END, a CALL past the stack's depth)
	Refused,  // the channel does not take this ID; no register changed
};
// The step of a chain tag whose fields are already in CHCR and QWC (id its ID, addr its ADDR
// field): MADR and TADR by the ID, the CALL/RET stack in ASR0/ASR1, as the channel's policy has it.
DmaTagStep dmaChainTagStep(DmaChannelRegs& regs, uint32_t id, uint32_t addr, const DmaChainPolicy& policy);
void dmaChainCntSetTadr(DmaChannelRegs& regs);
// The MFIFO ring (D_RBOR base, D_RBSR size mask): an address folded into the ring, and the
// quadwords readable from addr up to the ring's write pointer (the fromSPR channel's MADR).
uint32_t mfifoRingWrap(uint32_t addr);
uint32_t mfifoQwcToWritePointer(uint32_t addr);
void mfifoRaiseEmpty();
void eeHwReset();
extern bool eeHwInitDone;

void QN_FASTCALL hwWriteDmacPage32(uint32_t addr, uint32_t value);
void QN_FASTCALL hwWriteIntcPage32(uint32_t addr, uint32_t value);
void QN_FASTCALL hwWriteIntcPage8(uint32_t addr, uint8_t value);
// One byte of the serial text output (SIO_TXFIFO).
void eeSioWriteByte(uint8_t c);

// Text line assembled from SIO_TXFIFO bytes.
struct EeSioLineBuffer
{
	char text[1024];
	uint32_t count;
	bool lastWasCr;
};
extern EeSioLineBuffer eeSioLineBuffer;

extern uint32_t rdramDeviceIdCount;
extern uint32_t gifStatOphCounter;

// --- Reads ------------------------------------------------------------------------------------------

uint8_t QN_FASTCALL hwReadByte(uint32_t addr);
uint32_t QN_FASTCALL hwReadCommon32(uint32_t addr);
uint32_t QN_FASTCALL hwReadCommon32IntcPoll(uint32_t addr);
uint32_t QN_FASTCALL hwReadDmaPage32(uint32_t addr);
uint32_t QN_FASTCALL hwReadCountersPage32(uint32_t addr);
uint32_t QN_FASTCALL hwReadGifVifPage32(uint32_t addr);

// --- Channel starts -------------------------------------------------------------------------------

// Set bit n: channel n was started while the controller could not run it.
extern uint16_t dmaQueuedStarts;
typedef void (*DmaStartRoutine)();
// Start routine of each channel: the channels' own, and the table in use (tests replace entries).
typedef std::array<DmaStartRoutine, DmaChannelCount> DmaStartTable;
extern const DmaStartTable dmaChannelStartRoutines;
extern DmaStartTable dmaStartRoutines;
void dmaChcrWrite(uint32_t chcrAddr, uint32_t value, uint32_t n);
bool dmaTryStart(uint32_t n);
void dmaRunQueuedStarts();
void ipu0DmaStart();
void ipu1DmaStart();

void QN_FASTCALL hwWriteVif0DmaPage32(uint32_t addr, uint32_t value);
void QN_FASTCALL hwWriteVif1DmaPage32(uint32_t addr, uint32_t value);
void QN_FASTCALL hwWriteGifDmaPage32(uint32_t addr, uint32_t value);
void QN_FASTCALL hwWriteIpuDmaPage32(uint32_t addr, uint32_t value);
void QN_FASTCALL hwWriteSprDmaPage32(uint32_t addr, uint32_t value);
void QN_FASTCALL hwWriteSifPage32(uint32_t addr, uint32_t value);
void QN_FASTCALL hwWriteCounters23Page32(uint32_t addr, uint32_t value);
void QN_FASTCALL hwWriteGifVifPage32(uint32_t addr, uint32_t value);

// --- Scratchpad DMA ---------------------------------------------------------------------------------

extern bool fromSprFinished;
extern bool toSprFinished;
extern uint32_t mfifoTransferred;

void fromSprDmaStart();
void toSprDmaStart();
void fromSprDmaEvent();
void toSprDmaEvent();
uint8_t* sprDmaGetAddr(uint32_t addr, bool write);

// --- Register names ---------------------------------------------------------------------------------

// Name of the register at a physical address, or of the block containing it; null outside.
const char* eeHwRegisterName(uint32_t addr);
bool eeHwAccessIsTraced(uint32_t addr);

// --- Page handler sets ------------------------------------------------------------------------------

// Handler set of hardware page n (0-15); page 15 follows the IntcStat option.
VtlbHandlerSet eeHwPageHandlers(uint32_t page);

// --- Savestate ----------------------------------------------------------------------------------------

class FreezeStream;
// Section "SPRdma": the scratchpad DMA flags and the MFIFO count.
void sprDmaFreeze(FreezeStream& stream);
// Section "EEhwState": the counter of the GIF_STAT OPH game fix.
void eeHwStateFreeze(FreezeStream& stream);
