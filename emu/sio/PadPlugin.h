// The PAD plugin's entry table as the serial ports use it. The plugin manager binds the real
// plugin; until then a pad that answers every byte with 0xFF stands in.
#pragma once

#include <cstdint>

struct PadPluginApi
{
	uint8_t (*PADstartPoll)(int port);       // port 1 or 2; first answer byte of a packet
	uint8_t (*PADpoll)(uint8_t value);       // answer to each further byte
	int32_t (*PADsetSlot)(uint8_t port, uint8_t slot);  // multitap slot, 1-based; null when not exported
};
extern PadPluginApi padPlugin;
// Puts the stand-in entries back.
void padPluginResetStandIn();
