# Loads and stores, with the unaligned left/right pairs. The source bytes 0x00..0x1F are written
# at 0x00170000 first; load results go as doublewords to the slots from 0x00180000, and the
# stores build their own area from 0x00190000. The program ends with BREAK.
	.include "results.inc"

_start:
	li	$s6, 0x00170000
	li	$s7, 0x00180000
	li	$s5, 0x00190000
	# bytes 0x00, 0x01, ... 0x1F, one store each
	li	$t0, 0
1:
	addu	$t1, $s6, $t0
	sb	$t0, 0($t1)
	addiu	$t0, $t0, 1
	sltiu	$t2, $t0, 32
	bne	$t2, $zero, 1b
	nop
	li	$t9, -1			# the value merged into by the partial loads

	# 0: byte, halfword, word, doubleword loads
	li	$t0, 0x80
	sb	$t0, 0x20($s6)
	lb	$v0, 0x20($s6)
	result	$v0
	lbu	$v0, 0x20($s6)		# 0x80
	result	$v0
	lh	$v0, 0x1e($s6)
	result	$v0
	lhu	$v0, 0x1e($s6)
	result	$v0
	lw	$v0, 0x1c($s6)
	result	$v0
	# 5
	lui	$t0, 0x8000
	sw	$t0, 0x24($s6)
	lw	$v0, 0x24($s6)
	result	$v0
	lwu	$v0, 0x24($s6)
	result	$v0
	ld	$v0, 8($s6)
	result	$v0
	lq	$v0, 0x1f($s6)		# the quadword at +0x10
	result	$v0
	pcpyud	$v1, $v0, $zero		# its high half
	result	$v1
	# 10: an unaligned word at +5 through LWR/LWL
	move	$v0, $t9
	lwr	$v0, 5($s6)
	result	$v0			# s = 1: bits 32-63 kept
	lwl	$v0, 8($s6)
	result	$v0			# s = 0: the word at +5, sign-extended
	# 12: an unaligned doubleword at +3 through LDR/LDL
	move	$v0, $t9
	ldr	$v0, 3($s6)
	result	$v0
	ldl	$v0, 10($s6)
	result	$v0			# the doubleword at +3
	# 14: LWL alone at s = 1, LWR alone at s = 0
	move	$v0, $t9
	lwl	$v0, 1($s6)
	result	$v0
	move	$v0, $t9
	lwr	$v0, 0x1c($s6)
	result	$v0

	# stores: a doubleword pattern, then the partial stores into a cleared area
	li	$t0, 0x7766
	dsll	$t0, $t0, 16
	ori	$t0, $t0, 0x5544
	dsll	$t0, $t0, 16
	ori	$t0, $t0, 0x3322	# t0 = 0x0000776655443322
	sd	$zero, 0($s5)
	sd	$zero, 8($s5)
	sd	$zero, 16($s5)
	sd	$zero, 24($s5)
	sb	$t0, 0($s5)
	sh	$t0, 2($s5)
	sw	$t0, 4($s5)
	sd	$t0, 8($s5)
	swl	$t0, 17($s5)
	swr	$t0, 18($s5)
	sdl	$t0, 26($s5)
	sdr	$t0, 29($s5)
	li	$a0, -1
	pcpyld	$a0, $a0, $t0		# high half all ones, low half t0
	sq	$a0, 0x2f($s5)		# to 0x20
	break
