# Integer routines in plain MIPS II, built into the rig guest and into the Linux reference program.
# Built with QUARN_MIPS1 defined they leave out the MIPS II instructions (the likely branches).
# runRoutines (a0 = output buffer) runs every routine of the table in order and returns in v0 the
# end of what it wrote. Per routine the buffer holds its name (16 bytes, zero-padded), the count n
# of its result words, then the n words.
#
# Left out on purpose, since the EE or a Linux process does not behave as MIPS II there:
# - ADD, ADDI and SUB that overflow (an exception; a signal under Linux);
# - DIV and DIVU by zero, DIV of -2^31 by -1 (no defined result in MIPS II; the EE defines one);
# - MULT/MULTU with a destination register (the EE's three-operand form);
# - BLTZAL, BGEZAL, BLTZALL, BGEZALL not taken (MIPS II links anyway, the EE does not), and
#   linking branches that test $ra;
# - traps, SYSCALL, BREAK, SYNC, branches in delay slots, and every 64-bit instruction (only the
#   low words of the EE's 64-bit registers are stored, so both builds see the same values).
# HI and LO are read at least two instructions before the next instruction that writes them.
	.set	mips2
	.set	noreorder

	# Stores reg at s7 and advances s7.
	.macro	result reg
	sw	\reg, 0($s7)
	addiu	$s7, $s7, 4
	.endm

	# One result: v0 = a op b.
	.macro	op3 op, a, b
	\op	$v0, \a, \b
	result	$v0
	.endm

	# Starts routine \name (at most 15 characters) and adds it to the routine table.
	.macro	routine name
	.section .rodata.routines, "a"
	.word	\name
.Lname\@:
	.ascii	"\name"
	.fill	16 - (. - .Lname\@), 1, 0
	.text
	.balign	4
\name:
	.endm

	.macro	endroutine
	jr	$ra
	nop
	.endm

	.section .rodata.routines, "a"
	.balign	4
routineTable:

	.text
	.globl	runRoutines
runRoutines:
	move	$s6, $ra
	move	$s7, $a0
	la	$s0, routineTable
	la	$s1, routineTableEnd
1:	beq	$s0, $s1, 2f
	nop
	lw	$t0, 4($s0)		# the name
	lw	$t1, 8($s0)
	lw	$t2, 12($s0)
	lw	$t3, 16($s0)
	sw	$t0, 0($s7)
	sw	$t1, 4($s7)
	sw	$t2, 8($s7)
	sw	$t3, 12($s7)
	addiu	$s2, $s7, 16		# the count slot
	addiu	$s7, $s7, 20
	lw	$t0, 0($s0)
	jalr	$t0
	nop
	subu	$t0, $s7, $s2
	addiu	$t0, $t0, -4
	srl	$t0, $t0, 2
	sw	$t0, 0($s2)
	b	1b
	addiu	$s0, $s0, 20
2:	jr	$s6
	move	$v0, $s7

	# Sets t0-t5 to the operand values most routines share.
	.macro	operands
	li	$t0, 0
	li	$t1, 1
	li	$t2, -1
	li	$t3, 0x80000000
	li	$t4, 0x7fffffff
	li	$t5, 0x12345678
	.endm

	# Runs \case op, a, b for every op of ops and every ordered pair of the registers t0-t4.
	.macro	pairs case, ops:vararg
	.irp	op, \ops
	.irp	a, $t0, $t1, $t2, $t3, $t4
	.irp	b, $t0, $t1, $t2, $t3, $t4
	\case	\op, \a, \b
	.endr
	.endr
	.endr
	.endm

routine add_sub
	operands
	op3	addu, $t4, $t1		# wraps to 0x80000000
	op3	addu, $t3, $t3
	op3	subu, $zero, $t1
	op3	subu, $t3, $t1
	op3	addiu, $t4, 1
	op3	addiu, $t1, -2
	op3	addiu, $zero, -32768
	op3	add, $t4, $t2
	op3	add, $t3, $t4
	op3	addi, $t3, 32767
	op3	addi, $t4, -32768
	op3	sub, $t2, $t3
	op3	sub, $t4, $t4
	op3	sub, $t3, $t2
	addu	$zero, $t4, $t5		# register 0 stays zero
	result	$zero
	endroutine

routine logic
	operands
	li	$t6, 0xff00ff00
	.irp	op, and, or, xor, nor
	op3	\op, $t5, $t6
	op3	\op, $t3, $t2
	.endr
	op3	nor, $zero, $zero
	.irp	op, andi, ori, xori
	op3	\op, $t2, 0x8001
	op3	\op, $t3, 0xffff
	op3	\op, $t5, 0
	.endr
	.irp	imm, 0x8000, 0xffff, 0x1234, 0
	lui	$v0, \imm
	result	$v0
	.endr
	endroutine

routine set_less
	operands
	pairs	op3, slt, sltu
	.irp	op, slti, sltiu
	.irp	a, $t0, $t1, $t2, $t3, $t4
	.irp	imm, 0, 1, -1, 32767, -32768
	op3	\op, \a, \imm
	.endr
	.endr
	.endr
	endroutine

routine shift_const
	operands
	.irp	op, sll, srl, sra
	.irp	v, $t1, $t2, $t3, $t5
	.irp	sa, 0, 1, 4, 31
	op3	\op, \v, \sa
	.endr
	.endr
	.endr
	endroutine

routine shift_var
	operands
	li	$t6, 31
	li	$t7, 32			# amounts use only their low five bits
	li	$t8, 33
	li	$t9, 0x7fffffe4
	.irp	op, sllv, srlv, srav
	.irp	v, $t2, $t3, $t5
	.irp	amount, $zero, $t1, $t6, $t7, $t8, $t9, $t2
	op3	\op, \v, \amount
	.endr
	.endr
	.endr
	endroutine

	# Results: LO then HI.
	.macro	hilo
	mflo	$v0
	mfhi	$v1
	result	$v0
	result	$v1
	.endm

	.macro	muldiv_operands
	operands
	li	$t6, -7
	li	$t7, 3
	.endm

routine multiply
	muldiv_operands
	.irp	op, mult, multu
	.irp	a, $t0, $t1, $t2, $t3, $t4, $t5, $t6, $t7
	.irp	b, $t0, $t1, $t2, $t3, $t4, $t5, $t6, $t7
	\op	\a, \b
	hilo
	.endr
	.endr
	.endr
	endroutine

routine divide
	muldiv_operands
	.irp	op, div, divu
	.irp	a, $t0, $t1, $t2, $t3, $t4, $t5, $t6, $t7
	.irp	b, $t1, $t2, $t3, $t4, $t5, $t6, $t7
	.ifnc	\op\a\b, div$t3$t2
	\op	$zero, \a, \b		# the plain instruction, not the checking macro
	hilo
	.endif
	.endr
	.endr
	.endr
	endroutine

routine hilo_moves
	operands
	mthi	$t5
	mtlo	$t3
	hilo
	mult	$t5, $t5
	mthi	$t1			# LO keeps the product's low word
	hilo
	divu	$zero, $t5, $t4
	mtlo	$t2			# HI keeps the remainder
	hilo
	endroutine

	.data
	.balign	16
loadData:
	.byte	0x80, 0x81, 0x7f, 0x01, 0x00, 0x80, 0xff, 0x7f
	.byte	0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88
	.byte	0xfe, 0xdc, 0xba, 0x98, 0x01, 0x23, 0x45, 0x67

	.text
routine load
	la	$a0, loadData
	.irp	op, lb, lbu
	.irp	off, 0, 1, 2, 3, 4, 5, 6, 7, 15
	\op	$v0, \off($a0)
	result	$v0
	.endr
	.endr
	.irp	op, lh, lhu
	.irp	off, 0, 2, 4, 6, 14
	\op	$v0, \off($a0)
	result	$v0
	.endr
	.endr
	addiu	$a1, $a0, 16
	.irp	off, -16, -12, -8, -4, 0, 4
	lw	$v0, \off($a1)
	result	$v0
	.endr
	lw	$a0, 0($a0)		# base register overwritten by the load
	result	$a0
	endroutine

routine load_unaligned
	la	$a0, loadData
	li	$t5, 0x12345678
	.irp	op, lwl, lwr
	.irp	off, 8, 9, 10, 11
	move	$v0, $t5
	\op	$v0, \off($a0)
	result	$v0
	.endr
	.endr
	.irp	off, 0, 1, 2, 3, 5, 13
	move	$v0, $t5		# the unaligned word at off, both orders
	lwr	$v0, \off($a0)
	lwl	$v0, \off+3($a0)
	result	$v0
	move	$v1, $t5
	lwl	$v1, \off+3($a0)
	lwr	$v1, \off($a0)
	result	$v1
	.endr
	endroutine

	.data
	.balign	16
storeArea:
	.space	64

	.text
	# Fills the 16 words of storeArea (a0) with distinct bytes.
	.macro	fill_store_area
	.irp	i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
	li	$t0, 0xc0c1c2c3 + \i * 0x01010101
	sw	$t0, 4 * \i($a0)
	.endr
	.endm

	.macro	dump_store_area
	.irp	i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
	lw	$v0, 4 * \i($a0)
	result	$v0
	.endr
	.endm

routine store
	la	$a0, storeArea
	fill_store_area
	li	$t1, 0x123456ab
	li	$t2, 0xfedcba98
	sb	$t1, 0($a0)
	sb	$t2, 3($a0)
	sb	$zero, 5($a0)
	sh	$t1, 8($a0)
	sh	$t2, 14($a0)
	sw	$t2, 16($a0)
	addiu	$a1, $a0, 32
	sw	$t1, -4($a1)
	sh	$t1, 6($a1)
	sb	$t2, 13($a1)
	sw	$zero, 20($a1)
	dump_store_area
	endroutine

routine store_unaligned
	la	$a0, storeArea
	fill_store_area
	li	$t1, 0x11223344
	swl	$t1, 0($a0)		# one word per offset
	swl	$t1, 5($a0)
	swl	$t1, 10($a0)
	swl	$t1, 15($a0)
	swr	$t1, 16($a0)
	swr	$t1, 21($a0)
	swr	$t1, 26($a0)
	swr	$t1, 31($a0)
	li	$t2, 0xa1b2c3d4		# unaligned words across two words
	swr	$t2, 33($a0)
	swl	$t2, 36($a0)
	swl	$t2, 45($a0)
	swr	$t2, 42($a0)
	swr	$t2, 51($a0)
	swl	$t2, 54($a0)
	swl	$zero, 63($a0)
	swr	$zero, 60($a0)
	dump_store_area
	endroutine

	# One branch case: the result tells taken from not taken and whether the delay slot ran
	# (1 delay slot, 2 fall-through, 4 after the target).
	.macro	bcase op, args:vararg
	li	$v0, 0
	\op	\args, .Lbranch\@
	ori	$v0, $v0, 1
	ori	$v0, $v0, 2
.Lbranch\@:
	ori	$v0, $v0, 4
	result	$v0
	.endm

routine branch_cmp
	operands
	pairs	bcase, beq, bne
	.ifndef	QUARN_MIPS1
	pairs	bcase, beql, bnel
	.endif
	endroutine

routine branch_zero
	operands
	.irp	op, bltz, bgez, blez, bgtz
	.irp	a, $zero, $t1, $t2, $t3, $t4
	bcase	\op, \a
	.endr
	.endr
	.ifndef	QUARN_MIPS1
	.irp	op, bltzl, bgezl, blezl, bgtzl
	.irp	a, $zero, $t1, $t2, $t3, $t4
	bcase	\op, \a
	.endr
	.endr
	.endif
	endroutine

routine loops
	li	$t0, 10			# the delay slot runs on every pass
	li	$v0, 0
1:	addiu	$t0, $t0, -1
	bne	$t0, $zero, 1b
	addu	$v0, $v0, $t0
	result	$v0
	.ifndef	QUARN_MIPS1
	li	$t0, 10			# the likely delay slot runs only when taken
	li	$v0, 0
2:	addiu	$t0, $t0, -1
	bnel	$t0, $zero, 2b
	addiu	$v0, $v0, 1
	result	$v0
	li	$t0, 5			# a backward likely branch that is never taken
	li	$v0, 0
3:	addiu	$v0, $v0, 1
	bltzl	$t0, 3b
	addiu	$v0, $v0, 16
	result	$v0
	.endif
	endroutine

	# Result: the return address held in reg, as an offset from the start of the routine.
	.macro	link_offset reg
	subu	$v1, \reg, $t9
	result	$v1
	.endm

	# A taken linking branch: the link its delay slot sees, then the link after the branch.
	.macro	linkcase op, reg
	\op	\reg, .Llink\@
	subu	$v0, $ra, $t9
	nop
.Llink\@:
	result	$v0
	link_offset $ra
	.endm

routine jumps_links
	move	$t8, $ra
	la	$t9, jumps_links
	operands
	li	$v0, 0
	jal	1f
	ori	$v0, $v0, 1
	ori	$v0, $v0, 2
1:	ori	$v0, $v0, 4
	result	$v0
	link_offset $ra
	li	$v0, 0
	la	$a0, 2f
	jalr	$a1, $a0
	ori	$v0, $v0, 1
	ori	$v0, $v0, 2
2:	ori	$v0, $v0, 4
	result	$v0
	link_offset $a1
	li	$v0, 0
	j	3f
	ori	$v0, $v0, 1
	ori	$v0, $v0, 2
3:	la	$a0, 4f
	jr	$a0
	ori	$v0, $v0, 8
	ori	$v0, $v0, 16
4:	result	$v0
	linkcase bgezal, $zero
	linkcase bltzal, $t3
	.ifndef	QUARN_MIPS1
	linkcase bgezall, $t4
	linkcase bltzall, $t2
	.endif
	move	$ra, $t8
	endroutine

	.section .rodata.routines, "a"
routineTableEnd:
