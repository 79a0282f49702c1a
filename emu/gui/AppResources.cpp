// The application's shared resource record: the settings icon list, the logo and the icon
// bundle, made on first use.
#include "gui/App.h"
#include "gui/AppConfig.h"
#include "gui/AppImages.h"

#include "Utilities/Console.h"

namespace
{
// Builds the GUI's pictures on demand and hands out references to the stored copies. GetResources
// makes the shared record under the resource mutex; the three picture getters go through it,
// return a member that is already filled, and otherwise fill it first. The icon list and the logo
// take the current theme into account, while the icon bundle uses embedded artwork only.
// appReleaseResources drops the record with everything in it.
std::unique_ptr<AppResources> resources;
}

// --- The shared resource record ------------------------------------------------------------------

AppResources& QuarnApp::GetResources()
{
	Threading::ScopedMutexLock lock(m_mtx_Resources);
	if (!resources)
		resources = std::make_unique<AppResources>();
	return *resources;
}

// References handed out by the getters die here, so their users must be finished first; a later
// getter call builds a new record.
void appReleaseResources()
{
	resources.reset();
}

wxImageList& QuarnApp::GetConfigIconList()
{
	AppResources& res = GetResources();
	// Size and theme count only when the list is built: a later change of either shows up only
	// once the record has been released.
	if (res.ConfigImages)
		return *res.ConfigImages;
	// 32 by 32 by default; the list holds pictures of the size the icons are scaled to.
	const int size = appHasSettings() && appSettings().Listbook_ImageSize > 0 ? appSettings().Listbook_ImageSize : 32;
	res.ConfigImages = std::make_unique<wxImageList>(size, size, true, 1);
	const bool useTheme = appThemeInUse();
	wxFileName themeFile = appThemeFileName();
	struct Entry
	{
		ArtworkId Art;
		int AppImageIds::*Slot;
	};
	static const Entry order[] = {
		{Artwork_ConfigPaths, &AppImageIds::Paths},
		{Artwork_ConfigPlugins, &AppImageIds::Plugins},
		{Artwork_ConfigGamefixes, &AppImageIds::Gamefixes},
		{Artwork_ConfigSpeedhacks, &AppImageIds::Speedhacks},
		{Artwork_ConfigMemoryCard, &AppImageIds::MemoryCard},
		{Artwork_ConfigVideo, &AppImageIds::Video},
		{Artwork_ConfigCpu, &AppImageIds::Cpu},
		{Artwork_ConfigAppearance, &AppImageIds::Appearance},
	};
	for (const Entry& e : order)
	{
		EmbeddedImage art(e.Art, wxSize(size, size));
		wxImage image;
		LoadImageAny(image, useTheme, themeFile, artworkInfo(e.Art).Name, art);
		// The list holds one size only: a theme's picture of another size is fitted to it.
		if (image.GetWidth() != size || image.GetHeight() != size)
			image.Rescale(size, size, wxIMAGE_QUALITY_HIGH);
		// Add returns the picture's index in the list, and the member pointer puts it into the
		// AppImageIds field named beside the artwork.
		res.ImageIds.*e.Slot = res.ConfigImages->Add(wxBitmap(image));
	}
	return *res.ConfigImages;
}

const wxBitmap& QuarnApp::GetLogoBitmap()
{
	AppResources& res = GetResources();
	if (res.Bitmap_Logo)
		return *res.Bitmap_Logo;
	bool useTheme = appThemeInUse();
	wxFileName themeFile = appThemeFileName();
	if (useTheme && appThemeArchive().FileExists())
	{
		Console.PrintWarning("%s",
			wxGetTranslation(L"Loading themes from zipfile is not supported yet.\nFalling back on default theme.").utf8_str().data());
		// Only this local flag changes, so the theme setting itself stays as it is.
		useTheme = false;
	}
	EmbeddedImage logo(Artwork_BackgroundLogo);
	wxImage image;
	LoadImageAny(image, useTheme, themeFile, L"BackgroundLogo", logo);
	res.Bitmap_Logo = std::make_unique<wxBitmap>(image);
	return *res.Bitmap_Logo;
}

const wxIconBundle& QuarnApp::GetIconBundle()
{
	AppResources& res = GetResources();
	if (res.IconBundle)
		return *res.IconBundle;
	res.IconBundle = std::make_unique<wxIconBundle>();
	for (ArtworkId id : {Artwork_AppIcon32, Artwork_AppIcon64, Artwork_AppIcon16})
		res.IconBundle->AddIcon(EmbeddedImage(id).GetIcon());
	return *res.IconBundle;
}
