# An IOP program for the test ROM: prints a line through the IOP console register, then BREAK.
	.set	noreorder
	.section .text.start, "ax", @progbits
	.globl	_start
_start:
	la	$a0, message
	lui	$a1, 0x1f80
	ori	$a1, $a1, 0x380c	# the IOP console register
next:
	lbu	$t0, 0($a0)
	nop
	beqz	$t0, done
	nop
	sb	$t0, 0($a1)
	b	next
	addiu	$a0, $a0, 1
done:
	break

	.data
message:
	.asciz	"IOP program started by the test ROM\r\n"
