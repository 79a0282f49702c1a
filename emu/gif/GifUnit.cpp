// The GIF unit and its path arbiter.
#include "gif/GifUnit.h"

#include "gs/GsRegs.h"
#include "gs/MtgsThread.h"
#include "hw/EeHwRegisters.h"
#include "System/Base/Config.h"
#include "System/Base/FreezeStream.h"
#include "vu/VuRegisters.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

// Arbitrates the three GIF paths. SubmitPathData decides whether a path may take data, copies the
// bytes into its buffer and calls ProcessPaths. That loop parses packets from the active path,
// sends finished ones to the GS thread's ring and picks the next path between packets. The active
// path and the queue flags live in the GIF_STAT register itself, so the arbiter and the register
// cannot disagree. A pending SIGNAL stops the loop until gsWriteCsr clears it and calls
// ProcessPaths again.
GifUnit gifUnit;

namespace
{
constexpr uint32_t GsImrFinishMsk = 0x200;
}

namespace
{
// XGKICK's side of PATH1.
void vuCopyToPath1(const uint8_t* data, uint32_t bytes, bool streaming)
{
	// Only copies: neither GIF_STAT nor the arbiter is touched, so the bytes are not sent by this
	// call.
	gifUnit.paths[GifPath1].CopyData(data, bytes, streaming);
}

uint32_t vuSubmitPath1(uint32_t kind, const uint8_t* data, uint32_t bytes, bool streaming)
{
	// The hook passes the kind as a plain integer. It has to be a GifTransferKind value, because
	// its low two bits index paths[].
	return gifUnit.SubmitPathData(static_cast<GifTransferKind>(kind), data, bytes, streaming);
}
}

// gifStat points into the EE register block, so Stat() sees every change of the register at once.
GifUnit::GifUnit()
	: signalData{0, 0}
	, signalPending(false)
	, gifStat(&eeHwReg32(EeHwAddr::GifStat))
	, lastTransferKind(0)
{
	// The index given here must match the position in paths[]: SendPacket passes it to the ring to
	// name the buffer.
	for (uint32_t i = 0; i < 3; i++)
		paths[i].Init(i);
	vuGifPath1 = VuGifPath1{MeasureVuPacket, vuCopyToPath1, vuSubmitPath1};
}

// PSE, the reversed bus direction and a waiting SIGNAL each stop all three paths. The
// GIFReverseHack setting lifts only the direction test.
bool GifUnit::CanTransfer() const
{
	const uint32_t stat = Stat();
	if (stat & GifStat::Pse)
		return false;
	if ((stat & GifStat::Dir) && !g_emuConfig.Gamefixes.GIFReverseHack)
		return false;
	return !signalPending;
}

// A mask bit takes effect only between packets. With M3R set while PATH3 is inside IMAGE data this
// returns false, so the packet in flight can still finish.
bool GifUnit::IsPath3Masked() const
{
	const GifPathState s = paths[GifPath3].state;
	return (Stat() & (GifStat::M3r | GifStat::M3p)) && (s == GifPathIdle || s == GifPathWait);
}

// PATH3 can be interrupted only inside IMAGE data; PACKED and REGLIST data run on even with IMT
// set.
bool GifUnit::IsPath3ImageSlicing() const
{
	return (Stat() & GifStat::Imt) && paths[GifPath3].state == GifPathImage;
}

// If PATH3 already holds the GIF the mask is not asked; it counts only when the GIF is free.
bool CanDoPath3()
{
	const uint32_t apath = gifUnit.Apath();
	return (apath == 3 || (apath == 0 && !gifUnit.IsPath3Masked())) && gifUnit.CanTransfer();
}

bool gifPath1CanStart()
{
	const uint32_t apath = gifUnit.Apath();
	return (apath <= 1 || (apath == 3 && gifUnit.IsPath3ImageSlicing())) && gifUnit.CanTransfer();
}

bool gifPath2CanStart()
{
	const uint32_t apath = gifUnit.Apath();
	return (apath == 0 || apath == 2) && gifUnit.CanTransfer();
}

// Differs from gifPath2CanStart in one case: PATH3 holding the GIF inside IMAGE data that may be
// sliced.
bool gifPath2CanPreempt()
{
	const uint32_t apath = gifUnit.Apath();
	return (apath == 0 || apath == 2 || (apath == 3 && gifUnit.IsPath3ImageSlicing())) && gifUnit.CanTransfer();
}

void GifUnit::SendPacket(GifPath& path, const GsPacketInfo& packet)
{
	// This size is a marker, not a count, so it must be caught before the addition below: cast to
	// int32_t it would lower pendingBytes by one.
	if (packet.size == GsPacketMtvu)
	{
		mtgsThread.SendGifPacket(GsRingMtvuPath, 0, 0, path.index);
		return;
	}
	// Raised before the ring gets the packet; otherwise the GS thread could consume the bytes
	// before they were counted.
	path.pendingBytes += static_cast<int32_t>(packet.size);
	mtgsThread.SendGifPacket(GsRingGifPath, packet.offset, packet.size, path.index);
}

// The new record starts at readPos, right behind the bytes just sent, so no byte is handed over
// twice.
void GifUnit::FlushPartial(GifPath& path)
{
	SendPacket(path, path.packet);
	path.packet = GsPacketInfo{};
	path.packet.offset = path.readPos;
}

void GifUnit::FlushActivePath()
{
	const uint32_t apath = Apath();
	if (!apath)
		return;
	GifPath& path = paths[apath - 1];
	// A tag whose data is still being walked blocks the flush. PATH1 in VU1-thread mode is left
	// out because its packets go through its own queue.
	if (path.packet.size && !path.tag.active && !path.IsMtvuPath())
		FlushPartial(path);
}

// Returns how many bytes the path took. A refused transfer returns 0 with nothing copied, and the
// caller still has its data.
uint32_t GifUnit::SubmitPathData(GifTransferKind kind, const void* source, uint32_t size, bool streaming)
{
	const uint8_t* bytes = static_cast<const uint8_t*>(source);
	GifPath& path1 = paths[GifPath1];
	if (path1.IsMtvuPath())
	{
		if (kind == GifVuKick)
		{
			// In VU1-thread mode a kick goes straight into a queued packet and returns before
			// GIF_STAT, lastTransferKind or the arbiter are touched.
			path1.CopyData(bytes, size, streaming);
			path1.ConsumeAllIntoPacket();
			return size;
		}
		if (kind == GifVuThreadNotice)
		{
			// Counted even when the GIF is stopped, so the notice outlasts the stop.
			path1.vuThreadNotices++;
			if (CanTransfer())
				ProcessPaths(false, true);
			return 0;
		}
	}
	if (size == 0)
		return 0;
	lastTransferKind = kind;

	const uint32_t apath = Apath();
	switch (kind)
	{
		case GifVuKick:
			// A kick is not refused. With APATH 2, for example, P1Q is set and the data is copied
			// all the same; when the PATH2 packet ends, ChoosePath takes PATH1 first and clears
			// the flag.
			if (!gifPath1CanStart())
				*gifStat |= GifStat::P1q;
			break;
		case GifDirect:
			// DIRECT may enter while PATH3 is in IMAGE data that can be sliced; DIRECTHL below
			// must wait for PATH3 to give up the GIF.
			if (apath == 1 || (apath == 3 && !IsPath3ImageSlicing()) || !CanTransfer())
			{
				*gifStat |= GifStat::P2q;
				return 0;
			}
			break;
		case GifDirectHl:
			if (apath == 1 || apath == 3 || !CanTransfer())
			{
				*gifStat |= GifStat::P2q;
				return 0;
			}
			break;
		case GifPath3Dma:
			if (!CanDoPath3())
			{
				// P3Q marks a PATH3 that waits for another path or a stop. One held back by its
				// mask is refused without the flag.
				if (!IsPath3Masked())
					*gifStat |= GifStat::P3q;
				return 0;
			}
			break;
		case GifPath3Fifo:
			// Unlike DMA, a FIFO transfer is not turned away: the bytes are buffered below and
			// wait there.
			if (!CanDoPath3() && DiagConsoleEnabled)
				DiagConsole.PrintLine("Gif Unit - Path 3 FIFO transfer while !CanDoPath3()");
			break;
		default:
			break;
	}

	// The low two bits pick the path: 0x301 & 3 is 1, PATH2, and 0x502 & 3 is 2, PATH3.
	const uint32_t taken = paths[kind & 3].CopyData(bytes, size, streaming);
	const uint32_t dropped = ProcessPaths(kind == GifPath3Dma, false);
	// Bytes dropped behind a masked PATH3 packet are reported as not taken: 160 copied and 32
	// dropped gives 128. The min keeps the unsigned result from wrapping.
	return taken - std::min(dropped, taken);
}

bool GifUnit::ChoosePath(uint32_t& lastPath)
{
	// The index order is the priority, so PATH1 wins whenever it has work. A masked PATH3 is
	// passed over even with data waiting.
	for (uint32_t i = 0; i < 3; i++)
	{
		GifPath& path = paths[i];
		if (!path.HasWork() || (i == GifPath3 && IsPath3Masked()))
			continue;
		SetApath(i + 1);
		// PATH3 also clears IP3, since choosing it resumes a transfer that was interrupted.
		static const uint32_t cleared[3] = {GifStat::P1q, GifStat::P2q, GifStat::P3q | GifStat::Ip3};
		*gifStat &= ~cleared[i];
		lastPath = i;
		return true;
	}
	return false;
}

// Loops until the active path runs out of data or no path has work. The result is nonzero only for
// a caller that asks for PATH3's rewind.
uint32_t GifUnit::ProcessPaths(bool reportRewind, bool releaseWhenIdle)
{
	if (!CanTransfer())
	{
		if (DiagConsoleEnabled)
			DiagConsole.PrintLine("Gif Unit - Signal or PSE Set or Dir = GS to EE");
		return 0;
	}
	// With no active path this falls back to PATH1, so a pass that finds no work also takes the
	// release branch below.
	uint32_t lastPath = Apath() ? Apath() - 1 : 0;
	// Cleared first so that the count returned belongs to this pass alone.
	paths[GifPath3].rewindBytes = 0;
	*gifStat |= GifStat::Oph;

	// Lets PATH3 give way at most once per call.
	bool sliced = false;
	for (;;)
	{
		if (const uint32_t apath = Apath())
		{
			GifPath& path = paths[apath - 1];
			// A packet that is not done has run out of data or been stopped. Outside slicing its
			// path keeps APATH, so no other path can cut into the packet.
			const GsPacketInfo packet = path.ParseNextPacket();
			if (packet.done)
			{
				SendPacket(path, packet);
			}
			else if (apath == 3 && IsPath3ImageSlicing() && !signalPending && !sliced)
			{
				// Giving way is pointless when neither other path has anything to send; PATH3 then
				// keeps the GIF.
				if (paths[GifPath1].IsDone() && paths[GifPath2].IsDone())
					break;
				// Intermittent mode: PATH3 gives the GIF up inside its IMAGE data.
				sliced = true;
				SetApath(0);
				*gifStat |= GifStat::Ip3;
				if (path.packet.size > 16)
				{
					GsPacketInfo part = path.packet;
					// When a tag's data is unfinished, the last 16 bytes walked are held back and
					// readPos returns to them, so the tag is read again on resuming. A 176-byte
					// part sends 160.
					if (path.tag.active)
					{
						part.size -= 16;
						path.readPos -= 16;
					}
					SendPacket(path, part);
				}
				path.packet = GsPacketInfo{};
				path.packet.offset = path.readPos;
				path.tag.active = false;
			}
			else
			{
				break;
			}
		}
		// CanTransfer ruled out a waiting SIGNAL on entry, so this catches one that arrived during
		// the walk.
		if (!signalPending && ChoosePath(lastPath))
			continue;
		// Otherwise PATH2 or PATH3 stays in APATH after its last packet, and OPH stays set.
		if (releaseWhenIdle || lastPath == GifPath1)
		{
			SetApath(0);
			*gifStat &= ~GifStat::Oph;
		}
		break;
	}

	const GifPath& last = paths[lastPath];
	// Everything copied has been walked, so the unfinished packet's bytes go out now instead of
	// waiting for the rest.
	if (last.readPos == last.writePos)
		FlushActivePath();

	if ((gsReg32(GsRegCsr) & GsCsr::Finish) && !(gsReg32(GsRegImr) & GsImrFinishMsk))
		gsRaiseIrq();
	return reportRewind ? paths[GifPath3].rewindBytes : 0;
}

void GifUnit::Reset(bool soft)
{
	*gifStat = 0;
	eeHwReg32(EeHwAddr::GifCtrl) = 0;
	eeHwReg32(EeHwAddr::GifMode) = 0;
	signalData[0] = signalData[1] = 0;
	signalPending = false;
	// GIF_STAT is already zero here, so no path is active while the buffers are reset.
	for (GifPath& path : paths)
		path.Reset(soft);
	if (!soft)
		lastTransferKind = 0;
}

// Adds up tags and their data until a tag with EOP. A tag with 32 data bytes, then an EOP tag with
// 16, gives 48 + 32 = 80.
uint32_t GifUnit::MeasureVuPacket(const uint8_t* vuMemory, uint32_t addr)
{
	uint32_t sum = 0;
	for (;;)
	{
		uint8_t bytes[16];
		// Read byte by byte because a tag may straddle the end of memory: one at 0x3FF8 continues
		// at address 0.
		for (uint32_t i = 0; i < 16; i++)
			bytes[i] = vuMemory[(addr + i) & 0x3FFF];
		GifTagInfo tag;
		gifTagParse(tag, bytes, false);
		sum += tag.length + 16;
		// Also ends the loop when no tag has EOP, since each turn adds at least 16.
		if (sum > 0x3FFF)
		{
			if (DiagConsoleEnabled)
				DiagConsole.PrintLine("Gif Unit - GS packet size exceeded VU memory size!");
			return 0;
		}
		addr += tag.length + 16;
		if (tag.Eop())
			return sum;
	}
}

namespace
{
// A loaded path must describe a packet inside its buffer.
bool pathFieldsValid(const GifPathFields& f)
{
	// The order matters: packet.offset <= readPos must hold before the subtraction, which would
	// otherwise wrap and let a huge size pass.
	return f.writePos <= GifPathCapacity && f.readPos <= f.writePos && f.packet.offset <= f.readPos &&
		f.packet.size <= f.readPos - f.packet.offset && f.rewindBytes <= GifPathCapacity && f.index < 3 &&
		f.state <= GifPathWait && f.tag.nRegs <= 16 && f.tag.curReg < 16;
}

// The loaded fields of a path, each named when it is out of range (pathFieldsValid's rules).
void checkPathFields(const FreezeStream& stream, const GifPathFields& f, uint32_t index)
{
	stream.CheckField(f.index == index, "Gif Unit path number", f.index);
	stream.CheckField(f.writePos <= GifPathCapacity, "Gif Unit path write position", f.writePos);
	stream.CheckField(f.readPos <= f.writePos, "Gif Unit path read position", f.readPos);
	stream.CheckField(f.packet.offset <= f.readPos, "Gif Unit path packet offset", f.packet.offset);
	stream.CheckField(f.packet.size <= f.readPos - f.packet.offset, "Gif Unit path packet size", f.packet.size);
	stream.CheckField(f.rewindBytes <= GifPathCapacity, "Gif Unit path rewind size", f.rewindBytes);
	stream.CheckField(f.state <= GifPathWait, "Gif Unit path state", f.state);
	stream.CheckField(f.tag.nRegs <= 16, "Gif Unit path tag register count", f.tag.nRegs);
	stream.CheckField(f.tag.curReg < 16, "Gif Unit path tag register index", f.tag.curReg);
	stream.CheckField(pathFieldsValid(f), "Gif Unit path record", f.index);
}

// The saved image of a path's fields: every field at its place, the padding zero, and the two
// counts of bytes the GS thread still holds as 0 (the save waits until it holds none; a load
// clears them), so that a state loaded and saved again gives the same bytes.
void savedPathFields(const GifPath& path, uint8_t (&image)[sizeof(GifPathFields)])
{
	std::memset(image, 0, sizeof(image));
	const auto put = [&](size_t offset, const auto& field) { std::memcpy(image + offset, &field, sizeof(field)); };
	put(offsetof(GifPathFields, data), path.data);
	put(offsetof(GifPathFields, capacity), path.capacity);
	put(offsetof(GifPathFields, compactLimit), path.compactLimit);
	put(offsetof(GifPathFields, writePos), path.writePos);
	put(offsetof(GifPathFields, readPos), path.readPos);
	put(offsetof(GifPathFields, rewindBytes), path.rewindBytes);
	const size_t tag = offsetof(GifPathFields, tag);
	put(tag + offsetof(GifTagInfo, raw), path.tag.raw);
	put(tag + offsetof(GifTagInfo, nLoop), path.tag.nLoop);
	put(tag + offsetof(GifTagInfo, nRegs), path.tag.nRegs);
	put(tag + offsetof(GifTagInfo, curReg), path.tag.curReg);
	put(tag + offsetof(GifTagInfo, length), path.tag.length);
	put(tag + offsetof(GifTagInfo, cycles), path.tag.cycles);
	put(tag + offsetof(GifTagInfo, regs), path.tag.regs);
	put(tag + offsetof(GifTagInfo, hasAD), path.tag.hasAD);
	put(tag + offsetof(GifTagInfo, active), path.tag.active);
	const size_t packet = offsetof(GifPathFields, packet);
	put(packet + offsetof(GsPacketInfo, offset), path.packet.offset);
	put(packet + offsetof(GsPacketInfo, size), path.packet.size);
	put(packet + offsetof(GsPacketInfo, cycles), path.packet.cycles);
	put(packet + offsetof(GsPacketInfo, done), path.packet.done);
	put(offsetof(GifPathFields, index), path.index);
	put(offsetof(GifPathFields, state), path.state);
}
} // namespace

void GifUnit::Freeze(FreezeStream& stream)
{
	// The buffers and counters are shared with the GS thread, so it must have finished with them
	// before they are saved or replaced.
	mtgsThread.WaitForIdle(true);
	stream.FreezeTag("Gif Unit");

	uint8_t mtvu = paths[GifPath1].IsMtvuPath();
	// Kept to compare with the loaded flag. A difference is only reported; the running mode is not
	// changed.
	const uint8_t mtvuNow = mtvu;
	stream.Freeze(mtvu);
	if (stream.IsLoading() && mtvu != mtvuNow && DiagConsoleEnabled)
		DiagConsole.PrintWarning("gifUnit: MTVU Mode has switched between save/load state");
	stream.Freeze(*gifStat);
	// The flag is widened to a full word, giving a fixed 12-byte record. When saving, the lines
	// below write the same values back.
	uint32_t signal[3] = {signalData[0], signalData[1], signalPending};
	stream.FreezeBytes(signal, sizeof(signal));
	signalData[0] = signal[0];
	signalData[1] = signal[1];
	signalPending = signal[2] != 0;
	stream.Freeze(lastTransferKind);

	for (GifPath& path : paths)
	{
		stream.Freeze(path.vuThreadNotices);
		// Notices come only from the VU1 thread's PATH1, at most one per queued packet.
		if (stream.IsLoading() && (path.vuThreadNotices > 0x100000 || (path.index != GifPath1 && path.vuThreadNotices)))
		{
			const uint32_t notices = path.vuThreadNotices;
			// Zeroed before the check reports it, so the bad count does not stay in the path.
			path.vuThreadNotices = 0;
			stream.CheckField(false, "Gif Unit path notice count", notices);
		}
		GifPathFields& fields = path;
		if (stream.IsSaving())
		{
			// Compacting comes before the image is built because it moves the positions that the
			// image records.
			if (!path.IsMtvuPath())
				path.CompactBuffer();
			uint8_t image[sizeof(GifPathFields)];
			savedPathFields(path, image);
			stream.FreezeBytes(image, sizeof(image));
			stream.FreezeBytes(path.data, path.writePos);
			continue;
		}
		alignas(GifPathFields) uint8_t loaded[sizeof(GifPathFields)];
		stream.FreezeBytes(loaded, sizeof(loaded));
		GifPathFields copy;
		std::memcpy(static_cast<void*>(&copy), loaded, sizeof(loaded));
		// Checked in a copy, before the values replace the live fields and writePos sets how many
		// bytes are read into the buffer.
		checkPathFields(stream, copy, path.index);
		// The stored pointer belongs to the run that saved it, so this run's buffer is put back
		// after the copy. Capacity and limit likewise come from the constants.
		uint8_t* live = path.data;
		std::memcpy(static_cast<void*>(&fields), loaded, sizeof(loaded));
		path.data = live;
		path.capacity = GifPathCapacity;
		path.compactLimit = GifPathCompactLimit;
		path.pendingBytes = 0;
		path.packet.extraBytes = 0;
		stream.FreezeBytes(path.data, path.writePos);
	}
	// A save compacts the buffers: their space markers are consumed before anything else runs, so
	// a load's zero pendingBytes stays true.
	if (stream.IsSaving())
		mtgsThread.WaitForIdle(false);
}
