// The pixels of an X window as the X server shows them, for the GS window screenshots.
#pragma once

#include <wx/image.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

// False when the display or the window cannot be read.
inline bool grabWindow(Window xid, wxImage& image)
{
	Display* display = XOpenDisplay(nullptr);
	if (!display)
		return false;
	XWindowAttributes attrs;
	XGetWindowAttributes(display, xid, &attrs);
	XImage* x = XGetImage(display, xid, 0, 0, uint32_t(attrs.width), uint32_t(attrs.height), AllPlanes, ZPixmap);
	if (x)
	{
		image.Create(attrs.width, attrs.height);
		for (int y = 0; y < attrs.height; y++)
			for (int col = 0; col < attrs.width; col++)
			{
				const unsigned long p = XGetPixel(x, col, y);
				image.SetRGB(col, y, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
			}
		XDestroyImage(x);
	}
	XCloseDisplay(display);
	return x != nullptr;
}
