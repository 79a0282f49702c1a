// Scratch folders and whole-file reads and writes for tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// A fresh folder below base (named prefix-XXXXXX), removed with its contents when it goes.
// path stays empty when the folder cannot be made.
class TempFolder
{
public:
	explicit TempFolder(const std::string& base = "/tmp", const std::string& prefix = "quarn-test")
	{
		std::string pattern = base + "/" + prefix + "-XXXXXX";
		if (char* p = ::mkdtemp(pattern.data()))
			path = p;
	}
	~TempFolder()
	{
		if (!path.empty())
		{
			std::error_code ignored;
			std::filesystem::remove_all(path, ignored);
		}
	}
	TempFolder(const TempFolder&) = delete;
	TempFolder& operator=(const TempFolder&) = delete;

	std::string File(const std::string& name) const { return path + "/" + name; }

	std::string path;
};

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> readFileBytes(const std::string& path)
{
	std::vector<uint8_t> bytes;
	if (std::FILE* f = std::fopen(path.c_str(), "rb"))
	{
		uint8_t chunk[4096];
		size_t n;
		while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0)
			bytes.insert(bytes.end(), chunk, chunk + n);
		std::fclose(f);
	}
	return bytes;
}

inline bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
	std::FILE* f = std::fopen(path.c_str(), "wb");
	if (!f)
		return false;
	const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
	return (std::fclose(f) == 0) && ok;
}
