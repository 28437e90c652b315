#pragma once
// Path rules shared by import, export and backup: whether a target lies in or under a folder that must
// not be written, judged on canonical paths so that "..", symbolic links and a trailing slash do not hide it.

#include <filesystem>

// True when Path is Folder or lies under it. Parts that do not exist yet are taken as written after the
// deepest existing parent is resolved.
bool IsSameOrInside(const std::filesystem::path& path, const std::filesystem::path& folder);
