// GIF tags and the path buffers shared with the GS thread.
#include "gif/GifPath.h"
#include "vif/Vif.h"

#include "gif/GifUnit.h"
#include "gs/GsRegs.h"
#include "gs/MtgsThread.h"
#include "hw/EeHwRegisters.h"
#include "System/Base/Config.h"

#include "Utilities/Console.h"
#include "Utilities/Locks.h"
#include "Utilities/MemcpyFast.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
// A+D register addresses the walk watches.
enum : uint8_t
{
	GsBitbltbuf = 0x50,
	GsTrxreg = 0x52,
	GsTrxdir = 0x53,
	GsSignal = 0x60,
	GsFinish = 0x61,
	GsLabel = 0x62,
};

uint64_t load64(const uint8_t* p)
{
	uint64_t v;
	std::memcpy(&v, p, sizeof(v));
	return v;
}

// Copies with non-temporal stores from 2048 bytes on (the GS thread reads the data, not this
// thread); 32-byte blocks, a last 16-byte unit alone.
void streamingCopy(uint8_t* dest, const uint8_t* src, uint32_t size)
{
	// Streaming stores fault on a destination that is not 16-byte aligned, so such copies go
	// through memcpy.
	if (size < 2048 || (reinterpret_cast<uintptr_t>(dest) & 15))
	{
		std::memcpy(dest, src, size);
		return;
	}
	uint32_t i = 0;
	for (; i + 32 <= size; i += 32)
	{
		_mm_prefetch(reinterpret_cast<const char*>(src + i + 256), _MM_HINT_NTA);
		const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
		const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
		_mm_stream_si128(reinterpret_cast<__m128i*>(dest + i), a);
		_mm_stream_si128(reinterpret_cast<__m128i*>(dest + i + 16), b);
	}
	// Streaming stores are weakly ordered. The fence puts them ahead of any later store that tells
	// the GS thread about the data.
	_mm_sfence();
	if (i < size)
		std::memcpy(dest + i, src + i, size - i);
}
}

void gifTagParse(GifTagInfo& tag, const uint8_t* bytes, bool expand)
{
	std::memcpy(tag.raw, bytes, sizeof(tag.raw));
	if (tag.Flg() == 3)
		tag.raw[7] &= ~(1u << 2);  // FLG 3 behaves as IMAGE: stored as 2
	tag.nLoop = (bytes[0] | bytes[1] << 8) & 0x7FFF;
	tag.hasAD = false;
	tag.active = true;
	tag.curReg = 0;
	// NREG 0 stands for 16: (0 - 1) & 15 is 15, plus 1 is 16. An NREG of 3 stays 3.
	const uint32_t nreg = ((uint32_t(tag.raw[7] >> 4) - 1) & 15) + 1;
	switch (tag.Flg())
	{
		case GifFlgPacked:
		{
			tag.nRegs = nreg;
			tag.length = tag.nLoop * nreg * 16;
			tag.cycles = tag.nLoop * nreg * 32;
			// Without expand the register list is not filled in and hasAD stays false.
			if (!expand)
				break;
			const uint64_t regs = load64(bytes + 8);
			std::memset(tag.regs, 0, sizeof(tag.regs));
			for (uint32_t i = 0; i < nreg; i++)
			{
				tag.regs[i] = (regs >> (4 * i)) & 15;
				tag.hasAD |= tag.regs[i] == GifRegAd;
			}
			break;
		}
		case GifFlgReglist:
			tag.nRegs = nreg;
			// REGLIST packs two registers into a quadword and rounds up: NLOOP 3 with NREG 3 is 9
			// registers, 5 quadwords, 80 bytes.
			tag.length = ((tag.nLoop * nreg + 1) >> 1) * 16;
			tag.cycles = tag.length * 4;
			break;
		default:
			tag.nRegs = 0;
			tag.length = tag.nLoop * 16;
			tag.cycles = tag.nLoop * 64;
			break;
	}
}

GifPath::GifPath()
{
	pendingBytes = 0;
	data = nullptr;
	capacity = compactLimit = writePos = readPos = rewindBytes = 0;
	tag = GifTagInfo{};
	packet = GsPacketInfo{};
	index = 0;
	state = GifPathIdle;
}

GifPath::~GifPath()
{
	std::free(data);
}

void GifPath::Init(uint32_t pathIndex)
{
	index = pathIndex;
	capacity = GifPathCapacity;
	compactLimit = GifPathCompactLimit;
	// A repeated Init keeps the buffer and only resets the path.
	if (!data)
		data = static_cast<uint8_t*>(std::aligned_alloc(16, capacity));
	Reset(false);
}

void GifPath::Reset(bool soft)
{
	state = GifPathIdle;
	// A soft reset ends the state only. Buffered bytes, the current tag and queued packets stay.
	if (soft)
		return;
	vuThreadNotices = 0;
	{
		Threading::ScopedMutexLock lock(queueMutex);
		gsPackQueue.clear();
	}
	writePos = readPos = 0;
	pendingBytes = 0;
	tag = GifTagInfo{};
	packet = GsPacketInfo{};
}

bool GifPath::IsMtvuPath() const
{
	return index == GifPath1 && g_emuConfig.Cpu.Recompiler.UseMicroVU1 && g_emuConfig.Speedhacks.vuThread;
}

bool GifPath::IsDone() const
{
	// With the VU thread running PATH1, notices and not buffer positions tell whether work is
	// left.
	if (IsMtvuPath())
		return vuThreadNotices == 0;
	return readPos == writePos && (state == GifPathIdle || state == GifPathWait);
}

bool GifPath::HasWork() const
{
	if (IsMtvuPath())
		return vuThreadNotices > 0;
	// A path stopped inside a tag has work even with an empty buffer, since the rest of its packet
	// is still to come.
	return readPos < writePos || state == GifPathPacked || state == GifPathReglist || state == GifPathImage;
}

void GifPath::ClearPacket()
{
	packet = GsPacketInfo{};
	// The packet starts at the walk position, and the walk then raises size and readPos together.
	// CompactBuffer relies on this to find the packet's start as readPos - packet.size.
	packet.offset = readPos;
}

void GifPath::WaitForGs()
{
	// Without a GS thread nothing reads the buffer: waiting would never end.
	if (!mtgsIsOpen())
		return;
	mtgsThread.WaitForIdle(false, true, IsMtvuPath());
}

void GifPath::SnoopAd(const uint8_t* quadword, bool& stopAfter)
{
	const uint64_t v = load64(quadword);
	const uint32_t low = static_cast<uint32_t>(v);
	const uint32_t mask = static_cast<uint32_t>(v >> 32);
	// Byte 8 of an A+D quadword is the register address and the low 64 bits are the data.
	// BITBLTBUF and TRXREG are kept because a later TRXDIR needs them to size a download.
	switch (quadword[8])
	{
		case GsBitbltbuf:
			vif1State.gsBitbltbuf = v;
			break;
		case GsTrxreg:
			vif1State.gsTrxreg = v;
			break;
		case GsTrxdir:
		{
			// Only direction 1, GS memory to host, makes data for the EE to read.
			if ((v & 3) != 1)
				break;
			const uint32_t rrw = vif1State.gsTrxreg & 0xFFF;
			const uint32_t rrh = (vif1State.gsTrxreg >> 32) & 0xFFF;
			const uint32_t spsm = (vif1State.gsBitbltbuf >> 24) & 0x3F;
			static const uint32_t bitsPerPixel[4] = {32, 24, 16, 8};
			uint32_t bpp = 32;
			// The low three bits of SPSM pick the depth: 0x13 gives 3, so 8 bits.
			if ((spsm & 7) < 4)
				bpp = bitsPerPixel[spsm & 7];
			else
				Console.PrintError("Illegal format for GS upload: SPSM=0%02o", spsm);
			// Bits divided by 128 give quadwords: 64 x 64 pixels at 32 bits are 131072 bits, or
			// 1024 quadwords.
			vif1State.gsDownloadQwc = (rrw * rrh * bpp) >> 7;
			break;
		}
		case GsSignal:
		{
			uint32_t& csr = gsReg32(GsRegCsr);
			if (!(csr & GsCsr::Signal))
			{
				uint32_t& sigId = gsReg32(GsRegSiglblid);
				// Only bits set in the mask change: ID 0x1234 with data and mask 0x00FF becomes
				// 0x12FF.
				sigId = (sigId & ~mask) | (low & mask);
				if (!(gsReg32(GsRegImr) & GsImr::SigMsk))
					gsRaiseIrq();
				csr |= GsCsr::Signal;
			}
			else if (!gifUnit.signalPending)
			{
				// The earlier SIGNAL is still unacknowledged, so this one is set aside and the
				// walk stops behind it.
				gifUnit.signalPending = true;
				gifUnit.signalData[0] = low;
				gifUnit.signalData[1] = mask;
				stopAfter = true;
			}
			break;
		}
		case GsFinish:
			gsReg32(GsRegCsr) |= GsCsr::Finish;
			break;
		case GsLabel:
		{
			uint32_t& label = gsReg32(GsRegSiglblid + 4);
			label = (label & ~mask) | (low & mask);
			break;
		}
	}
}

GsPacketInfo GifPath::ParseNextPacket()
{
	// A notice stands for a packet of the VU thread, so the result has no offset or size and this
	// buffer is not walked.
	if (vuThreadNotices > 0)
	{
		vuThreadNotices--;
		return GsPacketInfo{0, GsPacketMtvu, 0, 0, true};
	}
	for (;;)
	{
		if (!tag.active)
		{
			// The packet so far is returned with done unset. The member keeps it, so the next call
			// carries on from there.
			if (writePos - readPos < 16)
				return packet;
			if (readPos > compactLimit)
				CompactBuffer();
			gifTagParse(tag, data + readPos, true);
			state = static_cast<GifPathState>(tag.Flg() + 1);
			// A tag without A+D is consumed only whole: a length of 160 needs 176 bytes in the
			// buffer. Until then readPos stays put and the tag is parsed again on the next call.
			if (!tag.hasAD && writePos - readPos < 16 + tag.length)
			{
				tag.active = false;
				return packet;
			}
			packet.size += 16;
			readPos += 16;
			packet.cycles += tag.cycles + 2;
			if (!tag.hasAD)
			{
				packet.size += tag.length;
				readPos += tag.length;
			}
		}
		if (tag.hasAD)
		{
			// A+D tags go one quadword at a time, since each may have side effects. curReg and
			// nLoop keep the place when the data runs out.
			while (tag.nLoop > 0)
			{
				if (writePos - readPos < 16)
					return packet;
				bool stopAfter = false;
				if (tag.regs[tag.curReg] == GifRegAd && !IsMtvuPath())
					SnoopAd(data + readPos, stopAfter);
				packet.size += 16;
				readPos += 16;
				if (++tag.curReg >= tag.nRegs)
				{
					tag.curReg = 0;
					tag.nLoop--;
				}
				// A SIGNAL in the packet's very last quadword needs no early return, because the
				// packet ends there anyway.
				if (stopAfter && !(tag.nLoop == 0 && tag.Eop()))
					return packet;
			}
		}
		tag.active = false;
		if (!tag.Eop())
			continue;

		GsPacketInfo finished = packet;
		finished.done = true;
		rewindBytes = 0;
		ClearPacket();
		if (gifUnit.Apath() == 3)
		{
			state = GifPathWait;
			// With PATH3 masked, the bytes behind the finished packet are taken back out of the
			// buffer and counted in rewindBytes.
			if ((gifUnit.Stat() & (GifStat::M3r | GifStat::M3p)) && writePos > readPos)
			{
				rewindBytes = writePos - readPos;
				writePos = readPos;
			}
		}
		else
		{
			state = GifPathIdle;
		}
		return finished;
	}
}

void GifPath::CompactBuffer()
{
	// The unfinished packet and the unwalked bytes move to the front: writePos 1000, readPos 900
	// and packet.size 300 give sent 600 and keep 400. With writePos 1500, keep is 900 and overlaps
	// its source by 300, which calls for memmove.
	const uint32_t sent = readPos - packet.size;
	const uint32_t keep = writePos - sent;
	const uint32_t overlap = keep > sent ? keep - sent : 0;
	// The GS thread may still read the last pendingBytes before sent: wait until the region about
	// to be overwritten is free.
	while (static_cast<int64_t>(sent) - packet.extraBytes - pendingBytes.load() < static_cast<int64_t>(keep - overlap))
	{
		if (!mtgsIsOpen())
			break;
		WaitForGs();
	}
	if (sent < compactLimit)
	{
		// The GS thread releases the unused tail in ring order, so the free-space test sees the old
		// data as in use until it has passed every packet queued before now.
		const uint32_t marker = compactLimit - sent;
		// An MTVU path carries the marker in its packet, and QueueMtvuPacket adds it to
		// pendingBytes later. Other paths count it before sending, so the GS thread cannot release
		// bytes not yet counted.
		if (IsMtvuPath())
		{
			packet.extraBytes += marker;
		}
		else
		{
			pendingBytes += static_cast<int32_t>(marker);
			mtgsThread.SendGifPacket(GsRingGifPath, GsPacketNoOffset, marker, index);
		}
	}
	if (overlap)
		std::memmove(data, data + sent, keep);
	else
		fastMemCopy(data, data + sent, keep);
	writePos -= sent;
	packet.offset = 0;
	readPos = packet.size;
}

uint32_t GifPath::MakeRoom(uint32_t n)
{
	auto spaceWait = [this, n]() {
		for (;;)
		{
			// A negative result means bytes in use reach back below compactLimit from before the
			// last move: readPos 1000 with 5000 pending gives -4000, so the last 4000 bytes under
			// the limit must not be overwritten yet.
			const int64_t freeBytes =
				static_cast<int64_t>(readPos) - packet.size - packet.extraBytes - pendingBytes.load();
			if (!(freeBytes < 0 && compactLimit + freeBytes <= static_cast<int64_t>(writePos) + n))
				return;
			if (!mtgsIsOpen())
				return;
			WaitForGs();
		}
	};
	if (writePos + n > capacity)
		CompactBuffer();
	spaceWait();
	if (writePos + n > capacity && !tag.active && packet.size > 0 && gifUnit.Apath() == index + 1)
	{
		// A packet that never ends would fill the buffer: hand its walked part over now.
		gifUnit.FlushActivePath();
		CompactBuffer();
		spaceWait();
	}
	if (writePos + n <= capacity)
		return n;
	if (!bufferFullLogged)
		Console.PrintError("Gif Unit - PATH%u buffer full: %u bytes dropped", index + 1, writePos + n - capacity);
	bufferFullLogged = true;
	return capacity - writePos;
}

uint32_t GifPath::CopyData(const uint8_t* source, uint32_t size, bool streaming)
{
	// MakeRoom may move the buffer's contents, so writePos is valid only after it. It can return
	// less than size when the buffer is full.
	const uint32_t n = MakeRoom(size);
	if (streaming)
		streamingCopy(data + writePos, source, n);
	else
		fastMemCopy(data + writePos, source, n);
	writePos += n;
	return n;
}

void GifPath::ConsumeAllIntoPacket()
{
	if (readPos > compactLimit)
		CompactBuffer();
	// The bytes join the packet without a walk, so no tag is parsed and no A+D write takes effect
	// here.
	packet.size += writePos - readPos;
	readPos = writePos;
}

void GifPath::QueueMtvuPacket()
{
	{
		Threading::ScopedMutexLock lock(queueMutex);
		// The bytes are counted before the packet can be seen in the queue, so its release cannot
		// come first.
		pendingBytes += static_cast<int32_t>(packet.size + packet.extraBytes);
		gsPackQueue.push_back(packet);
	}
	ClearPacket();
}

GsPacketInfo GifPath::PeekMtvuPacket()
{
	Threading::ScopedMutexLock lock(queueMutex);
	if (gsPackQueue.empty())
	{
		Console.PrintError("MTVU: Expected gsPackQueue to have elements!");
		return GsPacketInfo{};
	}
	// The caller gets a copy. The entry stays in front until ReleaseMtvuPacket removes it.
	return gsPackQueue.front();
}

void GifPath::ReleaseMtvuPacket()
{
	Threading::ScopedMutexLock lock(queueMutex);
	if (!gsPackQueue.empty())
		gsPackQueue.pop_front();
}

uint32_t GifPath::GetQueuedMtvuPacketsLocked()
{
	Threading::ScopedMutexLock lock(queueMutex);
	return static_cast<uint32_t>(gsPackQueue.size());
}
