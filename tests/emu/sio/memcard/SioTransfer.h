// Drives SIO2 the way the IOP's drivers do: one descriptor per command, a reset, the command
// bytes through the FIFO, the start bit, then the answer bytes through the FIFO.
#pragma once

#include "sio/Sio2.h"

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline std::vector<Bytes> sio2Transfer(uint32_t port, const std::vector<Bytes>& commands)
{
	for (uint32_t i = 0; i < 16; i++)
	{
		const uint32_t n = i < commands.size() ? uint32_t(commands[i].size()) : 0;
		sio2Write32(0x1f808200 + 4 * i, n ? (port | (n << 8) | (n << 18)) : 0);
	}
	sio2Write32(0x1f808268, 0x3bc);
	for (const Bytes& c : commands)
		for (uint8_t b : c)
			sio2FifoIn(b);
	sio2Write32(0x1f808268, 0x3bd);
	std::vector<Bytes> answers;
	for (const Bytes& c : commands)
	{
		Bytes a;
		for (size_t i = 0; i < c.size(); i++)
			a.push_back(sio2FifoOut());
		answers.push_back(a);
	}
	return answers;
}

inline Bytes sio2Command(uint32_t port, const Bytes& command)
{
	return sio2Transfer(port, {command})[0];
}

inline uint32_t sio2Recv1()
{
	return sio2Read32(0x1f80826c);
}

// The bytes followed by zeros up to n bytes.
inline Bytes padTo(Bytes b, size_t n)
{
	b.resize(n, 0);
	return b;
}
