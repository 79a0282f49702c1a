// The ALU and load/store guest programs of tests/guest/eeinterp under the rig; every expected
// value is worked out by hand from the program source.

#include "ee/R5900Interpreter.h"
#include "Rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
	constexpr uint32_t Results = 0x00180000;  // the programs' result slots
	// Raw bytes written by ee_loadstore are checked here one by one, apart from the 64-bit result
	// slots above.
	constexpr uint32_t StoreArea = 0x00190000;

	// Loads one guest program by name and runs it to its end, leaving its results in guest RAM for
	// the checks that follow. The ASSERT macros need a void function, and a failed one returns
	// only from this helper, not from the calling test.
	void runGuest(const char* name)
	{
		std::string error;
		ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_EEINTERP_DIR) + "/" + name + ".elf", error)) << error;
		const Rig::RunResult result = Rig::Run(eeInterpCpu, false, 0, 100000);
		// The program has to finish at its break; for any other stop reason the slots would not
		// hold final results.
		ASSERT_EQ(result.stop, Rig::Stop::Break);
	}

	// Compares consecutive 64-bit slots from Results on. The position in the list is the slot
	// number, so inserting a value shifts every later one.
	void expectSlots(const std::vector<uint64_t>& expect)
	{
		const uint8_t* slots = Rig::RamPointer(Results, static_cast<uint32_t>(expect.size() * 8));
		ASSERT_NE(slots, nullptr);
		for (size_t i = 0; i < expect.size(); ++i)
		{
			// Copying through memcpy avoids any alignment or aliasing assumption about the byte
			// pointer into guest RAM.
			uint64_t got;
			std::memcpy(&got, slots + 8 * i, 8);
			EXPECT_EQ(got, expect[i]) << "slot " << i << std::hex << ": 0x" << got << " vs 0x" << expect[i];
		}
	}
} // namespace

TEST(GuestInteger, AluProgram)
{
	runGuest("ee_alu");
	// Each number at the right is the index of the first slot in its group, which may run on to
	// the next line. The list covers slots 0 to 56, so 456 bytes are requested.
	expectSlots({
		0xffffffff80000000ull, 0xffffffffffffffffull, 1, 0x7fffffff, 0x7ffffffe,                       // 0
		0x7ffffffeffffffffull, 0x8000000100000000ull, 0xffffffff7fffffffull, 0xffffffff00000000ull,    // 5
		0x7fffffff00000001ull,
		0x7fffffff00000000ull, 0x7fffffff00000001ull, 0x000000007fffffffull, 0x80000000ffffffffull,    // 10
		0x8001,
		0xffffffff80001234ull, 0xffffffffffff0000ull, 0x12340000,                                       // 15
		1, 0, 1, 0, 1,                                                                                  // 18
		0xffffffff80000000ull, 0xffffffff80000000ull, 0x7fffffff, 0xffffffffffffffffull,               // 23
		0xfffffffffffffffeull, 0x40000000, 0xffffffffc0000000ull,
		0xffffffff80000000ull, 0x00000001ffffffffull, 0xfffffffff8000000ull, 0x8000000000000000ull,    // 30
		1, 0xffffffffffffffffull, 0x8000000000000000ull, 0xffffffffffffffffull, 0,
		7, 1,                                                                                           // 39
		0x3fffffff, 1, 1, 0xfffffffffffffffeull,                                                        // 41
		0xfffffffffffffffdull, 0xffffffffffffffffull, 0xffffffff80000000ull, 0,                        // 45
		0xffffffffffffffffull, 0xfffffffffffffff9ull, 1,
		0x7fffffff00000000ull, 0xffffffff80000000ull, 3, 6, 14,                                        // 52
	});
}

TEST(GuestInteger, LoadStoreProgram)
{
	runGuest("ee_loadstore");
	// Slots 0 and 1 show the two extensions of the byte 0x80: sign-extended to 0xffffffffffffff80
	// and zero-extended to 0x80.
	expectSlots({
		0xffffffffffffff80ull, 0x80, 0x1f1e, 0x1f1e, 0x1f1e1d1c,                                      // 0
		0xffffffff80000000ull, 0x80000000, 0x0f0e0d0c0b0a0908ull, 0x1716151413121110ull,              // 5
		0x1f1e1d1c1b1a1918ull,
		0xffffffffff070605ull, 0x0000000008070605ull,                                                 // 10
		0xffffff0706050403ull, 0x0a09080706050403ull,                                                 // 12
		0x000000000100ffffull, 0x000000001f1e1d1cull,                                                 // 14
	});

	// Bytes are in little-endian order, 0x22 being the register's lowest. SWL at s = 1 puts
	// register bytes 2 and 3 (0x44, 0x55) into memory bytes 0 and 1; SWR at s = 2 puts register
	// bytes 0 and 1 (0x22, 0x33) into memory bytes 2 and 3.
	const uint8_t expect[48] = {
		0x22, 0x00, 0x22, 0x33, 0x22, 0x33, 0x44, 0x55,  // SB, SH, SW
		0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x00, 0x00,  // SD
		0x44, 0x55, 0x22, 0x33, 0x00, 0x00, 0x00, 0x00,  // SWL at s = 1, SWR at s = 2
		0x77, 0x00, 0x00, 0x00, 0x00, 0x22, 0x33, 0x44,  // SDL at s = 2, SDR at s = 5
		0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x00, 0x00,  // SQ: the low half
		0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  // and the high half
	};
	const uint8_t* area = Rig::RamPointer(StoreArea, sizeof(expect));
	ASSERT_NE(area, nullptr);
	for (size_t i = 0; i < sizeof(expect); ++i)
		EXPECT_EQ(area[i], expect[i]) << "store byte " << i;
}
