/* Draws a 32 x 32 picture that a VU1 micro program computes and sends to the GS with XGKICK, then
   has VU1 redraw it again and again (each run also counts down a long loop, so VU1 is busy most of
   the time) and prints one line per round through the serial port. The picture, PSMCT32: pixel n
   (row-major) = FTOI0(n * 16385.0), computed four pixels at a time with MUL and ADD. VIF1 loads the
   program (MPG), the GIF packet's tags and registers and the constants (UNPACK) and starts it
   (MSCAL). The GS displays frame buffer 0 (FBW 1, PSMCT32) on circuit 1, 32 x 32 pixels. Each run
   also adds 1 to a count in VU1 data memory, which every round prints before its start ("VU1 runs
   NN": the programs that ran so far, each once). */
typedef unsigned int u32;

#define REG(a) (*(volatile u32*)(a))
/* The registers through kseg1. */
#define D_CTRL 0xB000E000
#define VIF1_CHCR 0xB0009000
#define VIF1_TADR 0xB0009030
#define VIF1_QWC 0xB0009020
#define GS_PRIV 0xB2000000 /* PMODE; DISPFB1 +0x70; DISPLAY1 +0x80 */
#define SIO_TXFIFO 0xB000F180

#define WIDTH 32
#define HEIGHT 32
#define PIXEL_QWC (WIDTH * HEIGHT / 4)
#define CONSTANTS 0x300 /* VU1 data memory quadword of (0, 1, 2, 3), (4, 4, 4, 4), 16385.0 */
#define RUNS (CONSTANTS + 3) /* the count of runs, in its x field */
#define VU1_DATA 0xB100C000

#define CODE(cmd, num, imm) (((u32)(cmd) << 24) | ((u32)(num) << 16) | (u32)(imm))

/* VU instruction words. Upper: op 0-5, fd 6-10, fs 11-15, ft 16-20, dest 21-24; lower: op 25-31,
   dest 21-24, ft/it 16-20, fs/is 11-15, imm11 0-10. */
#define XYZW 15u
#define UPPER(op, fd, fs, ft) ((u32)(op) | ((u32)(fd) << 6) | ((u32)(fs) << 11) | ((u32)(ft) << 16) | (XYZW << 21))
#define LOWER(op, dest, t, s, imm) \
	(((u32)(op) << 25) | ((u32)(dest) << 21) | ((u32)(t) << 16) | ((u32)(s) << 11) | ((u32)(imm) & 0x7FF))
#define UPPER_NOP 0x000002FFu
#define UPPER_END 0x400002FFu
#define LOWER_NOP 0x8000033Cu
#define MUL(fd, fs, ft) UPPER(0x2A, fd, fs, ft)
#define ADD(fd, fs, ft) UPPER(0x28, fd, fs, ft)
#define FTOI0(ft, fs) (0x3Cu | (5u << 6) | ((u32)(fs) << 11) | ((u32)(ft) << 16) | (XYZW << 21))
#define LQ(ft, is, imm) LOWER(0x00, XYZW, ft, is, imm)
#define SQ(fs, it, imm) LOWER(0x01, XYZW, it, fs, imm)
#define ILW_X(it, is, imm) LOWER(0x04, 8, it, is, imm)
#define ISW_X(it, is, imm) LOWER(0x05, 8, it, is, imm)
/* imm15: bits 11-14 in the dest field. */
#define IADDIU(it, is, imm) LOWER(0x08, (imm) >> 11, it, is, imm)
#define ISUBIU(it, is, imm) LOWER(0x09, (imm) >> 11, it, is, imm)
#define IBNE(it, is, off) LOWER(0x29, 0, it, is, off)
#define XGKICK_VI0 0x800006FCu

#define PROGRAM_PAIRS 26

static u32 load[] __attribute__((aligned(16))) = {
	CODE(0x01, 0, 0x0404),                           /* STCYCL CL 4 WL 4 */
	CODE(0x4A, PROGRAM_PAIRS, 0),                    /* MPG at 0 */
	LQ(1, 0, CONSTANTS), UPPER_NOP,                  /* 0: VF1 = (0, 1, 2, 3) */
	LQ(2, 0, CONSTANTS + 1), UPPER_NOP,              /* 1: VF2 = 4 */
	LQ(4, 0, CONSTANTS + 2), UPPER_NOP,              /* 2: VF4 = 16385 */
	IADDIU(2, 0, 6), UPPER_NOP,                      /* 3: VI2 = the first pixel quadword */
	IADDIU(3, 0, PIXEL_QWC), UPPER_NOP,              /* 4: VI3 = quadwords left */
	LOWER_NOP, MUL(3, 1, 4),                         /* 5: VF3 = VF1 * 16385 */
	LOWER_NOP, ADD(1, 1, 2),                         /* 6: the next four pixels */
	LOWER_NOP, FTOI0(5, 3),                          /* 7: VF5 = the pixels */
	SQ(5, 2, 0), UPPER_NOP,                          /* 8 */
	IADDIU(2, 2, 1), UPPER_NOP,                      /* 9 */
	ISUBIU(3, 3, 1), UPPER_NOP,                      /* 10 */
	LOWER_NOP, UPPER_NOP,                            /* 11: the branch reads VI3 a pair later */
	IBNE(3, 0, -8), UPPER_NOP,                       /* 12: back to 5 */
	LOWER_NOP, UPPER_NOP,                            /* 13 */
	XGKICK_VI0, UPPER_NOP,                           /* 14: the packet at quadword 0 */
	ILW_X(5, 0, RUNS), UPPER_NOP,                    /* 15: one run more */
	LOWER_NOP, UPPER_NOP,                            /* 16 */
	IADDIU(5, 5, 1), UPPER_NOP,                      /* 17 */
	ISW_X(5, 0, RUNS), UPPER_NOP,                    /* 18 */
	IADDIU(4, 0, 0x3000), UPPER_NOP,                 /* 19: a long countdown */
	ISUBIU(4, 4, 1), UPPER_NOP,                      /* 20 */
	LOWER_NOP, UPPER_NOP,                            /* 21 */
	IBNE(4, 0, -3), UPPER_NOP,                       /* 22: back to 20 */
	LOWER_NOP, UPPER_NOP,                            /* 23 */
	LOWER_NOP, UPPER_END,                            /* 24 */
	LOWER_NOP, UPPER_NOP,                            /* 25 */
	CODE(0x6C, 6, 0x00),                             /* UNPACK V4-32, 6 rows at 0: the packet head */
	4, 1u << 28, 0xE, 0,                             /* GIF tag: PACKED, NLOOP 4, A+D */
	0, 1u << 16, 0x50, 0,                            /* BITBLTBUF: DBP 0, DBW 1, DPSM PSMCT32 */
	0, 0, 0x51, 0,                                   /* TRXPOS: 0, 0 */
	WIDTH, HEIGHT, 0x52, 0,                          /* TRXREG */
	0, 0, 0x53, 0,                                   /* TRXDIR: host to local */
	PIXEL_QWC | 0x8000, 2u << 26, 0, 0,              /* GIF tag: IMAGE, end of packet */
	CODE(0x6C, 4, CONSTANTS),                        /* UNPACK V4-32, 4 rows: the constants, the count */
	0x00000000, 0x3F800000, 0x40000000, 0x40400000,  /* 0, 1, 2, 3 */
	0x40800000, 0x40800000, 0x40800000, 0x40800000,  /* 4 */
	0x46800200, 0x46800200, 0x46800200, 0x46800200,  /* 16385 */
	0, 0, 0, 0,                                      /* no runs yet */
};

static u32 call[] __attribute__((aligned(16))) = {
	CODE(0x14, 0, 0), /* MSCAL 0 */
	0, 0, 0,
};

_Static_assert(sizeof(load) % 16 == 0, "whole quadwords");

static u32 loadChain[] __attribute__((aligned(16))) = {
	(sizeof(load) / 16) | (3u << 28), (u32)load, 0, 0, /* REF */
	7u << 28, 0, 0, 0,                                 /* END */
};

static u32 callChain[] __attribute__((aligned(16))) = {
	1u | (3u << 28), (u32)call, 0, 0, /* REF */
	7u << 28, 0, 0, 0,                /* END */
};

static void put(char c)
{
	*(volatile unsigned char*)SIO_TXFIFO = (unsigned char)c;
}

static void putNumber(const char* text, u32 n)
{
	while (*text)
		put(*text++);
	put('0' + n / 10 % 10);
	put('0' + n % 10);
	put('\n');
}

static void runChain(const u32* tags)
{
	REG(VIF1_TADR) = (u32)tags;
	REG(VIF1_QWC) = 0;
	REG(VIF1_CHCR) = 0x105; /* STR, chain, to VIF1 */
	while (REG(VIF1_CHCR) & 0x100)
		;
}

void _start(void)
{
	/* Display circuit 1 shows the frame buffer. */
	REG(GS_PRIV + 0x00) = 1; /* PMODE: EN1 */
	REG(GS_PRIV + 0x04) = 0;
	REG(GS_PRIV + 0x70) = 1u << 9; /* DISPFB1: FBP 0, FBW 1, PSMCT32 */
	REG(GS_PRIV + 0x74) = 0;
	REG(GS_PRIV + 0x80) = 0; /* DISPLAY1: DW 31, DH 31 (high word) */
	REG(GS_PRIV + 0x84) = (WIDTH - 1) | ((HEIGHT - 1) << 12);

	REG(D_CTRL) = 1;
	runChain(loadChain);
	for (u32 round = 0;; round++)
	{
		putNumber("VU1 runs ", REG(VU1_DATA + RUNS * 16));
		runChain(callChain);
		putNumber("VU1 picture ", round);
		for (volatile u32 spin = 0; spin < 200000; spin++)
			;
	}
}
