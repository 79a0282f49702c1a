// Fast boot (EELOAD's system-menu path replaced) and the game-entry hook.
#include "cdvd/CdvdDrive.h"
#include "memory/Memory.h"
#include "System/CoreThread.h"
#include "System/Base/Config.h"
#include "gs/MtgsThread.h"
#include "ee/R5900.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
	constexpr uint32_t StringAddr = 0x82000 + 0x1F0;  // 8-byte aligned
	constexpr uint32_t PointerAddr = 0x82000 + 0x40;

	class FastBootTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			g_emuConfig.FastBoot = true;
			eeCpuReset();
			eeloadOsdsysStringAddr = 0;
			eeloadOsdsysPointerAddr = 0;
			TheCoreThread.SetBootElfPath("");
			TheCoreThread.SetDiscBootPath("");
			// Taken after the reset, so that anything queued earlier is not counted as a game
			// start.
			ringStart = mtgsThread.WritePos();
			// Twelve bytes cover the eleven characters and the terminating zero.
			std::memcpy(eeMemory->mainRam + StringAddr, "rom0:OSDSYS", 12);
			setWord(PointerAddr, StringAddr);
		}
		// The configuration is global, so the flag must not leak into later tests.
		void TearDown() override { g_emuConfig.FastBoot = false; }

		static void setWord(uint32_t phys, uint32_t v) { std::memcpy(eeMemory->mainRam + phys, &v, 4); }
		static uint32_t word(uint32_t phys)
		{
			uint32_t v;
			std::memcpy(&v, eeMemory->mainRam + phys, 4);
			return v;
		}
		// A boot ELF whose information the ELF check already holds (gameElfEntry set by the test):
		// these tests are about the EELOAD rewrite, not the file.
		static void offerBootElf(const std::string& path)
		{
			TheCoreThread.SetBootElfPath(path);
			// The remembered path must match the boot ELF with its host: prefix, or the check
			// would not count as already done.
			cdvdLastElfPath = wxString::FromUTF8(("host:" + path).c_str());
		}
		static std::string bootPath() { return reinterpret_cast<const char*>(eeMemory->mainRam + 0x01100000); }
		// Game-entry hooks run since SetUp: each queues the game CRC for the GS thread.
		int gameStartingCalls() const
		{
			int n = 0;
			// The mask wraps the index, so the count is right even when the writes run past the
			// end of the ring.
			for (uint32_t p = ringStart; p != mtgsThread.WritePos(); p = (p + 1) & MtgsRingMask)
				n += mtgsRing[p].word[0] == GsRingGameCrc;
			return n;
		}
		uint32_t ringStart = 0;
	};
}

TEST_F(FastBootTest, BootElfIsOfferedAsHostPath)
{
	offerBootElf("C:\\games\\a.elf");
	gameElfEntry = 0x00100008;  // what the ELF check found
	ASSERT_TRUE(eeFastBootPending);
	eeloadReplaceOsdsys();
	EXPECT_FALSE(eeFastBootPending);
	EXPECT_EQ(bootPath(), "host:C:\\games\\a.elf");
	EXPECT_EQ(word(PointerAddr), 0x01100000u);
	EXPECT_EQ(eeloadOsdsysStringAddr, StringAddr);
	EXPECT_EQ(eeloadOsdsysPointerAddr, PointerAddr);
	// Replacing the path does not start the game; the hook waits for the game's entry point.
	EXPECT_EQ(gameStartingCalls(), 0);
}

TEST_F(FastBootTest, DiscBootPathIsUsedWithoutBootElf)
{
	TheCoreThread.SetDiscBootPath("cdrom0:\\SLUS_123.45;1");
	gameElfEntry = 0x00100008;
	eeloadReplaceOsdsys();
	EXPECT_EQ(bootPath(), "cdrom0:\\SLUS_123.45;1");
	EXPECT_EQ(word(PointerAddr), 0x01100000u);
}

TEST_F(FastBootTest, NoExecutableStartsTheGameAtOnceAndChangesNothing)
{
	// This value means that no game entry is known, so there is nothing to redirect to and the
	// hook runs directly.
	gameElfEntry = 0xFFFFFFFF;
	eeloadReplaceOsdsys();
	EXPECT_EQ(gameStartingCalls(), 1);
	EXPECT_TRUE(eeElfEntrySeen);
	EXPECT_EQ(word(PointerAddr), StringAddr);
}

TEST_F(FastBootTest, OverlongPathIsRefused)
{
	offerBootElf(std::string(5000, 'a'));
	gameElfEntry = 0x00100008;
	// The marker sits 4096 bytes into the buffer. The 5000-character path would overwrite it if
	// copied whole, and the zero first byte checked below rules out a truncated copy too.
	eeMemory->mainRam[0x01100000 + 0x1000] = 0x5A;
	eeloadReplaceOsdsys();
	EXPECT_EQ(word(PointerAddr), StringAddr);
	EXPECT_EQ(eeMemory->mainRam[0x01100000], 0);
	EXPECT_EQ(eeMemory->mainRam[0x01100000 + 0x1000], 0x5A);
}

TEST_F(FastBootTest, MissingNameOrPointerChangesNothing)
{
	// First the name is missing while the pointer remains; then the name returns and the pointer
	// is gone. In the second case the name's address is still recorded, but no path is written.
	std::memset(eeMemory->mainRam + StringAddr, 0, 12);
	offerBootElf("a.elf");
	gameElfEntry = 0x00100008;
	eeloadReplaceOsdsys();
	EXPECT_EQ(word(PointerAddr), StringAddr);
	EXPECT_EQ(eeMemory->mainRam[0x01100000], 0);

	std::memcpy(eeMemory->mainRam + StringAddr, "rom0:OSDSYS", 12);
	setWord(PointerAddr, 0);
	eeloadReplaceOsdsys();
	EXPECT_EQ(eeMemory->mainRam[0x01100000], 0);
	EXPECT_EQ(eeloadOsdsysStringAddr, StringAddr);
}

TEST_F(FastBootTest, EntryHookRunsOncePerReset)
{
	gameElfEntry = 0x00100008;
	eeElfEntryReached();
	eeElfEntryReached();
	EXPECT_EQ(gameStartingCalls(), 1);
	// The reset arms the hook again. The count still runs from SetUp, so the total becomes 2.
	eeCpuReset();
	eeElfEntryReached();
	EXPECT_EQ(gameStartingCalls(), 2);
}
