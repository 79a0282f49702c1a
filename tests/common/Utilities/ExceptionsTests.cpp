/*
 * Checks the exception tree from three sides: the texts that each type builds, copies made through
 * the base class, and the choice of a type from an error number. The texts and the errno mapping
 * are driven by tables, whose factories return heap objects that the tests take over.
 * Windows-style errors take their code from errno here, so those tests set it right before
 * building or raising the exception.
 */
#include "Utilities/Exceptions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <typeinfo>

using namespace Exception;

namespace
{
// The name also becomes the end of the generated test name, so it has to be unique in the table
// and free of spaces and punctuation.
struct TextCase
{
	const char* name;
	// Returns a new object that the test must delete. The setters return a reference to the
	// object, which is why the table entries take the address of the whole call chain.
	std::function<BaseException*()> make;
	const wchar_t* diag;
	const wchar_t* display;
};

// Found by GoogleTest through argument lookup. Without it a failing case would be shown as the raw
// bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os)
{
	*os << c.name;
}

class ExceptionTexts : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ExceptionTexts, DiagnosticAndDisplayText)
{
	std::unique_ptr<BaseException> ex(GetParam().make());
	EXPECT_EQ(ex->DiagnosticText(), wxString(GetParam().diag));
	// The display text is not simply the stored message. A RuntimeError without one shows its
	// diagnostic text, a CancelEvent ignores one that was set, and OutOfMemory puts its own
	// sentence in front.
	EXPECT_EQ(ex->DisplayText(), wxString(GetParam().display));
}

// No message catalogue is loaded, so translated texts are the English originals.
INSTANTIATE_TEST_SUITE_P(Tree, ExceptionTexts, ::testing::Values(
	TextCase{"RuntimeErrorWithoutDisplayShowsDiag", [] { return &(new RuntimeError)->SetDiagMessage(L"diag only"); },
		L"diag only", L"diag only"},
	TextCase{"RuntimeErrorKeepsDisplay", [] { return &(new RuntimeError)->SetDiagMessage(L"d").SetDisplayMessage(L"shown"); },
		L"d", L"shown"},
	TextCase{"RuntimeErrorFromStd", [] { return new RuntimeError(std::runtime_error("boom \xC3\xA9"), L"Worker"); },
		L"STL Runtime Error (Worker): boom \u00e9", L"STL Runtime Error (Worker): boom \u00e9"},
	TextCase{"RuntimeErrorFromStdNoName", [] { return new RuntimeError(std::runtime_error("x")); },
		L"STL Runtime Error: x", L"STL Runtime Error: x"},
	TextCase{"CancelEventDefault", [] { return new CancelEvent; },
		L"Action canceled: No reason given.", L"Action canceled: No reason given."},
	TextCase{"CancelEventIgnoresDisplay", [] { return &(new CancelEvent(L"user"))->SetDisplayMessage(L"ignored"); },
		L"Action canceled: user", L"Action canceled: user"},
	TextCase{"StartupAborted", [] { return new StartupAborted(L"no bios"); },
		L"Action canceled: Startup aborted: no bios", L"Action canceled: Startup aborted: no bios"},
	TextCase{"OutOfMemoryBare", [] { return new OutOfMemory; },
		L"Out of memory", L"Oh noes! Out of memory!"},
	TextCase{"OutOfMemoryFull", [] { return &(new OutOfMemory(L"EE RAM"))->SetDiagMessage(L"size=5").SetDisplayMessage(L"Close apps"); },
		L"Out of memory while allocating 'EE RAM':\nsize=5", L"Oh noes! Out of memory!\n\nClose apps"},
	TextCase{"VirtualMemoryMapConflict", [] { return new VirtualMemoryMapConflict(L"EE Main Memory"); },
		L"Virtual memory map failed while reserving 'EE Main Memory'",
		L"There is not enough virtual memory available, or necessary virtual memory mappings have already been reserved by other processes, services, or DLLs."
		L"\n\nVirtual memory mapping failure!  Your system may have conflicting device drivers, services, or may simply have insufficient memory or resources to meet Quarn's lofty needs."},
	TextCase{"VirtualMemoryMapConflictBare", [] { return &(new VirtualMemoryMapConflict)->SetDisplayMessage(L""); },
		L"Virtual memory map failed",
		L"There is not enough virtual memory available, or necessary virtual memory mappings have already been reserved by other processes, services, or DLLs."},
	TextCase{"ParseError", [] { return new ParseError; }, L"Parse error", L"Parse error"},
	TextCase{"HardwareDeficiency", [] { return new HardwareDeficiency; },
		L"Your machine's hardware is incapable of running Quarn.  Sorry dood.",
		L"Your machine's hardware is incapable of running Quarn.  Sorry dood."},
	TextCase{"ThreadErrorWithoutThread", [] { return &(new BaseThreadError)->SetDiagMessage(L"Thread %s died").SetDisplayMessage(L"%s gone"); },
		L"Thread Null Thread Object died", L"Null Thread Object gone"},
	TextCase{"ThreadCreationErrorWithoutThread", [] { return new ThreadCreationError(nullptr); },
		L"Thread creation failure.  An unspecified error occurred while trying to create the Null Thread Object thread.",
		L"Thread creation failure.  An unspecified error occurred while trying to create the Null Thread Object thread."},
	TextCase{"BadStreamUnnamed", [] { return new BadStream; },
		L"Path: [Unnamed or unknown]", L"Path: [Unnamed or unknown]"},
	TextCase{"BadStreamWithMessages", [] { return &(new BadStream(L"a.bin"))->SetDiagMessage(L"why").SetDisplayMessage(L"shown"); },
		L"Path: a.bin\nwhy", L"Path: a.bin\nshown"},
	TextCase{"CannotCreateStream", [] { return new CannotCreateStream(L"/tmp/x"); },
		L"File could not be created.\nPath: /tmp/x", L"A file could not be created.\nPath: /tmp/x"},
	TextCase{"FileNotFound", [] { return new FileNotFound(L"bios.bin"); },
		L"File not found.\nPath: bios.bin", L"File not found.\nPath: bios.bin"},
	TextCase{"AccessDenied", [] { return new AccessDenied(L"mc.ps2"); },
		L"Permission denied to file.\nPath: mc.ps2",
		L"Permission denied while trying to open file, likely due to insufficient user account rights.\nPath: mc.ps2"},
	TextCase{"EndOfStream", [] { return &(new EndOfStream(L"s.p2s"))->SetDiagMessage(L"at 12"); },
		L"Unexpected end of file or stream.\nPath: s.p2s\nat 12",
		L"Unexpected end of file or stream encountered.  File is probably truncated or corrupted.\nPath: s.p2s"}),
	[](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(Exceptions, SetMessagesNullClearsBoth)
{
	RuntimeError ex;
	ex.SetMessages(L"first");
	EXPECT_EQ(ex.GetDiagMessage(), L"first");
	EXPECT_EQ(ex.GetDisplayMessage(), L"first");
	// A null pointer counts as empty text and clears both messages, so nothing of "first" may
	// remain.
	ex.SetMessages(static_cast<const wchar_t*>(nullptr));
	EXPECT_TRUE(ex.GetDiagMessage().IsEmpty());
	EXPECT_TRUE(ex.GetDisplayMessage().IsEmpty());
}

TEST(Exceptions, StreamNameFromUtf8)
{
	FileNotFound ex;
	ex.SetStreamName("caf\xC3\xA9.iso");
	// The two bytes C3 A9 must become one character, not two.
	EXPECT_EQ(ex.StreamName, wxString(L"caf\u00e9.iso"));
}

TEST(Exceptions, WinApiErrorTexts)
{
	// The constructor takes its code from errno, so errno must be set right before each object is
	// built.
	errno = 0;
	WinApiError none;
	EXPECT_EQ(none.ErrorCode, 0);
	EXPECT_EQ(none.ErrorText(), L"No valid error number was assigned to this exception!");
	EXPECT_EQ(none.DiagnosticText(), L"Unspecified Windows API error.\n\tNo valid error number was assigned to this exception!");

	errno = ENOENT;
	WinApiError known;
	EXPECT_EQ(known.ErrorCode, ENOENT);
	// The system's wording differs between platforms, so the expected text is built with strerror
	// instead of being written out.
	const wxString expected = wxString::Format(L"Win32 Error #%d: ", ENOENT) + wxString::FromUTF8(std::strerror(ENOENT));
	EXPECT_EQ(known.ErrorText(), expected);
	// An empty display message falls back to the diagnostic one.
	EXPECT_EQ(known.DisplayText(), L"Unspecified Windows API error.\n\n" + expected);

	// ErrorText looks the code up when it is called, so a later change of the field takes effect.
	// A number that the system has no text for gets the fallback sentence.
	known.ErrorCode = 987654;
	EXPECT_EQ(known.ErrorText(), L"Win32 Error #987654 (no text msg available)");
}

// Each type is caught by its own handler and every base handler after ThrowCopy through the base.
template <typename T>
void expectThrowCopyKeepsType(const BaseException& ex)
{
	// ex is known here just as a BaseException, so a plain "throw ex" would slice it and the
	// handler for T would not match. ThrowCopy has to throw the dynamic type.
	EXPECT_THROW(ex.ThrowCopy(), T);
	EXPECT_THROW(ex.ThrowCopy(), BaseException);
	// The caller owns the copy that HeapCopy returns.
	std::unique_ptr<BaseException> copy(ex.HeapCopy());
	// typeid on a dereferenced pointer to a polymorphic class gives the dynamic type, so this
	// fails for a sliced copy.
	EXPECT_EQ(typeid(*copy), typeid(ex));
	EXPECT_EQ(copy->DiagnosticText(), ex.DiagnosticText());
	EXPECT_EQ(copy->DisplayText(), ex.DisplayText());
}

TEST(Exceptions, ThrowCopyAndHeapCopyKeepDynamicType)
{
	FileNotFound fnf(L"missing.elf");
	fnf.SetDiagMessage(L"while booting");
	fnf.IsSilent = true;
	const BaseException& asBase = fnf;
	// These four calls climb the tree from FileNotFound over CannotCreateStream and BadStream to
	// RuntimeError. A changed base class breaks one of them.
	expectThrowCopyKeepsType<FileNotFound>(asBase);
	expectThrowCopyKeepsType<CannotCreateStream>(asBase);
	expectThrowCopyKeepsType<BadStream>(asBase);
	expectThrowCopyKeepsType<RuntimeError>(asBase);
	try
	{
		asBase.ThrowCopy();
	}
	catch (const FileNotFound& caught)
	{
		// Members of the derived class and the flag must survive the copy too, not just the texts.
		EXPECT_EQ(caught.StreamName, L"missing.elf");
		EXPECT_TRUE(caught.IsSilent);
	}

	// The temporary lives until the call returns, so the reference inside the helper stays valid.
	expectThrowCopyKeepsType<StartupAborted>(StartupAborted(L"r"));
	expectThrowCopyKeepsType<CancelEvent>(StartupAborted(L"r"));
	expectThrowCopyKeepsType<VirtualMemoryMapConflict>(VirtualMemoryMapConflict(L"x"));
	expectThrowCopyKeepsType<OutOfMemory>(VirtualMemoryMapConflict(L"x"));
	expectThrowCopyKeepsType<ThreadCreationError>(ThreadCreationError(nullptr));
	expectThrowCopyKeepsType<BaseThreadError>(ThreadCreationError(nullptr));
	expectThrowCopyKeepsType<AccessDenied>(AccessDenied(L"a"));
	expectThrowCopyKeepsType<EndOfStream>(EndOfStream(L"e"));
	expectThrowCopyKeepsType<HardwareDeficiency>(HardwareDeficiency());
	expectThrowCopyKeepsType<ParseError>(ParseError());
	expectThrowCopyKeepsType<WinApiError>(WinApiError());
}

struct ErrnoCase
{
	int error;
	// A reference is enough, because type_info objects exist until the program ends.
	const std::type_info& type;
	const wchar_t* diagMessage;
};

class MakeFromErrnoTable : public ::testing::TestWithParam<ErrnoCase>
{
};

TEST_P(MakeFromErrnoTable, MapsToStreamException)
{
	// MakeFromErrno returns a heap object that the caller has to delete.
	std::unique_ptr<BadStream> ex(MakeFromErrno(L"disc.iso", GetParam().error));
	// An ASSERT, because the lines below dereference the pointer.
	ASSERT_TRUE(ex);
	EXPECT_EQ(typeid(*ex), GetParam().type);
	EXPECT_EQ(ex->StreamName, L"disc.iso");
	// For 2 and 13 the type alone tells the cause and the message stays empty. An error without a
	// case of its own, such as 33, becomes a plain BadStream with the number in its message.
	EXPECT_EQ(ex->GetDiagMessage(), wxString(GetParam().diagMessage));
}

INSTANTIATE_TEST_SUITE_P(Errno, MakeFromErrnoTable, ::testing::Values(
	ErrnoCase{2, typeid(FileNotFound), L""},
	ErrnoCase{9, typeid(BadStream), L"Bad file number"},
	ErrnoCase{13, typeid(AccessDenied), L""},
	ErrnoCase{17, typeid(CannotCreateStream), L"File already exists"},
	ErrnoCase{22, typeid(BadStream), L"Invalid argument? (likely caused by an unforgivable programmer error!)"},
	ErrnoCase{24, typeid(CannotCreateStream), L"Too many open files"},
	ErrnoCase{32, typeid(BadStream), L"Broken pipe"},
	ErrnoCase{33, typeid(BadStream), L"General file/stream error [errno: 33]"}));

TEST(Exceptions, MakeFromWinErrorThrowsOnlyForInvalidHandle)
{
	errno = ENOENT;
	// errno already holds an error, but the handle decides: 3 is accepted and nothing is thrown,
	// while -1 raises the exception for the current errno.
	EXPECT_NO_THROW(MakeFromWinError(L"f", 3));
	EXPECT_THROW(MakeFromWinError(L"f", -1), FileNotFound);
	errno = EACCES;
	EXPECT_THROW(MakeFromWinError(L"f", -1), AccessDenied);
	errno = EBADF;
	try
	{
		MakeFromWinError(L"f", -1);
		// Without this the test would pass if the call simply returned.
		FAIL() << "no exception";
	}
	catch (const BadStream& ex)
	{
		// The handler would also accept a derived type such as FileNotFound, so the exact type is
		// compared.
		EXPECT_EQ(typeid(ex), typeid(BadStream));
		EXPECT_EQ(ex.GetDiagMessage(), L"Stream object or handle is invalid");
	}
	// EDOM has no type of its own here, so the general message with the number is expected, in the
	// Win32 wording and not the errno one.
	errno = EDOM;
	try
	{
		MakeFromWinError(L"f", -1);
		FAIL() << "no exception";
	}
	catch (const BadStream& ex)
	{
		EXPECT_EQ(ex.GetDiagMessage(), wxString::Format(L"General Win32 File/stream error [GetLastError: %d]", EDOM));
	}
}
} // namespace
