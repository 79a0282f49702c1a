# COP0 moves and a TLB mapping: store through a mapped virtual address, read the word back through
# the physical (kseg1) view; probe and read back the entry; Count advancing; the Status read mask.
	.set	noreorder
	.set	noat
	.section .text.start, "ax"
	.globl	_start
_start:
	mtc0	$zero, $12		# Status 0
	mtc0	$zero, $0		# Index 0
	mtc0	$zero, $5		# PageMask 0: 4 KB halves
	li	$t0, 0x40000000
	mtc0	$t0, $10		# EntryHi
	li	$t0, (0x180 << 6) | 0x12	# PFN of 0x00180000, cache mode 2, valid
	mtc0	$t0, $2			# EntryLo0
	mtc0	$zero, $3		# EntryLo1 invalid
	tlbwi

	li	$t1, 0x40000124
	li	$t2, 0xCAFEF00D
	sw	$t2, 0($t1)
	li	$t3, 0xA0180124
	lw	$s0, 0($t3)

	li	$t0, 0x40000000
	mtc0	$t0, $10
	tlbp
	mfc0	$s1, $0			# 0: entry 0 matches
	li	$t0, 0x50000000
	mtc0	$t0, $10
	tlbp
	mfc0	$s2, $0			# no match

	mtc0	$zero, $0
	mtc0	$zero, $2
	tlbr
	mfc0	$s3, $2			# EntryLo0 read back

	mfc0	$s4, $9			# Count
	li	$t0, 10
1:
	bnez	$t0, 1b
	addiu	$t0, $t0, -1
	mfc0	$s5, $9

	li	$t0, -1
	mtc0	$t0, $12
	mfc0	$s6, $12		# Status through its read mask
	mtc0	$zero, $12
	break
