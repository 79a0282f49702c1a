// The options record of the emulator.
#include "System/Config.h"

QuarnOptions QuarnConfig;
