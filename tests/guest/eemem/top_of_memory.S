# Loads and stores of every width at the last bytes of the 4 GB space (unmapped kseg3 pages, which
# go to the TLB-miss handlers), each with a base of 0 and a negative offset, then a word stored to
# 0x00180000 to show that the program went on. Ends at BREAK.
	.set	noreorder
	.set	noat
	.section .text.start, "ax"
	.globl	_start
_start:
	li	$t1, 0x11223344
	dsll32	$t2, $t1, 0
	or	$t2, $t2, $t1
	mtc1	$t1, $f1
	lb	$0, -1($0)
	lbu	$t3, -1($0)
	lh	$t4, -2($0)
	lhu	$t4, -2($0)
	lw	$t5, -4($0)
	ld	$t6, -8($0)
	lwc1	$f2, -4($0)
	lq	$t7, -16($0)
	sb	$t1, -1($0)
	sh	$t1, -2($0)
	sw	$t1, -4($0)
	sd	$t2, -8($0)
	swc1	$f1, -4($0)
	sq	$t2, -16($0)
	li	$t0, 0x00180000
	li	$t9, 0x600D
	sw	$t9, 0($t0)
	break
