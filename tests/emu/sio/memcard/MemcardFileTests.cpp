/*
 * Checks the file-backed memory cards through the function pointers of the component that
 * fileMcdLibraryApi creates, using real files in a test folder. The fixture makes the component
 * with no card opened, so a test first puts files and options in place, then calls OpenAll, and
 * then works on cards by port and slot. Results are compared with the bytes on disk, read without
 * the component, and with the running checksum, which CloseAll writes into a PS2 card's file.
 * Further tests cover slot numbering, the component's layout, file name checks and two slots that
 * name one file.
 */
#include "System/Base/Config.h"
#include "TestSupport/ConsoleCapture.h"
#include "TestSupport/TestHost.h"
#include "emu/sio/memcard/TempFolder.h"

#include "sio/MemcardFile.h"
#include "sio/SioOptions.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace
{
class McdFileTest : public McdSettingsTest
{
protected:
	// Leaves the cards closed: OpenAll creates missing files and reads the options, so each test
	// calls it after its own preparation.
	void SetUp() override
	{
		McdSettingsTest::SetUp();
		mcd = fileMcdLibraryApi().NewComponentInstance(McdComponentKind);
		ASSERT_NE(mcd, nullptr);
	}
	void TearDown() override
	{
		// The component goes first, while the settings and folder of the base fixture are still
		// there, because some tests leave their cards open.
		fileMcdLibraryApi().DeleteComponentInstance(mcd);
		McdSettingsTest::TearDown();
	}
	FileMcdComponent& State() { return *static_cast<FileMcdComponent*>(mcd); }
	// Opens the cards with a file-size limit of 1 MB standing for a full disk.
	void OpenAllOnAFullDisk()
	{
		// By default a write past the limit kills the process with SIGXFSZ; with the signal
		// ignored the write fails instead. The limit of 1048576 bytes is below the 8650752 of a
		// card. Just the soft limit is lowered, so it can be raised again, and it is put back
		// before the signal handler so that no write meets the limit with the default action.
		struct rlimit saved;
		ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
		struct rlimit small = saved;
		small.rlim_cur = 1 << 20;
		auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
		ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
		mcd->OpenAll(mcd, nullptr);
		::setrlimit(RLIMIT_FSIZE, &saved);
		std::signal(SIGXFSZ, oldSignal);
	}
	std::string Card(int slot) const { return folder.File(mcdDefaultFileName(slot)); }
	// An 8 MB card of 0xFF with the bytes given placed at their offsets, written without our code.
	void MakeCard(const std::string& path, uint64_t size, uint32_t at = 0, const std::vector<uint8_t>& bytes = {})
	{
		// The bytes must fit between at and size, since the copy does not check. A size of 0 makes
		// an empty file.
		std::vector<uint8_t> image(size, 0xFF);
		std::copy(bytes.begin(), bytes.end(), image.begin() + at);
		ASSERT_TRUE(writeFileBytes(path, image));
	}

	McdComponent* mcd = nullptr;
};

// Reads eight bytes with the lowest first, whatever the byte order of the host: 1, 2, ... 8 gives
// 0x0807060504030201.
uint64_t le64(const uint8_t* p)
{
	uint64_t v = 0;
	for (int i = 7; i >= 0; i--)
		v = (v << 8) | p[i];
	return v;
}
}

TEST_F(McdFileTest, MissingCardIsCreatedAsEightMegabytesOfFf)
{
	mcd->OpenAll(mcd, nullptr);
	EXPECT_TRUE(mcd->IsPresent(mcd, 0, 0));
	EXPECT_TRUE(mcd->IsPresent(mcd, 1, 0));
	EXPECT_FALSE(mcd->IsPresent(mcd, 0, 1));  // multitap off
	// Closing writes the running value into the file. For a fresh card that is all ones, so the
	// file must still be nothing but 0xFF. The size is 16384 pages of 528 bytes.
	mcd->CloseAll(mcd);
	EXPECT_TRUE(filesEqual(Card(0), makeFfReference(folder, 8650752)));
	EXPECT_TRUE(filesEqual(Card(1), makeFfReference(folder, 8650752)));
}

// The compression setting (on by default) asks a file system that has none: the cards open without
// a notice at every boot.
TEST_F(McdFileTest, CompressionAskedOfAFileSystemWithoutItIsSilent)
{
	ConsoleCapture console;
	// The first pass creates the cards and the later two reopen them, so the setting is tried on
	// existing files, twice in a row.
	for (const bool compress : {false, true, true})
	{
		sioOptions.McdCompressNTFS = compress;
		mcd->OpenAll(mcd, nullptr);
		EXPECT_TRUE(mcd->IsPresent(mcd, 0, 0) && mcd->IsPresent(mcd, 1, 0));
		mcd->CloseAll(mcd);
	}
	EXPECT_EQ(console.CountLines("NTFS Compress Notice"), 0u) << console.Text();
}

TEST_F(McdFileTest, CreateCardOfOneMegabyte)
{
	const std::string path = folder.File("one.ps2");
	// One megabyte is 2048 pages of 528 bytes, 1081344 in all. Missing folders are not created, so
	// the second call fails.
	ASSERT_TRUE(fileMcdCreateCard(path, 1));
	EXPECT_TRUE(filesEqual(path, makeFfReference(folder, 1081344)));
	EXPECT_FALSE(fileMcdCreateCard(folder.File("missing/dir/x.ps2"), 1));
}

TEST_F(McdFileTest, SaveClearsBitsOnlyAndEraseSetsThemBack)
{
	MakeCard(Card(0), 8650752, 0x2000, {0x00, 0x0F});
	mcd->OpenAll(mcd, nullptr);
	const uint8_t data[4] = {0xFF, 0xF0, 0x00, 0x5A};
	const uint32_t adr = 0x2000;
	// A save stores the old byte AND the new one, as flash does: bits can go from 1 to 0, and it
	// takes an erase to set them again.
	ASSERT_TRUE(mcd->Save(mcd, 0, 0, data, adr, 4));
	std::vector<uint8_t> file = readFileBytes(Card(0));
	EXPECT_EQ(file[adr + 0], 0x00);  // 0xFF over 0x00 stays 0x00
	EXPECT_EQ(file[adr + 1], 0x00);  // 0xF0 AND 0x0F
	EXPECT_EQ(file[adr + 2], 0x00);
	EXPECT_EQ(file[adr + 3], 0x5A);

	// The block holding adr is 16 pages from its first byte.
	const uint32_t block = (adr / 8448) * 8448;
	// 8448 is 16 * 528. The address 0x2000 is 8192, which lies in the first block, so block is 0
	// and the erase covers bytes 0 to 8447.
	ASSERT_TRUE(mcd->EraseBlock(mcd, 0, 0, block));
	file = readFileBytes(Card(0));
	for (uint32_t i = block; i < block + 8448; i++)
		ASSERT_EQ(file[i], 0xFF) << i;
	uint8_t back[4];
	ASSERT_TRUE(mcd->Read(mcd, 0, 0, back, adr, 4));
	EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(4, 0xFF));
}

TEST_F(McdFileTest, AWriteOverUnclearedBytesWarnsOnce)
{
	// Zeros under the page to be written are what the warning looks for, since 0xA5 cannot be
	// stored over them. The later save goes to 0x4000, still 0xFF, so the total must stay at 1.
	MakeCard(Card(0), 8650752, 0x2000, std::vector<uint8_t>(512, 0x00));
	mcd->OpenAll(mcd, nullptr);
	const std::vector<uint8_t> page(512, 0xA5);
	ConsoleCapture console;
	ASSERT_TRUE(mcd->Save(mcd, 0, 0, page.data(), 0x2000, 512));
	EXPECT_EQ(console.CountLines("(FileMcd) Warning: writing to uncleared data. (0) [00002000]"), 1u) << console.Text();
	// Over erased bytes (all ones) nothing is said.
	ASSERT_TRUE(mcd->Save(mcd, 0, 0, page.data(), 0x4000, 512));
	EXPECT_EQ(console.CountLines("(FileMcd) Warning: writing to uncleared data."), 1u) << console.Text();
}

TEST_F(McdFileTest, RunningValueXorsWholeWordsOfSavedData)
{
	mcd->OpenAll(mcd, nullptr);
	const uint64_t start = mcd->GetChecksum(mcd, 0, 0);  // the page-1 bytes of a fresh card
	EXPECT_EQ(start, ~0ull);
	uint8_t data[16];
	for (int i = 0; i < 16; i++)
		data[i] = uint8_t(0x11 * i + 3);
	ASSERT_TRUE(mcd->Save(mcd, 0, 0, data, 0x10000, 16));
	EXPECT_EQ(mcd->GetChecksum(mcd, 0, 0), start ^ le64(data) ^ le64(data + 8));
	// Of 12 bytes only the first 8 form a whole word. That word was already in the value from the
	// first save, so XOR takes it out again and le64(data + 8) remains. The last 4 bytes are
	// stored but do not count.
	ASSERT_TRUE(mcd->Save(mcd, 0, 0, data, 0x20000, 12));  // one whole word
	EXPECT_EQ(mcd->GetChecksum(mcd, 0, 0), start ^ le64(data + 8));
	// Rounds 0x10000 down to its block, 7 * 8448 = 59136. Erasing leaves the running value as it
	// was, even though saved data disappears from the card.
	ASSERT_TRUE(mcd->EraseBlock(mcd, 0, 0, 0x10000 / 8448 * 8448));
	EXPECT_EQ(mcd->GetChecksum(mcd, 0, 0), start ^ le64(data + 8));
}

// The running value goes back to its 8 bytes at 528 when the card closes, so the card reopened
// has the checksum a savestate taken before recorded.
TEST_F(McdFileTest, ClosingStoresTheRunningValueForTheNextOpen)
{
	mcd->OpenAll(mcd, nullptr);
	uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	ASSERT_TRUE(mcd->Save(mcd, 0, 0, data, 0x4000, 8));
	const uint64_t before = mcd->GetChecksum(mcd, 0, 0);
	// All ones XOR 0x0807060504030201 is 0xF7F8F9FAFBFCFDFE. It must be found at offset 528, where
	// page 1 begins, and be picked up again by the next open.
	EXPECT_EQ(before, ~0ull ^ le64(data));
	mcd->CloseAll(mcd);
	const std::vector<uint8_t> file = readFileBytes(Card(0));
	EXPECT_EQ(le64(file.data() + 528), before);
	mcd->OpenAll(mcd, nullptr);
	EXPECT_EQ(mcd->GetChecksum(mcd, 0, 0), before);
}

// A card whose creation fails (here the file-size limit stands for a full disk) is removed and
// the slot stays empty; a file of a size no card has is refused; neither is used as a card.
TEST_F(McdFileTest, FailedCreationAndWrongSizesLeaveTheSlotEmpty)
{
	testHost().TakeMessages();
	MakeCard(Card(1), 1000);

	// Slot 0 has no file, so its creation runs into the limit; slot 1 already has a file of 1000
	// bytes, which is refused for its size. The messages come in slot order.
	OpenAllOnAFullDisk();
	const std::vector<std::string> boxes = testHost().TakeMessages();

	EXPECT_FALSE(mcd->IsPresent(mcd, 0, 0));
	EXPECT_NE(::access(Card(0).c_str(), F_OK), 0) << "the part-written card is gone";
	EXPECT_FALSE(mcd->IsPresent(mcd, 1, 0));
	EXPECT_EQ(readFileBytes(Card(1)).size(), 1000u) << "left as it was";
	ASSERT_EQ(boxes.size(), 2u);
	EXPECT_NE(boxes[0].find("Could not create a memory card"), std::string::npos);
	EXPECT_NE(boxes[1].find("a size no memory card has"), std::string::npos);
	EXPECT_NE(boxes[1].find("slot 1 has been automatically disabled"), std::string::npos);
}

// A card named by a link is the user's: a link loop is refused with its cause and kept, and an
// empty card behind a link whose writing fails (the file-size limit for a full disk) keeps both the
// link and its target.
TEST_F(McdFileTest, ACardThatCannotBeOpenedKeepsItsLink)
{
	testHost().TakeMessages();
	// A link to itself makes opening fail with ELOOP, whose system text appears in the message.
	// Slot 1 reaches an empty file through its link; an empty file is filled as a new card, so
	// here the writing is what fails, and the target has to be cut back to 0 bytes.
	ASSERT_EQ(::symlink(Card(0).c_str(), Card(0).c_str()), 0);
	const std::string target = folder.File("target.ps2");
	MakeCard(target, 0);
	ASSERT_EQ(::symlink(target.c_str(), Card(1).c_str()), 0);

	OpenAllOnAFullDisk();
	const std::vector<std::string> boxes = testHost().TakeMessages();

	EXPECT_FALSE(mcd->IsPresent(mcd, 0, 0));
	EXPECT_FALSE(mcd->IsPresent(mcd, 1, 0));
	char link[4096];
	EXPECT_GT(::readlink(Card(0).c_str(), link, sizeof(link)), 0) << "the looping link is gone";
	EXPECT_GT(::readlink(Card(1).c_str(), link, sizeof(link)), 0) << "the link to the empty card is gone";
	EXPECT_EQ(::access(target.c_str(), F_OK), 0);
	EXPECT_EQ(readFileBytes(target).size(), 0u) << "the part-written card is emptied";
	ASSERT_EQ(boxes.size(), 2u);
	EXPECT_NE(boxes[0].find("The memory card cannot be opened (Too many levels of symbolic links)"), std::string::npos)
		<< boxes[0];
	EXPECT_NE(boxes[1].find("Could not create a memory card"), std::string::npos) << boxes[1];
}

TEST_F(McdFileTest, SizeInfoOfAnEightMegabyteCard)
{
	mcd->OpenAll(mcd, nullptr);
	McdSizeInfo info;
	mcd->GetSizeInfo(mcd, 0, 0, &info);
	EXPECT_EQ(info.SectorSize, 512);
	EXPECT_EQ(info.EraseBlockSizeInSectors, 16);
	EXPECT_EQ(info.McdSizeInSectors, 16384u);
	// The sector count 16384 is 0x4000, with the bytes 0x00, 0x40, 0x00, 0x00 from low to high.
	// Together with the constant 0x12 they XOR to 0x52.
	EXPECT_EQ(info.Xor, 0x12 ^ 0x00 ^ 0x40 ^ 0x00 ^ 0x00);
}

TEST_F(McdFileTest, AccessPastTheCardEndFails)
{
	mcd->OpenAll(mcd, nullptr);
	uint8_t data[16] = {};
	// This read runs 8 bytes too far. For the save, 0xFFFFFFF0 + 16 is 0 in 32 bits, so a test of
	// that sum alone would let it through. The erase needs 8448 bytes and has 8447. The read that
	// ends exactly at the last byte is allowed, and the refused save must not make the file grow.
	EXPECT_FALSE(mcd->Read(mcd, 0, 0, data, 8650752 - 8, 16));
	EXPECT_FALSE(mcd->Save(mcd, 0, 0, data, 0xFFFFFFF0u, 16));
	EXPECT_FALSE(mcd->EraseBlock(mcd, 0, 0, 8650752 - 8447));
	EXPECT_TRUE(mcd->Read(mcd, 0, 0, data, 8650752 - 16, 16));
	EXPECT_EQ(readFileBytes(Card(0)).size(), 8650752u);
}

TEST_F(McdFileTest, ClosedSlotIgnoresAccessesAndReadsZeros)
{
	// The nonzero start values show that the read really fills the buffer with zeros. Accesses to
	// a closed slot report success, so a caller has to ask IsPresent to tell it from a card.
	uint8_t data[4] = {9, 9, 9, 9};
	EXPECT_FALSE(mcd->IsPresent(mcd, 0, 2));
	EXPECT_TRUE(mcd->Read(mcd, 0, 2, data, 0, 4));
	EXPECT_EQ(std::vector<uint8_t>(data, data + 4), std::vector<uint8_t>(4, 0));
	EXPECT_TRUE(mcd->Save(mcd, 0, 2, data, 0, 4));
	EXPECT_TRUE(mcd->EraseBlock(mcd, 0, 2, 0));
	EXPECT_EQ(mcd->GetChecksum(mcd, 0, 2), 0u);
}

struct Ps1Case
{
	uint64_t size;
	uint32_t header;
};

class McdPs1ImageTest : public McdFileTest, public ::testing::WithParamInterface<Ps1Case>
{
};

TEST_P(McdPs1ImageTest, HeaderedImagesArePs1CardsAndKeepTheirHeader)
{
	const Ps1Case c = GetParam();
	std::vector<uint8_t> image(c.size, 0x00);
	for (uint32_t i = 0; i < c.header; i++)
		image[i] = uint8_t(0xA0 + i);
	image[c.header + 5] = 0x77;
	ASSERT_TRUE(writeFileBytes(Card(0), image));
	mcd->OpenAll(mcd, nullptr);
	EXPECT_TRUE(mcd->IsPsx(mcd, 0, 0));
	uint8_t b[8];
	ASSERT_TRUE(mcd->Read(mcd, 0, 0, b, 0, 8));
	EXPECT_EQ(b[5], 0x77);  // card address 0 is file offset header
	const uint8_t frame[4] = {0xDE, 0xAD, 0xBE, 0xEF};
	// With the 3904-byte header these bytes land at file offset 4432. The image holds zeros there,
	// so ANDing as on a PS2 card would store nothing. A PS2 card also keeps its running value at
	// address 528, so reading the bytes after CloseAll shows that closing a PS1 card does not
	// write over them.
	ASSERT_TRUE(mcd->Save(mcd, 0, 0, frame, 528, 4));  // PS1 frames are stored as sent
	mcd->CloseAll(mcd);
	const std::vector<uint8_t> file = readFileBytes(Card(0));
	ASSERT_EQ(file.size(), c.size);
	for (uint32_t i = 0; i < c.header; i++)
		ASSERT_EQ(file[i], uint8_t(0xA0 + i)) << i;
	EXPECT_EQ(std::vector<uint8_t>(file.begin() + c.header + 528, file.begin() + c.header + 532),
		std::vector<uint8_t>(frame, frame + 4));
}

INSTANTIATE_TEST_SUITE_P(Sizes, McdPs1ImageTest,
	::testing::Values(Ps1Case{131072, 0}, Ps1Case{131136, 64}, Ps1Case{134976, 3904}));

TEST_F(McdFileTest, Ps1RunningValueCoversThreeChunks)
{
	std::vector<uint8_t> image(131072);
	// The i >> 9 term makes the 512-byte parts differ. i * 7 alone repeats after 256 bytes, and
	// 101376 bytes hold 396 such repeats, an even number, so the XOR would cancel to 0 and prove
	// nothing.
	for (size_t i = 0; i < image.size(); i++)
		image[i] = uint8_t(i * 7 + (i >> 9));
	ASSERT_TRUE(writeFileBytes(Card(1), image));
	uint64_t expect = 0;
	// 101376 is 3 * 33792 bytes. The last 29696 bytes of the image stay out of the value.
	for (size_t w = 0; w < 101376; w += 8)
		expect ^= le64(&image[w]);
	mcd->OpenAll(mcd, nullptr);
	EXPECT_EQ(mcd->GetChecksum(mcd, 1, 0), expect);
}

TEST(McdSlotNumbering, IndicesPositionsAndDefaultNames)
{
	struct Row
	{
		uint32_t port, slot;
		int index;
		const char* name;
	};
	// Slot 0 of the two ports comes first, as index 0 and 1; the multitap slots follow as port * 3
	// + slot + 1, so port 1, slot 2 is 3 + 2 + 1 = 6. The names count slots from 1.
	const Row rows[] = {{0, 0, 0, "Mcd001.ps2"}, {1, 0, 1, "Mcd002.ps2"}, {0, 1, 2, "Mcd-Multitap1-Slot02.ps2"},
		{0, 3, 4, "Mcd-Multitap1-Slot04.ps2"}, {1, 1, 5, "Mcd-Multitap2-Slot02.ps2"},
		{1, 2, 6, "Mcd-Multitap2-Slot03.ps2"}, {1, 3, 7, "Mcd-Multitap2-Slot04.ps2"}};
	for (const Row& r : rows)
	{
		EXPECT_EQ(mcdSlotIndex(r.port, r.slot), r.index);
		EXPECT_EQ(mcdSlotToPort(r.index), int(r.port));
		EXPECT_EQ(mcdSlotToTapIndex(r.index), int(r.slot));
		EXPECT_EQ(mcdDefaultFileName(r.index), r.name);
	}
}

TEST(McdLibrary, RecordEntries)
{
	const McdLibraryApi& api = fileMcdLibraryApi();
	EXPECT_STREQ(api.GetName(), "VadazOvar Mcd");
	const McdComponentVersion* v = api.GetVersion();
	EXPECT_EQ(sizeof(*v), 12u);
	EXPECT_EQ(v->v[1], 1);
	EXPECT_EQ(v->build, 5859u);
	EXPECT_TRUE(api.Test(8));
	EXPECT_FALSE(api.Test(7));
	EXPECT_EQ(api.NewComponentInstance(3), nullptr);
	McdComponent* c = api.NewComponentInstance(8);
	ASSERT_NE(c, nullptr);
	// Reads the component as a plain array of 30 pointers, because callers find its functions by
	// position. Entries 0, 1 and 15 to 21 must be filled and the rest null, so moving or adding a
	// member breaks this test.
	const void* const* slots = reinterpret_cast<const void* const*>(c);
	for (int i = 0; i < 30; i++)
	{
		const bool filled = i == 0 || i == 1 || (i >= 15 && i <= 21);
		EXPECT_EQ(slots[i] != nullptr, filled) << i;
	}
	api.DeleteComponentInstance(c);
}

TEST_F(McdFileTest, NewFileNameChecks)
{
	MakeCard(folder.File("taken.ps2"), 16);
	struct Row
	{
		const char* name;
		bool ok;
		const char* message;
	};
	// The message is compared as well as the result, since the three causes of refusal share the
	// same return value.
	const Row rows[] = {{"a.ps", false, "File name empty or too short"},
		{"sub/card.ps2", false, "File name outside of required directory"},
		{"../card.ps2", false, "File name outside of required directory"},
		{"taken.ps2", false, "File name already exists"},
		{"fresh.ps2", true, "[OK - New file name is valid]"}};
	for (const Row& r : rows)
	{
		std::string message;
		EXPECT_EQ(mcdCheckNewFileName(r.name, folder.path, message), r.ok) << r.name;
		EXPECT_EQ(message, r.message) << r.name;
	}
	EXPECT_TRUE(readFileBytes(folder.File("fresh.ps2")).empty());
	std::string message;
	EXPECT_FALSE(mcdCheckNewFileName("fresh.ps2", folder.File("nowhere"), message));
	EXPECT_EQ(message, "The Operating-System prevents this file from being created");
}

TEST_F(McdFileTest, DisabledMessageOnlyForAClosedSlot)
{
	testHost().TakeMessages();
	// Slot 1 is switched off in the options and so stays empty without a message. Slot 0 is on,
	// but its folder does not exist, so the creation fails and gives the one box.
	sioOptions.Mcd[1].Enabled = false;
	sioOptions.Mcd[0].Filename = "missing-folder/card.ps2";
	mcd->OpenAll(mcd, nullptr);
	const std::vector<std::string> boxes = testHost().TakeMessages();
	EXPECT_FALSE(mcd->IsPresent(mcd, 0, 0));
	EXPECT_FALSE(mcd->IsPresent(mcd, 1, 0));
	ASSERT_EQ(boxes.size(), 1u);
	EXPECT_NE(boxes[0].find("Could not create a memory card"), std::string::npos);
	EXPECT_NE(boxes[0].find("The PS2-slot 0 has been automatically disabled."), std::string::npos);
}

// Slot 1 set to a file by some spelling while slot 0 has Mcd001.ps2: one file (by name, another
// path, a symbolic or a hard link) is refused for slot 1 and slot 0 goes on alone; a copy is a
// card of its own.
struct SharedFileCase
{
	const char* name;
	const char* slot1File;
	// Gets slot 0's path and slot 1's path and makes the second from the first. It is null where
	// the spelling alone leads to the same file.
	void (*make)(const std::string& card, const std::string& other);
	bool refused;
};

class McdSharedFileTest : public McdFileTest, public ::testing::WithParamInterface<SharedFileCase>
{
};

TEST_P(McdSharedFileTest, SecondSlotRefusesTheFileTheFirstHasOpen)
{
	const SharedFileCase& c = GetParam();
	// The bytes at 528 set the stored running value to 1, which tells it apart from the all ones
	// of a fresh card. After the save of 8 bytes it must be 1 XOR that word.
	MakeCard(Card(0), 8650752, 528, {1, 0, 0, 0, 0, 0, 0, 0});
	sioOptions.Mcd[1].Filename = c.slot1File;
	const std::string other = folder.File(c.slot1File);
	if (c.make)
		c.make(Card(0), other);
	const std::vector<uint8_t> before = readFileBytes(Card(0));

	ConsoleCapture console;
	mcd->OpenAll(mcd, nullptr);
	ASSERT_TRUE(mcd->IsPresent(mcd, 0, 0));
	EXPECT_EQ(mcd->IsPresent(mcd, 1, 0), !c.refused);
	EXPECT_EQ(readFileBytes(Card(0)), before) << "opening changes nothing on disk";
	const std::string refusal = "(FileMcd) McdSlot 1 left empty: the memory card is already open in McdSlot 0: " +
		sioOptions.McdFilePath(1);
	EXPECT_EQ(console.CountLinesEqual(refusal), c.refused ? 1u : 0u) << console.Text();

	const uint8_t data[8] = {0xF0, 0x0F, 0x33, 0xCC, 0x00, 0x55, 0xAA, 0x7E};
	ASSERT_TRUE(mcd->Save(mcd, 0, 0, data, 0x8000, 8));
	// Slot 1 writes other bytes to the same address. If it had the same file open, they would be
	// ANDed into slot 0's data: 0xF0 with 0x00 would read back as 0x00 below.
	ASSERT_TRUE(mcd->Save(mcd, 1, 0, data + 4, 0x8000, 4));  // ignored when refused
	uint8_t back[8];
	ASSERT_TRUE(mcd->Read(mcd, 0, 0, back, 0x8000, 8));
	EXPECT_EQ(std::vector<uint8_t>(back, back + 8), std::vector<uint8_t>(data, data + 8));
	const uint64_t value = mcd->GetChecksum(mcd, 0, 0);
	EXPECT_EQ(value, 1u ^ le64(data));
	mcd->CloseAll(mcd);

	// A second slot open on this file would also write its own value to offset 528 on closing, and
	// the later of the two would win.
	const std::vector<uint8_t> file = readFileBytes(Card(0));
	EXPECT_EQ(le64(file.data() + 528), value) << "slot 0's running value is the one stored";
	EXPECT_EQ(std::vector<uint8_t>(file.begin() + 0x8000, file.begin() + 0x8008), std::vector<uint8_t>(data, data + 8));
	if (!c.refused)
	{
		EXPECT_EQ(readFileBytes(other)[0x8000], 0x00) << "the copy took slot 1's save";
	}
}

INSTANTIATE_TEST_SUITE_P(Spellings, McdSharedFileTest,
	::testing::Values(SharedFileCase{"SameName", "Mcd001.ps2", nullptr, true},
		SharedFileCase{"OtherPath", "./Mcd001.ps2", nullptr, true},
		SharedFileCase{"SymbolicLink", "link.ps2",
			[](const std::string& card, const std::string& other) { ASSERT_EQ(::symlink(card.c_str(), other.c_str()), 0); },
			true},
		SharedFileCase{"HardLink", "hard.ps2",
			[](const std::string& card, const std::string& other) { ASSERT_EQ(::link(card.c_str(), other.c_str()), 0); },
			true},
		SharedFileCase{"Copy", "copy.ps2",
			[](const std::string& card, const std::string& other) { ASSERT_TRUE(writeFileBytes(other, readFileBytes(card))); },
			false}),
	[](const ::testing::TestParamInfo<SharedFileCase>& info) { return std::string(info.param.name); });

// A card slot 0 creates is the same file for slot 1.
TEST_F(McdFileTest, SecondSlotRefusesTheCardTheFirstCreated)
{
	// Slot 0's file does not exist when OpenAll begins, so the comparison for slot 1 has to see
	// the file made a moment earlier. A second creation would show as another "Creating new" line.
	sioOptions.Mcd[1].Filename = mcdDefaultFileName(0);
	ConsoleCapture console;
	mcd->OpenAll(mcd, nullptr);
	EXPECT_TRUE(mcd->IsPresent(mcd, 0, 0));
	EXPECT_FALSE(mcd->IsPresent(mcd, 1, 0));
	EXPECT_EQ(console.CountLines("(FileMcd) Creating new"), 1u) << console.Text();
	EXPECT_EQ(console.CountLines("McdSlot 1 left empty"), 1u) << console.Text();
	mcd->CloseAll(mcd);
	EXPECT_TRUE(filesEqual(Card(0), makeFfReference(folder, 8650752)));
}
