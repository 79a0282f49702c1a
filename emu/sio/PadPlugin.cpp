/*
 * Supplies a default pad that answers 0xFF to each byte and has no multitap slot entry.
 */
#include "sio/PadPlugin.h"

static uint8_t padStandInStartPoll(int)
{
	return 0xFF;
}

static uint8_t padStandInPoll(uint8_t)
{
	return 0xFF;
}

PadPluginApi padPlugin = {padStandInStartPoll, padStandInPoll, nullptr};

void padPluginResetStandIn()
{
	padPlugin = PadPluginApi{padStandInStartPoll, padStandInPoll, nullptr};
}
