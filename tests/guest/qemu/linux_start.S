# Linux entry of the integer routines: writes the result buffer to standard output and exits
# with status 0 (1 when the write fails, 2 when the results overrun the buffer).
	.set	mips2
	.set	noreorder

	SYS_exit = 4001
	SYS_write = 4004
	BUFFER_SIZE = 0x10000

	.bss
	.balign	16
resultBuffer:
	.space	BUFFER_SIZE

	.text
	.globl	_start
_start:
	la	$s5, resultBuffer
	jal	runRoutines
	move	$a0, $s5
	subu	$s4, $v0, $s5		# s4 = bytes left to write
	li	$a0, 2
	li	$t1, BUFFER_SIZE + 1
	sltu	$t0, $s4, $t1
	beq	$t0, $zero, exit
	move	$a1, $s5
1:	beq	$s4, $zero, exit
	li	$a0, 0
	li	$a0, 1
	move	$a2, $s4
	li	$v0, SYS_write
	syscall
	bne	$a3, $zero, exit	# a3 set: v0 holds the error number
	li	$a0, 1
	blez	$v0, exit
	nop
	addu	$a1, $a1, $v0
	b	1b
	subu	$s4, $s4, $v0
exit:
	li	$v0, SYS_exit
	syscall
