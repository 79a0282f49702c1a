// Faults of the emulated EE (address errors, TLB misses): a class tree of its own, each object
// carrying its message and a snapshot of the EE register file taken when it was built.
#pragma once

#include "ee/R5900.h"

#include <wx/string.h>

#include <cstdint>

namespace Exception
{
class Ps2Generic
{
protected:
	wxString m_message;

public:
	virtual ~Ps2Generic() = default;
	virtual uint32_t ProgramCounter() const = 0;
	virtual bool InDelaySlot() const = 0;
	virtual wxString MessageText() const { return m_message; }
	virtual void ThrowCopy() const = 0;
	virtual Ps2Generic* NewCopy() const = 0;
};
}

class BaseR5900Exception : public Exception::Ps2Generic
{
public:
	R5900RegisterFile cpuState;

	uint32_t ProgramCounter() const override { return cpuState.pc; }
	bool InDelaySlot() const override { return cpuState.inDelaySlot != 0; }
	void ThrowCopy() const override { throw *this; }
	BaseR5900Exception* NewCopy() const override { return new BaseR5900Exception(*this); }

	// "(EE pc:%8.8X) " with the program counter of the copied state, then the message.
	wxString FormatMessage() const;

protected:
	BaseR5900Exception() : cpuState(cpuRegs) {}
	void Init(const wxString& msg);
};

namespace R5900Exception
{
class BaseAddressError : public BaseR5900Exception
{
public:
	bool OnWrite;
	uint32_t Address;

	void ThrowCopy() const override { throw *this; }
	BaseAddressError* NewCopy() const override { return new BaseAddressError(*this); }

protected:
	// Message: text, then ", addr=0x%x [%s]" with the address and "store" or "load".
	BaseAddressError(uint32_t address, bool onWrite, const wchar_t* text);
};

class AddressError : public BaseAddressError
{
public:
	AddressError(uint32_t address, bool onWrite);
	void ThrowCopy() const override { throw *this; }
	AddressError* NewCopy() const override { return new AddressError(*this); }
};

class TLBMiss : public BaseAddressError
{
public:
	TLBMiss(uint32_t address, bool onWrite);
	void ThrowCopy() const override { throw *this; }
	TLBMiss* NewCopy() const override { return new TLBMiss(*this); }
};

// An access to a physical address beyond the connected space ("Bus error").
class BusError : public BaseAddressError
{
public:
	BusError(uint32_t address, bool onWrite);
	void ThrowCopy() const override { throw *this; }
	BusError* NewCopy() const override { return new BusError(*this); }
};
}
