// The VU1 worker thread and its command ring (see the notes in Vu1Thread.h).
#include "x86/microVU/Vu1Thread.h"
#include "x86/vif/VifUnpackCache.h"

#include "ee/R5900.h"
#include "gif/GifPath.h"
#include "gif/GifUnit.h"
#include "System/Base/Config.h"

#include "Utilities/Console.h"
#include "Utilities/MemcpyFast.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <sched.h>

// The ring is ordered by its two positions (atomic exchanges), which thread checkers do not model:
// tell them (a few instructions outside valgrind).
#if __has_include(<valgrind/helgrind.h>)
#include <valgrind/helgrind.h>
#define VU1_HAPPENS_BEFORE(addr) ANNOTATE_HAPPENS_BEFORE(addr)
#define VU1_HAPPENS_AFTER(addr) ANNOTATE_HAPPENS_AFTER(addr)
#else
#define VU1_HAPPENS_BEFORE(addr) ((void)(addr))
#define VU1_HAPPENS_AFTER(addr) ((void)(addr))
#endif

namespace
{
constexpr uint32_t wordsFor(uint32_t bytes)
{
	return (bytes + 3) / 4;
}

constexpr uint32_t MemBytes = 0x4000; // VU1 micro and data memory: 16 KB each
// The largest UNPACK data block: the VIF unit's partial-data buffer.
constexpr uint32_t UnpackMaxBytes = sizeof(VifPartialData::buffer) - 16;

// Holds the worker's mutex for one drain; the busy flag is true only while the mutex is held.
class DrainLock
{
public:
	DrainLock(Threading::Mutex& m, std::atomic<bool>& b) : mutex(m), busy(b)
	{
		mutex.Acquire();
		busy.exchange(true);
	}
	~DrainLock()
	{
		VU1_HAPPENS_BEFORE(&busy);
		busy.exchange(false);
		mutex.Unlock();
	}
	DrainLock(const DrainLock&) = delete;
	DrainLock& operator=(const DrainLock&) = delete;

private:
	Threading::Mutex& mutex;
	std::atomic<bool>& busy;
};
} // namespace

namespace
{
Vu1WorkerThread& makeVu1Thread()
{
	Vu1WorkerThread* worker = new Vu1WorkerThread(&vu1Cpu, VU1, Vu1WorkerThread::DefaultRingWords, &gifUnit.paths[GifPath1]);
	vu1RingInstalled = worker;
	std::atexit([] { vu1Thread.Cancel(true); });
	return *worker;
}
} // namespace

Vu1WorkerThread& vu1Thread = makeVu1Thread();

Vu1WorkerThread* vu1CurrentWorker()
{
	return static_cast<Vu1WorkerThread*>(vu1CurrentRing());
}

Vu1WorkerThread::Vu1WorkerThread(VuCpuProvider** provider, VuRegisterFile& regs, uint32_t words, GifPath* path)
	: qnThread(L"MTVU")
	, ring(new uint32_t[words])
	, ringWords(words)
	, ringMask(words - 1)
	, providerSlot(provider)
	, vuRegs(regs)
	, path1(path)
{
	Reset();
}

Vu1WorkerThread::~Vu1WorkerThread()
{
	Cancel(true);
}

void Vu1WorkerThread::Reset()
{
	readPos.exchange(0);
	readCursor = 0;
	writePos.exchange(0);
	writeOffset = 0;
	historyIndex = 0;
	busy.exchange(false);
	std::memset(&vifStateCopy, 0, sizeof(vifStateCopy));
	std::memset(vifRegsCopy, 0, sizeof(vifRegsCopy));
	vpuStatCopy = 0;
	fbrstCopy = 0;
	for (std::atomic<uint32_t>& h : cycleHistory)
		h.store(0);
}

void Vu1WorkerThread::StartOnce()
{
	Threading::ScopedMutexLock lock(startMutex);
	if (!IsRunning() && !dead.load())
		Start();
}

void Vu1WorkerThread::CopyVifFillToEe()
{
	WaitForIdle();
	std::memcpy(vif1State.row, vifStateCopy.row, sizeof(vif1State.row));
	std::memcpy(vif1State.col, vifStateCopy.col, sizeof(vif1State.col));
}

void Vu1WorkerThread::TakeStateFromEe()
{
	WaitForIdle();
	std::memcpy(vifStateCopy.row, vif1State.row, sizeof(vifStateCopy.row));
	std::memcpy(vifStateCopy.col, vif1State.col, sizeof(vifStateCopy.col));
	vpuStatCopy = 0;
}

void Vu1WorkerThread::CopyRunStateToEe()
{
	WaitForIdle();
	vuVpuStatReplace(0xFF00u, vpuStatCopy & 0xFF00u);
	vpuStatCopy = 0;
}

// --- Producer ------------------------------------------------------------------------------------

// A command can be queued while the thread lives and the command fits the ring. A dead thread
// takes nothing: its commands are dropped with one error line, never waited for.
bool Vu1WorkerThread::CanProduce(uint32_t words)
{
	if (!dead.load() && words < ringWords)
	{
		StartOnce();
		if (!dead.load())
			return true;
	}
	if (!deadLogged)
	{
		deadLogged = true;
		if (dead.load())
			Console.PrintError("MTVU: the VU1 thread has ended; VU1 work is dropped");
		else
			Console.PrintError("MTVU: a command of %u words does not fit the ring; dropped", words);
	}
	return false;
}

void Vu1WorkerThread::WaitStep()
{
	Kick(false);
	mutex.Acquire();
	mutex.Unlock();
	sched_yield();
}

void Vu1WorkerThread::ReserveSpace(uint32_t n)
{
	uint32_t w = writePos.load();
	if (w + n > ringWords)
	{
		// The consumer must be inside this lap (1 <= read <= write): then it reaches the wrap word
		// before the new write position, and nothing it has not read lies in front of word 0.
		for (;;)
		{
			const uint32_t r = readPos.load();
			if ((r >= 1 && r <= w) || dead.load())
				break;
			WaitStep();
		}
		VU1_HAPPENS_AFTER(&readPos);
		ring[w] = Vu1CmdWrap;
		writeOffset = 0;
		VU1_HAPPENS_BEFORE(&writePos);
		writePos.exchange(0);
		w = 0;
	}
	// Room: the words from the write position up to one before the read position.
	while (((readPos.load() - w - 1) & ringMask) < n && !dead.load())
		WaitStep();
	VU1_HAPPENS_AFTER(&readPos);
}

void Vu1WorkerThread::Put(uint32_t word)
{
	ring[(writePos.load(std::memory_order_relaxed) + writeOffset) & ringMask] = word;
	writeOffset++;
}

void Vu1WorkerThread::PutData(const void* data, uint32_t size)
{
	const uint32_t words = wordsFor(size);
	uint32_t* dest = &ring[(writePos.load(std::memory_order_relaxed) + writeOffset) & ringMask];
	if (words)
		dest[words - 1] = 0; // the bytes past size in the last word
	fastMemCopy(dest, data, size);
	writeOffset += words;
}

void Vu1WorkerThread::Publish()
{
	VU1_HAPPENS_BEFORE(&writePos);
	writePos.exchange((writePos.load(std::memory_order_relaxed) + writeOffset) & ringMask);
	writeOffset = 0;
}

void Vu1WorkerThread::ExecMicro(uint32_t startAddress, uint32_t vifTop, uint32_t vifItop)
{
	if (!CanProduce(Vu1RunProgramWords))
		return;
	ReserveSpace(Vu1RunProgramWords);
	Put(Vu1CmdRunProgram);
	Put(startAddress);
	Put(vifTop);
	Put(vifItop);
	// The stop enables go with the program: the EE's later FBRST writes are not the thread's to see.
	Put(vuFbrst());
	Publish();
	if (path1)
		gifUnit.SubmitPathData(GifVuThreadNotice, nullptr, 0, false);
	Kick(false);
	uint32_t mean = MeanCycles();
	if (mean > 3000)
		mean = 3000;
	cpuRegs.cycle += uint32_t(g_emuConfig.Speedhacks.VUCycleSteal) * mean;
}

void Vu1WorkerThread::QueueMemWrite(uint32_t code, uint32_t address, const void* data, uint32_t size)
{
	// A write is never larger than the memory it lands in; the address wraps there.
	if (size > MemBytes)
		size = MemBytes;
	const uint32_t words = 3 + wordsFor(size);
	if (!CanProduce(words))
		return;
	ReserveSpace(words);
	Put(code);
	Put(address & (MemBytes - 1));
	Put(size);
	PutData(data, size);
	Publish();
}

void Vu1WorkerThread::WriteMicroMem(uint32_t address, const void* data, uint32_t size)
{
	QueueMemWrite(Vu1CmdWriteMicro, address, data, size);
}

void Vu1WorkerThread::WriteDataMem(uint32_t address, const void* data, uint32_t size)
{
	QueueMemWrite(Vu1CmdWriteData, address, data, size);
}

void Vu1WorkerThread::QueueVifValues(uint32_t code, const uint32_t (&values)[4])
{
	if (!CanProduce(5))
		return;
	ReserveSpace(5);
	Put(code);
	PutData(values, 16);
	Publish();
}

void Vu1WorkerThread::WriteVifCol()
{
	QueueVifValues(Vu1CmdVifCol, vif1State.col);
}

void Vu1WorkerThread::WriteVifRow()
{
	QueueVifValues(Vu1CmdVifRow, vif1State.row);
}

void Vu1WorkerThread::VifUnpack(const uint32_t* regs, const void* data, uint32_t size)
{
	if (size > UnpackMaxBytes)
		size = UnpackMaxBytes;
	const uint32_t words = Vu1UnpackHeaderWords + wordsFor(size);
	if (!CanProduce(words))
		return;
	ReserveSpace(words);
	Put(Vu1CmdVifUnpack);
	uint32_t progress[8] = {};
	std::memcpy(progress, &vif1State.index, Vu1UnpackProgressBytes);
	PutData(progress, sizeof(progress));
	for (VifReg reg : {VifCycle, VifMode, VifNum, VifMask, VifItop, VifTop})
		Put(regs[reg / 4]);
	Put(size);
	PutData(data, size);
	Publish();
	Kick(false);
}

// --- Shared --------------------------------------------------------------------------------------

void Vu1WorkerThread::Kick(bool force)
{
	if (force && workSemaphore.Count() == 0)
	{
		workSemaphore.Post();
		return;
	}
	if (!busy.load() && readPos.load() != writePos.load())
		workSemaphore.Post();
}

bool Vu1WorkerThread::IsIdle() const
{
	const bool idle = !busy.load() && readPos.load() == writePos.load();
	if (idle)
		VU1_HAPPENS_AFTER(&busy);
	return idle;
}

bool Vu1WorkerThread::WaitForIdle()
{
	while (!IsIdle())
	{
		if (dead.load() || !IsRunning())
			return !dead.load();
		WaitStep();
	}
	return !dead.load();
}

uint32_t Vu1WorkerThread::MeanCycles() const
{
	VU1_HAPPENS_AFTER(&cycleHistory);
	return (cycleHistory[0].load(std::memory_order_relaxed) + cycleHistory[1].load(std::memory_order_relaxed) +
			   cycleHistory[2].load(std::memory_order_relaxed) + cycleHistory[3].load(std::memory_order_relaxed)) >>
		2;
}

bool Vu1WorkerThread::WaitProgramDone()
{
	while (!doneSemaphore.TimedWaitNoYield(Threading::milliseconds(100)))
	{
		if (dead.load())
			return false;
	}
	return true;
}

// --- Consumer ------------------------------------------------------------------------------------

void Vu1WorkerThread::RunTask()
{
	vu1SetCurrentRing(this);
	try
	{
		CommandLoop();
	}
	catch (Exception::BaseException& ex)
	{
		Console.PrintError("MTVU: the VU1 thread ends on an error: %s", ex.DiagnosticText().utf8_str().data());
	}
	catch (std::exception& ex)
	{
		Console.PrintError("MTVU: the VU1 thread ends on an error: %s", ex.what());
	}
	// Every waiter is let go: the producer and WaitForIdle see the flag, the GS thread its post.
	dead.store(true);
	doneSemaphore.Post();
}

uint32_t Vu1WorkerThread::Take()
{
	const uint32_t word = ring[readCursor];
	readCursor = (readCursor + 1) & ringMask;
	return word;
}

void Vu1WorkerThread::Skip(uint32_t words)
{
	readCursor = (readCursor + words) & ringMask;
}

// Size bytes from the read position into a 16 KB memory at address, wrapping at its end.
void Vu1WorkerThread::CopyToMemory(uint8_t* memory, uint32_t address, uint32_t size)
{
	const uint8_t* src = reinterpret_cast<const uint8_t*>(&ring[readCursor]);
	address &= MemBytes - 1;
	size = size > MemBytes ? MemBytes : size;
	const uint32_t first = size < MemBytes - address ? size : MemBytes - address;
	fastMemCopy(memory + address, src, first);
	if (first < size)
		fastMemCopy(memory, src + first, size - first);
}

void Vu1WorkerThread::RunCommand(uint32_t code)
{
	switch (code)
	{
		case Vu1CmdRunProgram:
		{
			vuRegs.cycle = 0;
			const uint32_t start = Take();
			vifRegsCopy[VifTop / 4] = Take();
			vifRegsCopy[VifItop / 4] = Take();
			fbrstCopy = Take();
			if (start != 0xFFFFFFFF)
				vuRegs.VI[VuRegTpc].UL[0] = start;
			// VU1 runs in the worker's copy of its VPU_STAT bits; VPU_STAT is the EE side's.
			vpuStatCopy = 0x100u;
			(*providerSlot)->Execute(RunBudget);
			if (path1)
				path1->QueueMtvuPacket();
			doneSemaphore.Post();
			VU1_HAPPENS_BEFORE(&cycleHistory);
			cycleHistory[historyIndex].exchange(vuRegs.cycle);
			historyIndex = (historyIndex + 1) & 3;
			break;
		}
		case Vu1CmdWriteMicro:
		case Vu1CmdWriteData:
		{
			const uint32_t address = Take();
			const uint32_t size = Take();
			if (code == Vu1CmdWriteMicro)
			{
				// Compiled code over the range goes before the memory changes.
				const uint32_t at = address & (MemBytes - 1);
				const uint32_t n = size > MemBytes ? MemBytes : size;
				if (at + n > MemBytes)
				{
					(*providerSlot)->Clear(at, MemBytes - at);
					(*providerSlot)->Clear(0, at + n - MemBytes);
				}
				else
					(*providerSlot)->Clear(at, n);
				CopyToMemory(vuRegs.microMem, address, size);
			}
			else
				CopyToMemory(vuRegs.dataMem, address, size);
			Skip(wordsFor(size));
			break;
		}
		case Vu1CmdVifCol:
		case Vu1CmdVifRow:
			std::memcpy(code == Vu1CmdVifCol ? vifStateCopy.col : vifStateCopy.row, &ring[readCursor], 16);
			Skip(4);
			break;
		case Vu1CmdVifUnpack:
		{
			std::memcpy(&vifStateCopy.index, &ring[readCursor], Vu1UnpackProgressBytes);
			Skip(8);
			for (VifReg reg : {VifCycle, VifMode, VifNum, VifMask, VifItop, VifTop})
				vifRegsCopy[reg / 4] = Take();
			uint32_t size = Take();
			size = size > UnpackMaxBytes ? UnpackMaxBytes : size;
			// The rows read up to 16 bytes past the data: they get a zeroed tail, as on the EE side.
			alignas(16) uint8_t buffer[sizeof(VifPartialData::buffer)];
			std::memcpy(buffer, &ring[readCursor], size);
			std::memset(buffer + size, 0, 16);
			nVifRunUnpack(VifCopies(), buffer);
			Skip(wordsFor(size));
			break;
		}
		default:
			readCursor = 0;
			break;
	}
}

void Vu1WorkerThread::CommandLoop()
{
	for (;;)
	{
		workSemaphore.WaitNoYield();
		// A command published while the last drain ended saw the busy flag and did not post: the
		// ring is drained again until it stays empty with the flag down.
		while (readPos.load() != writePos.load())
		{
			DrainLock lock(mutex, busy);
			while (readCursor != writePos.load())
			{
				VU1_HAPPENS_AFTER(&writePos);
				try
				{
					RunCommand(Take());
				}
				catch (...)
				{
					// Dead before the busy flag drops: a waiter must never see the ring idle and
					// the thread alive after a failed command.
					dead.store(true);
					throw;
				}
				// The read position passes a command only once it has run: with the positions
				// equal every queued command is done, whenever a waiter looks at the busy flag.
				VU1_HAPPENS_BEFORE(&readPos);
				readPos.exchange(readCursor);
			}
		}
	}
}
