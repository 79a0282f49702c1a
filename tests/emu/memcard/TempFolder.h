// A scratch folder removed with its contents at the end of the test, and file helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

class TempFolder
{
public:
	TempFolder()
	{
		char name[] = "/tmp/quarn-test-XXXXXX";
		if (char* p = ::mkdtemp(name))
			path = p;
	}
	~TempFolder()
	{
		if (!path.empty())
			std::system(("rm -rf '" + path + "'").c_str());
	}
	std::string File(const std::string& name) const { return path + "/" + name; }

	std::string path;
};

inline std::vector<uint8_t> readFileBytes(const std::string& path)
{
	std::vector<uint8_t> bytes;
	if (std::FILE* f = std::fopen(path.c_str(), "rb"))
	{
		int c;
		while ((c = std::fgetc(f)) != EOF)
			bytes.push_back(uint8_t(c));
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

// A file of n bytes of 0xFF made by the shell tools, for cmp.
inline std::string makeFfReference(const TempFolder& folder, uint64_t n)
{
	const std::string ref = folder.File("reference.bin");
	std::system(("head -c " + std::to_string(n) + " /dev/zero | tr '\\000' '\\377' > '" + ref + "'").c_str());
	return ref;
}

inline bool filesEqual(const std::string& a, const std::string& b)
{
	return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}
