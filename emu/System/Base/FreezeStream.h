// A byte-stream savestate freezer: one routine per unit serves both directions. Saving appends the
// bytes; loading reads them back in the same order. Section tags are 32 bytes, zero padded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FreezeStream
{
public:
	virtual ~FreezeStream() = default;

	virtual bool IsSaving() const = 0;
	bool IsLoading() const { return !IsSaving(); }

	// Saves or loads size bytes at data.
	virtual void FreezeBytes(void* data, size_t size) = 0;

	template <typename T>
	void Freeze(T& value)
	{
		FreezeBytes(&value, sizeof(value));
	}

	// Writes the tag, or reads one and throws Exception::BadStream when it is not this tag.
	virtual void FreezeTag(const char* tag);

	// On load, refuses the state when a loaded field is out of range: Exception::SaveStateLoadError
	// "Savestate is damaged: WHAT 0x... out of range.", WHAT naming the section and the field.
	void CheckField(bool inRange, const char* what, uint64_t value) const;

	// A freeze the user did not ask for (the copy a load keeps to undo itself) logs no progress.
	void SetQuiet(bool on) { quiet = on; }
	bool IsQuiet() const { return quiet; }

	static constexpr size_t TagSize = 32;

private:
	bool quiet = false;
};

// Freezer over a growable byte buffer.
class FreezeBuffer : public FreezeStream
{
public:
	// Saving into an empty buffer.
	FreezeBuffer();
	// Loading from bytes (copied).
	explicit FreezeBuffer(const std::vector<uint8_t>& bytes);

	bool IsSaving() const override { return saving; }
	// Reading past the end throws Exception::EndOfStream.
	void FreezeBytes(void* data, size_t size) override;

	const std::vector<uint8_t>& Bytes() const { return buffer; }
	size_t Position() const { return position; }

private:
	std::vector<uint8_t> buffer;
	size_t position = 0;
	bool saving;
};
