# IRX import calls whose guest buffers lie in the SIF area at 0x1D000000, which holds 256 bytes
# although its page spans 64 KB. Kprintf gets one "%s" argument past the area and one that runs
# to its end; host: writes the whole page (refused: the stub's own code answers -1) and then the
# area itself; handle 1 prints from the area's last eight bytes. Each call's v0 goes to 0x00180000
# on; the program ends with BREAK.
	.set	noreorder
	.section .text.start, "ax"
	.globl	_start
_start:
	li	$sp, 0x001F0000
	li	$s0, 0x00180000		# results
	lui	$s1, 0x1D00		# the SIF area
	li	$t0, 0x44434241		# "ABCD" at 0x1D0000F8
	sw	$t0, 0xF8($s1)
	li	$t0, 0x48474645		# "EFGH" at 0x1D0000FC: no terminator before the end
	sw	$t0, 0xFC($s1)

	la	$a0, format
	li	$a1, 0x1D001000
	jal	Kprintf
	addiu	$a2, $s1, 0xF8
	sw	$v0, 0($s0)

	la	$a0, path
	jal	open
	li	$a1, 0x602		# write only, create, truncate
	sw	$v0, 4($s0)
	move	$s2, $v0

	move	$a0, $s2
	move	$a1, $s1
	jal	write
	li	$a2, 0x10000
	sw	$v0, 8($s0)

	move	$a0, $s2
	move	$a1, $s1
	jal	write
	li	$a2, 0x100
	sw	$v0, 12($s0)

	jal	close
	move	$a0, $s2

	li	$a0, 1
	addiu	$a1, $s1, 0xF8
	jal	write
	li	$a2, 0x100
	sw	$v0, 16($s0)
	break

	.align	2
sysmem_imports:
	.word	0x41E00000, 0, 0x00000101
	.ascii	"sysmem\0\0"
Kprintf:
	j	declined
	.word	0x2400000E		# export 14
	.word	0, 0

#include "ioman_imports.inc"

format:
	.asciz	"[%s][%s]\n"
path:
	.asciz	"host:out.bin"
