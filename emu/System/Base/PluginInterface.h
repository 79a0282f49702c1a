// The plugin interface: the seven plugin kinds, the records passed across it and every export of
// every kind with its argument list. The emulator and our stand-in plugins include this one header,
// so both sides agree on names, arguments and the calling convention. Plain C++ with the standard
// headers only: a plugin builds without the rest of the tree.
//
// Exports use the stdcall convention (callee pops its arguments) on i386, except the variadic
// GSprintf, which uses the C convention. Callbacks the emulator hands to a plugin (interrupt and
// DMA-completion routines, the new-disc callback) use the C convention.
//
// A plugin library defines QN_PLUGIN_LIBRARY before including this header; it then gets the
// declarations of its kind's exports through QN_PLUGIN_DECLARE_EXPORTS(QN_GS_EXPORTS) and the like,
// so a definition that differs from the interface does not compile.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__i386__)
#define QN_PLUGIN_CALL __attribute__((stdcall))
#else
#define QN_PLUGIN_CALL
#endif
#define QN_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// --- Kinds -------------------------------------------------------------------------------------------

// Kind ids, in the order of loading, initialising and opening (closing runs in reverse).
enum PluginKind : int32_t
{
	PluginGS = 0,
	PluginPAD = 1,
	PluginSPU2 = 2,
	PluginCDVD = 3,
	PluginUSB = 4,
	PluginFW = 5,
	PluginDEV9 = 6,
	PluginKindCount = 7,
	// The built-in memory-card component: no library, but the plugin error reports.
	PluginMcd = 8,
};

// Type bits of PS2EgetLibType and of the argument of PS2EgetLibVersion2.
enum : uint32_t
{
	PluginTypeGS = 0x01,
	PluginTypePAD = 0x02,
	PluginTypeSPU2 = 0x04,
	PluginTypeCDVD = 0x08,
	PluginTypeDEV9 = 0x10,
	PluginTypeUSB = 0x20,
	PluginTypeFW = 0x40,
};

// API versions, carried in bits 16-23 of the PS2EgetLibVersion2 word.
enum : uint32_t
{
	PluginApiGS = 6,
	PluginApiPAD = 2,
	PluginApiSPU2 = 5,
	PluginApiCDVD = 5,
	PluginApiUSB = 3,
	PluginApiFW = 2,
	PluginApiDEV9 = 3,
};

// The version word a library returns: version text "major.minor.patch", API version in bits 16-23.
constexpr uint32_t pluginVersionWord(uint32_t api, uint32_t major, uint32_t minor, uint32_t patch)
{
	return (patch << 24) | (api << 16) | (major << 8) | minor;
}

// The emulator's own version word handed to PS2EsetEmuVersion with the name "Quarn".
constexpr uint32_t PluginEmuVersion = 0x00090700;

// --- Records -----------------------------------------------------------------------------------------

// Freeze modes and the record every freeze export takes. A result of -1 is a failure.
enum : int32_t
{
	PluginFreezeLoad = 0,  // the library reads its state from data
	PluginFreezeSave = 1,  // the library writes its state to data (size bytes are there)
	PluginFreezeSize = 2,  // the library stores the size its state needs
};

struct PluginFreezeData
{
	int32_t size;
	uint8_t* data;
};
static_assert(sizeof(PluginFreezeData) == 2 * sizeof(void*), "size, then the data pointer");

struct PluginKeyEvent
{
	uint32_t key;
	uint32_t evt;  // 1 pressed, 2 released
};

// CDVD records.
struct CdvdSubQ
{
	uint8_t ctrl;
	uint8_t trackNum;
	uint8_t trackIndex;
	uint8_t trackM, trackS, trackF;
	uint8_t pad;
	uint8_t discM, discS, discF;
};
static_assert(sizeof(CdvdSubQ) == 10, "CdvdSubQ is the plugin's record");

struct CdvdTrackNumbers
{
	uint8_t strack;
	uint8_t etrack;
};

struct CdvdTrackInfo
{
	uint32_t lsn;
	uint8_t type;  // 0x01 audio, 0x41 data mode 1, other data mode 2
};

// Callbacks handed to plugins (C convention).
typedef void (*PluginCallback)();
typedef void (*PluginCyclesCallback)(int32_t cycles);
// The device interrupt test a DEV9 or USB library hands back: 1 when its interrupt is raised.
typedef int32_t (QN_PLUGIN_CALL* PluginIrqHandler)();

// --- Exports -----------------------------------------------------------------------------------------
//
// One list per kind: X(need, result, name, parameters). need is
//   Common: one of the ten common exports (their fallbacks are the plugin manager's),
//   Req:    must exist,
//   Fb:     the emulator falls back to its own routine when missing,
//   Opt:    may be missing (the slot stays empty).

// Identity exports, looked up by exact name.
#define QN_PLUGIN_IDENTITY_EXPORTS(X)                                          \
	X(Req, uint32_t, PS2EgetLibType, ())                                      \
	X(Req, const char*, PS2EgetLibName, ())                                   \
	X(Req, uint32_t, PS2EgetLibVersion2, (uint32_t type))                     \
	X(Opt, void, PS2EsetEmuVersion, (const char* name, uint32_t version))

// The common exports every kind has besides init and keyEvent (whose argument lists differ for PAD).
#define QN_PLUGIN_COMMON_EXPORTS(X, K)                                         \
	X(Common, void, K##close, ())                                             \
	X(Common, void, K##shutdown, ())                                          \
	X(Common, void, K##setSettingsDir, (const char* folder))                  \
	X(Common, void, K##setLogDir, (const char* folder))                       \
	X(Common, int32_t, K##freeze, (int32_t mode, PluginFreezeData* data))     \
	X(Common, int32_t, K##test, ())                                           \
	X(Common, void, K##configure, ())                                         \
	X(Common, void, K##about, ())

#define QN_PLUGIN_COMMON_INIT_KEY(X, K)                                        \
	X(Common, int32_t, K##init, ())                                           \
	X(Common, void, K##keyEvent, (PluginKeyEvent* event))

#define QN_GS_EXPORTS(X)                                                       \
	QN_PLUGIN_COMMON_INIT_KEY(X, GS)                                          \
	QN_PLUGIN_COMMON_EXPORTS(X, GS)                                           \
	X(Req, int32_t, GSopen, (void* display, const char* title, int32_t renderer)) \
	X(Req, void, GSvsync, (int32_t field))                                    \
	X(Fb, void, GSgifTransfer, (const uint8_t* data, uint32_t qwc))           \
	X(Req, void, GSgifTransfer2, (const uint8_t* data, uint32_t qwc))         \
	X(Req, void, GSgifTransfer3, (const uint8_t* data, uint32_t qwc))         \
	X(Fb, void, GSreadFIFO2, (uint8_t* dest, uint32_t qwc))                   \
	X(Fb, int32_t, GSmakeSnapshot, (const char* folder))                      \
	X(Fb, void, GSirqCallback, (PluginCallback callback))                     \
	X(Req, void, GSsetBaseMem, (void* privRegs))                              \
	X(Req, void, GSwriteCSR, (uint32_t csr))                                  \
	X(Fb, void, GSsetGameCRC, (uint32_t crc, int32_t options))                \
	X(Fb, void, GSsetFrameSkip, (int32_t skip))                               \
	X(Fb, void, GSsetVsync, (int32_t enabled))                                \
	X(Fb, void, GSsetExclusive, (int32_t exclusive))                          \
	X(Fb, void, GSchangeSaveState, (int32_t state, const char* file))         \
	X(Fb, void, GSgetTitleInfo2, (char* dest, size_t length))                 \
	X(Opt, int32_t, GSopen2, (void* display, uint32_t flags))                 \
	X(Opt, void, GSreset, ())                                                 \
	X(Opt, int32_t, GSsetupRecording, (int32_t start, void* data))            \
	X(Opt, void, GSmakeSnapshot2, (const char* folder, int32_t* size, int32_t mode)) \
	X(Opt, void, GSgifSoftReset, (uint32_t mask))                             \
	X(Opt, void, GSreadFIFO, (uint8_t* dest))                                 \
	X(Opt, void, GSgifTransfer1, (const uint8_t* data, uint32_t qwc))

#define QN_PAD_EXPORTS(X)                                                      \
	X(Common, int32_t, PADinit, (uint32_t pads))                              \
	QN_PLUGIN_COMMON_EXPORTS(X, PAD)                                          \
	X(Req, int32_t, PADopen, (void* display))                                 \
	X(Req, uint8_t, PADstartPoll, (int32_t port))                             \
	X(Req, uint8_t, PADpoll, (uint8_t value))                                 \
	X(Req, uint32_t, PADquery, ())                                            \
	X(Req, PluginKeyEvent*, PADkeyEvent, ())                                  \
	X(Fb, int32_t, PADsetSlot, (uint8_t port, uint8_t slot))                  \
	X(Fb, int32_t, PADqueryMtap, (uint8_t port))                              \
	X(Opt, void, PADupdate, (int32_t pad))                                    \
	X(Opt, void, PADWriteEvent, (PluginKeyEvent* event))

#define QN_SPU2_EXPORTS(X)                                                     \
	QN_PLUGIN_COMMON_INIT_KEY(X, SPU2)                                        \
	QN_PLUGIN_COMMON_EXPORTS(X, SPU2)                                         \
	X(Req, int32_t, SPU2open, (void* display))                                \
	X(Fb, void, SPU2reset, ())                                                \
	X(Req, void, SPU2write, (uint32_t addr, uint16_t value))                  \
	X(Req, uint16_t, SPU2read, (uint32_t addr))                               \
	X(Req, void, SPU2readDMA4Mem, (uint16_t* mem, uint32_t size))             \
	X(Req, void, SPU2readDMA7Mem, (uint16_t* mem, uint32_t size))             \
	X(Req, void, SPU2writeDMA4Mem, (uint16_t* mem, uint32_t size))            \
	X(Req, void, SPU2writeDMA7Mem, (uint16_t* mem, uint32_t size))            \
	X(Req, void, SPU2interruptDMA4, ())                                       \
	X(Req, void, SPU2interruptDMA7, ())                                       \
	X(Req, uint32_t, SPU2ReadMemAddr, (int32_t core))                         \
	X(Req, void, SPU2irqCallback, (PluginCallback spu2Irq, PluginCallback dma4Done, PluginCallback dma7Done)) \
	X(Opt, void, SPU2setClockPtr, (uint32_t* cycle))                          \
	X(Opt, void, SPU2async, (uint32_t cycles))                                \
	X(Opt, void, SPU2WriteMemAddr, (int32_t core, uint32_t addr))             \
	X(Opt, void, SPU2setDMABaseAddr, (uintptr_t base))                        \
	X(Opt, int32_t, SPU2setupRecording, (int32_t start, void* data))

// CDVDclose is both the common close and a slot of the disc record.
#define QN_CDVD_EXPORTS(X)                                                     \
	QN_PLUGIN_COMMON_INIT_KEY(X, CDVD)                                        \
	QN_PLUGIN_COMMON_EXPORTS(X, CDVD)                                         \
	X(Req, int32_t, CDVDopen, (const char* fileName))                         \
	X(Req, void, CDVDclose, ())                                               \
	X(Req, int32_t, CDVDreadTrack, (uint32_t lsn, int32_t mode))              \
	X(Req, uint8_t*, CDVDgetBuffer, ())                                       \
	X(Req, int32_t, CDVDreadSubQ, (uint32_t lsn, CdvdSubQ* subq))             \
	X(Req, int32_t, CDVDgetTN, (CdvdTrackNumbers* tn))                        \
	X(Req, int32_t, CDVDgetTD, (uint8_t track, CdvdTrackInfo* td))            \
	X(Req, int32_t, CDVDgetTOC, (void* toc))                                  \
	X(Req, int32_t, CDVDgetDiskType, ())                                      \
	X(Req, int32_t, CDVDgetTrayStatus, ())                                    \
	X(Req, int32_t, CDVDctrlTrayOpen, ())                                     \
	X(Req, int32_t, CDVDctrlTrayClose, ())                                    \
	X(Fb, void, CDVDnewDiskCB, (PluginCallback callback))                     \
	X(Fb, int32_t, CDVDreadSector, (uint8_t* buffer, uint32_t lsn, int32_t mode)) \
	X(Fb, int32_t, CDVDgetBuffer2, (uint8_t* buffer))                         \
	X(Fb, int32_t, CDVDgetDualInfo, (int32_t* dualType, uint32_t* layer1Start))

#define QN_USB_EXPORTS(X)                                                      \
	QN_PLUGIN_COMMON_INIT_KEY(X, USB)                                         \
	QN_PLUGIN_COMMON_EXPORTS(X, USB)                                          \
	X(Req, int32_t, USBopen, (void* display))                                 \
	X(Req, uint8_t, USBread8, (uint32_t addr))                                \
	X(Req, uint16_t, USBread16, (uint32_t addr))                              \
	X(Req, uint32_t, USBread32, (uint32_t addr))                              \
	X(Req, void, USBwrite8, (uint32_t addr, uint8_t value))                   \
	X(Req, void, USBwrite16, (uint32_t addr, uint16_t value))                 \
	X(Req, void, USBwrite32, (uint32_t addr, uint32_t value))                 \
	X(Req, void, USBirqCallback, (PluginCyclesCallback callback))             \
	X(Req, PluginIrqHandler, USBirqHandler, ())                               \
	X(Opt, void, USBasync, (uint32_t cycles))                                 \
	X(Opt, void, USBsetRAM, (void* iopMemory))

#define QN_FW_EXPORTS(X)                                                       \
	QN_PLUGIN_COMMON_INIT_KEY(X, FW)                                          \
	QN_PLUGIN_COMMON_EXPORTS(X, FW)                                           \
	X(Req, int32_t, FWopen, (void* display))                                  \
	X(Req, uint32_t, FWread32, (uint32_t addr))                               \
	X(Req, void, FWwrite32, (uint32_t addr, uint32_t value))                  \
	X(Req, void, FWirqCallback, (PluginCallback callback))

#define QN_DEV9_EXPORTS(X)                                                     \
	QN_PLUGIN_COMMON_INIT_KEY(X, DEV9)                                        \
	QN_PLUGIN_COMMON_EXPORTS(X, DEV9)                                         \
	X(Req, int32_t, DEV9open, (void* display))                                \
	X(Req, uint8_t, DEV9read8, (uint32_t addr))                               \
	X(Req, uint16_t, DEV9read16, (uint32_t addr))                             \
	X(Req, uint32_t, DEV9read32, (uint32_t addr))                             \
	X(Req, void, DEV9write8, (uint32_t addr, uint8_t value))                  \
	X(Req, void, DEV9write16, (uint32_t addr, uint16_t value))                \
	X(Req, void, DEV9write32, (uint32_t addr, uint32_t value))                \
	X(Req, void, DEV9readDMA8Mem, (uint32_t* mem, int32_t size))              \
	X(Req, void, DEV9writeDMA8Mem, (uint32_t* mem, int32_t size))             \
	X(Req, void, DEV9irqCallback, (PluginCyclesCallback callback))            \
	X(Req, PluginIrqHandler, DEV9irqHandler, ())

// The variadic GS text export (C convention): time-out in ms, then printf arguments.
typedef void (*GSprintfFn)(int32_t timeout, const char* format, ...);

// Function pointer types of every export: GSopenFn, PADpollFn, ...
#define QN_PLUGIN_EXPORT_TYPE(need, result, name, params) typedef result(QN_PLUGIN_CALL* name##Fn) params;
QN_PLUGIN_IDENTITY_EXPORTS(QN_PLUGIN_EXPORT_TYPE)
QN_GS_EXPORTS(QN_PLUGIN_EXPORT_TYPE)
QN_PAD_EXPORTS(QN_PLUGIN_EXPORT_TYPE)
QN_SPU2_EXPORTS(QN_PLUGIN_EXPORT_TYPE)
QN_CDVD_EXPORTS(QN_PLUGIN_EXPORT_TYPE)
QN_USB_EXPORTS(QN_PLUGIN_EXPORT_TYPE)
QN_FW_EXPORTS(QN_PLUGIN_EXPORT_TYPE)
QN_DEV9_EXPORTS(QN_PLUGIN_EXPORT_TYPE)

#if defined(QN_PLUGIN_LIBRARY)
#define QN_PLUGIN_DECLARE_EXPORT(need, result, name, params) QN_PLUGIN_EXPORT result QN_PLUGIN_CALL name params;
#define QN_PLUGIN_DECLARE_EXPORTS(list) list(QN_PLUGIN_DECLARE_EXPORT)
QN_PLUGIN_IDENTITY_EXPORTS(QN_PLUGIN_DECLARE_EXPORT)
QN_PLUGIN_EXPORT void GSprintf(int32_t timeout, const char* format, ...);
#endif
