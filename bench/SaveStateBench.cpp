// Savestate speed: the whole machine frozen to memory and thawed back, and saved to and loaded from
// an archive on disk; the baseline is one copy of the same bytes, in the same process.
#include "System/StateArchive.h"
#include "ee/R5900.h"
#include "memory/Memory.h"

#include "QuietConsole.h"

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
	std::remove(file.utf8_str());
	std::remove(dir);

	std::printf("whole machine: %d bytes\n", buffer.GetSizeInBytes());
	std::printf("freeze to memory %.1f ms, thaw %.1f ms (copy baseline %.1f ms: ratios %.1f, %.1f)\n", freeze * 1000,
		thaw * 1000, baseline * 1000, freeze / baseline, thaw / baseline);
	std::printf("save archive %.1f ms, load archive %.1f ms (ratios to the copy %.0f, %.0f)\n", save * 1000, load * 1000,
		save / baseline, load / baseline);
	return 0;
}
