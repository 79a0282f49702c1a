// Differential check of the plain MIPS II integer subset: the routines of tests/guest/qemu run
// as a Linux program under qemu-mipsel (the reference) and as a guest under the rig, and the two
// result buffers must agree word for word.

#include "QemuDifferential.h"
#include "ee/R5900Interpreter.h"
#include "Rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace QemuDifferential;

namespace
{
	constexpr uint32_t ResultLength = 0x00180000;  // the rig program's byte count of results
	constexpr uint32_t Results = 0x00180010;
	constexpr uint32_t MaxResultBytes = 0x10000;
} // namespace

TEST(QemuDifferential, IntegerRoutinesMatchQemu)
{
	const std::string qemu = findOnPath("qemu-mipsel");
	if (qemu.empty())
		GTEST_SKIP() << "qemu-mipsel not found on PATH (Debian package qemu-user): MIPS II differential check skipped";

	std::vector<uint8_t> reference;
	std::string error;
	ASSERT_TRUE(runAndCapture(qemu, std::string(QUARN_GUEST_QEMU_DIR) + "/linux_qemu_integer.elf", reference, error))
		<< error;

	ASSERT_TRUE(Rig::LoadElfFile(std::string(QUARN_GUEST_QEMU_DIR) + "/ee_qemu_integer.elf", error)) << error;
	ASSERT_EQ(Rig::Run(eeInterpCpu, false, 0, 1000000).stop, Rig::Stop::Break);
	const uint8_t* lengthSlot = Rig::RamPointer(ResultLength, 4);
	ASSERT_NE(lengthSlot, nullptr);
	uint32_t length;
	std::memcpy(&length, lengthSlot, 4);
	ASSERT_LE(length, MaxResultBytes);
	const uint8_t* rigBytes = Rig::RamPointer(Results, length);
	ASSERT_NE(rigBytes, nullptr);

	std::vector<RoutineResults> expected, actual;
	ASSERT_TRUE(parseResults(reference.data(), reference.size(), expected, error)) << "qemu: " << error;
	ASSERT_TRUE(parseResults(rigBytes, length, actual, error)) << "rig: " << error;
	ASSERT_FALSE(expected.empty());

	EXPECT_EQ(firstDifference(expected, actual, "rig"), "");
}
