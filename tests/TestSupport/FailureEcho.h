// A test listener that writes every failure to a copy of the original standard error as well: the
// program log's set-up may redirect standard output, and the failures must stay visible.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

class FailureEcho : public ::testing::EmptyTestEventListener
{
	std::FILE* m_out;

public:
	explicit FailureEcho(std::FILE* out) : m_out(out) {}
	void OnTestPartResult(const ::testing::TestPartResult& result) override
	{
		if (!result.failed() || !m_out)
			return;
		std::fprintf(m_out, "%s:%d: Failure\n%s\n", result.file_name() ? result.file_name() : "?", result.line_number(),
			result.summary());
		std::fflush(m_out);
	}
};

// Appends the listener, writing to a duplicate of descriptor 2 taken now.
inline void installFailureEcho()
{
	::testing::UnitTest::GetInstance()->listeners().Append(new FailureEcho(fdopen(dup(2), "w")));
}
