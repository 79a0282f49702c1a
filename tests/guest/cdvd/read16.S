# Reads disc sector 16 into IOP RAM at 0x10000 with the drive's N-command 0x06 (CD read, 2048-byte
# blocks) through DMA channel 3, waits for IRQ 2 in IREG, then stores at 0xF00: 1 when the sector
# carries "CD001" at its bytes 1-5, 2 when it does not; 0xF04 gets the drive's error register and
# 0xF08 DMA3 CHCR.
#include "cdvd_read.inc"
	.set	noreorder
	.section .text.start, "ax", @progbits
	.globl	_start
_start:
	CDVD_ARM_DMA3

	lui	$t2, 0x1f40
	ori	$t2, $t2, 0x2000
	la	$a0, params
	li	$a1, 11
1:	lbu	$t3, 0($a0)
	addiu	$a1, $a1, -1
	sb	$t3, 5($t2)		# N-command parameter
	bnez	$a1, 1b
	addiu	$a0, $a0, 1
	li	$t3, 0x06
	sb	$t3, 4($t2)		# N-command 0x06: read

wait:
	lw	$t4, 0x1070($t0)	# IREG
	nop
	andi	$t4, $t4, 4
	beqz	$t4, wait
	nop

	CD001_CHECK $v0, 1, 2
	lbu	$t7, 6($t2)		# error register
	sw	$t7, 0xf04($zero)
	lw	$t7, 0x10b8($t0)	# DMA3 CHCR
	nop
	sw	$t7, 0xf08($zero)
	sw	$v0, 0xf00($zero)
done:
	b	done
	nop

params:	.byte	16, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0	# sector, count, retries (0: 256), spindle, mode
