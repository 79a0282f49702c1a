# Reads SBUS_F240, whose word value is computed (the stored bits with 0xF0000102), as one word, as
# its four bytes and as its two halfwords; the seven values go to 0x00180000 on, in that order.
# Ends at BREAK.
	.set	noreorder
	.set	noat
	.section .text.start, "ax"
	.globl	_start
_start:
	li	$t0, 0x00180000
	li	$t1, 0xB000F240		# SBUS_F240 through kseg1
	lw	$t2, 0($t1)
	sw	$t2, 0($t0)
	lbu	$t2, 0($t1)
	sw	$t2, 4($t0)
	lbu	$t2, 1($t1)
	sw	$t2, 8($t0)
	lbu	$t2, 2($t1)
	sw	$t2, 12($t0)
	lbu	$t2, 3($t1)
	sw	$t2, 16($t0)
	lhu	$t2, 0($t1)
	sw	$t2, 20($t0)
	lhu	$t2, 2($t1)
	sw	$t2, 24($t0)
	break

