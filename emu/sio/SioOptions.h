// Settings that the serial ports, the memory cards and "host:" read, until the application's
// settings record carries them.
#pragma once

#include <string>

struct SioHostOptions
{
	bool HostFs = false;               // "Enable Host Filesystem"
	bool McdEnableEjection = false;    // a savestate over a changed card ejects it for a while
	bool MultitapPort0_Enabled = false;
	bool MultitapPort1_Enabled = false;
	bool McdCompressNTFS = false;

	std::string McdFolder;             // folder of the card files ("" = working folder)
	struct McdSlotOptions
	{
		std::string Filename;
		bool Enabled;
	} Mcd[8];

	SioHostOptions();
	bool IsMultitapEnabled(int port) const { return port == 0 ? MultitapPort0_Enabled : MultitapPort1_Enabled; }
	// The slot's card file in the card folder.
	std::string McdFilePath(int slot) const;
};
extern SioHostOptions sioOptions;
