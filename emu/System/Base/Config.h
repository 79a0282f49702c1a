// The options record of the emulated machine: CPU and recompiler switches, the FPU and VU MXCSR
// words, the GS and frame-rate settings, speed hacks, game fixes, profiler and trace filters and
// the BIOS file. g_emuConfig is the instance in force; the settings layer of the front end loads
// and saves the record (QuarnConfig::LoadSave lives with the INI access layer).
#pragma once

#include "Utilities/FixedInt.h"


#include <cstdint>

class IniAccessor;

struct CpuSettings
{
	union RecompilerOptions
	{
		uint32_t bitset;
		struct
		{
			uint32_t EnableEE : 1;
			uint32_t EnableIOP : 1;
			uint32_t EnableVU0 : 1;
			uint32_t EnableVU1 : 1;
			uint32_t UseMicroVU0 : 1;
			uint32_t UseMicroVU1 : 1;
			uint32_t vuOverflow : 1;
			uint32_t vuExtraOverflow : 1;
			uint32_t vuSignOverflow : 1;
			uint32_t vuUnderflow : 1;
			uint32_t fpuOverflow : 1;
			uint32_t fpuExtraOverflow : 1;
			uint32_t fpuFullMode : 1;
			uint32_t StackFrameChecks : 1;
			uint32_t PreBlockCheckEE : 1;
			uint32_t PreBlockCheckIOP : 1;
			uint32_t EnableEECache : 1;
		};
	};
	static_assert(sizeof(RecompilerOptions) == 4, "one 32-bit word");

	static constexpr uint32_t DefaultRecompiler = 0x47F;
	// All exception masks, denormals-are-zero and flush-to-zero, rounding toward zero.
	static constexpr uint32_t DefaultMxcsr = 0xFFC0;

	RecompilerOptions Recompiler;
	uint32_t sseMXCSR;    // loaded for EE FPU code
	uint32_t sseVUMXCSR;  // loaded for VU code

	CpuSettings();
	// Exception masks set and status bits cleared in both words; FPU and VU clamping made to nest.
	void Normalize();
	bool operator==(const CpuSettings& other) const;
	bool operator!=(const CpuSettings& other) const { return !(*this == other); }
};

struct GsSettings
{
	bool SynchronousMTGS = false;
	bool DisableOutput = false;
	int32_t VsyncQueueSize = 2;

	bool FrameLimitEnable = true;
	bool FrameSkipEnable = false;
	bool VsyncEnable = false;
	bool ManagedVsync = false;

	// 0 "ntsc", 1 "pal".
	int32_t DefaultRegionMode = 0;

	int32_t FramesToDraw = 2;
	int32_t FramesToSkip = 2;

	Fixed100 LimitScalar = Fixed100::FromRaw(100);
	Fixed100 FramerateNTSC = Fixed100::FromRaw(DefaultFramerateNtsc);
	Fixed100 FrameratePAL = Fixed100::FromRaw(DefaultFrameratePal);

	static constexpr int32_t DefaultFramerateNtsc = 5994;
	static constexpr int32_t DefaultFrameratePal = 5000;

	bool operator==(const GsSettings& other) const;
	bool operator!=(const GsSettings& other) const { return !(*this == other); }
};

struct SpeedhackSettings
{
	union
	{
		uint32_t bitset;
		struct
		{
			uint32_t fastCDVD : 1;
			uint32_t IntcStat : 1;   // INTC_STAT polling reads move the clock to the next event
			uint32_t WaitLoop : 1;
			uint32_t vuFlagHack : 1;
			uint32_t vuThread : 1;   // VU1 on its own thread (with UseMicroVU1)
		};
	};
	uint8_t EECycleRate;
	uint8_t VUCycleSteal;

	static constexpr uint32_t DefaultBits = 0x0E;

	SpeedhackSettings();
	bool operator==(const SpeedhackSettings& other) const;
	bool operator!=(const SpeedhackSettings& other) const { return !(*this == other); }
};

// Game fix ids: the bit of each fix in the game-fix word.
enum GamefixId
{
	Fix_VuAddSub,
	Fix_VuClipFlag,
	Fix_FpuCompare,
	Fix_FpuMul,
	Fix_FpuNegDiv,
	Fix_XGKick,
	Fix_IpuWait,
	Fix_EETiming,
	Fix_SkipMpeg,
	Fix_OPHFlag,
	Fix_DMABusy,
	Fix_VIFFIFO,
	Fix_VIF1Stall,
	Fix_GIFReverse,
	Fix_FMVinSoftware,
	GamefixId_COUNT
};

// Names of the fixes, index = id, ended by a null pointer.
extern const wchar_t* const gamefixNames[GamefixId_COUNT + 1];

struct GamefixSettings
{
	union
	{
		uint32_t bitset;
		struct
		{
			uint32_t VuAddSubHack : 1;
			uint32_t VuClipFlagHack : 1;
			uint32_t FpuCompareHack : 1;
			uint32_t FpuMulHack : 1;
			uint32_t FpuNegDivHack : 1;
			uint32_t XgKickHack : 1;
			uint32_t IPUWaitHack : 1;    // toSPR transfers complete after 8 cycles
			uint32_t EETimingHack : 1;   // every scheduled source fires 8 cycles after arming
			uint32_t SkipMPEGHack : 1;
			uint32_t OPHFlagHack : 1;    // GIF_STAT reads cycle the OPH/APATH bits
			uint32_t DMABusyHack : 1;    // writes to a running channel's registers are dropped
			uint32_t VIFFIFOHack : 1;    // VIF1_MADR reads include the pending quadwords
			uint32_t VIF1StallHack : 1;
			uint32_t GIFReverseHack : 1;
			uint32_t FMVinSoftwareHack : 1;
		};
	};

	GamefixSettings() : bitset(0) {}
	bool Get(GamefixId id) const { return (bitset >> id) & 1; }
	void Set(GamefixId id, bool enabled = true);
	// The command-line form: names cut at "," and "|", matched without case; each match is set.
	void SetFromList(const wxString& list);
	bool operator==(const GamefixSettings& other) const { return bitset == other.bitset; }
	bool operator!=(const GamefixSettings& other) const { return bitset != other.bitset; }
};

struct ProfilerSettings
{
	union
	{
		uint32_t bitset;
		struct
		{
			uint32_t Enabled : 1;
			uint32_t RecBlocks_EE : 1;
			uint32_t RecBlocks_IOP : 1;
			uint32_t RecBlocks_VU0 : 1;
			uint32_t RecBlocks_VU1 : 1;
		};
	};

	ProfilerSettings() : bitset(0xFFFFFFFEu) {}
	bool operator==(const ProfilerSettings& other) const { return bitset == other.bitset; }
	bool operator!=(const ProfilerSettings& other) const { return bitset != other.bitset; }
};

struct TraceLogSettings
{
	uint8_t Enabled = 0;     // master switch
	uint32_t EEbitset = 0;   // bit 0 EE logs, 1 Disasm, 2 Registers, 3 Events
	uint32_t IOPbitset = 0;  // the same for the IOP

	bool operator==(const TraceLogSettings& other) const
	{
		return Enabled == other.Enabled && EEbitset == other.EEbitset && IOPbitset == other.IOPbitset;
	}
	bool operator!=(const TraceLogSettings& other) const { return !(*this == other); }
};

struct QuarnConfig
{
	union
	{
		uint32_t bitset;
		struct
		{
			uint32_t CdvdVerboseReads : 1;
			uint32_t CdvdDumpBlocks : 1;
			uint32_t EnablePatches : 1;
			uint32_t EnableCheats : 1;
			uint32_t EnableWideScreenPatches : 1;
			uint32_t FastBoot : 1;         // not stored: set by the boot commands, read at EE reset
			uint32_t BackupSavestate : 1;
			uint32_t McdEnableEjection : 1;
			uint32_t MultitapPort0_Enabled : 1;
			uint32_t MultitapPort1_Enabled : 1;
			uint32_t ConsoleToStdio : 1;
			uint32_t HostFs : 1;
		};
	};

	CpuSettings Cpu;
	GsSettings GS;
	SpeedhackSettings Speedhacks;
	GamefixSettings Gamefixes;
	ProfilerSettings Profiler;
	TraceLogSettings Trace;
	// Full path of the BIOS image, filled when the settings are applied; not stored.
	wxString BiosFilename;

	static constexpr uint32_t DefaultBits = 0xC4;

	QuarnConfig();
	QuarnConfig(const QuarnConfig& src) = default;
	QuarnConfig& operator=(const QuarnConfig& src) = default;

	// Reads or writes the whole record in the VM settings file's "EmuCore" group.
	void LoadSave(IniAccessor& ini);
	bool IsMultitapEnabled(uint32_t port) const { return port == 0 ? MultitapPort0_Enabled : MultitapPort1_Enabled; }

	bool operator==(const QuarnConfig& other) const;
	bool operator!=(const QuarnConfig& other) const { return !(*this == other); }
};

// The options in force, read by every emulation unit; replaced only while the core thread is
// stopped.
extern QuarnConfig g_emuConfig;

