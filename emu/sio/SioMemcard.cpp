// The memory-card side of the SIO byte machine: PS2 cards (sector addresses, 528-byte pages,
// erase blocks of 16 pages) and PS1 cards (128-byte frames), plus auto-eject.
#include "sio/MemcardFile.h"
#include "sio/Sio.h"
#include "sio/Sio2.h"

#include "Utilities/Console.h"

#include <chrono>
#include <cstring>
#include <ctime>

static uint64_t sioSystemTimeMs()
{
	using namespace std::chrono;
	return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}
// Both the eject timing and the log stamps read the clock through this pointer, so a replacement
// affects both.
uint64_t (*sioHostTimeMs)() = sioSystemTimeMs;

// Scratch state of the transfer in progress (not saved).
static uint32_t mcdReadSize, mcdWriteSize, mcdWriteEnd;
// Set by the start command and kept across data packets until the closing 0x81, which is accepted
// only while the flag is set.
static bool mcdReadStarted, mcdWriteStarted;
static bool mcdXorActive;
static uint8_t mcdXorAcc;

// Largest data transfer whose answer fits the 256-byte buffer (size + 5 <= 255).
static constexpr uint32_t McdMaxTransfer = 250;

static void timeOfDayText(char (&text)[32])
{
	const uint64_t ms = sioHostTimeMs();
	const std::time_t seconds = std::time_t(ms / 1000);
	std::tm local;
	localtime_r(&seconds, &local);
	// strftime returns the length written, so the milliseconds continue right behind it, as in
	// 12:34:56.007.
	const size_t n = std::strftime(text, sizeof(text), "%H:%M:%S", &local);
	std::snprintf(text + n, sizeof(text) - n, ".%03d", int(ms % 1000));
}

static void mcdUnknown(const char* routine, uint8_t value)
{
	if (DiagConsoleEnabled)
		DiagConsole.PrintLine("%s cmd: %02X??\n", routine, value);
}

static void mcdRestart()
{
	// The handlers then look for 0x81 at position 0. mcdNewPacket already has that byte in hand
	// and sets position 0 itself.
	sio.bufCount = 0xFFFF;
}

static void mcdNewPacket(uint8_t value)
{
	// An 0x81 inside a packet is ordinary data. With packetSize 3, positions 0 to 3 belong to the
	// packet and only a later 0x81 opens a new one.
	if (sio.bufCount > sio.packetSize && value == 0x81)
	{
		sio.statReg = (sio.statReg & ~4) | 2;
		sio.bufCount = 0;
	}
}

static bool mcdPresent()
{
	// This asks about currentCard, so the card must be selected before the call.
	return sioMcd && sioMcd->IsPresent(sioMcd, currentCard->port, currentCard->slot);
}

uint8_t mcdXorBytes(const uint8_t* data, uint32_t length)
{
	uint8_t x = 0;
	// The length is taken modulo 256, so it must stay below 256; the calls here pass at most 250.
	for (uint8_t i = 0; i < uint8_t(length); i++)
		x ^= data[i];
	return x;
}

void sioMemcardTerminate()
{
	// The last two answer bytes are 0x2B and the card's terminator. A packet shorter than 2 has no
	// room for both and is left alone.
	if (sio.packetSize >= 2)
	{
		sioBufSet(sio.packetSize - 1u, 0x2B);
		sioBufSet(sio.packetSize, currentCard->term);
	}
}

void sioForceAutoEjectAll()
{
	// 128 is the value mcdAutoEject counts down from, and its announcement depends on finding
	// exactly that number.
	for (auto& port : sioMcdSlots)
		for (SioMcdSlot& s : port)
			s.ejectCountdown = 128;
}

void sioResetMemcardSlots()
{
	for (uint8_t port = 0; port < 2; port++)
		for (uint8_t slot = 0; slot < 4; slot++)
		{
			SioMcdSlot& s = sioMcdSlots[port][slot];
			// Clearing the slot also wipes its port and slot numbers, which the card callbacks
			// need, so they are written back afterwards.
			s = SioMcdSlot{};
			s.term = 0x55;
			s.statusFlag = 8;
			s.port = port;
			s.slot = slot;
		}
	// A start flag left over from before the reset would let a lone 0x81 close a sequence that
	// never began.
	mcdReadStarted = mcdWriteStarted = mcdXorActive = false;
}

// Called once per access while ejectCountdown is nonzero. The second access stamps the time, and
// from the third on the eject ends once 2800 ms have passed since that stamp. Without a timeout it
// ends at the 128th access, when the countdown itself reaches 0. The caller answers absent even on
// the access that ends it.
static void mcdAutoEject(SioMcdSlot& card)
{
	char now[32];
	const bool present = mcdPresent();
	if (card.ejectCountdown == 128 && present)
	{
		timeOfDayText(now);
		Console.PrintLineColored(1, "[%s] Auto-ejecting memcard [port:%d, slot:%d]", now, card.port, card.slot);
	}
	card.ejectCountdown--;
	const uint32_t n = 128 - card.ejectCountdown;
	const uint64_t ms = sioHostTimeMs();
	if (n == 2)
		card.lastAccessMs = ms;
	if (n >= 3 && ms - card.lastAccessMs >= 2800)
	{
		if (DiagConsoleEnabled)
		{
			timeOfDayText(now);
			DiagConsole.PrintLineColored(Color_Warning,
				"[%s] Auto-eject: Timeout reached after mcd was accessed %d times [port:%d, slot:%d]", now, int(n),
				card.port, card.slot);
		}
		card.ejectCountdown = 0;
	}
	if (card.ejectCountdown == 0 && present)
	{
		timeOfDayText(now);
		Console.PrintLineColored(1, "[%s] Re-inserting auto-ejected memcard [port:%d, slot:%d]", now, card.port, card.slot);
	}
}

void sioSelectMemcard()
{
	const uint8_t slot = sio.slot[sio.port & 1];
	// Only slots 0 to 3 have an entry; for a higher number currentCard keeps its former target.
	if (slot > 3)
	{
		sioAnswerAbsent();
		return;
	}
	// currentCard has to be set first, because mcdPresent, and through it mcdAutoEject, reads it.
	currentCard = &sioMcdSlots[sio.port & 1][slot];
	if (currentCard->ejectCountdown)
	{
		mcdAutoEject(*currentCard);
		sioAnswerAbsent();
		return;
	}
	if (!mcdPresent())
	{
		sioAnswerAbsent();
		return;
	}
	sio.ret = 0xFF;
	sio2.recv1 = 0x1100;
	// Positions that no command fills in later read as 0xFF.
	std::memset(sio.buf, 0xFF, sizeof(sio.buf));
	sioMode = sioMcd->IsPsx(sioMcd, currentCard->port, currentCard->slot) ? SioModeMemcardPsx : SioModeMemcard;
}

// A card file that cannot be read or written answers like a missing card from here on.
static void mcdFailed()
{
	sioAnswerAbsent();
}

void sioWriteMemcard(uint8_t value)
{
	SioMcdSlot& card = *currentCard;
	switch (sio.bufCount)
	{
		case 0:
			sio.statReg = (sio.statReg & ~4) | 2;
			sioSelectMemcard();
			sioIrq();
			return;
		case 1:
			// The command is kept because later positions need it: 0x27 at position 2, and the
			// sector phase to choose between erase, write and read.
			sio.cmd = value;
			switch (value)
			{
				case 0x11: case 0x12:
					sio2.pendingResult = 0x8C;
					sioMemcardTerminate();
					sioMode = SioModeIgnore;
					break;
				case 0x21: case 0x22: case 0x23:
					sio2.pendingResult = 0x8C;
					sioMemcardTerminate();
					sioMode = SioModeMemcardSector;
					break;
				case 0x26:
				{
					// The defaults describe 16384 sectors of 512 bytes, 8 MB. The checksum covers
					// the eight size bytes sent below, whose nonzero ones are 0x02, 0x10 and 0x40,
					// giving 0x52.
					McdSizeInfo info = {512, 16, 16384, 0};
					if (sioMcd && sioMcd->GetSizeInfo)
						sioMcd->GetSizeInfo(sioMcd, card.port, card.slot, &info);
					else
						info.Xor = 0x12 ^ 0x40;
					sio2.pendingResult = 0x83;
					sio.buf[2] = 0x2B;
					sio.buf[3] = uint8_t(info.SectorSize);
					sio.buf[4] = uint8_t(info.SectorSize >> 8);
					sio.buf[5] = uint8_t(info.EraseBlockSizeInSectors);
					sio.buf[6] = uint8_t(info.EraseBlockSizeInSectors >> 8);
					for (int i = 0; i < 4; i++)
						sio.buf[7 + i] = uint8_t(info.McdSizeInSectors >> (8 * i));
					sio.buf[11] = info.Xor;
					sio.buf[12] = card.term;
					break;
				}
				case 0x27:
					// The answer waits for position 2, since the new terminator arrives only then.
					sio2.pendingResult = 0x8B;
					break;
				case 0x28:
					sio2.pendingResult = 0x8B;
					sio.buf[2] = 0x2B;
					sio.buf[3] = card.term;
					sio.buf[4] = 0x55;
					break;
				case 0x81: case 0xBF: case 0xF3: case 0xF7:
					sioMemcardTerminate();
					sioMode = SioModeIgnore;
					break;
				case 0xF0:
					sioMode = SioModeMemcardXor;
					break;
				case 0x52: case 0x53: case 0x57:
					sioMode = SioModeIgnore;
					break;
				default:
					mcdUnknown("sioWriteMemcard", value);
					sioMode = SioModeIgnore;
					break;
			}
			sioIrq();
			return;
		case 2:
			if (sio.cmd == 0x27)
			{
				// The terminator is stored before the answer is closed, so this answer already
				// ends with the new value.
				card.term = value;
				sioMemcardTerminate();
			}
			return;
		default:
			return;
	}
}

void sioWriteMemcardSector(uint8_t value)
{
	SioMcdSlot& card = *currentCard;
	switch (sio.bufCount)
	{
		// The sector number arrives low byte first and overwrites the old one here; the later
		// bytes are merged in.
		case 2: card.sector = value; break;
		case 3: card.sector |= uint32_t(value) << 8; break;
		case 4: card.sector |= uint32_t(value) << 16; break;
		case 5: card.sector |= uint32_t(value) << 24; break;
		// With 528-byte pages, sector 16 becomes byte address 8448.
		case 8: card.transferAddr = card.sector * McdPageSize; break;
		case 9:
			// The address phase ends here. The data handlers expect a fresh 0xFF buffer and a
			// packet that begins again at position 0.
			sioMode = sio.cmd == 0x21 ? SioModeMemcardErase : sio.cmd == 0x22 ? SioModeMemcardWrite : SioModeMemcardRead;
			std::memset(sio.buf, 0xFF, sizeof(sio.buf));
			mcdRestart();
			break;
		default: break;
	}
}

void memcardErase(uint8_t value)
{
	SioMcdSlot& card = *currentCard;
	if (sio.bufCount == 0)
	{
		if (value != 0x81)
			mcdRestart();
		return;
	}
	if (sio.bufCount == 1)
	{
		if (value == 0x82)
		{
			sio.buf[0] = sio.buf[1] = 0xFF;
			sio.buf[2] = 0x2B;
			sio.buf[3] = card.term;
			sio.packetSize = 3;
			// The good answer is laid down before the erase, so that a failure can replace it.
			if (!sioMcd->EraseBlock(sioMcd, card.port, card.slot, card.transferAddr))
				mcdFailed();
		}
		else
		{
			mcdUnknown("memcardErase", value);
			mcdRestart();
		}
		sioIrq();
		return;
	}
	mcdNewPacket(value);
}

// Positions 0 and 1 of a read or write packet: start, end of the sequence, or an unknown byte.
// False when the position is a later one.
static bool mcdDataCommand(uint8_t value, uint8_t startCmd, bool& started, uint32_t recv1, const char* routine)
{
	SioMcdSlot& card = *currentCard;
	if (sio.bufCount == 0)
	{
		if (value != 0x81)
			mcdRestart();
		return true;
	}
	if (sio.bufCount != 1)
		return false;
	// The start byte may come again for each data packet; transferAddr carries on from the
	// previous one.
	if (value == startCmd)
	{
		sio.buf[0] = sio.buf[1] = sio.buf[2] = 0xFF;
		sio.buf[3] = 0x2B;
		started = true;
	}
	else if (value == 0x81 && started)
	{
		// The closing 0x81 publishes the result codes and ends the sequence, after which further
		// bytes are ignored.
		sio.buf[0] = sio.buf[1] = 0xFF;
		sio.buf[2] = 0x2B;
		sio.buf[3] = card.term;
		sio.packetSize = 3;
		sio2.recv1 = recv1;
		sio2.pendingResult = 0x8C;
		started = false;
		sioMode = SioModeIgnore;
	}
	else
	{
		mcdUnknown(routine, value);
		mcdRestart();
	}
	sioIrq();
	return true;
}

void memcardWrite(uint8_t value)
{
	SioMcdSlot& card = *currentCard;
	const uint32_t pos = sio.bufCount;
	if (mcdDataCommand(value, 0x42, mcdWriteStarted, 0x1600, "memcardWrite"))
		return;
	if (pos == 2)
	{
		mcdWriteSize = value;
		// The size is checked before it is used as an index: 250 puts the terminator at 255, the
		// last byte of the buffer.
		if (mcdWriteSize > McdMaxTransfer)
		{
			mcdFailed();
			return;
		}
		sio.buf[mcdWriteSize + 5] = card.term;
		sio.packetSize = uint16_t(mcdWriteSize + 5);
		// For 128 bytes, data fills buf[4] to buf[131], the checksum lands in buf[132] and the
		// terminator in buf[133]. mcdWriteEnd is then 132, one position after the checksum byte
		// arrived.
		mcdWriteEnd = (mcdWriteSize + 4) & 0xFF;
		return;
	}
	if (pos < mcdWriteEnd)
	{
		// Each byte is stored one place ahead of its position, so the first data byte, at position
		// 3, goes to buf[4].
		sioBufSet(pos + 1, value);
	}
	else if (pos == mcdWriteEnd)
	{
		const uint8_t x = mcdXorBytes(&sio.buf[4], mcdWriteSize);
		const uint8_t received = sio.buf[mcdWriteEnd];
		if (x != received)
			Console.PrintWarning("MemWrite: Checksum invalid! XOR: %02X, IN: %02X\n", x, received);
		// The answer carries the computed checksum; a mismatch is only logged and the data is
		// saved all the same.
		sio.buf[mcdWriteEnd] = x;
		if (!sioMcd->Save(sioMcd, card.port, card.slot, &sio.buf[4], card.transferAddr, int(mcdWriteSize)))
		{
			mcdFailed();
			return;
		}
		card.transferAddr += mcdWriteSize;
	}
	mcdNewPacket(value);
}

void memcardRead(uint8_t value)
{
	SioMcdSlot& card = *currentCard;
	const uint32_t pos = sio.bufCount;
	if (mcdDataCommand(value, 0x43, mcdReadStarted, 0x1700, "memcardRead"))
		return;
	if (pos == 2)
	{
		mcdReadSize = value;
		// The size test comes first because Read writes straight into the answer buffer.
		if (mcdReadSize > McdMaxTransfer ||
			!sioMcd->Read(sioMcd, card.port, card.slot, &sio.buf[4], card.transferAddr, int(mcdReadSize)))
		{
			mcdFailed();
			return;
		}
		card.transferAddr += mcdReadSize;
		// The whole answer is ready at position 2. For 128 bytes, the checksum sits at buf[132]
		// and the terminator at buf[133].
		sio.buf[4 + mcdReadSize] = mcdXorBytes(&sio.buf[4], mcdReadSize);
		sio.buf[5 + mcdReadSize] = card.term;
		sio.packetSize = uint16_t(mcdReadSize + 5);
		return;
	}
	mcdNewPacket(value);
}

void sioWriteMemcardXor(uint8_t value)
{
	const uint32_t pos = sio.bufCount;
	if (pos == 2)
	{
		switch (value)
		{
			case 0x01: case 0x02: case 0x04: case 0x0F: case 0x11: case 0x13:
				sio.buf[3] = 0x2B;
				sioBufSet(sio.packetSize, currentCard->term);
				mcdXorAcc = 0;
				mcdXorActive = true;
				break;
			default:
				mcdXorActive = false;
				sioMemcardTerminate();
				break;
		}
		return;
	}
	// Position 3 is left out of the checksum, which covers the eight bytes at positions 4 to 11
	// and is placed at 12.
	if (!mcdXorActive || pos < 3 || pos == 3)
		return;
	if (pos == 12)
		sio.buf[12] = mcdXorAcc;
	else
		mcdXorAcc ^= value;
}

void sioWriteMemcardPsx(uint8_t value)
{
	SioMcdSlot& card = *currentCard;
	const uint32_t pos = sio.bufCount;
	switch (pos)
	{
		case 0:
			sio.statReg = (sio.statReg & ~4) | 2;
			sioSelectMemcard();
			sioIrq();
			return;
		case 1:
			sio.cmd = value;
			if (value == 'R' || value == 'W')
			{
				sio.buf[1] = 0x00;
				sio.buf[2] = 0x5A;
				sio.buf[3] = 0x5D;
				sio.buf[4] = 0x00;
			}
			else if (value == 'S')
			{
				static const uint8_t status[8] = {0x5A, 0x5D, 0x5C, 0x5D, 0x04, 0x00, 0x00, 0x80};
				sio.buf[1] = card.statusFlag;
				std::memcpy(&sio.buf[2], status, sizeof(status));
				sioMode = SioModeIgnore;
			}
			else if (value == 'X')
			{
				sioAnswerAbsent();
			}
			else
			{
				sioMode = SioModeIgnore;
			}
			sioIrq();
			return;
		case 2:
		case 3:
			return;
		case 4:
			sio.buf[5] = value;
			card.sector = uint32_t(value) << 8;
			return;
		case 5:
			sio.buf[6] = value;
			card.sector |= value;
			// Both reading and writing test this flag, so a frame past the 1024 never reaches the
			// card file. Address bytes 0x01 and 0x02 give frame 258 and byte address 33024.
			card.addrValid = card.sector < 1024;
			card.transferAddr = card.sector * 128;
			return;
		default:
			break;
	}
	if (pos == 6 && sio.cmd == 'R')
	{
		// The whole rest of the answer is built at this position: address at 8 and 9, data from 10
		// to 137, then the checksum over those 130 bytes at 138.
		if (!card.addrValid ||
			!sioMcd->Read(sioMcd, card.port, card.slot, &sio.buf[10], card.transferAddr, 128))
		{
			std::memset(sio.buf, 0xFF, sizeof(sio.buf));
			sioMode = SioModeIgnore;
			return;
		}
		sio.buf[8] = uint8_t(card.sector >> 8);
		sio.buf[9] = uint8_t(card.sector);
		sio.buf[6] = 0x5C;
		sio.buf[7] = 0x5D;
		sio.buf[138] = mcdXorBytes(&sio.buf[8], 130);
		sio.buf[139] = 0x47;
		sioMode = SioModeIgnore;
		return;
	}
	sioBufSet(pos + 1, value);
	if (pos == 134)
	{
		// The address sits in buf[5] and buf[6] and the 128 data bytes in buf[7] to buf[134], so
		// 130 bytes are summed. The byte arriving now is the sender's checksum.
		const uint8_t x = mcdXorBytes(&sio.buf[5], 130);
		sio.buf[135] = 0x5C;
		sio.buf[136] = 0x5D;
		// The status is 0x47 for a match and 0x4E for a mismatch, but an invalid frame or a failed
		// save overrides both with 0xFF.
		sio.buf[137] = value == x ? 0x47 : 0x4E;
		if (!card.addrValid || !sioMcd->Save(sioMcd, card.port, card.slot, &sio.buf[7], card.transferAddr, 128))
			sio.buf[137] = 0xFF;
		sioMode = SioModeIgnore;
	}
}
