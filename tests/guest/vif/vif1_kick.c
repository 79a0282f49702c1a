/* Runs a VIF1 DMA chain whose VU1 program sends a GS packet: STROW, STCYCL, UNPACK of a GIF tag
   and its A+D quadword into VU1 data memory, a difference-mode UNPACK that adds into the row
   registers, MPG of a program that stores a value and XGKICKs the packet, MSCAL, FLUSHE, and a
   second MSCAL that continues at the program's second entry. Prints the checksum of VU1 data
   memory and the VIF1 row registers through the serial port. */
#include "Vif1Guest.h"

#define XGKICK_VI0 0x800006FC

static u32 codes[] __attribute__((aligned(16))) = {
	CODE(0x30, 0, 0), 10, 20, 30, 40,                /* STROW */
	CODE(0x01, 0, 0x0404),                           /* STCYCL CL 4 WL 4 */
	CODE(0x6C, 2, 0x00),                             /* UNPACK V4-32, 2 rows at 0: the GS packet */
	0x00008001, 0x10000000, 0x0000000E, 0,           /* GIF tag: PACKED EOP, NLOOP 1, A+D */
	0x00001234, 0, 0x00, 0,                          /* PRIM = 0x1234 */
	CODE(0x05, 0, 2),                                /* STMOD difference */
	CODE(0x6C, 1, 0x40),                             /* UNPACK V4-32, 1 row at 0x40: ROW += data */
	1, 2, 3, 4,
	CODE(0x05, 0, 0),                                /* STMOD normal */
	CODE(0x4A, 7, 0),                                /* MPG 7 instructions at 0 */
	0x10010123, UPPER_NOP,                           /* IADDIU VI1, VI0, 0x123 */
	0x0BE10010, UPPER_NOP,                           /* ISW.xyzw VI1, 16(VI0) */
	XGKICK_VI0, UPPER_NOP,
	LOWER_NOP, UPPER_END,
	LOWER_NOP, UPPER_NOP,
	0x0BE10011, UPPER_END,                           /* second entry: ISW.xyzw VI1, 17(VI0); end */
	LOWER_NOP, UPPER_NOP,
	CODE(0x14, 0, 0),                                /* MSCAL 0 */
	CODE(0x10, 0, 0),                                /* FLUSHE */
	CODE(0x14, 0, 5),                                /* MSCAL 5 */
	CODE(0x10, 0, 0),                                /* FLUSHE */
	0, 0, 0,                                         /* NOPs to a whole quadword */
};

_Static_assert(sizeof(codes) % 16 == 0, "whole quadwords");

static u32 chain[] __attribute__((aligned(16))) = {
	(sizeof(codes) / 16) | (3u << 28), (u32)codes, 0, 0, /* REF */
	7u << 28, 0, 0, 0,                                   /* END */
};

void _start(void)
{
	runChainAndPrintSum(chain);
	for (int r = 0; r < 4; r++)
	{
		put(' ');
		putHex(REG(VIF1_R0 + 16 * r));
	}
	put('\n');
	__asm__ volatile("break");
	for (;;)
		;
}
