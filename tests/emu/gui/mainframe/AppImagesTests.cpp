// The front end's pictures: every built-in picture in its format and size and not blank, the
// theme look-up order and its fall-backs, the settings icon list and the icon spacing.
#include "MainFrameTestSupport.h"

#include "gui/AppImages.h"
#include "gui/SettingsDialogs.h"

#include <gtest/gtest.h>

#include <wx/listbook.h>

#include <cstring>
#include <fstream>
#include <filesystem>
#include <set>

namespace
{
// Not blank: more than one colour (with its opacity), and between 2 % and 98 % of the pixels
// visible and not all of one colour.
bool drawn(const wxImage& image)
{
	std::set<uint32_t> colours;
	const unsigned char* rgb = image.GetData();
	// Without an alpha plane every pixel counts as opaque, so the visible-share test is skipped
	// for such pictures.
	const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
	const int n = image.GetWidth() * image.GetHeight();
	int visible = 0;
	for (int i = 0; i < n; i++)
	{
		const uint32_t a = alpha ? alpha[i] : 255;
		visible += a > 0;
		// Opacity fills the top byte of the key, so a transparent pixel counts as a colour of its
		// own. That is why the limit below is three: the transparent background plus two visible
		// colours.
		colours.insert(uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2] | a << 24);
	}
	// For a 32 x 32 icon n is 1024 and n / 50 is 20, so 21 to 1003 visible pixels pass.
	const bool coverage = !alpha || (visible > n / 50 && visible < n - n / 50);
	return colours.size() >= 3 && coverage;
}

class ArtworkTest : public ::testing::TestWithParam<int>
{
};

TEST_P(ArtworkTest, DecodesAtItsStoredSizeFromItsOwnFormatAndIsNotBlank)
{
	const ArtworkId id = ArtworkId(GetParam());
	const ArtworkInfo& info = artworkInfo(id);
	const std::vector<uint8_t>& bytes = artworkBytes(id);
	// Stops the test before the signature checks read the first bytes.
	ASSERT_GT(bytes.size(), 8u);
	if (info.Format == wxBITMAP_TYPE_PNG)
		EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG", 4), 0);
	else
		EXPECT_EQ(std::memcmp(bytes.data(), "\xFF\xD8\xFF", 3), 0);
	EmbeddedImage image(id);
	const wxImage& decoded = image.Get();
	// The checks below need pixel data, so a failed decode ends the test here.
	ASSERT_TRUE(decoded.IsOk());
	EXPECT_EQ(decoded.GetWidth(), info.Width);
	EXPECT_EQ(decoded.GetHeight(), info.Height);
	EXPECT_TRUE(drawn(decoded)) << info.Name;
}
// The range excludes its end: Artwork_Count is the number of pictures, not a picture.
INSTANTIATE_TEST_SUITE_P(All, ArtworkTest, ::testing::Range(0, int(Artwork_Count)));

TEST(EmbeddedImage, RequestedSizeResampleAndRescale)
{
	EmbeddedImage icon(Artwork_ConfigVideo, wxSize(32, 32));
	EXPECT_EQ(icon.Get().GetSize(), wxSize(32, 32));
	// Rescale leaves the kept image alone; Resample changes it.
	EXPECT_EQ(icon.Rescale(20, 10).GetSize(), wxSize(20, 10));
	EXPECT_EQ(icon.Get().GetSize(), wxSize(32, 32));
	EXPECT_EQ(icon.Resample(48, 48).GetSize(), wxSize(48, 48));
	EXPECT_EQ(icon.Get().GetSize(), wxSize(48, 48));
	EXPECT_TRUE(EmbeddedImage(Artwork_AppIcon16).GetIcon().IsOk());
}

class ThemeFixture : public ::testing::Test
{
protected:
	FrameSandbox sandbox;
	std::string themeDir;

	void SetUp() override
	{
		// The theme is looked up as a folder below ThemesFolder, so the folder made here must bear
		// the name in DeskTheme.
		ThemesFolder = wxDirName(wxString::FromUTF8(sandbox.files.path.c_str()));
		appSettings().DeskTheme = L"mine";
		themeDir = sandbox.files.File("mine");
		std::filesystem::create_directories(themeDir);
	}
	// Pictures loaded under one test's theme must not be handed to the next test.
	void TearDown() override { appReleaseResources(); }

	// The fill is a single colour, so tests recognise the picture by its size, which must differ
	// from the built-in one. A failed ASSERT leaves only this helper; the test goes on.
	void WritePicture(const std::string& name, int w, int h, wxBitmapType type)
	{
		wxImage image(w, h);
		image.SetRGB(wxRect(0, 0, w, h), 10, 200, 30);
		ASSERT_TRUE(image.SaveFile(wxString::FromUTF8((themeDir + "/" + name).c_str()), type));
	}
};

TEST_F(ThemeFixture, AJpegOfTheThemeIsUsedAtItsOwnSizeAfterAPngThatDoesNotLoad)
{
	WritePicture("ConfigIcon_Cpu.jpg", 40, 20, wxBITMAP_TYPE_JPEG);
	// The temporary stream closes at the end of the statement, so the text is on disk before the
	// look-up.
	std::ofstream(themeDir + "/ConfigIcon_Cpu.png") << "not a picture";
	wxFileName themeFile = appThemeFileName();
	EmbeddedImage builtIn(Artwork_ConfigCpu, wxSize(32, 32));
	wxImage image;
	LoadImageAny(image, appThemeInUse(), themeFile, L"ConfigIcon_Cpu", builtIn);
	EXPECT_EQ(image.GetSize(), wxSize(40, 20));

	// A picture the theme lacks comes from the built-in data at the requested size.
	EmbeddedImage paths(Artwork_ConfigPaths, wxSize(32, 32));
	// The image still holds the 40 x 20 JPEG, so 32 x 32 proves it was replaced.
	LoadImageAny(image, true, themeFile, L"ConfigIcon_Paths", paths);
	EXPECT_EQ(image.GetSize(), wxSize(32, 32));
}

TEST_F(ThemeFixture, TheDefaultThemeUsesOnlyTheBuiltInPictures)
{
	WritePicture("BackgroundLogo.png", 50, 50, wxBITMAP_TYPE_PNG);
	appSettings().DeskTheme = L"default";
	EXPECT_FALSE(appThemeInUse());
	EXPECT_EQ(appGetApp()->GetLogoBitmap().GetSize(), wxSize(380, 180));
	// Without this release the second look-up could return the logo already loaded for the default
	// theme.
	appReleaseResources();
	appSettings().DeskTheme = L"mine";
	EXPECT_EQ(appGetApp()->GetLogoBitmap().GetSize(), wxSize(50, 50));
}

TEST_F(ThemeFixture, AThemeArchiveFallsBackToTheBuiltInLogoWithAWarning)
{
	WritePicture("BackgroundLogo.png", 50, 50, wxBITMAP_TYPE_PNG);
	// The folder "mine" with a usable logo exists as well, so the built-in size below shows that
	// the archive takes precedence over it.
	std::ofstream(sandbox.files.File("mine.zip")) << "PK";
	ConsoleCapture capture;
	EXPECT_EQ(appGetApp()->GetLogoBitmap().GetSize(), wxSize(380, 180));
	EXPECT_NE(capture.Text().find("Loading themes from zipfile is not supported yet."), std::string::npos);
}

TEST_F(ThemeFixture, TheSettingsIconListHoldsTheEightIconsInItsOrder)
{
	appSettings().DeskTheme = L"default";
	// Set before the list is first requested, because its icons are made at this size.
	appSettings().Listbook_ImageSize = 24;
	wxImageList& list = appGetApp()->GetConfigIconList();
	EXPECT_EQ(list.GetImageCount(), 8);
	EXPECT_EQ(list.GetSize(), wxSize(24, 24));
	const AppImageIds& ids = appGetApp()->GetResources().ImageIds;
	EXPECT_EQ(ids.Paths, 0);
	EXPECT_EQ(ids.Plugins, 1);
	EXPECT_EQ(ids.Gamefixes, 2);
	EXPECT_EQ(ids.Speedhacks, 3);
	EXPECT_EQ(ids.Appearance, 7);
	// The list positions must stay equal to the enum values.
	EXPECT_EQ(ids.Gamefixes, int(ConfigIcon_Gamefixes));
	EXPECT_EQ(ids.Speedhacks, int(ConfigIcon_Speedhacks));
	EXPECT_EQ(&appConfigIconList(), &list);
	EXPECT_EQ(appGetApp()->GetIconBundle().GetIconCount(), 3u);
}

TEST(ListbookSpacing, FourPagesInFourHundredPixels)
{
	wxSize spacing;
	ASSERT_TRUE(listbookIconSpacing(400, 4, 32, spacing));
	// The width is each page's share less 4: 400 / 4 - 4 = 96.
	EXPECT_EQ(spacing, wxSize(96, 64));
	// No pages gives false instead of a division by zero.
	EXPECT_FALSE(listbookIconSpacing(400, 0, 32, spacing));
	// Unsigned and 16 bits wide: a width below the pages' share wraps.
	ASSERT_TRUE(listbookIconSpacing(2, 1, 32, spacing));
	// 2 / 1 - 4 is -2, which reads as 65534 in 16 unsigned bits.
	EXPECT_EQ(spacing.x, 0xFFFE);
}
} // namespace
