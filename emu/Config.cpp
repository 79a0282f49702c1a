// The options record of the emulator.
#include "Config.h"

QuarnOptions QuarnConfig;
