// Every form of the table emits exactly the bytes GNU as assembled for its text.
#include "X86FormCases.h"

#include "emitter/x86types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

extern "C" const uint32_t x86AsmRefCount;
// Row i holds the begin and end pointers of the reference bytes for case i, so both tables must
// keep the same order.
extern "C" const uint8_t* const x86AsmRefTable[][2];

namespace
{
std::string hexBytes(const uint8_t* begin, const uint8_t* end)
{
	std::string out;
	// Two hex digits, a space and the terminator fill it exactly.
	char buf[4];
	for (const uint8_t* p = begin; p < end; p++)
	{
		std::snprintf(buf, sizeof(buf), "%02X ", *p);
		out += buf;
	}
	return out;
}
}

TEST(X86Forms, BytesEqualGnuAs)
{
	const std::vector<X86FormCase>& cases = x86FormCases();
	// Both tables are indexed by i below, so a length mismatch has to stop the test here.
	ASSERT_EQ(size_t(x86AsmRefCount), cases.size()) << "reference object is stale";

	uint8_t buffer[64];
	int failures = 0;
	// Stops after 20 mismatches to keep the output readable.
	for (size_t i = 0; i < cases.size() && failures < 20; i++)
	{
		x86EmitPtr = buffer;
		cases[i].Emit();
		const uint8_t* refBegin = x86AsmRefTable[i][0];
		const uint8_t* refEnd = x86AsmRefTable[i][1];
		const std::string ours = hexBytes(buffer, x86EmitPtr);
		const std::string theirs = hexBytes(refBegin, refEnd);
		if (ours != theirs)
		{
			ADD_FAILURE() << cases[i].Asm << "\n  emitted: " << ours << "\n  as:      " << theirs;
			failures++;
		}
	}
}
