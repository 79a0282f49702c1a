// The drive's mechanism controller: S-commands, the real-time clock, the 1 KB NVM file and the
// "mec" version file beside the BIOS image.
#include "cdvd/CdvdApi.h"
#include "System/Base/Config.h"
#include "cdvd/CdvdBcd.h"
#include "cdvd/CdvdDrive.h"
#include "gs/GsRegs.h"
#include "memory/BiosImage.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <wx/filename.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
// Answers the drive's S-commands and keeps its clock and NVM. cdvdHandleSCommand takes its input
// from cdvdState.param and leaves the answer in cdvdState.result, which cdvdReadResult hands out
// byte by byte. Stored fields pass through getNvmField and setNvmField to a 1024-byte file, opened
// and closed on each access, with field positions that depend on the BIOS version. Config blocks
// need command 0x40 first, which sets the direction, area and count that 0x41 and 0x42 work with.
// cdvdVsync counts video frames to drive the clock and the tray timer.
constexpr uint32_t NvmBytes = 1024;
constexpr uint32_t JapanOffsetSeconds = 9 * 3600;

// These values index the columns of nvmLayouts, so both must keep the same order.
enum NvmField
{
	NvmConfig0,
	NvmConfig1,
	NvmConfig2,
	NvmIdentity1,
	NvmIdentity2,
	NvmIdentity3,
	NvmRegionParams,
	NvmIdentity4,
	NvmFieldCount,
};

struct NvmLayout
{
	uint32_t biosVersion;
	uint32_t offsets[NvmFieldCount];
};
// In the second row the config areas lie back to back: 0x200 plus 7 blocks of 16 bytes is 0x270,
// and 4 more blocks reach 0x2B0. The limits in configLimit keep one area from running into the
// next.
const NvmLayout nvmLayouts[2] = {
	{0x000, {0x280, 0x300, 0x200, 0x1C8, 0x1C0, 0x1A0, 0x180, 0x198}},
	{0x146, {0x270, 0x2B0, 0x200, 0x1C8, 0x1E0, 0x1B0, 0x180, 0x198}},
};

const uint8_t defaultIdentity2[8] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t defaultMec[4] = {0x03, 0x06, 0x02, 0x00};
const char* const regionNames[8] = {"Japan", "USA", "Europe", "Oceania", "Asia", "Russia", "China", "Mexico"};

const NvmLayout& nvmLayout()
{
	return BiosVersion >= nvmLayouts[1].biosVersion ? nvmLayouts[1] : nvmLayouts[0];
}

// Swaps the extension of the BIOS path, so "x.bin" with L"nvm" gives "x.nvm"; with no BIOS set the
// name is "bios.nvm".
wxString biosSideFile(const wchar_t* ext)
{
	wxFileName name(g_emuConfig.BiosFilename.empty() ? wxString(L"bios") : g_emuConfig.BiosFilename);
	name.SetExt(ext);
	return name.GetFullPath();
}

// Opens the file for reading and writing, creating it with its default content when missing.
FILE* openNvmFile()
{
	// The caller owns the returned handle and must close it. It must also seek first: a new file
	// is left positioned at its end, and C requires a reposition between writing and reading.
	const wxString path = biosSideFile(L"nvm");
	FILE* f = fopen(path.utf8_str(), "r+b");
	if (f)
		return f;
	Console.PrintWarning("NVM File Not Found, Creating Blank File");
	f = fopen(path.utf8_str(), "w+b");
	if (!f)
		throw Exception::CannotCreateStream(path);
	uint8_t blank[NvmBytes] = {};
	std::memcpy(blank + nvmLayout().offsets[NvmIdentity2], defaultIdentity2, sizeof(defaultIdentity2));
	if (fwrite(blank, 1, sizeof(blank), f) != sizeof(blank))
	{
		fclose(f);
		throw Exception::CannotCreateStream(path);
	}
	return f;
}

uint32_t clampedCount(uint32_t offset, uint32_t count)
{
	// Tested first because NvmBytes - offset would wrap around for a larger offset. A request for
	// 16 bytes at 1020 is cut to 4.
	if (offset >= NvmBytes)
		return 0;
	return std::min(count, NvmBytes - offset);
}

void getNvmField(NvmField field, uint32_t extra, uint8_t* bytes, uint32_t count)
{
	cdvdReadNvm(nvmLayout().offsets[field] + extra, bytes, count);
}

void setNvmField(NvmField field, uint32_t extra, const uint8_t* bytes, uint32_t count)
{
	cdvdWriteNvm(nvmLayout().offsets[field] + extra, bytes, count);
}

// Bit 0x40 of sStatus means that no result bytes are left. This clears it, and cdvdReadResult sets
// it again after the last byte. The result bytes themselves are not cleared.
void setResults(uint8_t count)
{
	cdvdState.sStatus &= ~0x40;
	cdvdState.resultCount = count;
	cdvdState.resultPos = 0;
}

void readClock()
{
	const uint8_t* rtc = cdvdState.rtc;
	uint8_t* r = cdvdState.result;
	r[0] = 0;
	r[1] = cdvdToBcd(rtc[CdvdRtcSecond]);
	r[2] = cdvdToBcd(rtc[CdvdRtcMinute]);
	r[3] = cdvdToBcd(rtc[CdvdRtcHour]);
	r[4] = 0;
	r[5] = cdvdToBcd(rtc[CdvdRtcDay]);
	r[6] = cdvdToBcd(rtc[CdvdRtcMonth]);
	r[7] = cdvdToBcd(rtc[CdvdRtcYear]);
}

void writeClock()
{
	CdvdState& s = cdvdState;
	// The clock is the last seven parameter bytes: with paramPos at 8 it starts at param[1]. With
	// fewer than seven it starts at param[0]. p[3] is the pad and is skipped.
	const uint8_t* p = s.param + (s.paramPos >= 7 ? s.paramPos - 7 : 0);
	s.rtc[CdvdRtcSecond] = static_cast<uint8_t>(cdvdFromBcd(p[0]));
	s.rtc[CdvdRtcMinute] = static_cast<uint8_t>(cdvdFromBcd(p[1]) % 60);
	s.rtc[CdvdRtcHour] = static_cast<uint8_t>(cdvdFromBcd(p[2]) % 24);
	s.rtc[CdvdRtcDay] = static_cast<uint8_t>(cdvdFromBcd(p[4]));
	// The top bit of the month byte is dropped before decoding: 0x92 gives 2 + 10 * 1 = 12.
	s.rtc[CdvdRtcMonth] = static_cast<uint8_t>((p[5] & 0x0f) + 10 * ((p[5] >> 4) & 0x07));
	s.rtc[CdvdRtcYear] = static_cast<uint8_t>(cdvdFromBcd(p[6]));
	s.rtc[CdvdRtcPad] = 0;
}

uint32_t configLimit(uint8_t area)
{
	static const uint32_t limits[3] = {4, 2, 7};
	// 256 is more than the 8-bit configBlock can reach, so other areas have no limit of their own
	// here; clampedCount still stops them at the end of the NVM.
	return area < 3 ? limits[area] : 256;
}

NvmField configField(uint8_t area)
{
	return area == 0 ? NvmConfig0 : area == 2 ? NvmConfig2 : NvmConfig1;
}

void mechaconCommand()
{
	CdvdState& s = cdvdState;
	switch (s.param[0])
	{
		case 0x00:
			setResults(4);
			cdvdReadMecVersion(s.result);
			break;
		case 0x44:
			setResults(1);
			setNvmField(NvmIdentity1, 0, s.param + 1, 8);
			break;
		case 0x45:
			// Data starts at result[1]; result[0] keeps the 0 that cdvdHandleSCommand stored as
			// status.
			setResults(9);
			getNvmField(NvmIdentity1, 0, s.result + 1, 8);
			break;
		case 0xFD:
		{
			static const uint8_t version[6] = {0x00, 0x04, 0x12, 0x10, 0x01, 0x30};
			setResults(6);
			std::memcpy(s.result, version, sizeof(version));
			break;
		}
		default:
			setResults(1);
			s.result[0] = 0x80;
			Console.PrintWarning("*Unknown Mecacon Command param[0]=%02X", s.param[0]);
			break;
	}
}

void regionParams()
{
	CdvdState& s = cdvdState;
	setResults(15);
	uint8_t mec[4];
	cdvdReadMecVersion(mec);
	std::memcpy(s.result + 1, mec, 4);
	// The eight field bytes land on result[3] to result[10], replacing the last two mec bytes
	// copied just above. The first two are replaced further down, once the log line is out.
	getNvmField(NvmRegionParams, 0, s.result + 3, 8);
	if (DiagConsoleEnabled)
	{
		char text[9];
		std::memcpy(text, s.result + 3, 8);
		// The field has no terminator of its own, and the log line needs one.
		text[8] = 0;
		DiagConsole.PrintLine("REGION PARAMS = %s %s", mec[0] < 8 ? regionNames[mec[0]] : "Unknown", text);
	}
	// The region number becomes a single bit: 3 gives 0x08. Numbers from 8 up do not fit in the
	// byte and give 0.
	s.result[1] = mec[0] < 8 ? static_cast<uint8_t>(1u << mec[0]) : 0;
	s.result[2] = 0;
	std::memset(s.result + 11, 0, 4);
}

int daysInMonth(uint8_t month, uint8_t year)
{
	static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	// A month outside the table can come from writeClock; 31 avoids an index out of range.
	if (month < 1 || month > 12)
		return 31;
	// Years are two digits counted from 2000, so the plain test by four is right through 2099,
	// with year 0 a leap year.
	return month == 2 && year % 4 == 0 ? 29 : days[month - 1];
}

// Adds one second and carries only as far as needed. From 23:59:59 on 31 December of year 99 every
// field rolls over, to 00:00:00 on 1 January of year 0. The day is checked against the month it
// belongs to, before the month moves on.
void advanceClock()
{
	uint8_t* rtc = cdvdState.rtc;
	if (++rtc[CdvdRtcSecond] < 60)
		return;
	rtc[CdvdRtcSecond] = 0;
	if (++rtc[CdvdRtcMinute] < 60)
		return;
	rtc[CdvdRtcMinute] = 0;
	if (++rtc[CdvdRtcHour] < 24)
		return;
	rtc[CdvdRtcHour] = 0;
	if (++rtc[CdvdRtcDay] <= daysInMonth(rtc[CdvdRtcMonth], rtc[CdvdRtcYear]))
		return;
	rtc[CdvdRtcDay] = 1;
	if (++rtc[CdvdRtcMonth] <= 12)
		return;
	rtc[CdvdRtcMonth] = 1;
	if (++rtc[CdvdRtcYear] == 100)
		rtc[CdvdRtcYear] = 0;
}
} // namespace

void cdvdReadNvm(uint32_t offset, uint8_t* bytes, uint32_t count)
{
	// Bytes past the end of the NVM, or not delivered by a failed read, stay 0.
	std::memset(bytes, 0, count);
	const uint32_t n = clampedCount(offset, count);
	FILE* f = openNvmFile();
	if (n > 0 && fseek(f, static_cast<long>(offset), SEEK_SET) == 0)
	{
		if (fread(bytes, 1, n, f) != n)
			Console.PrintError("CDVD: short read of the NVM file at offset 0x%x", offset);
	}
	fclose(f);
}

void cdvdWriteNvm(uint32_t offset, const uint8_t* bytes, uint32_t count)
{
	// Bytes past the end are dropped, so the file does not grow. It is still opened, and created
	// if missing, when nothing remains to write.
	const uint32_t n = clampedCount(offset, count);
	FILE* f = openNvmFile();
	if (n > 0 && fseek(f, static_cast<long>(offset), SEEK_SET) == 0)
	{
		if (fwrite(bytes, 1, n, f) != n)
			Console.PrintError("CDVD: failed write of the NVM file at offset 0x%x", offset);
	}
	fclose(f);
}

void cdvdReadMecVersion(uint8_t* bytes)
{
	const wxString path = biosSideFile(L"mec");
	FILE* f = fopen(path.utf8_str(), "r+b");
	if (!f)
	{
		Console.PrintWarning("MEC File Not Found, creating substitute...");
		f = fopen(path.utf8_str(), "w+b");
		if (!f || fwrite(defaultMec, 1, 4, f) != 4)
		{
			if (f)
				fclose(f);
			throw Exception::CannotCreateStream(path);
		}
		// Back to the start, so the read below sees the bytes just written; C also requires this
		// between a write and a read.
		fseek(f, 0, SEEK_SET);
	}
	// Defaults go in first, so a file shorter than four bytes leaves the remaining ones at their
	// default.
	std::memcpy(bytes, defaultMec, 4);
	if (fread(bytes, 1, 4, f) != 4)
		Console.PrintError("CDVD: short read of the mec file");
	fclose(f);
}

// Delivers the next 16-byte block and steps configBlock on. If the area was opened for another
// direction than reading, the answer is 0x80 and zeros.
void cdvdReadConfig(uint8_t* bytes)
{
	CdvdState& s = cdvdState;
	if (s.configDirection != 0)
	{
		std::memset(bytes, 0, 16);
		bytes[0] = 0x80;
		return;
	}
	// Past the count given to command 0x40 the caller's bytes stay as they are; past the area's
	// own limit they are zeroed. Neither case advances configBlock.
	if (s.configBlock >= s.configBlockCount)
		return;
	if (s.configBlock >= configLimit(s.configArea))
	{
		std::memset(bytes, 0, 16);
		return;
	}
	getNvmField(configField(s.configArea), s.configBlock * 16u, bytes, 16);
	s.configBlock++;
}

// Stores a block only if the area was opened with direction 1 and both the requested count and the
// area's limit leave room. Otherwise the data is dropped without any sign to the caller.
void cdvdWriteConfig(const uint8_t* bytes)
{
	CdvdState& s = cdvdState;
	if (s.configDirection != 1 || s.configBlock >= s.configBlockCount || s.configBlock >= configLimit(s.configArea))
		return;
	setNvmField(configField(s.configArea), s.configBlock * 16u, bytes, 16);
	s.configBlock++;
}

uint8_t cdvdReadResult()
{
	CdvdState& s = cdvdState;
	if ((s.sStatus & 0x40) || s.resultPos >= s.resultCount)
		return 0;
	// The modulo keeps the index inside the 32-byte buffer whatever the position says.
	const uint8_t value = s.result[s.resultPos++ % sizeof(s.result)];
	if (s.resultPos >= s.resultCount)
		s.sStatus |= 0x40;
	return value;
}

void cdvdHandleSCommand(uint8_t code)
{
	CdvdState& s = cdvdState;
	s.sCommand = code;
	// Commands that do not set result[0] themselves report 0 through this.
	s.result[0] = 0;
	const uint8_t* p = s.param;

	switch (code)
	{
		case 0x02:
		{
			setResults(11);
			CdvdSubQ subq = {};
			const int32_t rc = cdvdActive().readSubQ(s.sector, &subq);
			std::memcpy(s.result + 1, &subq, sizeof(subq));
			// A source's -1 is reported as 0x80; other codes pass through as a byte.
			s.result[0] = rc == -1 ? 0x80 : static_cast<uint8_t>(rc);
			break;
		}
		case 0x03: mechaconCommand(); break;
		case 0x05:
			setResults(1);
			s.result[0] = s.driveStatus == 0x01 ? 1 : 0;
			break;
		case 0x06:
			setResults(1);
			if (p[0] != 0)
				cdvdCloseTray();
			else
				cdvdOpenTray();
			s.result[0] = 0;
			break;
		case 0x08:
			setResults(8);
			readClock();
			break;
		case 0x09:
			setResults(1);
			writeClock();
			s.result[0] = 0;
			break;
		case 0x0A:
		{
			// The word number comes high byte first: 0x01, 0x20 is word 0x120, at byte offset
			// 0x240. 512 words of two bytes fill the 1024-byte NVM exactly.
			const uint32_t index = p[0] * 256u + p[1];
			if (index >= 512)
			{
				setResults(1);
				s.result[0] = 0xFF;
				break;
			}
			setResults(3);
			uint8_t word[2];
			cdvdReadNvm(index * 2, word, 2);
			s.result[0] = 0;
			// The file holds each word low byte first, while commands carry the high byte first;
			// 0x0B swaps the same way.
			s.result[1] = word[1];
			s.result[2] = word[0];
			break;
		}
		case 0x0B:
		{
			setResults(1);
			const uint32_t index = p[0] * 256u + p[1];
			if (index >= 512)
			{
				s.result[0] = 0xFF;
				break;
			}
			const uint8_t word[2] = {p[3], p[2]};
			cdvdWriteNvm(index * 2, word, 2);
			s.result[0] = 0;
			break;
		}
		case 0x0F:
		case 0x14:
		case 0x16:
		case 0x1B:
		case 0x1C:
		case 0x24:
		case 0x29:
		case 0x31:
			setResults(1);
			s.result[0] = 0;
			break;
		case 0x12:
			setResults(9);
			getNvmField(NvmIdentity2, 0, s.result + 1, 8);
			break;
		case 0x13:
			setResults(1);
			setNvmField(NvmIdentity2, 0, p + 1, 8);
			break;
		case 0x15:
			setResults(1);
			s.result[0] = 5;
			break;
		case 0x17:
			setResults(9);
			// The parameter is a byte offset from the start of the field, which 0x18 uses alike.
			getNvmField(NvmIdentity3, p[0], s.result + 1, 8);
			break;
		case 0x18:
			setResults(1);
			setNvmField(NvmIdentity3, p[0], p + 1, 8);
			break;
		case 0x1A:
			setResults(1);
			s.result[0] = 1;
			break;
		case 0x1E:
		{
			static const uint8_t r[5] = {0x00, 0x14, 0x00, 0x00, 0x00};
			setResults(5);
			std::memcpy(s.result, r, sizeof(r));
			break;
		}
		case 0x20:
		{
			static const uint8_t r[3] = {0x00, 0x01, 0x00};
			setResults(3);
			std::memcpy(s.result, r, sizeof(r));
			break;
		}
		case 0x22:
			setResults(10);
			std::memset(s.result, 0, 10);
			break;
		case 0x32:
			setResults(2);
			s.result[0] = 0;
			break;
		case 0x36: regionParams(); break;
		case 0x37:
			setResults(9);
			getNvmField(NvmIdentity4, 0, s.result + 1, 8);
			break;
		case 0x38:
			setResults(1);
			setNvmField(NvmIdentity4, 0, p, 8);
			break;
		case 0x3E:
			setResults(1);
			setNvmField(NvmRegionParams, 0, p + 2, 8);
			break;
		case 0x40:
			setResults(1);
			// Direction 0 allows reading and 1 writing. Starting at block 0 makes the following
			// 0x41 or 0x42 commands walk the area in order.
			s.configDirection = p[0];
			s.configArea = p[1];
			s.configBlockCount = p[2];
			s.configBlock = 0;
			break;
		case 0x41:
			setResults(16);
			cdvdReadConfig(s.result);
			break;
		case 0x42:
			setResults(1);
			cdvdWriteConfig(p);
			break;
		case 0x43:
			setResults(1);
			s.configArea = 0;
			s.configDirection = 0;
			// A count of 0 makes both cdvdReadConfig and cdvdWriteConfig refuse further blocks
			// until the next 0x40.
			s.configBlockCount = 0;
			s.configBlock = 0;
			break;
		default:
			setResults(1);
			Console.PrintLine("SCMD Unknown %x", code);
			s.result[0] = 0;
			break;
	}
	// Done after the switch, since writeClock still needs paramPos to find its bytes.
	s.paramCount = 0;
	s.paramPos = 0;
}

// Hour and date are taken in Japan time, minute and second in local time. On a host set to UTC,
// 22:13:20 on 14 November 2023 is stored as 07:13:20 on day 15, month 11, year 23.
void cdvdSetClockFromHost(int64_t unixSeconds)
{
	const time_t now = static_cast<time_t>(unixSeconds);
	const time_t japan = static_cast<time_t>(unixSeconds + JapanOffsetSeconds);
	struct tm local, jst;
	localtime_r(&now, &local);
	gmtime_r(&japan, &jst);
	uint8_t* rtc = cdvdState.rtc;
	rtc[CdvdRtcSecond] = static_cast<uint8_t>(local.tm_sec);
	rtc[CdvdRtcMinute] = static_cast<uint8_t>(local.tm_min);
	rtc[CdvdRtcHour] = static_cast<uint8_t>(jst.tm_hour);
	rtc[CdvdRtcDay] = static_cast<uint8_t>(jst.tm_mday);
	rtc[CdvdRtcMonth] = static_cast<uint8_t>(jst.tm_mon + 1);
	// Adding 48 makes the year 2000 equal 2048, a multiple of 256, so 2023 becomes 2071 % 256 =
	// 23.
	rtc[CdvdRtcYear] = static_cast<uint8_t>((jst.tm_year + 1900 + 48) % 256);
}

void cdvdInitClock()
{
	cdvdSetClockFromHost(static_cast<int64_t>(time(nullptr)));
}

// Expects one call per video frame. The clock therefore follows emulated time and stops when
// frames stop.
void cdvdVsync()
{
	cdvdTakeNewDiscRequest();
	CdvdState& s = cdvdState;
	const uint32_t perSecond = gsVideoMode == 0 ? 60 : 50;
	// A comparison rather than equality, so a count of 55 left from the 60-frame mode still ends
	// the second at once after a switch to 50.
	if (++s.vsyncCount < perSecond)
		return;
	s.vsyncCount = 0;
	if (s.driveStatus == 0x01)
		s.trayOpenSeconds++;
	// The count reaches 4 on the fourth full second with the tray open, and the tray then closes
	// by itself. The reset gives the next opening its full time.
	if (s.trayOpenSeconds > 3)
	{
		cdvdCloseTray();
		s.trayOpenSeconds = 0;
	}
	advanceClock();
}
