// Game database load: a generated "GameIndex.dbf" of 10,000 records, loaded whole; the baseline is
// reading the same file's lines without parsing, in the same process.
#include "System/GameDatabase.h"

#include "QuietConsole.h"
#include "Utilities/Streams.h"

#include <wx/wfstream.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
double seconds(std::chrono::steady_clock::duration d)
{
	return std::chrono::duration<double>(d).count();
}
} // namespace

int main()
{
	char pattern[] = "/tmp/quarn-gamedb-XXXXXX";
	const int fd = mkstemp(pattern);
	if (fd < 0)
		return 1;
	// The stream takes over the descriptor from mkstemp, so the fclose below closes both.
	FILE* f = fdopen(fd, "w");
	std::fputs("-- generated for the benchmark\n", f);
	for (int i = 0; i < 10000; i++)
	{
		// Serials run from SLUS-00000 to SLUS-09999 without repeats, and Compat cycles through 0
		// to 5.
		std::fprintf(f, "Serial = SLUS-%05d\nName   = Game number %d\nRegion = NTSC-U\nCompat = %d\n", i, i, i % 6);
		// One record in ten carries a patch block, 1,000 in all; record 10 patches address
		// 00100028.
		if (i % 10 == 0)
			std::fprintf(f, "[patches = %08X]\ncomment=generated\npatch=0,EE,%08X,word,%08X\n[/patches]\n", i, 0x100000 + i * 4, i);
		std::fputs("---------------------------------------------\n", f);
	}
	// Closing flushes the buffered records, which must be on file before the first timed read.
	std::fclose(f);
	const wxString path = wxString::FromUTF8(pattern);
	benchSilenceConsole();

	const int rounds = 5;
	double best = 1e9, baseline = 1e9;
	size_t games = 0;
	for (int r = 0; r < rounds; r++)
	{
		// The inner block destroys the stream before the clock is read, so the baseline includes
		// opening and closing the file.
		auto start = std::chrono::steady_clock::now();
		{
			wxFFileInputStream in(path);
			wxString line;
			std::string work;
			size_t lines = 0;
			while (!in.Eof())
			{
				streamReadLine(in, line, work);
				lines++;
			}
			if (lines == 0)
				return 1;
		}
		baseline = std::min(baseline, seconds(std::chrono::steady_clock::now() - start));

		start = std::chrono::steady_clock::now();
		// A new database each round keeps earlier records out of the load; its destruction falls
		// after the time is taken.
		GameDatabaseImpl db;
		db.LoadFromFile(path);
		best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
		games = db.GameCount();
	}
	std::remove(pattern);
	std::printf("game database load: %zu games in %.1f ms (best of %d), %.0f games/s\n", games, best * 1000, rounds,
		games / best);
	// A ratio of 2.00 means the load took twice as long as reading the lines.
	std::printf("reading the lines alone: %.1f ms; load / read ratio %.2f\n", baseline * 1000, best / baseline);
	return 0;
}
