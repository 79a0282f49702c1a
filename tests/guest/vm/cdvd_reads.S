# IOP program for a test ROM: reads disc sectors with the drive's N-command 0x06 (CD read, 2048-byte
# blocks, one retry) through DMA channel 3 into IOP RAM at 0x10000, waits for IRQ 2 in IREG and
# prints one line per read on the IOP console:
#   "CDVD read SSSSSSSS: error EE, CD001" (the block carries "CD001" at its bytes 1-5) or ", -----",
# then "CDVD reads done", and starts again.
#include "cdvd_read.inc"
	.section .text.start, "ax", @progbits
	.globl	_start
_start:
	la	$s0, sectors
next:
	lw	$s1, 0($s0)
	li	$t0, -1
	beq	$s1, $t0, done
	move	$a0, $s1
	jal	readSector
	move	$s2, $v0
	move	$s3, $v1
	la	$a0, textRead
	jal	puts
	move	$a0, $s1
	li	$a1, 8
	jal	puthex
	la	$a0, textError
	jal	puts
	move	$a0, $s2
	li	$a1, 2
	jal	puthex
	la	$a0, textCd001
	bnez	$s3, 1f
	la	$a0, textNone
1:	jal	puts
	addiu	$s0, $s0, 4
	b	next
done:
	la	$a0, textDone
	jal	puts
	b	_start

# readSector(a0 = sector) -> v0 = the drive's error register, v1 = 1 when the block carries CD001.
readSector:
	li	$t2, 0x10000
	sw	$zero, 0($t2)		# no CD001 left from an earlier read
	sw	$zero, 4($t2)
	CDVD_ARM_DMA3
	lui	$t2, 0x1f40
	ori	$t2, $t2, 0x2000
	sb	$a0, 5($t2)		# parameters: the sector, little-endian
	srl	$t3, $a0, 8
	sb	$t3, 5($t2)
	srl	$t3, $a0, 16
	sb	$t3, 5($t2)
	srl	$t3, $a0, 24
	sb	$t3, 5($t2)
	li	$t3, 1			# one block
	sb	$t3, 5($t2)
	sb	$zero, 5($t2)
	sb	$zero, 5($t2)
	sb	$zero, 5($t2)
	sb	$t3, 5($t2)		# one retry
	sb	$zero, 5($t2)		# spindle
	sb	$zero, 5($t2)		# mode: 2048-byte blocks
	li	$t3, 0x06
	sb	$t3, 4($t2)		# N-command 0x06: read
wait:
	lw	$t4, 0x1070($t0)	# IREG
	andi	$t4, $t4, 4
	beqz	$t4, wait
	li	$t4, -5
	sw	$t4, 0x1070($t0)	# IRQ 2 acknowledged
	li	$t4, 0xff
	sb	$t4, 8($t2)		# interrupt reasons cleared
	lbu	$v0, 6($t2)		# error register
	CD001_CHECK $v1, 1, 0
	jr	$ra

# puts(a0 = zero-terminated text) on the IOP console register.
puts:
	lui	$t0, 0x1f80
1:	lbu	$t1, 0($a0)
	addiu	$a0, $a0, 1
	beqz	$t1, 2f
	sb	$t1, 0x380c($t0)
	b	1b
2:	jr	$ra

# puthex(a0 = value, a1 = digits): the low a1 hexadecimal digits, the highest first.
puthex:
	lui	$t0, 0x1f80
	la	$t2, digits
1:	addiu	$a1, $a1, -1
	sll	$t1, $a1, 2
	srlv	$t1, $a0, $t1
	andi	$t1, $t1, 15
	addu	$t1, $t1, $t2
	lbu	$t1, 0($t1)
	sb	$t1, 0x380c($t0)
	bnez	$a1, 1b
	jr	$ra

	.data
# The volume descriptor, the sector past it, and sectors past the end of a small or truncated disc.
sectors:	.word	16, 17, 64, 4096, -1
digits:		.ascii	"0123456789ABCDEF"
textRead:	.asciz	"CDVD read "
textError:	.asciz	": error "
textCd001:	.asciz	", CD001\n"
textNone:	.asciz	", -----\n"
textDone:	.asciz	"CDVD reads done\n"
