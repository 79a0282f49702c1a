// VIF UNPACK speed: large V4-32 and masked V4-16 UNPACKs through VIF1, interpreted rows against
// compiled blocks in the same process; prints rows per second and the ratio.
#include "hw/EeHwRegisters.h"
#include "vif/Vif.h"
#include "x86/vif/VifUnpackCache.h"
#include "Rig.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
struct Case
{
	const char* name;
	uint32_t cmd;  // UNPACK command byte
	uint32_t bytesPerRow;
	uint32_t mask;
};

double rowsPerSecond(const Case& c, bool compiled)
{
	vifUnpackRecompilerEnabled = compiled;
	const uint32_t rows = 256;
	std::vector<uint32_t> words(1 + rows * c.bytesPerRow / 4, 0x01020304);
	words[0] = c.cmd << 24 | 0u << 16;  // 256 rows at row 0
	vifReg(1, VifCycle) = 0x0404;
	vifReg(1, VifMask) = c.mask;
	vifReg(1, VifMode) = 0;
	const int reps = 20000;
	const auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < reps; i++)
		vifTransfer(1, static_cast<uint32_t>(words.size()), words.data());
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	return double(reps) * rows / seconds;
}
}

int main()
{
	Rig::ResetMachine();
	const Case cases[] = {{"V4-32", 0x6C, 16, 0}, {"V4-16 masked", 0x7D, 8, 0xE4E4E4E4}};
	for (const Case& c : cases)
	{
		const double interpreted = rowsPerSecond(c, false);
		const double compiled = rowsPerSecond(c, true);
		std::printf("%-14s interpreted %8.2f M rows/s   compiled %8.2f M rows/s   ratio %.2f\n", c.name,
			interpreted / 1e6, compiled / 1e6, compiled / interpreted);
	}
	return 0;
}
