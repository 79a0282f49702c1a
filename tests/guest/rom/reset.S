# Reset code of the test ROM, at the reset vector 0xBFC00000. Both processors start here.
# For now it only spins.
	.set	noreorder
	.section .text.start, "ax", @progbits
	.globl	_start
_start:
1:	b	1b
	nop
