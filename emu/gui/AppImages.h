// The front end's pictures: our own artwork, drawn in code and kept as encoded PNG or JPEG data
// that is decoded on first use; the shared resource record of the application (settings icon
// list, icon bundle, background logo) and the theme look-up that may replace a picture by a file.
#pragma once

#include <wx/bitmap.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/imaglist.h>

#include <cstdint>
#include <memory>
#include <vector>

class wxListbook;

// The pictures, in the order of their table.
enum ArtworkId
{
	Artwork_BackgroundLogo = 0,
	Artwork_AppIcon32,
	Artwork_AppIcon64,
	Artwork_AppIcon16,
	Artwork_ConfigPaths,
	Artwork_ConfigPlugins,
	Artwork_ConfigGamefixes,
	Artwork_ConfigSpeedhacks,
	Artwork_ConfigMemoryCard,
	Artwork_ConfigVideo,
	Artwork_ConfigCpu,
	Artwork_ConfigAppearance,
	Artwork_AboutPicture,
	Artwork_ScreenshotIcon,
	Artwork_Count
};

struct ArtworkInfo
{
	const wchar_t* Name;  // the theme file name ("BackgroundLogo", "ConfigIcon_Paths", ...)
	wxBitmapType Format;  // wxBITMAP_TYPE_PNG (15) or wxBITMAP_TYPE_JPEG (17)
	int Width, Height;    // the stored size
};
const ArtworkInfo& artworkInfo(ArtworkId id);
// The picture's encoded bytes in its format (made once, on first request; GUI thread).
const std::vector<uint8_t>& artworkBytes(ArtworkId id);

// One built-in picture: its encoded bytes are decoded on first use, at the requested size when
// both dimensions are set (wxDefaultSize keeps the stored size).
class EmbeddedImage
{
public:
	explicit EmbeddedImage(ArtworkId id, const wxSize& requested = wxDefaultSize) : m_id(id), m_requested(requested) {}
	virtual ~EmbeddedImage() = default;

	virtual const wxImage& Get();
	// The kept image rescaled in place to the size; a copy of it.
	virtual wxImage Resample(int width, int height);
	// A copy at the size; the kept image stays as it is.
	virtual wxImage Rescale(int width, int height);
	wxIcon GetIcon();

	ArtworkId GetId() const { return m_id; }

protected:
	ArtworkId m_id;
	wxSize m_requested;
	wxImage m_image;
};

// The image list indices of the settings icons (-1 until the list is built).
struct AppImageIds
{
	int Paths = -1, Plugins = -1, Speedhacks = -1, Gamefixes = -1, MemoryCard = -1, Video = -1, Cpu = -1,
		Appearance = -1;
	// Further pictures' indices; nothing sets them yet.
	int Extra[5] = {-1, -1, -1, -1, -1};
};

// The application's shared pictures (QuarnApp::GetResources); freed with the GUI resources.
struct AppResources
{
	AppImageIds ImageIds;
	std::unique_ptr<wxImageList> ConfigImages;
	std::unique_ptr<wxImageList> ToolbarImages;  // never made yet
	std::unique_ptr<wxIconBundle> IconBundle;
	std::unique_ptr<wxBitmap> Bitmap_Logo;
};

// The theme's picture of that name ("png", "jpg", then "bmp" beside the theme file name), or the
// built-in picture when no theme is in use or no file loads.
wxImage& LoadImageAny(wxImage& dest, bool useTheme, wxFileName& themeFile, const wxString& name, EmbeddedImage& img);
// Whether "DeskTheme" selects a theme ("default" does not).
bool appThemeInUse();
// The file name whose folder holds the theme's pictures: the folder named after "DeskTheme" in
// the themes folder.
wxFileName appThemeFileName();
// The theme's archive (a ".zip" named after the theme in the themes folder).
wxFileName appThemeArchive();

// The page icons' spacing of a list book of the width and page count: width / pages - 4 across
// (unsigned, low 16 bits) and "Listbook_ImageSize" + 32 down. False without pages.
bool listbookIconSpacing(unsigned width, unsigned pages, int imageSize, wxSize& spacing);
// GTK's list book spaces its icons itself: the spacing is computed but there is nothing to send.
void listbookSetIconSpacing(wxListbook* book, int width);

// Drops the shared pictures (part of QuarnApp::ReleaseGuiResources).
void appReleaseResources();
