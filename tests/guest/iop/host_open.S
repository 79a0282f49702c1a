# One host: file through ioman: opens the path the test puts at 0x00170000 with the flags at
# 0x00170100, writes four bytes, closes. v0 of open, write and close go to 0x00180000 on (-1 where
# the call was not taken over and the stub's own code ran); the program ends with BREAK.
	.set	noreorder
	.section .text.start, "ax"
	.globl	_start
_start:
	li	$sp, 0x001F0000
	li	$s0, 0x00180000
	li	$a0, 0x00170000
	lw	$a1, 0x100($a0)
	jal	open
	nop
	sw	$v0, 0($s0)
	move	$s1, $v0

	move	$a0, $s1
	la	$a1, data
	jal	write
	li	$a2, 4
	sw	$v0, 4($s0)

	jal	close
	move	$a0, $s1
	sw	$v0, 8($s0)
	break

#include "ioman_imports.inc"

data:
	.ascii	"DATA"
