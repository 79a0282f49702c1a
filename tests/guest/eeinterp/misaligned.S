# Misaligned loads and stores as a game may make them: each aligned form raises an address error
# that the core thread logs and counts, and the program goes on after it with the register or the
# memory unchanged; LWC1 logs its own line and loads nothing; a load from the unmapped user
# segment logs a TLB miss and reads zero. Each result is printed through the serial port as
# "misaligned NAME=XXXXXXXX", then "misaligned: done", and the program spins.
	.set	noreorder
	.set	noat

	.include "SioResult.inc"

	.section .text.start, "ax"
	.globl	_start
_start:
	la	$t0, areaAddress	# the base from memory: the block does not know it
	lw	$s6, 0($t0)

	# A word load from a register base: t1 keeps its value.
	li	$t1, 0x1234
	lw	$t1, 1($s6)
	la	$a0, nameLoad
	jal	result
	move	$a1, $t1

	# A word store: the word stays zero.
	sw	$zero, 0($s6)
	li	$t2, 0xABCD
	sw	$t2, 2($s6)
	lw	$t3, 0($s6)
	la	$a0, nameStore
	jal	result
	move	$a1, $t3

	# In a delay slot the branch is kept: the word after the slot never runs.
	li	$t4, 0
	beq	$zero, $zero, 1f
	lh	$t5, 1($s6)
	li	$t4, 7
1:	la	$a0, nameSlot
	jal	result
	move	$a1, $t4

	# A doubleword load from a base the code knows.
	la	$t0, area
	li	$t6, 0x55
	.word	0xDD0E0004		# ld $t6, 4($t0) (the assembler makes two LWs of ld)
	la	$a0, nameKnown
	jal	result
	move	$a1, $t6

	# LWC1 logs the FPU's line and loads nothing.
	mtc1	$zero, $f1
	lwc1	$f1, 3($s6)
	mfc1	$t7, $f1
	la	$a0, nameFpu
	jal	result
	move	$a1, $t7

	# The unmapped user segment: a TLB miss reads zero.
	li	$t8, 0x99
	lui	$t9, 0x4000
	lw	$t8, 8($t9)
	la	$a0, nameMiss
	jal	result
	move	$a1, $t8

	finish


	.data
	.align	4
areaAddress:
	.word	area
	.align	4
area:
	.space	32
nameLoad:	.asciz	"misaligned load="
nameStore:	.asciz	"misaligned store="
nameSlot:	.asciz	"misaligned slot="
nameKnown:	.asciz	"misaligned known base="
nameFpu:	.asciz	"misaligned lwc1="
nameMiss:	.asciz	"misaligned tlb miss="
done:		.asciz	"misaligned: done\r\n"
