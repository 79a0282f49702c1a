# Interrupts let in by the guest itself, each taken at the first branch after the change: the COP0
# timer through a Compare write that comes due and through a Compare some cycles ahead; a pending
# counter interrupt unmasked by an INTC_MASK write and by EI; a finished scratchpad DMA unmasked
# by a D_STAT write. The handler records Cause, EPC, Count and the loop counter s0, then masks
# everything it let in.
	.set	noreorder
	.set	noat
	.include "vector.inc"
	.section .text.start, "ax"
	.globl	_start
_start:
	install_handler handler, handler_end, 0x80000200	# the interrupt vector, BEV clear

	mtc0	$zero, $12		# Status 0: BEV and ERL clear, kernel mode
	la	$s7, results
	li	$s1, 0xB000F000		# INTC_STAT; INTC_MASK at +0x10
	li	$s2, 0xB0000000		# counter 0: COUNT, MODE +0x10, COMP +0x20
	li	$s3, 0xB000E000		# D_CTRL; D_STAT at +0x10

	# 1. Compare written one cycle ahead of Count, IM7 already in.
	li	$t1, 0x00018001		# EIE, IM7, IE
	mtc0	$t1, $12
	mfc0	$t0, $9
	addiu	$t0, $t0, 1
	mtc0	$t0, $11
	jal	spin
	li	$t2, 200

	# 2. Compare some hundred cycles ahead: taken inside the loop.
	mfc0	$t0, $9
	addiu	$t0, $t0, 333
	mtc0	$t0, $11
	li	$t1, 0x00018001
	mtc0	$t1, $12
	jal	spin
	li	$t2, 2000

	# 3. Counter 0 reaches its target while masked in INTC; the INTC_MASK write lets it in.
	li	$t1, 0x00010401		# EIE, IM2, IE
	mtc0	$t1, $12
	sw	$zero, 0($s2)
	li	$t0, 40
	sw	$t0, 0x20($s2)
	li	$t0, 0x580		# counting, target interrupt, clear the target flag
	sw	$t0, 0x10($s2)
	jal	spin			# the target is reached, INTC bit 9 stays masked
	li	$t2, 300
	li	$t0, 0x200
	sw	$t0, 0x10($s1)		# INTC_MASK toggles bit 9 on
	jal	spin
	li	$t2, 300

	# 4. The same pending line, let in by EI.
	di
	sw	$zero, 0($s2)
	li	$t0, 0x580
	sw	$t0, 0x10($s2)
	li	$t0, 0x200
	sw	$t0, 0x10($s1)		# bit 9 unmasked again
	li	$t1, 0x00010401
	mtc0	$t1, $12
	di				# EIE off: the line stays pending
	jal	spin
	li	$t2, 300
	ei
	jal	spin
	li	$t2, 300
	sw	$zero, 0x10($s2)	# counter 0 stops

	# 5. A scratchpad DMA ends with its D_STAT mask bit clear; the D_STAT write toggles it on.
	li	$t0, 1
	sw	$t0, 0($s3)		# D_CTRL: DMA enabled
	li	$t4, 0xB000D400		# toSPR channel
	la	$t0, results
	sw	$t0, 0x10($t4)		# MADR
	sw	$zero, 0x80($t4)	# SADR
	li	$t0, 1
	sw	$t0, 0x20($t4)		# QWC
	li	$t1, 0x00010801		# EIE, IM3, IE
	mtc0	$t1, $12
	li	$t0, 0x100
	sw	$t0, 0($t4)		# CHCR: start
	jal	spin
	li	$t2, 400
	li	$t0, 0x02000000
	sw	$t0, 0x10($s3)		# D_STAT: mask bit of channel 9 on
	jal	spin
	li	$t2, 300

	la	$t3, results
	break

# Counts s0 up to t2 in a loop of taken branches.
spin:
	li	$s0, 0
1:
	addiu	$s0, $s0, 1
	bne	$s0, $t2, 1b
	nop
	jr	$ra
	nop

handler:
	mfc0	$k0, $13
	sw	$k0, 0($s7)
	mfc0	$k0, $14
	sw	$k0, 4($s7)
	mfc0	$k0, $9
	sw	$k0, 8($s7)
	sw	$s0, 12($s7)
	addiu	$s7, $s7, 16
	mfc0	$k0, $11		# rewriting Compare drops the timer's IP7
	mtc0	$k0, $11
	lw	$k0, 0x10($s1)		# INTC_MASK bits written back toggle off
	sw	$k0, 0x10($s1)
	lw	$k0, 0($s1)		# INTC_STAT bits written back clear
	sw	$k0, 0($s1)
	lw	$k0, 0x10($s3)		# D_STAT: clears the status bits, toggles the mask bits off
	sw	$k0, 0x10($s3)
	mfc0	$k0, $12
	li	$k1, 0xFFFF73FF		# IM2, IM3 and IM7 off
	and	$k0, $k0, $k1
	mtc0	$k0, $12
	sync.p
	eret
handler_end:

	.data
	.align	4
results:
	.space	128
