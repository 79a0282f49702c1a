// Helpers of the emitter tests: emit into a local buffer and compare with expected bytes.
#pragma once

#include "emitter/x86types.h"

#include <cstdint>
#include <functional>
#include <vector>

using ByteList = std::vector<uint8_t>;

inline ByteList emitBytes(const std::function<void()>& emit)
{
	static thread_local uint8_t buffer[256];
	x86EmitPtr = buffer;
	emit();
	return ByteList(buffer, x86EmitPtr);
}

// Little-endian bytes of a 32-bit value, to append to expected sequences.
inline ByteList le32(uint32_t value)
{
	return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

inline ByteList operator+(ByteList a, const ByteList& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

