// The About box and the assertion dialog.
#include "ToolTestSupport.h"

#include "gui/AboutBoxDlg.h"
#include "gui/MsgBoxes.h"

#include <gtest/gtest.h>

#include <wx/statbmp.h>

namespace
{
TEST(AboutBox, NamesItselfIsAtLeast400HighAndHasItsPicture)
{
	AboutBoxDlg* dialog = new AboutBoxDlg(nullptr);
	dialog->Show();
	// The name is waited for with events running, so the test does not rely on it being set by the
	// time Show() returns.
	ASSERT_TRUE(pumpUntil([&] { return dialog->GetName() == L"Dialog:AboutBox"; }, 5000));
	EXPECT_EQ(wxWindow::FindWindowByName(L"Dialog:AboutBox"), dialog);
	EXPECT_EQ(dialog->GetTitle(), L"About Quarn");
	EXPECT_GE(dialog->GetMinSize().GetHeight(), 400);
	EXPECT_GE(dialog->GetSize().GetHeight(), 400);
	// The cast gives null both for a missing child and for one of another type, so the next check
	// covers both.
	wxStaticBitmap* picture = dynamic_cast<wxStaticBitmap*>(dialog->FindWindow(L"staticBitmap"));
	ASSERT_NE(picture, nullptr);
	EXPECT_TRUE(picture->GetBitmap().IsOk());
	const wxString texts = collectTexts(dialog);
	for (const wchar_t* text : {L"Developers", L"Contributors", L"A Playstation 2 Emulator", L"I've seen enough",
			 L"Quarn Official Website and Forums", L"Previous versions: ", L"Special thanks to: "})
		EXPECT_NE(texts.find(text), wxString::npos) << text;
	EXPECT_NE(findButton(dialog, wxID_OK), nullptr);
	// The version, as the main frame's title has it.
	EXPECT_NE(texts.find(L"Quarn 1.2.0"), wxString::npos) << texts;
	// The project's addresses are placeholders: the links are off and say why.
	int links = 0;
	for (wxWindow* child : dialog->GetChildren())
		if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(child))
		{
			links++;
			EXPECT_FALSE(link->IsEnabled()) << link->GetURL();
			EXPECT_EQ(link->GetToolTipText(), L"The project has not published this address yet.");
		}
	// The loop above passes when it finds no link at all, so the count is what proves that both
	// links were checked.
	EXPECT_EQ(links, 2);
	EXPECT_TRUE(saveScreenshot(dialog, "about-box.png"));
	// wxWidgets deletes a destroyed top-level window only later, from the event loop, so events
	// are run before the test ends.
	dialog->Destroy();
	pumpEvents();
}

// A link to a local file says that the file is missing instead of opening nothing.
TEST(AboutBox, ALinkToAMissingFileSaysSo)
{
	// Only local files are looked up. An empty answer means no problem: /tmp exists, and a web
	// address is accepted without a check.
	EXPECT_EQ(hyperlinkProblem(L"file:///nonexistent/Docs/Quarn_FAQ.pdf"), L"/nonexistent/Docs/Quarn_FAQ.pdf is not installed.");
	EXPECT_EQ(hyperlinkProblem(L"file:///tmp"), L"");
	EXPECT_EQ(hyperlinkProblem(L"https://www.debian.org/"), L"");
}

// What the assertion dialog showed, and the answer clicked.
struct AssertionSeen
{
	int result = 0;
	wxString texts;
	long style = 0;
	bool yesHasFocus = false;
	bool hadTrace = false;
	int minWidth = 0;
};

AssertionSeen runAssertion(const wxString& trace, int answer)
{
	AssertionSeen seen;
	// The script has to be in place before the dialog is shown, because showAssertionDialog()
	// returns only once an answer is given.
	ModalScript script({
		[&](wxDialog& top) {
			seen.texts = collectTexts(&top);
			seen.style = top.GetWindowStyle();
			wxWindow* focus = wxWindow::FindFocus();
			seen.yesHasFocus = focus && focus->GetId() == wxID_YES;
			seen.minWidth = top.GetMinSize().GetWidth();
			wxTextCtrl* traceCtrl = dynamic_cast<wxTextCtrl*>(top.FindWindow(L"text"));
			seen.hadTrace = traceCtrl != nullptr;
			if (traceCtrl)
			{
				EXPECT_EQ(traceCtrl->GetValue(), trace);
				EXPECT_EQ(traceCtrl->GetInsertionPoint(), 0);
				EXPECT_FALSE(traceCtrl->IsEditable());
				// The minimum is 18 lines plus 18 pixels: with a character height of 16 that is 18
				// * 16 + 18 = 306.
				EXPECT_GE(traceCtrl->GetMinSize().GetHeight(), 18 * traceCtrl->GetCharHeight() + 18);
			}
			// The click comes last because it ends the dialog, and everything noted above has to
			// be read while the dialog is up.
			clickWindow(findButton(&top, answer));
			return true;
		}});
	seen.result = showAssertionDialog(L"Assertion failed: x > 0", trace);
	return seen;
}

TEST(AssertionDialog, WithoutATraceIsFixedSizeWithTheQuestionOnly)
{
	// The answer is No while Yes has the focus, so the result shows that the clicked button
	// decides and not the focused one.
	const AssertionSeen seen = runAssertion(L"", wxID_NO);
	EXPECT_EQ(seen.result, wxID_NO);
	EXPECT_FALSE(seen.hadTrace);
	EXPECT_FALSE(seen.style & wxRESIZE_BORDER);
	EXPECT_TRUE(seen.yesHasFocus);
	EXPECT_EQ(seen.minWidth, 720);
	EXPECT_NE(seen.texts.find(L"Assertion failed: x > 0"), wxString::npos);
	EXPECT_NE(seen.texts.find(L"Do you want to stop the program [Yes/No]?"), wxString::npos);
	EXPECT_NE(seen.texts.find(L"Ignore"), wxString::npos);
}

TEST(AssertionDialog, WithATraceIsResizableAndShowsItFromTheStart)
{
	wxString stack;
	// Sixty lines are far more than the 18 that have to be visible, so it matters that the
	// insertion point stays at the start.
	for (int i = 0; i < 60; i++)
		stack += wxString::Format(L"[%02d] frame_%d\n", i, i);
	const AssertionSeen seen = runAssertion(stack, wxID_IGNORE);
	EXPECT_EQ(seen.result, wxID_IGNORE);
	EXPECT_TRUE(seen.hadTrace);
	EXPECT_TRUE(seen.style & wxRESIZE_BORDER);
	EXPECT_TRUE(seen.yesHasFocus);
	EXPECT_EQ(seen.minWidth, 720);
}
} // namespace
