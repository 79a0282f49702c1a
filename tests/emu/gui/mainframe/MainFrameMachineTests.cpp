// The main frame with the machine: booting the demo ROM from the System menu (clicked through the
// toolkit's input simulator), the menu texts of a running, paused, rebooted and shut down machine,
// and the dropped ELF and disc image that boot.
#include "MainFrameTestSupport.h"

#include "gui/AppCoreThread.h"
#include "gui/MsgBoxes.h"

#include "System/CoreThread.h"
#include "System/StateArchive.h"
#include "cdvd/CdvdApi.h"

#include <gtest/gtest.h>

#include <wx/uiaction.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <cstdlib>
#include <fstream>

namespace
{
wxMenuItem* item(MainFrame* frame, int id)
{
	return frame->GetMenuBar()->FindItem(id);
}

bool reads(MainFrame* frame, int id, const wxString& text, bool enabled)
{
	wxMenuItem* entry = item(frame, id);
	return entry && entry->GetItemLabelText() == text && entry->IsEnabled() == enabled;
}

// Opens the first menu of the bar with a click and picks its item below the top one by keys.
void pickFromSystemMenu(MainFrame* frame, int downs)
{
	frame->Raise();
	frame->Update();
	pumpUntil([] { return false; }, 200);
	const wxRect bar = frame->GetMenuBar()->GetScreenRect();
	wxUIActionSimulator sim;
	sim.MouseMove(bar.x + 24, bar.y + bar.height / 2);
	sim.MouseClick();
	pumpUntil([] { return false; }, 300);
	for (int i = 0; i < downs; i++)
	{
		sim.Char(WXK_DOWN);
		pumpUntil([] { return false; }, 60);
	}
	sim.Char(WXK_RETURN);
}

void menuCommand(MainFrame* frame, int id)
{
	wxCommandEvent evt(wxEVT_MENU, id);
	frame->GetEventHandler()->ProcessEvent(evt);
}

// The file dialogs answer with the chosen file while this lives.
class ChosenFile
{
public:
	explicit ChosenFile(const wxString& path) : m_saved(mainFrameRunFileDialog)
	{
		Path() = path;
		mainFrameRunFileDialog = [](wxWindow*, const wxString&, const wxString&, const wxString&, wxString& chosen) {
			chosen = Path();
			return true;
		};
	}
	~ChosenFile() { mainFrameRunFileDialog = m_saved; }
	static wxString& Path()
	{
		static wxString path;
		return path;
	}

private:
	decltype(mainFrameRunFileDialog) m_saved;
};

class MachineFixture : public ::testing::Test
{
protected:
	FrameSandbox sandbox;
	ConsoleCapture capture;
	MainFrame* frame = nullptr;

	void SetUp() override
	{
		setUpMachine(sandbox);
		frame = openMainFrame();
	}
	void TearDown() override
	{
		shutDownMachine();
		closeMainFrame(frame);
	}

	bool WaitForDemoLines(int n) { return pumpUntil([&] { return demoLines(capture) >= n; }, 60000); }
	bool WaitRunning()
	{
		const bool ok = pumpUntil(
			[&] { return reads(frame, 131, L"Pause", true) && reads(frame, 128, L"Reboot CDVD (full)", true); }, 20000);
		if (!ok)
			ADD_FAILURE() << "131: " << item(frame, 131)->GetItemLabelText() << " " << item(frame, 131)->IsEnabled()
						  << ", 128: " << item(frame, 128)->GetItemLabelText() << ", active " << TheCoreThread.IsMachineActive()
						  << ", mode " << int(TheCoreThread.GetExecMode()) << ", running " << TheCoreThread.IsRunning();
		return ok;
	}
};

TEST_F(MachineFixture, TheSystemMenuBootsTheRomAndItsTextsFollowTheMachine)
{
	ASSERT_TRUE(reads(frame, 131, L"Pause/Resume", false));
	ASSERT_FALSE(item(frame, 133)->IsEnabled());

	// "Boot CDVD (full)", the menu's first item, with the empty drive.
	pickFromSystemMenu(frame, 1);
	ASSERT_TRUE(WaitForDemoLines(1)) << capture.Text();
	EXPECT_FALSE(appSettings().VmOptions.FastBoot);
	ASSERT_TRUE(WaitRunning());
	EXPECT_TRUE(reads(frame, 129, L"Reboot CDVD (fast)", true));
	EXPECT_EQ(item(frame, 128)->GetHelp(), L"Hard reset of the active VM.");
	EXPECT_EQ(item(frame, 131)->GetHelp(), L"Safely pauses emulation and preserves the PS2 state.");
	EXPECT_TRUE(item(frame, 133)->IsEnabled());

	// Pause, then resume: the fourth item.
	pickFromSystemMenu(frame, 4);
	ASSERT_TRUE(pumpUntil([&] { return reads(frame, 131, L"Resume", true); }, 20000));
	EXPECT_EQ(item(frame, 131)->GetHelp(), L"Resumes the suspended emulation state.");
	EXPECT_TRUE(TheCoreThread.IsClosedOrPaused());
	menuCommand(frame, 131);
	ASSERT_TRUE(pumpUntil([&] { return reads(frame, 131, L"Pause", true); }, 20000));

	// A reboot of the running machine asks first; Yes boots the ROM again.
	{
		DialogAnswer confirm(L"Confirm PS2 Reset", wxID_YES);
		menuCommand(frame, 128);
		EXPECT_EQ(confirm.Shown(), 1);
	}
	ASSERT_TRUE(WaitForDemoLines(2)) << capture.Text();

	// Shutdown: no machine state, and the texts offer a boot again.
	menuCommand(frame, 133);
	ASSERT_TRUE(pumpUntil([&] { return reads(frame, 131, L"Pause/Resume", false) && reads(frame, 128, L"Boot CDVD (full)", true); },
		20000));
	EXPECT_FALSE(TheCoreThread.IsMachineActive());
}

TEST_F(MachineFixture, CancellingTheRebootLeavesTheMachineRunning)
{
	menuCommand(frame, 129);
	ASSERT_TRUE(WaitForDemoLines(1));
	EXPECT_TRUE(appSettings().VmOptions.FastBoot);
	ASSERT_TRUE(WaitRunning());
	{
		DialogAnswer confirm(L"Confirm PS2 Reset", wxID_CANCEL);
		menuCommand(frame, 128);
		EXPECT_EQ(confirm.Shown(), 1);
	}
	ASSERT_TRUE(WaitRunning());
	pumpUntil([] { return false; }, 500);
	EXPECT_EQ(demoLines(capture), 1);
	EXPECT_FALSE(TheCoreThread.IsClosedOrPaused());
}

TEST_F(MachineFixture, ADroppedElfBootsWithFastBoot)
{
	const wxString elf = wxString::FromUTF8(QUARN_DEMO_ELF);
	IsoDropTarget target(frame);
	wxArrayString files;
	files.Add(elf);
	appSettings().VmOptions.FastBoot = false;
	EXPECT_TRUE(target.OnDropFiles(10, 10, files));
	EXPECT_NE(capture.Text().find("(Drag&Drop) Found ELF file type!"), std::string::npos);
	EXPECT_EQ(appSettings().CurrentELF, elf);
	ASSERT_TRUE(WaitForDemoLines(1)) << capture.Text();
	EXPECT_TRUE(appSettings().VmOptions.FastBoot);
	EXPECT_EQ(wxString::FromUTF8(TheCoreThread.GetBootElfPath().c_str()), elf);
	ASSERT_TRUE(WaitRunning());

	// On a running machine the drop asks first; Cancel leaves it running.
	{
		DialogAnswer confirm(L"Confirm PS2 Reset", wxID_CANCEL);
		EXPECT_TRUE(target.OnDropFiles(10, 10, files));
		ASSERT_TRUE(pumpUntil([&] { return confirm.Shown() == 1; }, 5000));
		EXPECT_NE(confirm.Texts().Find(L"You have dropped the following ELF binary into Quarn:"), wxNOT_FOUND);
	}
	ASSERT_TRUE(WaitRunning());
	EXPECT_EQ(demoLines(capture), 1);
}

// An ELF file that cannot run, chosen by "Run ELF..." or dropped: the user is told why, before any
// reset, and the running machine goes on as it was.
TEST_F(MachineFixture, AnElfThatCannotRunIsRefusedAndTheMachineRunsOn)
{
	menuCommand(frame, 129);
	ASSERT_TRUE(WaitForDemoLines(1));
	ASSERT_TRUE(WaitRunning());
	const std::string text = sandbox.files.File("notes.elf");
	std::ofstream(text) << "not an executable\n";
	// The signature alone, as a cut-off download has it.
	const std::string cut = sandbox.files.File("cut.elf");
	std::ofstream(cut, std::ios::binary) << "\x7F" "ELF\x01\x01\x01";
	ChosenFile chosen(wxString::FromUTF8(text.c_str()));
	{
		DialogAnswer told(L"Quarn Message", wxID_OK);
		menuCommand(frame, MenuId_Boot_ELF);
		EXPECT_EQ(told.Shown(), 1);
		EXPECT_NE(told.Texts().Find(L"The ELF file " + ChosenFile::Path() + L" cannot be run: it is not an ELF file."), wxNOT_FOUND)
			<< told.Texts();
	}
	ASSERT_TRUE(WaitRunning());

	IsoDropTarget target(frame);
	wxArrayString files;
	files.Add(wxString::FromUTF8(cut.c_str()));
	{
		DialogAnswer told(L"Quarn Message", wxID_OK);
		DialogAnswer reset(L"Confirm PS2 Reset", wxID_RESET);
		EXPECT_TRUE(target.OnDropFiles(10, 10, files));
		ASSERT_TRUE(pumpUntil([&] { return told.Shown() == 1; }, 5000));
		EXPECT_NE(told.Texts().Find(L"cut.elf cannot be run: ELF file of 7 bytes is shorter than its 52-byte header."), wxNOT_FOUND) << told.Texts();
		EXPECT_EQ(reset.Shown(), 0);
	}
	ASSERT_TRUE(WaitRunning());
	pumpUntil([] { return false; }, 500);
	EXPECT_EQ(demoLines(capture), 1);
	EXPECT_FALSE(TheCoreThread.IsClosedOrPaused());
	EXPECT_TRUE(TheCoreThread.IsMachineActive());

	// An ELF that can run resets the machine only when the user says so, as Boot asks.
	ChosenFile::Path() = wxString::FromUTF8(QUARN_DEMO_ELF);
	{
		DialogAnswer confirm(L"Confirm PS2 Reset", wxID_CANCEL);
		menuCommand(frame, MenuId_Boot_ELF);
		EXPECT_EQ(confirm.Shown(), 1);
	}
	ASSERT_TRUE(WaitRunning());
	pumpUntil([] { return false; }, 500);
	EXPECT_EQ(demoLines(capture), 1);
}

TEST_F(MachineFixture, ADroppedDiscImageSwapsOrBootsTheRunningMachine)
{
	// A disc image made by genisoimage: the reader recognises its volume descriptor.
	const std::string content = sandbox.files.File("disc");
	std::system(("mkdir -p '" + content + "' && echo hello > '" + content + "/README.TXT'").c_str());
	const std::string iso = sandbox.files.File("game.iso");
	ASSERT_EQ(std::system(("genisoimage -quiet -o '" + iso + "' '" + content + "'").c_str()), 0);
	const wxString isoPath = wxString::FromUTF8(iso.c_str());

	menuCommand(frame, 128);
	ASSERT_TRUE(WaitForDemoLines(1));
	ASSERT_TRUE(WaitRunning());
	IsoDropTarget target(frame);
	wxArrayString files;
	files.Add(isoPath);
	{
		DialogAnswer confirm(L"Confirm ISO image change", wxID_RESET);
		EXPECT_TRUE(target.OnDropFiles(10, 10, files));
		ASSERT_TRUE(pumpUntil([&] { return confirm.Shown() == 1; }, 5000));
		EXPECT_NE(confirm.Texts().Find(L"You have dropped the following ISO image into Quarn:"), wxNOT_FOUND);
		EXPECT_NE(confirm.Texts().Find(isoPath), wxNOT_FOUND);
	}
	// Reset boots the machine again with the image as its disc.
	ASSERT_TRUE(WaitForDemoLines(2)) << capture.Text();
	EXPECT_EQ(appSettings().CdvdSource, CdvdSetting_Iso);
	EXPECT_EQ(appSettings().CurrentIso, isoPath);
	EXPECT_TRUE(item(frame, MenuId_Src_Iso)->IsChecked());
	EXPECT_FALSE(item(frame, MenuId_Src_PluginMenu)->IsEnabled());
	ASSERT_TRUE(WaitRunning());

	// The same image again changes nothing; "Swap Disc" for another source keeps the machine.
	EXPECT_TRUE(target.OnDropFiles(10, 10, files));
	pumpUntil([] { return false; }, 300);
	EXPECT_EQ(demoLines(capture), 2);
	{
		DialogAnswer confirm(L"Confirm CDVD source change", MsgboxCustomId);
		EXPECT_EQ(frame->SwitchCdvdSource(CdvdSetting_NoDisc), MsgboxCustomId);
		EXPECT_EQ(confirm.Shown(), 1);
	}
	EXPECT_EQ(appSettings().CdvdSource, CdvdSetting_NoDisc);
	EXPECT_NE(capture.Text().find("(CdvdSource) HotSwapping CDVD source types from Iso to NoDisc."), std::string::npos);
	ASSERT_TRUE(WaitRunning());
	pumpUntil([] { return false; }, 300);
	EXPECT_EQ(demoLines(capture), 2);
	{
		DialogAnswer confirm(L"Confirm CDVD source change", wxID_CANCEL);
		EXPECT_EQ(frame->SwitchCdvdSource(CdvdSetting_Plugin), wxID_CANCEL);
	}
	EXPECT_EQ(appSettings().CdvdSource, CdvdSetting_NoDisc);
	EXPECT_TRUE(item(frame, MenuId_Src_NoDisc)->IsChecked());
}
// A file that no disc image reader recognises (a text file named ".iso", an empty file): one
// message that names the file and says why, and the machine boots from another source after.
TEST_F(MachineFixture, AFileThatIsNotADiscImageGivesOneMessageAndTheMachineBootsAfter)
{
	const std::string garbage = sandbox.files.File("notes.iso");
	std::ofstream(garbage) << "not a disc image\n";
	const std::string empty = sandbox.files.File("empty.iso");
	std::ofstream(empty).close();
	const struct
	{
		std::string path;
		const wchar_t* reason;
	} cases[] = {{garbage, L"no reader recognises its format"}, {empty, L"the file is empty."}};
	DialogAnswer reset(L"Confirm PS2 Reset", wxID_YES);
	for (const auto& c : cases)
	{
		const wxString path = wxString::FromUTF8(c.path.c_str());
		appSettings().CurrentIso = path;
		menuCommand(frame, MenuId_Src_Iso);
		DialogAnswer told(L"Quarn Message", wxID_OK);
		menuCommand(frame, MenuId_Boot_CDVD2);
		ASSERT_TRUE(pumpUntil([&] { return told.Shown() >= 1; }, 20000)) << capture.Text();
		// Nothing follows it.
		pumpUntil([] { return false; }, 1500);
		EXPECT_EQ(told.Shown(), 1) << c.path;
		EXPECT_NE(told.Texts().Find(L"The file " + path + L" is not a disc image Quarn can read: " + c.reason), wxNOT_FOUND)
			<< told.Texts();
		EXPECT_EQ(told.Texts().Find(L"insufficient resources"), wxNOT_FOUND) << told.Texts();
	}
	menuCommand(frame, MenuId_Src_NoDisc);
	menuCommand(frame, MenuId_Boot_CDVD2);
	ASSERT_TRUE(WaitForDemoLines(1)) << capture.Text();
	ASSERT_TRUE(WaitRunning());

	// Swapped into the running machine: the same one message, and the machine boots again after.
	{
		DialogAnswer swap(L"Confirm ISO image change", MsgboxCustomId);
		DialogAnswer told(L"Quarn Message", wxID_OK);
		{
			ChosenFile chosen(wxString::FromUTF8(garbage.c_str()));
			frame->BrowseIso();
		}
		ASSERT_TRUE(pumpUntil([&] { return told.Shown() >= 1; }, 20000)) << capture.Text();
		pumpUntil([] { return false; }, 1500);
		EXPECT_EQ(swap.Shown(), 1);
		EXPECT_EQ(told.Shown(), 1);
		EXPECT_NE(told.Texts().Find(L"is not a disc image Quarn can read: no reader recognises its format"), wxNOT_FOUND)
			<< told.Texts();
	}
	menuCommand(frame, MenuId_Src_NoDisc);
	menuCommand(frame, MenuId_Boot_CDVD2);
	ASSERT_TRUE(WaitForDemoLines(2)) << capture.Text();
	ASSERT_TRUE(WaitRunning());
}

TEST_F(MachineFixture, TheSlotMenusSaveAndLoadAndAPluginsSettingsKeepTheMachine)
{
	menuCommand(frame, 128);
	ASSERT_TRUE(WaitForDemoLines(1));
	ASSERT_TRUE(WaitRunning());

	// "Save state", "Slot 3": the slot file of the booted BIOS appears in the savestate folder.
	const wxString slotFile = StateFile_SlotName(3);
	EXPECT_NE(wxFileName(slotFile).GetFullName().Find(L"BIOS ("), wxNOT_FOUND);
	EXPECT_TRUE(wxFileName(slotFile).GetFullName().EndsWith(L").03.p2s"));
	menuCommand(frame, MenuId_State_Save01 + 1 + 3);
	EXPECT_EQ(States_GetCurrentSlot(), 3);
	// Done when the writer thread has let go of the archive too: a load refuses to start before.
	ASSERT_TRUE(pumpUntil([&] { return wxFileExists(slotFile) && !appGetApp()->HasPendingSaves() && statePendingSaves() == 0; },
		20000)) << capture.Text();

	// The load menu tells the slots that hold a state from the empty ones.
	frame->UpdateLoadStateLabels();
	EXPECT_EQ(item(frame, MenuId_State_Load01 + 1 + 3)->GetItemLabelText(), L"Slot 3");
	EXPECT_EQ(item(frame, MenuId_State_Load01 + 1 + 5)->GetItemLabelText(), L"Slot 5 (empty)");
	// "Load state", "Slot 3" loads it back; an empty slot says so.
	menuCommand(frame, MenuId_State_Load01 + 1 + 3);
	EXPECT_TRUE(pumpUntil([&] { return capture.Text().find("Loading savestate from slot 3...") != std::string::npos; }, 20000)) << capture.Text();
	menuCommand(frame, MenuId_State_Load01 + 1 + 5);
	EXPECT_NE(capture.Text().find("Savestate slot 5 is empty."), std::string::npos);
	ASSERT_TRUE(WaitRunning());

	// The stand-ins have no settings of their own: the menu offers none and says so (the frame
	// opened after the fixture's load: the event is given again).
	appGetApp()->DispatchPluginEvent(CorePlugins_Loaded);
	wxMenuItem* settings = item(frame, MenuId_PluginBase_Settings + 16 * PluginId_PAD);
	EXPECT_FALSE(settings->IsEnabled());
	EXPECT_EQ(settings->GetHelp(), L"The PAD plugin has no settings of its own.");
	// A plugin's own settings hold the machine only while they are open; it is not reset.
	menuCommand(frame, MenuId_PluginBase_Settings + 16 * PluginId_PAD);
	EXPECT_TRUE(pumpUntil([] { return !TheCoreThread.IsClosedOrPaused(); }, 10000));
	ASSERT_TRUE(WaitRunning());
	EXPECT_EQ(demoLines(capture), 1);
}

// A state file that cannot be loaded, in a slot: the user is told why in a box, and the machine
// runs on as it was.
struct BadStateCase
{
	const char* what;
	std::function<void(const wxString& file)> write;
	const wchar_t* told;
};

class BadStateFiles : public MachineFixture, public ::testing::WithParamInterface<BadStateCase>
{
};

TEST_P(BadStateFiles, LoadingOneSaysWhyAndTheMachineRunsOn)
{
	menuCommand(frame, 128);
	ASSERT_TRUE(WaitForDemoLines(1));
	ASSERT_TRUE(WaitRunning());
	const int slot = 4;
	GetParam().write(StateFile_SlotName(slot));
	// Twice: a failed load leaves nothing pending.
	for (int load = 0; load < 2; load++)
	{
		DialogAnswer told(L"Quarn Message", wxID_OK, false);
		menuCommand(frame, MenuId_State_Load01 + 1 + slot);
		ASSERT_TRUE(pumpUntil([&] { return told.Shown() > 0; }, 20000)) << capture.Text();
		EXPECT_NE(told.Texts().Find(GetParam().told), wxNOT_FOUND) << told.Texts();
		ASSERT_TRUE(WaitRunning());
	}
	EXPECT_EQ(capture.Text().find("Load or save action is already pending."), std::string::npos);
	EXPECT_EQ(demoLines(capture), 1) << "the machine was not reset";
}

// A slot that cannot be written: the box says which savestate was not saved and why, and the
// machine runs on.
TEST_F(MachineFixture, ASaveThatCannotBeWrittenSaysWhichStateAndWhy)
{
	menuCommand(frame, 128);
	ASSERT_TRUE(WaitForDemoLines(1));
	ASSERT_TRUE(WaitRunning());
	// The savestates folder is a file: nothing can be created in it.
	const wxString blocker = wxFileName::CreateTempFileName(L"quarn-not-a-folder");
	const AppSettings::FolderSettings folders = appSettings().Folders;
	appSettings().Folders.Set(FolderId_Savestates, blocker, false);
	const int slot = 2;
	const wxString target = StateFile_SlotName(slot);
	DialogAnswer told(L"Quarn Message", wxID_OK, false);
	menuCommand(frame, MenuId_State_Save01 + 1 + slot);
	ASSERT_TRUE(pumpUntil([&] { return told.Shown() > 0; }, 20000)) << capture.Text();
	wxString texts = told.Texts();
	texts.Replace(L"\n", L" ");
	texts.Replace(L"  ", L" ");
	EXPECT_NE(texts.Find(L"The savestate " + target + L" could not be saved. A file could not be created."), wxNOT_FOUND)
		<< told.Texts();
	ASSERT_TRUE(WaitRunning());
	EXPECT_FALSE(wxFileExists(target));
	appSettings().Folders = folders;
	wxRemoveFile(blocker);
}

// A boot whose configured BIOS file is missing offers the BIOS configuration, as a BIOS file that
// does not load does.
TEST_F(MachineFixture, AMissingBiosFileOffersTheBiosConfiguration)
{
	appSettings().Filenames.Bios = wxFileName(L"no-such-bios.rom");
	DialogAnswer offered(L"PS2 BIOS Error", wxID_CANCEL, false);
	DialogAnswer other(L"Quarn Message", wxID_OK, false);
	menuCommand(frame, 128);
	ASSERT_TRUE(pumpUntil([&] { return offered.Shown() + other.Shown() > 0; }, 20000)) << capture.Text();
	EXPECT_EQ(offered.Shown(), 1);
	EXPECT_EQ(other.Shown(), 0) << other.Texts();
	EXPECT_NE(offered.Texts().Find(L"Press Ok to go to the BIOS Configuration Panel."), wxNOT_FOUND) << offered.Texts();
	EXPECT_TRUE(pumpUntil([&] { return capture.CountLines("User denied option to re-configure BIOS.") == 1; }, 5000))
		<< capture.Text();
	appSettings().Filenames.Bios = wxFileName(L"demo.rom");
}

// Loading a slot while its state is still being written is refused as pending; it never says
// that the slot just saved is empty.
TEST_F(MachineFixture, ALoadWhileTheSaveIsWrittenIsRefusedAsPending)
{
	menuCommand(frame, 128);
	ASSERT_TRUE(WaitForDemoLines(1));
	ASSERT_TRUE(WaitRunning());
	const int slot = 7;
	wxRemoveFile(StateFile_SlotName(slot));
	menuCommand(frame, MenuId_State_Save01 + 1 + slot);
	// The slot commands are free again while the writer thread still compresses the state.
	ASSERT_TRUE(pumpUntil([] { return SavingLoadingFlag.load() == 0; }, 20000));
	ASSERT_GT(statePendingSaves(), 0) << "the state was written before the load could be tried";
	menuCommand(frame, MenuId_State_Load01 + 1 + slot);
	EXPECT_EQ(capture.CountLines("Load or save action is already pending."), 1) << capture.Text();
	EXPECT_EQ(capture.Text().find("is empty"), std::string::npos) << capture.Text();
	EXPECT_TRUE(pumpUntil([&] { return capture.CountLines("(gzipThread) Data saved to disk without error.") == 1; }, 30000));
	ASSERT_TRUE(WaitRunning());
	// The folder is the other tests' too.
	EXPECT_TRUE(pumpUntil([] { return statePendingSaves() == 0; }, 10000));
	wxRemoveFile(StateFile_SlotName(slot));
}

void writeZip(const wxString& file, uint32_t version)
{
	wxFFileOutputStream out(file);
	wxZipOutputStream zip(out);
	zip.PutNextEntry(StateVersionMemberName);
	const uint8_t word[4] = {uint8_t(version), uint8_t(version >> 8), uint8_t(version >> 16), uint8_t(version >> 24)};
	zip.Write(word, 4);
	zip.Close();
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadStateFiles,
	::testing::Values(
		BadStateCase{"Foreign",
			[](const wxString& file) { std::ofstream(file.utf8_string()) << "not a savestate at all"; },
			L"not a valid gzip archive"},
		BadStateCase{"TooNew", [](const wxString& file) { writeZip(file, 0xFFFFFFFFu); },
			L"Cannot load this savestate.  The state is an unsupported version."},
		BadStateCase{"Incomplete", [](const wxString& file) { writeZip(file, 0x9A0A0000u); },
			L"This file is not a valid Quarn savestate."}),
	[](const ::testing::TestParamInfo<BadStateCase>& info) { return std::string(info.param.what); });
} // namespace
