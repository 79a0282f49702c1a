// MXCSR words of generated code and the probe of the bits the host implements.
#include "emitter/x86cpu.h"
#include "emitter/x86instructions.h"

#include "Utilities/VirtualMemory.h"

#include <cstring>
#include <xmmintrin.h>

// Holds the MXCSR words for generated code and finds out which MXCSR bits the CPU implements. The
// probe should run first, because the other functions clear bits by the mask it stores, and
// loading an unimplemented bit into MXCSR raises a fault.
MxcsrWord fpuMxcsr{MxcsrDefault};
MxcsrWord vuMxcsr{MxcsrDefault};
uint32_t mxcsrMask = MxcsrDefaultMask;

namespace
{
alignas(4096) uint8_t probeCodePage[4096];
alignas(16) uint8_t probeSaveArea[512];
thread_local bool probeTlsWritable = false;
}

MxcsrWord& MxcsrWord::ApplyReserveMask()
{
	bitmask &= mxcsrMask;
	return *this;
}

// Leaves x86EmitPtr inside the probe page, which is no longer writable, so the cursor must be set
// again before more code is emitted.
void HostCpuInfo::ProbeMxcsrMask()
{
	if (!(Features & FeatureSse))
		return;
	mxcsrMask = (Features & FeatureSse2) ? 0xFFFF : MxcsrDefaultMask;

	probeTlsWritable = true;

	HostVm::Protect(probeCodePage, sizeof(probeCodePage), PageAccess_ReadWrite());
	x86EmitPtr = probeCodePage;
	// FXSAVE [probeSaveArea]; RET
	x86Write8(0x0F);
	x86Write8(0xAE);
	x86EmitModRmAddress(0, X86Indirect::FromPointer(probeSaveArea));
	x86Ret();
	HostVm::Protect(probeCodePage, sizeof(probeCodePage), PageAccess_ReadExec());

	std::memset(probeSaveArea, 0, sizeof(probeSaveArea));
	reinterpret_cast<void (*)()>(probeCodePage)();

	uint32_t implemented;
	// FXSAVE puts the CPU's mask at byte 28; zero means none is reported, and the fallback chosen
	// above stays.
	std::memcpy(&implemented, probeSaveArea + 28, 4);
	if (implemented != 0)
		mxcsrMask = implemented;
}

uint32_t x86GetEeRoundMode()
{
	return fpuMxcsr.GetRoundMode();
}

const wchar_t* x86RoundModeName(uint32_t mode)
{
	switch (mode)
	{
		case 0: return L"Nearest";
		case 1: return L"NegativeInfinity";
		case 2: return L"PositiveInfinity";
		case 3: return L"Chop";
		default: return L"Invalid";
	}
}

void x86SetMxcsrState(MxcsrWord eeFpu, MxcsrWord vu)
{
	fpuMxcsr.bitmask = eeFpu.bitmask & mxcsrMask;
	vuMxcsr.bitmask = vu.bitmask & mxcsrMask;
	// Only the FPU word is loaded into the host register; the VU word is just stored.
	_mm_setcsr(fpuMxcsr.bitmask);
}
