# ROM code for the core thread tests: an exception loop without a branch or ERET. The same handler
# sits at the TLB refill vector (0x80000000) and the general vector (0x80000180): it counts its
# entries at 0x00100000, then stores to the bus window at 0x18000000, which takes the TLB-miss
# exception again. After printing "S" the EE stores there itself and stays in the loop for ever.
	.set	noreorder
	.set	noat
	.include "loop_start.inc"
	.section .text.start, "ax", @progbits
	.globl	_start
_start:
	li	$t4, 0x80000000
	jal	install
	nop
	li	$t4, 0x80000180
	jal	install
	nop
	li	$s0, 0
	li	$s1, 0x80100000
	sw	$zero, 0($s1)
	li	$t5, 0xB8000000		# the 0x18000000 window through kseg1
	start_loop
	sw	$zero, 0($t5)

# Copies the handler to t4.
install:
	la	$t0, handler
	la	$t1, handler_end
1:
	lw	$t3, 0($t0)
	sw	$t3, 0($t4)
	addiu	$t0, $t0, 4
	bne	$t0, $t1, 1b
	addiu	$t4, $t4, 4
	jr	$ra
	nop

handler:
	addiu	$s0, $s0, 1
	sw	$s0, 0($s1)
	sw	$zero, 0($t5)
handler_end:
