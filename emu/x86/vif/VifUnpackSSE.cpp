// SSE unpack code generator.
//
// A block takes the destination row pointer in ECX and the source pointer in EDX (fastcall) and
// touches no other integer register. XMM0 builds the row, XMM1-XMM2 are scratch, XMM7 holds ROW
// for the whole block when a row reads or adds it; difference mode stores XMM7 back once at the
// end. Source loads may read up to 16 bytes: every source buffer has 16 bytes of slack.
#include "x86/vif/VifUnpackSSE.h"

#include "vif/Vif.h"

#include "emitter/RecCodeReserve.h"
#include "emitter/x86cpu.h"
#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>

bool vifUnpackSse41 = false;
VifUnpackBlock vifInterpWriters[2][256];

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
const X86RegXmm& xTemp = xmm1;
const X86RegXmm& xTemp2 = xmm2;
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
	const int32_t disp = srcDisp;
	const bool isUnsigned = unsignedFlag;
	const bool sse41 = useSse41;
	const X86Indirect src = at(edx, disp);
	const uint32_t vn = format >> 2;
	const uint32_t width = 4 >> (format & 3);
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
			const X86RegXmm& t = f == 0 ? xTemp : xTemp2;
			x86SimdMovRegReg(X86Simd::MOVAPS, t, xValue);
			x86SimdRegMem(X86Simd::PAND, t, abs(v45Masks[f]));
			if (left[f])
				x86SimdShiftImm(X86Simd::PSLL.D, t, left[f]);
			if (right[f])
				x86SimdShiftImm(X86Simd::PSRL.D, t, right[f]);
			if (f > 0)
				x86SimdRegReg(X86Simd::POR, xTemp, xTemp2);
		}
		x86SimdMovRegReg(X86Simd::MOVAPS, xValue, xTemp);
		return;
	}
	if (width == 4)
	{
		if (vn == 0)
			movd(xValue, src);
		else
			x86SimdMovLoad(X86Simd::MOVUPS, xValue, src);
	}
	else if (sse41)
	{
		const X86SimdOpcode& ext = isUnsigned ? X86Simd::PMOVZX : X86Simd::PMOVSX;
		if (width == 2)
			x86PmovxWdLoad(ext, xValue, src);
		else
			x86PmovxBdLoad(ext, xValue, src);
	}
	else
	{
		// Widen each component to the top of its field, then shift it down with its sign.
		if (width == 2 && vn >= 2)
			x86SimdRegMem(X86Simd::op(0xF3, 0x7E), xValue, src);  // MOVQ: four halfwords
		else
			movd(xValue, src);
		if (width == 1)
			x86SimdRegReg(X86Simd::PUNPCKLBW, xValue, xValue);
		x86SimdRegReg(X86Simd::PUNPCKLWD, xValue, xValue);
		extendShift(xValue, isUnsigned, width == 2 ? 16 : 24);
	}
	if (vn == 0)
		pshufd(xValue, xValue, 0x00);
	else if (vn == 1)
		pshufd(xValue, xValue, 0x44);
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

// The row from XMM0 through MODE and the mask codes of the row's cycle row, stored at [ECX + disp].
void VifUnpackSSE_Dynarec::xMaskedStore(const X86RegXmm&)
{
	const bool masked = maskFlag;
	const uint32_t mode = doMode;
	const uint32_t r = std::min<uint32_t>(writeCycle, 3);
	const int32_t disp = destDisp;
	uint32_t data = 0, rowSet = 0, colSet = 0, keepSet = 0;
	for (uint32_t f = 0; f < 4; f++)
	{
		const uint32_t code = masked ? (key.mask >> (8 * r + 2 * f)) & 3 : 0;
		uint32_t& set = code == 0 ? data : code == 1 ? rowSet : code == 2 ? colSet : keepSet;
		set |= 1u << f;
	}
	if (mode != 0 && data)
	{
		if (data == 15)
		{
			x86SimdRegReg(X86Simd::PADD.D, xValue, xRow);
			if (mode == 2)
				x86SimdMovRegReg(X86Simd::MOVAPS, xRow, xValue);
		}
		else
		{
			x86SimdMovRegReg(X86Simd::MOVAPS, xTemp, xRow);
			x86SimdRegMem(X86Simd::PAND, xTemp, abs(fieldMasks[data]));
			x86SimdRegReg(X86Simd::PADD.D, xValue, xTemp);
			if (mode == 2)
			{
				// ROW takes the sums in the data fields and keeps the others.
				x86SimdMovRegReg(X86Simd::MOVAPS, xTemp, xValue);
				x86SimdRegMem(X86Simd::PAND, xTemp, abs(fieldMasks[data]));
				x86SimdRegMem(X86Simd::PAND, xRow, abs(fieldMasks[15 & ~data]));
				x86SimdRegReg(X86Simd::POR, xRow, xTemp);
			}
		}
	}
	const X86Indirect dest = at(ecx, disp);
	if (data != 15)
	{
		if (data)
			x86SimdRegMem(X86Simd::PAND, xValue, abs(fieldMasks[data]));
		else
			x86SimdRegReg(X86Simd::PXOR, xValue, xValue);
		if (rowSet)
		{
			x86SimdMovRegReg(X86Simd::MOVAPS, xTemp, xRow);
			x86SimdRegMem(X86Simd::PAND, xTemp, abs(fieldMasks[rowSet]));
			x86SimdRegReg(X86Simd::POR, xValue, xTemp);
		}
		if (colSet)
		{
			movd(xTemp, abs(&state.col[r]));
			pshufd(xTemp, xTemp, 0x00);
			x86SimdRegMem(X86Simd::PAND, xTemp, abs(fieldMasks[colSet]));
			x86SimdRegReg(X86Simd::POR, xValue, xTemp);
		}
		if (keepSet)
		{
			x86SimdMovLoad(X86Simd::MOVAPS, xTemp, dest);
			x86SimdRegMem(X86Simd::PAND, xTemp, abs(fieldMasks[keepSet]));
			x86SimdRegReg(X86Simd::POR, xValue, xTemp);
		}
	}
	x86SimdMovStore(X86Simd::MOVAPS, dest, xValue);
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

// The rows of a key in order: (destination offset, source offset, cycle row) for each row.
template <typename Row>
uint32_t walkRows(const UnpackKey& key, Row row)
{
	const uint32_t size = ElementBytes[key.cmd & 0xF];
	const uint32_t cl = key.cl, wl = key.wl;
	const bool filling = cl < wl;
	uint32_t n = key.num ? key.num : 256;
	uint32_t dest = 0, src = 0, cycle = 0, end = 0;
	while (n--)
	{
		row(dest, src, std::min<uint32_t>(cycle, 3));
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
	return walkRows(key, [](uint32_t, uint32_t, uint32_t) {});
}

VifUnpackSSE_Dynarec::VifUnpackSSE_Dynarec(const UnpackKey& unpackKey, VifUnitState& unitState, bool sse41)
	: VifUnpackSSE_Base(unpackKey.cmd & 0x20, unpackKey.cmd & 0x10, sse41)
	, filling(unpackKey.cl < unpackKey.wl)
	, doMode((unpackKey.cmd & 0xF) == 15 ? 0 : unpackKey.mode & 3)
	, state(unitState)
	, key(unpackKey)
	, writeCycle(0)
{
}

void VifUnpackSSE_Dynarec::xWriteBackRow()
{
	x86SimdMovStore(X86Simd::MOVUPS, abs(state.row), xRow);
}

void VifUnpackSSE_Dynarec::CompileBlock()
{
	const uint32_t format = key.cmd & 0xF;
	if (ElementBytes[format] == 0)
	{
		// A size-0 format has nothing to write.
		x86Ret();
		return;
	}
	if (usesRow(key, doMode))
		x86SimdMovLoad(X86Simd::MOVUPS, xRow, abs(state.row));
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
	walkRows(key, [&](uint32_t dest, uint32_t src, uint32_t r) {
		destDisp = rebase(ecx, dest, destBase);
		srcDisp = rebase(edx, src, srcBase);
		writeCycle = static_cast<int32_t>(r);
		xUnpack(format);
		xStoreRow();
	});
	if (doMode == 2)
		xWriteBackRow();
	x86Ret();
}

void vifUnpackCompile(const UnpackKey& key, VifUnitState& state, bool useSse41)
{
	VifUnpackSSE_Dynarec(key, state, useSse41).CompileBlock();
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
		VifUnpackBlock& slot = vifInterpWriters[unit][(isUnsigned ? 128 : 0) + (masked ? 64 : 0) + format * 4 + cycleRow];
		slot = nullptr;
		if (ElementBytes[format] == 0)
			continue;
		if (!ssse3)
			x86EmitPtr = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(x86EmitPtr) + 15) & ~uintptr_t(15));
		slot = reinterpret_cast<VifUnpackBlock>(x86EmitPtr);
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
