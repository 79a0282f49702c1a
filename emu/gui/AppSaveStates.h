// The "Backup" item of the state menus: it follows the current slot and whether its backup file
// (or, before a save that keeps one, the slot's own file) exists. The slot commands themselves
// are in System/StateArchive.h.
#pragma once

class wxMenuItem;

void States_RegisterBackupMenuItem(wxMenuItem* item);
void States_UpdateBackupMenuItem(bool aboutToSave);
