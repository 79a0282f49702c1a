# ROM code for the core thread tests: an exception loop without a branch or ERET. The handler at
# the general vector (0x80000180) counts its entries at 0x00100000, then TEQ $zero, $zero traps
# again. After printing "S" the EE traps itself and stays in the loop for ever.
	.set	noreorder
	.set	noat
	.include "loop_start.inc"
	.section .text.start, "ax", @progbits
	.globl	_start
_start:
	li	$t4, 0x80000180
	la	$t0, handler
	la	$t1, handler_end
1:
	lw	$t3, 0($t0)
	sw	$t3, 0($t4)
	addiu	$t0, $t0, 4
	bne	$t0, $t1, 1b
	addiu	$t4, $t4, 4
	li	$s0, 0
	li	$s1, 0x80100000
	sw	$zero, 0($s1)
	start_loop
	teq	$zero, $zero

handler:
	addiu	$s0, $s0, 1
	sw	$s0, 0($s1)
	teq	$zero, $zero
handler_end:
