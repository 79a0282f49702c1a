# Integer arithmetic, logic, shifts, moves, multiply/divide, HI/LO and SA. Each result is stored
# as a doubleword at the next slot from 0x00180000; the program ends with BREAK.
	.include "results.inc"

_start:
	li	$s7, 0x00180000
	li	$t0, 0x7fffffff
	li	$t1, 1
	li	$t2, -1
	lui	$t3, 0x8000		# 0xFFFFFFFF80000000
	# 0: 32-bit add and subtract, sign-extended
	addu	$v0, $t0, $t1
	result	$v0
	subu	$v0, $zero, $t1
	result	$v0
	addiu	$v0, $t2, 2
	result	$v0
	sub	$v0, $t2, $t3		# -1 - (-2^31) = 0x7FFFFFFF, no overflow
	result	$v0
	add	$v0, $t0, $t2		# 0x7FFFFFFE
	result	$v0
	# 5: 64-bit add and subtract
	dsll32	$t4, $t0, 0		# 0x7FFFFFFF00000000
	daddu	$v0, $t4, $t2		# 0x7FFFFFFEFFFFFFFF
	result	$v0
	dsubu	$v0, $zero, $t4		# 0x8000000100000000
	result	$v0
	daddiu	$v0, $t3, -1		# 0xFFFFFFFF7FFFFFFF
	result	$v0
	dadd	$v0, $t3, $t3		# 0xFFFFFFFF00000000
	result	$v0
	dsub	$v0, $t4, $t2		# 0x7FFFFFFF00000001
	result	$v0
	# 10: logic
	and	$v0, $t4, $t2
	result	$v0
	or	$v0, $t4, $t1
	result	$v0
	xor	$v0, $t3, $t2		# 0x000000007FFFFFFF
	result	$v0
	nor	$v0, $t4, $zero		# 0x80000000FFFFFFFF
	result	$v0
	andi	$v0, $t2, 0x8001
	result	$v0
	# 15
	ori	$v0, $t3, 0x1234	# 0xFFFFFFFF80001234
	result	$v0
	xori	$v0, $t2, 0xffff	# 0xFFFFFFFFFFFF0000
	result	$v0
	lui	$v0, 0x1234
	result	$v0
	# 18: set on less than
	slt	$v0, $t3, $t1
	result	$v0
	sltu	$v0, $t3, $t1
	result	$v0
	slti	$v0, $t2, 0
	result	$v0
	sltiu	$v0, $t2, -1		# all ones is not below itself
	result	$v0
	sltiu	$v0, $t3, -1
	result	$v0
	# 23: 32-bit shifts
	sll	$v0, $t1, 31
	result	$v0
	srl	$v0, $t3, 0		# sign-extends the word
	result	$v0
	srl	$v0, $t2, 1
	result	$v0
	sra	$v0, $t3, 31
	result	$v0
	li	$a0, 33
	sllv	$v0, $t0, $a0		# by 1: 0xFFFFFFFFFFFFFFFE
	result	$v0
	srlv	$v0, $t3, $a0		# 0x40000000
	result	$v0
	srav	$v0, $t3, $a0		# 0xFFFFFFFFC0000000
	result	$v0
	# 30: 64-bit shifts
	dsll	$v0, $t2, 31
	result	$v0
	dsrl	$v0, $t2, 31		# 0x00000001FFFFFFFF
	result	$v0
	dsra	$v0, $t3, 4		# 0xFFFFFFFFF8000000
	result	$v0
	dsll32	$v0, $t1, 31
	result	$v0
	dsrl32	$v0, $t2, 31
	result	$v0
	dsra32	$v0, $t3, 31
	result	$v0
	li	$a1, 63
	dsllv	$v0, $t1, $a1
	result	$v0
	li	$a2, 64
	dsrlv	$v0, $t2, $a2		# by 0
	result	$v0
	dsrav	$v0, $t4, $a1		# 0
	result	$v0
	# 39: conditional moves test all 64 bits
	li	$v0, 7
	movz	$v0, $t1, $t4		# t4 != 0: no move
	result	$v0
	movn	$v0, $t1, $t4
	result	$v0
	# 41: multiply and divide
	mult	$t0, $t0		# (2^31-1)^2 = 0x3FFFFFFF00000001
	mfhi	$v0
	result	$v0
	mflo	$v0
	result	$v0
	multu	$v1, $t2, $t2		# three-operand form: v1 = LO = 1
	result	$v1
	mfhi	$v0			# 0xFFFFFFFFFFFFFFFE
	result	$v0
	li	$a0, -7
	li	$a1, 2
	div	$zero, $a0, $a1
	mflo	$v0			# -3
	result	$v0
	mfhi	$v0			# -1
	result	$v0
	div	$zero, $t3, $t2		# -2^31 / -1
	mflo	$v0
	result	$v0
	mfhi	$v0
	result	$v0
	divu	$zero, $a0, $zero	# by zero: LO all ones, HI the dividend
	mflo	$v0
	result	$v0
	mfhi	$v0
	result	$v0
	div	$zero, $a0, $zero	# negative by zero: LO 1
	mflo	$v0
	result	$v0
	# 52: HI/LO moves and the shift-amount register
	mthi	$t4
	mtlo	$t3
	mfhi	$v0
	result	$v0
	mflo	$v0
	result	$v0
	li	$a0, 0x13
	mtsa	$a0
	mfsa	$v0			# 3
	result	$v0
	mtsab	$a0, 5			# (0x13 ^ 5) & 15 = 6
	mfsa	$v0
	result	$v0
	mtsah	$zero, 7		# 14
	mfsa	$v0
	result	$v0
	break
