// Shared by the qemu-mipsel differential checks: finding and running the reference program, and
// splitting a result buffer of the integer routines into its routines.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Supplies the steps of a differential run: findOnPath turns a program name into a path,
// runAndCapture executes it and gathers raw bytes, parseResults cuts such bytes into named word
// lists, and firstDifference compares two of those lists. The two functions that return bool
// explain a failure through their error argument. The other two answer with a string, where empty
// means "not found" for findOnPath but "no difference" for firstDifference.
extern char** environ;

namespace QemuDifferential
{
constexpr size_t NameBytes = 16;

struct RoutineResults
{
	std::string name;
	std::vector<uint32_t> words;
};

// Directories are tried in PATH order and the first executable match wins. An unset PATH gives no
// candidates and so an empty result.
inline std::string findOnPath(const char* program)
{
	const char* path = std::getenv("PATH");
	std::stringstream dirs(path ? path : "");
	std::string dir;
	while (std::getline(dirs, dir, ':'))
	{
		// An empty PATH element stands for the current directory: "/a::/b" tries /a, then ".",
		// then /b.
		const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
	}
	return {};
}

// Runs program with one argument, without a shell, and collects its standard output.
inline bool runAndCapture(const std::string& program, const std::string& argument, std::vector<uint8_t>& output,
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
	// The child performs these actions in the order added, so the write end must be duplicated
	// onto standard output before the original descriptor is closed.
	posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
	posix_spawn_file_actions_addclose(&actions, fds[0]);
	posix_spawn_file_actions_addclose(&actions, fds[1]);
	std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
	pid_t pid;
	const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
	posix_spawn_file_actions_destroy(&actions);
	// The parent has to drop its own write end before reading. While it stays open, read never
	// reports end of file and the loop below would hang.
	close(fds[1]);
	if (spawned != 0)
	{
		// posix_spawn returns its error number instead of setting errno, hence strerror(spawned).
		close(fds[0]);
		error = "cannot start " + program + ": " + std::strerror(spawned);
		return false;
	}
	uint8_t chunk[4096];
	ssize_t got;
	while ((got = read(fds[0], chunk, sizeof(chunk))) != 0)
	{
		if (got < 0)
		{
			if (errno == EINTR)
				continue;
			break;
		}
		// Bytes are appended, so whatever the caller left in output stays in front of them.
		output.insert(output.end(), chunk, chunk + got);
	}
	close(fds[0]);
	int status = 0;
	// Waiting comes only after the pipe is drained; a child with more output than the pipe holds
	// would otherwise block in write and never exit.
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
		;
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
	{
		error = program + " " + argument + " did not exit with status 0 (wait status " + std::to_string(status) + ")";
		return false;
	}
	return true;
}

// Splits a buffer into its routines: 16 name bytes, a word count n, then n words.
inline bool parseResults(const uint8_t* data, size_t size, std::vector<RoutineResults>& routines, std::string& error)
{
	size_t pos = 0;
	while (pos < size)
	{
		if (size - pos < NameBytes + 4)
		{
			error = "truncated routine header at byte " + std::to_string(pos);
			return false;
		}
		RoutineResults routine;
		const char* name = reinterpret_cast<const char*>(data + pos);
		// A name of exactly 16 characters has no NUL, so the length is capped.
		routine.name.assign(name, strnlen(name, NameBytes));
		uint32_t count;
		std::memcpy(&count, data + pos + NameBytes, 4);
		pos += NameBytes + 4;
		// Comparing against the remaining bytes divided by 4 avoids an overflowing product:
		// 0x40000001 * 4 wraps to 4 in 32 bits. With 10 bytes left, at most 2 words are accepted.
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

inline std::string hex(uint32_t value)
{
	std::ostringstream text;
	text << "0x" << std::hex << std::setw(8) << std::setfill('0') << value;
	return text.str();
}

// Empty when the two buffers hold the same routines with the same words; otherwise where they first
// differ (the subject is the side under test, compared with qemu-mipsel).
inline std::string firstDifference(const std::vector<RoutineResults>& expected,
	const std::vector<RoutineResults>& actual, const std::string& subject)
{
	// Only the common leading routines are compared here, so a differing name or word is reported
	// ahead of a differing number of routines.
	for (size_t i = 0; i < expected.size() && i < actual.size(); ++i)
	{
		const RoutineResults& want = expected[i];
		const RoutineResults& got = actual[i];
		if (got.name != want.name)
			return "routine " + std::to_string(i) + ": " + subject + " ran " + got.name + ", qemu-mipsel " + want.name;
		if (got.words.size() != want.words.size())
		{
			return "result count of routine " + want.name + ": " + subject + " " + std::to_string(got.words.size()) +
				", qemu-mipsel " + std::to_string(want.words.size());
		}
		for (size_t w = 0; w < want.words.size(); ++w)
		{
			if (got.words[w] != want.words[w])
			{
				return "first differing routine: " + want.name + ", result " + std::to_string(w) + ": " + subject +
					" " + hex(got.words[w]) + ", qemu-mipsel " + hex(want.words[w]);
			}
		}
	}
	if (actual.size() != expected.size())
	{
		return "number of routines: " + subject + " " + std::to_string(actual.size()) + ", qemu-mipsel " +
			std::to_string(expected.size());
	}
	return {};
}
} // namespace QemuDifferential
