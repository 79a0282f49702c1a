# Reset code of the test ROM, at the reset vector 0xBFC00000, where both processors start. It tells
# them apart by PRId (0x1f on the IOP's R3000A), gives each a stack at the top of its own RAM (EE
# 32 MB, IOP 2 MB) and has romReset start the program embedded for it; it idles when none is.
# Built for the R3000 so that the same code runs on both.
	.set	noreorder
	.section .text.start, "ax", @progbits
	.globl	_start
_start:
	mfc0	$t0, $15		# PRId
	li	$t1, 0x1f
	nop
	beq	$t0, $t1, 1f
	li	$a0, 1			# the IOP
	li	$a0, 0			# the EE
	lui	$sp, 0x8200
	b	2f
	nop
1:	lui	$sp, 0x8020
2:	jal	romReset
	addiu	$sp, $sp, -32
idle:
	b	idle
	nop
