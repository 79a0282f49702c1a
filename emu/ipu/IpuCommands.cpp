// IPU commands VDEC, FDEC, SETIQ, SETVQ, CSC and PACK, and the YCbCr to RGB conversion.
#include "ipu/Ipu.h"

#include "System/Base/Config.h"
#include "System/Base/FmvSwitch.h"
#include "ee/R5900.h"
#include "hw/EeHwRegisters.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

int32_t fmvVdecCount;
std::atomic<uint32_t> fmvLastVdecCycle{0};
std::atomic<bool> fmvSwitchPending{false}, fmvSoftwareMode{false};

namespace
{
constexpr uint32_t Busy = 0x80000000u;

uint32_t& reg(uint32_t offset) { return eeHwReg32(EeHwAddr::IpuCmd + offset); }

// BSTOP and DATA-less end of VDEC and FDEC: the next 32 bits into IPU_TOP, BUSY bits cleared.
void finishWithTop(uint32_t top)
{
	reg(0x30) = top;
	reg(0x34) &= ~Busy;
	reg(0x04) &= ~Busy;
	ipuCommandFinish();
}

// Loads `groups` 64-bit groups into dest, counting in step[0]; true when all are in.
bool loadGroups(uint8_t* dest, int32_t groups)
{
	// The counter outlives the call: after a false return the next entry goes on at the first
	// missing group, and once all are in, the loop passes straight through.
	int32_t& step = ipuCommandState.step[0];
	while (step < groups)
	{
		if (!ipuBitsRead64(dest + 8 * step))
			return false;
		step++;
	}
	return true;
}

// Pushes `total` quadwords of area from step[1] on; true when all are out.
bool pushArea(const void* area, int32_t total)
{
	int32_t& pushed = ipuCommandState.step[1];
	const mem128_t* q = static_cast<const mem128_t*>(area);
	// The FIFO takes only what fits, at most eight quadwords, so an RGB32 macroblock of 64 needs
	// at least eight calls.
	pushed += int32_t(ipuOutFifoWrite(q + pushed, uint32_t(total - pushed)));
	return pushed >= total;
}

int32_t clampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
}

void ipuVdec()
{
	if (g_emuConfig.Gamefixes.FMVinSoftwareHack)
	{
		// Runs on every entry, resumed ones included. Counting from 0, six entries raise the count
		// to 6 and the seventh requests the switch, unless software mode is already on.
		fmvLastVdecCycle = cpuRegs.cycle;
		if (fmvVdecCount > 5)
		{
			if (!fmvSoftwareMode)
			{
				fmvSwitchPending = true;
				fmvSoftwareMode = true;
			}
			fmvVdecCount = 0;
		}
		else
			fmvVdecCount++;
	}
	int32_t& step = ipuCommandState.step[0];
	if (step == 0)
	{
		// Nothing has been consumed yet, so step stays 0 and a later entry starts afresh.
		if (!ipuBitsFill32())
			return;
		int32_t result = 0;
		switch ((ipuCommandState.command >> 26) & 3)
		{
			case 0:
				ipuDecoder.mpeg1 = (reg(0x10) >> 23) & 1;
				result = ipuGetMbAddressIncrement();
				break;
			case 1:
				ipuDecoder.framePredFrameDct = 1;
				ipuDecoder.codingType = (reg(0x10) >> 24) & 7;
				result = ipuGetMacroblockModes();
				break;
			case 2: result = ipuGetMotionCode(); break;
			case 3: result = ipuGetDmVector(); break;
		}
		reg(0x00) = uint32_t(result);
		// Bit 14 flags a failed decode. It relies on the lookups returning nonzero for a valid
		// zero, such as 0x10000 for motion code 0.
		reg(0x10) = (reg(0x10) & ~(1u << 14)) | (result == 0 ? 1u << 14 : 0);
	}
	if (!ipuBitsFill32())
	{
		// The code is already consumed; step 1 makes a resumed command fetch only IPU_TOP instead
		// of decoding a second code.
		step = 1;
		return;
	}
	finishWithTop(ipuBitsPeek32());
}

void ipuFdec()
{
	if (!ipuBitsFill32())
		return;
	// Only peeks, so the same bits remain unread for the next command.
	const uint32_t v = ipuBitsPeek32();
	reg(0x00) = v;
	finishWithTop(v);
}

void ipuSetIq()
{
	uint8_t* target = (ipuCommandState.command >> 27) & 1 ? ipuDecoder.nonIntraQuantMatrix : ipuDecoder.intraQuantMatrix;
	if (loadGroups(target, 8))
		ipuCommandFinish();
}

void ipuSetVq()
{
	// Four groups are 32 bytes, the sixteen 16-bit entries of vqClut.
	if (loadGroups(reinterpret_cast<uint8_t*>(vqClut), 4))
		ipuCommandFinish();
}

void ipuYuvToRgb32()
{
	const uint8_t* y = ipuDecoder.mb8;
	const uint8_t* cb = y + 256;
	const uint8_t* cr = y + 320;
	for (int py = 0; py < 16; py++)
		for (int px = 0; px < 16; px++)
		{
			// One chroma sample serves a 2x2 pixel square: px 5, py 3 gives i 53 and c 10.
			const int i = 16 * py + px, c = 8 * (py / 2) + px / 2;
			const int32_t yp = std::max(int32_t(y[i]) - 16, 0);
			// The factors are doubled, and the final (x + l + 1) >> 1 halves the sum with
			// rounding. For Y 235 and neutral chroma, l is 509 and each channel becomes 255; Y 16
			// gives 0.
			const int32_t l = (yp * 256 * 596) >> 16;
			const int32_t cbv = (int32_t(cb[c]) - 128) * 256, crv = (int32_t(cr[c]) - 128) * 256;
			const int32_t r = (crv * 816) >> 16;
			const int32_t g = ((crv * -416) >> 16) + ((cbv * -200) >> 16);
			const int32_t b = (cbv * 1032) >> 16;
			uint8_t* o = &ipuDecoder.rgb32[4 * i];
			o[0] = uint8_t(clampByte((r + l + 1) >> 1));
			o[1] = uint8_t(clampByte((g + l + 1) >> 1));
			o[2] = uint8_t(clampByte((b + l + 1) >> 1));
			o[3] = 0x80;
		}
}

void ipuApplyAlphaThresholds()
{
	if (!th0 && !th1)
		return;
	for (int i = 0; i < 256; i++)
	{
		uint8_t* p = &ipuDecoder.rgb32[4 * i];
		const uint8_t m = std::max({p[0], p[1], p[2]});
		// The brightest channel decides. With th0 16 and th1 32, a maximum of 10 clears the whole
		// pixel, 20 sets alpha to 0x40, and 40 leaves it at 0x80.
		if (th0 && m < th0)
			std::memset(p, 0, 4);
		else if (m < th1)
			p[3] = 0x40;
	}
}

void ipuRgb32ToRgb16()
{
	for (int i = 0; i < 256; i++)
	{
		const uint8_t* p = &ipuDecoder.rgb32[4 * i];
		// Red takes the low five bits, and bit 15 is set only for alpha 0x40: 255, 128, 0 with
		// alpha 0x80 packs to 0x021f.
		ipuDecoder.rgb16[i] = uint16_t((p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10) | (p[3] == 0x40 ? 0x8000 : 0));
	}
}

void ipuCsc()
{
	const int32_t mbc = int32_t(ipuCommandState.command & 0x7ff);
	const bool rgb16 = (ipuCommandState.command >> 27) & 1;
	while (ipuCommandState.mbIndex < mbc)
	{
		if (!loadGroups(ipuDecoder.mb8, 48))
			return;
		// An entry resumed after a full output FIFO converts the same mb8 again; step[1] keeps
		// quadwords already sent from going out twice.
		ipuYuvToRgb32();
		ipuApplyAlphaThresholds();
		if (rgb16)
			ipuRgb32ToRgb16();
		if (!(rgb16 ? pushArea(ipuDecoder.rgb16, 32) : pushArea(ipuDecoder.rgb32, 64)))
			return;
		// Cleared only once the whole macroblock is out, so that the next one loads and pushes
		// from its start.
		ipuCommandState.step[0] = ipuCommandState.step[1] = 0;
		ipuCommandState.mbIndex++;
	}
	ipuCommandFinish();
}

void ipuPack()
{
	const int32_t mbc = int32_t(ipuCommandState.command & 0x7ff);
	const bool rgb16 = (ipuCommandState.command >> 27) & 1;
	while (ipuCommandState.mbIndex < mbc)
	{
		if (!loadGroups(ipuDecoder.mb8, 8))
			return;
		if (rgb16)
		{
			// Only the 64 bytes read are converted: no earlier command's data reaches the output.
			std::memset(ipuDecoder.mb8 + 64, 0, sizeof(ipuDecoder.mb8) - 64);
			ipuYuvToRgb32();
			ipuApplyAlphaThresholds();
			ipuRgb32ToRgb16();
			if (!pushArea(ipuDecoder.rgb16, 32))
				return;
		}
		else
		{
			static bool logged;
			if (!logged)
			{
				logged = true;
				Console.PrintWarning("IPU: PACK to 4-bit indices is not built; the output is zeros");
			}
			if (!pushArea(ipuIndexBuffer, 8))
				return;
		}
		// As in CSC, both counters restart per macroblock, while mbIndex carries the progress
		// across resumed entries.
		ipuCommandState.step[0] = ipuCommandState.step[1] = 0;
		ipuCommandState.mbIndex++;
	}
	ipuCommandFinish();
}
