// The units behind the IOP's registers, DMA channels and events, as the IOP calls them.
#pragma once

#include "cdvd/CdRom.h"
#include "cdvd/CdvdDrive.h"
#include "iop/HostFs.h"
#include "iop/IrxImports.h"
#include "sif/Sif.h"
#include "sio/Sio.h"
#include "sio/Sio2.h"
