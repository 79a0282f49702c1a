// Test helpers around the rig: a temporary file with given bytes, and one in-process run of the
// rig with its standard output captured.
#pragma once

#include "Rig.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

// The path of a new temporary file holding bytes; empty when it could not be written.
inline std::string rigWriteTemp(const std::vector<uint8_t>& bytes)
{
	char path[] = "/tmp/quarn-vu-XXXXXX";
	const int fd = mkstemp(path);
	if (fd < 0)
		return std::string();
	if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
		path[0] = 0;
	close(fd);
	return path;
}

// Runs the rig with args; status receives its exit status; returns what it printed.
inline std::string rigRun(const std::vector<std::string>& args, int& status)
{
	FILE* out = std::tmpfile();
	FILE* err = std::tmpfile();
	status = Rig::Main(args, out, err);
	std::rewind(out);
	std::string text;
	char buf[4096];
	size_t n;
	while ((n = std::fread(buf, 1, sizeof(buf), out)) > 0)
		text.append(buf, n);
	std::fclose(out);
	std::fclose(err);
	return text;
}
