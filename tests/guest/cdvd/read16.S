# Reads disc sector 16 into IOP RAM at 0x10000 with the drive's N-command 0x06 (CD read, 2048-byte
# blocks) through DMA channel 3, waits for IRQ 2 in IREG, then stores at 0xF00: 1 when the sector
# carries "CD001" at its bytes 1-5, 2 when it does not; 0xF04 gets the drive's error register and
# 0xF08 DMA3 CHCR.
	.set	noreorder
	.section .text.start, "ax", @progbits
	.globl	_start
_start:
	lui	$t0, 0x1f80
	li	$t1, 0x10000
	sw	$t1, 0x10b0($t0)	# DMA3 MADR
	li	$t1, 0x00010200		# one block of 512 words
	sw	$t1, 0x10b4($t0)	# DMA3 BCR
	li	$t1, 0x01000000
	sw	$t1, 0x10b8($t0)	# DMA3 CHCR: busy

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

	li	$a0, 0x10001
	la	$a1, magic
	li	$a2, 5
	li	$v0, 1
2:	lbu	$t5, 0($a0)
	lbu	$t6, 0($a1)
	addiu	$a0, $a0, 1
	beq	$t5, $t6, 3f
	addiu	$a1, $a1, 1
	li	$v0, 2
3:	addiu	$a2, $a2, -1
	bnez	$a2, 2b
	nop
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
magic:	.ascii	"CD001"
