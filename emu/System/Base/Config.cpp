// The options record of the emulated machine.
#include "System/Base/Config.h"

#include <wx/filename.h>
#include <wx/tokenzr.h>

// Holds the options in force, resets inconsistent clamping options and compares option records.
// The flag unions compare as whole words, so a new bit in them takes part by itself, but a new
// plain field has to be added to its operator== by hand. Fix names turn into bits through the
// table below, where the index is the bit number.
QuarnConfig g_emuConfig;

const wchar_t* const gamefixNames[GamefixId_COUNT + 1] = {
	L"VuAddSub",
	L"VuClipFlag",
	L"FpuCompare",
	L"FpuMul",
	L"FpuNegDiv",
	L"XGKick",
	L"IpuWait",
	L"EETiming",
	L"SkipMpeg",
	L"OPHFlag",
	L"DMABusy",
	L"VIFFIFO",
	L"VIF1Stall",
	L"GIFReverse",
	L"FMVinSoftware",
	nullptr,
};

CpuSettings::CpuSettings()
{
	Recompiler.bitset = DefaultRecompiler;
	sseMXCSR = DefaultMxcsr;
	sseVUMXCSR = DefaultMxcsr;
}

void CpuSettings::Normalize()
{
	// Bits 0-5 are the sticky exception flags; 0x1F80 the six exception masks.
	sseMXCSR = (sseMXCSR & ~0x3Fu) | 0x1F80;
	sseVUMXCSR = (sseVUMXCSR & ~0x3Fu) | 0x1F80;

	RecompilerOptions& r = Recompiler;
	// Each clamping level needs the ones below it: full mode needs both overflow flags, extra
	// overflow needs plain overflow. All clear is valid; extra alone falls back to plain overflow.
	const bool fpuNested = r.fpuFullMode ? (r.fpuOverflow && r.fpuExtraOverflow)
	                                     : (!r.fpuExtraOverflow || r.fpuOverflow);
	if (!fpuNested)
	{
		r.fpuOverflow = 1;
		r.fpuExtraOverflow = 0;
		r.fpuFullMode = 0;
	}

	// vuUnderflow is not tested, so it survives a valid set and is cleared only by the fallback.
	const bool vuNested = r.vuSignOverflow ? (r.vuOverflow && r.vuExtraOverflow)
	                                       : (!r.vuExtraOverflow || r.vuOverflow);
	if (!vuNested)
	{
		r.vuOverflow = 1;
		r.vuExtraOverflow = 0;
		r.vuSignOverflow = 0;
		r.vuUnderflow = 0;
	}
}

bool CpuSettings::operator==(const CpuSettings& other) const
{
	return Recompiler.bitset == other.Recompiler.bitset && sseMXCSR == other.sseMXCSR && sseVUMXCSR == other.sseVUMXCSR;
}

bool GsSettings::operator==(const GsSettings& other) const
{
	return SynchronousMTGS == other.SynchronousMTGS && DisableOutput == other.DisableOutput &&
		VsyncQueueSize == other.VsyncQueueSize && FrameLimitEnable == other.FrameLimitEnable &&
		FrameSkipEnable == other.FrameSkipEnable && VsyncEnable == other.VsyncEnable &&
		ManagedVsync == other.ManagedVsync && DefaultRegionMode == other.DefaultRegionMode &&
		FramesToDraw == other.FramesToDraw && FramesToSkip == other.FramesToSkip &&
		LimitScalar == other.LimitScalar && FramerateNTSC == other.FramerateNTSC && FrameratePAL == other.FrameratePAL;
}

SpeedhackSettings::SpeedhackSettings()
	: bitset(DefaultBits), EECycleRate(0), VUCycleSteal(0)
{
}

bool SpeedhackSettings::operator==(const SpeedhackSettings& other) const
{
	return bitset == other.bitset && EECycleRate == other.EECycleRate && VUCycleSteal == other.VUCycleSteal;
}

void GamefixSettings::Set(GamefixId id, bool enabled)
{
	// The range check keeps the shift inside the defined fix bits.
	if (id < 0 || id >= GamefixId_COUNT)
		return;
	if (enabled)
		bitset |= 1u << id;
	else
		bitset &= ~(1u << id);
}

void GamefixSettings::SetFromList(const wxString& list)
{
	// Strtok mode yields no empty tokens: "VuAddSub,|XGKick" gives two names and sets bits 0 and
	// 5, 0x21. Unknown names are ignored and bits already set stay.
	wxStringTokenizer tokens(list, L",|", wxTOKEN_STRTOK);
	while (tokens.HasMoreTokens())
	{
		const wxString name = tokens.GetNextToken();
		for (int id = 0; id < GamefixId_COUNT; id++)
		{
			if (name.IsSameAs(gamefixNames[id], false))
			{
				Set(GamefixId(id));
				break;
			}
		}
	}
}

QuarnConfig::QuarnConfig()
	: bitset(DefaultBits)
{
}

bool QuarnConfig::operator==(const QuarnConfig& other) const
{
	// SameAs compares normalized paths, so two spellings of one path count as equal.
	return bitset == other.bitset && Cpu == other.Cpu && GS == other.GS && Speedhacks == other.Speedhacks &&
		Gamefixes == other.Gamefixes && Profiler == other.Profiler && Trace == other.Trace &&
		wxFileName(BiosFilename).SameAs(wxFileName(other.BiosFilename));
}
