// Savestate speed: the whole machine frozen to memory and thawed back, and saved to and loaded from
// an archive on disk; the baseline is one copy of the same bytes, in the same process. The archive
// is also written once through the toolkit's zip writer (one deflate stream per member, the same
// level), for its time and its size against the archive's.
#include "System/StateArchive.h"
#include "ee/R5900.h"
#include "memory/Memory.h"

#include "QuietConsole.h"

#include <wx/filename.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
double bestOf(int rounds, const std::function<void()>& work)
{
	double best = 1e9;
	for (int i = 0; i < rounds; i++)
	{
		const auto start = std::chrono::steady_clock::now();
		work();
		best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
	}
	return best;
}

} // namespace

int main()
{
	benchSilenceConsole();
	eeCpuReset();
	for (uint32_t i = 0; i < sizeof(eeMemory->mainRam); i += 4)
		std::memcpy(eeMemory->mainRam + i, &i, 4);

	SafeArray<uint8_t> buffer;
	const double freeze = bestOf(5, [&] {
		buffer.Dispose();
		StateSaver(buffer).FreezeEverything();
	});
	const double thaw = bestOf(5, [&] { StateLoader(buffer).FreezeEverything(); });
	std::vector<uint8_t> copy(size_t(buffer.GetSizeInBytes()));
	const double baseline = bestOf(5, [&] { std::memcpy(copy.data(), buffer.GetPtr(), copy.size()); });

	char dir[] = "/tmp/quarn-statebench-XXXXXX";
	if (!mkdtemp(dir))
		return 1;
	const wxString file = wxString::FromUTF8(dir) + L"/bench.p2s";
	const double save = bestOf(3, [&] { StateFile_SaveToFile(file, false); });
	const double load = bestOf(3, [&] { StateZip_ReadArchive(file); });
	const wxString toolkitFile = wxString::FromUTF8(dir) + L"/toolkit.p2s";
	ArchiveEntryList list;
	StateBufferDownload(list);
	const double toolkitSave = bestOf(1, [&] {
		wxFFileOutputStream out(toolkitFile);
		wxZipOutputStream zip(out);
		for (const ArchiveEntry& e : list.entries)
		{
			if (e.length == 0)
				continue;
			zip.PutNextEntry(e.name);
			zip.Write(list.buffer.GetPtr(int(e.start)), e.length);
			zip.CloseEntry();
		}
		zip.Close();
	});
	const double archiveBytes = double(wxFileName::GetSize(file).GetValue());
	const double toolkitBytes = double(wxFileName::GetSize(toolkitFile).GetValue());
	std::remove(file.utf8_str());
	std::remove(toolkitFile.utf8_str());
	std::remove(dir);

	std::printf("whole machine: %d bytes\n", buffer.GetSizeInBytes());
	std::printf("freeze to memory %.1f ms, thaw %.1f ms (copy baseline %.1f ms: ratios %.1f, %.1f)\n", freeze * 1000,
		thaw * 1000, baseline * 1000, freeze / baseline, thaw / baseline);
	std::printf("save archive %.1f ms, load archive %.1f ms (ratios to the copy %.0f, %.0f)\n", save * 1000, load * 1000,
		save / baseline, load / baseline);
	std::printf("toolkit zip writer %.1f ms (archive save %.2fx faster); archive %.0f bytes, toolkit's %.0f bytes "
	            "(size ratio %.4f)\n",
		toolkitSave * 1000, toolkitSave / save, archiveBytes, toolkitBytes, archiveBytes / toolkitBytes);
	return 0;
}
