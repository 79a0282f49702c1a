// PAD stand-in: a digital pad (id 0x41) with no button pressed on both ports, answering the pad
// protocol's read, configuration and query commands.
#include "StandIn.h"

QN_PLUGIN_DECLARE_EXPORTS(QN_PAD_EXPORTS)

namespace
{
struct PadState
{
	uint8_t configMode[2];
	uint8_t port;
	uint8_t command;
	uint32_t index;
	uint8_t reply[8];
	uint32_t polls;
};
PadState state;

constexpr uint8_t DigitalId = 0x41;
constexpr uint8_t ConfigId = 0xF3;

// Bytes after the id and 0x5A for a command (param: the byte sent after the 0x00 that follows).
void prepareReply(uint8_t command, uint8_t param)
{
	static const uint8_t none[6] = {0xFF, 0xFF, 0, 0, 0, 0};
	std::memset(state.reply, 0, sizeof(state.reply));
	switch (command)
	{
		case 0x45:  // model: digital pad, mode not locked
		{
			static const uint8_t model[6] = {0x41, 0x02, 0x00, 0x02, 0x01, 0x00};
			std::memcpy(state.reply, model, 6);
			break;
		}
		case 0x46:
		{
			static const uint8_t act[2][6] = {{0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}, {0x00, 0x00, 0x01, 0x01, 0x01, 0x14}};
			std::memcpy(state.reply, act[param & 1], 6);
			break;
		}
		case 0x47:
		{
			static const uint8_t comb[6] = {0x00, 0x00, 0x02, 0x00, 0x01, 0x00};
			std::memcpy(state.reply, comb, 6);
			break;
		}
		case 0x4C:
		{
			static const uint8_t modes[2][6] = {{0x00, 0x00, 0x00, 0x04, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x07, 0x00, 0x00}};
			std::memcpy(state.reply, modes[param & 1], 6);
			break;
		}
		case 0x4D:
			std::memset(state.reply, 0xFF, 6);
			break;
		case 0x4F:
			state.reply[5] = 0x5A;
			break;
		default:  // 0x42 and 0x43: the buttons (active low: none pressed)
			if (!state.configMode[state.port])
				std::memcpy(state.reply, none, 6);
			break;
	}
}
}

QN_STANDIN_IDENTITY(PluginTypePAD, QN_STANDIN_API(PluginApiPAD), "Quarn PAD stand-in (test equipment)")
QN_STANDIN_COMMON(PAD, )

QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL PADinit(uint32_t)
{
	StandIn::logCall("PADinit");
	state = PadState{};
	return QN_STANDIN_INIT_RESULT;
}
QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL PADfreeze(int32_t mode, PluginFreezeData* data)
{
	return StandIn::freezeRecord(state, mode, data);
}
QN_STANDIN_OPEN(PAD)

QN_PLUGIN_EXPORT uint8_t QN_PLUGIN_CALL PADstartPoll(int32_t port)
{
	state.port = port == 2 ? 1 : 0;
	state.index = 0;
	state.polls++;
	return 0xFF;
}

QN_PLUGIN_EXPORT uint8_t QN_PLUGIN_CALL PADpoll(uint8_t value)
{
	const uint32_t i = state.index++;
	const bool config = state.configMode[state.port] != 0;
	if (i == 0)
	{
		state.command = value;
		prepareReply(value, 0);
		return config ? ConfigId : DigitalId;
	}
	if (i == 1)
		return 0x5A;
	if (i == 2)
	{
		// The parameter byte picks a table row; 0x43 enters (1) or leaves (0) configuration.
		const uint8_t reply = state.reply[0];
		if (state.command == 0x46 || state.command == 0x4C)
		{
			prepareReply(state.command, value);
			return state.reply[0];
		}
		if (state.command == 0x43)
			state.configMode[state.port] = value == 1;
		return reply;
	}
	return i - 2 < sizeof(state.reply) ? state.reply[i - 2] : 0;
}

QN_PLUGIN_EXPORT uint32_t QN_PLUGIN_CALL PADquery() { return 3; }
QN_PLUGIN_EXPORT PluginKeyEvent* QN_PLUGIN_CALL PADkeyEvent() { return nullptr; }
QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL PADsetSlot(uint8_t, uint8_t slot) { return slot == 1; }
QN_PLUGIN_EXPORT int32_t QN_PLUGIN_CALL PADqueryMtap(uint8_t) { return 0; }
QN_PLUGIN_EXPORT void QN_PLUGIN_CALL PADupdate(int32_t) {}
