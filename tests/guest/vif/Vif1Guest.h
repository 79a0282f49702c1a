/* What the VIF guest programs share: the registers, the VIF code and VU instruction words, the
   chain run with the checksum of VU1 data memory, the serial output and a start with a stack. */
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

static inline void put(char c)
{
	*(volatile unsigned char*)SIO_TXFIFO = (unsigned char)c;
}

static inline void putHex(u32 v)
{
	for (int k = 7; k >= 0; k--)
		put("0123456789ABCDEF"[(v >> (4 * k)) & 15]);
}

static inline void putText(const char* s)
{
	while (*s)
		put(*s++);
}

/* A line "name XXXXXXXX". */
static inline void printWord(const char* name, u32 v)
{
	putText(name);
	put(' ');
	putHex(v);
	put('\n');
}

#define VIF_DMA(u) ((u) ? 0x10009000u : 0x10008000u)

/* Waits up to loops reads for the unit's channel to end; 1 when it did. */
static inline int waitVifChain(int u, int loops)
{
	for (int i = 0; i < loops; i++)
		if (!(REG(VIF_DMA(u)) & 0x100))
			return 1;
	return 0;
}

/* The block through VIF u's channel as a chain of a REF tag naming it and an END tag without
   data; 1 when the channel ended within loops reads. */
static inline int runVifBlock(int u, const u32* block, u32 bytes, int loops)
{
	static u32 tags[8] __attribute__((aligned(16)));
	tags[0] = (bytes / 16) | (3u << 28);
	tags[1] = (u32)block;
	tags[2] = tags[3] = 0;
	tags[4] = 7u << 28;
	tags[5] = tags[6] = tags[7] = 0;
	REG(D_CTRL) = 1;
	REG(VIF_DMA(u) + 0x30) = (u32)tags;
	REG(VIF_DMA(u) + 0x20) = 0;
	REG(VIF_DMA(u)) = 0x105; /* STR, chain, to the VIF */
	return waitVifChain(u, loops);
}

/* _start for a program that calls functions: a stack below 2 MB, then main. */
#define GUEST_START_WITH_STACK(main)                  \
	__asm__(".section .text.start, \"ax\", @progbits\n" \
			".globl _start\n"                         \
			"_start:\n"                               \
			"	li	$sp, 0x001F0000\n"                  \
			"	j	" #main "\n"                        \
			"	nop\n"                                  \
			".previous\n")

/* Runs the source chain at tags to VIF1, waits for its end and prints "VU1 " with the checksum of
   the 16 KB of VU1 data memory. */
static inline void runChainAndPrintSum(const u32* tags)
{
	REG(D_CTRL) = 1;
	REG(VIF1_TADR) = (u32)tags;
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
}
