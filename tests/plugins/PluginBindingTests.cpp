// Binding one library: the exports each stand-in has, the refusals with their texts, the probe.
#include "StandInSupport.h"

#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/Process.h"

#include <set>
#include <sstream>

#include <sys/stat.h>

using namespace PluginTest;

namespace
{
// Exports a library of the kind must have: init, close, shutdown and every one without fallback.
#define QN_TEST_REQUIRED_Common(name) #name,
#define QN_TEST_REQUIRED_Req(name) #name,
#define QN_TEST_REQUIRED_Fb(name)
#define QN_TEST_REQUIRED_Opt(name)
#define QN_TEST_REQUIRED(need, result, name, params) QN_TEST_REQUIRED_##need(name)

const std::vector<std::vector<std::string>> requiredExports = {
	{QN_GS_EXPORTS(QN_TEST_REQUIRED)},
	{QN_PAD_EXPORTS(QN_TEST_REQUIRED)},
	{QN_SPU2_EXPORTS(QN_TEST_REQUIRED)},
	{QN_CDVD_EXPORTS(QN_TEST_REQUIRED)},
	{QN_USB_EXPORTS(QN_TEST_REQUIRED)},
	{QN_FW_EXPORTS(QN_TEST_REQUIRED)},
	{QN_DEV9_EXPORTS(QN_TEST_REQUIRED)},
};

std::set<std::string> definedDynamicSymbols(const std::string& path)
{
	std::istringstream out(commandOutput("nm -D --defined-only " + shellQuote(path)));
	std::set<std::string> names;
	for (std::string line; std::getline(out, line);)
	{
		const size_t space = line.rfind(' ');
		if (space != std::string::npos)
			names.insert(line.substr(space + 1));
	}
	return names;
}

class StandInExports : public ::testing::TestWithParam<int32_t>
{
};

TEST_P(StandInExports, ExportsEveryRequiredName)
{
	const int32_t kind = GetParam();
	const std::set<std::string> names = definedDynamicSymbols(standInPath(kind));
	ASSERT_FALSE(names.empty()) << standInPath(kind);
	for (const char* identity : {"PS2EgetLibType", "PS2EgetLibName", "PS2EgetLibVersion2"})
		EXPECT_TRUE(names.count(identity)) << identity;
	const std::string configure = std::string(pluginShortName(kind)) + "configure";
	for (const std::string& name : requiredExports[kind])
	{
		// A library without settings of its own exports no configure (the stand-ins): the
		// binder puts its fallback in, and the front end offers no settings dialog.
		if (name == configure)
		{
			EXPECT_FALSE(names.count(name)) << name;
			continue;
		}
		EXPECT_TRUE(names.count(name)) << pluginShortName(kind) << " stand-in lacks " << name;
	}
	// Built with hidden visibility: nothing but interface names (and the C++ runtime's weak
	// template copies) is exported; a library linked against others also shows the linker's
	// section bounds.
	const std::set<std::string> linkerBounds = {"__bss_start", "_edata", "_end"};
	for (const std::string& name : names)
		EXPECT_TRUE(name.rfind(pluginShortName(kind), 0) == 0 || name.rfind("PS2E", 0) == 0 || name.rfind("_Z", 0) == 0
			|| linkerBounds.count(name))
			<< name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, StandInExports, ::testing::Range(0, int32_t(PluginKindCount)));

TEST(PluginRecord, BindsAStandInWithItsNameAndVersion)
{
	ConsoleCapture capture;
	PluginRecord record(PluginGS, wx(standInPath(PluginGS)));
	EXPECT_EQ(record.GetName(), L"Quarn GS stand-in (test equipment, no window: frame snapshots only)");
	// Version word minor 1, major 0, patch 0: "%d.%d.%d" of bits 8-15, 0-7 and 24-31.
	EXPECT_EQ(record.GetVersion(), L"0.1.0");
}

struct Refusal
{
	const char* label;
	int32_t kind;
	std::string path;
	std::wstring diagnostic;  // before "\n\n" and the path
};

class BindingRefusals : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(BindingRefusals, ThrowsTheLoadErrorWithThePartsText)
{
	ConsoleCapture capture;
	const Refusal& r = GetParam();
	try
	{
		PluginRecord record(r.kind, wx(r.path));
		FAIL() << "bound " << r.path;
	}
	catch (const Exception::PluginLoadError& ex)
	{
		EXPECT_EQ(ex.PluginId, r.kind);
		EXPECT_EQ(ex.DiagnosticText(), wxString(r.diagnostic) + L"\n\n" + wx(r.path));
	}
}

INSTANTIATE_TEST_SUITE_P(Texts, BindingRefusals,
	::testing::Values(
		Refusal{"NoVsync", PluginGS, variantPath("GSnovsync"), L"\nGS plugin init error; Method binding failed: GSvsync\n"},
		// Neither GSreadFIFO2 nor GSreadFIFO: the fallback would have nothing to call.
		Refusal{"NoReadFifo", PluginGS, variantPath("GSnoreadfifo"), L"\nGS plugin init error; Method binding failed: GSreadFIFO2\n"},
		Refusal{"Missing", PluginGS, "/nonexistent/GS.so", L"The configured GS plugin file was not found"},
		// The PAD stand-in bound as a GS library lacks the GS exports.
		Refusal{"OtherKind", PluginGS, standInPath(PluginPAD), L"\nMethod binding failure on: GSinit\n"},
		// zlib has none of the identity exports.
		Refusal{"NoIdentity", PluginUSB, "/lib/i386-linux-gnu/libz.so.1",
			L"USB plugin init failed: Method binding failure on GetLibName or GetLibVersion2."}),
	[](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

TEST(PluginRecord, EmptyPathIsAnInitError)
{
	try
	{
		PluginRecord record(PluginPAD, wxString());
		FAIL();
	}
	catch (const Exception::PluginInitError& ex)
	{
		EXPECT_EQ(ex.DiagnosticText(), L"Empty plugin filename");
		// The placeholder of an unset choice is never shown as a file.
		EXPECT_EQ(ex.DisplayText(), L"No PAD plugin is configured: choose one in Config > Plugin/BIOS Selector.");
	}
}

TEST(PluginRecord, FileThatIsNoLibraryIsRefused)
{
	TempFolder temp;
	const std::string path = temp.File("GS.so");
	ASSERT_TRUE(writeFileBytes(path, {'n', 'o', 't', ' ', 'E', 'L', 'F'}));
	try
	{
		PluginRecord record(PluginGS, wx(path));
		FAIL();
	}
	catch (const Exception::PluginLoadError& ex)
	{
		EXPECT_EQ(ex.DiagnosticText(), L"The configured GS plugin file is not a valid dynamic library\n\n" + wx(path));
	}
}

TEST(PluginProbe, ReadsTypesAndChecksTheApiVersion)
{
	ConsoleCapture capture;
	PluginProbe gs(wx(standInPath(PluginGS)));
	EXPECT_EQ(gs.GetTypes(), PluginTypeGS);
	EXPECT_EQ(gs.GetName(), L"Quarn GS stand-in (test equipment, no window: frame snapshots only)");
	EXPECT_TRUE(gs.CheckVersion(PluginGS));
	// Lacking the kind's type bit: rejected without a warning.
	EXPECT_FALSE(gs.CheckVersion(PluginPAD));
	EXPECT_TRUE(capture.Text().find("Version") == std::string::npos);

	PluginProbe wrong(wx(variantPath("GSwrongapi")));
	EXPECT_FALSE(wrong.CheckVersion(PluginGS));
	EXPECT_NE(capture.Text().find("GS Plugin " + variantPath("GSwrongapi") + ":  Version 5 != 6"), std::string::npos)
		<< capture.Text();
	// Binding does not look at the API version.
	PluginRecord bound(PluginGS, wx(variantPath("GSwrongapi")));
}

TEST(PluginProbe, RefusesWhatIsNotAPlugin)
{
	EXPECT_THROW(PluginProbe("/lib/i386-linux-gnu/libz.so.1"), Exception::NotEnumerablePlugin);
	EXPECT_THROW(PluginProbe("/nonexistent.so"), Exception::BadStream);
}

// Files that must never reach the dynamic loader: a library cut after its program headers (its
// segments are not there), a folder and a FIFO named like libraries. Binding and the selector's
// probe refuse them by name; a file cut inside its last segment's file bytes is refused too.
TEST(PluginFileCheck, CutLibrariesFoldersAndFifosNeverReachTheLoader)
{
	TempFolder temp;
	const std::vector<uint8_t> good = readFileBytes(standInPath(PluginPAD));
	ASSERT_GT(good.size(), 8000u);
	const std::string cut = temp.File("cut.so"), cutLate = temp.File("cutlate.so");
	ASSERT_TRUE(writeFileBytes(cut, std::vector<uint8_t>(good.begin(), good.begin() + 4000)));
	// One byte short of the end of the PT_LOAD segment that ends last in the file (readelf's view).
	std::istringstream segments(
		commandOutput("readelf -lW " + shellQuote(standInPath(PluginPAD)) + " | awk '$1 == \"LOAD\" { print $2, $5 }'"));
	size_t loadEnd = 0;
	for (std::string offset, fileSize; segments >> offset >> fileSize;)
		loadEnd = std::max<size_t>(loadEnd, std::stoul(offset, nullptr, 16) + std::stoul(fileSize, nullptr, 16));
	ASSERT_GT(loadEnd, 4000u);
	ASSERT_LE(loadEnd, good.size());
	ASSERT_TRUE(writeFileBytes(cutLate, std::vector<uint8_t>(good.begin(), good.begin() + long(loadEnd) - 1)));
	const std::string folder = temp.File("folder.so"), fifo = temp.File("fifo.so");
	ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

	struct Case
	{
		std::string path;
		PluginFileCheck check;
		const wchar_t* diagnostic; // of the binding, before "\n\n" and the path
	};
	const Case cases[] = {
		{standInPath(PluginPAD), PluginFileCheck::Ok, nullptr},
		{cut, PluginFileCheck::Truncated, L"The configured PAD plugin file is cut short: its segments reach past its end"},
		{cutLate, PluginFileCheck::Truncated, L"The configured PAD plugin file is cut short: its segments reach past its end"},
		{folder, PluginFileCheck::NotRegular, L"The configured PAD plugin file is not a regular file"},
		{fifo, PluginFileCheck::NotRegular, L"The configured PAD plugin file is not a regular file"},
		{temp.File("none.so"), PluginFileCheck::Missing, L"The configured PAD plugin file was not found"},
	};
	ConsoleCapture capture;
	for (const Case& c : cases)
	{
		EXPECT_EQ(pluginCheckFile(wx(c.path)), c.check) << c.path;
		if (!c.diagnostic)
			continue;
		try
		{
			PluginRecord record(PluginPAD, wx(c.path));
			ADD_FAILURE() << "bound " << c.path;
		}
		catch (const Exception::PluginLoadError& ex)
		{
			EXPECT_EQ(ex.DiagnosticText(), wxString(c.diagnostic) + L"\n\n" + wx(c.path));
		}
		EXPECT_THROW(PluginProbe(wx(c.path)), Exception::BadStream) << c.path;
	}
}
}
