/* VIF0 and VIF1 through DMA chains, unit by unit: UNPACK with WL 0 (CL data rows, then fill rows;
   CL 0 only fill rows; 256 rows), MODE 3 (data stored, ROW := data), an i-bit NOP and STMASK that
   end a chain, FBRST.RST and MRK, NUM after an UNPACK of NUM 0 without data, the w of V2-32 and
   V3-32 rows by the parity of the words left and the last V3 row's w from the next word, and a
   filling UNPACK whose CYCLE becomes CL 0 between its pieces. Prints what each leaves through the
   serial port, one line per result. */
#include "Vif1Guest.h"

#define VIF_BASE(u) ((u) ? 0x10003C00u : 0x10003800u)
#define VIF_STAT 0x00
#define VIF_FBRST 0x10
#define VIF_CYCLE 0x40
#define VIF_NUM 0x60
#define VIF_MASK 0x70
#define VIF_ROW 0x100
#define VU_DATA(u) ((volatile u32*)((u) ? 0x1100C000u : 0x11004000u))

#define IBIT 0x80000000u

static inline u32 vifReg(int u, u32 off)
{
	return REG(VIF_BASE(u) + off);
}

static void putWord(u32 v)
{
	putHex(v);
	put(' ');
}

static void printRows(const char* name, int u, u32 first, u32 count)
{
	putText(name);
	put(' ');
	for (u32 r = first; r < first + count; r++)
		for (int f = 0; f < 4; f++)
			putWord(VU_DATA(u)[4 * r + f]);
	put('\n');
}

static void printRow(const char* name, int u)
{
	putText(name);
	put(' ');
	for (int f = 0; f < 4; f++)
		putWord(vifReg(u, VIF_ROW + 16 * f));
	put('\n');
}

static void reset(int u)
{
	REG(VIF_BASE(u) + VIF_FBRST) = 1;
}

/* WL 0: CL 1 gives one data row then fill rows through MASK (row 1 ROW, row 2 COL, rows 3 and
   later kept); CL 0 only fill rows; NUM 0 with CL = WL = 0 writes all 256 rows. */
static u32 wl0[] __attribute__((aligned(16))) = {
	CODE(0x30, 0, 0), 0x100, 0x101, 0x102, 0x103,   /* STROW */
	CODE(0x31, 0, 0), 0x200, 0x201, 0x202, 0x203,   /* STCOL */
	CODE(0x01, 0, 0x0000),                          /* STCYCL CL 0 WL 0 */
	CODE(0x20, 0, 0), 0x55555555,                   /* STMASK: every field ROW */
	CODE(0x70, 0, 0x00),                            /* UNPACK S-32 masked, 256 rows at 0 */
	CODE(0x01, 0, 0x0001),                          /* STCYCL CL 1 WL 0 */
	CODE(0x20, 0, 0), 0xFFAA5500,                   /* STMASK: row 0 data, 1 ROW, 2 COL, 3 kept */
	CODE(0x7C, 6, 0x110),                           /* UNPACK V4-32 masked, 6 rows at 0x110 */
	0x11, 0x12, 0x13, 0x14,
	CODE(0x01, 0, 0x0000),                          /* STCYCL CL 0 WL 0 */
	CODE(0x20, 0, 0), 0xAAAAAAAA,                   /* STMASK: every field COL */
	CODE(0x70, 3, 0x118),                           /* UNPACK S-32 masked, 3 fill rows at 0x118 */
	0, 0,
};
_Static_assert(sizeof(wl0) % 16 == 0, "whole quadwords");

/* MODE 3 with w from ROW (mask code 1): x, y, z stored unchanged and copied into ROW. */
static u32 mode3[] __attribute__((aligned(16))) = {
	CODE(0x30, 0, 0), 1, 2, 3, 4,                   /* STROW */
	CODE(0x01, 0, 0x0101),                          /* STCYCL CL 1 WL 1 */
	CODE(0x05, 0, 3),                               /* STMOD 3 */
	CODE(0x20, 0, 0), 0x40404040,                   /* STMASK: w ROW in every cycle row */
	CODE(0x7C, 2, 0x120),                           /* UNPACK V4-32 masked, 2 rows at 0x120 */
	10, 20, 30, 40, 50, 60, 70, 80,
	CODE(0x05, 0, 0),                               /* STMOD 0 */
	0, 0, 0, 0, 0,
};
_Static_assert(sizeof(mode3) % 16 == 0, "whole quadwords");

/* The i-bit on the last command of a chain: a NOP, then a STMASK. */
static u32 ibitNop[] __attribute__((aligned(16))) = {0, 0, 0, CODE(0x00, 0, 0) | IBIT};
static u32 ibitMask[] __attribute__((aligned(16))) = {0, 0, CODE(0x20, 0, 0) | IBIT, 0x1234};

static u32 mark[] __attribute__((aligned(16))) = {CODE(0x07, 0, 0x77), 0, 0, 0};

/* An UNPACK of NUM 0 as the chain's last word: its data never come. */
static u32 num0[] __attribute__((aligned(16))) = {CODE(0x01, 0, 0x0101), 0, 0, CODE(0x6C, 0, 0)};

/* V2-32 with 13 words left at its data (w 0), V3-32 with 8 (even: the second element's w 0). */
static u32 alignA[] __attribute__((aligned(16))) = {
	CODE(0x01, 0, 0x0101), CODE(0x05, 0, 0),
	CODE(0x64, 2, 0x130), 0x31, 0x32, 0x33, 0x34,   /* UNPACK V2-32, 2 rows at 0x130 */
	CODE(0x68, 2, 0x132), 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,  /* UNPACK V3-32 at 0x132 */
	CODE(0x07, 0, 0x5A5A), 0,
};
_Static_assert(sizeof(alignA) == 64, "16 words");

/* V2-32 with 14 words left (w from the data), V3-32 with 9 (odd: the first element's w 0, the
   second's the MARK behind), V3-16 whose last w is the low half of the MARK behind it. */
static u32 alignB[] __attribute__((aligned(16))) = {
	CODE(0x01, 0, 0x0101),
	CODE(0x64, 2, 0x134), 0x51, 0x52, 0x53, 0x54,   /* UNPACK V2-32 at 0x134 */
	CODE(0x68, 2, 0x136), 0x61, 0x62, 0x63, 0x64, 0x65, 0x66,  /* UNPACK V3-32 at 0x136 */
	CODE(0x07, 0, 0x1111),
	CODE(0x69, 2, 0x4138), 0x00720071, 0x00740073, 0x00760075, /* UNPACK V3-16 unsigned at 0x138 */
	CODE(0x07, 0, 0x2222), 0, 0, 0, 0, 0,
};
_Static_assert(sizeof(alignB) == 96, "24 words");

/* A filling UNPACK (CL 1 WL 2, 32 rows, 16 words) in three pieces; CYCLE becomes CL 0 WL 2
   after the first. */
static u32 fillA[] __attribute__((aligned(16))) = {CODE(0x01, 0, 0x0201), CODE(0x60, 32, 0x140), 7, 7};
static u32 fillB[] __attribute__((aligned(16))) = {7, 7, 7, 7};
static u32 fillC[] __attribute__((aligned(16))) = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0, 0};

static void runUnit(int u)
{
	put('U');
	put('0' + u);
	put('\n');
	for (u32 i = 0x110 * 4; i < 0x150 * 4; i++)
		VU_DATA(u)[i & (u ? 0xFFF : 0x3FF)] = 0xEEEEEEEE;
	reset(u);

	printWord("wl0", runVifBlock(u, wl0, sizeof(wl0), 200000));
	/* The 256 rows from 0 are ROW, but where the later UNPACKs wrote (VU0 wraps at 256 rows). */
	u32 rowRows = 0;
	for (u32 r = 0; r < 256; r++)
	{
		const u32 a = (r * 4) & (u ? 0xFFF : 0x3FF);
		if (VU_DATA(u)[a] == 0x100 && VU_DATA(u)[a + 1] == 0x101 && VU_DATA(u)[a + 2] == 0x102 && VU_DATA(u)[a + 3] == 0x103)
			rowRows++;
	}
	printWord("rows", rowRows);
	printRows("cl1", u, 0x110 & (u ? 0x3FF : 0xFF), 6);
	printRows("cl0", u, 0x118 & (u ? 0x3FF : 0xFF), 3);

	printWord("mode3", runVifBlock(u, mode3, sizeof(mode3), 200000));
	printRows("m3", u, 0x120 & (u ? 0x3FF : 0xFF), 2);
	printRow("row", u);

	printWord("inop", runVifBlock(u, ibitNop, sizeof(ibitNop), 200000));
	printWord("stat", vifReg(u, VIF_STAT));
	REG(VIF_BASE(u) + VIF_FBRST) = 8;
	printWord("imask", runVifBlock(u, ibitMask, sizeof(ibitMask), 200000));
	printWord("stat", vifReg(u, VIF_STAT));
	printWord("mask", vifReg(u, VIF_MASK));
	REG(VIF_BASE(u) + VIF_FBRST) = 8;

	runVifBlock(u, mark, sizeof(mark), 200000);
	printWord("mrk", vifReg(u, VIF_STAT) & 0x40);
	reset(u);
	printWord("mrk", vifReg(u, VIF_STAT) & 0x40);

	printWord("num0", runVifBlock(u, num0, sizeof(num0), 200000));
	printWord("num", vifReg(u, VIF_NUM));
	reset(u);

	runVifBlock(u, alignA, sizeof(alignA), 200000);
	printRows("a", u, 0x130 & (u ? 0x3FF : 0xFF), 4);
	runVifBlock(u, alignB, sizeof(alignB), 200000);
	printRows("b", u, 0x134 & (u ? 0x3FF : 0xFF), 6);
	reset(u);

	runVifBlock(u, fillA, sizeof(fillA), 200000);
	REG(VIF_BASE(u) + VIF_CYCLE) = 0x0200;
	runVifBlock(u, fillB, sizeof(fillB), 200000);
	printWord("fill", runVifBlock(u, fillC, sizeof(fillC), 200000));
	printWord("num", vifReg(u, VIF_NUM));
	reset(u);
}

GUEST_START_WITH_STACK(rulesMain);

void rulesMain(void)
{
	runUnit(0);
	runUnit(1);
	__asm__ volatile("break");
	for (;;)
		;
}
