// Stand-ins until the SIF exists: reads give 0, writes and events do nothing.
#include "IopPendingUnits.h"

void sif0IopDmaStart() {}
void sif1IopDmaStart() {}

