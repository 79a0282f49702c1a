// The built-in memory-card component: eight card slots (two ports, four multitap positions
// each) kept as files in the memory-card folder.
#pragma once

#include "Utilities/SafeArray.h"

#include <cstdint>
#include <cstdio>
#include <string>

enum : uint32_t
{
	McdPageSize = 528,                   // 512 data bytes + 16 spare bytes
	McdEraseBlockSize = McdPageSize * 16,
	McdBlocksPer8Mb = 1024,
	McdCard8MbSize = McdEraseBlockSize * McdBlocksPer8Mb,  // 8,650,752 bytes
	McdPsxCardSize = 131072,             // 1024 frames of 128 bytes
	McdComponentKind = 8,
};

struct McdSizeInfo
{
	uint16_t SectorSize;
	uint16_t EraseBlockSizeInSectors;
	uint32_t McdSizeInSectors;
	uint8_t Xor;                         // XOR of the eight bytes before it
};

// Operation table (30 slots, empty ones null) followed by the component's own state.
struct McdComponent
{
	void (*OpenAll)(McdComponent* self, const void* params);
	void (*CloseAll)(McdComponent* self);
	void* unusedSlots2[13];
	bool (*IsPresent)(McdComponent* self, uint32_t port, uint32_t slot);
	void (*GetSizeInfo)(McdComponent* self, uint32_t port, uint32_t slot, McdSizeInfo* info);
	bool (*IsPsx)(McdComponent* self, uint32_t port, uint32_t slot);
	bool (*Read)(McdComponent* self, uint32_t port, uint32_t slot, uint8_t* dest, uint32_t adr, int size);
	bool (*Save)(McdComponent* self, uint32_t port, uint32_t slot, const uint8_t* src, uint32_t adr, int size);
	bool (*EraseBlock)(McdComponent* self, uint32_t port, uint32_t slot, uint32_t adr);
	uint64_t (*GetChecksum)(McdComponent* self, uint32_t port, uint32_t slot);
	void* unusedSlots22[8];
};
static_assert(sizeof(McdComponent) == 30 * sizeof(void*), "the operation table has 30 slots");

struct McdComponentVersion
{
	uint16_t v[4];
	uint32_t build;
};

// The component library record the plugin manager takes.
struct McdLibraryApi
{
	const char* (*GetName)();
	const McdComponentVersion* (*GetVersion)();
	bool (*Test)(uint32_t kind);
	McdComponent* (*NewComponentInstance)(uint32_t kind);
	void (*DeleteComponentInstance)(McdComponent* component);
	void (*SetSettingsFolder)(const char* folder);
	void (*SetLogFolder)(const char* folder);
};
const McdLibraryApi& fileMcdLibraryApi();

// One card file.
struct FileMcdCard
{
	std::FILE* file = nullptr;
	std::string path;
	uint32_t headerSize = 0;  // bytes before card address 0
	uint64_t length = 0;      // file length in bytes
};

struct FileMcdComponent : McdComponent
{
	FileMcdCard cards[8];
	uint8_t eraseBlock[McdEraseBlockSize];
	SafeArray<uint8_t> work;
	uint64_t runningValue[8];
	bool isPsx[8];
	uint32_t chkAddr;

	FileMcdComponent();
	~FileMcdComponent();
};

// Slot index 0-7 of (port 0-1, multitap slot 0-3).
int mcdSlotIndex(uint32_t port, uint32_t slot);
int mcdSlotToPort(int index);
int mcdSlotToTapIndex(int index);
std::string mcdDefaultFileName(int index);

// Creates a card of sizeMb megabytes of 0xFF (sizeMb x 128 erase blocks).
bool fileMcdCreateCard(const std::string& path, uint32_t sizeMb);
// Checks a new card file name for the folder; the message says why not (or that it is fine).
bool mcdCheckNewFileName(const std::string& name, const std::string& folder, std::string& message);

