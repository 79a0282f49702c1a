# COP0 register 25 by every sel value: a PCCR write keeps bits 1-9, 11-19 and 31; MFPS (sel bit
# 0 clear) reads PCCR whatever the specifier and MTPS other than sel 0 writes nothing; MFPC/MTPC
# (bit 0 set) reach PCR0 or, with bit 1 set, PCR1 whatever the other bits. Event 31 on both
# counters counts nothing, so every value read is the one written. Results at `results`, in order.
	.set	noreorder
	.set	noat
	.macro	MFPERF rt, sel
	.word	0x40000000 | (\rt << 16) | (25 << 11) | \sel
	.endm
	.macro	MTPERF rt, sel
	.word	0x40800000 | (\rt << 16) | (25 << 11) | \sel
	.endm

	.section .text.start, "ax"
	.globl	_start
_start:
	la	$s0, results
	move	$a0, $s0
	li	$t0, 0x7FFFFFFF
	MTPERF	8, 0
	# 32 words: MFPS by every even sel.
	.irp	s, 0,2,4,6,8,10,12,14,16,18,20,22,24,26,28,30,32,34,36,38,40,42,44,46,48,50,52,54,56,58,60,62
	MFPERF	9, \s
	sw	$t1, 0($a0)
	addiu	$a0, $a0, 4
	.endr
	# 1 word: MTPS by every even sel but 0 leaves PCCR.
	.irp	s, 2,4,6,8,10,12,14,16,18,20,22,24,26,28,30,32,34,36,38,40,42,44,46,48,50,52,54,56,58,60,62
	MTPERF	0, \s
	.endr
	MFPERF	9, 0
	sw	$t1, 0($a0)
	addiu	$a0, $a0, 4
	# 96 words: per odd sel, 0x100 + sel written by MTPC, then PCR0, PCR1 and the same sel read.
	.irp	s, 1,3,5,7,9,11,13,15,17,19,21,23,25,27,29,31,33,35,37,39,41,43,45,47,49,51,53,55,57,59,61,63
	li	$t0, 0x100 + \s
	MTPERF	8, \s
	MFPERF	9, 1
	MFPERF	10, 3
	MFPERF	11, \s
	sw	$t1, 0($a0)
	sw	$t2, 4($a0)
	sw	$t3, 8($a0)
	addiu	$a0, $a0, 12
	.endr
	# $s1, $s2: PCCR from 0xFFFFFFFF (CTE kept, sign-extended), then from 0.
	li	$t0, -1
	MTPERF	8, 0
	MFPERF	17, 2
	MTPERF	0, 0
	MFPERF	18, 0
	break

	.data
	.balign	16
	.globl	results
results:
	.space	0x220
