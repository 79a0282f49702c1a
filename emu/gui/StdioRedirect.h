// Standard output and error of the process into the console: each stream's descriptor is pointed
// at the write end of a pipe whose reader thread hands the text to Console, so plugins' printf
// reaches the program log and "emuLog.txt".
#pragma once

#include "Utilities/Console.h"
#include "Utilities/Threading.h"

enum class StdioStream
{
	Stdout,
	Stderr,
};

class StdioPipeReader : public Threading::qnThread
{
public:
	StdioPipeReader(const int& readFd, ConsoleColour colour);
	~StdioPipeReader() override;

protected:
	void RunTask() override;

	const int& m_readFd;
	ConsoleColour m_colour;
};

class StdioRedirector
{
public:
	// Throws Exception::RuntimeError when the pipe cannot be set up; the stream is untouched then.
	explicit StdioRedirector(StdioStream stream);
	~StdioRedirector();

	// The descriptor of the stream as the process got it (-1 once put back).
	int OriginalFd() const { return m_savedFd; }

	StdioRedirector(const StdioRedirector&) = delete;
	StdioRedirector& operator=(const StdioRedirector&) = delete;

private:
	void Cleanup();

	StdioStream m_stream;
	int m_targetFd;         // 1 or 2
	int m_savedFd = -1;     // duplicate of the original descriptor, put back on clean-up
	std::FILE* m_savedErr = nullptr;  // the original standard error, for the debugger output
	int m_readFd = -1;
	int m_writeFd = -1;
	StdioPipeReader m_reader;
};

// A redirector, or null (with an error line on the console) when it could not be set up; the
// caller tries again later.
StdioRedirector* newStdioRedirector(StdioStream stream);
