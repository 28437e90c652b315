#pragma once
// Path rules shared by import, export and backup: whether a target lies in or under a folder that must
// not be written, judged on canonical paths so that "..", symbolic links and a trailing slash do not hide it.

#include <filesystem>
#include <string>
#include <string_view>

// True when Path is Folder or lies under it. Parts that do not exist yet are taken as written after the
// deepest existing parent is resolved.
bool IsSameOrInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Name cut between UTF-8 characters so that it and TailBytes more fit Limit bytes, the longest name most file
// systems take: a name the program proposes from a catalogue's own name, which may itself be near the limit.
std::string NameCutToFit(std::string_view name, std::size_t tailBytes, std::size_t limit = 255);
