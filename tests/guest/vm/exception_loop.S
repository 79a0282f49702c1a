# ROM code for the core thread tests: an exception loop without a branch. The handler at the
# general exception vector (0x80000180) counts its entries at 0x00100000 and returns with ERET to
# EPC, the SYSCALL itself; after printing "S" the EE takes that SYSCALL for ever.
	.set	noreorder
	.set	noat
	.include "loop_start.inc"
	.section .text.start, "ax", @progbits
	.globl	_start
_start:
	la	$t0, handler
	la	$t1, handler_end
	li	$t2, 0x80000180
copy:
	lw	$t3, 0($t0)
	sw	$t3, 0($t2)
	addiu	$t0, $t0, 4
	bne	$t0, $t1, copy
	addiu	$t2, $t2, 4
	li	$s0, 0
	li	$s1, 0x80100000
	sw	$zero, 0($s1)
	start_loop
	syscall

handler:
	addiu	$s0, $s0, 1
	sw	$s0, 0($s1)
	eret
handler_end:
