// Analysis records of the instructions of the block being compiled.
#include "x86/shared/RecInstInfo.h"

// Slots fill from the front without gaps or a check for duplicates, which lets the write search
// stop at a record's first free slot.
void recInstInfoAddReg(RecInstInfo* record, int reg, bool isWrite)
{
	uint8_t* kinds = isWrite ? record->writeKind : record->readKind;
	uint8_t* regs = isWrite ? record->writeReg : record->readReg;
	const int n = isWrite ? 3 : 4;
	for (int i = 0; i < n; i++)
	{
		if (kinds[i] == RecInstRegNone)
		{
			kinds[i] = RecInstRegGpr;
			regs[i] = uint8_t(reg);
			return;
		}
	}
}

int recInstInfoFindWrite(const RecInstInfo* record, int count, int kind, int reg)
{
	for (int i = 0; i < count; i++)
	{
		for (int w = 0; w < 3 && record[i].writeKind[w]; w++)
		{
			// The result is one-based so that 0 can mean no write: a match in record[2] returns 3.
			if (record[i].writeKind[w] == kind && record[i].writeReg[w] == reg)
				return i + 1;
		}
	}
	return 0;
}
