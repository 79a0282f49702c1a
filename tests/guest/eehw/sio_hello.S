# Prints "HELLO" and a CR LF line end through the serial port's transmit register: the first
# bytes one at a time (kseg1 address), the rest as one word (kuseg address, lowest byte first).
	.set	noreorder
	.set	noat
	.section .text.start, "ax"
	.globl	_start
_start:
	la	$t0, text
	li	$t1, 0xB000F180		# SIO_TXFIFO through kseg1
	li	$t3, 3
bytes:
	lbu	$t2, 0($t0)
	sb	$t2, 0($t1)
	addiu	$t3, $t3, -1
	bne	$t3, $zero, bytes
	addiu	$t0, $t0, 1

	lw	$t2, 0($t0)		# "LO", CR, LF
	li	$t1, 0x1000F180		# the same register through kuseg
	sw	$t2, 0($t1)
	break

	.data
	.align	2
	.byte	0
text:
	.ascii	"HELLO\r\n"
