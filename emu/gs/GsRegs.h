// The GS privileged registers: display modes and frame buffers at 0x12000000, control and status
// at 0x12001000, kept in one 8 KB block (a register at A lives at A & 0x13FF), with the CSR event
// bits, the GS reset, IMR with its late interrupts, the video mode from SMODE1 and BUSDIR.
#pragma once

#include "memory/vtlb.h"

#include <cstdint>

class FreezeStream;

alignas(16) extern uint8_t gsPrivRegs[0x2000];
// 0 NTSC, 1 PAL, 2 progressive; selects the video timing of the counters.
extern uint32_t gsVideoMode;

enum : uint32_t
{
	GsVideoNtsc = 0,
	GsVideoPal = 1,
	GsVideoProgressive = 2,
};

// Block offsets of the registers with behaviour.
enum : uint32_t
{
	GsRegSmode1 = 0x0010,
	GsRegSmode2 = 0x0020,
	GsRegCsr = 0x1000,
	GsRegImr = 0x1010,
	GsRegBusdir = 0x1040,
	GsRegSiglblid = 0x1080,
	GsAddrMask = 0x13FF,
};

namespace GsCsr
{
constexpr uint32_t Signal = 0x1;
constexpr uint32_t Finish = 0x2;
constexpr uint32_t Hsint = 0x4;
constexpr uint32_t Vsint = 0x8;
constexpr uint32_t Edwint = 0x10;
constexpr uint32_t Events = 0x1F;
constexpr uint32_t Reset = 0x200;
constexpr uint32_t Field = 0x2000;
// FIFO empty, revision 0x1B, id 0x55.
constexpr uint64_t ResetValue = 0x551B4000;
}

namespace GsImr
{
constexpr uint32_t SigMsk = 0x100;
constexpr uint32_t HsMsk = 0x400;
constexpr uint32_t VsMsk = 0x800;
constexpr uint32_t Always = 0x6000;   // bits 13-14 read as 1
constexpr uint32_t ResetValue = 0x7F00;
}

inline uint64_t& gsReg64(uint32_t offset)
{
	return *reinterpret_cast<uint64_t*>(&gsPrivRegs[offset & 0x1FF8]);
}
inline uint32_t& gsReg32(uint32_t offset)
{
	return *reinterpret_cast<uint32_t*>(&gsPrivRegs[offset & 0x1FFC]);
}

// --- Handlers of the EE memory map ---

uint8_t QN_FASTCALL gsRead8(uint32_t addr);
uint16_t QN_FASTCALL gsRead16(uint32_t addr);
uint32_t QN_FASTCALL gsRead32(uint32_t addr);
void QN_FASTCALL gsRead64(uint32_t addr, uint64_t* dest);
void QN_FASTCALL gsRead128(uint32_t addr, mem128_t* dest);
void QN_FASTCALL gsWrite8(uint32_t addr, uint8_t value);
void QN_FASTCALL gsWrite16(uint32_t addr, uint16_t value);
void QN_FASTCALL gsWrite32(uint32_t addr, uint32_t value);
void QN_FASTCALL gsWrite64(uint32_t addr, const uint64_t* value);
void QN_FASTCALL gsWrite128(uint32_t addr, const mem128_t* value);
void QN_FASTCALL gsWrite64Page0(uint32_t addr, const uint64_t* value);
void QN_FASTCALL gsWrite128Page0(uint32_t addr, const mem128_t* value);
void QN_FASTCALL gsWrite64Page1(uint32_t addr, const uint64_t* value);
void QN_FASTCALL gsWrite128Page1(uint32_t addr, const mem128_t* value);

extern const VtlbHandlerSet gsPrivHandlers;   // the 64 KB region at 0x12000000
extern const VtlbHandlerSet gsPage0Handlers;  // page 0x12000000
extern const VtlbHandlerSet gsPage1Handlers;  // page 0x12001000

// --- Operations ---

// The CSR write rule; the value itself is not stored.
void gsWriteCsr(uint32_t value);
void gsWriteImr(uint32_t value);
// The SMODE1 rule for 0x12000010; nothing for other addresses.
void gsWriteSmode(uint32_t addr, uint32_t value);
void gsSetVideoMode(uint32_t mode);
void gsReset();
// GS ring packet 8.
void gsSetFrameLimit(uint32_t ticks, uint32_t framerate);
void gsPostVsync();
void gsRaiseIrq();
void gsClearRegs(void* block);
void gsFrameSkipOff();
// The GS piece of the "EE-Subsystems" savestate section.
void gsPrivRegsFreeze(FreezeStream& stream);
