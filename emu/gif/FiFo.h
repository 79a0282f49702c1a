// The FIFO windows: EE quadword stores to the GIF FIFO (0x10006000), and the read-back of GS data
// through the VIF1 FIFO (loads from 0x10005000) and VIF1's channel in the GS-to-memory direction.
#pragma once

#include "memory/vtlb.h"

void gifFifoWrite(const mem128_t* data);
void ReadFIFO_VIF1(mem128_t* out);
// One block of VIF1's channel with CHCR.DIR 0: GS data into memory at MADR.
void vif1DmaGsDownload();
