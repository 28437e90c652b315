#pragma once
// Reading and writing whole files in tests.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);
// Writes the bytes as the whole file, making missing folders.
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);
// The text with every "\n" turned into "\r\n", as the program writes its INI files.
std::string Crlf(std::string_view text);
// Every entry below Folder by its relative path: a file's bytes, "link " and a link's target, "folder".
std::map<std::string, std::string> FolderSnapshot(const std::filesystem::path& folder);
