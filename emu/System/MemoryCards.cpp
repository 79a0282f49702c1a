// The memory cards as the front end handles them.
#include "System/MemoryCards.h"

#include "sio/MemcardFile.h"
#include "sio/Sio.h"
#include "sio/SioOptions.h"

#include <iterator>

// Passes card questions and requests on to the memory-card file code and the SIO, and writes the
// front end's card settings straight into the shared sioOptions. The two setters store values
// only; they create or eject no card themselves.
uint32_t sysMcdPs1CardBytes()
{
	return McdPsxCardSize;
}

int sysMcdSlotToPort(int slot)
{
	return mcdSlotToPort(slot);
}

int sysMcdSlotToTapIndex(int slot)
{
	return mcdSlotToTapIndex(slot);
}

std::string sysMcdDefaultFileName(int slot)
{
	return mcdDefaultFileName(slot);
}

bool sysMcdCheckNewFileName(const std::string& name, const std::string& folder, std::string& message)
{
	return mcdCheckNewFileName(name, folder, message);
}

bool sysMcdCreateCard(const std::string& path, uint32_t sizeMb)
{
	return fileMcdCreateCard(path, sizeMb);
}

void sysMcdForceAutoEjectAll()
{
	sioForceAutoEjectAll();
}

void sysSetMcdFolder(const std::string& folder, bool compressNtfs)
{
	sioOptions.McdFolder = folder;
	sioOptions.McdCompressNTFS = compressNtfs;
}

void sysSetMcdSlot(int slot, const std::string& fileName, bool enabled)
{
	// The bound comes from the array itself, so a slot outside it, such as -1, is dropped without
	// a message.
	if (slot < 0 || slot >= int(std::size(sioOptions.Mcd)))
		return;
	sioOptions.Mcd[slot].Filename = fileName;
	sioOptions.Mcd[slot].Enabled = enabled;
}
