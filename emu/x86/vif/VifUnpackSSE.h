// The SSE unpack code generator: one straight-line block per UNPACK shape (row count, format, sign,
// mask, mode, CL/WL), writing every row of the UNPACK exactly as the interpreted row loop does.
#pragma once

#include "vif/Vif.h"

#include "emitter/x86types.h"

#include "Utilities/CallConv.h"

#include <cstdint>

struct VifUnitState;

// 16-byte key of a block; bytes 0-11 identify it.
struct alignas(16) UnpackKey
{
	uint8_t num;        // row count, 0 meaning 256
	uint8_t cmd;        // unsigned flag << 5 | mask flag << 4 | format
	uint8_t mode;
	uint8_t cl;
	uint32_t mask;      // MASK when the mask flag is set or the UNPACK fills, else 0
	uint8_t wl;
	uint8_t aligned;    // bit 0 of wordsLeft when the key was built
	uint8_t zero[2];
	uint32_t entry;     // block address; not compared
};
static_assert(sizeof(UnpackKey) == 16, "");



// The generator's base: one emitter per element format (xUnpack) and the row store.
class VifUnpackSSE_Base
{
public:
	VifUnpackSSE_Base(bool isUnsigned, bool masked, bool sse41)
		: unsignedFlag(isUnsigned), maskFlag(masked), useSse41(sse41)
	{
	}
	virtual ~VifUnpackSSE_Base() = default;

	// The element at the source operand into the value register, four 32-bit fields.
	void xUnpack(uint32_t format);
	virtual bool IsPlainStore() const = 0;
	// The value register to the destination operand, whole or through xMaskedStore.
	void xStoreRow();
	virtual void xMaskedStore(const X86RegXmm& value) = 0;
	// After a data row: the element's place in its group of S or V2 elements loaded at once.
	void ModUnpack(uint32_t format);
	// Copies the fields of a set (bit f = field f, x first) from src into dest; src keeps its
	// value. Dest is never the scratch register (XMM1).
	void xMergeFields(const X86RegXmm& dest, const X86RegXmm& src, uint32_t fields);

protected:
	bool unsignedFlag;
	bool maskFlag;
	bool useSse41;
	int32_t destDisp = 0;  // row offset from the destination pointer (ECX)
	int32_t srcDisp = 0;   // element offset from the source pointer (EDX)
	uint32_t elemPos = 0;  // 0-3 in a group of S elements, 0-1 of V2 elements and V3-32
	// V2-32 rows get w = 0 when set; V3-32 rows when elemPos is 1 - alignFlag.
	int32_t alignFlag = 0;
};

// The block compiler: all rows of one UNPACK shape, straight-line.
class VifUnpackSSE_Dynarec : public VifUnpackSSE_Base
{
public:
	VifUnpackSSE_Dynarec(const UnpackKey& key, bool sse41);
	bool IsPlainStore() const override;
	void xMaskedStore(const X86RegXmm& value) override;
	void xWriteBackRow();
	void CompileBlock();

private:
	bool filling;
	uint32_t doMode;
	const UnpackKey& key;
	int32_t writeCycle;
};

// A block: (destination row in VU data memory, first source element, the unit state whose ROW and
// COL it reads and, in difference mode, whose ROW it writes back). The state is an argument so
// that one block serves the core thread's VIF1 state and a VU1 thread's copy alike.
typedef void(QN_FASTCALL* VifUnpackBlock)(uint8_t* dest, const uint8_t* src, VifUnitState* state);
// A MODE 0 writer of the interpreted rows: (destination row, source element).
// The MODE 0 writers of the interpreted rows: one element into one row.
class VifUnpackSSE_Interp : public VifUnpackSSE_Base
{
public:
	VifUnpackSSE_Interp(int unit, bool isUnsigned, bool masked, int cycleRow, bool sse41);
	bool IsPlainStore() const override { return !maskFlag; }
	// Through the unit's expanded mask tables of the writer's cycle row.
	void xMaskedStore(const X86RegXmm& value) override;

private:
	int unit;
	int32_t cycleRow;
};

// The writers fill vifInterpWriters (vif/Vif.h).
// Emits the 13 writers of one (unit, unsigned flag, mask flag, cycle row) at the write position.
void nVifGenInterpWriters(int unit, bool isUnsigned, bool masked, int cycleRow);
// Writes every writer again in the SSE4.1 or SSE2 forms (vifUnpackSse41); tests switch forms.
void nVifGenAllInterpWriters();
// The writers' code (for disassembly).
const uint8_t* nVifInterpWritersStart();
const uint8_t* nVifInterpWritersEnd();

// Emits the block of key at the emitter's write position.
void vifUnpackCompile(const UnpackKey& key, bool useSse41);

// Bytes of VU data memory from the first row to the end of the last (the block's span).
uint32_t vifUnpackSpan(const UnpackKey& key);

// Whether generated code uses the SSE4.1 forms (the host's feature, or off for tests).
extern bool vifUnpackSse41;
// Once, at the first EE hardware reset: reads the host's SSE4.1 feature into vifUnpackSse41 and
// generates the MODE 0 writers into their 64 KB code area.
void nVifInitSseUnpackers();
