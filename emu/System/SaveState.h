// Savestates as one flat byte stream: the freezer that walks the whole machine in one fixed order
// and either appends every block to a buffer (StateSaver) or copies the buffer back over the
// blocks (StateLoader). Section tags of 32 bytes are the only markers.
#pragma once

#include "System/Base/FreezeStream.h"

#include "Utilities/Exceptions.h"
#include "Utilities/SafeArray.h"

#include <cstdint>


// The current savestate version: major 0x9A0A, minor 0.
constexpr uint32_t SavestateVersion = 0x9A0A0000;

// A section of the core state: a unit's freeze routine, which writes its own tag.
struct StateSection
{
	const char* name;
	void (*freeze)(FreezeStream& freezer);
};

class StateFreezer : public FreezeStream
{
public:
	explicit StateFreezer(SafeArray<uint8_t>& buffer) : m_buffer(buffer) {}

	virtual StateFreezer& FreezeEverything();
	virtual StateFreezer& FreezeMemoryBlocks();
	virtual StateFreezer& FreezeBiosInfo();
	virtual StateFreezer& FreezeCoreState();
	virtual StateFreezer& FreezePluginStates();
	virtual void FreezeMem(void* data, int size) = 0;

	void FreezeBytes(void* data, size_t size) override { FreezeMem(data, int(size)); }
	// The tag, or on load a check of it (Exception::SaveStateLoadError naming the expected tag).
	void FreezeTag(const char* tag) override;
	void SectionTag(const char* name) { FreezeTag(name); }
	bool IsLoadingFlag() const { return !IsSaving(); }
	// Room for size bytes at the position, made by someone else's code in the buffer.
	void PrepareBlock(int size);

	int GetPosition() const { return m_position; }
	void Advance(int size) { m_position += size; }
	SafeArray<uint8_t>& GetBuffer() { return m_buffer; }

	uint32_t version = SavestateVersion;

protected:
	SafeArray<uint8_t>& m_buffer;
	int m_position = 0;
};

class StateSaver : public StateFreezer
{
public:
	using StateFreezer::StateFreezer;
	StateFreezer& FreezeEverything() override;
	void FreezeMem(void* data, int size) override;
	bool IsSaving() const override { return true; }
	void PrepareBuffer();
};

class StateLoader : public StateFreezer
{
public:
	using StateFreezer::StateFreezer;
	void FreezeMem(void* data, int size) override;
	bool IsSaving() const override { return false; }
};

// The sections after "EE-Subsystems" and "IOP-Subsystems", in stream order; a unit adds its line.
extern const StateSection eeSubsystemSections[];
extern const StateSection iopSubsystemSections[];

// A saver grows its buffer by this much before the memory blocks: the EE and IOP memories and
// registers (the VU memories follow).
constexpr int StateMemoryBlocksSize = 35799040;
