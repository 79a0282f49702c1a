# Draws a 64 x 32 picture into GS local memory through GIF PATH3 and shows it, then prints one line
# through the serial port and spins. The picture: pixel (x, y) = R 4x, G 8y, B 0x80 (PSMCT32).
# The GS displays frame buffer 0 (FBW 1, PSMCT32) on circuit 1, 64 x 32 pixels.
	.set	noreorder
	.set	noat

	.equ	WIDTH, 64
	.equ	HEIGHT, 32
	.equ	PIXEL_QWC, WIDTH * HEIGHT / 4
	.equ	GIF_CHCR, 0xB000A000
	.equ	D_CTRL, 0xB000E000
	.equ	GS_PRIV, 0xB2000000		# PMODE; DISPFB1 +0x70; DISPLAY1 +0x80
	.equ	SIO_TXFIFO, 0xB000F180

	.section .text.start, "ax"
	.globl	_start
_start:
	# The pixels after the six quadwords of tags and registers.
	la	$t0, pixels
	li	$t1, 0			# y
row:
	li	$t2, 0			# x
col:
	sll	$t3, $t2, 2		# R = 4x
	sll	$t4, $t1, 3		# G = 8y
	sll	$t4, $t4, 8
	or	$t3, $t3, $t4
	li	$t4, 0x00800000		# B = 0x80
	or	$t3, $t3, $t4
	sw	$t3, 0($t0)
	addiu	$t0, $t0, 4
	addiu	$t2, $t2, 1
	li	$t4, WIDTH
	bne	$t2, $t4, col
	nop
	addiu	$t1, $t1, 1
	li	$t4, HEIGHT
	bne	$t1, $t4, row
	nop

	# Display circuit 1 shows the frame buffer.
	li	$t0, GS_PRIV
	li	$t1, 1			# PMODE: EN1
	sw	$t1, 0x00($t0)
	sw	$zero, 0x04($t0)
	li	$t1, 1 << 9		# DISPFB1: FBP 0, FBW 1, PSMCT32
	sw	$t1, 0x70($t0)
	sw	$zero, 0x74($t0)
	sw	$zero, 0x80($t0)	# DISPLAY1: DW 63, DH 31 (high word)
	li	$t1, (WIDTH - 1) | ((HEIGHT - 1) << 12)
	sw	$t1, 0x84($t0)

	# The packet through the GIF channel (normal mode, from memory).
	li	$t0, D_CTRL
	li	$t1, 1			# DMAE
	sw	$t1, 0($t0)
	li	$t0, GIF_CHCR
	la	$t1, packet
	sw	$t1, 0x10($t0)		# MADR
	li	$t1, 6 + PIXEL_QWC
	sw	$t1, 0x20($t0)		# QWC
	li	$t1, 0x101		# STR, from memory
	sw	$t1, 0($t0)
wait:
	lw	$t1, 0($t0)
	andi	$t1, $t1, 0x100
	bne	$t1, $zero, wait
	nop

	# The line, one byte at a time.
	la	$t0, text
	li	$t1, SIO_TXFIFO
print:
	lbu	$t2, 0($t0)
	beq	$t2, $zero, spin
	addiu	$t0, $t0, 1
	b	print
	sb	$t2, 0($t1)
spin:
	b	spin
	nop

	.data
	.align	4
packet:
	# PACKED, A+D, four registers.
	.word	4, 1 << 28, 0xE, 0
	.word	0, 1 << 16, 0x50, 0		# BITBLTBUF: DBP 0, DBW 1, DPSM PSMCT32
	.word	0, 0, 0x51, 0			# TRXPOS: 0, 0
	.word	WIDTH, HEIGHT, 0x52, 0		# TRXREG
	.word	0, 0, 0x53, 0			# TRXDIR: host to local
	# IMAGE, the pixels, end of packet.
	.word	PIXEL_QWC | 0x8000, 2 << 26, 0, 0
pixels:
	.space	WIDTH * HEIGHT * 4
text:
	.asciz	"Quarn demo: a 64x32 picture went through GIF PATH3\r\n"
