// Register-use analysis of IOP blocks and the block dump.
#include "x86/iop/iR3000AAnalysis.h"

#include "debug/R3000Disasm.h"
#include "iop/IopCpu.h"

#include "Utilities/Console.h"
#include "Utilities/MipsFields.h"
#include "Utilities/Path.h"

#include <wx/ffile.h>

#include <cstring>

// Works out, for each instruction of a block, which registers are still needed and where each is
// touched last, by carrying flags from later instructions back to earlier ones. recIopAnalyzeBlock
// fills the shared record buffer and the two block bounds, with recIopAnalyze turning one
// instruction word at a time into marks. recIopDumpBlock prints what that buffer holds, so it has
// to follow the analysis of the same block.
RecInstInfo recIopInstInfoBuffer[RecIopMaxBlockInsns + 1];
uint32_t recIopCompilePc = 0;
uint32_t recIopBlockEndPc = 0;

namespace
{
constexpr uint8_t Live = RecInstLive;        // 0x01: read before overwritten from here on
constexpr uint8_t LastUse = RecInstLastUse;  // 0x08: this instruction touches it last
constexpr uint8_t Used = RecInstUsed;        // 0x40: touched here or later in the block
constexpr int Hi = 32, Lo = 33;

void markRead(RecInstInfo& before, RecInstInfo& own, int r)
{
	// own still holds only what later instructions touched, so a clear Used makes this the last
	// touch. The test must come before Used is set below; with rs equal to rt the second call
	// finds it set and LastUse stays.
	if (!(own.regs[r] & Used))
		own.regs[r] |= LastUse;
	before.regs[r] |= Live | Used;
	own.regs[r] |= Used;
	recInstInfoAddReg(&own, r, false);
}

// The old value is not needed ahead of a write, so Live is cleared there. Reads must be marked
// after writes: for ADDU r2, r2, r3 the write clears Live for r2 and the read sets it again, while
// the other order would lose it.
void markWrite(RecInstInfo& before, RecInstInfo& own, int r)
{
	before.regs[r] &= ~Live;
	if (!(own.regs[r] & Used))
		own.regs[r] |= LastUse;
	own.regs[r] |= Used;
	before.regs[r] |= Used;
	recInstInfoAddReg(&own, r, true);
}
}

void recIopInstInfoExitState(RecInstInfo& record)
{
	std::memset(&record, 0, sizeof(record));
	// 0x05 includes Live, since code after the block may read any register, but not Used, so the
	// first touch met from the end gets LastUse.
	std::memset(record.regs, 0x05, sizeof(record.regs));
	std::memset(record.fpuRegs, 0x01, sizeof(record.fpuRegs));
}

void recIopAnalyze(uint32_t code, RecInstInfo& before, RecInstInfo& own)
{
	const uint32_t op = mipsOp(code), funct = mipsFunct(code);
	const int rs = mipsRs(code), rt = mipsRt(code), rd = mipsRd(code);
	auto read = [&](int r) { markRead(before, own, r); };
	auto write = [&](int r) { markWrite(before, own, r); };
	switch (op)
	{
		case 0:  // SPECIAL
			switch (funct)
			{
				case 0x00: case 0x02: case 0x03:  // SLL, SRL, SRA
					write(rd);
					read(rt);
					break;
				case 0x20: case 0x21: case 0x22: case 0x23:  // ADD, ADDU, SUB, SUBU
					write(rd);
					if (rs)
						read(rs);
					if (rt)
						read(rt);
					break;
				case 0x08:  // JR
					read(rs);
					break;
				case 0x09:  // JALR
					write(rd);
					read(rs);
					break;
				case 0x0C: case 0x0D:  // SYSCALL, BREAK: nothing of the block after them counts
					recIopInstInfoExitState(before);
					break;
				case 0x0F:
					break;
				case 0x10: case 0x12:  // MFHI, MFLO
					write(rd);
					read(funct == 0x10 ? Hi : Lo);
					break;
				case 0x11: case 0x13:  // MTHI, MTLO
					write(funct == 0x11 ? Hi : Lo);
					read(rs);
					break;
				case 0x18: case 0x19: case 0x1A: case 0x1B:  // MULT, MULTU, DIV, DIVU
					write(Lo);
					write(Hi);
					read(rs);
					read(rt);
					break;
				default:
					write(rd);
					read(rs);
					read(rt);
					break;
			}
			break;
		case 1:  // REGIMM, the linking forms too: GPR 31 is not marked
			read(rs);
			break;
		case 2:     // J
		case 0x12:  // COP2
			break;
		case 3:  // JAL
			write(31);
			break;
		case 4: case 5:  // BEQ, BNE
			read(rs);
			read(rt);
			break;
		case 6: case 7:  // BLEZ, BGTZ
			read(rs);
			break;
		case 0x0F:  // LUI
			write(rt);
			break;
		case 0x10:  // COP0
			if (rs == 0 || rs == 2)
				write(rt);
			else if (rs == 4 || rs == 6)
				read(rt);
			break;
		case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:  // SB, SH, SWL, SW, SWR
			read(rt);
			read(rs);
			break;
		default:  // immediate ALU, loads, COP1 and the undefined ops
			write(rt);
			read(rs);
			break;
	}
}

void recIopAnalyzeBlock(uint32_t start, uint32_t end, uint32_t (*fetch)(uint32_t address))
{
	recIopCompilePc = start;
	// A reversed or overlong range becomes an empty block, which leaves only record 0, in the exit
	// state. The order is tested first because the unsigned difference would wrap.
	if (end < start || (end - start) / 4 > RecIopMaxBlockInsns)
		end = start;
	recIopBlockEndPc = end;
	const uint32_t count = (end - start) / 4;
	recIopInstInfoExitState(recIopInstInfoBuffer[count]);
	for (uint32_t k = count; k >= 1; k--)
	{
		// The copy must precede the marking, so that LastUse stays in this instruction's own
		// record. For two words at 0x1000, record 2 takes the word at 0x1004, then record 1 the
		// one at 0x1000.
		recIopInstInfoBuffer[k - 1] = recIopInstInfoBuffer[k];
		recIopAnalyze(fetch(start + (k - 1) * 4), recIopInstInfoBuffer[k - 1], recIopInstInfoBuffer[k]);
	}
}

void recIopDumpBlock(uint32_t start, const wxDirName& logsFolder)
{
	Console.PrintLine("dump1 %x:%x, %x", start, recIopCompilePc, iopRegs.cycle);
	logsFolder.EnsureExists();
	const wxString name = wxString::Format(L"psxdump%.8X.txt", start);
	wxFFile f(pathCombineDir(logsFolder, wxFileName(name)), L"w");
	if (!f.IsOpened())
		return;
	auto print = [&f](const char* format, auto... args) {
		char line[128];
		std::snprintf(line, sizeof(line), format, args...);
		f.Write(line, std::strlen(line));
	};
	print("\n\nlive0 - %x, lastuse - %x used - %x\n", 1, 8, 0x40);

	int columns[34];
	int u = 0;
	for (int r = 0; r < 34; r++)
		if (recIopInstInfoBuffer[0].regs[r] & Used)
			columns[u++] = r;
	print("       ");
	for (int c = 0; c < u; c++)
		print("%2d ", columns[c]);
	print("\n");
	print("       ");
	for (int c = 0; c < u; c++)
		print("%s ", columns[c] < 32 ? iopDisasmGprNames[columns[c]] : columns[c] == Hi ? "hi" : "lo");
	print("\n");

	const uint32_t count = recIopBlockEndPc >= start ? (recIopBlockEndPc - start) / 4 : 0;
	for (uint32_t k = 1; k <= count && k <= RecIopMaxBlockInsns; k++)
	{
		const RecInstInfo& record = recIopInstInfoBuffer[k];
		print("%2d: %2.2x ", int(k), record.info);
		// Columns are joined by underscores, with a space after every eighth and after the last.
		for (int c = 1; c <= u; c++)
			print("%2.2x%s", record.regs[columns[c - 1]], (c % 8 != 0 && c < u) ? "_" : " ");
		print("\n");
	}
	f.Close();
}
