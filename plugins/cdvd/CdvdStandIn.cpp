// CDVD stand-in: serves a disc image file through the plugin read interface. The image is the
// file CDVDopen names or, when that is empty, the one the environment variable
// QUARN_STANDIN_CDVD_IMAGE names. Images of 2048-byte sectors are served as a DVD, of 2352-byte
// sectors as a CD. It leaves out CDVDreadSector, CDVDgetBuffer2 and CDVDgetDualInfo, so the
// emulator's fallbacks serve those over readTrack and getBuffer.
#include "StandIn.h"

#include <sys/types.h>

#include <cstdio>

QN_PLUGIN_DECLARE_EXPORTS(QN_CDVD_EXPORTS)

namespace
{
struct CdvdState
{
	uint32_t sectorBytes;  // 2048 or 2352
	uint32_t blocks;
	uint32_t lastLsn;
	int32_t lastMode;
};
CdvdState state;
FILE* image;
uint8_t sector[2352];
uint8_t buffer[2352];

uint8_t bcd(uint32_t v)
{
	return static_cast<uint8_t>(((v / 10) << 4) | (v % 10));
}

// A 2352-byte mode 2 form 1 sector around 2048 bytes of user data.
void buildRaw(uint32_t lsn, const uint8_t* user, uint8_t* raw)
{
	std::memset(raw, 0, 2352);
	std::memset(raw + 1, 0xFF, 10);
	const uint32_t lba = lsn + 150;
	raw[12] = bcd(lba / 4500);
	raw[13] = bcd((lba / 75) % 60);
	raw[14] = bcd(lba % 75);
	raw[15] = 2;
	std::memcpy(raw + 24, user, 2048);
}

void closeImage()
{
	if (image)
		std::fclose(image);
	image = nullptr;
}
}

QN_STANDIN_IDENTITY(PluginTypeCDVD, QN_STANDIN_API(PluginApiCDVD), "Quarn CDVD stand-in (test equipment)")

QN_STANDIN_COMMON(CDVD, closeImage())
QN_STANDIN_INIT_FREEZE(CDVD, state)

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL CDVDopen(const char* fileName)
{
	StandIn::logCall("CDVDopen");
	if (!fileName || !*fileName)
		fileName = std::getenv("QUARN_STANDIN_CDVD_IMAGE");
	closeImage();
	image = fileName && *fileName ? std::fopen(fileName, "rb") : nullptr;
	if (!image)
		return -1;
	fseeko(image, 0, SEEK_END);
	const off_t size = ftello(image);
	state.sectorBytes = size % 2048 != 0 && size % 2352 == 0 ? 2352 : 2048;
	state.blocks = static_cast<uint32_t>(size / state.sectorBytes);
	return 0;
}

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL CDVDreadTrack(uint32_t lsn, int32_t mode)
{
	if (!image || lsn >= state.blocks)
		return -1;
	// Images pass 4 GB: 64-bit offsets.
	if (fseeko(image, static_cast<off_t>(lsn) * state.sectorBytes, SEEK_SET) != 0)
		return -1;
	if (std::fread(sector, 1, state.sectorBytes, image) != state.sectorBytes)
		return -1;
	uint8_t raw[2352];
	if (state.sectorBytes == 2048)
		buildRaw(lsn, sector, raw);
	else
		std::memcpy(raw, sector, 2352);
	// Modes 0-3 deliver 2352, 2340, 2328 and 2048 bytes; each starts that far into the raw sector.
	static const uint32_t offsets[4] = {0, 12, 24, 24};
	const uint32_t offset = mode >= 0 && mode < 4 ? offsets[mode] : 24;
	const uint32_t bytes = mode == 3 || mode < 0 || mode > 3 ? 2048 : 2352 - offset;
	std::memcpy(buffer, raw + offset, bytes);
	state.lastLsn = lsn;
	state.lastMode = mode;
	return 0;
}

QN_PLUGIN_EXPORT uint8_t* QN_PLUGIN_CALL CDVDgetBuffer()
{
	return image ? buffer : nullptr;
}

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL CDVDreadSubQ(uint32_t lsn, CdvdSubQ* subq)
{
	std::memset(subq, 0, sizeof(*subq));
	subq->ctrl = 0x14;
	subq->trackNum = 1;
	subq->trackIndex = 1;
	const uint32_t rel = lsn, abs = lsn + 150;
	subq->trackM = bcd(rel / 4500);
	subq->trackS = bcd((rel / 75) % 60);
	subq->trackF = bcd(rel % 75);
	subq->discM = bcd(abs / 4500);
	subq->discS = bcd((abs / 75) % 60);
	subq->discF = bcd(abs % 75);
	return 0;
}

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL CDVDgetTN(CdvdTrackNumbers* tn)
{
	tn->strack = 1;
	tn->etrack = 1;
	return 0;
}

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL CDVDgetTD(uint8_t track, CdvdTrackInfo* td)
{
	if (!image)
		return -1;
	td->lsn = track == 0 ? state.blocks : 0;
	td->type = 0x41;
	return 0;
}

// A single-layer DVD's physical format: the end sector (plus 0x30000) at bytes 21-23.
QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL CDVDgetTOC(void* toc)
{
	if (!image)
		return -1;
	uint8_t* t = static_cast<uint8_t*>(toc);
	std::memset(t, 0, 2064);
	const uint32_t end = state.blocks + 0x2FFFF;
	t[21] = static_cast<uint8_t>(end >> 16);
	t[22] = static_cast<uint8_t>(end >> 8);
	t[23] = static_cast<uint8_t>(end);
	return 0;
}

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL CDVDgetDiskType()
{
	if (!image)
		return 0x00;
	return state.sectorBytes == 2048 ? 0x14 : 0x12;
}

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL CDVDgetTrayStatus() { return 0; }
QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL CDVDctrlTrayOpen() { return 0; }
QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL CDVDctrlTrayClose() { return 0; }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL CDVDnewDiskCB(PluginCallback) {}
