// The rig's front end run in-process, with its standard output and error captured.
#pragma once

#include "Rig.h"

#include <cstdio>
#include <string>
#include <vector>

struct RigFrontEndRun
{
	int status;
	std::string out, err;
};

// Everything written to the stream so far.
inline std::string readWholeStream(FILE* f)
{
	std::rewind(f);
	std::string s;
	for (int c; (c = std::fgetc(f)) != EOF;)
		s += static_cast<char>(c);
	return s;
}

// Rig::Main(args); status -1 when the capture files cannot be made.
inline RigFrontEndRun runRigFrontEnd(const std::vector<std::string>& args)
{
	RigFrontEndRun run{-1, {}, {}};
	FILE* out = std::tmpfile();
	FILE* err = std::tmpfile();
	if (out && err)
	{
		run.status = Rig::Main(args, out, err);
		run.out = readWholeStream(out);
		run.err = readWholeStream(err);
	}
	if (out)
		std::fclose(out);
	if (err)
		std::fclose(err);
	return run;
}
