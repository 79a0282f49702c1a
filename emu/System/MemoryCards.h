// The memory cards as the front end handles them: the slots' names and default files, new card
// files, the forced ejection, and the card settings the SIO reads.
#pragma once

#include <cstdint>
#include <string>

// The bytes of a PS1 card file.
uint32_t sysMcdPs1CardBytes();
// Port 0-1 and multitap position 0-3 of slot 0-7, and the slot's default file name.
int sysMcdSlotToPort(int slot);
int sysMcdSlotToTapIndex(int slot);
std::string sysMcdDefaultFileName(int slot);
// Checks a new card file name for the folder; the message says why not (or that it is fine).
bool sysMcdCheckNewFileName(const std::string& name, const std::string& folder, std::string& message);
// Creates a card of sizeMb megabytes of 0xFF; false when the file cannot be made.
bool sysMcdCreateCard(const std::string& path, uint32_t sizeMb);
// Makes every inserted card look taken out for a moment, so that the guest reads it again.
void sysMcdForceAutoEjectAll();
// The card folder ("" = working folder) with NTFS compression, and each slot's file and switch.
void sysSetMcdFolder(const std::string& folder, bool compressNtfs);
void sysSetMcdSlot(int slot, const std::string& fileName, bool enabled);
