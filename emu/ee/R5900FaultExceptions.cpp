// Faults of the emulated EE: messages and register snapshots.
#include "ee/R5900Exceptions.h"

// The pc comes from the snapshot Init took, not the live registers. For a fault in an interpreter
// load or store it is the instruction's address plus 4, since the step advances pc before running
// it.
wxString BaseR5900Exception::FormatMessage() const
{
	return wxString::Format(L"(EE pc:%8.8X) ", cpuState.pc) + m_message;
}

void BaseR5900Exception::Init(const wxString& msg)
{
	m_message = msg;
	cpuState = cpuRegs;
}

namespace R5900Exception
{
BaseAddressError::BaseAddressError(uint32_t address, bool onWrite, const wchar_t* text)
	: OnWrite(onWrite)
	, Address(address)
{
	// A load at 0x1001 gives "Address error, addr=0x1001 [load]".
	Init(wxString(text) + wxString::Format(L", addr=0x%x [%s]", address, onWrite ? L"store" : L"load"));
}

AddressError::AddressError(uint32_t address, bool onWrite)
	: BaseAddressError(address, onWrite, L"Address error")
{
}

TLBMiss::TLBMiss(uint32_t address, bool onWrite)
	: BaseAddressError(address, onWrite, L"TLB Miss")
{
}

BusError::BusError(uint32_t address, bool onWrite)
	: BaseAddressError(address, onWrite, L"Bus error")
{
}
}
