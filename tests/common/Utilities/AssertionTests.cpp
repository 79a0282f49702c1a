// Assertion reports, the replaceable handler, nesting depth and the assert macros.
#include "Utilities/Assertions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Keeps copies of what the handler was given, so a test can read them after the failing call has
// returned. A null string pointer is stored as an empty string.
struct Report
{
	std::wstring file;
	std::string function;
	std::wstring condition;
	int line;
	std::wstring message;
	// Tells a null message from an empty one, since both leave the message text empty.
	bool hasMessage;
};

std::vector<Report> reports;
// Extra behaviour for RecordingHandler, such as failing again or throwing. Null means that the
// handler just records and returns false.
bool (*nestedAction)(const AssertionSite&, const wchar_t*) = nullptr;

bool RecordingHandler(const AssertionSite& site, const wchar_t* msg)
{
	// The report is stored before the action runs, so it is kept even when the action throws, and
	// an outer failure comes before the one nested in it.
	reports.push_back({site.file ? site.file : L"", site.function ? site.function : "",
		site.condition ? site.condition : L"", site.line, msg ? msg : L"", msg != nullptr});
	return nestedAction ? nestedAction(site, msg) : false;
}

// The hook is global, so each test puts the recorder in on entry and the default handler back on
// exit.
class AssertionHandler : public ::testing::Test
{
protected:
	void SetUp() override
	{
		reports.clear();
		nestedAction = nullptr;
		assertHandlerHook = RecordingHandler;
	}
	void TearDown() override { assertHandlerHook = assertReportAndBreak; }
};

TEST(AssertionSite, ReportWithoutOptionalPartsHasFileAndThreadLinesOnly)
{
	// The order is file, function, condition, line. A null function or condition drops its line
	// from the report.
	const AssertionSite site{L"src/Unit.cpp", nullptr, nullptr, 42};
	EXPECT_EQ(site.Describe(nullptr), wxString(L"src/Unit.cpp(42) : assertion failed:\n    Thread:    Main/UI\n"));
}

TEST(AssertionSite, FullReportListsEveryPartInOrder)
{
	const AssertionSite site{L"a.cpp", "Unit::Step", L"x > 0", -3};
	EXPECT_EQ(site.Describe(L"bad x"), wxString(L"a.cpp(-3) : assertion failed:\n"
												L"    Function:  Unit::Step\n"
												L"    Thread:    Main/UI\n"
												L"    Condition: x > 0\n"
												L"    Message:   bad x\n"));
}

TEST_F(AssertionHandler, MacroPassesSiteAndEvaluatesConditionOnce)
{
	int evaluations = 0;
	// Has to stay directly above the macro call, as it works out that call's line from its own.
	const int line = __LINE__ + 1;
	// The condition compares 1 with 3 and fails. A second evaluation would leave the counter at 2.
	qnAssertMsg(++evaluations == 3, "value \xC3\xA9");
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_EQ(evaluations, 1);
	EXPECT_EQ(reports[0].condition, L"++evaluations == 3");
	EXPECT_EQ(reports[0].line, line);
	EXPECT_NE(reports[0].file.find(L"AssertionTests.cpp"), std::wstring::npos);
	EXPECT_NE(reports[0].function.find("TestBody"), std::string::npos);
	// A narrow message is UTF-8.
	EXPECT_EQ(reports[0].message, L"value \u00E9");

	qnAssert(evaluations == 1);
	EXPECT_EQ(reports.size(), 1u);

	qnFail(L"plain failure");
	ASSERT_EQ(reports.size(), 2u);
	EXPECT_TRUE(reports[1].condition.empty());
	EXPECT_EQ(reports[1].message, L"plain failure");
}

TEST_F(AssertionHandler, CallWithoutMessagePassesNull)
{
	assertionFailed(AssertionSite{L"f.cpp", nullptr, nullptr, 1});
	ASSERT_EQ(reports.size(), 1u);
	EXPECT_FALSE(reports[0].hasMessage);
}

TEST_F(AssertionHandler, NestedFailuresAreReportedDownToDepthTwo)
{
	// The failure inside the action enters the handler again, which runs this action again. Only
	// the depth limit ends that recursion.
	nestedAction = [](const AssertionSite&, const wchar_t*) {
		qnFail(L"nested");
		return false;
	};
	qnFail(L"outer");
	// Depth 1 and depth 2 reach the handler; the failure at depth 3 returns at once.
	ASSERT_EQ(reports.size(), 2u);
	EXPECT_EQ(reports[0].message, L"outer");
	EXPECT_EQ(reports[1].message, L"nested");

	// The depth went back to 0: the next failure is reported twice again.
	reports.clear();
	// The nested action is still set, so this one failure gives an outer and a nested report.
	qnFail(L"again");
	EXPECT_EQ(reports.size(), 2u);
}

TEST_F(AssertionHandler, ThrowingHandlerLeavesTheDepthCorrect)
{
	nestedAction = [](const AssertionSite&, const wchar_t*) -> bool { throw std::runtime_error("handler failed"); };
	// The depth has to be undone while the exception unwinds. If each throw left one level behind,
	// the third failure would start at depth 3 and go unrecorded, giving 2 reports.
	EXPECT_THROW(qnFail(L"first"), std::runtime_error);
	EXPECT_THROW(qnFail(L"second"), std::runtime_error);
	nestedAction = nullptr;
	qnFail(L"third");
	EXPECT_EQ(reports.size(), 3u);
}

TEST_F(AssertionHandler, BreakRequestWithoutDebuggerDoesNotEndTheProcess)
{
	// An untraced SIGTRAP would kill the test binary here.
	nestedAction = [](const AssertionSite&, const wchar_t*) { return true; };
	qnFail(L"asks for a break");
	EXPECT_EQ(reports.size(), 1u);
}

TEST(AssertionDefaultHandler, WritesTheReportAndReturnsFalse)
{
	const AssertionSite site{L"d.cpp", nullptr, L"ok", 7};
	testing::internal::CaptureStderr();
	const bool result = assertReportAndBreak(site, L"message text");
	const std::string out = testing::internal::GetCapturedStderr();
	EXPECT_FALSE(result);
	EXPECT_NE(out.find("d.cpp(7) : assertion failed:"), std::string::npos);
	EXPECT_NE(out.find("    Message:   message text"), std::string::npos);
}

TEST(AssertionDefaultHandler, NullHookFallsBackToTheDefault)
{
	// There is no fixture here to restore the hook, so the test saves it and puts it back itself.
	AssertHandler* saved = assertHandlerHook;
	assertHandlerHook = nullptr;
	testing::internal::CaptureStderr();
	qnFail(L"through the default");
	const std::string out = testing::internal::GetCapturedStderr();
	assertHandlerHook = saved;
	EXPECT_NE(out.find("through the default"), std::string::npos);
}
}
