#pragma once
// Reading and writing whole files in tests.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);
// Writes the bytes as the whole file, making missing folders.
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);
// The text with every "\n" turned into "\r\n", as the program writes its INI files.
std::string Crlf(std::string_view text);
// Every entry below Folder by its relative path: a file's bytes, "link " and a link's target, "folder".
std::map<std::string, std::string> FolderSnapshot(const std::filesystem::path& folder);
// What changed from one FolderSnapshot to another: "-name" for an entry only Before holds, "~name" for one
// both hold with other contents, "+name" for one only After holds.
std::vector<std::string> SnapshotChanges(const std::map<std::string, std::string>& before,
                                         const std::map<std::string, std::string>& after);
