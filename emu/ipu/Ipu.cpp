// IPU registers, command start and resume, full reset, static tables and savestate sections.
#include "ipu/Ipu.h"

#include "System/Base/FreezeStream.h"
#include "System/Base/TraceLog.h"
#include "hw/EeHwRegisters.h"

#include "Utilities/Console.h"

#include <cstring>

IpuCommandState ipuCommandState;
IpuBitBuffer ipuBitBuffer;
IpuFifo ipuInFifo, ipuOutFifo;
alignas(16) IpuDecoderState ipuDecoder;
uint32_t cbp;
uint8_t th0, th1;
uint16_t vqClut[16];
alignas(16) uint8_t ipuIndexBuffer[128];
IpuCoeffEntry coeffEntry;
int32_t mbaSkipCount;
uint8_t ipuClipTable[1024];
uint8_t ipuScanNormal[64], ipuScanAlternate[64];

namespace
{
constexpr uint32_t CtrlBusy = 0x80000000u;
constexpr uint32_t CtrlRst = 0x40000000u;
constexpr uint32_t CtrlEcd = 1u << 14;
constexpr uint32_t CtrlScd = 1u << 15;

uint32_t& reg(uint32_t offset) { return eeHwReg32(EeHwAddr::IpuCmd + offset); }

// The 64-bit registers as the EE sees them.
uint64_t reg64(uint32_t offset)
{
	uint64_t v;
	std::memcpy(&v, &eeHwRegs[(EeHwAddr::IpuCmd & 0xFFFF) + offset], 8);
	return v;
}

// Table 7-6: quantiser_scale for q_scale_type 1.
const uint8_t nonLinearScale[32] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40,
	44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

void ipuCtrlReset()
{
	ipuInFifoClear();
	ipuOutFifoClear();
	cbp = 0;
	reg(0x10) = 0;
	reg(0x30) = 0;
	ipuCommandState = IpuCommandState{};
	ipuCommandState.command = 0xffffffff;
	reg(0x04) = 0;
	ipuBitBuffer = IpuBitBuffer{};
}

void ipuCtrlWrite(uint32_t value)
{
	uint32_t& ctrl = reg(0x10);
	ctrl = (ctrl & 0x8000ffffu) | (value & 0x47f30000u);
	if (((ctrl >> 16) & 3) == 3)
	{
		Console.PrintLine("IPU Invalid Intra DC Precision, switching to 9 bits");
		ctrl = (ctrl & ~0x30000u) | 0x10000u;
	}
	if (ctrl & CtrlRst)
		ipuCtrlReset();
}

// Decoder fields shared by the IDEC and BDEC starts, from IPU_CTRL and the QSC option.
void decoderFromCtrl(uint32_t w)
{
	const uint32_t ctrl = reg(0x10);
	ipuDecoder.mpeg1 = (ctrl >> 23) & 1;
	ipuDecoder.qScaleType = (ctrl >> 22) & 1;
	ipuDecoder.alternateScan = (ctrl >> 20) & 1;
	ipuDecoder.intraVlcFormat = (ctrl >> 21) & 1;
	ipuDecoder.intraDcPrecision = (ctrl >> 16) & 3;
	ipuDecoder.quantizerScale = ipuQuantizerScaleFor((w >> 16) & 31);
}

void setBusy(bool cmd, bool top)
{
	if (cmd)
		reg(0x04) |= CtrlBusy;
	if (top)
		reg(0x34) |= CtrlBusy;
	reg(0x10) |= CtrlBusy;
}

void commandStart(uint32_t w)
{
	reg(0x10) &= ~(CtrlEcd | CtrlScd);
	ipuCommandState = IpuCommandState{};
	ipuCommandState.command = w;
	const uint32_t fb = w & 0x3f;
	switch (w >> 28)
	{
		case 0:  // BCLR
			ipuInFifoClear();
			ipuBitBuffer = IpuBitBuffer{};
			ipuBitBuffer.bp = w & 0x7f;
			reg(0x10) &= ~CtrlBusy;
			reg(0x04) &= ~CtrlBusy;
			intcRaiseIrq(8);
			return;
		case 9:  // SETTH
			th0 = w & 0xff;
			th1 = (w >> 16) & 0xff;
			intcRaiseIrq(8);
			reg(0x10) &= ~CtrlBusy;
			return;
		case 1:  // IDEC
			ipuBitsSkip(fb);
			reg(0x10) = (reg(0x10) & ~(7u << 24)) | (1u << 24);
			ipuDecoder.codingType = 1;
			decoderFromCtrl(w);
			ipuDecoder.dcReset = 1;
			ipuDecoder.framePredFrameDct = 1 - ((w >> 24) & 1);
			ipuDecoder.sgn = (w >> 25) & 1;
			ipuDecoder.dte = (w >> 26) & 1;
			ipuDecoder.ofm = (w >> 27) & 1;
			setBusy(false, true);
			break;
		case 2:  // BDEC
			ipuBitsSkip(fb);
			ipuDecoder.codingType = 1;
			decoderFromCtrl(w);
			ipuDecoder.mbModes = ((w >> 25) & 1 ? 0x20 : 0) | ((w >> 27) & 1 ? 1 : 2);
			ipuDecoder.dcReset = (w >> 26) & 1;
			std::memset(ipuDecoder.mb8, 0, sizeof(ipuDecoder.mb8));
			std::memset(ipuDecoder.mb16, 0, sizeof(ipuDecoder.mb16));
			setBusy(false, true);
			break;
		case 3:  // VDEC
		case 4:  // FDEC
			ipuBitsSkip(fb);
			setBusy(true, true);
			break;
		case 5:  // SETIQ
			ipuBitsSkip(fb);
			setBusy(false, false);
			break;
		case 6:
		case 7:
		case 8:
			setBusy(false, false);
			break;
		default:
			// Codes 10-15 do nothing and leave the IPU idle.
			return;
	}
	ipuResumeCommand();
}

void resumeIfBusy()
{
	if (reg(0x10) & CtrlBusy)
		ipuResumeCommand();
}
}

int32_t ipuQuantizerScaleFor(uint32_t code)
{
	code &= 31;
	return ipuDecoder.qScaleType ? nonLinearScale[code] : int32_t(code * 2);
}

void ipuResumeCommand()
{
	static void (*const bodies[8])() = {ipuIdec, ipuBdec, ipuVdec, ipuFdec, ipuSetIq, ipuSetVq, ipuCsc, ipuPack};
	const uint32_t code = ipuCommandState.command >> 28;
	if (code >= 1 && code <= 8)
		bodies[code - 1]();
	else
		ipuCommandFinish();  // BUSY set by a wide write with no command behind it
}

void ipuCommandFinish()
{
	reg(0x10) &= ~CtrlBusy;
	ipuCommandState.command = 0xffffffff;
	intcRaiseIrq(8);
}

uint32_t QN_FASTCALL ipuRead32(uint32_t addr)
{
	resumeIfBusy();
	switch (addr & 0xff)
	{
		case 0x10:
		{
			uint32_t& ctrl = reg(0x10);
			ctrl = (ctrl & ~0x3f0fu) | (ipuBitBuffer.ifc & 0xf) | ((cbp & 0x3f) << 8);
			return ctrl;
		}
		case 0x20:
			reg(0x20) = (ipuBitBuffer.bp & 0x7f) | ((ipuBitBuffer.ifc & 0xf) << 8) | ((ipuBitBuffer.fp & 3) << 16);
			return reg(0x20);
		default:
			return reg(addr & 0xff);
	}
}

uint16_t QN_FASTCALL ipuRead16(uint32_t addr)
{
	return uint16_t(ipuRead32(addr & ~3u) >> (8 * (addr & 2)));
}

void QN_FASTCALL ipuRead64(uint32_t addr, uint64_t* dest)
{
	resumeIfBusy();
	if ((addr & 0xf8) == 0x10 && DiagConsoleEnabled)
		DiagConsole.PrintLine("reading 64bit IPU ctrl");
	*dest = reg64(addr & 0xf8);
}

void QN_FASTCALL ipuRead128(uint32_t addr, mem128_t* dest)
{
	ipuRead64(addr & ~0xfu, &dest->ud[0]);
	dest->ud[1] = 0;
}

void QN_FASTCALL ipuWrite32(uint32_t addr, uint32_t value)
{
	if ((addr & 0xfff) == 0)
		commandStart(value);
	else if ((addr & 0xfff) == 0x10)
		ipuCtrlWrite(value);
	else
		reg(addr & 0xfc) = value;
}

void QN_FASTCALL ipuWrite64(uint32_t addr, const uint64_t* value)
{
	if ((addr & 0xfff) == 0)
		commandStart(uint32_t(*value));
	else
		std::memcpy(&eeHwRegs[(EeHwAddr::IpuCmd & 0xFFFF) + (addr & 0xf8)], value, 8);
}

void ipuResetState()
{
	std::memset(&eeHwRegs[EeHwAddr::IpuCmd & 0xFFFF], 0, 64);
	ipuBitBuffer = IpuBitBuffer{};
	ipuDecoder = IpuDecoderState{};
	ipuDecoder.pictureStructure = 3;
	ipuFifosClear();
	ipuCommandState = IpuCommandState{};
	ipuCommandState.command = 0xffffffff;
}

void ipuInitTables()
{
	for (int i = 0; i < 1024; i++)
	{
		const int v = i - 384;
		ipuClipTable[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
	}
	// Zig-zag and alternate scans (figures 7-2 and 7-3), then the IDCT's in-row permutation.
	static const uint8_t zigzag[64] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40,
		48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
		58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
	static const uint8_t alternate[64] = {0, 8, 16, 24, 1, 9, 2, 10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18,
		3, 11, 4, 12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5, 13, 6, 14, 21, 29, 36, 44, 52, 60, 37, 45,
		53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};
	for (int j = 0; j < 64; j++)
	{
		ipuScanNormal[j] = uint8_t(((zigzag[j] >> 1) & 0x1b) | ((zigzag[j] & 9) << 2));
		ipuScanAlternate[j] = uint8_t(((alternate[j] >> 1) & 0x1b) | ((alternate[j] & 9) << 2));
	}
}

namespace
{
struct IpuTablesInit
{
	IpuTablesInit() { ipuInitTables(); }
} ipuTablesInit;
}

namespace
{
// A FIFO position is a word offset of one of the eight quadwords.
bool fifoPosition(uint32_t pos) { return pos < 32 && pos % 4 == 0; }

// Every loaded position, count and step the decoder indexes with lies where a running IPU keeps
// it. The steps of a command that ended are not read again: the next command zeroes them.
void ipuCheckLoaded(const FreezeStream& f)
{
	f.CheckField(fifoPosition(ipuInFifo.readPos), "IPU input FIFO read position", ipuInFifo.readPos);
	f.CheckField(fifoPosition(ipuInFifo.writePos), "IPU input FIFO position", ipuInFifo.writePos);
	f.CheckField(fifoPosition(ipuOutFifo.readPos), "IPU output FIFO read position", ipuOutFifo.readPos);
	f.CheckField(fifoPosition(ipuOutFifo.writePos), "IPU output FIFO position", ipuOutFifo.writePos);
	f.CheckField(ipuBitBuffer.ifc <= 8, "IPU input FIFO count", ipuBitBuffer.ifc);
	f.CheckField(ipuBitBuffer.bp < 128, "IPU bit position", ipuBitBuffer.bp);
	f.CheckField(ipuBitBuffer.fp <= 2, "IPU bit buffer quadword count", ipuBitBuffer.fp);
	const IpuDecoderState& d = ipuDecoder;
	// The output areas end with RGB16's, 168 quadwords from the start of the macroblock.
	f.CheckField(d.outPos >= 0 && d.outPos <= 168, "IPU output position", uint32_t(d.outPos));
	f.CheckField(d.outRemaining >= 0 && d.outRemaining <= 168 - d.outPos, "IPU output count", uint32_t(d.outRemaining));
	f.CheckField(d.intraDcPrecision >= 0 && d.intraDcPrecision <= 3, "IPU intra DC precision", uint32_t(d.intraDcPrecision));

	const IpuCommandState& cs = ipuCommandState;
	const uint32_t code = cs.command >> 28;
	const bool rgb16 = (cs.command >> 27) & 1;
	const int32_t mbc = int32_t(cs.command & 0x7ff);
	const auto step = [&](int n, int32_t last) {
		static const char* const names[6] = {"IPU command step 0", "IPU command step 1", "IPU command step 2",
			"IPU command step 3", "IPU command step 4", "IPU command step 5"};
		f.CheckField(cs.step[n] >= 0 && cs.step[n] <= last, names[n], uint32_t(cs.step[n]));
	};
	const auto blocks = [&](int blockStep, bool intra) {
		step(blockStep, 7);
		// Step 4 is the last coefficient index (an intra block's; a non-intra block's next one, 64
		// past the last). A coefficient resumed inside its code (step 5) is placed at once, at step
		// 4 or, intra, one past it; otherwise an index past 63 ends the block.
		step(4, cs.step[5] != 0 ? (intra ? 62 : 63) : 64);
	};
	if (cs.command == 0xffffffff)
		return;
	switch (code)
	{
		case 1: blocks(2, true); break;                              // IDEC
		case 2: blocks(1, (d.mbModes & 1) != 0); break;              // BDEC
		case 5: step(0, 8); break;                                   // SETIQ
		case 6: step(0, 4); break;                                   // SETVQ
		case 7: step(0, 48); step(1, rgb16 ? 32 : 64); break;        // CSC
		case 8: step(0, 8); step(1, rgb16 ? 32 : 8); break;          // PACK
		default: break;
	}
	if (code == 7 || code == 8)
		f.CheckField(cs.mbIndex >= 0 && cs.mbIndex <= mbc, "IPU macroblock index", uint32_t(cs.mbIndex));
}
}

void ipuFreeze(FreezeStream& freezer)
{
	freezer.FreezeTag("IPU");
	// The pending coefficient entry and the skipped-macroblock count travel in reserved words of
	// the decoder record so a state taken mid-macroblock resumes exactly.
	if (freezer.IsSaving())
	{
		ipuDecoder.dcPredReserved = uint16_t(coeffEntry.run | (coeffEntry.level << 8));
		ipuDecoder.reserved1 = coeffEntry.length;
		ipuDecoder.reserved0 = uint32_t(mbaSkipCount);
	}
	static_assert(offsetof(IpuFifo, data) == 0, "");
	freezer.FreezeBytes(&ipuInFifo, sizeof(ipuInFifo));
	freezer.FreezeBytes(&ipuOutFifo, sizeof(ipuOutFifo));
	freezer.FreezeBytes(&ipuBitBuffer, sizeof(ipuBitBuffer));
	freezer.FreezeBytes(vqClut, sizeof(vqClut));
	uint8_t th[2] = {th0, th1};
	freezer.FreezeBytes(th, 2);
	freezer.Freeze(cbp);
	freezer.FreezeBytes(&ipuDecoder, sizeof(ipuDecoder));
	freezer.FreezeBytes(&ipuCommandState, sizeof(ipuCommandState));
	if (freezer.IsLoading())
	{
		ipuCheckLoaded(freezer);
		th0 = th[0];
		th1 = th[1];
		coeffEntry.run = uint8_t(ipuDecoder.dcPredReserved);
		coeffEntry.level = uint8_t(ipuDecoder.dcPredReserved >> 8);
		coeffEntry.length = uint8_t(ipuDecoder.reserved1);
		mbaSkipCount = int32_t(ipuDecoder.reserved0);
	}
}

void ipuDmaFreeze(FreezeStream& freezer)
{
	freezer.FreezeTag("IPUdma");
	freezer.Freeze(ipuDmaFlags);
	freezer.FreezeBytes(&ipu1DmaState, sizeof(ipu1DmaState));
}
