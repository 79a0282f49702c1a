// The GS options of the emulator settings: frame limiting, frame rates, frame skipping and the
// GS thread's queueing. Lives in QuarnConfig.GS.
#pragma once

#include "Utilities/FixedInt.h"

#include <cstdint>

struct GsOptions
{
	bool SynchronousMTGS = false;
	bool DisableOutput = false;
	int32_t VsyncQueueSize = 2;

	bool FrameLimitEnable = false;
	bool FrameSkipEnable = false;
	bool VsyncEnable = false;
	bool ManagedVsync = false;

	// 0 "ntsc", 1 "pal".
	int32_t DefaultRegionMode = 0;

	Fixed100 LimitScalar = Fixed100::FromRaw(100);
	Fixed100 FramerateNTSC = Fixed100::FromRaw(DefaultFramerateNtsc);
	Fixed100 FrameratePAL = Fixed100::FromRaw(DefaultFrameratePal);

	int32_t FramesToDraw = 2;
	int32_t FramesToSkip = 2;

	static constexpr int32_t DefaultFramerateNtsc = 5994;
	static constexpr int32_t DefaultFrameratePal = 5000;
};
