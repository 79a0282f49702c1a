/* What the VIF1 guest programs share: the registers, the VIF code and VU instruction words, the
   chain run with the checksum of VU1 data memory, and the serial output. */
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
