# FILEIO's entry and its import table of ioman: the stubs live in IOP RAM beside the table, where
# the emulator's import handling looks for the module name.
	.set	noreorder
	.section .text.start, "ax"
	.globl	_start
_start:
	j	fileioMain
	nop

	.globl	open, close, read, write, lseek
#include "ioman_imports.inc"
