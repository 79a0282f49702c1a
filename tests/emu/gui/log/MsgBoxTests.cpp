// Message boxes from any thread, popup disablers, the assertion handler, dialog positions and the
// text wrapper.
#include "LogTestSupport.h"

#include "gui/AppAssert.h"
#include "gui/MsgBoxes.h"
#include "gui/UserMode.h"
#include "TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/fileconf.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/sstream.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
// The worker blocks in ShowModal while this thread pumps events, so the box can be shown and
// clicked here. The join has to come after the pumping: joining first would stop the events that
// the worker's answer depends on.
TEST(MsgBox, AWorkerThreadGetsTheButtonTheUserClicked)
{
	// -1 means no answer yet; the button ids used here are other values.
	std::atomic<int> answer{-1};
	DialogAnswerer user(wxID_NO, true);
	std::thread worker([&] {
		answer = Msgbox::ShowModal(L"Question", L"Keep going?", MessageBoxButtons().Yes().No());
	});
	const bool done = pumpUntil([&] { return answer.load() != -1; }, 20000);
	worker.join();
	ASSERT_TRUE(done);
	EXPECT_EQ(answer.load(), wxID_NO);
}

TEST(MsgBox, YesNoOnTheGuiThreadAndTheMinimumWidths)
{
	DialogAnswerer user(wxID_YES);
	// 300 letters without a space give the text no ordinary place to wrap.
	EXPECT_TRUE(Msgbox::YesNo(wxString(L'a', 300), L"Wide"));
	EXPECT_EQ(user.Shown(), 1);
}

TEST(MsgBox, ButtonsAndResultNames)
{
	MessageBoxButtons b;
	// With both Yes and No present, AllowToAll adds the "to all" form of each.
	b.Yes().No().AllowToAll().Custom(L"Switch", L"switchmode");
	EXPECT_TRUE(b.HasButton(wxID_YESTOALL));
	EXPECT_TRUE(b.HasButton(wxID_NOTOALL));
	EXPECT_FALSE(b.HasButton(wxID_OK));
	EXPECT_TRUE(b.HasButton(MsgboxCustomId));
	EXPECT_EQ(b.ResultName(wxID_YESTOALL), L"yestoall");
	EXPECT_EQ(b.ResultName(MsgboxCustomId), L"switchmode");
	// An id that belongs to no button gives an empty name, not an error.
	EXPECT_EQ(b.ResultName(6000), L"");
	EXPECT_TRUE(MessageBoxButtons().Apply().HasNoWayOut());
	EXPECT_FALSE(MessageBoxButtons().Close().HasNoWayOut());
}

// A box with only Apply has no way out, so ShowModal asserts once and returns Cancel without
// showing anything.
TEST(MsgBox, AnApplyOnlyBoxIsRefused)
{
	AssertHandler* const saved = assertHandlerHook;
	// Static because the hook is a plain function pointer, so its lambda cannot capture a local;
	// the reset below keeps a repeated run in the same process from starting at the old count.
	static int asserted;
	asserted = 0;
	assertHandlerHook = [](const AssertionSite&, const wchar_t*) {
		++asserted;
		return false;
	};
	// Should the box show after all, this ends it, so the test fails on the count below instead of
	// hanging.
	DialogAnswerer user(wxID_APPLY);
	EXPECT_EQ(Msgbox::ShowModal(L"t", L"no way out", MessageBoxButtons().Apply()), wxID_CANCEL);
	EXPECT_EQ(user.Shown(), 0);
	EXPECT_EQ(asserted, 1);
	assertHandlerHook = saved;
}

// ---- popup disablers ------------------------------------------------------------------------

struct DisablerCase
{
	const wchar_t* stored;  // null: no entry
	// An OR of MessageBoxButtons::Bit_ values.
	uint16_t buttons;
	int expected;           // the answer returned
	bool shown;
};

// Runs each test against an empty in-memory configuration installed as the global one, so stored
// answers neither come from nor reach a settings file.
class PopupDisabler : public ::testing::TestWithParam<DisablerCase>
{
protected:
	void SetUp() override
	{
		wxStringInputStream in(L"");
		config = new wxFileConfig(in);
		// Set hands back the previous global configuration, which the caller then owns. The new
		// one belongs to the global slot until TearDown takes it out and deletes it; the config
		// member only borrows it.
		delete wxConfigBase::Set(config);
	}
	void TearDown() override { delete wxConfigBase::Set(nullptr); }
	wxFileConfig* config = nullptr;
};

TEST_P(PopupDisabler, StoredAnswersAreUsedOnlyForButtonsTheBoxHas)
{
	const DisablerCase& c = GetParam();
	if (c.stored)
		config->Write(L"/PopupDisablers/Test.Key", c.stored);
	// The box, when it shows, is answered with its first button.
	const MessageBoxButtons buttons(c.buttons);
	// The cases use either Yes/No or OK/Cancel, so without an OK button the first one is Yes.
	const int first = buttons.HasButton(wxID_OK) ? wxID_OK : wxID_YES;
	DialogAnswerer user(first);
	ConsoleCapture capture;
	wxDialogWithHelpers dialog(nullptr, L"Disabler");
	dialog.GetSizer()->Add(&dialog.Heading(L"Question?"));
	EXPECT_EQ(Dialogs::ShowWithDisabler(dialog, buttons, L"Test.Key"), c.expected);
	EXPECT_EQ(user.Shown() > 0, c.shown);
}

constexpr uint16_t YesNoBits = MessageBoxButtons::Bit_Yes | MessageBoxButtons::Bit_No;
constexpr uint16_t OkCancelBits = MessageBoxButtons::Bit_OK | MessageBoxButtons::Bit_Cancel;

// The first word turns the box off ("disabled", "no" or "off", in either case) and the second
// names the answer to give. "off,cancel" on an OK/Cancel box returns Cancel unseen, while
// "disabled" or "disabled," names no answer, so the box shows and the answerer's first button
// comes back.
INSTANTIATE_TEST_SUITE_P(Values, PopupDisabler,
	::testing::Values(DisablerCase{L"Disabled,Yes", YesNoBits, wxID_YES, false},
		DisablerCase{L"no,no", YesNoBits, wxID_NO, false}, DisablerCase{L"disabled", YesNoBits, wxID_YES, true},
		DisablerCase{L"disabled,", YesNoBits, wxID_YES, true}, DisablerCase{L"enabled", OkCancelBits, wxID_OK, true},
		DisablerCase{nullptr, OkCancelBits, wxID_OK, true},
		// A stored answer naming a button the box lacks shows the box (never -3).
		DisablerCase{L"off,retry", OkCancelBits, wxID_OK, true},
		DisablerCase{L"off,cancel", OkCancelBits, wxID_CANCEL, false}));

// A plain TEST_F on the parameterized fixture: it shares the configuration set-up but has no
// parameter, so GetParam must not be called here.
TEST_F(PopupDisabler, ACheckedAnswerIsRemembered)
{
	wxDialogWithHelpers dialog(nullptr, L"Remember");
	dialog.GetSizer()->Add(&dialog.Heading(L"Question?"));
	// Tick the check box, then answer No.
	wxTimer timer;
	// A timer of its own, as DialogAnswerer cannot tick a check box. It runs inside the modal loop
	// that ShowWithDisabler starts.
	timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
		wxDialog* d = findModalDialog();
		if (!d)
			return;
		// Passing d limits the search to this dialog's own children.
		if (wxCheckBox* check = dynamic_cast<wxCheckBox*>(d->FindWindowByName(L"check", d)))
			check->SetValue(true);
		d->EndModal(wxID_NO);
	});
	timer.Start(30);
	EXPECT_EQ(Dialogs::ShowWithDisabler(dialog, MessageBoxButtons().Yes().No(), L"Remember.Me"), wxID_NO);
	timer.Stop();
	// Stored in the form the table above reads back: the disabling word, then the result name of
	// the button.
	EXPECT_EQ(config->Read(L"/PopupDisablers/Remember.Me", L""), L"disabled,no");
}

TEST(PortableModeDialog, ShowsTheFolderTextsAndAnswersWithTheSwitchButton)
{
	DialogAnswerer user(PortableError_SwitchMode, true);
	const int answer = portableModeErrorPrompt(L"The following folders are missing and cannot be created:\n\t/x/inis\n", L"");
	EXPECT_EQ(answer, PortableError_SwitchMode);
	// Ends the box directly, which is also what fills Texts(); an answerer that clicks leaves it
	// empty.
	DialogAnswerer again(PortableError_Cancel);
	EXPECT_EQ(portableModeErrorPrompt(L"", L"The following folders exist, but are not writable:\n\t/x/logs\n"),
		PortableError_Cancel);
	EXPECT_NE(again.Texts().find(L"Switch to User Documents Mode"), wxString::npos);
	EXPECT_NE(again.Texts().find(L"Portable mode error - Quarn"), wxString::npos);
}

// ---- assertion handler ------------------------------------------------------------------------

TEST(AssertHandler, NoLogsAndContinuesAndIgnoreSilencesTheRest)
{
	{
		// Each answerer lives in its own block, so its timer has stopped before the next one
		// starts.
		DialogAnswerer user(wxID_NO);
		ConsoleCapture capture;
		EXPECT_FALSE(appAssertHandler(AssertionSite{L"file.cpp", "fn", L"x > 0", 12}, nullptr));
		EXPECT_NE(capture.Text().find("file.cpp(12) : assertion failed:"), std::string::npos);
		EXPECT_NE(user.Texts().find(L"Assertion failed: x > 0"), wxString::npos);
	}
	{
		// Ignore is remembered by the handler and is not tied to one assertion: the call below has
		// another expression and line and is still silenced. The order of the three calls
		// therefore matters.
		DialogAnswerer user(wxID_IGNORE);
		EXPECT_FALSE(appAssertHandler(AssertionSite{L"file.cpp", "fn", L"y", 13}, L"a message"));
		EXPECT_NE(user.Texts().find(L"Assertion failed: a message"), wxString::npos);
	}
	DialogAnswerer user(wxID_YES);
	ConsoleCapture capture;
	EXPECT_FALSE(appAssertHandler(AssertionSite{L"file.cpp", "fn", L"z", 14}, nullptr));
	// The condition is never true, so this pumps for the full 100 ms, about three polls of the
	// answerer, giving a late box or log line time to appear.
	pumpUntil([] { return false; }, 100);
	EXPECT_EQ(capture.Text(), "");
	EXPECT_EQ(user.Shown(), 0);
}

// ---- dialogs ------------------------------------------------------------------------------------

class NamedDialog : public wxDialogWithHelpers
{
public:
	explicit NamedDialog(bool resizable)
		: wxDialogWithHelpers(nullptr, L"Named", [resizable] {
			  // The options are built in a lambda because the base class needs them before this
			  // constructor's body runs.
			  DialogCreationOptions o;
			  o.Resize = resizable;
			  return o;
		  }())
	{
		GetSizer()->Add(&Heading(L"A dialog that remembers where it was."));
	}
	// This name forms both the window name "Dialog:BiosSelector" and the key "BiosSelector_Pos"
	// under /DialogPositions.
	wxString GetDialogName() const override { return L"BiosSelector"; }
};

// Three dialogs of the same name in turn: one left in place writes no entry, one moved stores its
// position, and one opened afterwards comes up at that position.
TEST(DialogPositions, AMovedDialogIsRememberedAndAnUnmovedOneWritesNothing)
{
	wxStringInputStream in(L"");
	wxFileConfig* config = new wxFileConfig(in);
	delete wxConfigBase::Set(config);
	{
		NamedDialog* d = new NamedDialog(false);
		d->Show();
		pumpEvents();
		EXPECT_EQ(d->GetName(), L"Dialog:BiosSelector");
		d->Destroy();
		// Destroy only schedules the deletion of a top-level window; pumping lets it happen before
		// the configuration is checked.
		pumpEvents();
		EXPECT_FALSE(config->HasEntry(L"/DialogPositions/BiosSelector_Pos"));
	}
	{
		NamedDialog* d = new NamedDialog(false);
		d->Show();
		pumpEvents();
		d->Move(wxPoint(37, 41));
		// The window manager carries out a move asynchronously, so wait until the position is
		// reported before closing.
		pumpUntil([&] { return d->GetPosition() == wxPoint(37, 41); }, 2000);
		d->Destroy();
		pumpEvents();
	}
	EXPECT_TRUE(config->HasEntry(L"/DialogPositions/BiosSelector_Pos"));
	// The dialog is not resizable, so only its position is stored.
	EXPECT_FALSE(config->HasEntry(L"/DialogPositions/BiosSelector_Size"));
	{
		NamedDialog* d = new NamedDialog(false);
		d->Show();
		pumpUntil([&] { return d->GetPosition() == wxPoint(37, 41); }, 2000);
		EXPECT_EQ(d->GetPosition(), wxPoint(37, 41));
		d->Destroy();
		pumpEvents();
	}
	delete wxConfigBase::Set(nullptr);
}

TEST(RadioGroup, RealizeOnceSelectionAndDefaultItem)
{
	wxFrame frame(nullptr, wxID_ANY, L"f");
	const RadioPanelItem items[] = {RadioPanelItem(L"One", L"the first"), RadioPanelItem(L"Two"),
		RadioPanelItem(L"Three", L"the third", L"tip")};
	RadioGroupPanel* group = new RadioGroupPanel(&frame, items, 3);
	// The selection can be read before Realize, but the buttons exist only after it.
	EXPECT_EQ(group->GetSelection(), 0u);
	EXPECT_EQ(group->GetButton(0), nullptr);
	group->Realize();
	// The second call must add nothing, as the child count below shows.
	group->Realize();
	EXPECT_EQ(group->GetChildren().GetCount(), 5u);  // three buttons, two sub-texts
	EXPECT_EQ(group->GetSubText(1), nullptr);
	group->SetSelection(2);
	EXPECT_EQ(group->GetSelection(), 2u);
	group->SetDefaultItem(1);
	EXPECT_EQ(group->GetButton(1)->GetForegroundColour(), wxColour(20, 128, 40));
	// Marking the same item again must not disturb what is restored when the mark moves to item 0.
	group->SetDefaultItem(1);
	group->SetDefaultItem(0);
	EXPECT_NE(group->GetButton(1)->GetForegroundColour(), wxColour(20, 128, 40));
	EXPECT_EQ(group->GetButton(0)->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
}

// ---- text wrapping ------------------------------------------------------------------------------

// Measures one unit per character, so widths are character counts.
class CountingWrapper : public TextWrapper
{
protected:
	// Makes the expected breaks independent of the installed fonts.
	int MeasureWidth(const wxWindow*, const wxString& text) const override { return int(text.length()); }
};

struct WrapCase
{
	const wchar_t* text;
	// In characters here; -1 means no wrapping.
	int width;
	const wchar_t* expected;
};

class Wrapping : public ::testing::TestWithParam<WrapCase>
{
};

TEST_P(Wrapping, BreaksAtTheRightPlaces)
{
	const WrapCase& c = GetParam();
	EXPECT_EQ(CountingWrapper().Wrap(nullptr, c.text, c.width).GetResult(), wxString(c.expected));
}

// At width 7 "one two" just fits, so the break replaces the space after it. A comma or slash
// starts the next line: "alpha,beta" breaks before the comma even though "alpha," fits in 6. A
// piece with no break point stays whole though too wide, as "unbreakable" does at 4. In the second
// kana case U+3001 may not start a line, so the break moves back one character and U+3044 goes
// down with it.
INSTANTIATE_TEST_SUITE_P(Cases, Wrapping,
	::testing::Values(WrapCase{L"one two three", 7, L"one two\nthree"}, WrapCase{L"alpha,beta", 6, L"alpha\n,beta"},
		WrapCase{L"unbreakable", 4, L"unbreakable"}, WrapCase{L"ab,cdefghij", 4, L"ab\n,cdefghij"},
		WrapCase{L"ab/cdefghij", 4, L"ab\n/cdefghij"}, WrapCase{L"line one\nline two", -1, L"line one\nline two"},
		WrapCase{L"short", 100, L"short"},
		// Japanese: a line may break before any kana but not before U+3001, nor after U+300C.
		WrapCase{L"\u3042\u3044\u3046\u3048", 2, L"\u3042\u3044\n\u3046\u3048"},
		WrapCase{L"\u3042\u3044\u3001\u3046", 2, L"\u3042\n\u3044\u3001\n\u3046"},
		WrapCase{L"\u3042\u300C\u3044\u3046", 2, L"\u3042\n\u300C\u3044\n\u3046"},
		WrapCase{L"\u6F22\u5B57\u304B\u306A\u4EEE\u540D", 3, L"\u6F22\u5B57\u304B\n\u306A\u4EEE\u540D"}));

// "aa bb" fills the width of 5, so "cc" moves down and takes the two spaces; the first line gets
// none.
TEST(Wrapping, AWrappedLineTakesTheIndent)
{
	class Indented : public CountingWrapper
	{
	public:
		Indented() { m_indent = L"  "; }
	};
	EXPECT_EQ(Indented().Wrap(nullptr, L"aa bb cc", 5).GetResult(), L"aa bb\n  cc");
}

TEST(Wrapping, AHeadingWrapsAtItsWidthLessPadding)
{
	wxFrame frame(nullptr, wxID_ANY, L"f");
	HeadingLabel heading(&frame, L"text");
	EXPECT_EQ(heading.WrapWidthFor(200), 160);
}

// The rows of a bitmap that hold drawn (dark) pixels, as runs: first row of each run.
std::vector<int> inkedRunStarts(const wxImage& image)
{
	std::vector<int> starts;
	// Starts false, so ink in row 0 opens a run. Ink in rows 3 to 10 and 33 to 40 gives {3, 33}.
	bool previous = false;
	for (int y = 0; y < image.GetHeight(); y++)
	{
		bool ink = false;
		// Stops at the first dark pixel; the red channel is enough for black text on white.
		for (int x = 0; x < image.GetWidth() && !ink; x++)
			ink = image.GetRed(x, y) < 128;
		if (ink && !previous)
			starts.push_back(y);
		previous = ink;
	}
	return starts;
}

TEST(TextWriter, ABlankLineTakesALinesHeight)
{
	wxBitmap bitmap(200, 120, 24);
	wxMemoryDC dc(bitmap);
	dc.SetBackground(*wxWHITE_BRUSH);
	dc.Clear();
	dc.SetTextForeground(*wxBLACK);
	dc.SetFont(*wxNORMAL_FONT);
	const int line = dc.GetTextExtent(L"X").GetHeight();
	WindowTextWriter(dc, 0).WriteLines(L"X\n\nX\nX");
	// The bitmap is taken out of the DC before its pixels are read, as a bitmap still selected may
	// not be up to date.
	dc.SelectObject(wxNullBitmap);
	const std::vector<int> rows = inkedRunStarts(bitmap.ConvertToImage());
	// Three X rows leave three runs. The blank line draws nothing but still moves the second X
	// down, so the first gap is two line heights and the second gap one, within 2 pixels.
	ASSERT_EQ(rows.size(), 3u);
	EXPECT_NEAR(rows[1] - rows[0], 2 * line, 2);
	EXPECT_NEAR(rows[2] - rows[1], line, 2);
}

// The level is the highest among the live scopes, so the inner scope of 1 leaves it at 2, and each
// scope's end brings back the level before it.
TEST(BusyCursor, LevelsNestAndALowerInnerScopeChangesNothing)
{
	EXPECT_EQ(BusyCursorScope::CurrentLevel(), 0);
	{
		BusyCursorScope outer(1);
		EXPECT_EQ(BusyCursorScope::CurrentLevel(), 1);
		{
			BusyCursorScope inner(2);
			EXPECT_EQ(BusyCursorScope::CurrentLevel(), 2);
			{
				BusyCursorScope lower(1);
				EXPECT_EQ(BusyCursorScope::CurrentLevel(), 2);
			}
			EXPECT_EQ(BusyCursorScope::CurrentLevel(), 2);
		}
		EXPECT_EQ(BusyCursorScope::CurrentLevel(), 1);
	}
	EXPECT_EQ(BusyCursorScope::CurrentLevel(), 0);
}
} // namespace
