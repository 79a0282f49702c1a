// The memory card manager's view of card files: what a file in the card folder holds (size,
// type, format, dates) and the file operations the manager runs on them (copy, rename, delete),
// each refusing to overwrite and reporting the system's own reason for a failure.
#pragma once

#include "Utilities/Path.h"

#include <wx/datetime.h>

// One row's card of the memory card list.
struct CardEntry
{
	int Slot = -1;             // card slot 0-7; -1 for a file-list card and the separator
	bool IsPresent = false;    // a usable card file is associated
	wxFileName Filename;       // the bare name inside the card folder, else the full path
	bool IsFormatted = false;  // starts with the PS2 or PS1 card signature
	bool IsPSX = false;        // exactly 131,072 bytes
	unsigned SizeInMB = 0;     // file size / 1,081,344; 1 for a PS1 card
	wxDateTime DateCreated;
	wxDateTime DateModified;
	bool IsEnabled = false;
};

// PS2 cards are counted in 1,081,344-byte megabytes (128 erase blocks of 8,448 bytes); anything
// below 540,672 bytes but the 131,072-byte PS1 card is a truncated file.
enum : uint32_t
{
	McdMegabyteBytes = 1081344,
	McdSmallestPs2CardBytes = 540672,
};

// Reads the card file at the full path into the entry; the entry keeps the bare name when the
// file lies in the folder. False (entry absent and unformatted) for a missing, unreadable or
// truncated file; the last logs a warning.
bool mcdReadCardFile(CardEntry& entry, const wxFileName& fullPath, const wxDirName& folder);

// The full path of an entry's file name: a bare name is taken in the folder.
wxFileName mcdCardPath(const wxFileName& name, const wxDirName& folder);
// Whether the file name (bare or full) names a file directly inside the folder.
bool mcdLiesInFolder(const wxFileName& name, const wxDirName& folder);

// Copies the card file to a new file; an existing destination is never replaced. The error text
// carries the system's reason.
bool mcdCopyCardFile(const wxString& source, const wxString& dest, wxString& error);
// Renames within the same folder without replacing an existing file.
bool mcdRenameCardFile(const wxString& from, const wxString& to, wxString& error);
bool mcdDeleteCardFile(const wxString& path, wxString& error);
