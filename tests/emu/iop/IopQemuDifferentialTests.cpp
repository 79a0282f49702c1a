// Differential check of plain MIPS I: the integer routines of tests/guest/qemu, built without their
// MIPS II cases, run under qemu-mipsel (the reference) and on the IOP interpreter; the two result
// buffers must agree word for word.
//
// Left out because the IOP differs from a MIPS I processor there (and qemu-mipsel interlocks loads
// where the R3000 has a load delay slot): ADD/ADDI/SUB overflow (no trap on the IOP), DIV/DIVU by
// zero (HI and LO kept) and -2^31 / -1, BLTZAL/BGEZAL not taken (the IOP links only when taken),
// loads whose target the next instruction reads, SYSCALL/BREAK, and every coprocessor instruction.
#include "IopTestSupport.h"

#include "QemuDifferential.h"

#ifdef QUARN_HAVE_RIG
#include "Rig.h"
#endif

using namespace IopTestSupport;

namespace
{
constexpr uint32_t ResultLength = 0x00180000;  // the rig entry's byte count of results
constexpr uint32_t Results = 0x00180010;
constexpr uint32_t MaxResultBytes = 0x10000;

#if defined(QUARN_HAVE_RIG) && defined(QUARN_GUEST_IOP_DIR)
TEST(IopQemuDifferential, IntegerRoutinesMatchQemu)
{
	const std::string qemu = QemuDifferential::findOnPath("qemu-mipsel");
	if (qemu.empty())
		GTEST_SKIP() << "qemu-mipsel not found on PATH (Debian package qemu-user): MIPS I differential check skipped";

	std::vector<uint8_t> reference;
	std::string error;
	ASSERT_TRUE(QemuDifferential::runAndCapture(qemu, std::string(QUARN_GUEST_IOP_DIR) + "/linux_iop_qemu_integer.elf",
		reference, error))
		<< error;

	std::vector<uint8_t> elf;
	const std::string guest = std::string(QUARN_GUEST_IOP_DIR) + "/iop_qemu_integer.elf";
	ASSERT_TRUE(Rig::ReadFile(guest, elf)) << guest;
	Rig::ResetMachine();
	ASSERT_TRUE(Rig::LoadIopElf(elf, error)) << error;
	ASSERT_EQ(Rig::RunIop(false, 0, 1000000).stop, Rig::Stop::Break);
	uint32_t length;
	iopDmaRead(ResultLength, &length, 4);
	ASSERT_LE(length, MaxResultBytes);
	std::vector<uint8_t> iopBytes(length);
	iopDmaRead(Results, iopBytes.data(), length);

	std::vector<QemuDifferential::RoutineResults> expected, actual;
	ASSERT_TRUE(QemuDifferential::parseResults(reference.data(), reference.size(), expected, error)) << "qemu: " << error;
	ASSERT_TRUE(QemuDifferential::parseResults(iopBytes.data(), iopBytes.size(), actual, error)) << "IOP: " << error;
	ASSERT_FALSE(expected.empty());

	EXPECT_EQ(QemuDifferential::firstDifference(expected, actual, "IOP"), "");
}
#endif
}
