// Standard output and error redirection into the console.
#include "gui/StdioRedirect.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PlatformLayer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

StdioPipeReader::StdioPipeReader(const int& readFd, ConsoleColour colour)
	: qnThread(colour == 2 ? L"Redirect_Stderr" : L"Redirect_Stdout")
	, m_readFd(readFd)
	, m_colour(colour)
{
}

StdioPipeReader::~StdioPipeReader()
{
	try
	{
		Cancel();
	}
	QN_DESTRUCTOR_CATCHALL("StdioPipeReader::~StdioPipeReader")
}

void StdioPipeReader::RunTask()
{
	const int fd = m_readFd;
	if (fd < 0)
		return;
	char buffer[2049];
	for (;;)
	{
		const ssize_t got = read(fd, buffer, 2048);
		if (got == 0)
			return;  // every write end is closed
		if (got < 0)
		{
			if (errno == EINTR || errno == EAGAIN)
			{
				TestCancel();
				continue;
			}
			Console.PrintError("ReadFile from pipe failed.");
			return;
		}
		size_t used = size_t(got);
		// A lone line end is merged with what already follows it in the pipe.
		while (used <= 3)
		{
			pollfd p{fd, POLLIN, 0};
			if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN))
				break;
			const ssize_t more = read(fd, buffer + used, 2048 - used);
			if (more <= 0)
				break;
			used += size_t(more);
		}
		buffer[used] = 0;
		{
			ConsoleColourGuard colour(m_colour);
			Console.WriteFromStdout(wxString::FromUTF8(buffer, used));
		}
		TestCancel();
	}
}

StdioRedirector::StdioRedirector(StdioStream stream)
	: m_stream(stream)
	, m_targetFd(stream == StdioStream::Stdout ? STDOUT_FILENO : STDERR_FILENO)
	, m_reader(m_readFd, stream == StdioStream::Stderr ? 2 : Color_Default)
{
	const wchar_t* const name = stream == StdioStream::Stdout ? L"STDOUT" : L"STDERR";
	try
	{
		// A write after the reader is gone must not kill the process.
		std::signal(SIGPIPE, SIG_IGN);
		int fds[2];
		if (pipe2(fds, O_CLOEXEC) != 0)
			throw Exception::RuntimeError().SetDiagMessage(L"CreatePipe failed.");
		m_readFd = fds[0];
		m_writeFd = fds[1];
		std::FILE* target = stream == StdioStream::Stdout ? stdout : stderr;
		std::fflush(target);
		m_savedFd = fcntl(m_targetFd, F_DUPFD_CLOEXEC, 3);
		if (m_savedFd < 0)
			throw Exception::RuntimeError().SetDiagMessage(L"SetStdHandle failed.");
		if (stream == StdioStream::Stderr)
		{
			// The debugger copy of each console line keeps going to the real standard error.
			m_savedErr = fdopen(dup(m_savedFd), "w");
			HostSys::SetDebuggerOutputStream(m_savedErr);
		}
		if (dup2(m_writeFd, m_targetFd) < 0)
			throw Exception::RuntimeError().SetDiagMessage(L"SetStdHandle failed.");
		close(m_writeFd);
		m_writeFd = -1;
		setvbuf(target, nullptr, _IONBF, 0);
		m_reader.Start();
	}
	catch (const Exception::BaseThreadError& ex)
	{
		Cleanup();
		throw Exception::RuntimeError().SetDiagMessage(ex.DiagnosticText()).SetDisplayMessage(ex.DisplayText());
	}
	catch (const Exception::RuntimeError& ex)
	{
		Cleanup();
		Exception::RuntimeError copy(ex);
		copy.SetDiagMessage(wxString(name) + L" Redirection Init failed: " + ex.DiagnosticText());
		throw copy;
	}
}

StdioRedirector::~StdioRedirector()
{
	Cleanup();
}

void StdioRedirector::Cleanup()
{
	std::FILE* target = m_stream == StdioStream::Stdout ? stdout : stderr;
	std::fflush(target);
	// Putting the original descriptor back closes the pipe's last write end: the reader sees the
	// end of the pipe and stops.
	if (m_savedFd >= 0)
	{
		dup2(m_savedFd, m_targetFd);
		close(m_savedFd);
		m_savedFd = -1;
	}
	if (m_writeFd >= 0)
	{
		close(m_writeFd);
		m_writeFd = -1;
	}
	if (m_reader.IsRunning())
		m_reader.Block();
	m_reader.Cancel();
	if (m_savedErr)
	{
		HostSys::SetDebuggerOutputStream(nullptr);
		std::fclose(m_savedErr);
		m_savedErr = nullptr;
	}
	if (m_readFd >= 0)
	{
		close(m_readFd);
		m_readFd = -1;
	}
}

StdioRedirector* newStdioRedirector(StdioStream stream)
{
	try
	{
		return new StdioRedirector(stream);
	}
	catch (const Exception::RuntimeError& ex)
	{
		Console.PrintError("%s", ex.DiagnosticText().utf8_str().data());
		return nullptr;
	}
}
