# Rig entry of the integer routines: the result length in bytes goes to 0x00180000, the results
# from 0x00180010; the program ends with BREAK.
	.set	mips2
	.set	noreorder
	.section .text.start, "ax"
	.globl	_start
_start:
	li	$s5, 0x00180000
	jal	runRoutines
	addiu	$a0, $s5, 16
	addiu	$t0, $s5, 16
	subu	$v0, $v0, $t0
	sw	$v0, 0($s5)
	break
