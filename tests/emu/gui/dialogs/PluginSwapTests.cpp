// Swapping the GS plugin while a guest runs: the machine state goes through memory, so the guest's
// RAM is the same after the swap and the program goes on where it was.
#include "DialogTestSupport.h"

#include "gui/PluginSelectorPanel.h"

#include "System/CoreThread.h"
#include "System/CpuProviderPack.h"
#include "System/Executor.h"
#include "System/PluginManager.h"
#include "System/Base/TraceLog.h"
#include "cdvd/CdvdApi.h"
#include "memory/Memory.h"
#include "sio/SioOptions.h"

#include "emitter/x86cpu.h"

#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Files.h"

#include "RomImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <zlib.h>

namespace
{
uint32_t ramChecksum()
{
	// sizeof gives the whole RAM only because mainRam is an array; with a pointer it would cover a
	// few bytes.
	return uint32_t(crc32(0, eeMemory->mainRam, sizeof(eeMemory->mainRam)));
}

// Runs the guest until three texts are captured, suspends it, applies the other GS plugin through
// the selector page, and compares RAM before and after. Then it resumes the guest and checks that
// its output continues.
TEST(PluginSwap, TheGsPluginChangesWhileAGuestRunsAndTheGameGoesOn)
{
	GuiSettingsSandbox sandbox;
	TempFolder plugins;
	// A zero mask means that the CPU has not been probed yet in this process.
	if (mxcsrMask == 0)
	{
		hostCpu.Detect();
		hostCpu.ProbeMxcsrMask();
	}
	const std::vector<uint8_t> rom = RomImage::Build(readFileBytes(QUARN_VM_LINES_BIN), "0160AC20240101");
	ASSERT_TRUE(writeFileBytes(plugins.File("vm-lines.rom"), rom));
	// The reset loads the BIOS the settings in force name.
	AppSettings& conf = appSettings();
	const wxDirName savedBiosFolder = conf.Folders.Bios;
	const wxFileName savedBiosFile = conf.Filenames.Bios;
	conf.Folders.Bios = wxDirName(wxString::FromUTF8(plugins.path.c_str()));
	conf.Filenames.Bios = wxFileName(L"vm-lines.rom");
	for (auto& slot : sioOptions.Mcd)
		slot.Enabled = false;
	cdvdSelectSource(CdvdSourceNoDisc);
	wxString paths[PluginKindCount];
	for (int kind = 0; kind < PluginKindCount; kind++)
	{
		const std::string name = std::string(pluginKinds[kind].shortname) + "standin.so";
		std::filesystem::copy_file(std::string(QUARN_STANDIN_DIR) + "/" + name, plugins.File(name));
		paths[kind] = wxString::FromUTF8(plugins.File(name).c_str());
		appSettings().Filenames.Plugins[kind] = wxFileName(paths[kind]);
	}
	// The same library under a second name gives the GS choice two entries, so there is a
	// different file to switch to.
	std::filesystem::copy_file(plugins.File("GSstandin.so"), plugins.File("GSsecond.so"));
	appSettings().Folders.Set(FolderId_Plugins, wxString::FromUTF8(plugins.path.c_str()), false);
	ThePluginManager.Load(paths);
	auto pack = std::make_unique<SysCpuProviderPack>();
	auto executor = std::make_unique<SysExecutorWorker>(new qnEvtQueue);
	executor->Start();
	ConsoleCapture capture;
	ConsoleLogEEout.Enabled = true;
	auto lines = [&capture] { return capture.RawTexts().size(); };
	auto waitLines = [&](size_t n) {
		return pumpUntil([&] { return lines() >= n; }, 60000);
	};

	BaseApplicableDialog* dialog = new BaseApplicableDialog(nullptr, L"Plugins");
	PluginSelectorPanel* panel = new PluginSelectorPanel(dialog);
	dialog->GetSizer()->Add(panel, wxSizerFlags(1).Expand());
	dialog->Show();
	pumpEvents();
	panel->RescanIfStale();
	ASSERT_TRUE(pumpUntil([&] { return !panel->IsScanning(); }, 10000));
	ASSERT_EQ(panel->GetChoice(PluginGS)->GetCount(), 2u);

	ASSERT_TRUE(executor->ProcessMethodSync([] { TheCoreThread.Resume(); }));
	ASSERT_TRUE(waitLines(3));
	ASSERT_TRUE(executor->ProcessMethodSync([] { TheCoreThread.Suspend(true); }));
	// Taken while the core is suspended; a running guest would go on changing its RAM and adding
	// lines.
	const uint32_t before = ramChecksum();
	const size_t linesBefore = lines();

	// Flips between entries 0 and 1, which relies on the count of two asserted above.
	panel->GetChoice(PluginGS)->SetSelection(1 - panel->GetChoice(PluginGS)->GetSelection());
	const wxString chosen = panel->SelectedFile(PluginGS);
	// Must exist before the commit, because the confirmation box blocks there until its timer
	// answers it.
	CaptionAnswerer confirm(L"Shutdown PS2 virtual machine?", wxID_OK);
	EXPECT_TRUE(CommitPanels(dialog->GetPanelRoster()));
	EXPECT_EQ(confirm.Shown(), 1);
	EXPECT_TRUE(appSettings().IsSamePluginFile(PluginId_GS, wxFileName(chosen)));
	EXPECT_TRUE(ThePluginManager.AllLoaded());
	EXPECT_TRUE(TheCoreThread.IsMachineActive());
	EXPECT_EQ(ramChecksum(), before);

	// The program goes on: the next line is not the first one again.
	ASSERT_TRUE(executor->ProcessMethodSync([] { TheCoreThread.Resume(); }));
	// With 3 texts before the swap this waits for 5, and index 3 is then the first one captured
	// after it.
	EXPECT_TRUE(waitLines(linesBefore + 2));
	EXPECT_NE(capture.RawTexts().at(linesBefore), "L00\n");

	// The core is cancelled and the executor ended before the plugins are unloaded and the CPU
	// providers released, so neither is taken from under a running guest.
	executor->ProcessMethodSync([] { TheCoreThread.Cancel(); });
	executor->ShutdownThread();
	executor.reset();
	ConsoleLogEEout.Enabled = false;
	ThePluginManager.UnloadAll();
	pack.reset();
	// The settings record is shared by the whole process, so the BIOS choice is put back.
	conf.Folders.Bios = savedBiosFolder;
	conf.Filenames.Bios = savedBiosFile;
}
}
