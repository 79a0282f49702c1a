/*
 * Gives each of the eight card slots a default file, enables the first two, and joins file names
 * to the card folder.
 */
#include "sio/SioOptions.h"

#include "sio/MemcardFile.h"

SioHostOptions sioOptions;

SioHostOptions::SioHostOptions()
{
	for (int i = 0; i < 8; i++)
	{
		Mcd[i].Filename = mcdDefaultFileName(i);
		Mcd[i].Enabled = i < 2;
	}
}

std::string SioHostOptions::McdFilePath(int slot) const
{
	const std::string& name = Mcd[slot].Filename;
	if (McdFolder.empty() || name.empty())
		return name;
	return McdFolder.back() == '/' ? McdFolder + name : McdFolder + "/" + name;
}
