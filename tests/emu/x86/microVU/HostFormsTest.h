// A test of emitted SSE code run on the host, once with the SSE4.1 forms (skipped on hosts
// without them) and once with the SSE2 forms forced; an executable page to emit into.
#pragma once

#include "x86/shared/VuXmmFields.h"

#include "emitter/x86cpu.h"
#include "Utilities/VirtualMemory.h"

#include <gtest/gtest.h>

class HostFormsTest : public ::testing::TestWithParam<bool> // true: SSE2 forms forced
{
protected:
	void SetUp() override
	{
		if (!hostCpu.Identified)
			hostCpu.Identify();
		if (!GetParam() && !(hostCpu.Features & HostCpuInfo::FeatureSse41))
			GTEST_SKIP() << "the host has no SSE4.1";
		vuXmmFieldsForceSse2 = GetParam();
		m_page = static_cast<uint8_t*>(HostVm::AllocExecPage());
		ASSERT_NE(m_page, nullptr);
	}
	void TearDown() override
	{
		vuXmmFieldsForceSse2 = false;
		if (m_page)
			HostVm::FreeExecPage(m_page);
	}

	uint8_t* m_page = nullptr;
};
