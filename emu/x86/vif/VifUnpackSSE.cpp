// SSE unpack code generator.
//
// A block takes the destination row pointer in ECX, the source pointer in EDX and the unit state
// on the stack (fastcall; the block pops it), which it loads into EAX when it reads ROW or COL; it
// touches no other integer register. XMM0 builds the row, XMM1-XMM2 are scratch, XMM7 holds ROW
// for the whole block when a row reads, adds or sets it; difference mode and MODE 3 (ROW := data)
// store XMM7 back once at the end. Source loads may read up to 16 bytes: every source buffer has 16 bytes of slack.
#include "x86/vif/VifUnpackSSE.h"

#include "vif/Vif.h"

#include "emitter/RecCodeReserve.h"
#include "emitter/x86cpu.h"
#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"
#include "x86/shared/VuXmmFields.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstddef>

bool vifUnpackSse41 = false;

namespace
{
constexpr uint32_t ElementBytes[16] = {4, 2, 1, 0, 8, 4, 2, 0, 12, 6, 3, 0, 16, 8, 4, 2};

// All-ones in the fields of a 4-bit field set (bit f = field f).
alignas(16) uint32_t fieldMasks[16][4];
// V4-5: the masks of each colour field.
alignas(16) const uint32_t v45Masks[4][4] = {
	{0x1F, 0, 0, 0}, {0, 0x3E0, 0, 0}, {0, 0, 0x7C00, 0}, {0, 0, 0, 0x8000}};

struct FieldMaskInit
{
	FieldMaskInit()
	{
		for (uint32_t set = 0; set < 16; set++)
			for (uint32_t f = 0; f < 4; f++)
				fieldMasks[set][f] = (set >> f) & 1 ? 0xFFFFFFFF : 0;
	}
} fieldMaskInit;

const X86RegXmm& xValue = xmm0;
const X86RegXmm& xTemp = xmm1;  // the scratch register
const X86RegXmm& xWork = xmm2;  // the last group of S or V2 elements loaded
const X86RegXmm* const xCol[4] = {&xmm3, &xmm4, &xmm5, &xmm6};
const X86RegXmm& xRow = xmm7;

X86Indirect at(const X86Reg32& base, int32_t disp)
{
	X86Indirect m;
	m.Build(0, disp, base, x86Empty32);
	return m;
}

X86Indirect abs(const void* p)
{
	return X86Indirect::FromPointer(p);
}

VifCycleLengths keyCycle(const UnpackKey& key)
{
	return vifCycleLengths(key.cl | key.wl << 8);
}

void movd(const X86RegXmm& reg, const X86Indirect& mem)
{
	x86SimdRegMem(X86Simd::op66(0x6E), reg, mem);
}

void pshufd(const X86RegXmm& dst, const X86RegXmm& src, uint8_t imm)
{
	x86SimdRegRegImm(X86Simd::PSHUFD, dst, src, imm);
}

void extendShift(const X86RegXmm& reg, bool isUnsigned, uint8_t count)
{
	x86SimdShiftImm(isUnsigned ? X86Simd::PSRL.D : X86Simd::PSRA.D, reg, count);
}

// The element at [EDX + disp] into XMM0 as four 32-bit fields.
} // namespace

void VifUnpackSSE_Base::xUnpack(uint32_t format)
{
	const X86Indirect src = at(edx, srcDisp);
	const bool isUnsigned = unsignedFlag;
	const bool sse41 = useSse41;
	const uint32_t vn = format >> 2;
	const uint32_t width = 4 >> (format & 3);
	const X86SimdOpcode& ext = isUnsigned ? X86Simd::PMOVZX : X86Simd::PMOVSX;
	// Four components at src widened to 32 bits in reg, the SSE2 way: each moved to the top of its
	// field, then shifted down with its sign.
	auto widen = [&](const X86RegXmm& reg) {
		if (width == 1)
			x86SimdRegReg(X86Simd::PUNPCKLBW, reg, reg);
		x86SimdRegReg(X86Simd::PUNPCKLWD, reg, reg);
		extendShift(reg, isUnsigned, width == 2 ? 16 : 24);
	};
	// Four elements at src as four 32-bit fields in reg (SSE2: at most eight bytes, so four
	// halfwords or bytes).
	auto loadFour = [&](const X86RegXmm& reg) {
		if (width == 4)
			x86SimdMovLoad(X86Simd::MOVUPS, reg, src);
		else if (sse41)
		{
			if (width == 2)
				x86PmovxWdLoad(ext, reg, src);
			else
				x86PmovxBdLoad(ext, reg, src);
		}
		else
		{
			if (width == 2)
				x86SimdRegMem(X86Simd::op(0xF3, 0x7E), reg, src);  // MOVQ: four halfwords
			else
				movd(reg, src);
			widen(reg);
		}
	};
	if (format == 15)
	{
		// V4-5: the halfword in every field, each field's bits masked and moved into place.
		movd(xValue, src);
		x86SimdRegReg(X86Simd::PUNPCKLWD, xValue, xValue);
		x86SimdShiftImm(X86Simd::PSRL.D, xValue, 16);
		pshufd(xValue, xValue, 0x00);
		static const uint8_t left[4] = {3, 0, 0, 0};
		static const uint8_t right[4] = {0, 2, 7, 8};
		for (uint32_t f = 0; f < 4; f++)
		{
			const X86RegXmm& t = f == 0 ? xTemp : xWork;
			x86SimdMovRegReg(X86Simd::MOVAPS, t, xValue);
			x86SimdRegMem(X86Simd::PAND, t, abs(v45Masks[f]));
			if (left[f])
				x86SimdShiftImm(X86Simd::PSLL.D, t, left[f]);
			if (right[f])
				x86SimdShiftImm(X86Simd::PSRL.D, t, right[f]);
			if (f > 0)
				x86SimdRegReg(X86Simd::POR, xTemp, xWork);
		}
		x86SimdMovRegReg(X86Simd::MOVAPS, xValue, xTemp);
		return;
	}
	if (vn == 0)
	{
		// S: a group of four elements loaded once (S-32 always, S-16/S-8 with SSE4.1), each row
		// spreading its element of the group.
		if (width == 4 || sse41)
		{
			if (elemPos == 0)
				loadFour(xWork);
			pshufd(xValue, xWork, static_cast<uint8_t>(0x55 * elemPos));
		}
		else
		{
			movd(xWork, src);
			widen(xWork);
			pshufd(xValue, xWork, 0x00);
		}
		return;
	}
	if (vn == 1)
	{
		// V2: a group of two elements (V2-8 without SSE4.1 loads every element).
		if (width == 1 && !sse41)
		{
			movd(xWork, src);
			widen(xWork);
			pshufd(xValue, xWork, 0x44);
			return;
		}
		if (elemPos == 0)
			loadFour(xWork);
		pshufd(xValue, xWork, elemPos ? 0xEE : 0x44);
		if (width == 4 && alignFlag)
			x86SimdRegMem(X86Simd::PAND, xValue, abs(fieldMasks[7]));
		return;
	}
	// V3 reads like V4: w is the first component of the next element.
	loadFour(xValue);
	if (format == 8 && static_cast<int32_t>(elemPos) == 1 - alignFlag)
		x86SimdRegMem(X86Simd::PAND, xValue, abs(fieldMasks[7]));
}

void VifUnpackSSE_Base::ModUnpack(uint32_t format)
{
	if (format <= 2)
		elemPos = (elemPos + 1) & 3;
	else if (format == 4 || format == 5 || format == 6 || format == 8)
		elemPos ^= 1;
}

void VifUnpackSSE_Base::xMergeFields(const X86RegXmm& dest, const X86RegXmm& src, uint32_t fields)
{
	fields &= 15;
	if (fields == 0 || dest == src)
		return;
	if (useSse41)
	{
		x86SimdRegRegImm(X86Simd::BLENDPS, dest, src, static_cast<uint8_t>(fields));
		return;
	}
	// The field merge's mask has x as bit 3 .. w as bit 0.
	const int32_t vuMask = (fields & 1) << 3 | (fields & 2) << 1 | (fields & 4) >> 1 | (fields & 8) >> 3;
	// These sets leave the source as it was; the others can change it, so they merge a copy.
	const bool keepsSource = vuMask == 3 || vuMask == 8 || vuMask == 11 || vuMask == 12 || vuMask == 15;
	if (keepsSource || src == xTemp)
	{
		vuMergeXmmFields(dest, src, vuMask, false);
		return;
	}
	x86SimdMovRegReg(X86Simd::MOVAPS, xTemp, src);
	vuMergeXmmFields(dest, xTemp, vuMask, false);
}

void VifUnpackSSE_Base::xStoreRow()
{
	if (IsPlainStore())
		x86SimdMovStore(X86Simd::MOVAPS, at(ecx, destDisp), xValue);
	else
		xMaskedStore(xValue);
}

bool VifUnpackSSE_Dynarec::IsPlainStore() const
{
	return doMode == 0 && !maskFlag;
}

// The row from XMM0 through the mask codes of the row's cycle row and MODE, stored at [ECX + disp].
void VifUnpackSSE_Dynarec::xMaskedStore(const X86RegXmm& value)
{
	const uint32_t r = std::min<uint32_t>(writeCycle, 3);
	const X86Indirect dest = at(ecx, destDisp);
	uint32_t data = 0, rowSet = 0, colSet = 0, keepSet = 0;
	for (uint32_t f = 0; f < 4; f++)
	{
		const uint32_t code = maskFlag ? (key.mask >> (8 * r + 2 * f)) & 3 : 0;
		uint32_t& set = code == 0 ? data : code == 1 ? rowSet : code == 2 ? colSet : keepSet;
		set |= 1u << f;
	}
	if (rowSet)
		xMergeFields(value, xRow, rowSet);
	if (colSet)
		xMergeFields(value, *xCol[r], colSet);
	if (keepSet)
	{
		x86SimdMovLoad(X86Simd::MOVAPS, xTemp, dest);
		xMergeFields(value, xTemp, keepSet);
	}
	if (doMode == 3 && data)
	{
		// ROW := data in the data fields; the row stores the data unchanged.
		if (data == 15)
			x86SimdMovRegReg(X86Simd::MOVAPS, xRow, value);
		else
			xMergeFields(xRow, value, data);
	}
	else if (doMode != 0 && data)
	{
		if (data == 15)
		{
			x86SimdRegReg(X86Simd::PADD.D, value, xRow);
			if (doMode == 2)
				x86SimdMovRegReg(X86Simd::MOVAPS, xRow, value);
		}
		else
		{
			x86SimdMovRegReg(X86Simd::MOVAPS, xTemp, xRow);
			x86SimdRegMem(X86Simd::PAND, xTemp, abs(fieldMasks[data]));
			x86SimdRegReg(X86Simd::PADD.D, value, xTemp);
			if (doMode == 2)
				xMergeFields(xRow, value, data);
		}
	}
	x86SimdMovStore(X86Simd::MOVAPS, dest, value);
}

namespace
{
bool usesRow(const UnpackKey& key, uint32_t mode)
{
	if (mode != 0)
		return true;
	if (!(key.cmd & 0x10))
		return false;
	for (uint32_t i = 0; i < 16; i++)
		if (((key.mask >> (2 * i)) & 3) == 1)
			return true;
	return false;
}

// The rows of a key in order: (destination offset, source offset, cycle row, data row rather
// than fill row) for each row.
template <typename Row>
uint32_t walkRows(const UnpackKey& key, Row row)
{
	const uint32_t size = ElementBytes[key.cmd & 0xF];
	const VifCycleLengths c = keyCycle(key);
	const uint32_t cl = c.cl, wl = c.wl;
	const bool filling = cl < wl;
	uint32_t n = key.num ? key.num : 256;
	uint32_t dest = 0, src = 0, cycle = 0, end = 0;
	while (n--)
	{
		row(dest, src, std::min<uint32_t>(cycle, 3), !filling || cycle < cl);
		end = dest + 16;
		dest += 16;
		cycle++;
		if (filling)
		{
			if (cycle <= cl)
				src += size;
			else if (cycle == wl)
				cycle = 0;
		}
		else
		{
			src += size;
			if (cycle >= wl)
			{
				dest += (cl - wl) * 16;
				cycle = 0;
			}
		}
	}
	return end;
}
}

uint32_t vifUnpackSpan(const UnpackKey& key)
{
	return walkRows(key, [](uint32_t, uint32_t, uint32_t, bool) {});
}

VifUnpackSSE_Dynarec::VifUnpackSSE_Dynarec(const UnpackKey& unpackKey, bool sse41)
	: VifUnpackSSE_Base(unpackKey.cmd & 0x20, unpackKey.cmd & 0x10, sse41)
	, filling(keyCycle(unpackKey).cl < keyCycle(unpackKey).wl)
	, doMode((unpackKey.cmd & 0xF) == 15 ? 0 : unpackKey.mode & 3)
	, key(unpackKey)
	, writeCycle(0)
{
	alignFlag = unpackKey.aligned & 1;
}

namespace
{
// ROW and COL of the unit state the block was given (EAX).
X86Indirect stateRow()
{
	return at(eax, offsetof(VifUnitState, row));
}

X86Indirect stateCol()
{
	return at(eax, offsetof(VifUnitState, col));
}

// RET 4: the block pops its stack argument (fastcall).
void blockRet()
{
	x86Write8(0xC2);
	x86Write16(4);
}
} // namespace

void VifUnpackSSE_Dynarec::xWriteBackRow()
{
	x86SimdMovStore(X86Simd::MOVUPS, stateRow(), xRow);
}

void VifUnpackSSE_Dynarec::CompileBlock()
{
	const uint32_t format = key.cmd & 0xF;
	if (ElementBytes[format] == 0)
	{
		// A size-0 format has nothing to write.
		blockRet();
		return;
	}
	const bool rowUsed = usesRow(key, doMode);
	// COL of each cycle row that has a code-2 field, spread over its register.
	const uint32_t wl = keyCycle(key).wl;
	bool colRows[4] = {};
	bool anyCol = false;
	if (maskFlag)
		for (uint32_t r = 0; r < 4; r++)
			for (uint32_t f = 0; f < 4; f++)
				if (((key.mask >> (8 * r + 2 * f)) & 3) == 2 && r < wl)
					anyCol = colRows[r] = true;
	if (rowUsed || anyCol)
		x86MovLoad(eax, at(esp, 4));
	if (rowUsed)
		x86SimdMovLoad(X86Simd::MOVUPS, xRow, stateRow());
	if (anyCol)
	{
		x86SimdMovLoad(X86Simd::MOVUPS, *xCol[0], stateCol());
		for (uint32_t r = 1; r < 4; r++)
			if (colRows[r])
				pshufd(*xCol[r], *xCol[0], static_cast<uint8_t>(0x55 * r));
		if (colRows[0])
			pshufd(*xCol[0], *xCol[0], 0x00);
	}
	// Displacements stay below 128 (the one-byte form): past that the pointer itself moves on.
	uint32_t destBase = 0, srcBase = 0;
	auto rebase = [](const X86Reg32& reg, uint32_t offset, uint32_t& base) {
		int32_t disp = static_cast<int32_t>(offset - base);
		int32_t step = 0;
		while (disp >= 128)
		{
			disp -= 240;
			step += 240;
		}
		if (step)
			x86Add(reg, step);
		base += static_cast<uint32_t>(step);
		return disp;
	};
	walkRows(key, [&](uint32_t dest, uint32_t src, uint32_t r, bool dataRow) {
		destDisp = rebase(ecx, dest, destBase);
		srcDisp = rebase(edx, src, srcBase);
		writeCycle = static_cast<int32_t>(r);
		xUnpack(format);
		xStoreRow();
		if (dataRow)
			ModUnpack(format);
	});
	if (doMode >= 2)
		xWriteBackRow();
	blockRet();
}

void vifUnpackCompile(const UnpackKey& key, bool useSse41)
{
	VifUnpackSSE_Dynarec(key, useSse41).CompileBlock();
}

VifUnpackSSE_Interp::VifUnpackSSE_Interp(int unitIndex, bool isUnsigned, bool masked, int row, bool sse41)
	: VifUnpackSSE_Base(isUnsigned, masked, sse41), unit(unitIndex), cycleRow(row)
{
}

// row := (value AND data) OR (old row AND keep) OR fill, from the tables of the cycle row.
void VifUnpackSSE_Interp::xMaskedStore(const X86RegXmm& value)
{
	const VifExpandedMask& m = vifExpandedMasks[unit];
	const uint32_t r = static_cast<uint32_t>(std::min(cycleRow, 3));
	const X86Indirect dest = at(ecx, destDisp);
	x86SimdMovLoad(X86Simd::MOVAPS, xTemp, dest);
	x86SimdRegMem(X86Simd::PAND, value, abs(&m.data[4 * r]));
	x86SimdRegMem(X86Simd::PAND, xTemp, abs(&m.keep[4 * r]));
	x86SimdRegMem(X86Simd::POR, value, abs(&m.fill[4 * r]));
	x86SimdRegReg(X86Simd::POR, value, xTemp);
	x86SimdMovStore(X86Simd::MOVAPS, dest, value);
}

void nVifGenInterpWriters(int unit, bool isUnsigned, bool masked, int cycleRow)
{
	VifUnpackSSE_Interp gen(unit, isUnsigned, masked, cycleRow, vifUnpackSse41);
	const bool ssse3 = hostCpu.Features & HostCpuInfo::FeatureSsse3;
	for (uint32_t format = 0; format < 16; format++)
	{
		VifInterpWriter& slot = vifInterpWriters[unit][(isUnsigned ? 128 : 0) + (masked ? 64 : 0) + format * 4 + cycleRow];
		slot = nullptr;
		if (ElementBytes[format] == 0)
			continue;
		if (!ssse3)
			x86EmitPtr = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(x86EmitPtr) + 15) & ~uintptr_t(15));
		slot = reinterpret_cast<VifInterpWriter>(x86EmitPtr);
		gen.xUnpack(format);
		gen.xStoreRow();
		x86Ret();
	}
}

namespace
{
RecCodeReserve* interpWriterArea;
uint8_t* interpWritersEnd;
constexpr size_t InterpWriterAreaBytes = 0x10000;

void genAllInterpWriters()
{
	uint8_t* const saved = x86EmitPtr;
	x86EmitPtr = interpWriterArea->GetPtr();
	for (int unit = 0; unit < 2; unit++)
		for (int isUnsigned = 0; isUnsigned < 2; isUnsigned++)
			for (int masked = 0; masked < 2; masked++)
				for (int cycleRow = 0; cycleRow < 4; cycleRow++)
					nVifGenInterpWriters(unit, isUnsigned, masked, cycleRow);
	interpWritersEnd = x86EmitPtr;
	x86EmitPtr = saved;
}
}

void nVifGenAllInterpWriters()
{
	if (!interpWriterArea)
		return;
	interpWriterArea->RestoreAccess();
	genAllInterpWriters();
	interpWriterArea->MakeReadOnly();
}

void nVifInitSseUnpackers()
{
	if (interpWriterArea)
		return;
	if (!hostCpu.Identified)
		hostCpu.Identify();
	vifUnpackSse41 = hostCpu.Features & HostCpuInfo::FeatureSse41;
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("Generating SSE-optimized unpacking functions for VIF interpreters...");
	HostVm::InstallPageFaultSource();
	interpWriterArea = new RecCodeReserve(L"VIF SSE-optimized Unpacking Functions");
	interpWriterArea->SetProfilerName("iVIF-SSE");
	interpWriterArea->SetBlockSize(HostPageSize);
	interpWriterArea->Reserve(InterpWriterAreaBytes);
	interpWriterArea->ThrowIfUnmapped();
	genAllInterpWriters();
	interpWriterArea->MakeReadOnly();
	if (DiagConsoleEnabled)
	{
		DiagConsole.PrintLine("Unpack function generation complete.  Generated function statistics:");
		DiagConsole.Indent().PrintLine("Reserved buffer    : %u bytes @ 0x%08X",
			static_cast<unsigned>(interpWriterArea->GetCommittedBytes()),
			static_cast<unsigned>(reinterpret_cast<uintptr_t>(interpWriterArea->GetPtr())));
		DiagConsole.Indent().PrintLine("x86 code generated : %u bytes\n",
			static_cast<unsigned>(interpWritersEnd - interpWriterArea->GetPtr()));
	}
}

const uint8_t* nVifInterpWritersStart()
{
	return interpWriterArea ? interpWriterArea->GetPtr() : nullptr;
}

const uint8_t* nVifInterpWritersEnd()
{
	return interpWritersEnd;
}
