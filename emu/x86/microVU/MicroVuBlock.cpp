// microVU block compiler.
//
// A block is compiled for the pipeline state it is entered with (its key, below). From there every
// stall, retirement and cycle of the block is known when it is compiled: the compiler follows the interpreter's pipeline model (eight FMAC entries of
// latency 3 taken lowest free first, the divider and the EFU, retirement in that order at the end
// of each pair, a stalled read moving the cycle to the entry's end) on cycle offsets from the
// block's entry, and emits only the stores that model makes, so the register file, the pipeline
// entries and the cycle are what the interpreter leaves after every pair. Stores nothing reads
// (a flag register copy the next one overwrites, an FMAC entry inserted and retired in the block
// with no reader between) are found by a first pass over the pairs and left out by a second.
// Operations run natively where they have an emitter (integer arithmetic, MOVE, FMAC arithmetic)
// and as direct calls of the interpreter's routines otherwise. A block whose TPC at the end is its branch target or the
// pair after it jumps straight to the block at that pair keyed on the state it leaves; one not
// compiled yet is reached through a stub that compiles or finds it and patches the jump. Links stay
// inside one program, whose ranges the run's search compared with micro memory.
//
// The key holds the busy entries, their ages, registers and fields; the values they carry stay in
// the register file. A unit entered with a branch or end countdown running, or with too little budget for all the block's pairs, runs one
// pair through the interpreter's step instead and leaves; the next lookup then finds a block at
// the following pair. Pairs with the D or T bit (their stop depends on FBRST), XGKICK (it waits
// for the pipelines; compiled with the XgKickHack gamefix, which delays its transfer), a branch in
// a branch's delay slot and the pair after an E bit run as that step too, as the last pair of
// their block.
#include "x86/microVU/MicroVu.h"

#include "x86/microVU/MicroVuEmit.h"
#include "x86/shared/VuXmmFields.h"
#include "x86/microVU/MicroVuRegAlloc.h"
#include "x86/shared/VuPipeEmitter.h"

#include "emitter/x86instructions.h"
#include "emitter/x86simd.h"

#include "System/Base/Config.h"

#include <cstring>
#include <vector>

void MvuBackupCountdown::PairEnd(VuRegisterFile& vu)
{
	if (known > 0)
	{
		--known;
		return;
	}
	if (known == 0)
		return;
	// 0 or 1 in the register file: 0 after this pair either way.
	const X86Indirect8 backup = X86Indirect8::FromPointer(&vu.viBackupCountdown);
	x86Cmp(backup, 0);
	X86ForwardJump8 none(X86CondCode::E);
	x86Sub(backup, 1);
	none.SetTarget();
	known = stored = 0;
}

void MvuBackupCountdown::Flush(VuRegisterFile& vu)
{
	if (known < 0 || known == stored)
		return;
	x86MovMemImm(X86Indirect8::FromPointer(&vu.viBackupCountdown), known);
	stored = known;
}

uint8_t* mvuCompileBlock(MicroVuState& mvu, uint32_t startAddress, const MvuPipelineState& state);

MvuEmitSwitches mvuEmitSwitches;

namespace
{
constexpr uint32_t MaxBlockPairs = 128;

X86Indirect32 mem32(const void* p) { return X86Indirect32::FromPointer(p); }

bool isBranchWord(uint32_t lower) { return (lower >> 25) >= 0x20 && (lower >> 25) <= 0x2f; }

VuRegUsage usageOf(MicroVuState& mvu, uint32_t word, bool upper)
{
	VuRegisterFile& vu = mvu.Regs();
	const uint32_t saved = vu.code;
	vu.code = word;
	VuRegUsage usage{};
	if (upper)
		vuUpperAnalysis(int(mvu.vuIndex))[word & 0x3f](usage);
	else
		vuLowerAnalysis(int(mvu.vuIndex))[word >> 25](usage);
	vu.code = saved;
	return usage;
}

VuOpRoutine upperRoutine(uint32_t unit, uint32_t upper)
{
	const uint32_t op = upper & 0x3f;
	if (op >= 0x3c)
		return vuUpperFdTable[unit][op - 0x3c][(upper >> 6) & 0x1f];
	return vuUpperOpTable[unit][op];
}

// Entry-key layout: byte 0 set when any entry is busy; the VI write backup's countdown (0 or 1)
// and, while it runs, its register at KeyBackup; four bytes per FMAC entry from KeyFmac (age in
// cycles, 0 idle; register; field mask); the divider and the EFU (busy, latency, age).
constexpr int KeyBackup = 1;
constexpr int KeyFmac = 8;
constexpr int KeyFdiv = 40;
constexpr int KeyEfu = 44;

class BlockEmitter : VuPipeEmitter<BlockEmitter>
{
public:
	// skip: the stores an earlier pass over the same pairs found dead, left out (none: every
	// store is emitted and the dead ones become NOPs).
	BlockEmitter(MicroVuState& mvu, const MvuPipelineState& entry, const std::vector<bool>* skip)
		: VuPipeEmitter(mvu.Regs(), VuPipeModelState{})
		, m_mvu(mvu)
		, m_unit(mvu.vuIndex)
		, m_skip(skip)
	{
		// Entries busy at the entry started their age in cycles before it.
		for (int i = 0; i < 8; ++i)
		{
			const uint8_t* k = entry.bytes + KeyFmac + 4 * i;
			if (k[0])
			{
				m_pipe.fmac[i] = {1, int8_t(k[1]), k[2], 0u - k[0], VuFmacLatency};
				m_slot[i] = {true, int8_t(k[1]), k[2]};
			}
		}
		for (int u = 0; u < 2; ++u)
		{
			const uint8_t* k = entry.bytes + (u ? KeyEfu : KeyFdiv);
			if (k[0])
				(u ? m_pipe.efu : m_pipe.fdiv) = {1, 0u - k[2], k[1]};
		}
		m_countdown.known = m_countdown.stored = entry.bytes[KeyBackup];
		m_backupReg = entry.bytes[KeyBackup + 1];
	}

	// storeTpc: the pair's TPC is stored (for the last pair of the block, before a step and before
	// a branch routine); no other code reads it while the block runs.
	// backupRead: the VI write backup a lower write of this pair makes may be read (a branch in the
	// next pair, a step, or the block's end while the countdown runs); otherwise it is left out.
	void emitPair(uint32_t pc, uint32_t lower, uint32_t upper, bool branchPair, bool delaySlot, bool storeTpc,
		bool backupRead);
	// The rest of the block through the interpreter's step, with the cycle made current first. A
	// delayed XGKICK transfer still pending follows the pair, unless the pair kicks itself.
	void emitStep(uint32_t lower)
	{
		flagsRead();
		statusRead();
		if (mvuIsXgkick(lower))
			flushKick();
		materializeCycle();
		flushBackupCountdown();
		x86CallRel32(reinterpret_cast<const void*>(m_unit ? mvuStepPair<1> : mvuStepPair<0>));
		m_xmm0 = -1;
		flagsWritten();
		m_countdown = {}; // the step counted it down in the register file
		flushKick();
	}
	// The transfer of a delayed XGKICK still pending, under the caller's MXCSR word.
	void flushKick()
	{
		if (!m_kickPending)
			return;
		statusRead();
		flushBackupCountdown();
		m_mac.read = true;
		mvuEmitLeaveNativeMxcsr(m_unit);
		mvuEmitXgkickTransfer(m_mvu);
		mvuEmitEnterNativeMxcsr(m_unit);
		flagsWritten();
		m_kickPending = false;
		m_xmm0 = -1;
	}
	// Where each pair reads the status flag register as it stands: a routine, the step, the
	// divider's start or the XGKICK transfer (read), an insert's copy into its entry (copies, kept
	// unless the first pass finds them dead). The flag hack defers an update only where none
	// comes before the next update.
	struct StatusUse
	{
		bool read = false;
		std::vector<uint32_t> copies;
	};
	// Every pair starts with this; defer: its upper operation's status update waits for the next.
	void beginPair(bool defer)
	{
		m_statusUses.emplace_back();
		m_deferStatus = defer;
	}
	const std::vector<StatusUse>& statusUses() const { return m_statusUses; }
	// The MAC stores that the next one overwrote with no reader between but the copies of inserts
	// into their entries: dead where every such copy is (dead: the first pass's dead stores).
	void markDeadMacStores(std::vector<bool>& dead) const
	{
		for (const MacValue& value : m_macOverwritten)
		{
			bool unread = true;
			for (uint32_t id : value.copies)
				unread = unread && id < dead.size() && dead[id];
			dead[value.store] = unread;
		}
	}
	// The deferred updates' sticky bits go into the status flag before it is read as it stands.
	void mergeDeferredStatus()
	{
		if (!m_statusDeferred)
			return;
		mvuEmitDeferredStatusMerge(m_mvu);
		m_statusDeferred = false;
	}
	// The VI backup countdown as the compiler knows it, into the register file where it is not
	// there yet: before code that may read it and at the block's end.
	void flushBackupCountdown() { m_countdown.Flush(m_vu); }
	void materializeCycle()
	{
		if (m_pipe.cycle)
			x86Add(mem32(&m_vu.cycle), int32_t(m_pipe.cycle));
		m_pipe.cycle = 0;
		m_cycleDone = true;
	}

private:
	friend class VuPipeModel<BlockEmitter>;
	friend class VuPipeEmitter<BlockEmitter>;

	void copy128(void* dst, const void* src)
	{
		m_xmm0 = -1; // the register file changes under a held copy
		for (int i = 0; i < 16; i += 4)
			copy32(static_cast<uint8_t*>(dst) + i, static_cast<const uint8_t*>(src) + i);
	}

	// The flag registers as the retirements write them. A copy
	// that the next copy of the same register overwrites with no reader between is dead: its bytes
	// become NOPs once that next copy is emitted, and so do those of the insert's copy into the
	// entry that the dead copy read (source), where no reader ran since that insert. Readers in a
	// block are the flag operations, the interpreter's lower routines and step, and the pair's saved
	// clip value; the last copy of each stays for whatever runs after the block.
	// A store that may turn out dead, numbered in emission order; at is null when it was left out.
	struct CodeSpan
	{
		uint8_t* at;
		uint32_t size;
		uint32_t id;
	};
	// The next store's number; skip: the first pass found it dead.
	uint32_t storeId(bool& skip)
	{
		const uint32_t id = m_nextStore++;
		if (m_dead.size() <= id)
			m_dead.resize(id + 1, false);
		skip = m_skip && id < m_skip->size() && (*m_skip)[id];
		return id;
	}
	template <class Emit>
	CodeSpan removable(Emit emit)
	{
		bool skip = false;
		const uint32_t id = storeId(skip);
		if (skip)
		{
			m_dead[id] = true;
			return {nullptr, 0, id};
		}
		uint8_t* at = x86EmitPtr;
		emit();
		return {at, uint32_t(x86EmitPtr - at), id};
	}
	struct FlagStore
	{
		CodeSpan copy;
		CodeSpan source;
	};
	FlagStore m_lastFlagCopy[3] = {};

	// An FMAC entry's insert in this block with no reader of the pipelines since: when the entry
	// retires in the block too, its busy word was 0 before and is 0 after, and the fields of an
	// entry that is not busy are never read, so the insert's stores go (busy, start, latency,
	// register and mask at once, each flag field with the retirement's copy of it), and the entry's
	// fields hold what they held before it (before).
	// m_slot: what an FMAC entry holds (latency 3, register, mask) as far as the compiler knows.
	struct SlotFields
	{
		bool valid;
		int32_t reg;
		uint32_t mask;
	} m_slot[8] = {};
	struct InsertStores
	{
		bool unread;
		CodeSpan fields;
		CodeSpan flags[3];
		SlotFields before;
	} m_inserts[8] = {};

	void nopOut(const CodeSpan& span)
	{
		if (!span.at)
			return;
		nopOut(span.at, span.size);
		m_dead[span.id] = true;
	}

	void flagCopy(Flag which, const void* src, CodeSpan source = {})
	{
		static const uint32_t regs[3] = {VuRegMac, VuRegStatus, VuRegClip};
		const CodeSpan copy = removable([&] { copy32(&m_vu.VI[regs[which]].UL[0], src); });
		FlagStore& last = m_lastFlagCopy[which];
		nopOut(last.copy);
		nopOut(last.source);
		last = {copy, source};
	}
	void flagsRead()
	{
		m_mac.read = true;
		for (FlagStore& last : m_lastFlagCopy)
			last = {};
		for (InsertStores& insert : m_inserts)
			insert.unread = false;
	}
	// The end of entry i's busy time: busy = 0, or no store of it at all after an unread insert.
	// Returns the insert's flag copies that may go with the retirement's (none after a reader).
	InsertStores retireEntry(int i)
	{
		InsertStores insert = m_inserts[i];
		m_inserts[i] = {};
		if (insert.unread)
		{
			nopOut(insert.fields);
			m_slot[i] = insert.before;
		}
		else
		{
			x86MovMemImm(mem32(&m_vu.fmacPipe[i].busy), 0);
			insert = {};
		}
		return insert;
	}
	// The recommended multi-byte NOP forms, up to 9 bytes each.
	static void nopOut(uint8_t* at, uint32_t size)
	{
		static const uint8_t nops[9][9] = {{0x90}, {0x66, 0x90}, {0x0f, 0x1f, 0x00}, {0x0f, 0x1f, 0x40, 0x00},
			{0x0f, 0x1f, 0x44, 0x00, 0x00}, {0x66, 0x0f, 0x1f, 0x44, 0x00, 0x00}, {0x0f, 0x1f, 0x80, 0x00, 0x00, 0x00, 0x00},
			{0x0f, 0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x66, 0x0f, 0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}};
		while (size)
		{
			const uint32_t n = size > 9 ? 9 : size;
			std::memcpy(at, nops[n - 1], n);
			at += n;
			size -= n;
		}
	}

	// The pipeline model's hooks beside VuPipeEmitter's. The insert's flag copies of the entry
	// retiring last in a pass go with the pass's copies; those of an earlier one are never copied out.
	CodeSpan m_retiredFlags[FlagCount] = {};
	void fmacRetiring(int i)
	{
		for (const CodeSpan& span : m_retiredFlags)
			nopOut(span);
		const InsertStores insert = retireEntry(i);
		for (int f = 0; f < FlagCount; ++f)
			m_retiredFlags[f] = insert.flags[f];
	}
	void flagSuperseded(Flag which)
	{
		nopOut(m_retiredFlags[which]);
		m_retiredFlags[which] = {};
	}
	void storeFlag(Flag which, const void* src)
	{
		const CodeSpan source = m_retiredFlags[which];
		m_retiredFlags[which] = {};
		for (int i = 0; i < 8; ++i)
			if (src == entryFlag(i, which))
				return retiredFlagCopy(i, which, source);
		flagCopy(which, src, source);
	}

	void stallRetired(int i)
	{
		const InsertStores insert = retireEntry(i);
		for (int f = 0; f < FlagCount; ++f)
			retiredFlagCopy(i, Flag(f), insert.flags[f]);
	}

	// The flag values the operations leave (macflag, statusflag, clipflag) have a version each,
	// counted up by every operation that may write it. A flag of an entry inserted in this block
	// whose version is still current when the entry retires is a copy of the value the unit holds:
	// the flag register takes it from there, and the insert's copy (source) goes, where nothing
	// else read it. The value counts as read where the insert copied it.
	uint32_t m_flagVersion[FlagCount] = {};
	struct FreshEntry
	{
		bool valid;
		uint32_t version[FlagCount];
		size_t pair; // the inserting pair's index in m_statusUses
	} m_fresh[8] = {};
	void flagsWritten()
	{
		for (uint32_t& version : m_flagVersion)
			++version;
	}
	// A native FMAC form (and its routine) writes the MAC and status values only.
	void fmacFlagsWritten()
	{
		++m_flagVersion[FlagMac];
		++m_flagVersion[FlagStatus];
	}
	const uint32_t* entryFlag(int i, Flag which) const
	{
		const FmacPipeEntry& entry = m_vu.fmacPipe[i];
		return which == FlagMac ? &entry.macflag : which == FlagStatus ? &entry.statusflag : &entry.clipflag;
	}
	void retiredFlagCopy(int i, Flag which, const CodeSpan& source)
	{
		const FreshEntry& fresh = m_fresh[i];
		if (!fresh.valid || fresh.version[which] != m_flagVersion[which])
			return flagCopy(which, entryFlag(i, which), source);
		if (which == FlagMac)
			m_mac.read = true;
		else if (which == FlagStatus)
			m_statusUses[fresh.pair].read = true;
		nopOut(source);
		flagCopy(which, which == FlagMac ? &m_vu.macflag : which == FlagStatus ? &m_vu.statusflag : &m_vu.clipflag);
	}

	void inserted(int i)
	{
		const VuPipeModelState::Fmac& e = m_pipe.fmac[i];
		const FmacPipeEntry& entry = m_vu.fmacPipe[i];
		InsertStores& insert = m_inserts[i];
		insert.unread = true;
		SlotFields& known = m_slot[i];
		insert.before = known;
		insert.fields = removable([&] {
			x86MovMemImm(mem32(&entry.busy), 1);
			loadCycle();
			x86MovStore(mem32(&entry.startCycle), eax);
			// Latency, register and mask only where the entry does not hold them already.
			if (!known.valid)
				x86MovMemImm(mem32(&entry.latency), int32_t(VuFmacLatency));
			if (!known.valid || known.reg != e.reg)
				x86MovMemImm(mem32(&entry.reg), e.reg);
			if (!known.valid || known.mask != e.fieldMask)
				x86MovMemImm(mem32(&entry.fieldMask), int32_t(e.fieldMask));
		});
		known = {true, e.reg, e.fieldMask};
		const uint32_t* const fields[3][2] = {{&entry.macflag, &m_vu.macflag}, {&entry.statusflag, &m_vu.statusflag},
			{&entry.clipflag, &m_vu.clipflag}};
		for (int f = 0; f < 3; ++f)
			insert.flags[f] = removable([&] { copy32(fields[f][0], fields[f][1]); });
		m_statusUses.back().copies.push_back(insert.flags[FlagStatus].id);
		m_mac.copies.push_back(insert.flags[FlagMac].id);
		m_fresh[i] = {true, {m_flagVersion[0], m_flagVersion[1], m_flagVersion[2]}, m_statusUses.size() - 1};
	}

	void statusRead()
	{
		if (!m_statusUses.empty())
			m_statusUses.back().read = true;
		mergeDeferredStatus();
	}

	void callOp(uint32_t word, VuOpRoutine routine)
	{
		if (routine == vuUndefinedOp)
			return;
		m_mac.read = true;
		statusRead();
		flushBackupCountdown();
		mvuEmitRoutineCall(m_vu, word, routine);
		m_xmm0 = -1;
		flagsWritten();
	}
	// The lower flag operations (FCEQ to FCGET) read the flag registers.
	static bool readsFlags(uint32_t lower) { return (lower >> 25) >= 0x10 && (lower >> 25) <= 0x1c; }

	void emitUpper(uint32_t upper)
	{
		const VuOpRoutine routine = upperRoutine(m_unit, upper);
		if (mvuUpperSetsStatus(upper))
			fmacFlagsWritten();
		else if ((upper & 0x7ff) != 0x2ff) // all but NOP
			flagsWritten();
		// An update that is not deferred takes the deferred ones' sticky bits with its own, on its
		// routine's path before the routine.
		const bool fold = !m_deferStatus && m_statusDeferred && mvuUpperSetsStatus(upper);
		m_mvu.foldDeferredStatus = fold ? 1 : 0;
		m_mvu.deferStatusUpdate = m_deferStatus ? 1 : 0;
		const int32_t held = m_xmm0;
		const uint8_t* const start = x86EmitPtr;
		// The native FMAC forms but OPMULA and OPMSUB (which keep w's MAC bits) write the whole
		// MAC value's low half and read none of it; the other native forms leave the MAC alone.
		const bool outer = (upper & 0x3f) == 0x2e || (upper & 0x7ff) == 0x2fe;
		const bool writesMac = mvuUpperSetsStatus(upper) && !outer;
		MvuMacStore macStore{false, nullptr, 0};
		uint32_t macId = 0, accId = 0;
		if (writesMac)
		{
			macId = storeId(macStore.skip);
			m_dead[macId] = macStore.skip;
			accId = storeId(macStore.skipAcc);
		}
		else if (outer)
			m_mac.read = true;
		const bool native = mvuEmitUpper(m_mvu, upper, routine, true, &m_xmm0, writesMac ? &macStore : nullptr);
		// A whole ACC result that the next one overwrites with ACC held in xmm0 from one to the
		// other (nothing between read the register file) is dead; a part result reads the rest.
		if ((!native && routine != vuUndefinedOp) || outer || (writesMac && macStore.accWrite))
		{
			const bool whole = writesMac && macStore.accStore;
			if (whole && held == MvuHeldAcc && m_accStore >= 0 && mvuAccStoresMayGo())
				m_dead[uint32_t(m_accStore)] = true;
			m_accStore = whole ? int32_t(accId) : -1;
		}
		m_mvu.deferStatusUpdate = 0;
		m_mvu.foldDeferredStatus = 0;
		if (fold && native)
			m_statusDeferred = false;
		if (writesMac && native)
		{
			if (m_mac.valid && !m_mac.read)
				m_macOverwritten.push_back(m_mac);
			m_mac = {macId, true, false, {}};
		}
		else if (!native && routine != vuUndefinedOp)
		{
			callOp(upper, routine);
			m_mac = {}; // the routine's MAC value stays
		}
		if (x86EmitPtr == start)
			m_xmm0 = held; // nothing emitted (a NOP): xmm0 keeps what it holds
		if (m_deferStatus)
		{
			m_statusDeferred = true;
			++m_mvu.deferredStatusUpdates;
		}
	}

	void emitLower(uint32_t pc, uint32_t lower, bool backupRead)
	{
		if (m_kickDelayed && mvuIsXgkick(lower))
		{
			// The step's wait for the pipelines; a transfer still pending goes before the new address.
			pipes().waitEmpty();
			flushKick();
			mvuEmitXgkickAddress(m_mvu, lower);
			m_kickPending = true;
			m_kickDue = m_pipe.cycle + MvuXgkickDelay;
			return;
		}
		const int32_t backupReg = m_countdown.known < 0 ? MvuBackupUnknown : m_countdown.known == 0 ? -1 : int32_t(m_backupReg);
		if (readsFlags(lower))
			flagsRead();
		if (isBranchWord(lower))
		{
			if (m_branchTail && (lower >> 25) >= 0x28 && m_countdown.known >= 0)
			{
				const uint32_t op = lower >> 25;
				const uint32_t sources = ((1u << ((lower >> 11) & 15)) | (op <= 0x29 ? 1u << ((lower >> 16) & 15) : 0u)) & ~1u;
				const bool backedUp = m_countdown.known > 0 && (sources & (1u << m_backupReg));
				if (!backedUp && !(sources & m_slotWrites))
				{
					m_lateBranch = lower;
					return;
				}
			}
			flushBackupCountdown();
		}
		// The integer operations use no XMM register, and a word that emits nothing changes none:
		// xmm0 keeps what it holds.
		const int32_t held = m_xmm0;
		const uint8_t* const start = x86EmitPtr;
		bool backedUp = true;
		// An integer operation (no slow path) leaves the countdown where the compiler knows it.
		m_mvu.backupCountdownLater = 1;
		const bool integer = mvuEmitInteger(m_mvu, lower, backupRead);
		m_mvu.backupCountdownLater = 0;
		if (integer || mvuEmitLower(m_mvu, pc, lower, backupReg, &m_xmm0, backupRead))
			backedUp = backupRead;
		else if (const VuOpRoutine routine = mvuLowerRoutine(m_unit, lower); routine != vuUndefinedOp)
		{
			// The routine may read the pipeline entries (a word with none, WAITQ or WAITP, reads nothing).
			flagsRead();
			callOp(lower, routine);
		}
		if (x86EmitPtr == start)
			m_xmm0 = held;
		if (const uint32_t written = mvuLowerBackupWrite(lower))
		{
			m_countdown.known = 2;
			m_backupReg = written;
			// Left out, the backup's stores leave the countdown as it was; a slow path's routine
			// still sets it, so the register file's value is not known.
			if (!integer)
				m_countdown.stored = backedUp ? 2 : -1;
		}
	}

	MicroVuState& m_mvu;
	uint32_t m_unit;
	bool m_branchTail = false;
	uint32_t m_slotWrites = 0;
	uint32_t m_lateBranch = 0;
	bool m_cycleDone = false;
	const bool m_kickDelayed = mvuXgkickDelayed(m_mvu);
	bool m_kickPending = false;
	uint32_t m_kickDue = 0;
	// The register xmm0 holds as the register file does (mvuEmitUpper's xmm0Holds): kept from
	// one operation to the next while the code between uses no XMM register and calls nothing.
	int32_t m_xmm0 = -1;
	// The MAC value of the last native FMAC operation: its store, whether a reader has run since
	// (a call, a flag operation, OPMULA or OPMSUB; the block's end reads the last one), and the
	// inserts' copies of it into their entries.
	struct MacValue
	{
		uint32_t store;
		bool valid;
		bool read;
		std::vector<uint32_t> copies;
	} m_mac = {};
	std::vector<MacValue> m_macOverwritten;
	int32_t m_accStore = -1; // the last whole ACC result's store while xmm0 holds it, -1 none
	MvuBackupCountdown m_countdown; // the key gives it at the entry; not known after a step
	uint32_t m_backupReg = 0;
	const std::vector<bool>* m_skip;
	std::vector<bool> m_dead;
	uint32_t m_nextStore = 0;
	std::vector<StatusUse> m_statusUses;
	bool m_deferStatus = false;
	bool m_statusDeferred = false; // deferredStatus holds updates not merged yet

public:
	// The block ends with the delay slot of a native branch with an immediate target: the branch
	// leaves branchTarget and the delay slot's end to the block's end. slotWrites: the VI registers
	// the delay slot may write (bit n for VI n).
	void setBranchTail(bool tail, uint32_t slotWrites)
	{
		m_branchTail = tail;
		m_slotWrites = slotWrites;
	}
	// A conditional branch of a branch tail whose VI registers read as they stand, none of them
	// written by the delay slot: its compare waits for the block's end (0: none).
	uint32_t lateBranch() const { return m_lateBranch; }
	bool cycleDone() const { return m_cycleDone; }
	const std::vector<bool>& deadStores() const { return m_dead; }
	// The key mvuPipelineKey gives for the state the block leaves (no branch or end countdown running).
	void exitKey(MvuPipelineState& key) const
	{
		std::memset(&key, 0, sizeof(key));
		bool busy = false;
		for (int i = 0; i < 8; ++i)
		{
			const VuPipeModelState::Fmac& e = m_pipe.fmac[i];
			if (!e.busy)
				continue;
			uint8_t* k = key.bytes + KeyFmac + 4 * i;
			k[0] = uint8_t(m_pipe.cycle - e.startCycle);
			k[1] = uint8_t(e.reg);
			k[2] = uint8_t(e.fieldMask);
			busy = true;
		}
		for (int u = 0; u < 2; ++u)
		{
			const VuPipeModelState::Unit& unit = u ? m_pipe.efu : m_pipe.fdiv;
			if (!unit.busy)
				continue;
			uint8_t* k = key.bytes + (u ? KeyEfu : KeyFdiv);
			k[0] = 1;
			k[1] = uint8_t(unit.latency);
			k[2] = uint8_t(m_pipe.cycle - unit.startCycle);
			busy = true;
		}
		key.bytes[0] = busy ? 1 : 0;
		// Not known only after a step, whose end no block is keyed on.
		if (m_countdown.known > 0)
		{
			key.bytes[KeyBackup] = uint8_t(m_countdown.known);
			key.bytes[KeyBackup + 1] = uint8_t(m_backupReg);
		}
	}
};

// Scratch of the pair whose upper result a lower operation must not see.
VuVector savedVfValue[2];
VuVector upperVfValue[2];
uint32_t savedClipValue[2];
uint32_t upperClipValue[2];

void BlockEmitter::emitPair(uint32_t pc, uint32_t lower, uint32_t upper, bool branchPair, bool delaySlot, bool storeTpc,
	bool backupRead)
{
	VuRegisterFile& vu = m_vu;
	if (storeTpc)
		x86MovMemImm(mem32(&vu.VI[VuRegTpc].UL[0]), int32_t(pc + 8));
	if (m_unit == 0 && (upper & VuUpperM))
		x86Or(mem32(&vu.flags), 2);

	const VuRegUsage uu = usageOf(m_mvu, upper, true);
	if (uu.pipe == VuPipeFmac)
		pipes().testReads(uu);

	const bool iBit = (upper & VuUpperI) != 0;
	VuRegUsage lu{};
	if (iBit)
	{
		emitUpper(upper);
		x86MovMemImm(mem32(&vu.VI[VuRegI].UL[0]), int32_t(lower));
	}
	else
	{
		lu = usageOf(m_mvu, lower, false);
		if (lu.pipe == VuPipeFmac)
			pipes().testReads(lu);
		else if (lu.pipe == VuPipeFdiv)
			pipes().wait(true);
		else if (lu.pipe == VuPipeEfu)
			pipes().wait(false);

		// The lower operation reads the registers as they were before the upper one wrote them;
		// a lower write of the upper's VF register or clip flag is dropped.
		bool discardLower = false;
		int savedVf = 0;
		bool savedClip = false;
		if (uu.vfWrite)
		{
			if (lu.vfWrite == uu.vfWrite)
				discardLower = true;
			else if (lu.vfRead0 == uu.vfWrite || lu.vfRead1 == uu.vfWrite)
				savedVf = uu.vfWrite;
		}
		if (uu.viRead & VuUseClip)
		{
			if (lu.viWrite & VuUseClip)
				discardLower = true;
			else if (lu.viRead & VuUseClip)
				savedClip = true;
		}
		if (savedVf)
			copy128(&savedVfValue[m_unit], &vu.VF[savedVf]);
		if (savedClip)
		{
			flagsRead();
			copy32(&savedClipValue[m_unit], &vu.VI[VuRegClip].UL[0]);
		}
		emitUpper(upper);
		if (!discardLower)
		{
			if (savedVf)
			{
				copy128(&upperVfValue[m_unit], &vu.VF[savedVf]);
				copy128(&vu.VF[savedVf], &savedVfValue[m_unit]);
			}
			if (savedClip)
			{
				copy32(&upperClipValue[m_unit], &vu.VI[VuRegClip].UL[0]);
				copy32(&vu.VI[VuRegClip].UL[0], &savedClipValue[m_unit]);
			}
			// The flag operations, the divider and the EFU may write the flag values.
			if (readsFlags(lower) || lu.pipe == VuPipeFdiv || lu.pipe == VuPipeEfu)
				flagsWritten();
			m_mvu.branchTargetLater = branchPair && m_branchTail ? 1 : 0;
			emitLower(pc, lower, backupRead);
			m_mvu.branchTargetLater = 0;
			if (savedVf)
				copy128(&vu.VF[savedVf], &upperVfValue[m_unit]);
			if (savedClip)
				copy32(&vu.VI[VuRegClip].UL[0], &upperClipValue[m_unit]);
		}
	}

	if (uu.pipe == VuPipeFmac)
		pipes().insert(uu);
	if (!iBit)
	{
		if (lu.pipe == VuPipeFmac)
			pipes().insert(lu);
		else if (lu.pipe == VuPipeFdiv && (lu.viWrite & VuUseQ))
		{
			statusRead();
			pipes().start(true, lu.cycles);
		}
		else if (lu.pipe == VuPipeEfu && (lu.viWrite & VuUseP))
			pipes().start(false, lu.cycles);
	}

	// The end of the pair: retirement, the VI backup countdown, the branch and end countdowns.
	pipes().retireDue();
	m_countdown.PairEnd(m_vu);
	// A native branch leaves its countdown at 1 itself; the block's end takes a branch tail's.
	if ((branchPair && !mvuHasLowerEmitter(lower)) || (delaySlot && !m_branchTail))
		branchCountdownEnd(branchPair, delaySlot);
	if (upper & VuUpperE)
		x86MovMemImm(mem32(&vu.endCountdown), 1);
	if (m_kickPending && m_pipe.cycle >= m_kickDue)
		flushKick();
	m_pipe.cycle += 1;
}

enum class PairKind
{
	Fast,
	Step, // through the interpreter's step, ending the block
};

// TPC exactly the block's start and budget for all its pairs (the pipelines matched the key).
// Links, which compared TPC already, enter at the budget test (linkOffset).
void emitEntryTest(MicroVuState& mvu, MvuBlock& block, uint32_t start, uint32_t pairs, std::vector<X86ForwardJump32>& fail)
{
	x86Cmp(mem32(&mvu.Regs().VI[VuRegTpc].UL[0]), int32_t(start));
	fail.emplace_back(X86CondCode::NE);
	block.linkOffset = uint32_t(x86EmitPtr - block.codeStart);
	x86Cmp(mem32(&mvu.cyclesLeft), int32_t(pairs));
	fail.emplace_back(X86CondCode::L);
}
} // namespace

namespace
{
// The target of a branch with an immediate (B, BAL and the conditional ones), -1 for JR and JALR.
template <typename PairT>
bool jumpsThroughRegister(const PairT& p)
{
	const uint32_t op = p.lower >> 25;
	return !(p.upper & VuUpperI) && (op == 0x24 || op == 0x25);
}

template <typename PairT>
int32_t staticBranchTarget(const PairT& p, uint32_t mask)
{
	const uint32_t op = p.lower >> 25;
	if (op == 0x24 || op == 0x25)
		return -1;
	return int32_t((p.pc + 8 + 8 * uint32_t(int32_t(p.lower << 21) >> 21)) & (mask | 7));
}

struct Pair
{
	uint32_t pc, lower, upper;
	PairKind kind;
	bool branchPair, delaySlot;
};

// The pairs a block may go on at with the pipeline state it leaves: the branch target and the pair
// after the block. None when the block ends in a step, an E bit or a branch countdown, whose
// state no block is keyed on. The block compares TPC with each before it links.
std::vector<uint32_t> linkSuccessors(const MicroVuState& mvu, const std::vector<Pair>& pairs)
{
	std::vector<uint32_t> next;
	const Pair& last = pairs.back();
	if (last.kind != PairKind::Fast || last.branchPair || (last.upper & VuUpperE) ||
		(pairs.size() >= 2 && (pairs[pairs.size() - 2].upper & VuUpperE)))
		return next;
	const uint32_t mask = mvu.programBytes - 8;
	if (last.delaySlot)
	{
		const int32_t target = staticBranchTarget(pairs[pairs.size() - 2], mask);
		if (target >= 0 && (uint32_t(target) & 7) == 0)
			next.push_back(uint32_t(target));
	}
	// TPC past the end of micro memory is no block's start. A JR or JALR goes to its target only.
	if (last.delaySlot && jumpsThroughRegister(pairs[pairs.size() - 2]))
		return next;
	const uint32_t after = last.pc + 8;
	if (after < mvu.programBytes && (next.empty() || next[0] != after))
		next.push_back(after);
	return next;
}

// A block's jump to a successor not compiled yet: the stub resolves it on its first run and
// patches the jump, so later runs go straight to the successor.
struct alignas(16) MvuLink
{
	MvuPipelineState key;
	MvuProgram* program;
	uint8_t* site; // end of the JE rel32 to patch
	uint32_t address;
};

// The flag hack (vuFlagHack, read at compile time): in a block that reads no status flag (no FSEQ,
// FSOR, FSAND or FSSET, natively or in the step) the FMAC operations' status updates wait, except
// the full ones that later code may read: those of the last three pairs and the last one before
// them (the block's end is taken as read). A waiting update ORs its MAC byte into deferredStatus
// instead, and the next update merges the sticky bits of them all, so the status flag is the
// interpreter's wherever it is read. An update waits only where nothing reads the status flag
// (uses, from the first pass) before that next update, whose pair is at most the block's last.
std::vector<bool> statusDeferrals(const std::vector<Pair>& pairs, const std::vector<BlockEmitter::StatusUse>& uses,
	const std::vector<bool>& dead)
{
	std::vector<bool> defer(pairs.size(), false);
	if (!g_emuConfig.Speedhacks.vuFlagHack)
		return defer;
	std::vector<size_t> updates;
	for (size_t i = 0; i < pairs.size(); ++i)
	{
		const Pair& p = pairs[i];
		const uint32_t op = p.lower >> 25;
		if (!(p.upper & VuUpperI) && op >= 0x14 && op <= 0x17)
			return defer;
		if (p.kind == PairKind::Fast && mvuUpperSetsStatus(p.upper))
			updates.push_back(i);
	}
	// The full updates: walking back from the last pair, every update up to the first one found
	// four or more pairs from the end.
	std::vector<bool> full(pairs.size(), false);
	for (size_t k = updates.size(); k-- > 0;)
	{
		full[updates[k]] = true;
		if (pairs.size() - updates[k] >= 4)
			break;
	}
	for (size_t k = 0; k + 1 < updates.size(); ++k)
	{
		bool read = false;
		for (size_t i = updates[k]; i < updates[k + 1] && !read; ++i)
		{
			read = uses[i].read;
			for (uint32_t id : uses[i].copies)
				read = read || !dead[id];
		}
		defer[updates[k]] = !full[updates[k]] && !read;
	}
	return defer;
}

// A block whose last pair is the delay slot of a native branch with an immediate target (B, BAL
// and the conditional ones) and whose end leaves a state blocks are keyed on: the branch's target,
// which its end stores with TPC on the taken path; -1 for other blocks.
int32_t branchTailTarget(const MicroVuState& mvu, const std::vector<Pair>& pairs)
{
	if (pairs.size() < 2 || mvu.macroMode)
		return -1;
	const Pair& last = pairs.back();
	const Pair& branch = pairs[pairs.size() - 2];
	if (last.kind != PairKind::Fast || !last.delaySlot || last.branchPair || (last.upper & VuUpperE) ||
		branch.kind != PairKind::Fast || !branch.branchPair || (branch.upper & VuUpperE) || !mvuHasLowerEmitter(branch.lower) ||
		jumpsThroughRegister(branch))
		return -1;
	return staticBranchTarget(branch, mvu.programBytes - 8);
}

// A block ending in JR or JALR whose end leaves a state blocks are keyed on: it goes on through
// its target cache.
bool endsInRegisterJump(const std::vector<Pair>& pairs)
{
	const Pair& last = pairs.back();
	return pairs.size() >= 2 && last.delaySlot && last.kind == PairKind::Fast && !last.branchPair &&
		!(last.upper & VuUpperE) && !(pairs[pairs.size() - 2].upper & VuUpperE) && jumpsThroughRegister(pairs[pairs.size() - 2]);
}

// The jump through the block's target cache: entry TPC / 8 holds {program, code}, valid while
// that program is the one the quick table holds for the target; otherwise the unit's jump search
// fills it. Entries and quick-table slots are 8 bytes, so the byte address is the offset. Returns
// where the block's address goes (patched once the block is stored).
uint8_t* emitRegisterJump(MicroVuState& mvu, MvuTargetEntry* cache)
{
	const uint32_t tpc = uint32_t(uintptr_t(&mvu.Regs().VI[VuRegTpc].UL[0]));
	x86MovLoad(ecx, X86Indirect32::FromDisplacement(tpc));
	x86Cmp(ecx, int32_t(mvu.programBytes));
	x86JumpTo(X86CondCode::AE, mvu.exitFunction); // beyond micro memory: the step masks it
	x86MovLoad(eax, X86Indirect32().Build(1, int32_t(uintptr_t(&cache[0].program)), x86Empty32, ecx));
	x86TestRegReg(eax, eax);
	X86ForwardJump8 empty(X86CondCode::E);
	x86Cmp(eax, X86Indirect32().Build(1, int32_t(uintptr_t(&mvu.hitCache[0].program)), x86Empty32, ecx));
	X86ForwardJump8 stale(X86CondCode::NE);
	x86JmpIndirect(X86Indirect32().Build(1, int32_t(uintptr_t(&cache[0].code)), x86Empty32, ecx));
	empty.SetTarget();
	stale.SetTarget();
	x86MovRegImm(edx, 1);
	uint8_t* blockSlot = x86EmitPtr - 4;
	mvuEmitLeaveNativeMxcsr(mvu.vuIndex);
	x86CallRel32(reinterpret_cast<const void*>(mvu.vuIndex ? mvu1FindJumpTarget : mvu0FindJumpTarget));
	mvuEmitEnterNativeMxcsr(mvu.vuIndex);
	x86JmpReg(eax);
	return blockSlot;
}

struct LinkSite
{
	X86ForwardJump32 jump;
	uint32_t address;
};

template <int N>
uint8_t* QN_FASTCALL linkBlock(MvuLink* link)
{
	MicroVuState& mvu = N ? mvuState1 : mvuState0;
	// A cache near its limit is reset by the next program search, never under running code.
	if (mvu.codePos + (1u << 20) > mvu.cacheLimit)
		return mvu.exitFunction;
	// The block is of this program, which matched micro memory when the run began.
	mvu.currentProgram = link->program;
	mvu.copyState = -1;
	MvuBlockList*& list = link->program->blockLists[link->address / 8];
	if (!list)
		list = new MvuBlockList();
	const MvuBlock* found = list->Find(mvu, link->key);
	if (!found)
	{
		mvuCompileBlock(mvu, link->address, link->key);
		found = mvu.storedBlock;
	}
	uint8_t* code = found->linkedStart();
	const int32_t displacement = int32_t(code - link->site);
	std::memcpy(link->site - 4, &displacement, 4);
	return code;
}

// The link records, then one stub per record: ECX = the record, call the link routine, jump
// where it answers.
void emitLinkStubs(MicroVuState& mvu, std::vector<LinkSite>& sites, const MvuPipelineState& key)
{
	if (sites.empty())
		return;
	x86EmitPtr += (16 - (reinterpret_cast<uintptr_t>(x86EmitPtr) & 15)) & 15;
	MvuLink* records = reinterpret_cast<MvuLink*>(x86EmitPtr);
	x86EmitPtr += sites.size() * sizeof(MvuLink);
	for (size_t i = 0; i < sites.size(); ++i)
	{
		MvuLink& link = records[i];
		std::memset(&link, 0, sizeof(link));
		link.key = key;
		link.program = mvu.currentProgram;
		link.site = sites[i].jump.End;
		link.address = sites[i].address;
		sites[i].jump.SetTarget();
		x86MovRegImm(ecx, int32_t(reinterpret_cast<uintptr_t>(&link)));
		mvuEmitLeaveNativeMxcsr(mvu.vuIndex);
		x86CallRel32(reinterpret_cast<const void*>(mvu.vuIndex ? linkBlock<1> : linkBlock<0>));
		mvuEmitEnterNativeMxcsr(mvu.vuIndex);
		x86JmpReg(eax);
	}
}
} // namespace

bool mvuPipelineKey(const MicroVuState& mvu, MvuPipelineState& key)
{
	const VuRegisterFile& vu = mvu.Regs();
	// Bytes past the units' are never written: zero from the start.
	std::memset(&key, 0, KeyEfu + 4);
	if (vu.branchCountdown || vu.endCountdown || vu.delayBranchPending || vu.viBackupCountdown > 1 ||
		(vu.viBackupCountdown && vu.viBackupReg > 15))
		return false;
	if (vu.viBackupCountdown)
	{
		key.bytes[KeyBackup] = 1;
		key.bytes[KeyBackup + 1] = uint8_t(vu.viBackupReg);
	}
	bool busy = false;
	for (int i = 0; i < 8; ++i)
	{
		const FmacPipeEntry& e = vu.fmacPipe[i];
		if (!e.busy)
			continue;
		const uint32_t age = vu.cycle - e.startCycle;
		if (e.busy != 1 || e.latency != VuFmacLatency || age < 1 || age > VuFmacLatency || e.fieldMask > 15 || e.reg < -128 ||
			e.reg > 127)
			return false;
		uint8_t* k = key.bytes + KeyFmac + 4 * i;
		k[0] = uint8_t(age);
		k[1] = uint8_t(e.reg);
		k[2] = uint8_t(e.fieldMask);
		busy = true;
	}
	for (int u = 0; u < 2; ++u)
	{
		const uint32_t unitBusy = u ? vu.efuPipe.busy : vu.fdivPipe.busy;
		if (!unitBusy)
			continue;
		const uint32_t age = vu.cycle - (u ? vu.efuPipe.startCycle : vu.fdivPipe.startCycle);
		const uint32_t latency = u ? vu.efuPipe.latency : vu.fdivPipe.latency;
		if (unitBusy != 1 || latency > 255 || age >= latency)
			return false;
		uint8_t* k = key.bytes + (u ? KeyEfu : KeyFdiv);
		k[0] = 1;
		k[1] = uint8_t(latency);
		k[2] = uint8_t(age);
		busy = true;
	}
	key.bytes[0] = busy ? 1 : 0;
	return true;
}

uint8_t* mvuCompileBlock(MicroVuState& mvu, uint32_t startAddress, const MvuPipelineState& state)
{
	const uint32_t mask = mvu.programBytes - 8;
	startAddress &= mask;
	x86EmitPtr = mvu.codePos;
	// Each block starts on a cache line: its speed then does not hang on the blocks before it.
	x86EmitPtr += (64 - (reinterpret_cast<uintptr_t>(x86EmitPtr) & 63)) & 63;

	mvu.xmmAllocator->clearTable();
	MvuBlock& tmpl = mvu.block;
	std::memset(&tmpl, 0, sizeof(tmpl));
	tmpl.entryState = state;
	tmpl.codeStart = x86EmitPtr;
	mvu.UpdateRanges(startAddress, true);

	VuRegisterFile& vu = mvu.Regs();
	const X86Indirect32 cyclesLeft = mem32(&mvu.cyclesLeft);

	// Where the block ends: after a branch's delay slot, at a pair that must run through the
	// step, at the end of micro memory or at the length limit.
	std::vector<Pair> pairs;
	uint32_t pc = startAddress;
	bool afterBranch = false, afterE = false;
	for (uint32_t n = 0; n < MaxBlockPairs; ++n)
	{
		uint32_t lower, upper;
		std::memcpy(&lower, vu.microMem + pc, 4);
		std::memcpy(&upper, vu.microMem + pc + 4, 4);
		mvu.insnWord = upper;
		const bool iBit = (upper & VuUpperI) != 0;
		const bool branch = !iBit && isBranchWord(lower);
		const bool kick = !iBit && (lower >> 25) == 0x40 && (lower & 0x7ff) == 0x6fc;
		const bool step = !mvuEmitSwitches.pipeline || (upper & (VuUpperD | VuUpperT)) || (kick && !mvuXgkickDelayed(mvu)) || afterE ||
			(afterBranch && branch);
		if (step && n > 0 && !(afterBranch || afterE))
			break; // the step pair starts the next block
		pairs.push_back({pc, lower, upper, step ? PairKind::Step : PairKind::Fast, branch, afterBranch});
		const uint32_t next = (pc + 8) & mask;
		if (step || afterBranch || next < pc)
			break;
		afterE = (upper & VuUpperE) != 0;
		afterBranch = branch;
		pc = next;
	}

	MvuPipelineState leaving = state;
	std::vector<LinkSite> pending;
	uint8_t* blockSlot = nullptr;
	if (pairs[0].kind == PairKind::Step)
		x86JumpTo(X86CondCode::Always, mvu.stepFunction);
	else
	{
		std::vector<X86ForwardJump32> fail;
		emitEntryTest(mvu, tmpl, startAddress, uint32_t(pairs.size()), fail);
		// The pairs twice: the first pass finds the dead stores and the reads of the status flag,
		// the second leaves the dead stores out and defers status updates under the flag hack.
		uint8_t* const bodyStart = x86EmitPtr;
		std::vector<bool> dead, deferStatus(pairs.size(), false);
		MvuColdPaths cold; // behind the block's end
		const int32_t tailTarget = branchTailTarget(mvu, pairs);
		uint32_t slotWrites = 0, lateBranch = 0;
		if (tailTarget >= 0)
		{
			const Pair& slot = pairs.back();
			if (slot.upper & VuUpperI)
				slotWrites = 0;
			else if (mvuHasIntegerEmitter(slot.lower) || mvuHasLowerEmitter(slot.lower))
				slotWrites = usageOf(mvu, slot.lower, false).viWrite | (1u << mvuLowerBackupWrite(slot.lower));
			else
				slotWrites = ~0u; // the interpreter's routine
		}
		for (int pass = 0; pass < 2; ++pass)
		{
			x86EmitPtr = bodyStart;
			cold.Drop();
			BlockEmitter emitter(mvu, state, pass ? &dead : nullptr);
			emitter.setBranchTail(tailTarget >= 0, slotWrites);
			for (size_t i = 0; i < pairs.size(); ++i)
			{
				const Pair& p = pairs[i];
				emitter.beginPair(deferStatus[i]);
				if (p.kind == PairKind::Step)
				{
					emitter.emitStep(p.lower);
					continue;
				}
				const bool branchRoutine = p.branchPair && !mvuHasLowerEmitter(p.lower);
				// A branch tail stores TPC on each of its paths.
				const bool storeTpc =
					(i + 1 == pairs.size() && tailTarget < 0) || (i + 1 < pairs.size() && pairs[i + 1].kind == PairKind::Step) || branchRoutine;
				// A backup lives to the end of the next pair: only a branch there or a step reads it,
				// and the block's end does when there is no next pair in the block.
				const bool backupRead = i + 1 == pairs.size() || pairs[i + 1].kind == PairKind::Step ||
					(!(pairs[i + 1].upper & VuUpperI) && isBranchWord(pairs[i + 1].lower));
				emitter.emitPair(p.pc, p.lower, p.upper, p.branchPair, p.delaySlot, storeTpc, backupRead);
			}
			emitter.flushKick();
			emitter.flushBackupCountdown();
			emitter.mergeDeferredStatus();
			emitter.exitKey(leaving);
			lateBranch = emitter.lateBranch();
			if (!emitter.cycleDone())
				emitter.materializeCycle();
			if (pass == 0)
			{
				dead = emitter.deadStores();
				emitter.markDeadMacStores(dead);
				deferStatus = statusDeferrals(pairs, emitter.statusUses(), dead);
			}
		}
		// The jump to the block at next keyed on the state this one leaves (cc: where TPC is next),
		// or to a stub that finds or compiles it.
		const auto link = [&](X86CondCode cc, uint32_t next) {
			uint8_t* known = nullptr;
			if (next == startAddress && std::memcmp(leaving.bytes, state.bytes, sizeof(state.bytes)) == 0)
				known = tmpl.linkedStart();
			else if (const MvuBlockList* list = mvu.currentProgram->blockLists[next / 8])
				if (const MvuBlock* found = list->Find(mvu, leaving))
					known = found->linkedStart();
			if (known)
				x86JumpTo(cc, known);
			else
				pending.push_back({X86ForwardJump32(cc), next});
		};
		if (tailTarget >= 0)
		{
			// The delay slot's end on each path with TPC known: not taken (the countdown is 0), TPC
			// is the pair after the block; taken, the countdown drops to 0 and TPC is the target.
			const Pair& branch = pairs[pairs.size() - 2];
			const bool conditional = (branch.lower >> 25) >= 0x28;
			const uint32_t after = pairs.back().pc + 8;
			const X86Indirect32 tpc = mem32(&vu.VI[VuRegTpc].UL[0]);
			const auto goOn = [&](uint32_t next) {
				x86MovMemImm(tpc, int32_t(next));
				x86Sub(cyclesLeft, int32_t(pairs.size()));
				x86JumpTo(X86CondCode::LE, mvu.exitFunction); // the budget is spent
				// TPC past the end of micro memory is no block's start.
				if (next < mvu.programBytes)
					link(X86CondCode::Always, next);
				else
					x86JumpTo(X86CondCode::Always, mvu.exitFunction);
			};
			if (lateBranch)
			{
				// The countdown stays 0 on both paths.
				X86ForwardJump32 taken(mvuEmitBranchTest(mvu, lateBranch));
				goOn(after);
				taken.SetTarget();
			}
			else if (conditional)
			{
				x86Cmp(mem32(&vu.branchCountdown), 0);
				X86ForwardJump32 taken(X86CondCode::NE);
				goOn(after);
				taken.SetTarget();
			}
			if (!lateBranch)
				x86MovMemImm(mem32(&vu.branchCountdown), 0);
			x86MovMemImm(mem32(&vu.branchTarget), tailTarget);
			goOn(uint32_t(tailTarget));
		}
		else if (endsInRegisterJump(pairs))
		{
			x86Sub(cyclesLeft, int32_t(pairs.size()));
			x86JumpTo(X86CondCode::LE, mvu.exitFunction);
			tmpl.targetCache = new MvuTargetEntry[2048]();
			blockSlot = emitRegisterJump(mvu, tmpl.targetCache);
		}
		else
		{
			x86Sub(cyclesLeft, int32_t(pairs.size()));
			const std::vector<uint32_t> successors = linkSuccessors(mvu, pairs);
			if (!successors.empty())
				x86JumpTo(X86CondCode::LE, mvu.exitFunction); // the budget is spent
			for (uint32_t next : successors)
			{
				x86Cmp(mem32(&vu.VI[VuRegTpc].UL[0]), int32_t(next));
				link(X86CondCode::E, next);
			}
			x86JumpTo(X86CondCode::Always, mvu.exitFunction);
		}
		for (const X86ForwardJump32& jump : fail)
			jump.SetTarget();
		x86JumpTo(X86CondCode::Always, mvu.stepFunction);
		cold.Emit();
		emitLinkStubs(mvu, pending, leaving);
	}
	mvu.UpdateRanges(pairs.back().pc, false);
	mvu.codePos = x86EmitPtr;

	MvuProgram& program = *mvu.currentProgram;
	MvuBlockList*& list = program.blockLists[startAddress / 8];
	if (!list)
		list = new MvuBlockList();
	tmpl.exitState = leaving;
	MvuBlock* block = list->FindOrAdd(mvu, tmpl);
	if (tmpl.targetCache && block->targetCache != tmpl.targetCache)
	{
		// A block of this key existed already: the code just emitted is never entered.
		delete[] tmpl.targetCache;
		blockSlot = nullptr;
	}
	if (blockSlot)
	{
		const uint32_t address = uint32_t(uintptr_t(block));
		std::memcpy(blockSlot, &address, 4);
	}
	uint8_t* code = block->codeStart;
	mvu.storedBlock = block;
	return code;
}
