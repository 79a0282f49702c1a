// Memory-card settings of the front end that the memory-card component reads: the card folder,
// the slot files and NTFS compression. The switches of the emulator options ("HostFs",
// "McdEnableEjection", the multitap ports) are read from g_emuConfig.
#pragma once

#include <string>

struct SioHostOptions
{
	bool McdCompressNTFS = false;

	std::string McdFolder;             // folder of the card files ("" = working folder)
	struct McdSlotOptions
	{
		std::string Filename;
		bool Enabled;
	} Mcd[8];

	SioHostOptions();
	// The slot's card file in the card folder.
	std::string McdFilePath(int slot) const;
};
extern SioHostOptions sioOptions;
