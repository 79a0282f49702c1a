/*
 * Brings the emulated EE to a known state before each hardware test, records console text and
 * gives tests sized access to guest memory. The fixture resets the machine through ResetMachine,
 * so a test starts from default options. A ConsoleCapture replaces both global writers with one
 * whose callbacks append to vectors shared by this whole file, which the next capture empties.
 * Keep one capture alive at a time, since the end of an inner one also stops recording for the
 * outer.
 */
#include "EeHwTestSupport.h"

#include "EeHwPendingUnits.h"
#include "EeHwRegisters.h"
#include "Memory.h"
#include "PendingUnits.h"
#include "R5900.h"
#include "vtlb.h"

#include <mutex>

namespace eehwtest
{
namespace
{
// Guards the two pointers and the vectors behind them. The accessors of ConsoleCapture take no
// lock, so read results once other threads have stopped printing.
std::mutex captureLock;
std::vector<std::string>* capturedRaw;
std::vector<std::string>* capturedLines;

void captureRaw(const wxString& text)
{
	std::lock_guard<std::mutex> guard(captureLock);
	if (capturedRaw)
		capturedRaw->push_back(text.ToStdString(wxConvUTF8));
}

void captureLine(const wxString& text)
{
	std::lock_guard<std::mutex> guard(captureLock);
	if (capturedLines)
		capturedLines->push_back(text.ToStdString(wxConvUTF8));
}

void ignoreColour(ConsoleColour) {}
void ignoreNewline() {}
void ignoreTitle(const wxString&) {}

const ConsoleWriter captureWriter = {captureRaw, captureLine, ignoreColour, captureRaw, ignoreNewline, ignoreTitle, 0};

std::vector<std::string> rawStore, lineStore;
}

void ResetMachine()
{
	QuarnConfig = QuarnOptions{};
	// The EE reset rebuilds the memory map and resets the hardware registers.
	eeCpuReset();
	dmaStartRoutines = dmaChannelStartRoutines;
	DiagConsoleEnabled = false;
}

void EeHwTest::SetUp()
{
	ResetMachine();
}

void EeHwTest::TearDown()
{
	DiagConsoleEnabled = false;
}

ConsoleCapture::ConsoleCapture()
	: m_saved(Console)
{
	std::lock_guard<std::mutex> guard(captureLock);
	rawStore.clear();
	lineStore.clear();
	capturedRaw = &rawStore;
	capturedLines = &lineStore;
	Console = captureWriter;
	DiagConsole = captureWriter;
}

ConsoleCapture::~ConsoleCapture()
{
	Console = m_saved;
	DiagConsole = m_saved;
	std::lock_guard<std::mutex> guard(captureLock);
	// With null pointers, a callback that still arrives through captureWriter drops its text.
	capturedRaw = nullptr;
	capturedLines = nullptr;
}

const std::vector<std::string>& ConsoleCapture::RawTexts() const { return rawStore; }
const std::vector<std::string>& ConsoleCapture::Lines() const { return lineStore; }

size_t ConsoleCapture::CountLines(const std::string& fragment) const
{
	size_t n = 0;
	// A line counts once however often it holds the fragment, and an empty fragment matches every
	// line. Raw texts are not searched.
	for (const std::string& line : lineStore)
		n += line.find(fragment) != std::string::npos;
	return n;
}

void Write8(uint32_t addr, uint8_t value) { eeVirtWrite8(addr, value); }
void Write16(uint32_t addr, uint16_t value) { eeVirtWrite16(addr, value); }
void Write32(uint32_t addr, uint32_t value) { eeVirtWrite32(addr, value); }
void Write64(uint32_t addr, uint64_t value) { vtlbMemWrite64(addr, &value); }
uint32_t Read32(uint32_t addr) { return eeVirtRead32(addr); }
}
