// Shared helpers of the IPU tests: register access through the EE memory map, stream feeding
// through the input FIFO port and draining through the output FIFO port.
#pragma once

#include "../hw/EeHwTestSupport.h"

#include "hw/EeHwRegisters.h"
#include "ipu/Ipu.h"
#include "memory/vtlb.h"
#include "System/Base/FreezeStream.h"
#include "Utilities/Exceptions.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace ipvtest
{
constexpr uint32_t Cmd = 0x10002000, Ctrl = 0x10002010, Bp = 0x10002020, Top = 0x10002030;

// The zig-zag and alternate scans: natural (raster) position of each scan index.
inline constexpr uint8_t zigzag[64] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41,
	34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52,
	45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
inline constexpr uint8_t alternate[64] = {0, 8, 16, 24, 1, 9, 2, 10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3, 11,
	4, 12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5, 13, 6, 14, 21, 29, 36, 44, 52, 60, 37, 45, 53, 61,
	22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

inline bool IpuIrqRaised() { return eeHwReg32(EeHwAddr::IntcStat) & 0x100; }
inline void ClearIpuIrq() { eeHwReg32(EeHwAddr::IntcStat) &= ~0x100u; }
inline bool Busy() { return eehwtest::Read32(Ctrl) & 0x80000000u; }

// Writes one quadword of stream bytes (padded with zeros) to the input FIFO port.
inline void FeedQuadword(const uint8_t* bytes, size_t n)
{
	mem128_t q = {};
	for (size_t i = 0; i < n && i < 16; i++)
		q.ub[i] = bytes[i];
	vtlbMemWrite128(0x10007010, &q);
}

// Saves the IPU's savestate section and loads it back; false when the load refuses it.
inline bool IpuStateReloads()
{
	FreezeBuffer save;
	ipuFreeze(save);
	FreezeBuffer load(save.Bytes());
	try
	{
		ipuFreeze(load);
	}
	catch (const Exception::BaseException&)
	{
		return false;
	}
	return true;
}

// Runs a command over a stream: feeds the input FIFO as it has room (`chunk` quadwords at a
// time), drains the output after every step and returns the output bytes; eachStep (when set)
// runs after every step.
inline std::vector<uint8_t> RunCommand(uint32_t command, const std::vector<uint8_t>& stream, size_t& consumed,
	size_t chunk = 8, const std::function<void()>& eachStep = nullptr)
{
	std::vector<uint8_t> out;
	eehwtest::Write32(Cmd, command);
	for (int guard = 0; guard < 5000; guard++)
	{
		for (size_t k = 0; k < chunk && ipuBitBuffer.ifc < 8 && consumed < stream.size(); k++, consumed += 16)
			FeedQuadword(stream.data() + consumed, stream.size() - consumed);
		const uint32_t ctrl = eehwtest::Read32(Ctrl);
		for (uint32_t n = (eehwtest::Read32(Ctrl) >> 4) & 0xf; n; n--)
		{
			mem128_t q;
			vtlbMemRead128(0x10007000, &q);
			out.insert(out.end(), q.ub, q.ub + 16);
		}
		if (eachStep)
			eachStep();
		if (!(ctrl & 0x80000000u) && !((eehwtest::Read32(Ctrl) >> 4) & 0xf))
			break;
		if ((ctrl & 0x80000000u) && consumed >= stream.size() && ipuBitBuffer.ifc == 0 && !((ctrl >> 4) & 0xf))
		{
			// Out of input: pad with zeros so a command waiting for look-ahead bits ends.
			const uint8_t zeros[16] = {};
			FeedQuadword(zeros, 16);
		}
	}
	return out;
}
}
