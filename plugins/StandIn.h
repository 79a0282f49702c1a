// Pieces every stand-in plugin shares: the identity exports, the call log and the freeze of a
// plain state record. Stand-ins are test equipment: they honour the plugin interface and keep
// what tests look at, nothing more.
//
// Call log: when the environment variable QUARN_STANDIN_LOG names a file, every stand-in appends
// one line per life-cycle call ("GSinit", "PADopen", "SPU2close", ...) to it.
//
// Test variants are built from the same sources with these definitions:
//   QN_STANDIN_API_VERSION=n  report API version n instead of the kind's,
//   QN_STANDIN_INIT_RESULT=n  init returns n,
//   QN_STANDIN_FREEZE_CLAIMS_MORE  a save claims 16 bytes more than the block it was given,
//   and the kind's own switches (see each stand-in).
#pragma once

#define QN_PLUGIN_LIBRARY
#include "System/Base/PluginInterface.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#ifndef QN_STANDIN_INIT_RESULT
#define QN_STANDIN_INIT_RESULT 0
#endif

namespace StandIn
{
inline void logCall(const char* name)
{
	const char* file = std::getenv("QUARN_STANDIN_LOG");
	if (!file || !*file)
		return;
	const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT, 0644);
	if (fd < 0)
		return;
	char line[64];
	const size_t n = std::strlen(name) < sizeof(line) - 1 ? std::strlen(name) : sizeof(line) - 2;
	std::memcpy(line, name, n);
	line[n] = '\n';
	// One write per line: lines from several threads do not mix.
	if (::write(fd, line, n + 1) < 0)
	{
	}
	::close(fd);
}

// The freeze protocol over one plain record.
template <typename T>
int32_t freezeRecord(T& state, int32_t mode, PluginFreezeData* data)
{
	if (!data)
		return -1;
	switch (mode)
	{
		case PluginFreezeSize:
			data->size = sizeof(T);
#ifdef QN_STANDIN_FREEZE_SIZE_FAILS
			return -1;
#endif
			return 0;
		case PluginFreezeSave:
#ifdef QN_STANDIN_FREEZE_SAVE_FAILS
			return -1;
#endif
			if (data->size < static_cast<int32_t>(sizeof(T)) || !data->data)
				return -1;
			std::memcpy(data->data, &state, sizeof(T));
#ifdef QN_STANDIN_FREEZE_CLAIMS_MORE
			data->size = sizeof(T) + 16;
#else
			data->size = sizeof(T);
#endif
			return 0;
		case PluginFreezeLoad:
			if (data->size != static_cast<int32_t>(sizeof(T)) || !data->data)
				return -1;
			std::memcpy(&state, data->data, sizeof(T));
			return 0;
		default:
			return -1;
	}
}
}

// Identity exports of a stand-in of one kind.
#define QN_STANDIN_IDENTITY(typeBit, api, defaultName)                                          \
	QN_PLUGIN_EXPORT uint32_t QN_PLUGIN_CALL PS2EgetLibType() { return typeBit; }                 \
	QN_PLUGIN_EXPORT const char* QN_PLUGIN_CALL PS2EgetLibName() { return defaultName; }          \
	QN_PLUGIN_EXPORT uint32_t QN_PLUGIN_CALL PS2EgetLibVersion2(uint32_t)                         \
	{                                                                                            \
		return pluginVersionWord(api, 0, 1, 0);                                                  \
	}                                                                                            \
	QN_PLUGIN_EXPORT void QN_PLUGIN_CALL PS2EsetEmuVersion(const char*, uint32_t) {}

#ifdef QN_STANDIN_API_VERSION
#define QN_STANDIN_API(api) QN_STANDIN_API_VERSION
#else
#define QN_STANDIN_API(api) api
#endif

// The common exports besides init, keyEvent and freeze: close and shutdown log their calls. The
// stand-ins have no settings: no configure export, so the front end offers no settings dialog.
#define QN_STANDIN_COMMON(K, onClose)                                                          \
	QN_PLUGIN_EXPORT void QN_PLUGIN_CALL K##close()                                             \
	{                                                                                            \
		StandIn::logCall(#K "close");                                                            \
		onClose;                                                                                 \
	}                                                                                            \
	QN_PLUGIN_EXPORT void QN_PLUGIN_CALL K##shutdown() { StandIn::logCall(#K "shutdown"); }      \
	QN_PLUGIN_EXPORT void QN_PLUGIN_CALL K##setSettingsDir(const char*) {}                        \
	QN_PLUGIN_EXPORT void QN_PLUGIN_CALL K##setLogDir(const char*) {}                             \
	QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL K##test() { return 0; }                               \
	QN_PLUGIN_EXPORT void QN_PLUGIN_CALL K##about() {}

// init (clears the state record and logs), keyEvent and freeze over the state record of kind K.
#define QN_STANDIN_INIT_FREEZE(K, state)                                                     \
	QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL K##init()                                           \
	{                                                                                            \
		StandIn::logCall(#K "init");                                                             \
		std::memset(&state, 0, sizeof(state));                                                   \
		return QN_STANDIN_INIT_RESULT;                                                           \
	}                                                                                            \
	QN_PLUGIN_EXPORT void QN_PLUGIN_CALL K##keyEvent(PluginKeyEvent*) {}                         \
	QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL K##freeze(int32_t mode, PluginFreezeData* data)     \
	{                                                                                            \
		return StandIn::freezeRecord(state, mode, data);                                         \
	}

// An open export that takes the display handle, logs and succeeds.
#define QN_STANDIN_OPEN(K)                                                                     \
	QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL K##open(void*)                                      \
	{                                                                                            \
		StandIn::logCall(#K "open");                                                             \
		return 0;                                                                                \
	}

namespace StandIn
{
// The state of a device whose reads answer 0: the writes it accepted.
struct AcceptedWrites
{
	uint32_t count;
	uint32_t lastAddr;
	uint32_t lastValue;
	uint32_t dmaBytes;
	void Note(uint32_t addr, uint32_t value)
	{
		count++;
		lastAddr = addr;
		lastValue = value;
	}
};

// A device interrupt handler that never reports an interrupt.
inline int32_t QN_PLUGIN_CALL noInterrupt()
{
	return 0;
}
}
