// Collects what is written to Console and DiagConsole while it lives: raw text pieces (the guest
// programs' text), lines with the colour in force for each, and the whole text in the order
// written. Any thread may write.
#pragma once

#include "Utilities/Console.h"

#include <mutex>
#include <string>
#include <vector>

class ConsoleCapture
{
public:
	struct Line
	{
		ConsoleColour colour;
		std::string text;
	};

	ConsoleCapture()
		: m_savedConsole(Console)
		, m_savedDiag(DiagConsole)
	{
		std::lock_guard<std::mutex> guard(lock());
		store() = Store{};
		static const ConsoleWriter writer = {WriteRaw, WriteLn, SetColour, WriteRaw, Newline, [](const wxString&) {}, 0};
		Console = writer;
		DiagConsole = writer;
	}
	~ConsoleCapture()
	{
		Console = m_savedConsole;
		DiagConsole = m_savedDiag;
	}
	ConsoleCapture(const ConsoleCapture&) = delete;
	ConsoleCapture& operator=(const ConsoleCapture&) = delete;

	std::vector<std::string> RawTexts() const
	{
		std::lock_guard<std::mutex> guard(lock());
		return store().raw;
	}
	// Everything in order: raw pieces as written, every line and line break ended by "\n".
	std::string Text() const
	{
		std::lock_guard<std::mutex> guard(lock());
		return store().text;
	}
	// The raw pieces joined.
	std::string RawText() const
	{
		std::string joined;
		for (const std::string& piece : RawTexts())
			joined += piece;
		return joined;
	}
	std::vector<std::string> Lines() const
	{
		std::lock_guard<std::mutex> guard(lock());
		std::vector<std::string> texts;
		for (const Line& line : store().lines)
			texts.push_back(line.text);
		return texts;
	}
	std::vector<Line> ColouredLines() const
	{
		std::lock_guard<std::mutex> guard(lock());
		return store().lines;
	}
	// Lines that contain fragment.
	size_t CountLines(const std::string& fragment) const
	{
		size_t n = 0;
		for (const std::string& line : Lines())
			n += line.find(fragment) != std::string::npos;
		return n;
	}
	// Lines that are exactly text.
	size_t CountLinesEqual(const std::string& text) const
	{
		size_t n = 0;
		for (const std::string& line : Lines())
			n += line == text;
		return n;
	}
	void Clear()
	{
		std::lock_guard<std::mutex> guard(lock());
		store().raw.clear();
		store().lines.clear();
		store().text.clear();
	}

private:
	struct Store
	{
		std::vector<std::string> raw;
		std::vector<Line> lines;
		std::string text;
		ConsoleColour colour = Color_Default;
	};
	static std::mutex& lock()
	{
		static std::mutex m;
		return m;
	}
	static Store& store()
	{
		static Store s;
		return s;
	}
	static void WriteRaw(const wxString& text)
	{
		std::lock_guard<std::mutex> guard(lock());
		store().raw.push_back(text.ToStdString(wxConvUTF8));
		store().text += store().raw.back();
	}
	static void WriteLn(const wxString& text)
	{
		std::lock_guard<std::mutex> guard(lock());
		store().lines.push_back({store().colour, text.ToStdString(wxConvUTF8)});
		store().text += store().lines.back().text + "\n";
	}
	static void Newline()
	{
		std::lock_guard<std::mutex> guard(lock());
		store().text += "\n";
	}
	static void SetColour(ConsoleColour colour)
	{
		std::lock_guard<std::mutex> guard(lock());
		store().colour = colour;
	}

	ConsoleWriter m_savedConsole;
	ConsoleWriter m_savedDiag;
};
