# ROM code for the core thread tests: a VIF0 chain loads a VU0 program that never ends (B -1),
# starts it with MSCAL and flushes behind it; prints "S", spins a while, prints "T" and starts the
# program again with VCALLMS, which waits for VU0 for ever.
	.set	noreorder
	.set	noat
	.section .text.start, "ax", @progbits
	.globl	_start
_start:
	mfc0	$t0, $12		# Status: COP2 usable
	lui	$t1, 0x4000
	or	$t0, $t0, $t1
	mtc0	$t0, $12
	sync.p
	la	$t0, packet
	li	$t1, 0xA0100000		# RAM at 1 MB through kseg1
	li	$t2, 8
copy:
	lw	$t3, 0($t0)
	sw	$t3, 0($t1)
	addiu	$t0, $t0, 4
	addiu	$t2, $t2, -1
	bne	$t2, $zero, copy
	addiu	$t1, $t1, 4
	li	$t0, 0xB000E000		# D_CTRL: DMA on
	li	$t1, 1
	sw	$t1, 0($t0)
	li	$t0, 0xB0008000		# VIF0 channel: MADR, QWC, then CHCR STR | to VIF0
	li	$t1, 0x00100000
	li	$t2, 2
	li	$t3, 0x101
	sw	$t1, 0x10($t0)
	sw	$t2, 0x20($t0)
	sw	$t3, 0($t0)
	la	$a0, textS
	bal	print
	nop
	li	$t1, 300000
wait:
	addiu	$t1, $t1, -1
	bne	$t1, $zero, wait
	nop
	la	$a0, textT
	bal	print
	nop
	vcallms	0
spin:
	b	spin
	nop

# Prints the text at a0 through SIO_TXFIFO.
print:
	li	$t9, 0xB000F180
1:	lbu	$t8, 0($a0)
	beq	$t8, $zero, 2f
	addiu	$a0, $a0, 1
	b	1b
	sb	$t8, 0($t9)
2:	jr	$ra
	nop

textS:	.asciz	"S\n"
textT:	.asciz	"T\n"

	.balign	16
packet:
	.word	0x4A020000		# MPG 2 instructions at 0
	.word	0x400007FF, 0x000002FF	# B -1 | NOP
	.word	0x8000033C, 0x000002FF	# NOP | NOP
	.word	0x14000000		# MSCAL 0
	.word	0x10000000		# FLUSHE
	.word	0
