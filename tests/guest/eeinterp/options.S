# What three options change in a program, for quarn -elf: with the options a user sets:
# "Enable EE Cache" (a page mapped cached by TLB entry 1: SW, then SDL of all ones at offset 7,
# then LD), the VuAddSub fix (VADDi.x of its one operand pair) and the SkipMpeg fix (a call of
# sceMpegIsEnd's three words). Each result is printed through the serial port as
# "options NAME=XXXXXXXX", then "options: done", and the program spins.
	.set	noreorder
	.set	noat

	.include "SioResult.inc"

	.equ	CACHED_PAGE, 0x01F00000

	.section .text.start, "ax"
	.globl	_start
_start:
	# COP2 usable (Status bit 30).
	mfc0	$t0, $12
	lui	$t1, 0x4000
	or	$t0, $t0, $t1
	mtc0	$t0, $12
	sync

	# TLB entry 1: CACHED_PAGE and the page after it, cache mode 3, dirty, valid, global.
	li	$t0, 1
	mtc0	$t0, $0
	li	$t0, ((CACHED_PAGE >> 12) << 6) | 0x1F
	mtc0	$t0, $2
	li	$t0, (((CACHED_PAGE >> 12) + 1) << 6) | 0x1F
	mtc0	$t0, $3
	mtc0	$zero, $5
	li	$t0, CACHED_PAGE
	mtc0	$t0, $10
	sync
	tlbwi
	sync
	# Config bit 16: the data cache on.
	mfc0	$t0, $16
	lui	$t1, 1
	or	$t0, $t0, $t1
	mtc0	$t0, $16
	sync

	li	$s0, CACHED_PAGE
	li	$t2, 0x11111111
	li	$t3, -1
	sw	$t2, 0($s0)
	.word	0xB20B0007		# sdl $t3, 7($s0)
	.word	0xDE0C0000		# ld $t4, 0($s0)
	la	$a0, nameCacheLow
	jal	result
	move	$a1, $t4
	.word	0x000C603E		# dsrl32 $t4, $t4, 0
	la	$a0, nameCacheHigh
	jal	result
	move	$a1, $t4

	# VADDi.x vf3, vf1, I with fs.x = 0x4B1ED4A8 and I = 0x43A02666.
	la	$t0, vaddiOperands
	.word	0xD9010000		# lqc2 vf1, 0($t0)
	lw	$t1, 16($t0)
	.word	0x48C9A800		# ctc2 $t1, $vi21 (I)
	.word	0x4B0008E2		# vaddi.x vf3, vf1, I
	la	$t0, vaddiResult
	.word	0xF9030000		# sqc2 vf3, 0($t0)
	lw	$t1, 0($t0)
	la	$a0, nameVaddi
	jal	result
	move	$a1, $t1

	# sceMpegIsEnd: V0 = 1 at once with the fix, else the word its structure points at (7).
	la	$a0, mpegStruct
	jal	mpegIsEnd
	nop
	move	$s1, $v0
	la	$a0, nameMpeg
	jal	result
	move	$a1, $s1

	finish

	.align	4
mpegIsEnd:
	lw	$t0, 0x40($a0)
	jr	$ra
	lw	$v0, 0($t0)


	.data
	.align	4
vaddiOperands:
	.word	0x4B1ED4A8, 0, 0, 0
	.word	0x43A02666
	.align	4
vaddiResult:
	.space	16
	.align	4
mpegStruct:
	.space	0x40
	.word	mpegValue
mpegValue:
	.word	7
nameCacheLow:	.asciz	"options cache low="
nameCacheHigh:	.asciz	"options cache high="
nameVaddi:	.asciz	"options vaddi="
nameMpeg:	.asciz	"options mpeg="
done:		.asciz	"options: done\r\n"
