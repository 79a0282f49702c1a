// Disc images for the tests: made with genisoimage in a private folder, plus byte helpers.
#pragma once

#include "TestSupport/Files.h"
#include "TestSupport/Process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace DiscTest
{
inline int run(const std::string& command)
{
	return std::system(("/bin/bash -c " + shellQuote(command)).c_str());
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
	std::ofstream f(path, std::ios::binary);
	f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder below the working directory with the files of a disc; removed by Remove.
class DiscFolder
{
protected:
	std::string dir;

	void Create()
	{
		char cwd[4096];
		ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
		m_folder = std::make_unique<TempFolder>(cwd, "disc-test");
		ASSERT_FALSE(m_folder->path.empty());
		dir = m_folder->path;
		ASSERT_EQ(run("mkdir -p " + shellQuote(dir + "/tree")), 0);
	}
	void Remove() { m_folder.reset(); }

	std::string path(const std::string& name) const { return dir + "/" + name; }
	void addFile(const std::string& name, const std::string& bytes)
	{
		const std::string full = dir + "/tree/" + name;
		run("mkdir -p \"$(dirname " + shellQuote(full) + ")\"");
		writeFile(full, bytes);
	}
	// genisoimage of the tree into name; blocks > 0 extends the file sparsely to that many sectors.
	std::string makeIso(const std::string& name = "disc.iso", uint64_t blocks = 0)
	{
		const std::string iso = path(name);
		EXPECT_EQ(run(std::string(QUARN_GENISOIMAGE) + " -quiet -o " + shellQuote(iso) + " " + shellQuote(dir + "/tree")), 0);
		if (blocks)
		{
			EXPECT_EQ(run("truncate -s " + std::to_string(blocks * 2048) + " " + shellQuote(iso)), 0);
		}
		return iso;
	}

private:
	std::unique_ptr<TempFolder> m_folder;
};

class DiscFixture : public ::testing::Test, protected DiscFolder
{
protected:
	void SetUp() override { Create(); }
	void TearDown() override { Remove(); }
};

inline const char* systemCnfText()
{
	return "BOOT2 = cdrom0:\\SLUS_123.45;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n";
}
} // namespace DiscTest
