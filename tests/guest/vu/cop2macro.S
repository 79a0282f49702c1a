# VU0 in macro mode: quadword loads, a micro-program call, an interlocked read of its result,
# macro flags and the COP2 branches. The micro program (VF3 = VF1 + VF2 after a counted loop of
# VI1 rounds) is put into VU0 micro memory by the test. Results stay in registers and in
# `results`; the program ends at BREAK.
	.set	noreorder
	.set	noat
	.section .text.start, "ax"
	.globl	_start
_start:
	la	$a0, operands
	lqc2	$vf1, 0($a0)		# (1, 2, 3, 4)
	lqc2	$vf2, 20($a0)		# low four address bits dropped: (10, 20, 30, 40)
	li	$a1, 3000
	ctc2	$a1, $vi1		# loop count of the micro program
	vcallms	0
	qmfc2.i	$t0, $vf3		# waits for the program's end
	sqc2	$vf3, 32($a0)
	cfc2	$t6, $vi29		# VPU-STAT after the wait
	vsub.xyzw $vf4, $vf1, $vf2	# all fields negative
	cfc2	$t1, $vi17		# MAC at once
	cfc2	$t5, $vi16		# status at once

	# VIF1 is not waiting for VU1: BC2F and BC2FL are taken, BC2T and BC2TL are not.
	li	$t2, 0
	bc2f	1f
	addiu	$t2, $t2, 1		# delay slot
	addiu	$t2, $t2, 100		# skipped
1:
	li	$t3, 0
	bc2t	2f
	addiu	$t3, $t3, 2		# delay slot runs
	addiu	$t3, $t3, 3		# falls through
2:
	li	$t4, 0
	bc2tl	3f
	addiu	$t4, $t4, 7		# skipped: likely branch not taken
	addiu	$t4, $t4, 1
3:
	li	$t7, 0
	bc2fl	4f
	addiu	$t7, $t7, 5		# likely branch taken: slot runs
	addiu	$t7, $t7, 100
4:
	break

	.data
	.balign	16
operands:
	.float	1.0, 2.0, 3.0, 4.0
	.float	10.0, 20.0, 30.0, 40.0
results:
	.space	16
