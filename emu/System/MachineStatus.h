// The machine's figures the front end shows, read without the units' headers.
#pragma once

#include <wx/string.h>

#include <cstdint>

// The CPU time the GS and VU1 threads have used (as Threading::qnThread::GetCpuTime).
uint64_t sysGsThreadCpuTime();
uint64_t sysVu1ThreadCpuTime();
// The GS SMODE2 register: bit 0 interlaced, bit 1 frame (not field) mode.
uint64_t sysGsSmode2();
// The GS video mode (0 NTSC, 1 PAL).
uint32_t sysGsVideoMode();
// Both as the core thread published them at its last vsync (by the call below, on that thread);
// any thread may read them.
void sysPublishVsyncStatus();

// The EE reached the booted ELF's entry point; a fast boot still waits for the BIOS's ELF loader.
bool sysEeElfEntrySeen();
bool sysEeFastBootPending();

// What runs: the booted ELF's CRC (0 when none), the disc's serial (empty when unknown) and the
// game key, read together under the drive's lock on them.
struct SysBootIdentity
{
	uint32_t ElfCrc;
	wxString DiscSerial;
	wxString GameKey;
};
SysBootIdentity sysBootIdentity();
