// Event pumping for the GS window tests (GsFrameTestMain.cpp) and their settings record.
#pragma once

#include "gui/App.h"
#include "gui/AppConfig.h"

#include <functional>
#include <memory>

void pumpEvents();
// Pumps until done() holds; false after the time-out.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

inline std::shared_ptr<AppSettings> installTestSettings()
{
	auto conf = std::make_shared<AppSettings>();
	appSetSettings(conf);
	return conf;
}

inline void clearTestSettings()
{
	appSetSettings(nullptr);
}
