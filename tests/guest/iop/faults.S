# Misaligned IOP accesses and a BREAK with an exception handler installed. Over the bytes 44 33
# 22 11 88 77 66 55 at "area", LW, LH and LHU at odd offsets leave their destinations (t0-t2, set
# to 0x1111, 0x2222, 0x3333) as they were and SW and SH at odd offsets store nothing: s0 and s1
# read the two words back. Status.BEV is clear, so an exception enters 0x80000080, where the
# program copies a handler that sets k1 = 0xDEAD and returns after the faulting word; the program
# ends at its first BREAK, which the handler must not see: after it a1 = 0x77 and a second BREAK.
	.set	noreorder
	.set	noat
	.section .text.start, "ax"
	.globl	_start
_start:
	# The handler into the exception vector.
	la	$t8, handler
	li	$t9, 0x80000080
	li	$at, 5
1:	lw	$v0, 0($t8)
	addiu	$t8, $t8, 4
	sw	$v0, 0($t9)
	addiu	$at, $at, -1
	bnez	$at, 1b
	addiu	$t9, $t9, 4
	li	$k1, 0

	la	$s2, area
	li	$t0, 0x1111
	li	$t1, 0x2222
	li	$t2, 0x3333
	lw	$t0, 1($s2)
	lh	$t1, 3($s2)
	lhu	$t2, 5($s2)
	li	$t3, 0x12345678
	sw	$t3, 2($s2)
	sh	$t3, 1($s2)
	lw	$s0, 0($s2)
	lw	$s1, 4($s2)
	# A misaligned load in a taken branch's delay slot: the branch is kept.
	li	$t4, 0x4444
	b	2f
	lw	$t4, 3($s2)
	li	$t4, 0x5555
2:	break
	li	$a1, 0x77
	break

handler:
	mfc0	$k0, $14		# EPC
	li	$k1, 0xDEAD
	addiu	$k0, $k0, 4
	jr	$k0
	rfe

	.data
	.balign	8
area:
	.byte	0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55
