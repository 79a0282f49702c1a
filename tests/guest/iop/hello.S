# Reset code of the IOP console test ROM. Both processors start at 0xBFC00000; the IOP (PRId 0x1f)
# writes its greeting to the IOP console register byte by byte, the EE only spins.
	.set	noreorder
	.section .text.start, "ax", @progbits
	.globl	_start
_start:
	mfc0	$t0, $15		# PRId
	li	$t1, 0x1f
	bne	$t0, $t1, ee_spin
	nop

	la	$a0, message
	lui	$a1, 0x1f80
	ori	$a1, $a1, 0x380c	# the IOP console register
next:
	lbu	$t2, 0($a0)
	nop
	beqz	$t2, done
	nop
	sb	$t2, 0($a1)
	b	next
	addiu	$a0, $a0, 1

done:
	b	done
	nop

ee_spin:
	b	ee_spin
	nop

message:
	.asciz	"Hello IOP\r\n"
