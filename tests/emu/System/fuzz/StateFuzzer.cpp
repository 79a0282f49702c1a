// Fuzz target: the internal-structures member of a savestate loaded into a fresh machine, then the
// unit steps that use the loaded positions, counts and rates. With QUARN_STATE_SEED=FOLDER set it
// writes the fresh machine's member (and its BIOS part alone) there as the seed corpus and exits.
#include "System/SaveState.h"

#include "ee/R5900.h"
#include "ee/R5900Cop0.h"
#include "gif/GifUnit.h"
#include "hw/Counters.h"
#include "iop/IopCounters.h"
#include "ipu/Ipu.h"
#include "sif/Sif.h"
#include "vif/Vif.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
SafeArray<uint8_t>* freshMachine;

void writeSeed(const std::string& path, const uint8_t* data, size_t size)
{
	std::FILE* f = std::fopen(path.c_str(), "wb");
	if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
		std::abort();
}

// Loads bytes as the archive reader loads the member; false when the load refused them.
bool load(const uint8_t* data, size_t size)
{
	SafeArray<uint8_t> bytes(int(size), L"StateBuffer_Fuzz");
	std::memcpy(bytes.GetPtr(), data, size);
	try
	{
		StateLoader loader(bytes);
		loader.FreezeBiosInfo();
		loader.FreezeCoreState();
		return true;
	}
	catch (const Exception::BaseException&)
	{
		return false;
	}
}

// What the machine does next with the loaded units: each step indexes with loaded fields.
void stepUnits()
{
	const mem128_t q{};
	ipuInFifoPush(&q, 1);
	mem128_t out;
	ipuInFifoRead(&out);
	const uint32_t words[4] = {1, 2, 3, 4};
	for (SifChannelState* s : {&sif0State, &sif1State})
	{
		if (s->fifo.Free() >= 4)
			s->fifo.Write(words, 4);
		uint32_t back[4];
		if (s->fifo.count >= 4)
			s->fifo.Read(back, 4);
	}
	for (uint32_t n = 0; n < 4; n++)
		eeCounterReadCount(n);
	for (uint32_t n = 0; n < 6; n++)
		iopCounterReadCount32(n);
	eeCountersUpdate();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	static const ConsoleWriter quiet = {[](const wxString&) {}, [](const wxString&) {}, [](ConsoleColour) {},
		[](const wxString&) {}, []() {}, [](const wxString&) {}, 0};
	consoleSetWriter(quiet);
	eeCpuReset();
	gifUnit.Reset(false);
	ipuResetState();
	sifReset();
	vif0ClearState();
	vif1ClearState();
	freshMachine = new SafeArray<uint8_t>(L"StateBuffer_Fresh");
	StateSaver saver(*freshMachine);
	saver.FreezeBiosInfo();
	saver.FreezeCoreState();
	if (const char* seed = std::getenv("QUARN_STATE_SEED"))
	{
		writeSeed(std::string(seed) + "/fresh", freshMachine->GetPtr(), size_t(saver.GetPosition()));
		writeSeed(std::string(seed) + "/bios-only", freshMachine->GetPtr(), 32 + 4 + 256);
		std::exit(0);
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size == 0 || size > 0x200000)
		return 0;
	// Each input starts from the fresh machine, as a load into a machine just started.
	if (!load(freshMachine->GetPtr(), size_t(freshMachine->GetSizeInBytes())))
		std::abort();
	if (load(data, size))
		stepUnits();
	return 0;
}
