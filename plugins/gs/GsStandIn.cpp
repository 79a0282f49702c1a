// GS stand-in (test equipment: it rasterises no primitives). It keeps the GS general registers that
// GIF packets write (PACKED with A+D and the packed register forms, REGLIST), local memory with
// HOST->LOCAL IMAGE transfers in PSMCT32, PSMCT24, PSMCT16 and PSMCT16S, LOCAL->LOCAL copies, and
// LOCAL->HOST downloads answered by GSreadFIFO/GSreadFIFO2. It counts vsyncs, and GSmakeSnapshot
// writes the displayed frame (read through PMODE, DISPFB and DISPLAY of the privileged registers
// given by GSsetBaseMem) as a PNG file: a path ending in ".png" is the file itself, anything else
// a folder that receives "gsstandin_NNNN.png".
//
// Switches: when the environment variable QUARN_STANDIN_GS_RECORD names a file, every packet it
// receives is appended to it as a record: 32-bit transfer (0 GSgifTransfer, 1-3 GSgifTransfer1-3),
// 32-bit quadword count, then the quadwords. When QUARN_STANDIN_GS_SNAPSHOT names a path, the
// stand-in takes one snapshot there by itself at the vsync QUARN_STANDIN_GS_SNAPSHOT_VSYNC gives
// (60 without it) and says so on standard output.
//
// Test variants: QN_STANDIN_NO_VSYNC leaves GSvsync out; QN_STANDIN_NO_READFIFO leaves GSreadFIFO
// and GSreadFIFO2 out; QN_STANDIN_OPEN2 adds GSopen2 and shows the picture in the emulator's
// window (GSstandinWindow).
#include "StandIn.h"
#include "gs/GsStandInState.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef QN_STANDIN_OPEN2
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

// Turns GIF packets into register and memory contents, and memory into pictures. Each transfer
// entry point feeds one tag parser, which sends register data to writeRegister and image data to
// uploadBytes; a write to TRXDIR starts an upload, a download or a copy from the registers set
// before it. GSfreeze saves only the state record, while the tag and the transfers live beside it
// and are reset separately. A frame is read from the same memory through the privileged registers,
// so GSsetBaseMem has to come before a snapshot can succeed.
QN_PLUGIN_DECLARE_EXPORTS(QN_GS_EXPORTS)

namespace
{
using GsStandIn::State;

State state;
const uint8_t* privRegs;
uint32_t snapshotCount;
FILE* recordFile;

// Both counts serve as index masks in the form count - 1, which wraps correctly only while the
// local memory size is a power of two.
constexpr uint32_t MemWords = GsStandIn::LocalMemoryBytes / 4;
constexpr uint32_t MemHalves = GsStandIn::LocalMemoryBytes / 2;

enum : uint32_t
{
	RegPrim = 0x00, RegRgbaq = 0x01, RegSt = 0x02, RegUv = 0x03, RegXyzf2 = 0x04, RegXyz2 = 0x05,
	RegFog = 0x0A, RegXyzf3 = 0x0C, RegXyz3 = 0x0D,
	RegBitbltbuf = 0x50, RegTrxpos = 0x51, RegTrxreg = 0x52, RegTrxdir = 0x53,
	PsmCt32 = 0x00, PsmCt24 = 0x01, PsmCt16 = 0x02, PsmCt16s = 0x0A,
};

// The mask is built in 64 bits, so a count of 32 works; a larger count would lose its top bits in
// the cast.
uint32_t bits(uint64_t v, int lo, int count)
{
	return static_cast<uint32_t>((v >> lo) & ((1ull << count) - 1));
}

uint32_t* memWords()
{
	return reinterpret_cast<uint32_t*>(state.mem);
}

uint16_t* memHalves()
{
	return reinterpret_cast<uint16_t*>(state.mem);
}

bool is16(uint32_t psm)
{
	return psm == PsmCt16 || psm == PsmCt16s;
}

// Any format other than the 16-bit ones and PSMCT24 counts as four bytes, matching readPixel and
// writePixel, which then use the whole word.
uint32_t bytesPerPixel(uint32_t psm)
{
	return is16(psm) ? 2 : psm == PsmCt24 ? 3 : 4;
}

// A pixel as stored (32-, 24- or 16-bit value) at (x, y) of a buffer; coordinates wrap at 2048.
uint32_t readPixel(uint32_t base, uint32_t width, uint32_t psm, uint32_t x, uint32_t y)
{
	// Pixels lie in plain rows, and base counts 32-bit words. With base 2048, width 640 and pixel
	// (3, 2) the offset is 1283: word 3331, or halfword 4096 + 1283 = 5379 in a 16-bit format.
	const uint32_t offset = (y & 0x7FF) * width + (x & 0x7FF);
	if (is16(psm))
		return memHalves()[(base * 2 + offset) & (MemHalves - 1)];
	const uint32_t word = memWords()[(base + offset) & (MemWords - 1)];
	return psm == PsmCt24 ? word & 0xFFFFFF : word;
}

void writePixel(uint32_t base, uint32_t width, uint32_t psm, uint32_t x, uint32_t y, uint32_t value)
{
	const uint32_t offset = (y & 0x7FF) * width + (x & 0x7FF);
	if (is16(psm))
	{
		memHalves()[(base * 2 + offset) & (MemHalves - 1)] = static_cast<uint16_t>(value);
		return;
	}
	uint32_t& word = memWords()[(base + offset) & (MemWords - 1)];
	// A 24-bit pixel takes up a full word but replaces only its low three bytes, so whatever was
	// stored in the top byte survives.
	word = psm == PsmCt24 ? (word & 0xFF000000) | (value & 0xFFFFFF) : value;
}

// --- Transfers ---

struct Transfer
{
	bool active;
	uint32_t base, width, psm;
	uint32_t x0, y0, w, h;
	uint32_t pixel;  // pixels done
	// Bytes of a pixel that is not complete yet. A quadword holds five 24-bit pixels and one byte
	// over, so a pixel can straddle two quadwords or two transfers.
	uint8_t partial[4];
	uint32_t partialBytes;
};
Transfer upload;
std::vector<uint8_t> download;
size_t downloadPos;

void startTransfer(uint32_t dir)
{
	// The settings are taken once, here, so BITBLTBUF, TRXPOS and TRXREG must be written before
	// TRXDIR; changing them later does not affect an upload already running.
	const uint64_t blt = state.regs[RegBitbltbuf];
	const uint64_t pos = state.regs[RegTrxpos];
	const uint64_t reg = state.regs[RegTrxreg];
	const uint32_t w = bits(reg, 0, 12), h = bits(reg, 32, 12);
	// Base pointers count blocks of 64 words and widths count units of 64 pixels, so both are
	// scaled to words and pixels.
	const uint32_t sbp = bits(blt, 0, 14) * 64, sbw = bits(blt, 16, 6) * 64, spsm = bits(blt, 24, 6);
	const uint32_t dbp = bits(blt, 32, 14) * 64, dbw = bits(blt, 48, 6) * 64, dpsm = bits(blt, 56, 6);
	const uint32_t sx = bits(pos, 0, 11), sy = bits(pos, 16, 11), dx = bits(pos, 32, 11), dy = bits(pos, 48, 11);
	switch (dir & 3)
	{
		case 0:
			upload = Transfer{true, dbp, dbw, dpsm, dx, dy, w, h, 0, {}, 0};
			// uploadBytes divides by the width, so an empty rectangle must not stay active.
			if (w == 0 || h == 0)
				upload.active = false;
			break;
		case 1:
		{
			// The whole download is copied out now: later writes to local memory do not change it,
			// and unread bytes of an earlier download are dropped.
			download.clear();
			downloadPos = 0;
			const uint32_t bpp = bytesPerPixel(spsm);
			for (uint32_t y = 0; y < h; y++)
				for (uint32_t x = 0; x < w; x++)
				{
					const uint32_t v = readPixel(sbp, sbw, spsm, sx + x, sy + y);
					for (uint32_t b = 0; b < bpp; b++)
						download.push_back(static_cast<uint8_t>(v >> (8 * b)));
				}
			// The FIFO is read in quadwords, so the data is padded with zeros to a multiple of 16:
			// three 24-bit pixels make 9 bytes and become 16.
			download.resize((download.size() + 15) & ~size_t(15), 0);
			break;
		}
		case 2:
			for (uint32_t y = 0; y < h; y++)
				for (uint32_t x = 0; x < w; x++)
					writePixel(dbp, dbw, dpsm, dx + x, dy + y, readPixel(sbp, sbw, spsm, sx + x, sy + y));
			break;
		default:
			break;
	}
}

void uploadBytes(const uint8_t* data, size_t size)
{
	if (!upload.active)
		return;
	const uint32_t bpp = bytesPerPixel(upload.psm);
	const uint32_t total = upload.w * upload.h;
	// Stops at the last pixel of the rectangle, so padding behind it in the final quadword is not
	// written to memory.
	for (size_t i = 0; i < size && upload.active; i++)
	{
		upload.partial[upload.partialBytes++] = data[i];
		if (upload.partialBytes < bpp)
			continue;
		uint32_t v = 0;
		for (uint32_t b = 0; b < bpp; b++)
			v |= uint32_t(upload.partial[b]) << (8 * b);
		upload.partialBytes = 0;
		// The running pixel number gives column and row: with a width of 320, pixel 650 lands at
		// column 10 of row 2.
		writePixel(upload.base, upload.width, upload.psm, upload.x0 + upload.pixel % upload.w,
			upload.y0 + upload.pixel / upload.w, v);
		if (++upload.pixel >= total)
			upload.active = false;
	}
}

void writeRegister(uint32_t addr, uint64_t value)
{
	addr &= 0xFF;
	// Stored before the check below, so the register file holds the new direction by the time the
	// transfer starts.
	state.regs[addr] = value;
	if (addr == RegTrxdir)
		startTransfer(static_cast<uint32_t>(value));
}

// The register a PACKED descriptor writes, from one quadword.
void writePacked(uint32_t desc, uint64_t lo, uint64_t hi)
{
	switch (desc)
	{
		case 0x0:
			writeRegister(RegPrim, lo & 0x7FF);
			break;
		case 0x1:
			// The packed colour has one component in the low byte of each 32-bit word; they are
			// squeezed into the low half of the register. Q is not in this quadword and comes from
			// the latest packed ST.
			writeRegister(RegRgbaq, bits(lo, 0, 8) | (uint64_t(bits(lo, 32, 8)) << 8) | (uint64_t(bits(hi, 0, 8)) << 16) |
				(uint64_t(bits(hi, 32, 8)) << 24) | (uint64_t(state.q) << 32));
			break;
		case 0x2:
			// Kept for the next packed RGBAQ, so ST has to come before RGBAQ in the register list
			// for its Q to count.
			state.q = static_cast<uint32_t>(hi);
			writeRegister(RegSt, lo);
			break;
		case 0x3:
			writeRegister(RegUv, bits(lo, 0, 14) | (uint64_t(bits(lo, 32, 14)) << 16));
			break;
		case 0x4:
			// Bit 111 of the quadword chooses the register that does not kick a drawing. Nothing
			// is drawn here, so it decides only where the value is kept.
			writeRegister(bits(hi, 47, 1) ? RegXyzf3 : RegXyzf2, bits(lo, 0, 16) | (uint64_t(bits(lo, 32, 16)) << 16) |
				(uint64_t(bits(hi, 4, 24)) << 32) | (uint64_t(bits(hi, 36, 8)) << 56));
			break;
		case 0x5:
			writeRegister(bits(hi, 47, 1) ? RegXyz3 : RegXyz2,
				bits(lo, 0, 16) | (uint64_t(bits(lo, 32, 16)) << 16) | (uint64_t(bits(hi, 0, 32)) << 32));
			break;
		case 0xA:
			writeRegister(RegFog, uint64_t(bits(hi, 36, 8)) << 56);
			break;
		case 0xE:  // A+D
			writeRegister(bits(hi, 0, 8), lo);
			break;
		case 0xF:
			break;
		default:
			writeRegister(desc, lo);
			break;
	}
}

// --- GIF packets: a tag's loops may continue in the next transfer ---

struct Tag
{
	// Describes the packet being read. It outlives a call to transfer and is shared by the four
	// entry points, so the next quadword from any of them continues it.
	bool active;
	uint32_t flg;
	uint32_t nreg;
	uint64_t regs;
	uint32_t itemsLeft;  // PACKED: quadwords; REGLIST: 64-bit words; IMAGE: quadwords
	uint32_t regIndex;
};
Tag tag;

void readTag(uint64_t lo, uint64_t hi)
{
	const uint32_t nloop = bits(lo, 0, 15);
	tag.flg = bits(lo, 58, 2);
	// The field has four bits, so 16 registers are encoded as 0.
	tag.nreg = bits(lo, 60, 4) ? bits(lo, 60, 4) : 16;
	tag.regs = hi;
	tag.regIndex = 0;
	if (tag.flg == 0 && bits(lo, 46, 1))
		writeRegister(RegPrim, bits(lo, 47, 11));
	// With NLOOP 2 and three registers, PACKED has 6 quadwords to come and REGLIST 6 words, which
	// is 3 quadwords; IMAGE counts NLOOP directly.
	tag.itemsLeft = tag.flg >= 2 ? nloop : nloop * tag.nreg;
	// A tag without data ends at once, so the next quadword is read as a tag again.
	tag.active = tag.itemsLeft != 0;
}

uint32_t nextDesc()
{
	// Descriptors are four bits each, lowest first: a list of 0x51 with two registers yields 1, 5,
	// 1, 5 and so on.
	const uint32_t desc = static_cast<uint32_t>((tag.regs >> (4 * tag.regIndex)) & 0xF);
	tag.regIndex = tag.regIndex + 1 == tag.nreg ? 0 : tag.regIndex + 1;
	return desc;
}

void transfer(uint32_t which, const uint8_t* data, uint32_t qwc)
{
	// Recorded before parsing, so the file has the raw input whatever the parser makes of it; the
	// flush keeps it complete up to this packet if the process ends abruptly.
	if (recordFile)
	{
		const uint32_t head[2] = {which, qwc};
		std::fwrite(head, sizeof(head), 1, recordFile);
		std::fwrite(data, 16, qwc, recordFile);
		std::fflush(recordFile);
	}
	for (uint32_t q = 0; q < qwc; q++, data += 16)
	{
		uint64_t lo, hi;
		// Copied rather than read through a cast pointer, so data needs no alignment.
		std::memcpy(&lo, data, 8);
		std::memcpy(&hi, data + 8, 8);
		if (!tag.active)
		{
			readTag(lo, hi);
			continue;
		}
		switch (tag.flg)
		{
			case 0:
				writePacked(nextDesc(), lo, hi);
				tag.itemsLeft--;
				break;
			case 1:
				// Two registers per quadword; an odd count leaves the last half unused.
				for (int half = 0; half < 2 && tag.itemsLeft; half++)
				{
					const uint32_t desc = nextDesc();
					// In REGLIST these two descriptors write nothing, but they still use up their
					// word, which keeps the following ones in step.
					if (desc != 0xE && desc != 0xF)
						writeRegister(desc, half ? hi : lo);
					tag.itemsLeft--;
				}
				break;
			default:
				// Without an active upload the bytes are dropped, yet the count still falls, so
				// the next tag is found in the right place.
				uploadBytes(data, 16);
				tag.itemsLeft--;
				break;
		}
		if (tag.itemsLeft == 0)
			tag.active = false;
	}
}

// --- Snapshot ---

bool writePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb)
{
	FILE* file = std::fopen(path.c_str(), "wb");
	if (!file)
		return false;
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	png_infop info = png ? png_create_info_struct(png) : nullptr;
	// libpng reports errors by jumping back here, so a failure in any later call ends in this
	// clean-up. The null checks come first because png_jmpbuf needs a valid structure.
	if (!png || !info || setjmp(png_jmpbuf(png)))
	{
		png_destroy_write_struct(&png, &info);
		std::fclose(file);
		return false;
	}
	png_init_io(png, file);
	png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
		PNG_FILTER_TYPE_DEFAULT);
	png_write_info(png, info);
	for (uint32_t y = 0; y < height; y++)
		png_write_row(png, const_cast<png_bytep>(&rgb[size_t(y) * width * 3]));
	png_write_end(png, nullptr);
	png_destroy_write_struct(&png, &info);
	// Closing flushes the last buffered bytes, so a full disk may show up only here.
	return std::fclose(file) == 0;
}

uint64_t priv64(uint32_t offset)
{
	uint64_t v = 0;
	// Without registers every value reads as 0.
	if (privRegs)
		std::memcpy(&v, privRegs + offset, 8);
	return v;
}

uint8_t expand5(uint32_t c)
{
	// Repeating the top bits in the low ones reaches the full range: 31 becomes 248 + 7 = 255, and
	// 16 becomes 132.
	return static_cast<uint8_t>((c << 3) | (c >> 2));
}
}

#ifdef QN_STANDIN_OPEN2
#define QN_GS_STANDIN_NAME "Quarn GS stand-in (test equipment, shows the displayed frame in the GS window)"
#else
#define QN_GS_STANDIN_NAME "Quarn GS stand-in (test equipment, no window: frame snapshots only)"
#endif
// Init, open and freeze are written out below instead of using the shared macros, because they
// also handle the parser state and GSopen takes other parameters.
QN_STANDIN_IDENTITY(PluginTypeGS, QN_STANDIN_API(PluginApiGS), QN_GS_STANDIN_NAME)
QN_STANDIN_COMMON(GS, )

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL GSmakeSnapshot(const char* folder);
// Declared early because the window variant calls it ahead of its definition.
static bool displayedFrame(uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb);

#ifdef QN_STANDIN_OPEN2
// The window variant: GSopen2 receives the X11 window the emulator made, and every vsync shows
// the displayed frame there, scaled to the window (colour bars while no display is set up).
namespace
{
Display* xDisplay = nullptr;
::Window xWindow = 0;

void showFrameInWindow()
{
	if (!xDisplay || !xWindow)
		return;
	XWindowAttributes attrs;
	if (!XGetWindowAttributes(xDisplay, xWindow, &attrs) || attrs.width <= 0 || attrs.height <= 0 || attrs.depth < 24)
		return;
	uint32_t width = 0, height = 0;
	std::vector<uint8_t> rgb;
	if (!displayedFrame(width, height, rgb))
	{
		static const uint8_t bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255},
			{255, 0, 0}, {0, 0, 255}, {0, 0, 0}};
		// The bars are an image of 8 by 1 pixels, so the scaling below stretches them over the
		// window like any frame.
		width = 8;
		height = 1;
		rgb.assign(&bars[0][0], &bars[0][0] + 24);
	}
	const uint32_t w = uint32_t(attrs.width), h = uint32_t(attrs.height);
	char* pixels = static_cast<char*>(std::malloc(size_t(w) * h * 4));
	if (!pixels)
		return;
	XImage* image = XCreateImage(xDisplay, attrs.visual, uint32_t(attrs.depth), ZPixmap, 0, pixels, w, h, 32, 0);
	if (!image)
	{
		std::free(pixels);
		return;
	}
	for (uint32_t y = 0; y < h; y++)
		for (uint32_t x = 0; x < w; x++)
		{
			// Picks the nearest source pixel by integer division: in a window 640 wide, x = 100
			// falls on bar 100 * 8 / 640 = 1, the yellow one.
			const uint8_t* p = &rgb[(size_t(y * height / h) * width + x * width / w) * 3];
			XPutPixel(image, int(x), int(y), (unsigned long)(p[0]) << 16 | (unsigned long)(p[1]) << 8 | p[2]);
		}
	XPutImage(xDisplay, xWindow, DefaultGC(xDisplay, DefaultScreen(xDisplay)), image, 0, 0, 0, 0, w, h);
	// This also frees pixels, so only the path where no image was created frees them by hand.
	XDestroyImage(image);
	XFlush(xDisplay);
}
}

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL GSopen2(void* display, uint32_t)
{
	StandIn::logCall("GSopen2");
	xWindow = display ? ::Window(uintptr_t(*static_cast<void**>(display))) : 0;
	if (xWindow && !xDisplay)
		xDisplay = XOpenDisplay(nullptr);
	showFrameInWindow();
	return 0;
}
#endif

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL GSinit()
{
	StandIn::logCall("GSinit");
	std::memset(&state, 0, sizeof(state));
	state.magic = GsStandIn::Magic;
	tag = Tag{};
	upload = Transfer{};
	download.clear();
	downloadPos = 0;
	const char* record = std::getenv("QUARN_STANDIN_GS_RECORD");
	// Opened only once per process: opening with "wb" again on a second init would erase the
	// packets recorded so far.
	if (!recordFile && record && *record)
		recordFile = std::fopen(record, "wb");
	return QN_STANDIN_INIT_RESULT;
}

QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSkeyEvent(PluginKeyEvent*) {}

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL GSfreeze(int32_t mode, PluginFreezeData* data)
{
	const int32_t result = StandIn::freezeRecord(state, mode, data);
	if (mode == PluginFreezeLoad && result == 0)
	{
		// The tag and upload are not in the saved record, so what is left of them belongs to the
		// stream before the load and must not swallow the next packet.
		tag = Tag{};
		upload = Transfer{};
	}
	return result;
}

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL GSopen(void*, const char*, int32_t)
{
	StandIn::logCall("GSopen");
	return 0;
}

#ifndef QN_STANDIN_NO_VSYNC
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSvsync(int32_t)
{
	state.vsyncs++;
#ifdef QN_STANDIN_OPEN2
	showFrameInWindow();
#endif
	const char* snapshot = std::getenv("QUARN_STANDIN_GS_SNAPSHOT");
	if (!snapshot || !*snapshot)
		return;
	const char* at = std::getenv("QUARN_STANDIN_GS_SNAPSHOT_VSYNC");
	const unsigned long vsync = at && *at ? std::strtoul(at, nullptr, 10) : 60;
	// The count is raised first, so the first vsync after GSinit is 1. Testing for equality takes
	// the picture once instead of on every vsync from then on.
	if (state.vsyncs != vsync)
		return;
	if (GSmakeSnapshot(snapshot) == 0)
		std::printf("GS stand-in: snapshot written to %s\n", snapshot);
	else
		std::printf("GS stand-in: no snapshot written to %s\n", snapshot);
	std::fflush(stdout);
}
#endif

QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSgifTransfer(const uint8_t* data, uint32_t qwc) { transfer(0, data, qwc); }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSgifTransfer1(const uint8_t* data, uint32_t qwc) { transfer(1, data, qwc); }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSgifTransfer2(const uint8_t* data, uint32_t qwc) { transfer(2, data, qwc); }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSgifTransfer3(const uint8_t* data, uint32_t qwc) { transfer(3, data, qwc); }

#ifndef QN_STANDIN_NO_READFIFO
// Quadwords of the running LOCAL->HOST transfer; zeros past its end.
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSreadFIFO2(uint8_t* dest, uint32_t qwc)
{
	// The position carries over between calls, so two reads of one quadword give the same bytes as
	// one read of two.
	for (uint32_t i = 0; i < qwc * 16; i++)
		dest[i] = downloadPos < download.size() ? download[downloadPos++] : 0;
}

QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSreadFIFO(uint8_t* dest)
{
	GSreadFIFO2(dest, 1);
}
#endif

// The displayed frame as RGB bytes; false when no display area is set up.
static bool displayedFrame(uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb)
{
	if (!privRegs)
		return false;
	const uint64_t pmode = priv64(0x0000);
	// Only one read circuit is shown, never a blend: the second when it alone is enabled,
	// otherwise the first.
	const bool second = !(pmode & 1) && (pmode & 2);
	const uint64_t dispfb = priv64(second ? 0x0090 : 0x0070);
	const uint64_t display = priv64(second ? 0x00A0 : 0x0080);
	const uint32_t base = bits(dispfb, 0, 9) * 2048, fbw = bits(dispfb, 9, 6) * 64, psm = bits(dispfb, 15, 5);
	const uint32_t dbx = bits(dispfb, 32, 11), dby = bits(dispfb, 43, 11);
	const uint32_t magh = bits(display, 23, 4) + 1, magv = bits(display, 27, 2) + 1;
	// DISPLAY counts in magnified units: a width field of 2559 with a magnification field of 3
	// gives 2560 / 4 = 640 pixels.
	width = (bits(display, 32, 12) + 1) / magh;
	height = (bits(display, 44, 11) + 1) / magv;
	// The division can round down to nothing, as 1 / 4 does.
	if (width == 0 || height == 0)
		return false;

	rgb.assign(size_t(width) * height * 3, 0);
	for (uint32_t y = 0; y < height; y++)
		for (uint32_t x = 0; x < width; x++)
		{
			const uint32_t v = readPixel(base, fbw, psm, dbx + x, dby + y);
			uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
			if (is16(psm))
			{
				p[0] = expand5(v & 0x1F);
				p[1] = expand5((v >> 5) & 0x1F);
				p[2] = expand5((v >> 10) & 0x1F);
			}
			else
			{
				p[0] = static_cast<uint8_t>(v);
				p[1] = static_cast<uint8_t>(v >> 8);
				p[2] = static_cast<uint8_t>(v >> 16);
			}
		}
	return true;
}

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL GSmakeSnapshot(const char* folder)
{
	uint32_t width = 0, height = 0;
	std::vector<uint8_t> rgb;
	if (!displayedFrame(width, height, rgb))
		return -1;

	std::string path = folder ? folder : "";
	// The length is tested first, since size() - 4 would wrap around for a shorter path and make
	// compare throw.
	if (path.size() < 4 || path.compare(path.size() - 4, 4, ".png") != 0)
	{
		char name[32];
		// The number goes up even if writing fails, and GSinit leaves it alone, so names do not
		// repeat within a run.
		std::snprintf(name, sizeof(name), "gsstandin_%04u.png", snapshotCount++);
		if (!path.empty() && path.back() != '/')
			path += '/';
		path += name;
	}
	return writePng(path, width, height, rgb) ? 0 : -1;
}

QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSirqCallback(PluginCallback) {}
// Only the pointer is kept and the registers are read afresh for each frame, so the block must
// stay valid while frames are shown or saved.
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSsetBaseMem(void* regs) { privRegs = static_cast<const uint8_t*>(regs); }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSwriteCSR(uint32_t csr) { state.csr = csr; }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSsetGameCRC(uint32_t, int32_t) {}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSsetFrameSkip(int32_t) {}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSsetVsync(int32_t) {}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSsetExclusive(int32_t) {}
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSchangeSaveState(int32_t, const char*) {}

// The title text tells the vsyncs seen.
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSgetTitleInfo2(char* dest, size_t length)
{
	if (dest && length)
		std::snprintf(dest, length, "GS stand-in: %u vsyncs", state.vsyncs);
}

QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSreset()
{
	// Drops a half-read packet and a running upload; registers, local memory and a pending
	// download stay.
	tag = Tag{};
	upload = Transfer{};
}

QN_PLUGIN_EXPORT void QN_PLUGIN_CALL GSgifSoftReset(uint32_t)
{
	// Unlike GSreset this leaves the upload running, so image data after a new tag carries on
	// where it stopped.
	tag = Tag{};
}

QN_PLUGIN_EXPORT void GSprintf(int32_t, const char*, ...) {}
