# EELOAD's entry, at 0x82000, and the name of the program it loads: the word eeloadBootPath points
# to "rom0:OSDSYS" (the system menu; here the ROM's EEPROG). The word lies below the name and the
# name on an 8-byte boundary, where fast boot finds both and points the word at the game's path.
	.set	noreorder
	.section .text.start, "ax"
	.globl	_start
_start:
	j	eeloadMain
	nop

	.align	3
	.globl	eeloadBootPath
eeloadBootPath:
	.word	eeloadOsdsysName
	.align	3
	.globl	eeloadOsdsysName
eeloadOsdsysName:
	.asciz	"rom0:OSDSYS"
