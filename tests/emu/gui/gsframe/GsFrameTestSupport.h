// Event pumping for the GS window tests (GsFrameTestMain.cpp).
#pragma once

#include "gui/App.h"

#include <functional>

void pumpEvents();
// Pumps until done() holds; false after the time-out.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
