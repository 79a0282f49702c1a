// FIFO windows and the GS download.
#include "gif/FiFo.h"
#include "vif/Vif.h"

#include "gif/GifUnit.h"
#include "gs/MtgsThread.h"
#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"
#include "memory/vtlb.h"
#include "System/Base/PluginSlots.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t Vif1StatStalls = 0xF00;  // VSS, VFS, VIS, INT
constexpr uint32_t Vif1StatFdr = 1u << 23;
constexpr uint32_t Vif1FqcShift = 24;

uint32_t& vif1Stat() { return eeHwReg32(EeHwAddr::Vif1Stat); }

void setVif1Fqc(uint32_t qwc)
{
	vif1Stat() = (vif1Stat() & ~(0x1Fu << Vif1FqcShift)) | (std::min<uint32_t>(qwc, 16) << Vif1FqcShift);
}

// n quadwords from the GS (one at a time when only the single read is bound); zeros when the
// plugin can give none.
void gsRead(uint8_t* dest, uint32_t n)
{
	if (GSreadFIFO2)
		GSreadFIFO2(dest, n);
	else if (GSreadFIFO)
		for (uint32_t i = 0; i < n; i++)
			GSreadFIFO(dest + 16 * i);
	else
		std::memset(dest, 0, size_t(n) * 16);
}
}

void gifFifoWrite(const mem128_t* data)
{
	GifPath& path3 = gifUnit.paths[GifPath3];
	gifUnit.SubmitPathData(GifPath3Fifo, data, 16, false);
	if (path3.state == GifPathWait)
		path3.state = GifPathIdle;
	if (gifUnit.Apath() != 3)
		return;
	gifUnit.SetApath(0);
	*gifUnit.gifStat &= ~GifStat::Oph;
	if (path3.state == GifPathIdle && (gifUnit.paths[GifPath1].HasWork() || gifUnit.paths[GifPath2].HasWork()))
		gifUnit.ProcessPaths(false, true);
}

void ReadFIFO_VIF1(mem128_t* out)
{
	const uint32_t stat = vif1Stat();
	if ((stat & Vif1StatStalls) && DiagConsoleEnabled)
		DiagConsole.PrintLine("Reading from vif1 fifo when stalled");
	std::memset(out, 0, sizeof(*out));
	const uint32_t fqc = (stat >> Vif1FqcShift) & 0x1F;
	// A guest can read the empty FIFO: a diagnostic, not an assertion.
	if (fqc == 0 && DiagConsoleEnabled)
		DiagConsole.PrintLine("FQC = 0 on VIF FIFO READ!");
	if (!(stat & Vif1StatFdr))
		return;
	if (vif1State.gsDownloadQwc < fqc && DiagConsoleEnabled)
		DiagConsole.PrintLine("Warning! GS Download size < FIFO count!");
	if (fqc == 0)
		return;
	mtgsThread.WaitForIdle(true);
	gsRead(reinterpret_cast<uint8_t*>(out), 1);
	if (vif1State.gsDownloadQwc)
		vif1State.gsDownloadQwc--;
	if (vif1State.gsDownloadQwc <= 16)
		*gifUnit.gifStat &= ~GifStat::Oph;
	setVif1Fqc(vif1State.gsDownloadQwc);
}

void vif1DmaGsDownload()
{
	DmaChannelRegs& regs = dmaChannel(1);
	const uint32_t qwc = regs.Qwc16();
	const uint32_t avail = dmaContiguousQwc(regs.madr);
	uint8_t* dest = avail ? dmaTranslate(regs.madr, true) : nullptr;
	if (!dest)
	{
		Console.PrintLine("Vif1 Tag BUSERR");
		eeHwReg32(EeHwAddr::DmacStat) |= DmacStatBits::Beis;
		setVif1Fqc(0);
		regs.SetQwc16(0);
		vif1State.chainDone = 1;
		// A positive delay: the event test must not come straight back.
		eeScheduleInterrupt(EeIrqVif1Dma, 1);
		return;
	}

	const uint32_t n = std::min(qwc, vif1State.gsDownloadQwc);
	const uint32_t writable = std::min(qwc, avail);
	mtgsThread.WaitForIdle(true);
	const uint32_t direct = std::min(n, writable);
	gsRead(dest, direct);
	// What does not fit in the memory is read from the GS all the same, and dropped.
	for (uint32_t left = n - direct; left > 0;)
	{
		uint8_t sink[16 * 16];
		const uint32_t step = std::min<uint32_t>(left, 16);
		gsRead(sink, step);
		left -= step;
	}
	std::memset(dest + direct * 16, 0, size_t(writable - direct) * 16);

	vif1TransferCycles += 2 * qwc;
	regs.madr += qwc * 16;
	if (vif1State.gsDownloadQwc < qwc)
	{
		setVif1Fqc(0);
		vif1State.gsDownloadQwc = 0;
	}
	else
	{
		vif1State.gsDownloadQwc -= qwc;
		setVif1Fqc(vif1State.gsDownloadQwc);
	}
	regs.SetQwc16(0);
}
