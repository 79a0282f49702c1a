// Fuzz target: byte scripts drive SIO2/SIO with pads, multitap and memory cards, and resolve
// "host:" paths, which must always land inside the host root.
#include "iop/HostFs.h"
#include "System/Base/Config.h"
#include "sio/MemcardFile.h"
#include "memory/Memory.h"
#include "sio/Sio.h"
#include "sio/Sio2.h"
#include "sio/SioOptions.h"

#include "TestSupport/Files.h"
#include "Utilities/Console.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The few IOP services the units under test call.
alignas(16) uint8_t iopHwRegs[0x10000];
bool eeElfEntrySeen;
// Stands in for IOP memory. The mask folds a 32-bit address into these 64 KB, so a DMA address
// from a script cannot leave the array.
static uint8_t fuzzIopRam[0x10000];
uint8_t iopMemLoad8(uint32_t addr) { return fuzzIopRam[addr & 0xffff]; }
void iopMemStore8(uint32_t addr, uint8_t value) { fuzzIopRam[addr & 0xffff] = value; }
void iopScheduleEvent(uint32_t, int32_t) {}
void iopDmaRaiseIrq2(uint32_t) {}
void iopCheckInterrupts() {}

namespace
{
std::string fuzzRoot;
McdComponent* fuzzMcd;

// Runs once per process. Options and card files must be in place before OpenAll, which reads them.
void setUp()
{
	static const ConsoleWriter quiet = {[](const wxString&) {}, [](const wxString&) {}, [](ConsoleColour) {},
		[](const wxString&) {}, []() {}, [](const wxString&) {}, 0};
	consoleSetWriter(quiet);
	// Removed with its cards when the process exits.
	static TempFolder folder("/tmp", "quarn-sio-fuzz");
	if (folder.path.empty())
		std::abort();
	fuzzRoot = folder.path;
	sioOptions.McdFolder = fuzzRoot;
	g_emuConfig.MultitapPort0_Enabled = true;
	g_emuConfig.MultitapPort1_Enabled = true;
	for (int i = 0; i < 8; i++)
		sioOptions.Mcd[i].Enabled = i < 3 || i == 5;
	// Slot 1: a PS1 image; slot 2: a headered PS1 image; the others 8 MB cards.
	std::FILE* f = std::fopen((fuzzRoot + "/" + sioOptions.Mcd[1].Filename).c_str(), "wb");
	// Writing one byte at size - 1 gives the file its exact length, with zeros before it. The
	// second image is 131072 + 3904 bytes, the extra being its header.
	std::fseek(f, 131072 - 1, SEEK_SET);
	std::fputc(0, f);
	std::fclose(f);
	f = std::fopen((fuzzRoot + "/" + sioOptions.Mcd[2].Filename).c_str(), "wb");
	std::fseek(f, 134976 - 1, SEEK_SET);
	std::fputc(0, f);
	std::fclose(f);
	::mkdir((fuzzRoot + "/host").c_str(), 0755);
	::symlink("/etc", (fuzzRoot + "/host/etc").c_str());
	::symlink("..", (fuzzRoot + "/host/up").c_str());
	// The host root is the folder of this path, fuzzRoot/host. The two links made above lead out
	// of it and must not let a path escape.
	hleSetHostRoot((fuzzRoot + "/host/boot.elf").c_str());
	fuzzMcd = fileMcdLibraryApi().NewComponentInstance(McdComponentKind);
	fuzzMcd->OpenAll(fuzzMcd, nullptr);
	sioMcd = fuzzMcd;
}

void checkResolve(const uint8_t* data, size_t size)
{
	std::string path(reinterpret_cast<const char*>(data), size);
	path = path.substr(0, path.find('\0'));
	char out[HostRootSize];
	if (hleResolveHostPath(path.c_str(), out, sizeof(out)) != 0)
		return;
	char real[4096];
	if (!::realpath((fuzzRoot + "/host").c_str(), real))
		return;
	// Comparing the prefix is not enough: a sibling such as "host2" begins with the same
	// characters, so the next one must be the end or a slash. The trap makes the fuzzer report the
	// input.
	const size_t n = std::strlen(real);
	if (std::strncmp(out, real, n) != 0 || (out[n] != 0 && out[n] != '/'))
		__builtin_trap();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (!fuzzMcd)
		setUp();
	// The controller starts equal for each input, but the cards stay open and keep what earlier
	// inputs wrote.
	sioResetState();
	std::memset(&sio2, 0, sizeof(sio2));
	if (size && data[0] == 'H')
	{
		checkResolve(data + 1, size - 1);
		return 0;
	}
	size_t i = 0;
	// Gives 0 past the end, so a script cut off in the middle of an operation still completes it.
	auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
	while (i < size)
	{
		const uint8_t op = next();
		switch (op & 7)
		{
			case 0:
			{
				const uint32_t index = next() & 15;
				uint32_t v = next();
				v |= uint32_t(next()) << 8;
				v |= uint32_t(next()) << 16;
				v |= uint32_t(next()) << 24;
				sio2Write32(0x1f808200 + 4 * index, v);
				break;
			}
			case 1: sio2Write32(0x1f808268, next()); break;
			case 2:
			case 3: sio2FifoIn(next()); break;
			case 4:
			{
				// One whole command: its descriptor at the next index (after a reset when asked), then its bytes.
				const uint8_t how = next();
				// Bit 0 of this byte is the port and bit 1 asks for the reset. The count n goes
				// into both length fields; at most 255, it fits in the bits 8-15 without touching
				// the field at 18.
				const uint32_t n = next();
				if (how & 2)
					sio2Write32(0x1f808268, 0x3bc);
				const uint32_t index = sio2.cmdIndex < 16 ? sio2.cmdIndex : 15;
				sio2Write32(0x1f808200 + 4 * index, (how & 1) | (n << 8) | (n << 18));
				// A zero descriptor ends the list after this command. Index 15 is the last entry,
				// so nothing follows it.
				if (index < 15)
					sio2Write32(0x1f808204 + 4 * index, 0);
				for (uint32_t k = 0; k < n && i < size; k++)
					sio2FifoIn(next());
				break;
			}
			case 5: sio2FifoOut(); break;
			case 6: sioWriteCtrl(uint16_t(next() | (next() << 8))); break;
			case 7:
				if (op & 0x80)
				{
					sioReadData();
					sioWriteData(next());
				}
				else
				{
					// Steps of 2 from 0x1f808200 to 0x1f80827e, so half of the addresses are not
					// word-aligned.
					sio2Read32(0x1f808200 + (next() & 0x3f) * 2);
				}
				break;
		}
	}
	return 0;
}
