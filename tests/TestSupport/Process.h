// Host commands for tests that check against the system's own tools.
#pragma once

#include <cstdio>
#include <string>

// s as one single-quoted shell word.
inline std::string shellQuote(const std::string& s)
{
	std::string out = "'";
	for (char c : s)
		out += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return out + "'";
}

// Everything the shell command writes to stdout; empty when it cannot be started.
inline std::string commandOutput(const std::string& command)
{
	std::string out;
	FILE* p = popen(command.c_str(), "r");
	if (!p)
		return out;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
		out.append(buf, n);
	pclose(p);
	return out;
}
