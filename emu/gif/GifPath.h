// GIF tags and the three GIF path buffers: each path copies raw GIF data into its own buffer, walks
// the tags to find where each GS packet ends (watching a few A+D register writes on the way), and
// yields finished packets as (offset, size) records. The GS thread reads the bytes straight out of
// the buffer, so the buffer is shared memory and its space is managed around what that thread
// may still read.
#pragma once

#include "Utilities/Locks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

// The GIF register codes of a tag's REGS field that the walk looks at.
enum : uint8_t
{
	GifRegAd = 14,
};

enum GifFlg : uint32_t
{
	GifFlgPacked = 0,
	GifFlgReglist = 1,
	GifFlgImage = 2,
};

// A parsed 128-bit GIF tag.
struct GifTagInfo
{
	uint8_t raw[16];  // as read, FLG 3 rewritten to 2
	uint32_t nLoop;
	uint32_t nRegs;   // NREG with 0 read as 16 (PACKED, REGLIST); 0 for IMAGE
	uint32_t curReg;  // register within the current loop of the A+D walk
	uint32_t length;  // data bytes after the tag
	uint32_t cycles;  // cost estimate, kept in savestates only
	uint8_t regs[16]; // register codes of a PACKED tag
	bool hasAD;
	bool active;      // header taken, data still being walked

	uint32_t Flg() const { return raw[7] >> 2 & 3; }
	bool Eop() const { return raw[1] & 0x80; }
};
static_assert(sizeof(GifTagInfo) == 56 && offsetof(GifTagInfo, regs) == 36, "");

// One GS packet inside a path buffer.
struct GsPacketInfo
{
	uint32_t offset;      // 0xFFFFFFFF in a space marker
	uint32_t size;        // 0xFFFFFFFF in the record that announces a VU1-thread packet
	uint32_t cycles;
	uint32_t extraBytes;  // released with the packet by the GS thread (VU1-thread mode)
	bool done;
};
static_assert(sizeof(GsPacketInfo) == 20, "");

constexpr uint32_t GsPacketNoOffset = 0xFFFFFFFF;
constexpr uint32_t GsPacketMtvu = 0xFFFFFFFF;

enum GifPathState : uint32_t
{
	GifPathIdle = 0,
	GifPathPacked,
	GifPathReglist,
	GifPathImage,
	GifPathWait,  // PATH3 ended a packet while it held the GIF
};

// The saved part of a path: the fields a savestate stores as they lie.
struct GifPathFields
{
	std::atomic<int32_t> pendingBytes;  // handed to the GS thread, not yet consumed by it
	uint8_t* data;
	uint32_t capacity;
	uint32_t compactLimit;  // no tag is parsed beyond this read position; the buffer is compacted first
	uint32_t writePos;
	uint32_t readPos;
	uint32_t rewindBytes;   // PATH3: bytes dropped behind a packet that ended while PATH3 was masked
	GifTagInfo tag;
	GsPacketInfo packet;
	uint32_t index;         // 0 PATH1, 1 PATH2, 2 PATH3
	GifPathState state;
};
static_assert(sizeof(void*) != 4 || sizeof(GifPathFields) == 112, "");
static_assert(offsetof(GifPathFields, tag) == 7 * sizeof(uint32_t) || sizeof(void*) != 4, "");

constexpr uint32_t GifPathCapacity = 0x900000;
constexpr uint32_t GifPathCompactLimit = 0x7FFC00;

class GifPath : public GifPathFields
{
public:
	GifPath();
	~GifPath();
	GifPath(const GifPath&) = delete;
	GifPath& operator=(const GifPath&) = delete;

	void Init(uint32_t pathIndex);
	void Reset(bool soft);

	GsPacketInfo ParseNextPacket();
	void CompactBuffer();
	// Makes room for n bytes at writePos (new data stays below what the GS thread may still read);
	// returns the bytes that fit, fewer than n only when a packet fills the whole buffer.
	uint32_t MakeRoom(uint32_t n);
	// MakeRoom, then the copy to writePos; writePos moves on. Returns the bytes copied.
	uint32_t CopyData(const uint8_t* source, uint32_t size, bool streaming);

	// VU1-thread side of PATH1.
	void ConsumeAllIntoPacket();
	void QueueMtvuPacket();
	// GS-thread side of PATH1 in VU1-thread mode.
	GsPacketInfo PeekMtvuPacket();
	void ReleaseMtvuPacket();
	uint32_t GetQueuedMtvuPacketsLocked();

	bool IsMtvuPath() const;
	bool IsDone() const;
	// Data not yet walked, or a tag taken and not finished.
	bool HasWork() const;

	uint32_t vuThreadNotices = 0;
	Threading::Mutex queueMutex;
	std::deque<GsPacketInfo> gsPackQueue;

private:
	void WaitForGs();
	void SnoopAd(const uint8_t* quadword, bool& stopAfter);
	void ClearPacket();

	bool bufferFullLogged = false;
};

// Fills a tag record from 16 tag bytes; regs and hasAD only when expand is set.
void gifTagParse(GifTagInfo& tag, const uint8_t* bytes, bool expand);
