# A program that the app tests run with "quarn -elf:PATH" on the demo ROM: fast boot hands its path
# to the ROM's EELOAD, which reads it through the IOP's host: device in chunks. It checks the
# 40 KB of patterned data that came with it (word i = i ^ (i << 13)) and prints one line through
# the serial port, then spins.
	.set	noreorder
	.set	noat

	.equ	WORDS, 10240
	.equ	SIO_TXFIFO, 0xB000F180

	.section .text.start, "ax"
	.globl	_start
_start:
	la	$t0, pattern
	li	$t1, 0			# i
check:
	lw	$t2, 0($t0)
	sll	$t3, $t1, 13
	xor	$t3, $t3, $t1
	bne	$t2, $t3, damaged
	addiu	$t0, $t0, 4
	addiu	$t1, $t1, 1
	li	$t4, WORDS
	bne	$t1, $t4, check
	nop
	la	$t0, intact
	b	print
	nop
damaged:
	la	$t0, broken
print:
	li	$t1, SIO_TXFIFO
next:
	lbu	$t2, 0($t0)
	beq	$t2, $zero, spin
	addiu	$t0, $t0, 1
	b	next
	sb	$t2, 0($t1)
spin:
	b	spin
	nop

	.data
intact:
	.asciz	"Quarn host ELF: started by EELOAD, 40960 bytes of data intact\r\n"
broken:
	.asciz	"Quarn host ELF: started by EELOAD, its data damaged\r\n"
	.align	2
pattern:
	.set	i, 0
	.rept	WORDS
	.word	(i ^ (i << 13)) & 0xFFFFFFFF
	.set	i, i + 1
	.endr
