// The installed VU1 ring, the ring of the calling worker, and whether VU1 work goes through the
// ring.
#include "vu/Vu1Ring.h"

#include "System/Base/Config.h"

namespace
{
	class IdleVu1Ring final : public Vu1Ring
	{
	public:
		void ExecMicro(uint32_t, uint32_t, uint32_t) override {}
		void WriteMicroMem(uint32_t, const void*, uint32_t) override {}
		void WriteDataMem(uint32_t, const void*, uint32_t) override {}
		void WriteVifCol() override {}
		void WriteVifRow() override {}
		void VifUnpack(const uint32_t*, const void*, uint32_t) override {}
		void Kick(bool) override {}
		bool WaitForIdle() override { return true; }
		bool WaitProgramDone() override { return true; }
	};

	IdleVu1Ring idleRing;
	thread_local Vu1Ring* currentRing = nullptr;
} // namespace

Vu1Ring* vu1RingInstalled = &idleRing;

bool vu1ThreadInUse()
{
	return g_emuConfig.Cpu.Recompiler.UseMicroVU1 && g_emuConfig.Speedhacks.vuThread;
}

Vu1Ring* vu1CurrentRing()
{
	return currentRing;
}

void vu1SetCurrentRing(Vu1Ring* ring)
{
	currentRing = ring;
}
