// What the front end asks of the GS plugin and the GS thread.
#include "System/GsControl.h"

#include "gs/MtgsThread.h"

bool sysGsDrawsIntoWindow()
{
	return gsPlugin.GSopen2 != nullptr;
}

void sysSetGsWindowHandle(void* handle)
{
	gsWindowHandle = handle;
}

void sysGsSetVsync(int32_t enabled)
{
	if (gsPlugin.GSsetVsync)
		gsPlugin.GSsetVsync(enabled);
}

bool sysGsForcedSoftware()
{
	return gsForcedSoftware;
}

void sysSetGsForcedSoftware(bool software)
{
	gsForcedSoftware = software;
}

void sysPadUpdate(int32_t pad)
{
	if (gsPlugin.PADupdate)
		gsPlugin.PADupdate(pad);
}

void sysGsWaitForIdle()
{
	mtgsWaitForIdle();
}
