# Scratchpad DMA from a guest: SADR keeps bits 4-13 and wraps inside the 16 KB as a transfer
# advances it; MADR of a scratchpad channel holds no bit 31; a toSPR chain whose tag cannot be
# read ends with the bus error. Values go to 0x00180000 on:
#   0: SADR read back after writing 0x14     4: MADR read back after writing 0x80100000
#   8: toSPR SADR after two quadwords from 0x3FF0    12: toSPR CHCR once the bad-tag chain ended
#  16: DMAC_STAT then
# Ends at BREAK.
	.set	noreorder
	.set	noat
	.section .text.start, "ax"
	.globl	_start
_start:
	li	$s0, 0x00180000
	li	$s1, 0xB000D400		# toSPR through kseg1
	li	$s2, 0xB000E000		# DMAC_CTRL
	li	$t0, 1
	sw	$t0, 0($s2)		# DMAE

	li	$t0, 0x14
	sw	$t0, 0x80($s1)
	lw	$t1, 0x80($s1)
	sw	$t1, 0($s0)
	li	$t0, 0x80100000
	sw	$t0, 0x10($s1)
	lw	$t1, 0x10($s1)
	sw	$t1, 4($s0)

	# Normal mode: two quadwords of `block` to 0x3FF0; the second wraps to offset 0.
	la	$t0, block
	sw	$t0, 0x10($s1)		# MADR
	li	$t0, 2
	sw	$t0, 0x20($s1)		# QWC
	li	$t0, 0x3FF0
	sw	$t0, 0x80($s1)		# SADR
	li	$t0, 0x100		# STR, normal mode
	sw	$t0, 0($s1)
	jal	waitIdle
	nop
	lw	$t1, 0x80($s1)
	sw	$t1, 8($s0)

	# Chain mode with the tag at an address no scratchpad DMA reaches.
	sw	$zero, 0x20($s1)	# QWC 0: read a tag first
	li	$t0, 0x10100000
	sw	$t0, 0x30($s1)		# TADR
	li	$t0, 0x104		# STR, chain mode
	sw	$t0, 0($s1)
	jal	waitIdle
	nop
	lw	$t1, 0($s1)
	sw	$t1, 12($s0)
	lw	$t1, 0x10($s2)		# DMAC_STAT
	sw	$t1, 16($s0)
	break

# Spins until toSPR's STR clears, at most 100000 rounds.
waitIdle:
	li	$t2, 100000
1:	lw	$t1, 0($s1)
	andi	$t1, $t1, 0x100
	beqz	$t1, 2f
	addiu	$t2, $t2, -1
	bnez	$t2, 1b
	nop
2:	jr	$ra
	nop

	.data
	.align	4
block:
	.word	0x11111111, 0x11111111, 0x11111111, 0x11111111
	.word	0x22222222, 0x22222222, 0x22222222, 0x22222222
