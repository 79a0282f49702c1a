// The CPU usage meter: a ring of four samples; each update measures from the oldest one.
#include "gui/CpuUsage.h"

#include "System/CoreThread.h"
#include "System/MachineStatus.h"

#include "Utilities/PlatformLayer.h"
#include "Utilities/Threading.h"

namespace
{
uint32_t percent(uint64_t newer, uint64_t older, uint64_t elapsed)
{
	return elapsed == 0 ? 0 : uint32_t((newer - older) * 100 / elapsed);
}
}

DefaultCpuUsageProvider::DefaultCpuUsageProvider()
{
	Reset();
}

void DefaultCpuUsageProvider::TakeSample(CpuUsageSample& s)
{
	s.m_ee = TheCoreThread.GetCpuTime();
	s.m_gs = sysGsThreadCpuTime();
	s.m_vu = sysVu1ThreadCpuTime();
	s.m_ui = Threading::GetCurrentCpuTime();
	s.m_update = HostSys::GetTickCount64Ns();
}

void DefaultCpuUsageProvider::Reset()
{
	CpuUsageSample now;
	TakeSample(now);
	for (CpuUsageSample& s : m_queue)
		s = now;
}

void DefaultCpuUsageProvider::UpdateStats()
{
	const CpuUsageSample& newest = m_queue[m_writepos];
	TakeSample(m_queue[m_writepos]);
	m_writepos = (m_writepos + 1) % QueueDepth;
	const CpuUsageSample& oldest = m_queue[m_writepos];
	// Elapsed time in 100 ns units, split so that a nanosecond counter cannot overflow the product
	// (a plain span x 10^7 would past 30 minutes between samples).
	const uint64_t span = newest.m_update - oldest.m_update, freq = HostSys::GetTickFrequency();
	const uint64_t elapsed = span / freq * 10000000ull + span % freq * 10000000ull / freq;
	m_pct_ee = percent(newest.m_ee, oldest.m_ee, elapsed);
	m_pct_gs = percent(newest.m_gs, oldest.m_gs, elapsed);
	m_pct_vu = percent(newest.m_vu, oldest.m_vu, elapsed);
	m_pct_ui = percent(newest.m_ui, oldest.m_ui, elapsed);
}

CpuUsageMeter::CpuUsageMeter() : m_Implementation(new DefaultCpuUsageProvider) {}

CpuUsageMeter::~CpuUsageMeter() = default;
