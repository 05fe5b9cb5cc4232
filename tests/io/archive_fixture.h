#pragma once
// What the archive tests share.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.h"

// Everything below the sandbox folder `rel`, sorted, folders with a trailing '/'.
inline std::vector<std::string> folder_tree(const sandbox_class& box, const std::string& rel)
{
	namespace fs = std::filesystem;
	std::vector<std::string> found;
	for (auto& e : fs::recursive_directory_iterator(box.path(rel)))
		found.push_back(fs::relative(e.path(), box.path(rel)).string() + (e.is_directory() ? "/" : ""));
	std::sort(found.begin(), found.end());
	return found;
}
