// The cold paths of a block being compiled: code its branches defer to behind its end (slow
// memory accesses, address errors, taken ends, check exits), so that the common path runs
// straight through.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// Paths are recorded at their branch and emitted in that order once the block ends; a path's
// emission may defer paths of its own, which follow. A compile that does not finish drops them.
template <typename Path>
class RecColdPathList
{
public:
	Path& Defer(Path path)
	{
		m_paths.push_back(std::move(path));
		return m_paths.back();
	}
	size_t Count() const { return m_paths.size(); }
	Path& operator[](size_t i) { return m_paths[i]; }

	template <typename Emit>
	void EmitAll(Emit emit)
	{
		for (size_t i = 0; i < m_paths.size(); ++i)
		{
			// Moved out first: the emission may defer more.
			Path path = std::move(m_paths[i]);
			emit(path);
		}
		m_paths.clear();
	}
	void Drop() { m_paths.clear(); }

private:
	std::vector<Path> m_paths;
};
