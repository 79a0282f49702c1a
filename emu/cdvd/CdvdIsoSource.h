// State of the built-in disc-image source behind cdvdIsoApi.
#pragma once

#include <wx/string.h>

#include <cstdint>

extern int32_t isoDiscType;       // answered by getDiskType; set on open
extern int32_t isoLayer1Lsn;      // first LSN of the second layer; -1 unknown
extern bool isoLayerSearched;     // the layer search ran since the last open
extern wxString isoOpenProblem;   // why the last open failed (the readers' words); empty after a good one

// Searches the second layer of a large DVD image once per open (cache "LayerBreakCache.ini").
void isoFindLayer1();
// The cache key of an image: SuperFastHash of the name's UTF-16 code units, "%X".
wxString isoLayerCacheKey(const wxString& fileName);
