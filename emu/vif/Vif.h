// The two VIF units: per-unit state, the VIF register blocks (in the EE hardware register image),
// the command set, the transfer loop of their DMA channels (0 and 1) and the VIF1 MFIFO drain.
#pragma once

#include "memory/vtlb.h"

#include "Utilities/CallConv.h"

#include <cstddef>
#include <cstdint>

class FreezeStream;

struct VifUnitState
{
	uint32_t row[4];          // R0-R3 (STROW; UNPACK masks and modes)
	uint32_t col[4];          // C0-C3 (STCOL)
	uint32_t index;           // STROW/STCOL register, MPG byte address, UNPACK write address
	uint32_t count;           // words the current command still expects
	uint32_t unpackCmd;       // command byte of the UNPACK being decoded
	uint32_t unpackAligned;   // bit 0 of wordsLeft when the UNPACK's rows were made (V2-32/V3-32 w)
	uint32_t cmd;             // command in progress (top byte of its word); 0: a command word is due
	uint32_t pass;            // 0: the handler has not taken the command word; 1: taking data
	uint32_t cycleCount;      // UNPACK write-cycle counter
	uint32_t unpackUnsigned;  // UNPACK bit 14
	uint32_t irqPending;      // an i-bit command was taken and its interrupt not yet raised
	uint32_t chainDone;       // the DMA chain has reached its end
	uint8_t stalled;          // CHCR.STR when the unit stopped taking words
	uint32_t stallReason;     // 1 VU, GIF or DMA rhythm; 2 stop, error or i-bit (FBRST.STC releases)
	uint8_t waitingForVu;
	uint64_t gsBitbltbuf;     // VIF1: last BITBLTBUF seen on a GIF path
	uint64_t gsTrxreg;        // VIF1: last TRXREG
	uint32_t gsDownloadQwc;   // VIF1: quadwords still to read back from the GS
	uint8_t partialQword;     // the last transfer stopped inside a quadword
	uint32_t partialWords;    // words of that quadword already taken
	uint32_t wordsLeft;       // words left in the current call of the transfer loop
	uint8_t dmaFlags;         // bit 0 a block is being transferred; bit 4 (MFIFO) the ring was empty
	uint8_t dmaMode;          // 0 to memory (GS download), 1 normal, 2 chain
	uint8_t progQueued;
	int32_t progAddress;      // bytes, or -1 to continue at the VU's program counter
	uint32_t heldWords;       // words of a packet stopped by an i-bit kept in the partial buffer
	                          // for FBRST.STC (0 in older states)
};
static_assert(sizeof(VifUnitState) == 128, "saved as 128 bytes");
static_assert(offsetof(VifUnitState, index) == 32 && offsetof(VifUnitState, unpackUnsigned) == 60,
	"the VU1 thread copies 29 bytes from index on");
static_assert(offsetof(VifUnitState, gsBitbltbuf) == 84 && offsetof(VifUnitState, progAddress) == 120, "");

extern VifUnitState vif0State;
extern VifUnitState vif1State;
// The cycle accumulators: the cost of the current step, the delay of the next event.
extern uint32_t vif0TransferCycles;
extern uint32_t vif1TransferCycles;

namespace VifDmaFlags
{
constexpr uint8_t Block = 1u << 0;
constexpr uint8_t RingEmpty = 1u << 4;
}

// VIF register offsets from the unit's block (0x10003800 VIF0, 0x10003C00 VIF1).
enum VifReg : uint32_t
{
	VifStat = 0x00,
	VifFbrst = 0x10,
	VifErr = 0x20,
	VifMark = 0x30,
	VifCycle = 0x40,
	VifMode = 0x50,
	VifNum = 0x60,
	VifMask = 0x70,
	VifCode = 0x80,
	VifItops = 0x90,
	VifBase = 0xA0,
	VifOfst = 0xB0,
	VifTops = 0xC0,
	VifItop = 0xD0,
	VifTop = 0xE0,
	VifPath3Mask = 0xF0,
};

namespace VifStatBits
{
constexpr uint32_t Vps = 3u << 0;
constexpr uint32_t Vew = 1u << 2;
constexpr uint32_t Vgw = 1u << 3;
constexpr uint32_t Mrk = 1u << 6;
constexpr uint32_t Dbf = 1u << 7;
constexpr uint32_t Vss = 1u << 8;
constexpr uint32_t Vfs = 1u << 9;
constexpr uint32_t Vis = 1u << 10;
constexpr uint32_t Int = 1u << 11;
constexpr uint32_t Er0 = 1u << 12;
constexpr uint32_t Er1 = 1u << 13;
constexpr uint32_t Fdr = 1u << 23;
constexpr uint32_t FqcShift = 24;
constexpr uint32_t Fqc = 0x1Fu << FqcShift;
}

// The EE side's state and registers of a unit (its block in the EE hardware register image), on
// every thread.
VifUnitState& vifState(int unit);
uint32_t& vifReg(int unit, VifReg reg);
uint32_t& vifCycles(int unit);

// A unit's state and register block for code that runs on either side of the VU1 thread (the
// UNPACK rows): the EE side's (vifEeSide), or the VU1 thread's copies of VIF1's
// (Vu1Ring::VifCopies). The caller names which.
struct VifSide
{
	int unit;
	VifUnitState& state;
	uint32_t* regs;  // laid out as the register block: 16-byte slots
	uint32_t& Reg(VifReg reg) const { return regs[(reg & 0xFF) / 4]; }
};
VifSide vifEeSide(int unit);
void vifSetFqc(int unit, uint32_t qwc);

// --- Commands -------------------------------------------------------------------------------------

// A command handler: (pass, current word) -> words taken; 0 stalls the unit on this word.
typedef uint32_t (*VifCommandHandler)(int pass, const uint32_t* data);
extern const VifCommandHandler* const vif0Commands;
extern const VifCommandHandler* const vif1Commands;

void vifFlush(int unit);
void vifStartQueued(int unit);
void vifQueueProgram(int unit, int32_t address);
void vifResumeAfterVu(int unit);
void vifStall(int unit, uint32_t reason);

// --- UNPACK (the data phase writes VU data memory) ---------------------------------------------------

// CL and WL of a CYCLE value. WL 0 counts as 256, so every CL is below it: a filling write.
struct VifCycleLengths
{
	uint32_t cl, wl;
};
inline VifCycleLengths vifCycleLengths(uint32_t cycle)
{
	const uint32_t wl = (cycle >> 8) & 0xFF;
	return {cycle & 0xFF, wl ? wl : 256};
}
// Elements of data an UNPACK of n rows reads: CL per cycle of WL rows when filling.
inline uint32_t vifUnpackElements(uint32_t n, VifCycleLengths c)
{
	return c.cl < c.wl ? (n / c.wl) * c.cl + (n % c.wl < c.cl ? n % c.wl : c.cl) : n;
}
// V2-32 and V3-32 rows whose w is 0 rather than the data's: every V2-32 row when aligned is set,
// and the V3-32 rows of the elements whose index parity differs from it.
inline bool vifUnpackClearsW(uint32_t format, uint32_t aligned, uint32_t element)
{
	return format == 4 ? aligned != 0 : format == 8 && (element & 1) != (aligned & 1);
}

uint32_t vif0Unpack(int pass, const uint32_t* data);
uint32_t vif1Unpack(int pass, const uint32_t* data);
// The decode (pass 0), the data phase (pass 1; returns the words taken) and the interpreted rows.
void vif0UnpackSetup();
void vif1UnpackSetup();
uint32_t vif0UnpackTransfer(const uint32_t* data);
uint32_t vif1UnpackTransfer(const uint32_t* data);
void vifUnpackRows(const VifSide& side, const uint8_t* src);
// The VU data memory row at addr (wrapped: VU0 4 KB, VU1 16 KB).
uint8_t* vuDataRowPointer(int unit, uint32_t addr);

// MASK expanded for the MODE 0 writers, entry 4r + f for cycle row r and field f: the data mask
// (ones where the field takes the unpacked value), the keep mask (ones where memory stays) and
// the fill values (ROW or COL where the field takes one). One set per unit: VIF0 and VIF1 can
// unpack on different threads.
struct VifExpandedMask
{
	alignas(16) uint32_t data[16];
	alignas(16) uint32_t keep[16];
	alignas(16) uint32_t fill[16];
};
extern VifExpandedMask vifExpandedMasks[2];
void vifExpandMask(int unit, const VifUnitState& state, uint32_t mask);
// The unit's partial-data buffer: cleared by the unit reset; frozen with the unit.
struct VifPartialData
{
	alignas(16) uint8_t buffer[4096 + 16];  // 16 bytes of slack for 16-byte loads
	uint32_t bytes;
	uint32_t unit;
};
extern VifPartialData vifPartial[2];

// --- DMA, interrupts, MFIFO, FIFO windows -------------------------------------------------------------

bool vifTransfer(int unit, uint32_t words, const uint32_t* data);
// FBRST.STC: the words a stop on an i-bit kept from the channel's block run, as FIFO words do.
void vifRunHeldWords(int unit);
void vif0DmaStart();
void vif1DmaStart();
void vif0Interrupt();
void vif1Interrupt();
void vif0VuFinished();
void vif1VuFinished();
void vif0ClearState();
void vif1ClearState();
void vif0Freeze(FreezeStream& stream);
void vif1Freeze(FreezeStream& stream);
void vif0FifoWrite(const mem128_t* data);
void vif1FifoWrite(const mem128_t* data);

void vif1MfifoTransfer(uint32_t count);
void vif1MfifoInterrupt();

// --- The VIF unpack compiler (x86/vif) ----------------------------------------------------------------

// The MODE 0 writers of the interpreted rows, which the compiler generates: one element into one
// row. Per unit, index unsigned flag x 128 + mask flag x 64 + format x 4 + cycle row; the size-0
// formats have no writer.
typedef void(QN_FASTCALL* VifInterpWriter)(uint8_t* dest, const uint8_t* src);
extern VifInterpWriter vifInterpWriters[2][256];
inline VifInterpWriter vifInterpWriter(int unit, bool isUnsigned, bool masked, uint32_t format, uint32_t cycleRow)
{
	return vifInterpWriters[unit][(isUnsigned ? 128 : 0) + (masked ? 64 : 0) + format * 4 + cycleRow];
}

// The compiler as the units call it; it installs itself at start-up (every program of the machine
// links it).
struct VifUnpackCompiler
{
	// Generates the MODE 0 writers; once, at the first EE hardware reset.
	void (*MakeWriters)() = nullptr;
	// The unit reset's part: the partial-data buffer emptied, then the compiled blocks dropped.
	void (*ResetUnit)(int unit) = nullptr;
	// A complete UNPACK through its compiled block; false when the interpreted rows must run.
	bool (*RunCompiled)(const VifSide& side, const uint8_t* data) = nullptr;
};
extern VifUnpackCompiler vifUnpackCompiler;
