/*
 * Drives the main frame, its modal dialogs and the emulated machine from test code. Waits pump
 * events, so timers and repaints go on while a test waits. A sandbox has to exist before a frame
 * is opened, and the frame is closed before the sandbox goes. The machine's folder and CPU
 * providers sit in two file-level pointers: setUpMachine fills them once and writes the settings
 * again on every call, and tearDownMachine empties them.
 */
#include "MainFrameTestSupport.h"

#include "gui/AppCoreThread.h"
#include "gui/RecentDiscImages.h"

#include "System/CpuProviderPack.h"
#include "System/PluginManager.h"
#include "cdvd/CdvdApi.h"
#include "System/Base/TraceLog.h"
#include "sio/SioOptions.h"

#include "emitter/x86cpu.h"

#include "TestSupport/EventPump.h"
#include "TestSupport/Files.h"

#include <gtest/gtest.h>

#include <wx/init.h>
#include <wx/toplevel.h>

#include <filesystem>
#include <memory>

void pumpEvents()
{
	pumpTestEvents();
}

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
	return pumpTestEventsUntil(done, timeoutMs);
}

wxString collectTexts(wxWindow* window)
{
	wxString texts = window->GetLabel() + L"\n";
	for (wxWindow* child : window->GetChildren())
		texts += collectTexts(child);
	return texts;
}

DialogAnswer::DialogAnswer(const wxString& caption, int answer, bool click)
	: m_caption(caption), m_answer(answer), m_click(click)
{
	// ShowModal holds up the test's own code, but the dialog's nested event loop still delivers
	// timer events, so polling can answer it.
	m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Poll(); });
	m_timer.Start(40);
}

DialogAnswer::~DialogAnswer()
{
	m_timer.Stop();
}

void DialogAnswer::Poll()
{
	wxDialog* dialog = nullptr;
	for (wxWindow* w : wxTopLevelWindows)
	{
		wxDialog* d = dynamic_cast<wxDialog*>(w);
		if (d && d->IsModal() && d->IsShown() && d->GetTitle() == m_caption)
			dialog = d;
	}
	if (!dialog)
		return;
	// A change of pointer counts as a new dialog: the tries start again and the texts are read
	// before any answer.
	if (dialog != m_current)
	{
		m_current = dialog;
		m_tries = 0;
		++m_shown;
		m_texts = collectTexts(dialog);
	}
	wxWindow* button = dialog->FindWindow(m_answer);
	// A click that did not arrive is tried again; after a few tries the dialog is ended.
	if (m_click && button && m_tries++ < 12)
	{
		// Polls 1, 5 and 9 click, about 160 ms apart; the polls between give the click time to
		// arrive. The 13th falls through to EndModal.
		if (m_tries % 4 != 1)
			return;
		dialog->Raise();
		dialog->Update();
		clickWindowCentre(button);
		return;
	}
	dialog->EndModal(m_answer);
}

namespace
{
void destroyTopLevels()
{
	destroyTestTopLevels(2000);
}
}

FrameSandbox::FrameSandbox()
{
	static wxLogStderr* toStderr = nullptr;
	if (!toStderr)
	{
		toStderr = new wxLogStderr;
		delete wxLog::SetActiveTarget(toStderr);
	}
	appInitSettingsFolder(false);
}

FrameSandbox::~FrameSandbox()
{
	destroyTopLevels();
	appReleaseRecentIsoList();
}

MainFrame* openMainFrame()
{
	MainFrame* frame = new MainFrame(nullptr, L"Quarn");
	appGetApp()->SetMainFrameId(frame->GetId());
	frame->Show();
	pumpUntil([frame] { return frame->IsShownOnScreen(); }, 2000);
	return frame;
}

void closeMainFrame(MainFrame* frame)
{
	appGetApp()->SetMainFrameId(wxID_NONE);
	frame->DetachRecentIsoList();
	// Destroy only schedules a top-level window for deletion; the idle processing below carries it
	// out.
	frame->Destroy();
	pumpUntil([] {
		wxTheApp->ProcessIdle();
		return wxTopLevelWindows.empty();
	}, 2000);
}

namespace
{
std::unique_ptr<SysCpuProviderPack> cpuPack;
std::unique_ptr<TempFolder> machineFolder;
}

void setUpMachine(FrameSandbox&)
{
	if (mxcsrMask == 0)
	{
		hostCpu.Detect();
		hostCpu.ProbeMxcsrMask();
	}
	if (!machineFolder)
	{
		// Filled once: copy_file fails when the target already exists.
		machineFolder = std::make_unique<TempFolder>();
		std::filesystem::copy_file(QUARN_DEMO_ROM, machineFolder->File("demo.rom"));
		for (int kind = 0; kind < PluginKindCount; kind++)
		{
			const std::string name = std::string(pluginKinds[kind].shortname) + "standin.so";
			std::filesystem::copy_file(std::string(QUARN_STANDIN_DIR) + "/" + name, machineFolder->File(name));
		}
	}
	AppSettings& conf = appSettings();
	const wxString folder = wxString::FromUTF8(machineFolder->path.c_str());
	conf.Folders.Set(FolderId_Bios, folder, false);
	conf.Filenames.Bios = wxFileName(L"demo.rom");
	conf.Folders.Set(FolderId_Plugins, folder, false);
	for (auto& mcd : conf.Mcd)
		mcd.Enabled = false;
	for (auto& slot : sioOptions.Mcd)
		slot.Enabled = false;
	wxString paths[PluginKindCount];
	for (int kind = 0; kind < PluginKindCount; kind++)
	{
		paths[kind] = folder + L"/" + pluginKinds[kind].shortname + L"standin.so";
		conf.Filenames.Plugins[kind] = wxFileName(paths[kind]);
	}
	conf.CdvdSource = CdvdSetting_NoDisc;
	if (!ThePluginManager.AllLoaded())
		ThePluginManager.Load(paths);
	if (!cpuPack)
		cpuPack = std::make_unique<SysCpuProviderPack>();
	ConsoleLogEEout.Enabled = true;
}

void shutDownMachine()
{
	SysExecutorWorker& executor = appGetApp()->GetExecutor();
	// The cancel goes through the executor, and the wait that follows pumps events for up to 5 s
	// until no machine is active.
	executor.ProcessMethodSync([] { appCoreThread().Cancel(); });
	pumpUntil([] { return !TheCoreThread.IsMachineActive(); }, 5000);
	pumpEvents();
}

void tearDownMachine()
{
	// The providers exist only after setUpMachine. The machine stops before its plugins are
	// unloaded, and their folder goes last.
	if (cpuPack)
	{
		shutDownMachine();
		ThePluginManager.UnloadAll();
		cpuPack.reset();
	}
	machineFolder.reset();
	ConsoleLogEEout.Enabled = false;
}

int demoLines(const ConsoleCapture& capture)
{
	const std::string text = capture.RawText();
	int n = 0;
	for (size_t at = text.find("Quarn demo:"); at != std::string::npos; at = text.find("Quarn demo:", at + 1))
		n++;
	return n;
}
