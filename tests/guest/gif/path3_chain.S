# Sends GIF data to the GS through PATH3 twice: a GIF DMA chain in main RAM (REF, CNT, NEXT and END
# tags around an IMAGE transfer and a PACKED primitive), then an MFIFO chain that the fromSPR
# channel pours into a ring in main RAM after toSPR has put it into the scratchpad.
	.set	noreorder
	.set	noat

	.equ	D_CTRL, 0x1000E000
	.equ	D_RBSR, 0x1000E040
	.equ	D_RBOR, 0x1000E050
	.equ	GIF_CHCR, 0x1000A000
	.equ	FROMSPR_CHCR, 0x1000D000
	.equ	TOSPR_CHCR, 0x1000D400
	.equ	RING, 0x00200000

	# DMA channel register offsets from CHCR.
	.equ	MADR, 0x10
	.equ	QWC, 0x20
	.equ	TADR, 0x30
	.equ	SADR, 0x80

	.macro	dmatag qwc, id, addr
	.word	(\qwc) | ((\id) << 28), \addr, 0, 0
	.endm

	.macro	waitstr reg
1:	lw	$t1, 0(\reg)
	andi	$t1, $t1, 0x100
	bne	$t1, $zero, 1b
	nop
	.endm

	.section .text.start, "ax"
	.globl	_start
_start:
	li	$t0, D_CTRL
	li	$t1, 1				# DMAE
	sw	$t1, 0($t0)

	# Normal chain from RAM.
	li	$t0, GIF_CHCR
	la	$t1, chain
	sw	$t1, TADR($t0)
	sw	$zero, QWC($t0)
	li	$t1, 0x104			# STR, chain mode
	sw	$t1, 0($t0)
	waitstr	$t0

	# The MFIFO chain into the scratchpad.
	li	$t0, TOSPR_CHCR
	la	$t1, mfifochain
	sw	$t1, MADR($t0)
	sw	$zero, SADR($t0)
	li	$t1, 7
	sw	$t1, QWC($t0)
	li	$t1, 0x100			# STR, normal mode
	sw	$t1, 0($t0)
	waitstr	$t0

	# GIF drains the ring that fromSPR fills.
	li	$t0, D_RBOR
	li	$t1, RING
	sw	$t1, 0($t0)
	li	$t0, D_RBSR
	li	$t1, 0x3F0			# 64 quadwords
	sw	$t1, 0($t0)
	li	$t0, D_CTRL
	li	$t1, 1 | (3 << 2)		# DMAE, MFD = GIF
	sw	$t1, 0($t0)

	li	$t2, FROMSPR_CHCR		# its MADR is the ring's write pointer: empty ring
	li	$t1, RING
	sw	$t1, MADR($t2)

	li	$t0, GIF_CHCR
	sw	$t1, TADR($t0)
	sw	$zero, QWC($t0)
	li	$t1, 0x104
	sw	$t1, 0($t0)

	sw	$zero, SADR($t2)
	li	$t1, 7
	sw	$t1, QWC($t2)
	li	$t1, 0x100
	sw	$t1, 0($t2)

	waitstr	$t0
	break

	.data
	.align	4
# GIF packet 1, part 1: a PACKED tag of four A+D writes that set up a host-to-local transfer.
refdata:
	.word	0x00000004, 0x10000000, 0x0000000E, 0		# NLOOP 4, NREG 1, A+D
	.word	0x00000000, 0x00010000, 0x50, 0			# BITBLTBUF
	.word	0x00000000, 0x00000000, 0x51, 0			# TRXPOS
	.word	0x00000004, 0x00000002, 0x52, 0			# TRXREG 4 x 2
	.word	0x00000000, 0x00000000, 0x53, 0			# TRXDIR host to local

chain:
	dmatag	5, 3, refdata				# REF
	dmatag	3, 1, 0					# CNT
	.word	0x00008002, 0x08000000, 0, 0		# IMAGE, NLOOP 2, EOP
	.word	0x11111111, 0x22222222, 0x33333333, 0x44444444
	.word	0x55555555, 0x66666666, 0x77777777, 0x88888888
	dmatag	1, 2, second				# NEXT
	.word	0x00008001, 0x30034000, 0x00000510, 0	# PACKED PRIM 6 (PRE), NREG 3: PRIM RGBA XYZ2, EOP
	.align	4
second:
	dmatag	3, 7, 0					# END
	.word	0x00000006, 0, 0, 0			# PRIM
	.word	0x000000FF, 0x00000080, 0x00000040, 0x00000080	# RGBA
	.word	0x00001000, 0x00002000, 0x00000100, 0	# XYZ2

mfifochain:
	dmatag	5, 1, 0					# CNT
	.word	0x00008002, 0x20000000, 0x00000021, 0	# PACKED NLOOP 2, NREG 2: RGBA STQ, EOP
	.word	0xA0A0A0A0, 0xA1A1A1A1, 0xA2A2A2A2, 0xA3A3A3A3
	.word	0xB0B0B0B0, 0xB1B1B1B1, 0xB2B2B2B2, 0xB3B3B3B3
	.word	0xC0C0C0C0, 0xC1C1C1C1, 0xC2C2C2C2, 0xC3C3C3C3
	.word	0xD0D0D0D0, 0xD1D1D1D1, 0xD2D2D2D2, 0xD3D3D3D3
	dmatag	0, 7, 0					# END
