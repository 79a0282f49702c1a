// The VU1 worker thread ("MTVU") and its command ring. With both UseMicroVU1 and vuThread set, the
// EE core thread (the only producer) queues VU1 work as commands in a ring of 32-bit words: run a
// micro program, write micro or data memory, set the VIF1 column or row values, run a VIF1 UNPACK.
// The worker runs them in order against VU1 and keeps its own copies of the VIF1 state that
// VU1-side code reads; each program's GS output goes to PATH1's packet queue.
//
// Ring rules. Positions are word indices masked to the ring. A command never straddles the ring
// end: one that would is preceded by a wrap word (6) and starts at word 0. The producer never
// publishes a write position that makes unread words look consumed: it wraps only while the
// consumer is inside the current lap (1 <= read <= write) and writes only into words the consumer
// has passed, so no published command is lost or replayed. The read position moves past a command
// once the command has run, so equal positions mean every queued command is done.
#pragma once

#include "vif/Vif.h"
#include "vu/Vu1Ring.h"
#include "vu/VuRegisters.h"

#include "Utilities/Threading.h"

#include <atomic>
#include <cstdint>
#include <memory>

class GifPath;

enum Vu1Command : uint32_t
{
	Vu1CmdRunProgram = 0,
	Vu1CmdWriteMicro = 1,
	Vu1CmdWriteData = 2,
	Vu1CmdVifCol = 3,
	Vu1CmdVifRow = 4,
	Vu1CmdVifUnpack = 5,
	Vu1CmdWrap = 6,
};

// Words of a run command: the code, the start address, VIF1 TOP and ITOP, FBRST.
constexpr uint32_t Vu1RunProgramWords = 5;
// Words of an UNPACK command before its data: the code, 8 words of progress, 6 registers, the size.
constexpr uint32_t Vu1UnpackHeaderWords = 16;
// The 29 bytes of UNPACK progress in VifUnitState, from `index` on.
constexpr uint32_t Vu1UnpackProgressBytes = 29;

class Vu1WorkerThread : public Threading::qnThread, public Vu1Ring
{
public:
	static constexpr uint32_t DefaultRingWords = 0x400000; // 16 MB
	static constexpr uint32_t RunBudget = 3000000;

	// ringWords is a power of two; path1 (may be null) receives one packet record per program.
	Vu1WorkerThread(VuCpuProvider** provider, VuRegisterFile& regs, uint32_t ringWords = DefaultRingWords,
		GifPath* path1 = nullptr);
	~Vu1WorkerThread() override;

	// --- Producer operations (EE core thread only) ---
	void ExecMicro(uint32_t startAddress, uint32_t vifTop, uint32_t vifItop) override;
	void WriteMicroMem(uint32_t address, const void* data, uint32_t size) override;
	void WriteDataMem(uint32_t address, const void* data, uint32_t size) override;
	void WriteVifCol() override;
	void WriteVifRow() override;
	// UNPACK progress from the EE-side VIF1 state, CYCLE..TOP from regs (the VIF1 register block).
	void VifUnpack(const uint32_t* regs, const void* data, uint32_t size) override;

	// --- Shared operations ---
	void Kick(bool force) override;
	// Returns once every queued command has run and the thread is not draining; false when the
	// thread has ended on an error (queued work is dropped, nothing waits for it).
	bool WaitForIdle() override;
	bool IsIdle() const;
	bool IsDead() const { return dead.load(); }
	uint32_t MeanCycles() const;
	// The VIF1 ROW and COL filling values between the EE side and this thread's copies, which are
	// the current ones while the thread is in use; both with the thread idle. To the EE side before
	// it is saved or the thread goes out of use; to the copies after the EE side was loaded or the
	// thread comes into use, when no run state of the thread's own goes on either (a program it left
	// running belongs to the machine that was replaced, or was carried to the EE side before).
	void CopyVifFillToEe();
	void TakeStateFromEe();
	// Once idle, VU1's bits of the thread's VPU_STAT copy into VPU_STAT (the copy cleared): a program
	// left running at the end of its budget goes on on the core thread.
	void CopyRunStateToEe();
	// Starts the thread when it does not run yet.
	void StartOnce();
	// The GS thread's wait for the next program's packet; false when the thread has ended.
	bool WaitProgramDone() override;

	// Test view of the positions.
	uint32_t ReadPos() const { return readPos.load(); }
	uint32_t WritePos() const { return writePos.load(); }
	uint32_t RingWords() const { return ringWords; }

protected:
	void RunTask() override;

private:
	void Reset();
	void ReserveSpace(uint32_t n);
	void WaitStep();
	void Put(uint32_t word);
	void PutData(const void* data, uint32_t size);
	void Publish();
	void QueueMemWrite(uint32_t code, uint32_t address, const void* data, uint32_t size);
	void QueueVifValues(uint32_t code, const uint32_t (&values)[4]);
	bool CanProduce(uint32_t words);

	void CommandLoop();
	uint32_t Take();
	void Skip(uint32_t words);
	void RunCommand(uint32_t code);
	void CopyToMemory(uint8_t* memory, uint32_t address, uint32_t size);

	std::unique_ptr<uint32_t[]> ring;
	const uint32_t ringWords;
	const uint32_t ringMask;
	// The consumer passes a command's words at readCursor and publishes readPos after running it.
	std::atomic<uint32_t> readPos{0};
	uint32_t readCursor = 0;
	std::atomic<bool> busy{false};
	std::atomic<uint32_t> writePos{0};
	uint32_t writeOffset = 0;
	Threading::Mutex mutex;
	Threading::Semaphore workSemaphore;
	VuCpuProvider** providerSlot;
	VuRegisterFile& vuRegs;
	Threading::Semaphore doneSemaphore;
	std::atomic<uint32_t> cycleHistory[4];
	uint32_t historyIndex = 0;
	GifPath* path1;
	std::atomic<bool> dead{false};
	bool deadLogged = false;
	Threading::Mutex startMutex;
};

// The process's worker for VU1 and GIF PATH1. It lives for the whole process (its thread is
// cancelled at exit), so late callers such as the providers' destructors still find it.
extern Vu1WorkerThread& vu1Thread;

// The worker whose thread is calling (null on every other thread): code it runs reads the VIF1
// copies of that worker in place of the EE-side VIF1 state.
Vu1WorkerThread* vu1CurrentWorker();
