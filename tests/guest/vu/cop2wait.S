# Waits for VU0 that an exit request may leave: QMFC2.I after a micro-program call, once plainly
# and once in a branch delay slot. The micro program (VF3 = VF1 + VF2 after a counted loop of VI1
# rounds) is put into VU0 micro memory by the test. Ends at BREAK.
	.set	noreorder
	.set	noat
	.section .text.start, "ax"
	.globl	_start
_start:
	la	$a0, operands
	lqc2	$vf1, 0($a0)		# (1, 2, 3, 4)
	lqc2	$vf2, 16($a0)		# (10, 20, 30, 40)
	li	$a1, 30000		# rounds: many slices of the wait
	ctc2	$a1, $vi1
	vcallms	0
	qmfc2.i	$t0, $vf3		# waits for the program's end

	ctc2	$a1, $vi1
	vcallms	0
	b	1f
	qmfc2.i	$t2, $vf3		# the same wait in the delay slot
	addiu	$t1, $t1, 100		# skipped by the branch
1:
	break

	.data
	.balign	16
operands:
	.float	1.0, 2.0, 3.0, 4.0
	.float	10.0, 20.0, 30.0, 40.0
