// Write protection of EE main RAM pages that hold compiled code: the host page is made read-only,
// and the first write faults into a listener that makes it writable again and drops the compiled
// code of the page.
#pragma once

#include "Utilities/VirtualMemory.h"

#include <cstdint>

struct EeRamProtectEntry
{
	uint32_t pageAddress;  // EE address (low 12 bits clear) through which the page was last protected
	uint32_t mode;         // 0 never protected, 1 protected, 2 written since protected
};

constexpr uint32_t EeRamProtectPages = 0x2000000 / 0x1000;
extern EeRamProtectEntry eeRamProtectTable[EeRamProtectPages];

// Clears the table; with the EE memory committed also makes all of main RAM writable.
void eeRamResetProtection();
// Protects the main RAM page behind an EE address; other addresses are ignored.
void eeRamProtectPage(uint32_t address);

class EeRamWriteFaultListener : public IEventListener_PageFault
{
public:
	EeRamWriteFaultListener();
	~EeRamWriteFaultListener() override;
	void OnPageFaultEvent(const PageFaultInfo& info, bool& handled) override;
};

// The listener while the EE memory is committed; created by the memory map's reset.
extern EeRamWriteFaultListener* eeRamWriteFaultListener;
void eeRamCreateWriteFaultListener();
void eeRamDeleteWriteFaultListener();
