// A test of emitted SSE code run on the host once in each of the forms it is instantiated with
// (skipped where the host lacks them); an executable page to emit into.
#pragma once

#include "x86/shared/VuXmmFields.h"

#include "emitter/x86cpu.h"
#include "Utilities/VirtualMemory.h"

#include <gtest/gtest.h>

#include <string>

// The emitters' forms, and the test names of each.
inline const VuXmmForms everyVuXmmForm[] = {VuXmmForms::Sse2, VuXmmForms::Sse41, VuXmmForms::Avx2};
inline const VuXmmForms sseVuXmmForms[] = {VuXmmForms::Sse2, VuXmmForms::Sse41};
inline std::string vuXmmFormName(const ::testing::TestParamInfo<VuXmmForms>& info)
{
	return info.param == VuXmmForms::Sse2 ? "Sse2" : info.param == VuXmmForms::Sse41 ? "Sse41" : "Avx2";
}
// Limits the emitters to forms; false where the host has not got them (the limit is set back).
inline bool limitVuXmmForms(VuXmmForms forms)
{
	vuXmmFormsLimit = forms;
	if (vuXmmForms() == forms)
		return true;
	vuXmmFormsLimit = VuXmmForms::Avx2;
	return false;
}

// Base: the fixture whose set-up runs first (a plain test by default).
template <class Base = ::testing::Test>
class HostFormsTestOn : public Base, public ::testing::WithParamInterface<VuXmmForms>
{
protected:
	void SetUp() override
	{
		Base::SetUp();
		if (!limitVuXmmForms(this->GetParam()))
			GTEST_SKIP() << "the host has not got these forms";
		m_page = static_cast<uint8_t*>(HostVm::AllocExecPage());
		ASSERT_NE(m_page, nullptr);
	}
	void TearDown() override
	{
		vuXmmFormsLimit = VuXmmForms::Avx2;
		if (m_page)
			HostVm::FreeExecPage(m_page);
		Base::TearDown();
	}

	uint8_t* m_page = nullptr;
};
using HostFormsTest = HostFormsTestOn<>;
