// Named ranges of host code that the sampling profiler attributes its samples to.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

// Adds a named range; nothing happens when a source of that name is already listed.
void profilerRegisterSource(const wxString& name, const void* base, uint32_t size);
// Removes the first source with that name.
void profilerUnregisterSource(const wxString& name);
// The listed range of a source; false when none has that name.
bool profilerFindSource(const wxString& name, const void*& base, uint32_t& size);
