# A hostile EE program: every word of the EE hardware registers (0x10000000-0x1000FFFF) and of the
# GS privileged registers (0x12000000-0x12001FFF) gets a random value, then random stores and
# loads of every width go to the hardware registers, the VU memories (VU0's micro memory twice
# as often), the GS registers and a data area, and the program ends at BREAK. The random words
# come from a 32-bit xorshift generator whose seed is the word after the marker "SEED" (patched
# by the tests, so one build serves every seed). t9 sums what the loads read.
	.set	noreorder
	.set	noat
	.section .text.start, "ax"
	.globl	_start
_start:
	la	$t0, seed
	lw	$s0, 0($t0)		# the generator's state
	bnez	$s0, 1f
	nop
	li	$s0, 1			# xorshift never leaves 0
1:	li	$t9, 0

	# Every hardware register word, then every GS register word.
	lui	$s1, 0xB000
	lui	$s2, 0xB001
	jal	fillRange
	nop
	lui	$s1, 0xB200
	li	$s2, 0xB2002000
	jal	fillRange
	nop

	# Random accesses: a region, an offset, a width and a direction from each random word.
	la	$s3, regions
	li	$s4, 20000		# accesses
2:	jal	next
	nop
	andi	$t1, $v0, 7		# region (0-4; 5-7 fold back)
	sltiu	$at, $t1, 5
	bnez	$at, 3f
	nop
	addiu	$t1, $t1, -5
3:	sll	$t1, $t1, 3
	addu	$t1, $s3, $t1
	lw	$t2, 0($t1)		# base
	lw	$t3, 4($t1)		# offset mask
	srl	$t4, $v0, 8
	and	$t4, $t4, $t3
	addu	$t2, $t2, $t4		# address
	# The random accesses leave the IPU's FIFO page (0x10007000) to the fill: its output FIFO
	# reads differ between the EE engines (a fault of its own); they go to the GIF FIFO page.
	srl	$t4, $t2, 12
	li	$at, 0xB0007
	bne	$t4, $at, 7f
	nop
	li	$at, 0x1000
	subu	$t2, $t2, $at
7:
	srl	$t5, $v0, 3
	andi	$t5, $t5, 15		# form
	move	$t6, $v0
	jal	next
	nop
	sll	$t5, $t5, 3
	la	$t7, forms
	addu	$t7, $t7, $t5
	jr	$t7
	nop
# Sixteen forms of two words: the branch out, the access in its delay slot.
forms:	b	4f
	sb	$v0, 0($t2)
	b	4f
	sh	$v0, 0($t2)
	b	4f
	sw	$v0, 0($t2)
	b	4f
	.word	0xFD420000		# sd $v0, 0($t2) (the assembler makes two SWs of sd)
	b	4f
	sq	$v0, 0($t2)
	b	5f
	lbu	$t8, 0($t2)
	b	5f
	lhu	$t8, 0($t2)
	b	5f
	lw	$t8, 0($t2)
	b	5f
	.word	0xDD580000		# ld $t8, 0($t2)
	b	5f
	lq	$t8, 0($t2)
	b	4f
	sw	$t6, 0($t2)
	b	5f
	lw	$t8, 0($t2)
	b	4f
	sw	$zero, 0($t2)
	b	5f
	lw	$t8, 0($t2)
	b	4f
	.word	0xFD4E0000		# sd $t6, 0($t2)
	b	5f
	.word	0xDD580000		# ld $t8, 0($t2)
5:	addu	$t9, $t9, $t8
4:	addiu	$s4, $s4, -1
	bnez	$s4, 2b
	nop
	break

# Random words into every word from s1 up to s2.
fillRange:
	move	$s5, $ra
6:	jal	next
	nop
	sw	$v0, 0($s1)
	addiu	$s1, $s1, 4
	bne	$s1, $s2, 6b
	nop
	jr	$s5
	nop

# v0 := the next random word (xorshift32 on s0).
next:
	sll	$at, $s0, 13
	xor	$s0, $s0, $at
	srl	$at, $s0, 17
	xor	$s0, $s0, $at
	sll	$at, $s0, 5
	xor	$s0, $s0, $at
	jr	$ra
	move	$v0, $s0

	.data
	.balign	16
	.ascii	"SEED"
seed:
	.word	1
	.balign	8
# Base and offset mask (aligned to 16 bytes: every width is aligned) of each region.
regions:
	.word	0xB0000000, 0x0000FFF0		# EE hardware registers
	.word	0xB1000000, 0x0000FFF0		# VU0/VU1 micro and data memories
	.word	0xB2000000, 0x00001FF0		# GS privileged registers
	.word	0xB1000000, 0x00000FF0		# VU0 micro memory again
	.word	0x80180000, 0x0000FFF0		# data area
