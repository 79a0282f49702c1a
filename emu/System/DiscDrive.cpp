// The disc drive as the front end drives it.
#include "System/DiscDrive.h"

#include "cdvd/CdvdApi.h"
#include "cdvd/CdvdDrive.h"
#include "cdvd/IsoReaders.h"
#include "ee/ElfImage.h"

// These functions pass the front end's requests straight on to the CDVD code and keep no state
// here. Only the boot path reader adds logic of its own, combining the source type with what
// SYSTEM.CNF says.
int32_t sysCdvdSourceType()
{
	return cdvdGetSourceType();
}

void sysCdvdSelectSource(int32_t type)
{
	cdvdSelectSource(type);
}

bool sysCdvdSourceSelected()
{
	return cdvdActiveApi != nullptr;
}

const wxString& sysCdvdSourceFile(int32_t type)
{
	return cdvdGetSourceFile(type);
}

void sysCdvdSetSourceFile(const wxString& fileName)
{
	cdvdSetSourceFile(fileName);
}

void sysCdvdOpenTray()
{
	cdvdOpenTray();
}

wxString sysReadDiscBootPath()
{
	wxString bootPath;
	// The tests run left to right, so SYSTEM.CNF is parsed only when a source other than "no disc"
	// is selected.
	if (cdvdGetSourceType() != CdvdSourceNoDisc && SystemCnf::Parse(bootPath) == SystemCnf::Ps2Disc &&
		SystemCnf::IsDiscBootPath(bootPath))
		return bootPath;
	return wxString();
}

bool sysIsDiscImage(const wxString& fileName)
{
	IsoImageReader reader;
	return reader.Test(fileName);
}

void sysSetIsoSettingsFolder(const wxString& folder)
{
	isoSettingsFolder = folder;
}
