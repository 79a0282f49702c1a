// The VIF command set: the two 128-entry command tables and their handlers, the micro-program
// start decision (MSCAL/MSCALF/MSCNT with TOPS double buffering) and the flushing commands.
#include "vif/Vif.h"

#include "gif/GifDma.h"
#include "gif/GifUnit.h"
#include "hw/EeHwRegisters.h"
#include "ee/R5900.h"
#include "vu/Vu1Ring.h"
#include "vu/VuRegisters.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
// Handlers that vifTransfer calls by the low seven bits of the command byte, with the current pass
// and the words not yet taken. Each returns the number of words it took, and 0 ends the loop with
// the word still to be read. Pass 0 sees the code word, later passes its data; VifUnitState keeps
// cmd, pass, count and index between transfers. Program starts go through vifQueueProgram, which
// only notes them, and vifStartQueued, which runs the VU. A start that meets a running program
// stays the current command until vifResumeAfterVu completes it.
enum VifCmd : uint32_t
{
	CmdNop = 0x00,
	CmdStcycl = 0x01,
	CmdOffset = 0x02,
	CmdBase = 0x03,
	CmdItop = 0x04,
	CmdStmod = 0x05,
	CmdMskpath3 = 0x06,
	CmdMark = 0x07,
	CmdFlushe = 0x10,
	CmdFlush = 0x11,
	CmdFlusha = 0x13,
	CmdMscal = 0x14,
	CmdMscalf = 0x15,
	CmdMscnt = 0x17,
	CmdStmask = 0x20,
	CmdStrow = 0x30,
	CmdStcol = 0x31,
	CmdMpg = 0x4A,
	CmdDirect = 0x50,
	CmdDirectHl = 0x51,
};

constexpr uint32_t ErrMii = 1u << 0;
constexpr uint32_t ErrMe1 = 1u << 2;

uint32_t immediate(int unit) { return vifReg(unit, VifCode) & 0xFFFF; }
uint32_t numField(int unit) { return (vifReg(unit, VifCode) >> 16) & 0xFF; }

// With cmd at 0, vifTransfer reads the next word as a new code.
void endCommand(VifUnitState& s)
{
	s.cmd = 0;
	s.pass = 0;
}

bool pathHasWork(uint32_t path)
{
	return gifUnit.paths[path].HasWork();
}

template <int U>
uint32_t vifNop(int pass, const uint32_t* data)
{
	VifUnitState& s = vifState(U);
	if (pass != 0)
		return 1;
	endCommand(s);
	if (s.progQueued)
		vifStartQueued(U);
	// MSKPATH3 waits for the GIF: the unit stops in front of it.
	if (s.wordsLeft >= 2 && ((data[1] >> 24) & 0x7F) == CmdMskpath3)
		vifStall(U, 1);
	return 1;
}

// One-word commands that only set registers.
template <int U, uint32_t Cmd>
uint32_t vifSetRegister(int pass, const uint32_t*)
{
	VifUnitState& s = vifState(U);
	if (pass != 0)
		return 1;
	const uint32_t imm = immediate(U);
	switch (Cmd)
	{
		case CmdStcycl: vifReg(U, VifCycle) = imm; break;
		case CmdOffset:
			// OFFSET restarts the double buffering: with DBF clear and TOPS at BASE, the next
			// program gets the first buffer.
			vifReg(U, VifStat) &= ~VifStatBits::Dbf;
			vifReg(U, VifOfst) = imm & 0x3FF;
			vifReg(U, VifTops) = vifReg(U, VifBase);
			break;
		// TOPS stays as it is; a new BASE shows there only after the next OFFSET or program start.
		case CmdBase: vifReg(U, VifBase) = imm & 0x3FF; break;
		case CmdItop: vifReg(U, VifItops) = imm & 0x3FF; break;
		case CmdStmod: vifReg(U, VifMode) = imm & 3; break;
		case CmdMark:
			vifReg(U, VifMark) = imm;
			vifReg(U, VifStat) |= VifStatBits::Mrk;
			break;
	}
	endCommand(s);
	return 1;
}

uint32_t vif1Mskpath3(int pass, const uint32_t*)
{
	VifUnitState& s = vif1State;
	if (pass != 0)
		return 1;
	const uint32_t masked = immediate(1) & 0x8000;
	vifReg(1, VifPath3Mask) = masked;
	*gifUnit.gifStat = (*gifUnit.gifStat & ~GifStat::M3p) | (masked ? GifStat::M3p : 0);
	if (!masked)
		gifInterrupt();
	endCommand(s);
	return 1;
}

// Ends even if vifFlush found the VU busy: the stall stops the words behind, and vifResumeAfterVu
// then has no command to complete.
template <int U>
uint32_t vifFlushe(int pass, const uint32_t*)
{
	if (pass != 0)
		return 1;
	vifFlush(U);
	endCommand(vifState(U));
	return 1;
}

// FLUSH waits for PATH1 and PATH2, FLUSHA for every path.
template <bool All>
uint32_t vif1FlushPaths(int, const uint32_t*)
{
	VifUnitState& s = vif1State;
	// Read before vifFlush, which may start a queued program; the HasWork tests below see the
	// paths after it.
	const uint32_t apath = gifUnit.Apath();
	const bool busy = All ? apath != 0 : (apath == 1 || apath == 2);
	uint32_t& stat = vifReg(1, VifStat);
	stat &= ~VifStatBits::Vgw;
	vifFlush(1);
	if (pathHasWork(GifPath1) || pathHasWork(GifPath2) || (All && pathHasWork(GifPath3)) || busy)
	{
		stat |= VifStatBits::Vgw;
		vifStall(1, 1);
		// The code word is not taken, so the next transfer runs the same command again from the
		// start.
		return 0;
	}
	endCommand(s);
	return 1;
}

template <int U>
uint32_t vifMscal(int pass, const uint32_t* data)
{
	VifUnitState& s = vifState(U);
	if (pass != 0)
		return 1;
	vifFlush(U);
	// The word counts as taken but cmd stays set: vifResumeAfterVu queues the program from the
	// immediate still in VifCode.
	if (s.waitingForVu)
		return 1;
	// The immediate counts 8-byte instructions: 0x10 is byte address 0x80.
	vifQueueProgram(U, static_cast<int32_t>(immediate(U) * 8));
	endCommand(s);
	// An UNPACK right behind may overwrite what the program reads: start it now.
	if (s.wordsLeft >= 2 && ((data[1] >> 24) & 0x60) == 0x60 && s.progQueued)
		vifStartQueued(U);
	return 1;
}

template <int U>
uint32_t vifMscalf(int, const uint32_t*)
{
	VifUnitState& s = vifState(U);
	uint32_t& stat = vifReg(U, VifStat);
	stat &= ~VifStatBits::Vgw;
	vifFlush(U);
	// A busy path stalls the words behind but does not hold back the program; only a wait for the
	// VU leaves the command open.
	if (pathHasWork(GifPath1) || pathHasWork(GifPath2))
	{
		stat |= VifStatBits::Vgw;
		vifStall(U, 1);
	}
	if (!s.waitingForVu)
	{
		vifQueueProgram(U, static_cast<int32_t>(immediate(U) * 8));
		endCommand(s);
	}
	return 1;
}

template <int U>
uint32_t vifMscnt(int pass, const uint32_t*)
{
	VifUnitState& s = vifState(U);
	if (pass != 0)
		return 1;
	vifFlush(U);
	if (!s.waitingForVu)
	{
		// No address is given: -1 reaches the VU as 0xFFFFFFFF.
		vifQueueProgram(U, -1);
		endCommand(s);
	}
	return 1;
}

template <int U>
uint32_t vifStmask(int pass, const uint32_t* data)
{
	VifUnitState& s = vifState(U);
	if (pass == 0)
	{
		s.count = 1;
		s.pass = 1;
		return 1;
	}
	vifReg(U, VifMask) = data[0];
	s.count = 0;
	endCommand(s);
	return 1;
}

template <int U, bool Row>
uint32_t vifStrowStcol(int pass, const uint32_t* data)
{
	VifUnitState& s = vifState(U);
	if (pass == 0)
	{
		s.index = 0;
		s.count = 4;
		s.pass = 1;
		return 1;
	}
	uint32_t* regs = Row ? s.row : s.col;
	// The four words may come in parts: after 3 words index is 3 and count 1, and the next call
	// copies just the last one.
	const uint32_t at = std::min<uint32_t>(s.index, 4);
	const uint32_t n = std::min(4 - at, s.wordsLeft);
	std::memcpy(regs + at, data, n * 4);
	s.index = at + n;
	s.count -= std::min(n, s.count);
	if (s.count == 0)
		endCommand(s);
	if (U == 1 && vu1ThreadInUse())
	{
		if (Row)
			vu1Ring().WriteVifRow();
		else
			vu1Ring().WriteVifCol();
	}
	return n;
}

template <int U>
uint32_t vifMpg(int pass, const uint32_t* data)
{
	VifUnitState& s = vifState(U);
	if (pass == 0)
	{
		s.index = (immediate(U) & (U ? 0x7FF : 0x1FF)) * 8;
		const uint32_t num = numField(U);
		// NUM counts instructions of two words each; 0 stands for 256 of them, 512 words.
		s.count = num ? num * 2 : 512;
		vifFlush(U);
		// Micro memory must not change under a running program. The code word is not taken, so
		// pass 0 runs again after the wait.
		if (s.waitingForVu)
			return 0;
		s.pass = 1;
		return 1;
	}
	const uint32_t n = std::min(s.count, s.wordsLeft);
	if (s.progQueued)
		vifStartQueued(U);
	VuRegisterFile& vu = U ? VU1 : VU0;
	VuCpuProvider* cpu = U ? vu1Cpu : vu0Cpu;
	const uint32_t memSize = U ? 0x4000 : 0x1000;
	// Wraps an index that the last piece left exactly at the end of memory.
	const uint32_t at = s.index % memSize;
	const uint32_t bytes = n * 4;
	if (U == 1 && vu1ThreadInUse())
	{
		vu1Ring().WriteMicroMem(at, data, bytes);
		s.index = (at + bytes) % memSize;
	}
	else if (at + bytes > memSize)
	{
		// The part up to the end, then the rest at the start: both ranges drop their compiled code.
		const uint32_t first = memSize - at;
		cpu->Clear(at, first);
		std::memcpy(vu.microMem + at, data, first);
		cpu->Clear(0, bytes - first);
		std::memcpy(vu.microMem, reinterpret_cast<const uint8_t*>(data) + first, bytes - first);
		s.index = bytes - first;
	}
	else
	{
		cpu->Clear(at, bytes);
		std::memcpy(vu.microMem + at, data, bytes);
		s.index = at + bytes;
	}
	s.count -= n;
	if (s.count == 0)
		endCommand(s);
	return n;
}

template <bool Hl>
uint32_t vif1Direct(int pass, const uint32_t* data)
{
	VifUnitState& s = vif1State;
	const char* name = Hl ? "DirectHL" : "Direct";
	if (pass == 0)
	{
		const uint32_t imm = immediate(1);
		// The immediate counts quadwords; 0 stands for 0x10000 of them.
		s.count = imm ? imm * 4 : 0x40000;
		s.pass = 1;
		return 1;
	}
	const uint32_t n = std::min(s.count, s.wordsLeft);
	const uint32_t bytes = n * 4;
	const uint32_t taken = gifUnit.SubmitPathData(Hl ? GifDirectHl : GifDirect, data, bytes, false);
	// Only what the GIF took is counted off: of 32 bytes offered and 16 taken, four words stay to
	// be sent.
	s.count -= taken / 4;
	uint32_t& stat = vifReg(1, VifStat);
	stat &= ~VifStatBits::Vgw;
	if (DiagConsoleEnabled)
	{
		if (taken & 3)
			DiagConsole.PrintLine("Vif %s: Ret wasn't a multiple of 4!", name);
		if (bytes == 0)
			DiagConsole.PrintLine("Vif %s: No Data Transfer?", name);
	}
	if (taken == bytes)
	{
		if (s.count == 0)
		{
			endCommand(s);
			// Ends this run of the loop, so the words behind the data wait for a later transfer.
			vifStall(1, 1);
		}
		return taken / 4;
	}
	// The GIF refused (or took part): the rest is offered again after the stall.
	vifStall(1, 1);
	stat |= VifStatBits::Vgw;
	return taken / 4;
}

template <int U>
uint32_t vifInvalid(int pass, const uint32_t*)
{
	VifUnitState& s = vifState(U);
	if (pass != 0)
	{
		Console.PrintError("Vif%d bad vifcode! [CMD = %x]", U, s.cmd);
		return 1;
	}
	// With ME1 set the bad code is skipped like a NOP; otherwise it sets ER1 and stalls the unit.
	if (!(vifReg(U, VifErr) & ErrMe1))
	{
		Console.PrintLine("Vif%d: Unknown VifCmd! [%x]", U, s.cmd);
		vifReg(U, VifStat) |= VifStatBits::Er1;
		vifStall(U, 2);
	}
	endCommand(s);
	return 1;
}

template <int U>
std::array<VifCommandHandler, 128> buildTable()
{
	std::array<VifCommandHandler, 128> t;
	// Each code gets a handler first, so no value of the 7-bit index meets an empty entry.
	t.fill(vifInvalid<U>);
	t[CmdNop] = vifNop<U>;
	t[CmdStcycl] = vifSetRegister<U, CmdStcycl>;
	t[CmdItop] = vifSetRegister<U, CmdItop>;
	t[CmdStmod] = vifSetRegister<U, CmdStmod>;
	t[CmdMark] = vifSetRegister<U, CmdMark>;
	t[CmdFlushe] = vifFlushe<U>;
	t[CmdMscal] = vifMscal<U>;
	t[CmdMscalf] = vifMscalf<U>;
	t[CmdMscnt] = vifMscnt<U>;
	t[CmdStmask] = vifStmask<U>;
	t[CmdStrow] = vifStrowStcol<U, true>;
	t[CmdStcol] = vifStrowStcol<U, false>;
	t[CmdMpg] = vifMpg<U>;
	for (uint32_t c = 0x60; c < 0x80; c++)
		t[c] = U ? vif1Unpack : vif0Unpack;
	// Must follow the loop, which would overwrite these entries.
	t[0x67] = t[0x77] = t[0x7B] = vifInvalid<U>;
	// On unit 0 these codes stay invalid.
	if (U == 1)
	{
		t[CmdOffset] = vifSetRegister<U, CmdOffset>;
		t[CmdBase] = vifSetRegister<U, CmdBase>;
		t[CmdMskpath3] = vif1Mskpath3;
		t[CmdFlush] = vif1FlushPaths<false>;
		t[CmdFlusha] = vif1FlushPaths<true>;
		t[CmdDirect] = vif1Direct<false>;
		t[CmdDirectHl] = vif1Direct<true>;
	}
	return t;
}

// Filled during static initialisation, so initialisers in other files cannot count on the entries.
const std::array<VifCommandHandler, 128> vif0Table = buildTable<0>();
const std::array<VifCommandHandler, 128> vif1Table = buildTable<1>();
}

const VifCommandHandler* const vif0Commands = vif0Table.data();
const VifCommandHandler* const vif1Commands = vif1Table.data();

void vifStall(int unit, uint32_t reason)
{
	VifUnitState& s = vifState(unit);
	// Only a running channel can stall. Without STR, as in a FIFO write to an idle channel, this
	// clears the flag and the command loop goes on.
	s.stalled = (dmaChannel(unit).chcr & Chcr::Str) ? 1 : 0;
	s.stallReason = reason;
}

void vifFlush(int unit)
{
	VifUnitState& s = vifState(unit);
	if (vifReg(unit, VifStat) & VifStatBits::Vew)
	{
		s.waitingForVu = 1;
		vifStall(unit, 1);
	}
	// A queued program has already set VEW, but its finish event is scheduled only by
	// vifStartQueued. Without this start the wait above would never end.
	if (s.progQueued)
		vifStartQueued(unit);
}

void vifStartQueued(int unit)
{
	VifUnitState& s = vifState(unit);
	s.progQueued = 0;
	const uint32_t address = static_cast<uint32_t>(s.progAddress);
	if (unit == 0)
		vu0ExecMicro(address);
	else
		vu1ExecMicro(address);
	// If the VU still runs when the event comes, vuFinished schedules it again.
	eeScheduleInterrupt(unit ? EeIrqVif1VuFinish : EeIrqVif0VuFinish, 1);
}

void vifQueueProgram(int unit, int32_t address)
{
	VifUnitState& s = vifState(unit);
	vifFlush(unit);
	if (s.waitingForVu)
		return;
	uint32_t& stat = vifReg(unit, VifStat);
	// Set at queueing, not at the start, so a following flush already sees the unit as busy.
	stat |= VifStatBits::Vew;
	const uint32_t limit = unit ? 0x3FF : 0xFF;
	uint32_t& itops = vifReg(unit, VifItops);
	if (itops > limit)
	{
		Console.PrintLine("VIF%d ITOP overrun! %x", unit, itops);
		itops &= limit;
	}
	vifReg(unit, VifItop) = itops;
	if (unit == 1)
	{
		vifReg(1, VifTop) = vifReg(1, VifTops) & 0x3FF;
		// With BASE 0x100, OFST 0x80 and DBF clear, the first program gets TOP 0x100 and leaves
		// TOPS at 0x180; the second gets 0x180 and puts TOPS back to 0x100.
		if (stat & VifStatBits::Dbf)
		{
			vifReg(1, VifTops) = vifReg(1, VifBase);
			stat &= ~VifStatBits::Dbf;
		}
		else
		{
			vifReg(1, VifTops) = vifReg(1, VifBase) + vifReg(1, VifOfst);
			stat |= VifStatBits::Dbf;
		}
	}
	s.progQueued = 1;
	s.progAddress = address;
}

void vifResumeAfterVu(int unit)
{
	VifUnitState& s = vifState(unit);
	// Must be cleared first, as vifQueueProgram gives up while it is set. VEW must be clear too,
	// which vuFinished sees to before the call.
	s.waitingForVu = 0;
	// Other commands need nothing here: they have ended already or run again with the next
	// transfer.
	switch (s.cmd & 0x7F)
	{
		case CmdMscal:
		case CmdMscalf:
			vifQueueProgram(unit, static_cast<int32_t>(immediate(unit) * 8));
			endCommand(s);
			break;
		case CmdMscnt:
			vifQueueProgram(unit, -1);
			endCommand(s);
			break;
	}
}
