// Savestate sections of the EE hardware block: the scratchpad DMA state and the register reads'
// own counter.
#include "hw/EeHwRegisters.h"

#include "System/Base/FreezeStream.h"

void sprDmaFreeze(FreezeStream& stream)
{
	stream.FreezeTag("SPRdma");
	uint8_t finished[2] = {fromSprFinished, toSprFinished};
	stream.FreezeBytes(finished, sizeof(finished));
	stream.Freeze(mfifoTransferred);
	fromSprFinished = finished[0] != 0;
	toSprFinished = finished[1] != 0;
}

void eeHwStateFreeze(FreezeStream& stream)
{
	stream.FreezeTag("EEhwState");
	stream.Freeze(gifStatOphCounter);
	// The OPH flag hack cycles its counter through 2-7 (1 after a reset).
	stream.CheckField(gifStatOphCounter < 8, "EEhwState GIF_STAT OPH counter", gifStatOphCounter);
}
