// The game database ("GameIndex.dbf"): one record per disc, found by serial, with ordered
// key/value pairs (names, compatibility, per-game settings) and blocks of patch lines.
#pragma once

#include "Utilities/StringHashMap.h"
#include "Utilities/Threading.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// One game: its serial and its pairs in file order. A block ("[patches]" and its lines) is one pair
// whose key is the block's header line and whose value is its lines, each ended by "\n". Keys
// compare without regard to case.
struct GameDbRecord
{
	wxString serial;
	std::vector<std::pair<wxString, wxString>> pairs;

	bool HasKey(const wxString& key) const;
	// The first matching pair's value, or empty.
	wxString GetString(const wxString& key) const;
	bool GetBool(const wxString& key) const;
	// Automatic base: "0x" hexadecimal, a leading 0 octal.
	uint32_t GetU32(const wxString& key) const;
	// An empty value removes the first matching pair; an absent key with a value is appended.
	void SetString(const wxString& key, const wxString& value);
	void SetBool(const wxString& key, bool flag);
	void DeleteKey(const wxString& key);
	// The block "[patches = CRC]" ("[patches]" for an empty CRC).
	bool HasPatchesBlock(const wxString& crc) const;
	wxString GetPatchesBlock(const wxString& crc) const;

private:
	int Index(const wxString& key) const;
};

class GameDatabase
{
public:
	virtual ~GameDatabase() = default;
	// The key that opens a record.
	virtual wxString KeyName() const = 0;
	// A copy of the serial's record; false (and an emptied record) when the serial is unknown.
	virtual bool FindGame(GameDbRecord& record, const wxString& serial) = 0;
	virtual GameDbRecord* AddNewGame(const wxString& serial) = 0;
	// Overwrites the stored record of record.serial (added when absent) with a copy of record.
	virtual GameDbRecord* UpdateGame(const GameDbRecord& record) = 0;

	// The application's database, loaded on first use from the user's edited copy when there is
	// one, else from "GameIndex.dbf" in the program folder.
	static GameDatabase* Load();
};

class GameDatabaseImpl : public GameDatabase
{
public:
	static constexpr size_t RecordsPerBlock = 256;

	GameDatabaseImpl();

	wxString KeyName() const override { return m_keyName; }
	bool FindGame(GameDbRecord& record, const wxString& serial) override;
	GameDbRecord* AddNewGame(const wxString& serial) override;
	GameDbRecord* UpdateGame(const GameDbRecord& record) override;

	// Reads the file (a relative path is taken from the program's folder); bad lines are
	// reported and skipped; nothing is thrown.
	void LoadFromFile(const wxString& path);
	// Larger database files are refused.
	static constexpr size_t MaxFileBytes = 64 << 20;
	// Bad lines named one by one; the rest are counted.
	static constexpr size_t MaxBadLineMessages = 20;
	// A line that opens a record ("Serial = ..."): it ends a block that lacks its closing line.
	bool OpensRecord(const wxString& line) const;
	// Writes a temporary file beside the target and renames it over the target.
	void SaveToFile(const wxString& path) const;

	// Games indexed by serial (a serial stored twice counts once).
	size_t GameCount() const { return m_index.Size(); }
	size_t RecordCount() const;
	const wxString& Header() const { return m_header; }

private:
	StringHashMap<GameDbRecord*> m_index;
	wxString m_keyName = L"Serial";
	std::vector<std::unique_ptr<GameDbRecord[]>> m_blocks;
	size_t m_currentBlock = 0;
	size_t m_usedInBlock = 0;
	wxString m_header;
};

// The file Load reads: the user's edited copy ("GameIndex.dbf" in the user's settings folder, named
// by the host) when it exists, else the program folder's. The shipped file is never written.
wxString gameDbLoadPath();

// The application's instance.
class GameDatabaseFile : public GameDatabaseImpl
{
};

// Loads the application's database once, in the background, at start-up.
class GameDatabaseLoader : public Threading::qnThread
{
public:
	GameDatabaseLoader() : qnThread(L"GameDatabaseLoader") {}
	~GameDatabaseLoader() override;

protected:
	void RunTask() override;
};
