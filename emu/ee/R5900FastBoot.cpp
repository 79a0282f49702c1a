// Fast boot (EELOAD loads the game instead of the system menu) and the game-entry hook.
#include "ee/R5900.h"

#include "memory/Memory.h"
#include "System/Base/VmCoreHooks.h"
#include "cdvd/CdvdDrive.h"
#include "memory/R5900GuestMemory.h"
#include "ee/R5900Interpreter.h"
#include "memory/vtlb.h"

#include "Utilities/Console.h"

#include <cstring>
#include <string>

// Redirects the boot by patching EELOAD in guest memory: it finds the system menu's name, then the
// pointer to that name, and points it at a game path placed in main RAM. When a step fails the
// pointer stays as it is and the menu boots. The found addresses live in globals, so a search that
// finds nothing leaves the earlier value in use.
bool eeFastBootPending;
bool eeElfEntrySeen;
uint32_t gameElfEntry = 0xFFFFFFFF;
uint32_t eeloadOsdsysStringAddr;
uint32_t eeloadOsdsysPointerAddr;

namespace
{
	constexpr uint32_t EeloadStart = 0x82000;
	constexpr uint32_t EeloadEnd = 0xA2000;
	constexpr uint32_t BootPathAddr = 0x01100000;
	// The replacement path, with its terminator, stays inside one page of main RAM.
	constexpr size_t BootPathMax = 0x1000;
	// Twelve bytes include the terminator, so a longer name with this beginning does not match.
	const char OsdsysName[12] = "rom0:OSDSYS";
}

void eeElfEntryReached()
{
	if (eeElfEntrySeen)
	{
		Console.PrintLineColored(1, "(R5900) Re-executed ELF Entry point (ignored) [addr=0x%08X]", gameElfEntry);
		return;
	}
	eeElfEntrySeen = true;
	sysOnGameStarting();
	eeCpu->PollExitRequest();
}

void eeloadReplaceOsdsys()
{
	eeFastBootPending = false;

	const std::string elfPath = sysBootElfPath();
	cdvdRefreshElfInfo(elfPath.empty() ? wxString() : wxString::FromUTF8(("host:" + elfPath).c_str()));
	// No instruction can start at this odd address, so the entry hook would not fire later; the
	// start is reported here instead.
	if (gameElfEntry == 0xFFFFFFFF)
	{
		eeElfEntryReached();
		return;
	}

	// 8-byte steps; a name that would run into the next page does not match.
	for (uint32_t a = EeloadStart; a < EeloadEnd; a += 8)
	{
		uint32_t pageLeft;
		const uint8_t* host = eePhysHostPointer(a, pageLeft);
		if (host && pageLeft >= sizeof(OsdsysName) && std::memcmp(host, OsdsysName, sizeof(OsdsysName)) == 0)
		{
			eeloadOsdsysStringAddr = a;
			break;
		}
	}
	if (eeloadOsdsysStringAddr == 0)
		return;

	uint32_t pointerAddr = 0;
	// Searches downwards from the string in words, so the nearest pointer below it wins.
	for (uint32_t a = eeloadOsdsysStringAddr - 4; a >= EeloadStart; a -= 4)
	{
		if (eeVirtRead32(a) == eeloadOsdsysStringAddr)
		{
			pointerAddr = a;
			break;
		}
	}
	if (pointerAddr)
		eeloadOsdsysPointerAddr = pointerAddr;
	if (eeloadOsdsysPointerAddr == 0)
		return;

	const std::string path = elfPath.empty() ? std::string(sysDiscBootPath()) : "host:" + elfPath;
	if (path.empty())
		return;
	// The terminator counts: 4095 characters fit, 4096 do not.
	if (path.size() + 1 > BootPathMax)
	{
		Console.PrintError("(FastBoot) Boot path longer than %u bytes; booting the system menu.",
			static_cast<unsigned>(BootPathMax - 1));
		return;
	}
	// The path is in place before the pointer leads to it; BootPathAddr serves as both RAM offset
	// and guest address.
	std::memcpy(eeMemory->mainRam + BootPathAddr, path.c_str(), path.size() + 1);
	eeVirtWrite32(eeloadOsdsysPointerAddr, BootPathAddr);
}
