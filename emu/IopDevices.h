// The units behind the IOP's registers, DMA channels and events, as the IOP calls them.
#pragma once

#include "CdRom.h"
#include "CdvdDrive.h"
#include "HostFs.h"
#include "IrxImports.h"
#include "Sif.h"
#include "Sio.h"
#include "Sio2.h"
