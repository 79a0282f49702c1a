# The smallest guest program: the rig's start-up cost with nothing to run.
	.section .text.start, "ax"
	.globl	_start
_start:
	break
