// Byte-stream savestate freezer.
#include "System/FreezeStream.h"

#include "Utilities/Exceptions.h"

#include <cstring>

// FreezeBytes works in both directions: a saving buffer appends, a loading one copies out and
// advances its position. A load must therefore repeat the save's calls in the same order and
// sizes, and the tags reveal where the two drift apart.
void FreezeStream::FreezeTag(const char* tag)
{
	char bytes[TagSize] = {};
	// The last byte stays zero, so a longer tag is cut to TagSize - 1 characters.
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
	// position never exceeds the buffer's size, so this subtraction cannot wrap, whereas position
	// + size could.
	if (size > buffer.size() - position)
		throw Exception::EndOfStream(L"savestate");
	std::memcpy(data, buffer.data() + position, size);
	position += size;
}
