// Patches and cheats: "patch" lines of ".pnach" files (loose or in a zip archive) and of the game
// database's patch blocks, parsed into two fixed tables and applied to guest memory once when the
// game starts (place 0) or at every vsync (place 1). Entries of size "extended" run a small code
// machine (conditional skips, serial writes, copies, pointer chains).
#pragma once

#include <wx/string.h>

#include <cstdint>

struct GameDbRecord;

enum PatchSizeType : uint32_t
{
	PatchByte = 1,
	PatchShort = 2,
	PatchWord = 3,
	PatchDouble = 4,
	PatchExtended = 5,
};

enum PatchCpu : uint32_t
{
	PatchCpuEe = 1,
	PatchCpuIop = 2,
};

struct PatchEntry
{
	uint32_t enabled;
	uint32_t sizeType;
	uint32_t cpu;
	int32_t place;
	uint32_t address;
	uint64_t data;
};

// State of the extended-code machine. The cheat table and the patch table have one each, so a
// two-line code never completes with an entry of the other table.
struct ExtendedCodeState
{
	uint32_t width;   // pointer writes: 0 byte, 1 halfword, 2 word
	uint32_t address;
	uint32_t pending; // 0, 0x3040, 0x3050, 0x4000, 0x5000, 0x6000, 0x6001
	uint32_t value;
	uint32_t count;
	uint32_t skip;    // following extended entries to pass over
};

constexpr int MaxCheats = 1024;
constexpr int MaxPatches = 512;
// A 0x5000 copy moves at most this many bytes per application (less than the 32 MB of EE RAM),
// so that no code can stall the core thread.
constexpr uint32_t PatchCopyLimit = 0x100000;

extern PatchEntry CheatTable[MaxCheats];
extern PatchEntry PatchTable[MaxPatches];
extern int cheatCount;
extern int patchCount;
extern ExtendedCodeState cheatExtendedState;
extern ExtendedCodeState patchExtendedState;

// Guest memory as the patches see it: EE virtual memory and IOP memory (tests substitute their own).
struct PatchMemory
{
	uint8_t (*eeRead8)(uint32_t);
	uint16_t (*eeRead16)(uint32_t);
	uint32_t (*eeRead32)(uint32_t);
	uint64_t (*eeRead64)(uint32_t);
	void (*eeWrite8)(uint32_t, uint8_t);
	void (*eeWrite16)(uint32_t, uint16_t);
	void (*eeWrite32)(uint32_t, uint32_t);
	void (*eeWrite64)(uint32_t, uint64_t);
	uint8_t (*iopRead8)(uint32_t);
	uint16_t (*iopRead16)(uint32_t);
	uint32_t (*iopRead32)(uint32_t);
	void (*iopWrite8)(uint32_t, uint8_t);
	void (*iopWrite16)(uint32_t, uint16_t);
	void (*iopWrite32)(uint32_t, uint32_t);
};
extern const PatchMemory patchGuestMemory;
extern const PatchMemory* patchMemory; // in use; patchGuestMemory by default

// Where the lines being parsed come from, for the error messages.
struct PatchLineSource
{
	wxString file;
	int line;
};

// Loads every ".pnach" file of folder whose name starts with the CRC (case ignored) into the cheat
// table; returns the entries added.
int Patch_LoadPnachFiles(const wxString& crc, const wxString& folder, const wxString& kind);
// The same for the members of a zip archive.
int Patch_LoadFromArchive(const wxString& crc, const wxString& archive);
// Empties the patch table and loads the record's "[patches = CRC]" block (or "[patches]").
int Patch_FromGameDbBlock(const wxString& crc, const GameDbRecord* record);

// One line of a ".pnach" file or archive member (cheat table), or of a game database block (patch
// table), with the command table of each.
void Patch_HandleCheatLine(const wxString& line, const PatchLineSource& source);
void Patch_HandlePatchLine(const wxString& line, const PatchLineSource& source);
// One "patch" value into the next slot of the table; false (logged) when it is refused.
bool Patch_ParseCheatLine(const wxString& value, const PatchLineSource& source);
bool Patch_ParsePatchLine(const wxString& value, const PatchLineSource& source);

void Patch_ApplyCheats(int place);
void Patch_ApplyPatches(int place);
void Patch_ApplyEntry(const PatchEntry& entry, ExtendedCodeState& state);
void Patch_ApplyExtended(const PatchEntry& entry, ExtendedCodeState& state);
