# Exception entry and ERET: a system call, a system call in a branch delay slot and a trap,
# each taken through the general vector. The handler records Cause, EPC and Status.
	.set	noreorder
	.set	noat
	.include "vector.inc"
	.section .text.start, "ax"
	.globl	_start
_start:
	install_handler handler, handler_end, 0x80000180	# the general exception vector

	mtc0	$zero, $12		# Status 0: BEV and ERL clear, kernel mode
	la	$s7, results
sc1:
	syscall
	la	$s6, target2
br2:
	beq	$zero, $zero, target2
	syscall				# in the delay slot
	addiu	$s0, $s0, 99
target2:
trap3:
	teq	$zero, $zero
	mfc0	$s5, $12		# Status after ERET
	la	$t0, sc1
	la	$t1, br2
	la	$t2, trap3
	la	$t3, results
	break

# Stores Cause, EPC, Status; returns after the faulting instruction, or to s6 when it sat in a
# delay slot.
handler:
	mfc0	$k0, $13
	sw	$k0, 0($s7)
	mfc0	$k1, $14
	sw	$k1, 4($s7)
	mfc0	$k1, $12
	sw	$k1, 8($s7)
	addiu	$s7, $s7, 12
	srl	$k0, $k0, 31		# BD (MFC0 zero-extends Cause, so test bit 31 itself)
	bnez	$k0, 1f
	nop
	mfc0	$k1, $14
	b	2f
	addiu	$k1, $k1, 4
1:
	move	$k1, $s6
2:
	mtc0	$k1, $14
	eret
handler_end:

	.data
	.align	4
results:
	.space	64
