// The unpack recompiler's code cache.
#include "x86/vif/VifUnpackCache.h"
#include "x86/vif/VifUnpackSSE.h"

#include "vif/Vif.h"
#include "vu/VuRegisters.h"
#include "vu/Vu1Ring.h"

#include "emitter/RecCodeReserve.h"
#include "emitter/x86cpu.h"
#include "emitter/x86types.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PlatformLayer.h"
#include "Utilities/VirtualMemory.h"

#include <cstring>

// Runs a complete UNPACK through machine code cached by its shape. For each call buildKey fills
// the unit's key from the registers, find searches one bucket for it, and on a miss compileInto
// stores the key and emits the block at writePos. Stored keys hold the addresses of their blocks,
// so buckets and code area must be emptied together. Both are created on first use, and a false
// result sends the caller to the interpreted rows.
nVifUnit nVif[2];

HashBucket::~HashBucket()
{
	Clear();
}

void HashBucket::Clear()
{
	for (Chain& chain : chains)
	{
		HostSys::AlignedFree(chain.entries);
		// Back to count 0 and a null pointer, so a second Clear, or the destructor after one,
		// frees nothing twice.
		chain = Chain();
	}
}

void HashBucket::Add(uint32_t bucket, const UnpackKey& key)
{
	Chain& chain = chains[bucket & (Chains - 1)];
	void* grown = HostSys::AlignedRealloc(chain.entries, (chain.count + 1) * sizeof(UnpackKey), 16);
	if (!grown)
		throw Exception::OutOfMemory(wxString::Format(L"HashBucket Chain (bucket size=%d)", int(chain.count + 1)));
	chain.entries = static_cast<UnpackKey*>(grown);
	std::memcpy(&chain.entries[chain.count++], &key, sizeof(key));
}

bool vifUnpackRecompilerEnabled = true;

namespace
{
constexpr uint32_t CodeMargin = 0x40000;
constexpr uintptr_t PreferredBase[2] = {0x36000000, 0x38000000};

uint8_t* codeEnd(const nVifUnit& v)
{
	return v.codeArea->GetPtr() + (size_t(v.cacheMb) << 20);
}

bool sameShape(const UnpackKey& a, const UnpackKey& b)
{
	// The 12 bytes run from num through zero, so the padding must be cleared in every key; entry
	// lies after them.
	return std::memcmp(&a, &b, 12) == 0;
}

const UnpackKey* find(nVifUnit& v, uint32_t bucket)
{
	const HashBucket::Chain& chain = v.buckets->ChainOf(bucket);
	if (chain.count > 3 && DiagConsoleEnabled)
		DiagConsole.PrintWarning("recVifUnpk: Bucket 0x%04x has %d micro-programs", bucket, static_cast<int>(chain.count));
	for (uint32_t i = 0; i < chain.count; i++)
		if (sameShape(chain.entries[i], v.key))
			return &chain.entries[i];
	return nullptr;
}

void compileInto(nVifUnit& v, uint32_t bucket)
{
	uintptr_t entry = reinterpret_cast<uintptr_t>(v.writePos);
	// Without SSSE3 each block starts on a 16-byte boundary: 0x36000009 becomes 0x36000010.
	if (!(hostCpu.Features & HostCpuInfo::FeatureSsse3))
		entry = (entry + 15) & ~uintptr_t(15);
	x86EmitPtr = reinterpret_cast<uint8_t*>(entry);
	// Set before Add, which copies the key; a later change would not reach the bucket.
	v.key.entry = static_cast<uint32_t>(entry);
	v.buckets->Add(bucket, v.key);
	vifUnpackCompile(v.key, vifUnpackSse41);
	v.writePos = x86EmitPtr;
	v.compiled++;
}

void buildKey(const VifSide& side)
{
	nVifUnit& v = nVif[side.unit];
	const VifUnitState& s = side.state;
	const uint32_t cycle = side.Reg(VifCycle);
	UnpackKey& k = v.key;
	k.num = static_cast<uint8_t>(side.Reg(VifNum));
	k.cmd = static_cast<uint8_t>((s.unpackUnsigned & 1) << 5 | (s.unpackCmd & 0x1F));
	k.mode = static_cast<uint8_t>(side.Reg(VifMode));
	k.cl = static_cast<uint8_t>(cycle);
	k.wl = static_cast<uint8_t>(cycle >> 8);
	const VifCycleLengths c = vifCycleLengths(cycle);
	// An unmasked UNPACK that does not fill gets 0, so shapes differing only in an unused MASK
	// share one block.
	k.mask = ((s.unpackCmd & 0x10) || c.cl < c.wl) ? side.Reg(VifMask) : 0;
	k.aligned = s.unpackAligned & 1;
	k.zero[0] = k.zero[1] = 0;
}
}

void nVifReserveCache(int unit)
{
	nVifUnit& v = nVif[unit];
	if (v.codeArea)
		return;
	HostVm::InstallPageFaultSource();
	v.codeArea = new RecCodeReserve(wxString::Format(L"VIF%u Unpack Recompiler Cache", unit));
	v.codeArea->Reserve(size_t(v.cacheMb) << 20, PreferredBase[unit]);
	v.codeArea->ThrowIfUnmapped();
	v.writePos = v.codeArea->GetPtr();
}

void nVifReleaseCache(int unit)
{
	nVifUnit& v = nVif[unit];
	if (v.codeArea)
		v.codeArea->Reset();
	delete v.buckets;
	v.buckets = nullptr;
	delete v.codeArea;
	v.codeArea = nullptr;
	v.writePos = nullptr;
}

void nVifResetCache(int unit)
{
	// VIF1's blocks may be running on the VU1 thread: a reset from elsewhere waits for it first.
	if (unit == 1 && !vu1CurrentRing())
		vu1Ring().WaitForIdle();
	nVifUnit& v = nVif[unit];
	v.unit = static_cast<uint32_t>(unit);
	if (!v.buckets)
		v.buckets = new HashBucket;
	else
		v.buckets->Clear();
	// With no area yet only the buckets are prepared; nVifReserveCache sets writePos itself.
	if (v.codeArea)
	{
		v.codeArea->Reset();
		v.writePos = v.codeArea->GetPtr();
		// Committed here, not by the fault handler at the first write: a write resumed after the
		// handler is not always exact under instrumenting tools (valgrind).
		v.codeArea->CommitBlocks(0, v.codeArea->DefaultCommitBlocks());
	}
	v.compiled = 0;
}

void nVifInit(int unit)
{
	VifPartialData& partial = vifPartial[unit];
	partial.bytes = 0;
	partial.unit = static_cast<uint32_t>(unit);
	std::memset(partial.buffer, 0, sizeof(partial.buffer));
	nVifResetCache(unit);
}

bool nVifRunCompiled(const VifSide& side, const uint8_t* data)
{
	const int unit = side.unit;
	if (!vifUnpackRecompilerEnabled)
		return false;
	nVifUnit& v = nVif[unit];
	if (!v.codeArea)
		nVifReserveCache(unit);
	if (!v.buckets)
		nVifResetCache(unit);
	buildKey(side);
	// Row count in bits 0-7, the six cmd bits above: num 0x10 with cmd 0x2E gives 0x2E10. Keys
	// differing only in mode, cycle or mask share a chain.
	const uint32_t bucket = (v.key.num | v.key.cmd << 8) & 0x3FFF;
	const UnpackKey* block = find(v, bucket);
	if (!block)
	{
		compileInto(v, bucket);
		// Tested after the block is emitted, so the margin has to hold a whole block. For 8 MB the
		// limit is offset 0x7C0000.
		if (v.writePos > codeEnd(v) - CodeMargin)
		{
			if (DiagConsoleEnabled)
				DiagConsole.PrintLine("nVif Recompiler Cache Reset! [0x%08X > 0x%08X]",
					static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v.writePos)),
					static_cast<uint32_t>(reinterpret_cast<uintptr_t>(codeEnd(v))));
			nVifResetCache(unit);
			// The reset dropped the new block too; v.key survives it, so the same shape is
			// compiled again at the start.
			compileInto(v, bucket);
		}
		// Searched again because Add may have moved the chain's array.
		block = find(v, bucket);
	}
	VifUnitState& s = side.state;
	const uint32_t memSize = unit ? 0x4000 : 0x1000;
	// Wraps the index and aligns it to a row: on VIF1 0x4010 becomes 0x10.
	const uint32_t offset = s.index & (memSize - 16);
	// Two adjacent rows from 0x3FF0 end at 0x4010, past 0x4000, so they are left to the
	// interpreter; ending exactly at memSize is allowed.
	if (offset + vifUnpackSpan(v.key) > memSize)
		return false;
	uint8_t* mem = unit ? VU1.dataMem : VU0.dataMem;
	reinterpret_cast<VifUnpackBlock>(static_cast<uintptr_t>(block->entry))(mem + offset, data, &s);
	return true;
}

void nVifRunUnpack(const VifSide& side, const uint8_t* data)
{
	if (!nVifRunCompiled(side, data))
		vifUnpackRows(side, data);
	// As at the end of the data phase: the command has written all its rows.
	side.Reg(VifNum) = 0;
}

const uint8_t* nVifCodeStart(int unit)
{
	return nVif[unit].codeArea ? nVif[unit].codeArea->GetPtr() : nullptr;
}

const uint8_t* nVifCodeEnd(int unit)
{
	return nVif[unit].writePos;
}

// The units' calls of the compiler (vif/Vif.h). The machine's library makes every program link
// this definition.
extern "C" const bool vifUnpackCompilerInstalled;
// The lambda runs during static initialization, and filling the three hooks is its real purpose.
const bool vifUnpackCompilerInstalled = [] {
	vifUnpackCompiler.MakeWriters = nVifInitSseUnpackers;
	vifUnpackCompiler.ResetUnit = nVifInit;
	vifUnpackCompiler.RunCompiled = nVifRunCompiled;
	return true;
}();
