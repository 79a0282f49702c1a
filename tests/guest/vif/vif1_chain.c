/* Runs a VIF1 DMA chain (STROW, STCOL, STCYCL, UNPACK V4-32, V3-16 masked and S-8 with fill rows,
   MPG, MSCAL, FLUSHE, DIRECT), lets the VU1 program it loads store a value into VU1 data memory,
   and prints a checksum of that memory through the serial port as "VU1 %08X\n". */
#include "Vif1Guest.h"

static u32 codes[] __attribute__((aligned(16))) = {
	CODE(0x30, 0, 0), 1, 2, 3, 4,                    /* STROW */
	CODE(0x31, 0, 0), 5, 6, 7, 8,                    /* STCOL */
	CODE(0x01, 0, 0x0404),                           /* STCYCL CL 4 WL 4 */
	CODE(0x6C, 2, 0x10),                             /* UNPACK V4-32, 2 rows at 0x10 */
	0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007,
	CODE(0x20, 0, 0), 0xC060,                        /* STMASK: row 0 z COL, w ROW; row 1 w kept */
	CODE(0x79, 2, 0x20),                             /* UNPACK V3-16 masked, signed, 2 rows at 0x20 */
	0xFFFF0001, 0x00028000, 0x12347FFF,
	CODE(0x01, 0, 0x0201),                           /* STCYCL CL 1 WL 2: fill rows */
	CODE(0x62, 4, 0x4030),                           /* UNPACK S-8 unsigned, 4 rows at 0x30 */
	0x00007F81,
	CODE(0x4A, 4, 0),                                /* MPG 4 instructions at 0 */
	0x10010123, UPPER_NOP,                           /* IADDIU VI1, VI0, 0x123 */
	LOWER_NOP, UPPER_NOP,
	0x0BE10002, UPPER_END,                           /* ISW.xyzw VI1, 2(VI0); end */
	LOWER_NOP, UPPER_NOP,
	CODE(0x14, 0, 0),                                /* MSCAL 0 */
	CODE(0x10, 0, 0),                                /* FLUSHE */
	0, 0, 0,                                         /* NOPs: DIRECT data on a quadword */
	CODE(0x50, 0, 2),                                /* DIRECT 2 quadwords */
	0x8001, 0x10000000, 0x1, 0,                      /* GIF tag: PACKED EOP, one RGBA */
	0x80, 0x40, 0x20, 0x10,
};

_Static_assert(sizeof(codes) % 16 == 0, "whole quadwords");

static u32 chain[] __attribute__((aligned(16))) = {
	(sizeof(codes) / 16) | (3u << 28), (u32)codes, 0, 0, /* REF */
	7u << 28, 0, 0, 0,                                   /* END */
};

void _start(void)
{
	runChainAndPrintSum(chain);
	put('\n');
	__asm__ volatile("break");
	for (;;)
		;
}
