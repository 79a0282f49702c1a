# Diagnostics a guest can repeat without end: 1,000 32-bit reads of DEV9 and 200 PCCR writes with
# the unsupported event mode 7 for counter 0. Ends at BREAK.
	.set	noreorder
	.set	noat
	.section .text.start, "ax"
	.globl	_start
_start:
	li	$t1, 0xB4000000		# DEV9 through kseg1
	li	$t2, 1000
1:	lw	$t3, 0($t1)
	addiu	$t2, $t2, -1
	bnez	$t2, 1b
	nop

	li	$t0, 0xE0		# PCCR: counter 0 event mode 7
	li	$t2, 200
2:	.word	0x4088C800		# mtc0 $t0, PCCR (register 25, select 0)
	addiu	$t2, $t2, -1
	bnez	$t2, 2b
	nop
	break
