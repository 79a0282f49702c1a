// The "Backup" item of the state menus.
#include "gui/AppSaveStates.h"
#include "gui/AppConfig.h"

#include "System/StateArchive.h"

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/menuitem.h>

namespace
{
// Keeps the one registered menu item and, on each update, sets its label and enabled state from
// the current slot; without a registered item an update does nothing.
wxMenuItem* backupMenuItem = nullptr;
}

void States_RegisterBackupMenuItem(wxMenuItem* item)
{
	backupMenuItem = item;
}

void States_UpdateBackupMenuItem(bool aboutToSave)
{
	if (!backupMenuItem)
		return;
	const int slot = States_GetCurrentSlot();
	const wxString name = StateFile_SlotName(slot);
	const bool backupOn = appHasSettings() && appSettings().VmOptions.BackupSavestate;
	// With backups off, aboutToSave makes no difference: the .backup file alone decides.
	backupMenuItem->Enable(aboutToSave && backupOn ? wxFileExists(name) : wxFileExists(name + L".backup"));
	backupMenuItem->SetItemLabel(wxString::Format(L"%s %d", wxGetTranslation(L"Backup"), slot));
}
