// EE fault objects: messages, register snapshots, and copies that keep their class.
#include "ee/R5900.h"
#include "ee/R5900Exceptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Returning std::string copies the bytes before the temporary UTF-8 buffer is destroyed.
std::string utf8(const wxString& text)
{
	return text.utf8_str().data();
}

TEST(FaultExceptionTest, MessagesNameTheKindAddressAndDirection)
{
	// Addresses print as lowercase hex without padding, so address 0 gives "0x0" and not eight
	// digits.
	EXPECT_EQ(utf8(R5900Exception::TLBMiss(0x20000000, false).MessageText()), "TLB Miss, addr=0x20000000 [load]");
	EXPECT_EQ(utf8(R5900Exception::TLBMiss(0, true).MessageText()), "TLB Miss, addr=0x0 [store]");
	EXPECT_EQ(utf8(R5900Exception::AddressError(0xBFC00001, true).MessageText()), "Address error, addr=0xbfc00001 [store]");
	EXPECT_EQ(utf8(R5900Exception::BusError(0x7FFFFFFF, false).MessageText()), "Bus error, addr=0x7fffffff [load]");

	const R5900Exception::AddressError err(0x1234, true);
	EXPECT_TRUE(err.OnWrite);
	EXPECT_EQ(err.Address, 0x1234u);
}

TEST(FaultExceptionTest, SnapshotKeepsTheStateOfConstruction)
{
	// The registers get marker values before construction and other values after it. A fault that
	// read the live registers later would report pc 00001000 instead of 9FC00420.
	cpuRegs.pc = 0x9FC00420;
	cpuRegs.GPR[4].uw[0] = 0xA4;
	const R5900Exception::TLBMiss miss(0x30000000, false);
	cpuRegs.pc = 0x00001000;
	cpuRegs.GPR[4].uw[0] = 0;

	EXPECT_EQ(miss.ProgramCounter(), 0x9FC00420u);
	EXPECT_EQ(miss.cpuState.GPR[4].uw[0], 0xA4u);
	EXPECT_FALSE(miss.InDelaySlot());
	// The report shows where the EE was when the fault was built, not where it is now.
	EXPECT_EQ(utf8(miss.FormatMessage()), "(EE pc:9FC00420) TLB Miss, addr=0x30000000 [load]");
}

TEST(FaultExceptionTest, ThrowCopyKeepsTheClass)
{
	const R5900Exception::AddressError error(0x10, false);
	// The call goes through the base reference, where a plain throw of the static type would slice
	// the object down to Ps2Generic.
	const Exception::Ps2Generic& generic = error;
	EXPECT_THROW(generic.ThrowCopy(), R5900Exception::AddressError);

	const R5900Exception::TLBMiss miss(0x20, true);
	try
	{
		// If ThrowCopy returned normally, the FAIL after it would end the test. The two handlers
		// then tell the sibling classes apart, and the copy must still carry its address and
		// direction.
		static_cast<const Exception::Ps2Generic&>(miss).ThrowCopy();
		FAIL() << "no exception";
	}
	catch (const R5900Exception::AddressError&)
	{
		FAIL() << "a TLB miss is no address error";
	}
	catch (const R5900Exception::TLBMiss& copy)
	{
		EXPECT_EQ(copy.Address, 0x20u);
		EXPECT_TRUE(copy.OnWrite);
	}
}

TEST(FaultExceptionTest, NewCopyKeepsClassMembersAndSnapshot)
{
	cpuRegs.pc = 0x00400000;
	const R5900Exception::AddressError error(0x44, true);
	// Clearing pc before the copy is made shows that NewCopy takes over the stored snapshot and
	// does not build a new one from the current registers.
	cpuRegs.pc = 0;
	// NewCopy hands back a heap object that the caller owns, hence the unique_ptr.
	std::unique_ptr<Exception::Ps2Generic> copy(static_cast<const Exception::Ps2Generic&>(error).NewCopy());
	auto* typed = dynamic_cast<R5900Exception::AddressError*>(copy.get());
	// Must be an ASSERT, because the lines below dereference typed.
	ASSERT_NE(typed, nullptr);
	EXPECT_EQ(typed->Address, 0x44u);
	EXPECT_TRUE(typed->OnWrite);
	EXPECT_EQ(typed->ProgramCounter(), 0x00400000u);
	EXPECT_EQ(utf8(typed->MessageText()), "Address error, addr=0x44 [store]");

	std::unique_ptr<Exception::Ps2Generic> missCopy(R5900Exception::TLBMiss(1, false).NewCopy());
	EXPECT_NE(dynamic_cast<R5900Exception::TLBMiss*>(missCopy.get()), nullptr);
}
}
