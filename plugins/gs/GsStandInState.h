// The GS stand-in's state record, which is also its freeze block: tests read the registers, the
// vsync count and local memory from a saved block.
#pragma once

#include <cstdint>

namespace GsStandIn
{
constexpr uint32_t Magic = 0x31534751;          // "QGS1"
constexpr uint32_t LocalMemoryBytes = 4u << 20;  // 4 MB of GS local memory

// Local memory is kept linear, not in the GS's page and block arrangement: a buffer at word
// address base (block pointer * 64, frame pointer * 2048) with width w pixels keeps pixel (x, y)
// at word base + y * w + x for 32- and 24-bit formats, at half-word 2 * base + y * w + x for
// 16-bit formats. Uploads, downloads and the display read the same arrangement.
struct State
{
	uint32_t magic;
	uint32_t vsyncs;
	uint32_t csr;
	uint32_t q;            // Q of the last PACKED ST
	uint64_t regs[256];    // general registers by address, as last written
	uint8_t mem[LocalMemoryBytes];
};
}
