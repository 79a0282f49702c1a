# ROM code for the core thread tests: prints "L00" ... "L39", one line each through SIO_TXFIFO
# with a busy wait of about two million instructions after each, then "END" and spins.
	.set	noreorder
	.set	noat
	.section .text.start, "ax", @progbits
	.globl	_start
_start:
	li	$s0, 0			# lines printed
	li	$s1, 0xB000F180		# SIO_TXFIFO through kseg1
	li	$s2, 0			# tens digit
	li	$s3, 0			# ones digit
line:
	li	$t0, 0x4C		# 'L'
	sb	$t0, 0($s1)
	addiu	$t0, $s2, 0x30
	sb	$t0, 0($s1)
	addiu	$t0, $s3, 0x30
	sb	$t0, 0($s1)
	li	$t0, 0x0A
	sb	$t0, 0($s1)
	li	$t1, 1000000
wait:
	addiu	$t1, $t1, -1
	bne	$t1, $zero, wait
	nop
	addiu	$s3, $s3, 1
	li	$t0, 10
	bne	$s3, $t0, next
	nop
	li	$s3, 0
	addiu	$s2, $s2, 1
next:
	addiu	$s0, $s0, 1
	li	$t0, 40
	bne	$s0, $t0, line
	nop
	li	$t0, 0x45		# "END\n"
	sb	$t0, 0($s1)
	li	$t0, 0x4E
	sb	$t0, 0($s1)
	li	$t0, 0x44
	sb	$t0, 0($s1)
	li	$t0, 0x0A
	sb	$t0, 0($s1)
spin:
	b	spin
	nop
