// Directory values and path functions, in a scratch folder that is the current directory.
#include "TestSupport/Files.h"
#include "Utilities/Path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class PathFixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_folder = std::make_unique<TempFolder>("/tmp", "quarn-path");
		ASSERT_FALSE(m_folder->path.empty());
		// The old directory has to be saved before chdir, because TearDown returns to it.
		ASSERT_EQ(getcwd(m_oldCwd, sizeof(m_oldCwd)) != nullptr, true);
		ASSERT_EQ(chdir(m_folder->path.c_str()), 0);
		char cwd[4096];
		ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
		// Taken from getcwd rather than from the folder's name, because relative paths resolve
		// against the current directory and getcwd returns it with symbolic links resolved.
		dir = cwd;
		parent = dir.substr(0, dir.rfind('/'));
		// getenv returns null for an unset variable, and a std::string must not be built from
		// null.
		home = std::getenv("HOME") ? std::getenv("HOME") : "";
		setenv("QUARN_PATH_TEST", "/from/env", 1);
	}

	void TearDown() override
	{
		// Leaves the scratch folder before its TempFolder object is destroyed, so the process does
		// not stand in it at that point.
		ASSERT_EQ(chdir(m_oldCwd), 0);
		m_folder.reset();
		unsetenv("QUARN_PATH_TEST");
	}

	std::string dir, parent, home;

private:
	std::unique_ptr<TempFolder> m_folder;
	char m_oldCwd[4096] = {};
};

std::string S(const wxString& s)
{
	return std::string(s.utf8_str());
}

void Touch(const std::string& path, size_t bytes)
{
	// The temporary stream closes at the end of the statement, so the file has its full size when
	// the function returns.
	std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}
} // namespace

TEST_F(PathFixture, NormaliseAndMakeAbsolute)
{
	// Relative paths start at the scratch folder. A slash at the end is kept, while doubled
	// slashes and dot parts inside a path disappear.
	const struct
	{
		const char* path;
		std::string normalised, absolute;
	} cases[] = {
		{"a/./b/../c.txt", dir + "/a/c.txt", dir + "/a/c.txt"},
		{"/x/y/../z", "/x/z", "/x/z"},
		{"../up.bin", parent + "/up.bin", parent + "/up.bin"},
		{"MixedCase/File.TXT", dir + "/MixedCase/File.TXT", dir + "/MixedCase/File.TXT"},
		{"~/saves/slot1", home + "/saves/slot1", home + "/saves/slot1"},
		// Environment variables are expanded only by the full normalisation.
		{"$QUARN_PATH_TEST/card", "/from/env/card", dir + "/$QUARN_PATH_TEST/card"},
		{"/a//b/./f", "/a/b/f", "/a/b/f"},
		{"folder/", dir + "/folder/", dir + "/folder/"},
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(S(pathNormalize(c.path)), c.normalised) << c.path;
		EXPECT_EQ(S(pathMakeAbsolute(c.path)), c.absolute) << c.path;
	}
}

TEST_F(PathFixture, Combine)
{
	// An absolute second part replaces the folder altogether, also when it becomes absolute only
	// through a variable: $QUARN_PATH_TEST/f turns into /from/env/f. An empty folder means the
	// current directory.
	const struct
	{
		const char* folder;
		const char* file;
		std::string combined;
	} cases[] = {
		{"/base/dir", "file.txt", "/base/dir/file.txt"},
		{"/base/dir/", "sub/./f.bin", "/base/dir/sub/f.bin"},
		{"/base/dir", "../other/f", "/base/other/f"},
		{"/base/dir", "/abs/f", "/abs/f"},
		{"/base/dir", "$QUARN_PATH_TEST/f", "/from/env/f"},
		{"rel", "f", dir + "/rel/f"},
		{"", "f", dir + "/f"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(S(pathCombine(c.folder, c.file)), c.combined) << c.folder << " + " << c.file;

	const wxDirName base("/base/dir");
	EXPECT_EQ(S(base.Combine(wxDirName("sub/../deeper")).ToString()), "/base/dir/deeper");
	EXPECT_EQ(S(base.Combine(wxDirName("/elsewhere")).ToString()), "/elsewhere");
	EXPECT_EQ(S(pathCombineDir(base, wxFileName("x/y.z"))), "/base/dir/x/y.z");
}

TEST_F(PathFixture, MakeRelative)
{
	// A file outside the base comes back unchanged, and so does a pair in which either side is
	// relative. A slash at the end of the base makes no difference.
	const struct
	{
		const char* file;
		const char* base;
		const char* relative;
	} cases[] = {
		{"/a/b/c/f.txt", "/a/b", "c/f.txt"},
		{"/a/b/f.txt", "/a/b/", "f.txt"},
		{"/a/b/c/f.txt", "/a", "b/c/f.txt"},
		{"/a/x/f.txt", "/a/b", "/a/x/f.txt"},
		// A sibling whose name starts like the base is not inside it.
		{"/a/bc/f.txt", "/a/b", "/a/bc/f.txt"},
		{"rel/f.txt", "/a", "rel/f.txt"},
		{"/a/b/f.txt", "rel", "/a/b/f.txt"},
	};
	for (const auto& c : cases)
	{
		EXPECT_EQ(S(pathMakeRelative(wxFileName(c.file), c.base)), c.relative) << c.file << " from " << c.base;
		EXPECT_EQ(S(pathMakeRelativeCopy(wxFileName(c.file), c.base)), c.relative);
	}
}

TEST_F(PathFixture, DirNameValue)
{
	// The closing slash is dropped from the text, except for the root, where it is the whole path.
	const wxDirName d("/a/b/");
	EXPECT_EQ(S(d.ToString()), "/a/b");
	EXPECT_TRUE(d.GetName().empty());
	EXPECT_TRUE(d.GetExt().empty());
	// The dot belongs to the folder name; nothing is split off as an extension.
	EXPECT_EQ(S(wxDirName("/a/b.dir").ToString()), "/a/b.dir");
	EXPECT_EQ(S(wxDirName("/").ToString()), "/");
	EXPECT_TRUE(emptyDirName.ToString().empty());

	EXPECT_TRUE(d.Contains(wxFileName("/a/b/f")));
	EXPECT_TRUE(d.Contains(wxFileName("/a/b/c/d/f")));
	EXPECT_FALSE(d.Contains(wxFileName("/a/f")));
	// Whole folder names are compared, so /a/bb is not inside /a/b although its text starts the
	// same way.
	EXPECT_FALSE(d.Contains(wxFileName("/a/bb/f")));
	EXPECT_FALSE(d.Contains(wxFileName("b/f")));
	EXPECT_FALSE(wxDirName("a/b").Contains(wxFileName("/a/b/f")));

	EXPECT_EQ(S(pathNormalizeDir(wxDirName("x/./y/.."))), dir + "/x");
}

TEST_F(PathFixture, FilesOnDisk)
{
	const wxDirName nested(dir + "/one/two/three");
	EXPECT_FALSE(nested.Exists());
	EXPECT_TRUE(nested.EnsureExists());
	EXPECT_TRUE(nested.Exists());
	// A folder that already exists counts as success, so callers need not check first.
	EXPECT_TRUE(nested.EnsureExists());

	Touch(dir + "/one/seven.bin", 7);
	Touch(dir + "/empty.bin", 0);
	EXPECT_EQ(pathGetFileSize(wxString::FromUTF8((dir + "/one/seven.bin").c_str())), 7);
	EXPECT_EQ(pathGetFileSize(L"empty.bin"), 0);
	// A folder, a missing file and an empty name all give -1, which keeps 0 free for a file that
	// exists and is empty.
	EXPECT_EQ(pathGetFileSize(L"one"), -1);
	EXPECT_EQ(pathGetFileSize(L"missing.bin"), -1);
	EXPECT_EQ(pathGetFileSize(L""), -1);

	// A level that cannot be created: a file is in the way.
	EXPECT_FALSE(wxDirName(dir + "/empty.bin/sub").EnsureExists());
}

TEST(PathText, NamesAndExtensions)
{
	EXPECT_EQ(S(pathReplaceExtension(L"/bios/scph10000.bin", L"rom1")), "/bios/scph10000.rom1");
	// An empty extension removes the last one together with its dot, and only the last: b.tar.gz
	// becomes b.tar.
	EXPECT_EQ(S(pathReplaceExtension(L"/a/b.tar.gz", L"")), "/a/b.tar");
	// Without an extension to replace, the new one is added with a dot.
	EXPECT_EQ(S(pathReplaceExtension(L"/a/noext", L"iso")), "/a/noext.iso");
	EXPECT_EQ(S(pathGetName(L"/a/b.tar.gz")), "b.tar");
	EXPECT_EQ(S(pathGetFullName(L"/a/b.tar.gz")), "b.tar.gz");
	EXPECT_EQ(S(pathGetName(L"/a/dir/")), "");
}

TEST(PathLaunch, RefusesWhatIsNotAnAddressOrAnExistingPath)
{
	// Refusal is the only result tried, so nothing is opened while the test passes. The list
	// includes a target that looks like a command-line option and an http address with a line
	// break in it.
	for (const wchar_t* target : {L"", L"javascript:alert(1)", L"smb://host/share", L"ftp://host/f",
	         L"/no/such/file/anywhere", L"-n", L"http://host/\nsecond", L"cmd://x"})
		EXPECT_FALSE(pathLaunchUrl(target)) << target;
}
