// Differential check of the plain MIPS II integer subset: the routines of tests/guest/qemu run
// as a Linux program under qemu-mipsel (the reference) and as a guest under the rig, and the two
// result buffers must agree word for word.

#include "R5900Interpreter.h"
#include "Rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace
{
	constexpr uint32_t ResultLength = 0x00180000;  // the rig program's byte count of results
	constexpr uint32_t Results = 0x00180010;
	// Upper bound on the length that the guest itself reports, checked before that length is used
	// to reach into RAM.
	constexpr uint32_t MaxResultBytes = 0x10000;
	constexpr size_t NameBytes = 16;

	struct RoutineResults
	{
		std::string name;
		std::vector<uint32_t> words;
	};

	// Returns the first executable match in PATH order, or an empty string when there is none or
	// PATH is unset. An empty element stands for the current directory: "/usr/bin::/opt" tries
	// /usr/bin, then ".", then /opt.
	std::string findOnPath(const char* program)
	{
		const char* path = std::getenv("PATH");
		std::stringstream dirs(path ? path : "");
		std::string dir;
		while (std::getline(dirs, dir, ':'))
		{
			const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
			if (access(candidate.c_str(), X_OK) == 0)
				return candidate;
		}
		return {};
	}

	// Runs program with one argument, without a shell, and collects its standard output.
	bool runAndCapture(const std::string& program, const std::string& argument, std::vector<uint8_t>& output,
		std::string& error)
	{
		int fds[2];
		if (pipe(fds) != 0)
		{
			error = "pipe failed";
			return false;
		}
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		// The child's standard output becomes the write end. Both original descriptors are then
		// closed in the child, as the duplicate is the one it needs.
		posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
		posix_spawn_file_actions_addclose(&actions, fds[0]);
		posix_spawn_file_actions_addclose(&actions, fds[1]);
		// argv[0] is the program itself, and the list must end with a null pointer.
		std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
		pid_t pid;
		const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);
		// The parent has to drop its own write end: while it is open, read below would not report
		// end of file and the loop would hang after the child exits.
		close(fds[1]);
		// posix_spawn returns the error number instead of setting errno, so the message is built
		// from the return value.
		if (spawned != 0)
		{
			close(fds[0]);
			error = "cannot start " + program + ": " + std::strerror(spawned);
			return false;
		}
		uint8_t chunk[4096];
		ssize_t got;
		// The pipe is drained before waitpid. A child with more output than the pipe holds blocks
		// in write, and waiting for it first would deadlock.
		while ((got = read(fds[0], chunk, sizeof(chunk))) != 0)
		{
			if (got < 0)
			{
				if (errno == EINTR)
					continue;
				break;
			}
			output.insert(output.end(), chunk, chunk + got);
		}
		close(fds[0]);
		int status = 0;
		while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
			;
		// Death by a signal counts as failure too, even if some output arrived.
		if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		{
			error = program + " " + argument + " did not exit with status 0 (wait status " + std::to_string(status) + ")";
			return false;
		}
		return true;
	}

	// Splits a buffer into its routines: 16 name bytes, a word count n, then n words.
	bool parseResults(const uint8_t* data, size_t size, std::vector<RoutineResults>& routines, std::string& error)
	{
		size_t pos = 0;
		while (pos < size)
		{
			// pos is below size here, so the subtraction cannot wrap. A header takes 20 bytes: the
			// name and the count.
			if (size - pos < NameBytes + 4)
			{
				error = "truncated routine header at byte " + std::to_string(pos);
				return false;
			}
			RoutineResults routine;
			const char* name = reinterpret_cast<const char*>(data + pos);
			// A name that fills all 16 bytes has no terminator, so the scan is bounded.
			routine.name.assign(name, strnlen(name, NameBytes));
			uint32_t count;
			std::memcpy(&count, data + pos + NameBytes, 4);
			pos += NameBytes + 4;
			// Dividing the remaining bytes avoids a product that could wrap: a count of 0x40000001
			// times 4 is 4 in 32 bits and would pass a check by multiplication.
			if (count > (size - pos) / 4)
			{
				error = "routine " + routine.name + " claims " + std::to_string(count) + " words past the end";
				return false;
			}
			routine.words.resize(count);
			std::memcpy(routine.words.data(), data + pos, count * 4);
			pos += count * 4;
			routines.push_back(std::move(routine));
		}
		return true;
	}

	std::string hex(uint32_t value)
	{
		// Fixed-width text makes a failed comparison print both words in hexadecimal.
		std::ostringstream text;
		text << "0x" << std::hex << std::setw(8) << std::setfill('0') << value;
		return text.str();
	}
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

	std::vector<uint8_t> elf;
	const std::string guest = std::string(QUARN_GUEST_QEMU_DIR) + "/ee_qemu_integer.elf";
	ASSERT_TRUE(Rig::ReadFile(guest, elf)) << guest;
	Rig::ResetMachine();
	ASSERT_TRUE(Rig::LoadElf(elf, error)) << error;
	// The guest signals completion with a BREAK; the result area is read only after that stop.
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
	// Two empty buffers would agree with each other, so an empty reference must fail.
	ASSERT_FALSE(expected.empty());

	// Walks the routines both sides have and stops at the first difference, which names the
	// routine at fault. A missing or extra routine at the end is caught by the count check after
	// the loop.
	for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
	{
		const RoutineResults& want = expected[i];
		const RoutineResults& got = actual[i];
		ASSERT_EQ(got.name, want.name) << "routine " << i;
		ASSERT_EQ(got.words.size(), want.words.size()) << "result count of routine " << want.name;
		for (size_t w = 0; w < want.words.size(); ++w)
		{
			ASSERT_EQ(hex(got.words[w]), hex(want.words[w]))
				<< "first differing routine: " << want.name << ", result " << w << " (rig vs qemu-mipsel)";
		}
	}
	EXPECT_EQ(actual.size(), expected.size()) << "number of routines";
}
