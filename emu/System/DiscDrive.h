// The disc drive as the front end drives it: the disc source (an image, the CDVD plugin or no
// disc) and its file, the tray, the disc's boot file and the disc image test. The source numbers
// are the settings' ("CdvdSource": 0 image, 1 plugin, 2 no disc).
#pragma once

#include <wx/string.h>

#include <cstdint>

int32_t sysCdvdSourceType();
void sysCdvdSelectSource(int32_t type);
// Whether a source was selected since the program started.
bool sysCdvdSourceSelected();
// The file of the source (the image of source 0).
const wxString& sysCdvdSourceFile(int32_t type);
void sysCdvdSetSourceFile(const wxString& fileName);
// Opens the tray: the machine sees the disc taken out and put back.
void sysCdvdOpenTray();
// Reads SYSTEM.CNF of a PS2 disc in the drive: the executable it names, when that lies on the disc
// ("cdrom0:"); empty otherwise.
wxString sysReadDiscBootPath();
// Whether the file is a disc image the drive can read.
bool sysIsDiscImage(const wxString& fileName);
// The folder of "LayerBreakCache.ini" (the settings folder).
void sysSetIsoSettingsFolder(const wxString& folder);
