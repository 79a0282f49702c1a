// The GIF unit: the arbiter of its three paths (PATH1 VU1 XGKICK, PATH2 VIF1 DIRECT/DIRECTHL,
// PATH3 GIF DMA or GIF FIFO). Producers hand data to SubmitPathData; the arbiter walks the active
// path packet by packet, hands finished packets to the GS thread's ring and switches paths at
// packet boundaries (PATH1 > PATH2 > PATH3), honouring PATH3 masking, intermittent-mode slicing of
// PATH3 IMAGE data, the temporary stop (PSE), the bus direction and a SIGNAL waiting for the CPU.
#pragma once

#include "gif/GifPath.h"

#include <cstdint>

class FreezeStream;

// GIF_STAT bits.
namespace GifStat
{
constexpr uint32_t M3r = 1u << 0;
constexpr uint32_t M3p = 1u << 1;
constexpr uint32_t Imt = 1u << 2;
constexpr uint32_t Pse = 1u << 3;
constexpr uint32_t Ip3 = 1u << 5;
constexpr uint32_t P3q = 1u << 6;
constexpr uint32_t P2q = 1u << 7;
constexpr uint32_t P1q = 1u << 8;
constexpr uint32_t Oph = 1u << 9;
constexpr uint32_t ApathShift = 10;
constexpr uint32_t Apath = 3u << ApathShift;
constexpr uint32_t Dir = 1u << 12;
constexpr uint32_t FqcShift = 24;
constexpr uint32_t Fqc = 0x1Fu << FqcShift;
}

// Submission kinds; the low two bits are the path index.
enum GifTransferKind : uint32_t
{
	GifVuKick = 0x100,
	GifVuThreadNotice = 0x200,
	GifDirect = 0x301,
	GifDirectHl = 0x401,
	GifPath3Dma = 0x502,
	GifPath3Fifo = 0x602,
};

enum : uint32_t
{
	GifPath1 = 0,
	GifPath2 = 1,
	GifPath3 = 2,
};

class GifUnit
{
public:
	GifUnit();

	GifPath paths[3];
	uint32_t signalData[2];  // the A+D value of a SIGNAL that arrived while CSR.SIGNAL was set
	bool signalPending;      // such a SIGNAL waits; no data moves meanwhile
	uint32_t* gifStat;
	uint32_t lastTransferKind;

	uint32_t Stat() const { return *gifStat; }
	uint32_t Apath() const { return (*gifStat >> GifStat::ApathShift) & 3; }
	void SetApath(uint32_t apath) { *gifStat = (*gifStat & ~GifStat::Apath) | (apath << GifStat::ApathShift); }

	bool CanTransfer() const;
	bool IsPath3Masked() const;
	bool IsPath3ImageSlicing() const;

	uint32_t SubmitPathData(GifTransferKind kind, const void* source, uint32_t size, bool streaming);
	uint32_t ProcessPaths(bool reportRewind, bool releaseWhenIdle);
	void FlushActivePath();
	void Reset(bool soft);
	void Freeze(FreezeStream& stream);

	// Byte size of the GS packet at addr in VU1 memory (16 KB, addresses wrap); 0 when it runs
	// past 16,383 bytes.
	static uint32_t MeasureVuPacket(const uint8_t* vuMemory, uint32_t addr);

private:
	// Hands a packet to the GS ring; pendingBytes is raised first.
	void SendPacket(GifPath& path, const GsPacketInfo& packet);
	// Hands the walked part of the active path's packet over now and starts a new one at readPos.
	void FlushPartial(GifPath& path);
	bool ChoosePath(uint32_t& lastPath);
	bool Stopped() const;
};

extern GifUnit gifUnit;

bool CanDoPath3();
bool gifPath1CanStart();
bool gifPath2CanStart();
bool gifPath2CanPreempt();
