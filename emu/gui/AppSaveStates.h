// The savestate slot commands of the GUI (the keyboard commands and the main frame's menus): they
// check that a machine runs and that no save or load is pending, then queue the work on the
// executor, which holds the core thread paused while it freezes or loads the machine; the
// archive itself is written on a GzipSaveThread so that emulation resumes at once.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <cstdint>

class wxMenuItem;

// 1 while a save or load is being queued or run through the executor (atomic exchange only).
extern std::atomic<int32_t> SavingLoadingFlag;

void States_SaveCurrentSlot();
void States_LoadCurrentSlot(bool fromBackup);
void States_LoadBackupSlot();
// The next and previous slot, then States_OnSlotSelected.
void States_CycleSlotForwardCommand();
void States_CycleSlotBackwardCommand();
// After a slot change: the GS plugin learns the slot and its file; the backup item follows.
void States_OnSlotSelected();
void States_RegisterBackupMenuItem(wxMenuItem* item);
void States_UpdateBackupMenuItem(bool aboutToSave);

// Queue "VM_Download" and "VM_ZipToDisk" for the file (the state menu items wait meanwhile).
void StateFile_ZipToDisk(const wxString& file, bool backup);
// Queue "VM_UnzipFromDisk" for the file.
void StateFile_PostUnzipFromDisk(const wxString& file);
