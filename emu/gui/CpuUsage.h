// The CPU usage meter of the GS window's title: processor time of the core thread ("EE"), the GS
// thread ("GS"), the VU1 thread ("VU") and the GUI thread ("UI") over the last three samples, as
// percentages of wall-clock time.
#pragma once

#include "gui/AppEventListeners.h"

#include <cstdint>
#include <memory>

class BaseCpuUsageProvider
{
public:
	virtual ~BaseCpuUsageProvider() {}
	virtual bool IsImplemented() const = 0;
	virtual void UpdateStats() = 0;
	virtual int GetEEcorePct() const = 0;
	virtual int GetGsPct() const = 0;
	virtual int GetVUPct() const = 0;
	virtual int GetGuiPct() const = 0;
};

// Thread times in 100 ns units, then the performance counter read after them.
struct CpuUsageSample
{
	uint64_t m_ee;
	uint64_t m_gs;
	uint64_t m_vu;
	uint64_t m_ui;
	uint64_t m_update;
};

class DefaultCpuUsageProvider : public BaseCpuUsageProvider, public CoreThreadStatusListener
{
public:
	static constexpr int QueueDepth = 4;

	DefaultCpuUsageProvider();
	bool IsImplemented() const override { return true; }
	void UpdateStats() override;
	int GetEEcorePct() const override { return int(m_pct_ee); }
	int GetGsPct() const override { return int(m_pct_gs); }
	int GetVUPct() const override { return int(m_pct_vu); }
	int GetGuiPct() const override { return int(m_pct_ui); }
	// Every ring entry becomes a sample of now: the next update measures from here.
	void Reset();

protected:
	void CoreThread_OnResumed() override { Reset(); }
	// The threads' times and the counter now (the constructor's first sample is always this one).
	virtual void TakeSample(CpuUsageSample& sample);

	CpuUsageSample m_queue[QueueDepth];
	int m_writepos = 0;
	uint32_t m_pct_ee = 0;
	uint32_t m_pct_gs = 0;
	uint32_t m_pct_vu = 0;
	uint32_t m_pct_ui = 0;
};

class CpuUsageMeter : public BaseCpuUsageProvider
{
public:
	CpuUsageMeter();
	~CpuUsageMeter() override;
	bool IsImplemented() const override { return m_Implementation->IsImplemented(); }
	void UpdateStats() override { m_Implementation->UpdateStats(); }
	int GetEEcorePct() const override { return m_Implementation->GetEEcorePct(); }
	int GetGsPct() const override { return m_Implementation->GetGsPct(); }
	int GetVUPct() const override { return m_Implementation->GetVUPct(); }
	int GetGuiPct() const override { return m_Implementation->GetGuiPct(); }
	void Reset() { m_Implementation->Reset(); }

private:
	std::unique_ptr<DefaultCpuUsageProvider> m_Implementation;
};
