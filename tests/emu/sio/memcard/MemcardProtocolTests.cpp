/*
 * Sends memory-card command bytes through the SIO2 registers and FIFO and checks the answer bytes,
 * the status words and the card files behind them. The fixture writes two images to a scratch
 * folder, opens them through the file-backed component and makes that the card layer's global one,
 * so port 0 reaches a PS2 card and port 1 a PS1 card. Tests take their expected bytes from the
 * fixture's copies of the images. Time stands still unless a test advances the fake clock.
 */
#include "emu/sio/memcard/SioTransfer.h"
#include "System/Base/Config.h"
#include "emu/sio/memcard/TempFolder.h"

#include "System/Base/FreezeStream.h"
#include "sio/MemcardFile.h"
#include "sio/Sio.h"
#include "sio/SioOptions.h"

#include <gtest/gtest.h>

namespace
{
// At namespace scope because sioHostTimeMs is a plain function pointer: the lambda assigned to it
// cannot capture the fixture.
uint64_t fakeNowMs;

class McdProtocolTest : public McdSettingsTest
{
protected:
	void SetUp() override
	{
		// Must come first: it resets the options and sets the card folder, which has to be in
		// place before OpenAll.
		McdSettingsTest::SetUp();
		// Card 0: 8 MB with a byte pattern; card 1: a PS1 image with a pattern.
		card0.assign(McdCard8MbSize, 0xFF);
		// The pattern ends inside page 124 (0x10000 / 528), so the erase test's pages 16 to 31
		// hold data to clear, while the write test's page 0x100 is still 0xFF.
		for (size_t i = 0; i < 0x10000; i++)
			card0[i] = uint8_t(i * 13 + (i >> 8));
		ASSERT_TRUE(writeFileBytes(folder.File("Mcd001.ps2"), card0));
		card1.resize(131072);
		for (size_t i = 0; i < card1.size(); i++)
			card1[i] = uint8_t(i ^ (i >> 7));
		ASSERT_TRUE(writeFileBytes(folder.File("Mcd002.ps2"), card1));
		mcd = fileMcdLibraryApi().NewComponentInstance(McdComponentKind);
		mcd->OpenAll(mcd, nullptr);
		sioMcd = mcd;
		sioResetState();
		oldClock = sioHostTimeMs;
		fakeNowMs = 1000000;
		sioHostTimeMs = []() { return fakeNowMs; };
	}
	void TearDown() override
	{
		// The globals are put back before the component is deleted, so that sioMcd never points at
		// a deleted one.
		sioHostTimeMs = oldClock;
		sioMcd = nullptr;
		fileMcdLibraryApi().DeleteComponentInstance(mcd);
		McdSettingsTest::TearDown();
	}
	static Bytes SectorCommand(uint8_t cmd, uint32_t sector)
	{
		// The sector goes out low byte first: 0x100 becomes 00 01 00 00.
		return {0x81, cmd, uint8_t(sector), uint8_t(sector >> 8), uint8_t(sector >> 16), uint8_t(sector >> 24), 0, 0, 0, 0};
	}
	// An answer is as long as its command, so the padding makes room for four leading bytes, the
	// data, its XOR and the terminator: 134 bytes for 128.
	static Bytes ReadCommand(uint8_t size) { return padTo({0x81, 0x43, size}, size + 6u); }
	// Accesses the card with a short command and tells whether it answered.
	bool CardAnswers()
	{
		// Each call counts as one selection, so calling it also moves a running ejection towards
		// its end.
		sio2Command(0, {0x81, 0x11, 0, 0});
		return sio2Recv1() == 0x1100;
	}

	McdComponent* mcd = nullptr;
	Bytes card0, card1;
	uint64_t (*oldClock)() = nullptr;
};

uint8_t xorOf(const uint8_t* p, size_t n)
{
	uint8_t x = 0;
	for (size_t i = 0; i < n; i++)
		x ^= p[i];
	return x;
}
}

TEST_F(McdProtocolTest, CardSizeAnswer)
{
	const Bytes a = sio2Command(0, padTo({0x81, 0x26}, 13));
	EXPECT_EQ(sio2Recv1(), 0x1100u);
	// 0x52 is the XOR of the eight bytes after 0x2B: 02 ^ 10 ^ 40.
	EXPECT_EQ(Bytes(a.begin() + 2, a.end()), (Bytes{0x2B, 0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00, 0x52, 0x55}));
	// Two reads of the same address give different values, so the order of these checks matters.
	EXPECT_EQ(sio2Read32(0x1f808274), 0x83u);
	EXPECT_EQ(sio2Read32(0x1f808274), 0x830000u);
}

TEST_F(McdProtocolTest, SetAndGetTerminator)
{
	sio2Command(0, {0x81, 0x27, 0x5A, 0, 0});
	// The new terminator comes back as data here, while this answer itself still ends in 0x55; the
	// 0x12 command below is the one that ends in 0x5A.
	const Bytes a = sio2Command(0, {0x81, 0x28, 0, 0, 0});
	EXPECT_EQ(Bytes(a.begin() + 2, a.end()), (Bytes{0x2B, 0x5A, 0x55}));
	const Bytes b = sio2Command(0, {0x81, 0x12, 0, 0});
	EXPECT_EQ(b[3], 0x5A);
	EXPECT_EQ(b[2], 0x2B);
}

TEST_F(McdProtocolTest, SectorReadsReturnTheBytesAtPageOffsets)
{
	// The sector is selected once; each read then continues where the last one stopped.
	const std::vector<Bytes> a = sio2Transfer(0, {SectorCommand(0x23, 3), ReadCommand(128), ReadCommand(128)});
	for (int r = 1; r <= 2; r++)
	{
		const uint32_t offset = 3 * 528 + (r - 1) * 128;  // 1584, then 1712
		Bytes expect = {0xFF, 0xFF, 0xFF, 0x2B};
		expect.insert(expect.end(), card0.begin() + offset, card0.begin() + offset + 128);
		expect.push_back(xorOf(&card0[offset], 128));
		expect.push_back(0x55);
		EXPECT_EQ(a[r], expect) << r;
	}
	EXPECT_EQ(sio2Read32(0x1f808274), 0x8Cu);
}

TEST_F(McdProtocolTest, SectorWriteLandsAtItsPageAndEchoesTheData)
{
	Bytes data(128);
	for (size_t i = 0; i < data.size(); i++)
		data[i] = uint8_t(0x80 - i);
	Bytes packet = {0x81, 0x42, 128};
	packet.insert(packet.end(), data.begin(), data.end());
	packet.push_back(xorOf(data.data(), 128));
	packet.insert(packet.end(), {0, 0});
	const std::vector<Bytes> a = sio2Transfer(0, {SectorCommand(0x22, 0x100), packet, {0x81, 0x81, 0, 0}});
	// The echo runs one byte behind the command: data byte 0, sent at position 3, comes back at
	// position 4.
	for (int k = 4; k <= 3 + 128; k++)
		ASSERT_EQ(a[1][k], packet[k - 1]) << k;
	EXPECT_EQ(a[1][128 + 4], xorOf(data.data(), 128));
	EXPECT_EQ(a[1][128 + 5], 0x55);
	EXPECT_EQ(a[2], (Bytes{0xFF, 0xFF, 0x2B, 0x55}));
	EXPECT_EQ(sio2Recv1(), 0x1600u);
	mcd->CloseAll(mcd);
	const Bytes file = readFileBytes(folder.File("Mcd001.ps2"));
	EXPECT_EQ(Bytes(file.begin() + 0x100 * 528, file.begin() + 0x100 * 528 + 128), data);  // 0xFF AND data
}

TEST_F(McdProtocolTest, EraseSetsTheBlockBackToFf)
{
	const std::vector<Bytes> a = sio2Transfer(0, {SectorCommand(0x21, 16), {0x81, 0x82, 0, 0}});
	EXPECT_EQ(a[1], (Bytes{0xFF, 0xFF, 0x2B, 0x55}));
	mcd->CloseAll(mcd);
	const Bytes file = readFileBytes(folder.File("Mcd001.ps2"));
	EXPECT_EQ(Bytes(file.begin() + 16 * 528, file.begin() + 32 * 528), Bytes(8448, 0xFF));
	// The last byte before the block, 0x13 in the pattern, shows that the erase did not start too
	// early.
	EXPECT_EQ(file[16 * 528 - 1], card0[16 * 528 - 1]);
}

TEST_F(McdProtocolTest, XorSubCommandAnswersTheXorOfPositions4To11)
{
	const Bytes packet = {0x81, 0xF0, 0x11, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF1, 0x00, 0x00};
	const Bytes a = sio2Command(0, packet);
	EXPECT_EQ(a[3], 0x2B);
	// The XOR is 0x01 here. A last byte of 0xF0 would make it 0, the same as an unfilled answer
	// byte.
	EXPECT_EQ(a[12], xorOf(&packet[4], 8));
	EXPECT_EQ(a[13], 0x55);
}

TEST_F(McdProtocolTest, Ps1ReadOfAFrame)
{
	// PS1 frame numbers go high byte first, unlike the sectors of the PS2 commands.
	const Bytes a = sio2Command(1, padTo({0x81, 'R', 0x00, 0x00, 0x01, 0x23}, 140));
	EXPECT_EQ(Bytes(a.begin() + 1, a.begin() + 5), (Bytes{0x00, 0x5A, 0x5D, 0x00}));
	EXPECT_EQ(Bytes(a.begin() + 6, a.begin() + 10), (Bytes{0x5C, 0x5D, 0x01, 0x23}));
	const uint32_t offset = 0x123 * 128;
	EXPECT_EQ(Bytes(a.begin() + 10, a.begin() + 138), Bytes(card1.begin() + offset, card1.begin() + offset + 128));
	// The checksum covers the two frame number bytes as well as the data.
	EXPECT_EQ(a[138], uint8_t(0x01 ^ 0x23 ^ xorOf(&card1[offset], 128)));
	EXPECT_EQ(a[139], 'G');
}

TEST_F(McdProtocolTest, Ps1WritesAnswerGoodBadOrInvalidFrame)
{
	struct Row
	{
		uint16_t frame;
		bool goodSum;
		uint8_t answer;
		bool written;
	};
	// A wrong checksum answers 'N' but the data is still written. Frame 1024 is the first past the
	// end (131072 / 128), and the size check after the loop shows that the file did not grow.
	const Row rows[] = {{5, true, 'G', true}, {6, false, 'N', true}, {1024, true, 0xFF, false}};
	for (const Row& r : rows)
	{
		Bytes data(128);
		for (size_t i = 0; i < 128; i++)
			data[i] = uint8_t(i + r.frame);
		Bytes packet = {0x81, 'W', 0, 0, uint8_t(r.frame >> 8), uint8_t(r.frame)};
		packet.insert(packet.end(), data.begin(), data.end());
		const uint8_t sum = uint8_t((r.frame >> 8) ^ (r.frame & 0xFF) ^ xorOf(data.data(), 128));
		packet.push_back(r.goodSum ? sum : uint8_t(~sum));
		packet.insert(packet.end(), {0, 0, 0});
		const Bytes a = sio2Command(1, packet);
		EXPECT_EQ(a[135], 0x5C);
		EXPECT_EQ(a[136], 0x5D);
		EXPECT_EQ(a[137], r.answer) << r.frame;
		if (r.written)
		{
			const Bytes file = readFileBytes(folder.File("Mcd002.ps2"));
			EXPECT_EQ(Bytes(file.begin() + r.frame * 128, file.begin() + r.frame * 128 + 128), data) << r.frame;
		}
	}
	EXPECT_EQ(readFileBytes(folder.File("Mcd002.ps2")).size(), 131072u);
}

TEST_F(McdProtocolTest, AbsentCardAndUnknownPs1Command)
{
	sioMcd->CloseAll(sioMcd);
	EXPECT_EQ(sio2Command(0, {0x81, 0x11, 0, 0}), Bytes(4, 0));
	EXPECT_EQ(sio2Recv1(), 0x1D100u);
	sioMcd->OpenAll(sioMcd, nullptr);
	// The card is present again, so the leading 0xFF tells an unknown command from an absent card;
	// the status word is the same for both.
	EXPECT_EQ(sio2Command(1, {0x81, 'X', 0, 0}), (Bytes{0xFF, 0, 0, 0}));
	EXPECT_EQ(sio2Recv1(), 0x1D100u);
}

TEST_F(McdProtocolTest, AutoEjectLastsFor128Selections)
{
	sioForceAutoEjectAll();
	// The clock does not move here, so the count alone ends the ejection.
	for (int i = 0; i < 128; i++)
		ASSERT_FALSE(CardAnswers()) << i;
	EXPECT_TRUE(CardAnswers());
}

TEST_F(McdProtocolTest, AutoEjectEndsWhenTheGuestPollsSlowly)
{
	// Five accesses are far below the 128 of the count, so here the elapsed time ends the
	// ejection.
	sioForceAutoEjectAll();
	EXPECT_FALSE(CardAnswers());
	fakeNowMs += 500;
	EXPECT_FALSE(CardAnswers());  // second access: time taken
	fakeNowMs += 2799;
	EXPECT_FALSE(CardAnswers());
	fakeNowMs += 1;               // 2800 ms after the second access
	EXPECT_FALSE(CardAnswers());  // this access ends it and is still absent
	EXPECT_TRUE(CardAnswers());
}

TEST_F(McdProtocolTest, SavestateOverAChangedCardEjectsIt)
{
	// The fixture turns ejection off.
	g_emuConfig.McdEnableEjection = true;
	FreezeBuffer save;
	sioFreeze(save);
	const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
	// Written straight to the component after the state was saved, so the card no longer matches
	// the state when it is loaded.
	ASSERT_TRUE(mcd->Save(mcd, 0, 0, data, 0x4000, 8));
	FreezeBuffer load(save.Bytes());
	sioFreeze(load);
	EXPECT_EQ(sioMcdSlots[0][0].ejectCountdown, 128u);
	EXPECT_EQ(sioMcdSlots[1][0].ejectCountdown, 0u);  // unchanged PS1 card
	EXPECT_FALSE(CardAnswers());
	EXPECT_TRUE(sio2Command(1, {0x81, 'S', 0, 0, 0, 0, 0, 0, 0, 0})[2] == 0x5A);
}

TEST_F(McdProtocolTest, CardFileErrorsAnswerAsFailure)
{
	// A sector past the card's end: the read fails and the card answers absent from there on.
	const std::vector<Bytes> a = sio2Transfer(0, {SectorCommand(0x23, 0x00FFFFFF), ReadCommand(128)});
	EXPECT_EQ(sio2Recv1(), 0x1D100u);
	// A good answer would have 0x2B at position 3; here everything from there on is zero.
	EXPECT_EQ(Bytes(a[1].begin() + 3, a[1].end()), Bytes(131, 0));
}

TEST_F(McdProtocolTest, OversizedTransfersStayInsideTheAnswerBuffer)
{
	for (uint8_t cmd : {uint8_t(0x22), uint8_t(0x23)})
	{
		const uint8_t inner = cmd == 0x22 ? 0x42 : 0x43;
		const std::vector<Bytes> a = sio2Transfer(0, {SectorCommand(cmd, 1), padTo({0x81, inner, 255}, 300)});
		EXPECT_EQ(sio2Recv1(), 0x1D100u);
		// A read that went through would give card0[529] here, which is 0xDF.
		EXPECT_EQ(a[1][5], 0);
	}
	mcd->CloseAll(mcd);
	EXPECT_EQ(readFileBytes(folder.File("Mcd001.ps2")), card0);
}
