// The game database ("GameIndex.dbf").
#include "System/GameDatabase.h"
#include "System/Base/Host.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Path.h"
#include "Utilities/PlatformLayer.h"
#include "Utilities/StringUtils.h"
#include "Utilities/Streams.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{
// The lengths are compared first, so lower-case copies are made only for keys that could match.
bool keysEqual(const wxString& a, const wxString& b)
{
	return a.length() == b.length() && a.Lower() == b.Lower();
}

bool isComment(const wxString& line)
{
	return line.StartsWith(L"--") || line.StartsWith(L"//") || line.StartsWith(L";");
}

wxString trimmed(wxString text)
{
	text.Trim(true).Trim(false);
	return text;
}

// A block's header line starts with "[" and ends with "]".
bool isBlockHeader(const wxString& line)
{
	return line.StartsWith(L"[") && line.EndsWith(L"]");
}

// The name of a block: the text between the brackets up to the first "=", trimmed.
wxString blockName(const wxString& header)
{
	// "[patches = 1A2B3C4D]" gives "patches", so the block's closing line is "[/patches]" whatever
	// the CRC.
	return trimmed(header.Mid(1, header.length() - 2).BeforeFirst(L'='));
}
} // namespace

// --- Records ------------------------------------------------------------------------------------

int GameDbRecord::Index(const wxString& key) const
{
	for (size_t i = 0; i < pairs.size(); i++)
		if (keysEqual(pairs[i].first, key))
			return int(i);
	return -1;
}

bool GameDbRecord::HasKey(const wxString& key) const
{
	return Index(key) >= 0;
}

wxString GameDbRecord::GetString(const wxString& key) const
{
	const int i = Index(key);
	return i < 0 ? wxString() : pairs[i].second;
}

bool GameDbRecord::GetBool(const wxString& key) const
{
	// Read as a decimal number: "1" is true, while "0", an absent key and text such as "yes" are
	// all false.
	return std::strtol(GetString(key).utf8_str(), nullptr, 10) != 0;
}

uint32_t GameDbRecord::GetU32(const wxString& key) const
{
	return uint32_t(std::strtoul(GetString(key).utf8_str(), nullptr, 0));
}

void GameDbRecord::SetString(const wxString& key, const wxString& value)
{
	// A replaced value keeps the pair's place and the key's first spelling, so the file order
	// survives an edit.
	const int i = Index(key);
	if (i >= 0)
	{
		if (value.empty())
			pairs.erase(pairs.begin() + i);
		else
			pairs[i].second = value;
	}
	else if (!value.empty())
		pairs.emplace_back(key, value);
}

void GameDbRecord::SetBool(const wxString& key, bool flag)
{
	SetString(key, flag ? L"1" : L"0");
}

void GameDbRecord::DeleteKey(const wxString& key)
{
	const int i = Index(key);
	if (i >= 0)
		pairs.erase(pairs.begin() + i);
}

static wxString patchesKey(const wxString& crc)
{
	// This has to equal the header line as stored, spaces included: "[patches = 1A2B3C4D]" is
	// found, but a block headed "[patches=1A2B3C4D]" is not. Only the case may differ.
	return wxString::Format(L"[%s%s%s]", L"patches", crc.empty() ? L"" : L" = ", crc);
}

bool GameDbRecord::HasPatchesBlock(const wxString& crc) const
{
	return HasKey(patchesKey(crc));
}

wxString GameDbRecord::GetPatchesBlock(const wxString& crc) const
{
	return GetString(patchesKey(crc));
}

// --- The database -------------------------------------------------------------------------------

GameDatabaseImpl::GameDatabaseImpl()
	: m_index(L"@@-EMPTY-@@", L"@@-DELETED-@@", 9400)
{
	// Room for the pointers of 48 blocks, or 48 * 256 = 12288 records, before the vector has to
	// grow.
	m_blocks.reserve(48);
}

size_t GameDatabaseImpl::RecordCount() const
{
	// The blocks before the current one are full: with m_currentBlock at 2 and 10 records used,
	// this is 2 * 256 + 10 = 522.
	return m_blocks.empty() ? 0 : m_currentBlock * RecordsPerBlock + m_usedInBlock;
}

bool GameDatabaseImpl::FindGame(GameDbRecord& record, const wxString& serial)
{
	if (GameDbRecord** found = m_index.Find(serial))
	{
		// The caller gets a copy, so its changes reach the database only through UpdateGame.
		record = **found;
		return true;
	}
	record.serial.clear();
	record.pairs.clear();
	return false;
}

GameDbRecord* GameDatabaseImpl::AddNewGame(const wxString& serial)
{
	// Records live in arrays of 256 that stay where they are when more are added. The pointers
	// held by the index and by callers therefore remain valid, which a plain vector of records
	// would not ensure.
	if (m_blocks.empty() || m_usedInBlock == RecordsPerBlock)
	{
		// The first block has index 0, so the index advances only when a block already exists.
		if (!m_blocks.empty())
			m_currentBlock++;
		m_blocks.emplace_back(new GameDbRecord[RecordsPerBlock]);
		m_usedInBlock = 0;
	}
	GameDbRecord* record = &m_blocks[m_currentBlock][m_usedInBlock++];
	record->serial = serial;
	// A serial added twice points to the later record from now on. The earlier one stays in its
	// block and is still written by SaveToFile.
	m_index[serial] = record;
	return record;
}

GameDbRecord* GameDatabaseImpl::UpdateGame(const GameDbRecord& record)
{
	GameDbRecord** found = m_index.Find(record.serial);
	GameDbRecord* stored = found ? *found : AddNewGame(record.serial);
	*stored = record;
	return stored;
}

bool GameDatabaseImpl::OpensRecord(const wxString& line) const
{
	wxString key, value;
	// The value must not be empty, so a bare "Serial =" inside a block does not end it.
	return parseKeyValueLine(trimmed(line), key, value) && keysEqual(key, m_keyName) && !value.empty();
}

void GameDatabaseImpl::LoadFromFile(const wxString& file)
{
	wxFileName name(file);
	if (name.IsRelative())
		name.MakeAbsolute(pathProgramFolder());
	const wxString path = name.GetFullPath();
	if (!wxFileName::Exists(path))
	{
		Console.PrintError("(GameDB) Database Not Found! [%s]", path.utf8_str().data());
		return;
	}
	// Read whole, and only from a regular file: a FIFO would block the loader.
	std::vector<uint8_t> bytes;
	std::string error;
	// After a failed read haveLine stays false, so both loops below are skipped and the database
	// simply gains no records.
	const bool read = HostSys::ReadRegularFile(std::string(path.utf8_str()), MaxFileBytes, bytes, error);
	if (!read)
		Console.PrintError("(GameDB) Could not access file [%s]: %s",
			path.utf8_str().data(), wxString::FromUTF8(error.c_str()).utf8_str().data());
	wxMemoryInputStream in(bytes.data(), bytes.size());

	const auto start = std::chrono::steady_clock::now();
	std::string work;
	wxString line;
	bool haveLine = false;
	bool first = true;
	// A damaged file (binary data) is named line by line only so far; the rest is summed up.
	size_t badLines = 0;
	const auto badLine = [&badLines](const wxString& text) {
		if (++badLines <= MaxBadLineMessages)
			Console.PrintError("GameDatabase: Bad file data [%s]", text.utf8_str().data());
	};
	bool pending = false;  // nextLine is the next line (the one that ended an unclosed block)
	wxString nextLine;
	GameDbRecord* current = nullptr;
	if (read)
		while ((haveLine = streamNextLine(in, line, work)))
		{
			line = trimmed(line);
			if (!line.empty() && !isComment(line))
				break;
			// Leading blank and comment lines are kept, trimmed, for SaveToFile to write back. The
			// loop leaves the first body line in line for the main loop.
			m_header += line + L"\n";
		}

	while (haveLine)
	{
		std::pair<wxString, wxString> pair;
		if (!line.empty())
		{
			bool block = false, reported = false;
			if (line.StartsWith(L"["))
			{
				// A closing line outside its block opens none (it would run to the end of the file).
				if (isBlockHeader(line) && !line.StartsWith(L"[/"))
					block = true;
				else
				{
					badLine(line);
					// The line is still tried as a key/value line below; the flag keeps it from
					// being reported twice.
					reported = true;
				}
			}
			if (block)
			{
				// The block ends at its closing line; a record's first line before it ends the
				// block too, so that an unclosed block swallows no later record.
				pair.first = line;
				const wxString closing = wxString::Format(L"[/%s]", blockName(line));
				wxString text;
				bool closed = false;
				while (streamNextLine(in, text, work))
				{
					if ((closed = keysEqual(trimmed(text), closing)))
						break;
					// This line belongs to the next record, so it is kept and handled by the outer
					// loop instead of being read past.
					if ((pending = OpensRecord(text)))
						break;
					// Lines are stored untrimmed, so their indentation is preserved, and the "\n"
					// after each is what SaveToFile later recognises a block by.
					pair.second += text + L"\n";
				}
				if (!closed)
					Console.PrintError("GameDatabase: Block %s has no closing %s line; it ends %s", line.utf8_str().data(),
						closing.utf8_str().data(), pending ? "before the next record" : "with the file");
				if (pending)
					nextLine = trimmed(text);
			}
			else if (parseKeyValueLine(line, pair.first, pair.second) && pair.second.empty())
			{
				if (!reported)
					badLine(line);
				// Without its key the pair is skipped below, so a key with no value never reaches
				// the record.
				pair.first.clear();
			}
		}
		if (!pair.first.empty())
		{
			// The opening pair's value becomes the serial, and the pair itself is stored too, so
			// "Serial = ..." is written back on saving.
			if (first || keysEqual(pair.first, m_keyName))
				current = AddNewGame(pair.second);
			if (current)
				current->SetString(pair.first, pair.second);
			else
				Console.PrintError("GameDatabase: Data before the first record ignored [%s]", line.utf8_str().data());
		}
		// Only the first body line opens a record whatever its key; rejected, it opens none.
		if (!line.empty())
			first = false;
		if (pending)
		{
			// Already trimmed when it was set aside, and no new line is read, so the record's
			// opening line is not lost.
			line = nextLine;
			pending = false;
		}
		else
		{
			haveLine = streamNextLine(in, line, work);
			line = trimmed(line);
		}
	}

	if (badLines > MaxBadLineMessages)
		Console.PrintError("GameDatabase: %u further lines of bad file data ignored",
			unsigned(badLines - MaxBadLineMessages));
	const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
	Console.PrintLine("(GameDB) %d games on record (loaded in %ums)", int(GameCount()), unsigned(ms.count()));
}

void GameDatabaseImpl::SaveToFile(const wxString& path) const
{
	// Written beside the target and renamed over it, so a failed save leaves the old file whole.
	const wxString temp = path + L".tmp";
	{
		wxFFileOutputStream out(temp);
		if (!out.IsOk())
			throw Exception::CannotCreateStream(path);
		wxString text = m_header;
		for (size_t b = 0; b < m_blocks.size(); b++)
		{
			// Only the current block can be partly filled; reading its unused records would write
			// empty entries.
			const size_t used = b == m_currentBlock ? m_usedInBlock : RecordsPerBlock;
			for (size_t r = 0; r < used; r++)
			{
				for (const auto& pair : m_blocks[b][r].pairs)
				{
					// As the reader tells them: a pair read from a key/value line whose key starts
					// with "[" is written back as that line, never as a block.
					if (isBlockHeader(pair.first) && (pair.second.empty() || pair.second.EndsWith(L"\n")))
						text += wxString::Format(L"%s\n%s[/%s]\n", pair.first, pair.second, blockName(pair.first));
					else
						text += wxString::Format(L"%-6s = %s\n", pair.first, pair.second);
				}
				text += L"---------------------------------------------\n";
			}
		}
		streamWriteLines(out, text);
		// Closing flushes what is still buffered, so a full disk may show only here, before the
		// old file is replaced.
		if (!out.Close())
		{
			wxRemoveFile(temp);
			throw Exception::BadStream(path).SetDiagMessage(L"Cannot write the game database.");
		}
	}
	if (!wxRenameFile(temp, path, true))
	{
		wxRemoveFile(temp);
		throw Exception::BadStream(path).SetDiagMessage(L"Cannot replace the game database file.");
	}
}

wxString gameDbLoadPath()
{
	const wxString user = host().GameDbUserFile();
	// Any size from zero up counts as present, so even an empty user copy is preferred to the
	// shipped file.
	if (!user.empty() && pathGetFileSize(user) >= 0)
		return user;
	// A relative name, which LoadFromFile resolves against the program folder.
	return L"GameIndex.dbf";
}

GameDatabase* GameDatabase::Load()
{
	static std::mutex lock;
	static std::unique_ptr<GameDatabaseFile> database;
	// Held during the whole load, so a caller arriving while the background thread is still
	// reading waits for the finished database. A load that found no file is not repeated, because
	// the empty database stays in place.
	std::lock_guard<std::mutex> guard(lock);
	if (!database)
	{
		database = std::make_unique<GameDatabaseFile>();
		database->LoadFromFile(gameDbLoadPath());
	}
	return database.get();
}

GameDatabaseLoader::~GameDatabaseLoader()
{
	try
	{
		// An exception leaving a destructor would end the program, so it is caught and logged
		// here.
		Cancel(true);
	}
	catch (const Exception::BaseException& ex)
	{
		Console.PrintError("Unhandled BaseException in %s (ignored!):", "GameDatabaseLoader");
		Console.Indent().PrintError("%s", ex.DiagnosticText().utf8_str().data());
	}
}

void GameDatabaseLoader::RunTask()
{
	std::this_thread::sleep_for(std::chrono::milliseconds(2));
	// The returned pointer is not needed: Load keeps the database in its static, where later
	// callers find it.
	GameDatabase::Load();
}
