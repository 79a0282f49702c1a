/* Starts the programs of the test ROM on the processor that runs this. The EE runs the ROM's
 * loader EELOAD (entry "EELOAD", loaded at 0x82000), which goes on to the program of entry
 * "EEPROG" or to the file fast boot names; a ROM without EELOAD starts "EEPROG" itself. The IOP
 * runs the program of entry "IOPPROG", or else the file server "FILEIO" that EELOAD reads files
 * through. Each program is an ELF file whose loadable segments are copied to their addresses (the
 * rest of each segment cleared), then called at its entry. Returns when there is no program or it
 * is malformed. Runs from ROM: no writable globals. */
#include "romboot.h"

#define EE_RAM_BYTES 0x2000000u
#define IOP_RAM_BYTES 0x200000u
/* The stack, at the top of each processor's RAM, is kept clear of the programs. */
#define STACK_BYTES 0x10000u

void romReset(int iop)
{
	if (iop)
	{
		if (!romStartProgram("IOPPROG", IOP_RAM_BYTES - STACK_BYTES, 0, 0))
			romStartProgram("FILEIO", IOP_RAM_BYTES - STACK_BYTES, 0, 0);
		return;
	}
	if (!romStartProgram("EELOAD", EE_RAM_BYTES - STACK_BYTES, 0, 0))
		romStartProgram("EEPROG", EE_RAM_BYTES - STACK_BYTES, 0, 0);
}
