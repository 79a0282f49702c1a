// Patches and cheats: parsing, loading and the application to guest memory.
#include "System/Patch.h"

#include "System/GameDatabase.h"
#include "iop/IopMemory.h"
#include "memory/vtlb.h"

#include "Utilities/Console.h"
#include "Utilities/PlatformLayer.h"
#include "Utilities/StringUtils.h"
#include "Utilities/Streams.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

// Turns patch text into entries of two fixed tables and later replays them against guest memory.
// Text from loose files, zip members or the game database passes through a command table to a
// shared line parser, which appends to one of the tables. The apply calls walk a table in order,
// pick the entries of the requested place and reach memory through the functions behind
// patchMemory. One extended code can span several entries, with a state struct per table between
// them, so the order of entries is part of their meaning.
PatchEntry CheatTable[MaxCheats];
PatchEntry PatchTable[MaxPatches];
int cheatCount;
int patchCount;
ExtendedCodeState cheatExtendedState;
ExtendedCodeState patchExtendedState;

namespace
{
uint64_t eeRead64(uint32_t addr)
{
	uint64_t v = 0;
	vtlbMemRead64(addr, &v);
	return v;
}

void eeWrite64(uint32_t addr, uint64_t v)
{
	vtlbMemWrite64(addr, &v);
}
} // namespace

// Filled by position, so the order has to match the fields of PatchMemory. EE and IOP functions of
// equal width have the same type, so swapping them would still compile.
const PatchMemory patchGuestMemory = {vtlbMemRead8, vtlbMemRead16, eeVirtRead32, eeRead64, eeVirtWrite8, eeVirtWrite16,
	eeVirtWrite32, eeWrite64, iopMemLoad8, iopMemLoad16, iopMemLoad32, iopMemStore8, iopMemStore16, iopMemStore32};
const PatchMemory* patchMemory = &patchGuestMemory;

// --- Parsing ------------------------------------------------------------------------------------

namespace
{
struct PatchTableRef
{
	PatchEntry* entries;
	int& count;
	int limit;
	const char* limitMessage;
};

struct NamedValue
{
	const wchar_t* name;
	uint32_t value;
};

// The empty name ends the table. lookUp returns 0 for an unknown name, which works because the
// real size and CPU values start at 1.
const NamedValue sizeTypes[] = {{L"byte", PatchByte}, {L"short", PatchShort}, {L"word", PatchWord},
	{L"double", PatchDouble}, {L"extended", PatchExtended}, {L"", 0}};
const NamedValue cpuTypes[] = {{L"EE", PatchCpuEe}, {L"IOP", PatchCpuIop}, {L"", 0}};

uint32_t lookUp(const NamedValue* table, const wxString& name)
{
	for (; table->name[0]; table++)
		if (name == table->name)
			return table->value;
	return 0;
}

wxString trimmed(wxString text)
{
	text.Trim(true).Trim(false);
	return text;
}

// A whole piece as a number of the base (hexadecimal may carry "0x"), at most max.
bool parseNumber(const wxString& piece, int base, uint64_t max, uint64_t& out)
{
	const wxString text = trimmed(piece);
	const std::string digits(text.utf8_str());
	// strtoull would accept a sign and wrap a negative number round to a huge one, so signs are
	// refused first.
	if (digits.empty() || digits[0] == '-' || digits[0] == '+')
		return false;
	char* end = nullptr;
	// Cleared because strtoull sets errno on overflow but does not reset it on success. The test
	// of *end refuses trailing text, so "12zz" fails instead of counting as 12.
	errno = 0;
	const unsigned long long v = std::strtoull(digits.c_str(), &end, base);
	if (errno || end == digits.c_str() || *end || v > max)
		return false;
	out = v;
	return true;
}

// Parses value into the next slot of table; the failure text, or empty when it was added.
wxString parsePatchValue(PatchTableRef table, const wxString& value)
{
	if (table.count >= table.limit)
		return table.limitMessage;

	// Empty pieces are dropped before the count, and pieces after the fifth are ignored. In
	// "1,EE,20123456,extended,000000FF" the place is decimal, while address and data are
	// hexadecimal.
	std::vector<wxString> pieces;
	wxArrayString split;
	splitString(split, value, L",");
	for (const wxString& piece : split)
		if (!piece.empty())
			pieces.push_back(piece);
	if (pieces.size() < 5)
		return wxString::Format(L"Expected 5 data parameters; only found %d", int(pieces.size()));

	uint64_t place, address, data;
	if (!parseNumber(pieces[0], 10, 0x7FFFFFFF, place))
		return wxString::Format(L"Bad place number: '%s'", pieces[0]);
	const uint32_t cpu = lookUp(cpuTypes, trimmed(pieces[1]));
	if (cpu == 0)
		return wxString::Format(L"Unrecognized CPU Target: '%s'", pieces[1]);
	if (!parseNumber(pieces[2], 16, 0xFFFFFFFF, address))
		return wxString::Format(L"Bad address: '%s'", pieces[2]);
	const uint32_t size = lookUp(sizeTypes, trimmed(pieces[3]));
	if (size == 0)
		return wxString::Format(L"Unrecognized Operand Size: '%s'", pieces[3]);
	if (!parseNumber(pieces[4], 16, UINT64_MAX, data))
		return wxString::Format(L"Bad data value: '%s'", pieces[4]);

	// Reached only when all five pieces are valid, so a refused line leaves the table and its
	// count unchanged.
	table.entries[table.count++] = PatchEntry{1, size, cpu, int32_t(place), uint32_t(address), data};
	return wxString();
}

// Lines refused because their table is full, after the first: summed up at the end of a file.
struct FullTableLines
{
	const char* message = nullptr;
	int count = 0;
};
FullTableLines fullTableLines;

bool parseInto(PatchTableRef table, const wxString& value, const PatchLineSource& source)
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("patch %s", value.utf8_str().data());
	// The first line that finds the table full is reported in full below and records the message;
	// later ones for the same table are only counted here.
	if (table.count >= table.limit && fullTableLines.message == table.limitMessage)
	{
		fullTableLines.count++;
		return false;
	}
	const wxString failure = parsePatchValue(table, value);
	if (failure.empty())
		return true;
	if (table.count >= table.limit)
		fullTableLines.message = table.limitMessage;
	Console.PrintError("(Patch) Error Parsing: %s=%s", "patch", value.utf8_str().data());
	Console.Indent().PrintError("%s", failure.utf8_str().data());
	Console.Indent().PrintError("(%s, line %d)", source.file.utf8_str().data(), source.line);
	return false;
}

bool logComment(const wxString& value, const PatchLineSource&)
{
	Console.PrintLine("comment: %s", value.utf8_str().data());
	return true;
}

struct PatchCommand
{
	int id;
	const wchar_t* name;
	bool (*handler)(const wxString& value, const PatchLineSource& source);
};

// The tables differ in the patch handler, which is what sends a line to the cheat or the patch
// table. The empty name ends the search in handleCommand.
const PatchCommand CheatCommands[] = {{1, L"comment", logComment}, {2, L"patch", Patch_ParseCheatLine}, {0, L"", nullptr}};
const PatchCommand PatchCommands[] = {{1, L"comment", logComment}, {2, L"patch", Patch_ParsePatchLine}, {0, L"", nullptr}};

void handleCommand(const PatchCommand* table, const wxString& line, const PatchLineSource& source)
{
	wxString command, value;
	if (!parseKeyValueLine(line, command, value))
		return;
	if (value.empty())
		value = command;
	for (; table->name[0]; table++)
		if (command == table->name)
		{
			table->handler(value, source);
			return;
		}
}

// Every line of the stream through the cheat commands; the entries added.
int loadCheatLines(wxInputStream& in, const wxString& name)
{
	const int before = cheatCount;
	std::string work;
	wxString line;
	fullTableLines = FullTableLines();
	// Blank and comment lines are numbered too, so the number in an error matches the line in the
	// file.
	for (int number = 1; streamNextLine(in, line, work); number++)
		Patch_HandleCheatLine(line, PatchLineSource{name, number});
	if (fullTableLines.count)
		Console.PrintError("(Patch) %s: %d further lines ignored (%s)", name.utf8_str().data(), fullTableLines.count,
			wxString(fullTableLines.message).utf8_str().data());
	fullTableLines = FullTableLines();
	return cheatCount - before;
}

// Patch files and archives larger than this are refused.
constexpr size_t MaxPatchFileBytes = 64 << 20;

// Why the bytes are no patch text (UTF-8 or ASCII); empty when they are.
wxString patchTextProblem(const std::vector<uint8_t>& bytes)
{
	if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
		return L"it is UTF-16 text, not UTF-8 or ASCII";
	if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end())
		return L"it holds NUL bytes (UTF-16 or binary data), not UTF-8 or ASCII text";
	return wxString();
}

// The whole of a regular file (never a FIFO or device, which could block the boot); false with a
// message naming the file.
bool readPatchFile(const wxString& path, std::vector<uint8_t>& bytes)
{
	std::string error;
	if (HostSys::ReadRegularFile(std::string(path.utf8_str()), MaxPatchFileBytes, bytes, error))
		return true;
	Console.PrintError("(Patch) Not loaded: %s", wxString::FromUTF8(error.c_str()).utf8_str().data());
	return false;
}
} // namespace

bool Patch_ParseCheatLine(const wxString& value, const PatchLineSource& source)
{
	return parseInto(PatchTableRef{CheatTable, cheatCount, MaxCheats, "Maximum number of cheats reached"}, value, source);
}

bool Patch_ParsePatchLine(const wxString& value, const PatchLineSource& source)
{
	return parseInto(PatchTableRef{PatchTable, patchCount, MaxPatches, "Maximum number of patches reached"}, value, source);
}

void Patch_HandleCheatLine(const wxString& text, const PatchLineSource& source)
{
	wxString line = text;
	// Leading blanks go first, so that an indented // is still recognised as a comment.
	line.Trim(false);
	if (line.length() < 2 || line.StartsWith(L"//"))
		return;
	line.Trim(true);
	handleCommand(CheatCommands, line, source);
}

void Patch_HandlePatchLine(const wxString& line, const PatchLineSource& source)
{
	handleCommand(PatchCommands, line, source);
}

// --- Loading ------------------------------------------------------------------------------------

int Patch_LoadPnachFiles(const wxString& crc, const wxString& folder, const wxString& kind)
{
	if (!wxDirExists(folder))
	{
		Console.PrintLineColored(2, "The %s folder ('%s') is inaccessible. Skipping...", kind.utf8_str().data(), folder.utf8_str().data());
		return 0;
	}
	// Names are sorted because a directory lists them in no fixed order. The order decides which
	// entries come later in the table, and so which write wins and which lines are lost when it is
	// full.
	std::vector<wxString> names;
	{
		wxDir dir(folder);
		wxString name;
		for (bool more = dir.IsOpened() && dir.GetFirst(&name, wxEmptyString, wxDIR_FILES); more; more = dir.GetNext(&name))
			names.push_back(name);
	}
	std::sort(names.begin(), names.end());

	// Both sides are upper-cased, so a CRC of ABCD1234 also matches "abcd1234_60fps.pnach".
	const wxString pattern = (crc + L"*.pnach").Upper();
	// Counts this call's entries only. The cheat table is not emptied first, so earlier entries
	// stay and use up its room.
	int total = 0;
	for (const wxString& name : names)
	{
		if (!wxMatchWild(pattern, name.Upper(), false))
			continue;
		Console.PrintLineColored(6, "Found %s file: '%s'", kind.utf8_str().data(), name.utf8_str().data());
		std::vector<uint8_t> bytes;
		int added = 0;
		if (readPatchFile(wxFileName(folder, name).GetFullPath(), bytes))
		{
			const wxString problem = patchTextProblem(bytes);
			if (problem.empty())
			{
				wxMemoryInputStream in(bytes.data(), bytes.size());
				added = loadCheatLines(in, name);
			}
			else
				Console.PrintError("(Patch) '%s' loads nothing: %s.", name.utf8_str().data(), problem.utf8_str().data());
		}
		Console.PrintLineColored(added ? 1 : 6, "Loaded %d %s from '%s'", added, kind.utf8_str().data(), name.utf8_str().data());
		total += added;
	}
	Console.PrintLineColored(total ? 1 : 6, "Overall %d %s loaded", total, kind.utf8_str().data());
	return total;
}

int Patch_LoadFromArchive(const wxString& crc, const wxString& archive)
{
	std::vector<uint8_t> bytes;
	if (!wxFileName::Exists(archive) || !readPatchFile(archive, bytes))
		return 0;
	// zip reads through file, which reads from bytes without copying, so all three must live
	// through the loop.
	wxMemoryInputStream file(bytes.data(), bytes.size());
	wxZipInputStream zip(file);
	const wxString prefix = crc.Upper();
	int total = 0;
	// GetNextEntry hands over a new entry object and moves the stream to that member's data; the
	// unique_ptr frees the previous object.
	for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry; entry.reset(zip.GetNextEntry()))
	{
		const wxString name = entry->GetName(wxPATH_UNIX).Upper();
		// The extension must end the name: in "ABCD1234.PNACH" it is found at 8, and 8 + 6 is the
		// length 14. The name includes folders inside the archive, so the CRC must start the whole
		// path.
		const size_t ext = name.find(L".PNACH");
		if (!name.StartsWith(prefix) || ext == wxString::npos || ext + 6 != name.length())
			continue;
		Console.PrintLineColored(6, "Loading patch '%s' from archive '%s'", entry->GetName(wxPATH_UNIX).utf8_str().data(),
			archive.utf8_str().data());
		total += loadCheatLines(zip, entry->GetName(wxPATH_UNIX));
	}
	return total;
}

int Patch_FromGameDbBlock(const wxString& crc, const GameDbRecord* record)
{
	// Emptied before the null check, so a game without a record does not keep the previous game's
	// patches.
	patchCount = 0;
	if (!record)
		return 0;
	const wxString block = record->HasPatchesBlock(crc) ? record->GetPatchesBlock(crc) : record->GetString(L"[patches]");
	wxArrayString lines;
	splitString(lines, block, L"\n");
	const wxString source = L"GameIndex.dbf [" + record->serial + L"]";
	for (size_t i = 0; i < lines.size(); i++)
		Patch_HandlePatchLine(lines[i], PatchLineSource{source, int(i + 1)});
	return patchCount;
}

// --- Application ----------------------------------------------------------------------------------

namespace
{
// Strips the top nibble, which holds the code type: 0x20123456 becomes 0x00123456.
uint32_t addr(uint32_t x)
{
	return x & 0x0FFFFFFF;
}

// A pointer write of the extended codes: 0 byte, 1 halfword, 2 word; other widths write nothing.
void writeWidth(const PatchMemory& m, uint32_t width, uint32_t address, uint32_t value)
{
	if (width == 0)
		m.eeWrite8(address, uint8_t(value));
	else if (width == 1)
		m.eeWrite16(address, uint16_t(value));
	else if (width == 2)
		m.eeWrite32(address, value);
}

// The end of a pointer chain: a null pointer (below 4, top bits ignored) writes nothing.
void finishChain(const PatchMemory& m, ExtendedCodeState& s, uint32_t p)
{
	// The test below is on the pointer last read, not on s.address, where an added offset would
	// hide a null pointer.
	s.pending = 0;
	if ((p & 0x0FFFFFFC) != 0)
		writeWidth(m, s.width, s.address, s.value);
}
} // namespace

// Runs one entry of the code machine. Skips are used up first; then a code left waiting by an
// earlier entry takes this one as its continuation, with K and D as plain operands; only otherwise
// does K select a new code.
void Patch_ApplyExtended(const PatchEntry& entry, ExtendedCodeState& s)
{
	const PatchMemory& m = *patchMemory;
	const uint32_t K = entry.address, D = uint32_t(entry.data);
	// The skip counts table entries, not codes, so passing over a two-entry code whole takes a
	// count of 2.
	if (s.skip)
	{
		s.skip--;
		return;
	}

	switch (s.pending)
	{
		case 0x3040:
			m.eeWrite32(s.address, m.eeRead32(s.address) + K);
			s.pending = 0;
			return;
		case 0x3050:
			m.eeWrite32(s.address, m.eeRead32(s.address) - K);
			s.pending = 0;
			return;
		// K is the first value and D the step. With s.count 3, s.value 8, K 10 and D 5 this writes
		// 10, 15 and 20 at s.address, +8 and +16.
		case 0x4000:
			for (uint32_t i = 0; i < s.count; i++)
				m.eeWrite32(s.address + i * s.value, K + i * D);
			s.pending = 0;
			return;
		// Copies upward from s.address to D. A longer count is cut to PatchCopyLimit, not refused.
		case 0x5000:
			for (uint32_t i = 0, n = std::min(s.count, PatchCopyLimit); i < n; i++)
				m.eeWrite8(D + i, m.eeRead8(s.address + i));
			s.pending = 0;
			return;
		case 0x6000:
			// A zero D in the first entry selects the one-level form, where K gives both width and
			// offset and D is the value. K 0x40 writes a byte at p + 0x40, K 0x200 a halfword at p
			// + 0x400, K 0x1000 a word at p + 0x4000.
			if (s.value == 0)
			{
				const uint32_t p = m.eeRead32(s.address);
				if (K < 0x100)
					s.width = 0, s.address = p + K;
				else if (K < 0x1000)
					s.width = 1, s.address = p + 2 * K;
				else
					s.width = 2, s.address = p + 4 * K;
				s.pending = 0;
				if ((p & 0x0FFFFFFC) != 0)
					writeWidth(m, s.width, s.address, D);
			}
			else
			{
				// In the chain form the low half of K is the number of pointer reads and bits 16
				// to 19 are the width; the value waits in s.value. K 0x00020003 means a word after
				// three reads: one here, two in the next entry.
				s.count = (K & 0xFFFF) ? (K & 0xFFFF) : 1;
				s.width = (K >> 16) & 0xF;
				const uint32_t p = m.eeRead32(s.address);
				s.address = D + p;
				s.count--;
				if (s.count == 0)
					finishChain(m, s, p);
				else
					s.pending = (p & 0x0FFFFFFC) ? 0x6001 : 0;
			}
			return;
		case 0x6001:
		{
			// Each further entry supplies two offsets, K and then D, and the chain may end after
			// either.
			uint32_t p = m.eeRead32(addr(s.address));
			s.address = K + p;
			if (--s.count == 0)
			{
				finishChain(m, s, p);
				return;
			}
			p = m.eeRead32(s.address);
			s.address = D + p;
			if (--s.count == 0)
				finishChain(m, s, p);
			return;
		}
		default:
			break;
	}

	switch (K >> 28)
	{
		case 0x0: m.eeWrite8(addr(K), uint8_t(D)); return;
		case 0x1: m.eeWrite16(addr(K), uint16_t(D)); return;
		case 0x2: m.eeWrite32(addr(K), D); return;
		// D packs a count and a step in words: 0x00030002 gives three writes, 8 bytes apart. The
		// next entry brings the values.
		case 0x4:
			s.address = addr(K), s.count = D >> 16, s.value = (D & 0xFFFF) * 4, s.pending = 0x4000;
			return;
		case 0x5: s.address = addr(K), s.count = D, s.pending = 0x5000; return;
		case 0x6: s.address = addr(K), s.count = 0, s.value = D, s.pending = 0x6000; return;
		case 0x7:
		{
			const uint32_t a = addr(K);
			// Bits 20 to 23 of D choose OR, AND or XOR on a byte or halfword; the operand is in
			// D's low bits.
			switch (D & 0x00F00000)
			{
				case 0x000000: m.eeWrite8(a, m.eeRead8(a) | uint8_t(D)); break;
				case 0x100000: m.eeWrite16(a, m.eeRead16(a) | uint16_t(D)); break;
				case 0x200000: m.eeWrite8(a, m.eeRead8(a) & uint8_t(D)); break;
				case 0x300000: m.eeWrite16(a, m.eeRead16(a) & uint16_t(D)); break;
				case 0x400000: m.eeWrite8(a, m.eeRead8(a) ^ uint8_t(D)); break;
				case 0x500000: m.eeWrite16(a, m.eeRead16(a) ^ uint16_t(D)); break;
				default: break;
			}
			return;
		}
		// Skips a run of entries when the halfword differs: K 0xE0031234 passes over the next
		// three unless address D holds 0x1234. The top two bits of D must be zero for the test to
		// be made.
		case 0xE:
			if ((D & 0xC0000000) == 0 && m.eeRead16(addr(D)) != uint16_t(K))
				s.skip = (K >> 16) & 0xFFF;
			return;
		case 0xF: return;
		default: break;
	}

	// The whole upper half of K must match, so 0x30000005 adds 5 to the byte at D, while
	// 0x30010005 goes on to the conditional test below. Results wrap at the width written.
	switch (K & 0xFFFF0000)
	{
		case 0x30000000: m.eeWrite8(D, uint8_t(m.eeRead8(D) + (K & 0xFF))); return;
		case 0x30100000: m.eeWrite8(D, uint8_t(m.eeRead8(D) - (K & 0xFF))); return;
		case 0x30200000: m.eeWrite16(D, uint16_t(m.eeRead16(D) + (K & 0xFFFF))); return;
		case 0x30300000: m.eeWrite16(D, uint16_t(m.eeRead16(D) - (K & 0xFFFF))); return;
		case 0x30400000: s.pending = 0x3040, s.address = D; return;
		case 0x30500000: s.pending = 0x3050, s.address = D; return;
		default: break;
	}

	// Conditional codes (top nibble 3 with another sub-type, 8 to D): skip the next entry unless
	// the halfword holds the value.
	const uint32_t kind = D & 0xFFFF0000;
	if ((kind == 0 || kind == 0x100000 || kind == 0x200000 || kind == 0x300000) && m.eeRead16(addr(K)) != uint16_t(D))
		s.skip = 1;
}

void Patch_ApplyEntry(const PatchEntry& entry, ExtendedCodeState& state)
{
	if (!entry.enabled)
		return;
	const PatchMemory& m = *patchMemory;
	const uint32_t a = entry.address;
	const uint64_t d = entry.data;
	if (entry.cpu == PatchCpuEe)
	{
		switch (entry.sizeType)
		{
			// The data is cut to the entry's width before the compare and the write, so byte data
			// 0x1FF acts as 0xFF. Memory that already holds the value is not written.
			case PatchByte: if (m.eeRead8(a) != uint8_t(d)) m.eeWrite8(a, uint8_t(d)); break;
			case PatchShort: if (m.eeRead16(a) != uint16_t(d)) m.eeWrite16(a, uint16_t(d)); break;
			case PatchWord: if (m.eeRead32(a) != uint32_t(d)) m.eeWrite32(a, uint32_t(d)); break;
			case PatchDouble: if (m.eeRead64(a) != d) m.eeWrite64(a, d); break;
			case PatchExtended: Patch_ApplyExtended(entry, state); break;
			default: break;
		}
	}
	else if (entry.cpu == PatchCpuIop)
	{
		switch (entry.sizeType)
		{
			case PatchByte: if (m.iopRead8(a) != uint8_t(d)) m.iopWrite8(a, uint8_t(d)); break;
			case PatchShort: if (m.iopRead16(a) != uint16_t(d)) m.iopWrite16(a, uint16_t(d)); break;
			case PatchWord: if (m.iopRead32(a) != uint32_t(d)) m.iopWrite32(a, uint32_t(d)); break;
			default: break; // double and extended have no IOP form
		}
	}
}

void Patch_ApplyCheats(int place)
{
	// Entries of another place are passed over without touching the state, so the entries of one
	// extended code must share a place and keep their order.
	for (int i = 0; i < cheatCount; i++)
		if (CheatTable[i].place == place)
			Patch_ApplyEntry(CheatTable[i], cheatExtendedState);
}

void Patch_ApplyPatches(int place)
{
	for (int i = 0; i < patchCount; i++)
		if (PatchTable[i].place == place)
			Patch_ApplyEntry(PatchTable[i], patchExtendedState);
}
