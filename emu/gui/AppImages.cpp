// The front end's pictures: our own artwork drawn in code, encoded, and decoded on first use.
#include "gui/AppImages.h"
#include "gui/AppConfig.h"


#include <wx/dcmemory.h>
#include <wx/listbook.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
// Paints the front end's built-in pictures from simple shapes, encodes them, and decodes the bytes
// again when a picture is wanted. A request runs from EmbeddedImage::Get to artworkBytes, which
// has drawArtwork paint a Canvas of the size given in this table and keeps the encoded result for
// later requests. The table is indexed by ArtworkId, so its rows must stay in the order of that
// enum. LoadImageAny tries a theme's file first and falls back to the built-in picture. The caches
// are filled without a lock.
const ArtworkInfo artworkTable[Artwork_Count] = {
	{L"BackgroundLogo", wxBITMAP_TYPE_PNG, 380, 180},
	{L"AppIcon32", wxBITMAP_TYPE_PNG, 32, 32},
	{L"AppIcon64", wxBITMAP_TYPE_PNG, 64, 64},
	{L"AppIcon16", wxBITMAP_TYPE_PNG, 16, 16},
	{L"ConfigIcon_Paths", wxBITMAP_TYPE_PNG, 128, 128},
	{L"ConfigIcon_Plugins", wxBITMAP_TYPE_PNG, 128, 128},
	{L"ConfigIcon_Gamefixes", wxBITMAP_TYPE_PNG, 128, 128},
	{L"ConfigIcon_Speedhacks", wxBITMAP_TYPE_PNG, 106, 106},
	{L"ConfigIcon_MemoryCard", wxBITMAP_TYPE_PNG, 128, 128},
	{L"ConfigIcon_Video", wxBITMAP_TYPE_PNG, 256, 256},
	{L"ConfigIcon_Cpu", wxBITMAP_TYPE_PNG, 256, 256},
	{L"ConfigIcon_Appearance", wxBITMAP_TYPE_PNG, 128, 128},
	{L"AboutPicture", wxBITMAP_TYPE_JPEG, 380, 180},
	{L"ScreenshotIcon", wxBITMAP_TYPE_PNG, 24, 18},
};

struct Rgb
{
	uint8_t r, g, b;
};

// A picture drawn in units of its height (0..1 down, 0..width/height across, so circles stay
// round), each shape covering the pixels it holds with 4 x 4 samples so that edges are smooth at
// every size.
class Canvas
{
public:
	Canvas(int w, int h) : m_image(w, h)
	{
		// InitAlpha makes the picture opaque, so the fill with 0 is what gives a transparent
		// start.
		m_image.InitAlpha();
		std::fill_n(m_image.GetAlpha(), size_t(w) * h, 0);
	}

	// Blends one colour over the picture, shape by shape, so later shapes cover earlier ones. The
	// opacity must be above 0: with 0 on a transparent pixel the division by the resulting alpha
	// would be 0 / 0.
	void Shape(const std::function<bool(double, double)>& inside, Rgb c, double opacity = 1.0)
	{
		const int w = m_image.GetWidth(), h = m_image.GetHeight();
		unsigned char* rgb = m_image.GetData();
		unsigned char* alpha = m_image.GetAlpha();
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++)
			{
				int hits = 0;
				// The samples lie at 1/8, 3/8, 5/8 and 7/8 of the pixel; both axes are divided by
				// the height, which keeps the units square.
				for (int sy = 0; sy < 4; sy++)
					for (int sx = 0; sx < 4; sx++)
						hits += inside((x + (sx + 0.5) / 4) / h, (y + (sy + 0.5) / 4) / h);
				if (!hits)
					continue;
				// With 8 of 16 samples hit at opacity 1, a is 0.5: over a transparent pixel the
				// colour is taken whole and alpha becomes 128, over an opaque one the two colours
				// are averaged and alpha stays 255.
				const double a = opacity * hits / 16.0;
				const size_t i = size_t(y) * w + x;
				const double under = alpha[i] / 255.0;
				const double out = a + under * (1 - a);
				// Colours are stored without being multiplied by alpha, so the old colour is
				// weighted by its own alpha and the sum is divided by the resulting one.
				auto mix = [&](unsigned char& dst, uint8_t src) {
					dst = uint8_t(std::lround((src * a + dst * under * (1 - a)) / out));
				};
				mix(rgb[i * 3], c.r);
				mix(rgb[i * 3 + 1], c.g);
				mix(rgb[i * 3 + 2], c.b);
				alpha[i] = uint8_t(std::lround(out * 255));
			}
	}

	void Rect(double x0, double y0, double x1, double y1, Rgb c)
	{
		// The right and bottom edges are excluded, so two rectangles sharing an edge never both
		// claim a sample.
		Shape([=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; }, c);
	}
	void RoundRect(double x0, double y0, double x1, double y1, double r, Rgb c)
	{
		Shape([=](double x, double y) {
			if (x < x0 || x >= x1 || y < y0 || y >= y1)
				return false;
			// The distance by which the point lies outside the rectangle shrunk by r, 0 within it;
			// only near a corner are both nonzero. In the application icon (edge 0.03, r 0.2) the
			// point (0.05, 0.05) gives 0.18 twice, and 0.0648 exceeds 0.04, so it is cut off.
			const double dx = std::max({x0 + r - x, 0.0, x - (x1 - r)}), dy = std::max({y0 + r - y, 0.0, y - (y1 - r)});
			return dx * dx + dy * dy <= r * r;
		}, c);
	}
	void Ring(double cx, double cy, double r0, double r1, Rgb c)
	{
		Shape([=](double x, double y) {
			const double d = std::hypot(x - cx, y - cy);
			return d >= r0 && d < r1;
		}, c);
	}
	// An inner radius of -1 is passed by every distance, so the ring has no hole.
	void Disc(double cx, double cy, double r, Rgb c) { Ring(cx, cy, -1, r, c); }
	// A stroke of the width from (ax, ay) to (bx, by) with round ends.
	void Line(double ax, double ay, double bx, double by, double width, Rgb c)
	{
		Shape([=](double x, double y) {
			const double vx = bx - ax, vy = by - ay;
			// The nearest point of the stroke as a fraction of its length; clamping it to 0..1 is
			// what rounds the ends. The two end points must differ, or this divides by zero.
			const double t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
			return std::hypot(x - ax - t * vx, y - ay - t * vy) <= width / 2;
		}, c);
	}
	// Overwrites the whole picture and makes it opaque, so it has to come before any shape.
	void VerticalGradient(Rgb top, Rgb bottom)
	{
		const int w = m_image.GetWidth(), h = m_image.GetHeight();
		for (int y = 0; y < h; y++)
		{
			// Runs from 0 in the top row to 1 in the bottom row; a picture one row high takes the
			// top colour instead of dividing by zero.
			const double t = h > 1 ? double(y) / (h - 1) : 0;
			const Rgb c{uint8_t(top.r + (bottom.r - top.r) * t), uint8_t(top.g + (bottom.g - top.g) * t),
				uint8_t(top.b + (bottom.b - top.b) * t)};
			m_image.SetRGB(wxRect(0, y, w, 1), c.r, c.g, c.b);
		}
		std::fill_n(m_image.GetAlpha(), size_t(w) * h, 255);
	}

	wxImage& Image() { return m_image; }

private:
	wxImage m_image;
};

const Rgb white{255, 255, 255};
const Rgb ink{34, 40, 58};

// The emblem: a ring with a tail, the letter Q of the name.
void drawEmblem(Canvas& c, double cx, double cy, double r, Rgb colour)
{
	c.Ring(cx, cy, r * 0.62, r, colour);
	// The tail starts inside the ring's hole, about 0.49 r from the centre, and ends outside it at
	// about 1.48 r, so it crosses the whole band.
	c.Line(cx + r * 0.35, cy + r * 0.35, cx + r * 1.05, cy + r * 1.05, r * 0.34, colour);
}

void drawAppIcon(Canvas& c)
{
	c.RoundRect(0.03, 0.03, 0.97, 0.97, 0.2, Rgb{40, 70, 150});
	drawEmblem(c, 0.46, 0.46, 0.3, white);
}

// A banner: gradient, emblem, the name and a line below it.
void drawBanner(Canvas& c, Rgb top, Rgb bottom, const wxString& subtitle)
{
	c.VerticalGradient(top, bottom);
	// The right edge in canvas units: 380 x 180 gives about 2.11, so horizontal positions are
	// fractions multiplied by this.
	const double aspect = double(c.Image().GetWidth()) / c.Image().GetHeight();
	c.Rect(0, 0.86, aspect, 0.875, Rgb{240, 200, 90});
	drawEmblem(c, 0.17 * aspect, 0.42, 0.24, white);

	// Text needs a device context, so the canvas goes through a bitmap here and the result
	// replaces its image below.
	wxBitmap bitmap(c.Image());
	{
		// The inner block ends the context's life, which releases the bitmap before it is
		// converted back.
		wxMemoryDC dc(bitmap);
		const int h = bitmap.GetHeight();
		dc.SetTextForeground(*wxWHITE);
		// Sizes and positions of the text follow the picture in whole numbers: a height of 180
		// gives 43 for the name and 12 for the subtitle.
		dc.SetFont(wxFont(wxFontInfo(h * 24 / 100).Family(wxFONTFAMILY_SWISS).Bold()));
		dc.DrawText(appGetName(), bitmap.GetWidth() * 36 / 100, h * 20 / 100);
		dc.SetFont(wxFont(wxFontInfo(h * 7 / 100).Family(wxFONTFAMILY_SWISS)));
		dc.DrawText(subtitle, bitmap.GetWidth() * 37 / 100, h * 58 / 100);
	}
	c.Image() = bitmap.ConvertToImage();
	// Shape reads the alpha plane without a check, so the canvas must have one again; opaque is
	// right, as the gradient covered everything.
	if (!c.Image().HasAlpha())
		c.Image().InitAlpha();
}

// These pictures are square in the table, so both axes run from 0 to 1. An id without a case
// leaves the canvas transparent.
void drawConfigIcon(Canvas& c, ArtworkId id)
{
	switch (id)
	{
		case Artwork_ConfigPaths:  // a folder
			c.RoundRect(0.08, 0.2, 0.45, 0.4, 0.05, Rgb{214, 160, 40});
			// Painted after the tab and overlapping it from 0.3 to 0.4, so the tab's lower corners
			// are hidden.
			c.RoundRect(0.08, 0.3, 0.92, 0.82, 0.06, Rgb{240, 190, 70});
			break;
		case Artwork_ConfigPlugins:  // a plug
			c.Rect(0.3, 0.1, 0.38, 0.35, ink);
			c.Rect(0.62, 0.1, 0.7, 0.35, ink);
			c.RoundRect(0.2, 0.33, 0.8, 0.66, 0.08, Rgb{60, 130, 210});
			c.Line(0.5, 0.66, 0.5, 0.92, 0.12, Rgb{60, 130, 210});
			break;
		case Artwork_ConfigGamefixes:  // a spanner
			c.Ring(0.32, 0.32, 0.09, 0.22, Rgb{200, 70, 60});
			c.Line(0.42, 0.42, 0.86, 0.86, 0.16, Rgb{200, 70, 60});
			break;
		case Artwork_ConfigSpeedhacks:  // two chevrons
			for (double x : {0.18, 0.48})
			{
				c.Line(x, 0.2, x + 0.28, 0.5, 0.13, Rgb{70, 170, 80});
				c.Line(x + 0.28, 0.5, x, 0.8, 0.13, Rgb{70, 170, 80});
			}
			break;
		case Artwork_ConfigMemoryCard:  // a card with its contacts
			c.RoundRect(0.22, 0.1, 0.78, 0.9, 0.06, Rgb{130, 90, 180});
			c.Rect(0.3, 0.18, 0.7, 0.4, white);
			for (int i = 0; i < 4; i++)
				c.Rect(0.3 + i * 0.11, 0.74, 0.36 + i * 0.11, 0.86, Rgb{240, 200, 90});
			break;
		case Artwork_ConfigVideo:  // a screen on its stand
			c.RoundRect(0.08, 0.14, 0.92, 0.72, 0.04, ink);
			c.Rect(0.13, 0.19, 0.87, 0.67, Rgb{70, 170, 190});
			c.Rect(0.44, 0.72, 0.56, 0.82, ink);
			c.RoundRect(0.28, 0.82, 0.72, 0.88, 0.02, ink);
			break;
		case Artwork_ConfigCpu:  // a chip with its pins
			// Each bar runs right across the chip; the body drawn afterwards hides the middle and
			// leaves pins from 0.08 to 0.2 and from 0.8 to 0.92.
			for (int i = 0; i < 5; i++)
			{
				const double p = 0.27 + i * 0.115;
				c.Rect(p, 0.08, p + 0.05, 0.92, Rgb{170, 170, 180});
				c.Rect(0.08, p, 0.92, p + 0.05, Rgb{170, 170, 180});
			}
			c.RoundRect(0.2, 0.2, 0.8, 0.8, 0.05, Rgb{70, 74, 90});
			c.Ring(0.5, 0.5, 0.12, 0.17, Rgb{200, 200, 210});
			break;
		case Artwork_ConfigAppearance:  // a palette
			c.Disc(0.5, 0.5, 0.42, Rgb{225, 190, 150});
			// Opaque white rather than a real hole, so it stays white on any background.
			c.Disc(0.62, 0.66, 0.1, Rgb{255, 255, 255});
			c.Disc(0.3, 0.4, 0.08, Rgb{220, 60, 60});
			c.Disc(0.45, 0.26, 0.08, Rgb{60, 160, 220});
			c.Disc(0.66, 0.32, 0.08, Rgb{80, 180, 80});
			c.Disc(0.32, 0.64, 0.08, Rgb{240, 200, 60});
			break;
		default: break;
	}
}

void drawCamera(Canvas& c)
{
	// Unlike the settings icons this one is wider than high: 24 x 18 gives 1.33, and horizontal
	// positions are scaled by it.
	const double a = double(c.Image().GetWidth()) / c.Image().GetHeight();
	c.Rect(0.3 * a, 0.06, 0.62 * a, 0.22, Rgb{60, 60, 70});
	c.RoundRect(0.04 * a, 0.2, 0.96 * a, 0.94, 0.1, Rgb{60, 60, 70});
	c.Disc(0.5 * a, 0.57, 0.3, Rgb{170, 200, 230});
	c.Disc(0.5 * a, 0.57, 0.15, Rgb{40, 70, 120});
	c.Rect(0.76 * a, 0.3, 0.88 * a, 0.4, Rgb{230, 200, 80});
}

wxImage drawArtwork(ArtworkId id)
{
	const ArtworkInfo& info = artworkTable[id];
	Canvas c(info.Width, info.Height);
	switch (id)
	{
		case Artwork_BackgroundLogo: drawBanner(c, Rgb{30, 50, 110}, Rgb{70, 40, 120}, L"PlayStation 2 emulator"); break;
		case Artwork_AboutPicture: drawBanner(c, Rgb{20, 80, 90}, Rgb{30, 40, 90}, L"About this program"); break;
		case Artwork_AppIcon16:
		case Artwork_AppIcon32:
		case Artwork_AppIcon64: drawAppIcon(c); break;
		case Artwork_ScreenshotIcon: drawCamera(c); break;
		default: drawConfigIcon(c, id); break;
	}
	return c.Image();
}

// The toolkit keeps the handlers in a list of its own and owns them. artworkBytes calls this
// before encoding, and the decoding in EmbeddedImage::Get relies on it too.
void ensureHandler(wxBitmapType type)
{
	if (wxImage::FindHandler(type))
		return;
	if (type == wxBITMAP_TYPE_PNG)
		wxImage::AddHandler(new wxPNGHandler);
	else if (type == wxBITMAP_TYPE_JPEG)
		wxImage::AddHandler(new wxJPEGHandler);
}
}

const ArtworkInfo& artworkInfo(ArtworkId id)
{
	return artworkTable[id];
}

const std::vector<uint8_t>& artworkBytes(ArtworkId id)
{
	// One slot for each picture, kept until the process ends, so returned references stay valid.
	// An empty slot means not made yet, so an encoding that yielded no bytes is tried again.
	static std::vector<uint8_t> encoded[Artwork_Count];
	std::vector<uint8_t>& bytes = encoded[id];
	if (!bytes.empty())
		return bytes;
	const ArtworkInfo& info = artworkTable[id];
	ensureHandler(info.Format);
	wxImage image = drawArtwork(id);
	if (info.Format == wxBITMAP_TYPE_JPEG)
	{
		// No alpha in a JPEG: the picture is laid over white.
		if (image.HasAlpha())
		{
			unsigned char* rgb = image.GetData();
			const unsigned char* alpha = image.GetAlpha();
			// A value of 200 with alpha 51 becomes (200 * 51 + 255 * 204) / 255 = 244.
			for (size_t i = 0, n = size_t(image.GetWidth()) * image.GetHeight(); i < n; i++)
				for (int k = 0; k < 3; k++)
					rgb[i * 3 + k] = uint8_t((rgb[i * 3 + k] * alpha[i] + 255 * (255 - alpha[i])) / 255);
			image.ClearAlpha();
		}
		image.SetOption(wxIMAGE_OPTION_QUALITY, 90);
	}
	wxMemoryOutputStream out;
	image.SaveFile(out, info.Format);
	bytes.resize(out.GetLength());
	out.CopyTo(bytes.data(), bytes.size());
	return bytes;
}

// --- EmbeddedImage -------------------------------------------------------------------------------

const wxImage& EmbeddedImage::Get()
{
	if (!m_image.IsOk())
	{
		const std::vector<uint8_t>& bytes = artworkBytes(m_id);
		// The stream reads the cached bytes in place, without a copy of its own.
		wxMemoryInputStream in(bytes.data(), bytes.size());
		m_image.LoadFile(in, artworkTable[m_id].Format, -1);
		// wxDefaultSize is -1 in both directions and fails this test, which keeps the stored size.
		if (m_requested.x > 0 && m_requested.y > 0 && m_image.GetSize() != m_requested)
			m_image.Rescale(m_requested.x, m_requested.y, wxIMAGE_QUALITY_HIGH);
	}
	return m_image;
}

// Replaces the kept image, so later calls of Get return the new size, and going from 128 to 32 and
// then to 64 enlarges the picture of 32.
wxImage EmbeddedImage::Resample(int width, int height)
{
	Get();
	if (m_image.GetWidth() != width || m_image.GetHeight() != height)
		m_image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
	// A deep copy: a plain wxImage assignment would share its pixels with the kept image.
	return m_image.Copy();
}

// Despite the name it doesn't work in place as wxImage::Rescale does; scaling always starts from
// the kept image, so repeated calls lose no detail.
wxImage EmbeddedImage::Rescale(int width, int height)
{
	const wxImage& image = Get();
	if (image.GetWidth() == width && image.GetHeight() == height)
		return image.Copy();
	return image.Scale(width, height, wxIMAGE_QUALITY_HIGH);
}

wxIcon EmbeddedImage::GetIcon()
{
	wxIcon icon;
	icon.CopyFromBitmap(wxBitmap(Get()));
	return icon;
}

// --- Themes --------------------------------------------------------------------------------------

bool appThemeInUse()
{
	return appHasSettings() && appSettings().DeskTheme != L"default";
}

wxFileName appThemeFileName()
{
	wxFileName file;
	// Falls back to the default themes folder while none is set.
	file.AssignDir(ThemesFolder.IsOk() && !ThemesFolder.GetPath().empty() ? ThemesFolder.GetPath()
	                                                                      : getDefaultFolder(FolderId_Themes).GetPath());
	if (appHasSettings())
		file.AppendDir(appSettings().DeskTheme);
	return file;
}

// Turns the theme's folder into a file beside it: themes/Blue/ becomes themes/Blue.zip.
wxFileName appThemeArchive()
{
	wxFileName archive = appThemeFileName();
	const wxString theme = archive.GetDirs().empty() ? wxString() : archive.GetDirs().Last();
	archive.RemoveLastDir();
	archive.SetName(theme);
	archive.SetExt(L"zip");
	return archive;
}

wxImage& LoadImageAny(wxImage& dest, bool useTheme, wxFileName& themeFile, const wxString& name, EmbeddedImage& img)
{
	if (useTheme)
	{
		// The caller's file name is changed: it keeps the last name and extension tried.
		themeFile.SetName(name);
		for (const wchar_t* ext : {L"png", L"jpg", L"bmp"})
		{
			themeFile.SetExt(ext);
			if (!themeFile.FileExists())
				continue;
			// Silences the toolkit's messages about a damaged file, since the next extension or
			// the built-in picture takes over.
			wxLogNull quiet;
			if (dest.LoadFile(themeFile.GetFullPath()))
				return dest;
		}
	}
	dest = img.Get();
	return dest;
}

// --- List book icon spacing ----------------------------------------------------------------------

bool listbookIconSpacing(unsigned width, unsigned pages, int imageSize, wxSize& spacing)
{
	if (pages == 0)
		return false;
	// 600 across with 8 pages gives 71. A share below 4 wraps round: 20 across with 8 pages gives
	// 2 - 4, kept as 65534.
	spacing = wxSize(int(uint16_t(width / pages - 4)), imageSize + 32);
	return true;
}

void listbookSetIconSpacing(wxListbook* book, int width)
{
	wxSize spacing;
	// The null test comes first because the page count is read from the book; 32 stands in for the
	// image size without settings.
	if (!book || !listbookIconSpacing(unsigned(width), unsigned(book->GetPageCount()),
			appHasSettings() ? appSettings().Listbook_ImageSize : 32, spacing))
		return;
}
