// Weak stand-ins until the SIF exists: its definitions replace them at link time.
#include "IopDevices.h"

__attribute__((weak)) void sif0IopDmaStart() {}
__attribute__((weak)) void sif1IopDmaStart() {}

