# Branches, delay slots, branch-likely, REGIMM with link, jumps. Results stay in registers;
# the program ends at BREAK.
	.set	noreorder
	.set	noat
	.section .text.start, "ax"
	.globl	_start
_start:
	# A taken branch runs its delay slot and skips the fall-through.
	li	$t0, 0
	beq	$zero, $zero, 1f
	addiu	$t0, $t0, 1
	addiu	$t0, $t0, 100
1:
	# A branch not taken runs its delay slot and the fall-through.
	li	$t1, 0
	bne	$zero, $zero, 2f
	addiu	$t1, $t1, 1
	addiu	$t1, $t1, 2
2:
	# Branch-likely not taken skips its delay slot.
	li	$t2, 0
	beql	$zero, $t0, 3f
	addiu	$t2, $t2, 1
	addiu	$t2, $t2, 4
3:
	# Branch-likely taken runs its delay slot.
	li	$t3, 0
	bnel	$zero, $t0, 4f
	addiu	$t3, $t3, 8
	addiu	$t3, $t3, 16
4:
	# BGEZAL on r0 is taken and links; the delay slot sees the new ra.
	li	$t4, 0
	bgezal	$zero, 5f
	move	$s0, $ra
ret5:
	addiu	$t4, $t4, 100
5:
	move	$s1, $ra
	# BLTZAL on r0 is not taken but still links; its delay slot runs as usual.
	li	$ra, 0x1234
	bltzal	$zero, 6f
	addiu	$t4, $t4, 1
6:
	move	$s2, $ra
	la	$s4, 6b
	# BLTZALL not taken skips its delay slot.
	li	$t5, 0
	bltzall	$zero, 7f
	addiu	$t5, $t5, 1
7:
	addiu	$t5, $t5, 2
	# BGTZL on zero is not taken.
	li	$t6, 0
	bgtzl	$zero, 8f
	addiu	$t6, $t6, 1
8:
	# JAL and JR with a delay slot.
	jal	sub
	nop
ret_jal:
	la	$s3, ret_jal
	# JALR with rd = rs jumps to the old value.
	la	$t8, sub2
	.word	0x0300c009		# jalr $t8, $t8 (the assembler refuses rd = rs)
	nop
ret_jalr:
	# BEQ compares all 64 bits.
	li	$a0, 1
	dsll32	$a1, $a0, 0
	daddiu	$a1, $a1, 1
	li	$a2, 0
	beq	$a0, $a1, 9f
	nop
	addiu	$a2, $a2, 1
9:
	# 0x00000000FFFFFFFF is positive for BLTZ.
	li	$a3, -1
	dsrl32	$a3, $a3, 0
	li	$v0, 0
	bltz	$a3, 10f
	nop
	addiu	$v0, $v0, 1
10:
	la	$v1, ret5
	break

sub:
	move	$s5, $ra
	jr	$ra
	li	$t7, 5

sub2:
	move	$s6, $t8
	la	$s7, ret_jalr
	jr	$t8
	nop
