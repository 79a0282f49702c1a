// The VIF unpack recompiler's per-unit code cache: an 8 MB code area and 16,384 buckets of block
// keys; a complete UNPACK is looked up by its key, compiled when new, and run when its rows fit in
// VU data memory.
#pragma once

#include "x86/vif/VifUnpackSSE.h"

#include <cstdint>

class RecCodeReserve;

// 16,384 chains of block keys, one per (row count, unsigned flag, mask flag, format); each chain an
// array of 16-byte aligned keys grown by one entry at a time.
class HashBucket
{
public:
	static constexpr uint32_t Chains = 16384;
	struct Chain
	{
		uint32_t count = 0;
		UnpackKey* entries = nullptr;
	};
	virtual ~HashBucket();
	const Chain& ChainOf(uint32_t bucket) const { return chains[bucket & (Chains - 1)]; }
	void Clear();
	// Appends a key; throws Exception::OutOfMemory when the chain cannot grow (it keeps its keys).
	void Add(uint32_t bucket, const UnpackKey& key);

private:
	Chain chains[Chains];
};

struct nVifUnit
{
	UnpackKey key;
	uint32_t cacheMb = 8;
	RecCodeReserve* codeArea = nullptr;
	uint8_t* writePos = nullptr;
	HashBucket* buckets = nullptr;
	uint32_t unit = 0;
	uint32_t compiled = 0;  // blocks compiled since the last reset
};
extern nVifUnit nVif[2];

// Compiled blocks in use (tests and the bench turn them off to run the interpreted rows).
extern bool vifUnpackRecompilerEnabled;

void nVifReserveCache(int unit);
void nVifReleaseCache(int unit);
void nVifResetCache(int unit);
// The unit reset's part: the partial-data buffer emptied, then the cache reset.
void nVifInit(int unit);

// Runs a complete UNPACK through its compiled block; false when the interpreted rows must run
// (recompiler off, or rows that would wrap VU data memory).
bool nVifRunCompiled(const VifSide& side, const uint8_t* data);

// A complete VIF1 UNPACK on the VU1 thread, against the side it is given (the thread's copies of
// the VIF1 state and register block): compiled, or the interpreted rows when its rows would wrap.
void nVifRunUnpack(const VifSide& side, const uint8_t* data);

// Start and end of the unit's code written so far (for disassembly).
const uint8_t* nVifCodeStart(int unit);
const uint8_t* nVifCodeEnd(int unit);
