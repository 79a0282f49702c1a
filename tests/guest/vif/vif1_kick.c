/* Runs a VIF1 DMA chain whose VU1 program sends a GS packet: STROW, STCYCL, UNPACK of a GIF tag
   and its A+D quadword into VU1 data memory, a difference-mode UNPACK that adds into the row
   registers, MPG of a program that stores a value and XGKICKs the packet, MSCAL, FLUSHE, and a
   second MSCAL that continues at the program's second entry. Prints the checksum of VU1 data
   memory and the VIF1 row registers through the serial port. */
typedef unsigned int u32;

#define REG(a) (*(volatile u32*)(a))
#define D_CTRL 0x1000E000
#define VIF1_CHCR 0x10009000
#define VIF1_TADR 0x10009030
#define VIF1_QWC 0x10009020
#define VIF1_R0 0x10003D00
#define SIO_TXFIFO 0x1000F180
#define VU1_DATA ((volatile u32*)0x1100C000)

#define CODE(cmd, num, imm) (((u32)(cmd) << 24) | ((u32)(num) << 16) | (u32)(imm))
#define LOWER_NOP 0x8000033C
#define UPPER_NOP 0x000002FF
#define UPPER_END 0x400002FF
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

static void put(char c)
{
	*(volatile unsigned char*)SIO_TXFIFO = (unsigned char)c;
}

static void putHex(u32 v)
{
	for (int k = 7; k >= 0; k--)
		put("0123456789ABCDEF"[(v >> (4 * k)) & 15]);
}

void _start(void)
{
	REG(D_CTRL) = 1;
	REG(VIF1_TADR) = (u32)chain;
	REG(VIF1_QWC) = 0;
	REG(VIF1_CHCR) = 0x105; /* STR, chain, to VIF1 */
	while (REG(VIF1_CHCR) & 0x100)
		;

	u32 sum = 0;
	for (int i = 0; i < 4096; i++)
		sum = ((sum << 1) | (sum >> 31)) ^ VU1_DATA[i];
	const char* head = "VU1 ";
	while (*head)
		put(*head++);
	putHex(sum);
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
