/* An i-bit command in the middle of a normal-mode DMA packet, on VIF0 and VIF1: a NOP with the
   i bit and an STMASK with it stop the unit, the channel still ends (MADR past the packet, STR
   clear, the channel's DMAC bit and the VIF's INTC line set), STAT shows INT, VIS and VPS 2, and
   the commands behind the stop have not run; FBRST.STC then runs them (an UNPACK among them). A
   MARK with the i bit does not stop the unit. Every wait is bounded; one line per result. */
#include "Vif1Guest.h"

#define VIF_BASE(u) ((u) ? 0x10003C00u : 0x10003800u)
#define VIF_STAT 0x00
#define VIF_FBRST 0x10
#define VIF_MASK 0x70
#define D_STAT 0x1000E010
#define I_STAT 0x1000F000
#define VU_DATA(u) ((volatile u32*)((u) ? 0x1100C000u : 0x11004000u))
#define IBIT 0x80000000u

static u32 nopStop[] __attribute__((aligned(16))) = {
	CODE(0x20, 0, 0), 0xAAAAAAAA, CODE(0x00, 0, 0) | IBIT, CODE(0x20, 0, 0), 0xBBBBBBBB, 0, 0,
	CODE(0x20, 0, 0), 0xCCCCCCCC, 0, 0, 0,
};
static u32 maskStop[] __attribute__((aligned(16))) = {
	CODE(0x20, 0, 0), 0xAAAAAAAA, CODE(0x20, 0, 0) | IBIT, 0xFFFFFFFF, CODE(0x20, 0, 0), 0xBBBBBBBB, 0,
	CODE(0x20, 0, 0), 0xCCCCCCCC, 0, 0, 0,
};
static u32 markNoStop[] __attribute__((aligned(16))) = {
	CODE(0x20, 0, 0), 0xAAAAAAAA, CODE(0x07, 0, 0x77) | IBIT, CODE(0x20, 0, 0), 0xBBBBBBBB, 0, 0,
	CODE(0x20, 0, 0), 0xCCCCCCCC, 0, 0, 0,
};
/* MASK 0, the stop, then STCYCL CL 1 WL 1 and an UNPACK V4-32 of one row at 0x50. */
static u32 unpackBehind[] __attribute__((aligned(16))) = {
	CODE(0x20, 0, 0), 0, CODE(0x00, 0, 0) | IBIT, CODE(0x01, 0, 0x0101), CODE(0x6C, 1, 0x50), 0x61, 0x62, 0x63,
	0x64, 0, 0, 0,
};

static inline u32 vifReg(int u, u32 off)
{
	return REG(VIF_BASE(u) + off);
}

static void reset(int u)
{
	REG(VIF_BASE(u) + VIF_FBRST) = 1;
	REG(D_STAT) = 1u << u;
	REG(I_STAT) = 1u << (4 + u);
}

/* The packet through the unit's channel in normal mode; the channel's end, MADR past the packet
   and the interrupt bits. */
static void runPacket(int u, const u32* packet, u32 bytes)
{
	REG(D_CTRL) = 1;
	REG(VIF_DMA(u) + 0x10) = (u32)packet;
	REG(VIF_DMA(u) + 0x20) = bytes / 16;
	REG(VIF_DMA(u)) = 0x101; /* STR, normal, to the VIF */
	printWord("end", waitVifChain(u, 200000));
	printWord("madr", REG(VIF_DMA(u) + 0x10) - (u32)packet);
	printWord("qwc", REG(VIF_DMA(u) + 0x20) & 0xFFFF);
	printWord("dmac", (REG(D_STAT) >> u) & 1);
	printWord("intc", (REG(I_STAT) >> (4 + u)) & 1);
	printWord("stat", vifReg(u, VIF_STAT));
	printWord("mask", vifReg(u, VIF_MASK));
}

static void stallCancel(int u)
{
	REG(VIF_BASE(u) + VIF_FBRST) = 8;
	printWord("stc", vifReg(u, VIF_STAT));
	printWord("mask", vifReg(u, VIF_MASK));
}

static void runUnit(int u)
{
	put('U');
	put('0' + u);
	put('\n');
	reset(u);
	runPacket(u, nopStop, sizeof(nopStop));
	stallCancel(u);
	reset(u);
	runPacket(u, maskStop, sizeof(maskStop));
	stallCancel(u);
	reset(u);
	runPacket(u, markNoStop, sizeof(markNoStop));
	reset(u);
	for (int f = 0; f < 4; f++)
		VU_DATA(u)[0x50 * 4 + f] = 0xEEEEEEEE;
	runPacket(u, unpackBehind, sizeof(unpackBehind));
	printWord("row", VU_DATA(u)[0x50 * 4]);
	stallCancel(u);
	printWord("row", VU_DATA(u)[0x50 * 4]);
	printWord("row", VU_DATA(u)[0x50 * 4 + 3]);
	reset(u);
}

GUEST_START_WITH_STACK(ibitMain);

void ibitMain(void)
{
	runUnit(0);
	runUnit(1);
	__asm__ volatile("break");
	for (;;)
		;
}
