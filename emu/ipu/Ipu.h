// The image processing unit: MPEG-2 macroblock decoder and colour converter of the EE, driven by
// four 64-bit registers at 0x10002000, two FIFO ports at 0x10007000/0x10007010 and DMA channels 3
// (fromIPU, IPU0) and 4 (toIPU, IPU1).
#pragma once

#include "memory/vtlb.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class FreezeStream;

// Progress of the command in execution; zeroed by every command start.
struct IpuCommandState
{
	int32_t mbIndex;   // macroblocks finished by CSC and PACK
	int32_t step[6];   // resume counters, per command
	uint32_t command;  // command word; 0xffffffff when idle
};
static_assert(sizeof(IpuCommandState) == 32, "");

struct IpuBitBuffer
{
	mem128_t qw[2];  // stream bytes in order, byte 0 of qw[0] first
	uint32_t bp;     // next unread bit in qw[0], 0-127 (bit 0 = MSB of byte 0)
	uint32_t ifc;    // quadwords waiting in the input FIFO
	uint32_t fp;     // valid quadwords in qw, 0-2
	uint32_t reserved;
};
static_assert(sizeof(IpuBitBuffer) == 48 && offsetof(IpuBitBuffer, bp) == 32, "");

struct IpuFifo
{
	mem128_t data[8];
	uint32_t readPos;   // in 32-bit words: 0, 4 .. 28
	uint32_t writePos;
	uint32_t reserved[2];
};
static_assert(sizeof(IpuFifo) == 144 && offsetof(IpuFifo, readPos) == 128, "");

struct IpuDecoderState
{
	int16_t dctBlock[64];
	uint8_t nonIntraQuantMatrix[64];
	uint8_t intraQuantMatrix[64];
	uint8_t mb8[384];     // Y 256, Cb 64, Cr 64
	int16_t mb16[384];
	uint8_t rgb32[1024];  // R, G, B, A per pixel
	uint16_t rgb16[256];
	int32_t outRemaining;  // quadwords still to push
	int32_t outPos;        // next quadword to push, from the start of mb8
	int32_t quantizerScale;
	int32_t codingType;
	int16_t dcPred[3];
	uint16_t dcPredReserved;  // carries the pending coefficient entry in a savestate
	int32_t intraDcPrecision;
	int32_t pictureStructure;
	int32_t framePredFrameDct;
	uint32_t reserved0;  // carries the skipped-macroblock count in a savestate
	int32_t qScaleType;
	int32_t intraVlcFormat;
	uint32_t reserved1;
	int32_t sgn;
	int32_t dte;
	int32_t ofm;
	int32_t mbModes;
	int32_t dcReset;
	int32_t codedBlockPattern;
	uint8_t alternateScan;
	uint8_t alternateScanReserved[3];
	int32_t mpeg1;
};
static_assert(sizeof(IpuDecoderState) == 3028, "");
static_assert(offsetof(IpuDecoderState, mb8) == 256 && offsetof(IpuDecoderState, mb16) == 640 &&
		offsetof(IpuDecoderState, rgb32) == 1408 && offsetof(IpuDecoderState, rgb16) == 2432 &&
		offsetof(IpuDecoderState, outRemaining) == 2944 && offsetof(IpuDecoderState, dcPred) == 2960 &&
		offsetof(IpuDecoderState, intraDcPrecision) == 2968 && offsetof(IpuDecoderState, reserved0) == 2980 &&
		offsetof(IpuDecoderState, qScaleType) == 2984 && offsetof(IpuDecoderState, sgn) == 2996 &&
		offsetof(IpuDecoderState, mbModes) == 3008 && offsetof(IpuDecoderState, alternateScan) == 3020 &&
		offsetof(IpuDecoderState, mpeg1) == 3024,
	"");

// The IPU1 transfer; saved in "IPUdma".
struct Ipu1DmaState
{
	uint8_t dataPending;  // the block at MADR with QWC quadwords is being moved
	uint8_t mode;         // 0 normal, 1 source chain, 2 ended
	uint8_t chainEnd;     // the transfer ends after the current block
	uint8_t reserved3[10];
	uint8_t tagId;
	uint8_t reserved14[2];
	uint32_t nextTagAddr;
};
static_assert(sizeof(Ipu1DmaState) == 20 && offsetof(Ipu1DmaState, tagId) == 13 &&
		offsetof(Ipu1DmaState, nextTagAddr) == 16,
	"");

// One coefficient code: run (64 end of block, 65 escape), level and length without the sign.
struct IpuCoeffEntry
{
	uint8_t run;
	uint8_t level;
	uint8_t length;
};

extern IpuCommandState ipuCommandState;
extern IpuBitBuffer ipuBitBuffer;
extern IpuFifo ipuInFifo, ipuOutFifo;
alignas(16) extern IpuDecoderState ipuDecoder;
extern uint32_t cbp;
extern uint8_t th0, th1;
extern uint16_t vqClut[16];
alignas(16) extern uint8_t ipuIndexBuffer[128];
extern IpuCoeffEntry coeffEntry;
extern int32_t mbaSkipCount;
extern Ipu1DmaState ipu1DmaState;
extern uint32_t ipuDmaFlags;
extern int32_t fmvVdecCount;

extern uint8_t ipuClipTable[1024];  // index value + 384
extern uint8_t ipuScanNormal[64], ipuScanAlternate[64];

// --- Registers and command engine ---
uint16_t QN_FASTCALL ipuRead16(uint32_t addr);
uint32_t QN_FASTCALL ipuRead32(uint32_t addr);
void QN_FASTCALL ipuRead64(uint32_t addr, uint64_t* dest);
void QN_FASTCALL ipuRead128(uint32_t addr, mem128_t* dest);
void QN_FASTCALL ipuWrite32(uint32_t addr, uint32_t value);
void QN_FASTCALL ipuWrite64(uint32_t addr, const uint64_t* value);
void ipuResumeCommand();
void ipuCommandFinish();
void ipuResetState();
void ipuInitTables();
void ipuFreeze(FreezeStream& freezer);
void ipuDmaFreeze(FreezeStream& freezer);

// --- FIFOs and DMA ---
uint32_t ipuInFifoPush(const mem128_t* source, uint32_t n);
uint32_t ipuInFifoRead(mem128_t* destination);
void ipuInFifoClear();
uint32_t ipuOutFifoWrite(const mem128_t* source, uint32_t n);
void ipuOutFifoPop(mem128_t* destination, uint32_t n);
void ipuOutFifoClear();
void ipuFifosClear();
void ipuInFifoWrite(const mem128_t* data);
void ipuOutFifoRead(mem128_t* out);
void ipuDmaReset();
void ipu0DmaProcess();
uint32_t ipu1DmaProcess();
// The toIPU event: ends a finished transfer or runs the next step.
void ipu1DmaIrqHandler();

// --- Bit reader and VLC lookups ---
bool ipuBitsFill16();
bool ipuBitsFill32();
void ipuBitsSkip(uint32_t n);
uint32_t ipuBitsPeek32();
uint32_t ipuBitsGet(uint32_t n);
bool ipuBitsPeekByte(uint8_t* destination);
bool ipuBitsRead64(uint8_t* destination);
int32_t ipuGetQuantizerScale();
int32_t ipuQuantizerScaleFor(uint32_t code);
int32_t ipuGetCodedBlockPattern();
int32_t ipuGetLumaDcDiff();
int32_t ipuGetChromaDcDiff();
int32_t ipuGetMbAddressIncrement();
int32_t ipuGetMacroblockModes();
int32_t ipuGetMotionCode();
int32_t ipuGetDmVector();

// --- Commands ---
void ipuVdec();
void ipuFdec();
void ipuSetIq();
void ipuSetVq();
void ipuCsc();
void ipuPack();
void ipuBdec();
void ipuIdec();
void ipuYuvToRgb32();
void ipuApplyAlphaThresholds();
void ipuRgb32ToRgb16();
void ipuSelectOutputRgb32();
void ipuSelectOutputRgb16();

// --- Block layer ---
void ipuIntraDc(int component);
bool ipuGetIntraBlock();
bool ipuGetNonIntraBlock();
void ipuIdct(int16_t* block);
void ipuIntraOutput(uint8_t* dest, int stride);
void ipuNonIntraOutput(int16_t* dest, int stride);
