// The application's run-time services besides the QuarnApp operations: the per-vsync GUI work's
// state (managed vsync, the renderer switch), the frame limiter's mode and the current disc image.
#pragma once

#include "System/Base/Config.h"

#include "Utilities/Exceptions.h"

#include <wx/string.h>

#include <cstdint>

class SysCpuProviderPack;

// The last vsync state the managed-vsync rule handed to the GS plugin (starts at 1).
extern uint8_t managedVsyncState;
// The renderer switch the GS thread passes to the GS plugin when it opens it.
extern uint8_t renderSwitchFlag;

// Stores the path as the current disc image (and refreshes the main frame's CDVD items).
void setCurrentDiscImage(const wxString& path);
// Switches the GS renderer with the GS plugin's state kept across the switch.
void toggleGsRenderer();
// The main frame's CDVD source items follow the settings; installed by the main frame.
extern void (*mainFrameUpdateCdvdSrcSelection)();

// The managed-vsync rule for one tick at the given rate (tests drive it).
void managedVsyncTick(double rate);
// The software renderer around full-motion video, once per vsync while the "FMVinSoftware" fix is
// on: the IPU's start flag switches it on, 60,000,000 EE cycles without a VDEC switch it back.
void fmvRendererTick();
// A PAD library's key (a Windows virtual-key code) as the toolkit's key code; a key the toolkit
// has no code for keeps its raw code.
int32_t padKeyToWxKeyCode(int32_t vk);

// What the CPU provider pack could reserve: each recompiler's failure (null: reserved) and which
// VU recompilers exist to fall back on.
struct RecompilerFailures
{
	const Exception::RuntimeError* Ee = nullptr;
	const Exception::RuntimeError* Iop = nullptr;
	const Exception::RuntimeError* MicroVu[2] = {};
	const Exception::RuntimeError* SuperVu[2] = {};
	bool MicroVuExists[2] = {};
	bool SuperVuExists[2] = {};
};
// The failures the pack kept.
RecompilerFailures recompilerFailuresOf(const SysCpuProviderPack& pack);
// Every recompiler the options ask for that failed, as "* <name>\n\t<error>\n\n" in the order EE,
// IOP, microVU0, microVU1, SuperVU0, SuperVU1, each switched off in the options (a VU falls back
// to the other VU recompiler when that one exists); empty when none failed.
wxString recompilerFailureList(const RecompilerFailures& failures, CpuSettings::RecompilerOptions& rec);
