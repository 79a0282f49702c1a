// Byte-stream savestate freezer.
#include "System/Base/FreezeStream.h"

#include "Utilities/Exceptions.h"

#include <wx/intl.h>

#include <cstring>

// Runs savestate data through one byte routine in both directions: saving appends to the buffer,
// loading copies out from a running position. Tags take the same route, so a load must repeat the
// save's calls with the same sizes and order.
void FreezeStream::FreezeTag(const char* tag)
{
	char bytes[TagSize] = {};
	std::strncpy(bytes, tag, TagSize - 1);
	if (IsSaving())
	{
		FreezeBytes(bytes, TagSize);
		return;
	}
	char found[TagSize];
	FreezeBytes(found, TagSize);
	if (std::memcmp(found, bytes, TagSize) != 0)
		throw Exception::BadStream(L"savestate").SetDiagMessage(
			wxString::Format(L"Savestate section \"%s\" not found where expected.", wxString::FromUTF8(tag)));
}

void FreezeStream::CheckField(bool inRange, const char* what, uint64_t value) const
{
	// Only loaded values are checked; saving accepts whatever the machine holds.
	if (inRange || IsSaving())
		return;
	throw Exception::SaveStateLoadError()
		.SetDiagMessage(wxString::Format(L"Savestate is damaged: %s 0x%llx out of range.", wxString::FromUTF8(what),
			static_cast<unsigned long long>(value)))
		.SetDisplayMessage(wxGetTranslation(L"This savestate cannot be loaded because it is damaged.  See the log file "
		                                    L"for details."));
}

FreezeBuffer::FreezeBuffer()
	: saving(true)
{
}

FreezeBuffer::FreezeBuffer(const std::vector<uint8_t>& bytes)
	: buffer(bytes)
	, saving(false)
{
}

void FreezeBuffer::FreezeBytes(void* data, size_t size)
{
	if (saving)
	{
		const uint8_t* p = static_cast<const uint8_t*>(data);
		buffer.insert(buffer.end(), p, p + size);
		return;
	}
	// Position never passes the buffer's end, so this subtraction cannot wrap. With 10 bytes and
	// position 8, a request for 4 throws before anything is copied.
	if (size > buffer.size() - position)
		throw Exception::EndOfStream(L"savestate");
	std::memcpy(data, buffer.data() + position, size);
	position += size;
}
