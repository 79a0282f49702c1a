// The FMV renderer switch (the gamefix that shows FMVs in the software renderer): set by the IPU's
// VDEC on the core thread, read and cleared by the GUI thread's vsync work.
#pragma once

#include <atomic>
#include <cstdint>

// The EE cycle count of the last VDEC.
extern std::atomic<uint32_t> fmvLastVdecCycle;
// An FMV started (the renderer is to switch to software); the software renderer is in use for it.
extern std::atomic<bool> fmvSwitchPending, fmvSoftwareMode;
