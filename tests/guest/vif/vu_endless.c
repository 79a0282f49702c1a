/* A VU program that never ends (B -1), started every way there is: VIF0 MSCAL, MSCALF and MSCNT,
   VIF1 MSCAL, VCALLMS, VCALLMSR and CTC2 CMSAR1. The EE goes on while the program runs; a VIF
   chain that flushes behind it waits; a reset of the unit through CTC2 FBRST ends the program
   and lets the chain end. Prints one line per way: bit 0 the chain ended while the program ran,
   bit 4 VIF STAT.VEW, bit 8 the unit's VPU-STAT running bit, bit 12 the chain ended (or the unit
   was idle) after the reset. */
#include "Vif1Guest.h"

#define B_MINUS_1 0x400007FF
#define VIF_STAT(u) ((u) ? 0x10003C00u : 0x10003800u)

static u32 load[] __attribute__((aligned(16))) = {
	CODE(0x4A, 2, 0), B_MINUS_1, UPPER_NOP, LOWER_NOP, UPPER_NOP, /* MPG: B -1 at 0 */
	CODE(0x10, 0, 0), 0, 0,                                         /* FLUSHE */
};
static u32 start[] __attribute__((aligned(16))) = {0, 0, 0, 0, 0, 0, 0, CODE(0x10, 0, 0)};

static inline u32 vpuStat(void)
{
	u32 v;
	__asm__ volatile("cfc2 %0, $vi29" : "=r"(v));
	return v;
}

static inline void resetUnit(int u)
{
	const u32 v = u ? 0x200 : 0x2;
	__asm__ volatile("ctc2 %0, $vi28" ::"r"(v));
}

static void spin(int loops)
{
	for (volatile int i = 0; i < loops; i++)
		;
}

/* A VIF command that starts the program, a FLUSHE behind it. */
static void viaVif(const char* name, int u, u32 command)
{
	start[6] = command;
	u32 seen = runVifBlock(u, start, sizeof(start), 200000);
	seen |= (REG(VIF_STAT(u)) & 4) << 2;
	seen |= (vpuStat() & (u ? 0x100 : 0x1)) ? 0x100 : 0;
	resetUnit(u);
	seen |= waitVifChain(u, 4000000) << 12;
	printWord(name, seen);
}

/* An EE start: the EE goes on at once. */
static void viaEe(const char* name, int u)
{
	spin(100000);
	u32 seen = (vpuStat() & (u ? 0x100 : 0x1)) ? 0x100 : 0;
	resetUnit(u);
	seen |= (vpuStat() & (u ? 0x100 : 0x1)) ? 0 : 0x1000;
	printWord(name, seen);
}

void endlessMain(void)
{
	runVifBlock(0, load, sizeof(load), 4000000);
	runVifBlock(1, load, sizeof(load), 4000000);
	viaVif("mscal0", 0, CODE(0x14, 0, 0));
	viaVif("mscalf0", 0, CODE(0x15, 0, 0));
	viaVif("mscnt0", 0, CODE(0x17, 0, 0));
	viaVif("mscal1", 1, CODE(0x14, 0, 0));
	__asm__ volatile("vcallms 0");
	viaEe("vcallms", 0);
	__asm__ volatile("ctc2 $0, $vi27\n\tvcallmsr $vi27");
	viaEe("vcallmsr", 0);
	__asm__ volatile("ctc2 $0, $vi31");
	viaEe("cmsar1", 1);
	__asm__ volatile("break");
	for (;;)
		;
}

GUEST_START_WITH_STACK(endlessMain);
