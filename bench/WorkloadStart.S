# Entry of the benchmark workload: a stack below 2 MB, the call (a0, the round count, as the
# program starts), and a BREAK with the checksum in v0.
	.section .text.start, "ax"
	.globl	_start
	.set	noreorder
_start:
	lui	$sp, 0x0020
	jal	benchMain
	nop
	break
1:	b	1b
	nop
	.set	reorder
