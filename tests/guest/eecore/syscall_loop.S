# An exception loop without a branch: the handler at the general vector counts its entries in s0
# and returns with ERET to EPC, the SYSCALL itself, which the EE then takes again for ever.
	.set	noreorder
	.set	noat
	.include "vector.inc"
	.section .text.start, "ax"
	.globl	_start
_start:
	install_handler handler, handler_end, 0x80000180	# the general exception vector

	mtc0	$zero, $12		# Status 0: BEV and ERL clear, kernel mode
	li	$s0, 0
	sync.p
	syscall

handler:
	addiu	$s0, $s0, 1
	eret
handler_end:
