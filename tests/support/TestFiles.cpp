/*
 * Reads and writes whole files, turns line ends into CRLF, and maps every entry under a folder to
 * its contents, so that SnapshotChanges can list what an action added, removed or changed between
 * a snapshot taken before it and one taken after.
 */
#include "TestFiles.h"

#include <fstream>
#include <iterator>

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Only "\n" is looked at, so a "\r\n" already in the text comes out as "\r\r\n".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::map<std::string, std::string> FolderSnapshot(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), folder).string();
    // Tested first because is_directory follows links: a link to a folder is recorded by its
    // target, not as "folder".
    if (it->is_symlink())
      entries[name] = "link " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      entries[name] = "folder";
    else
      entries[name] = ReadBytes(it->path());
  }
  return entries;
}

std::vector<std::string> SnapshotChanges(const std::map<std::string, std::string>& before,
                                         const std::map<std::string, std::string>& after) {
  std::vector<std::string> changes;
  for (const auto& [name, entry] : before)
    if (!after.contains(name)) changes.push_back("-" + name);
    else if (after.at(name) != entry) changes.push_back("~" + name);
  for (const auto& [name, entry] : after)
    if (!before.contains(name)) changes.push_back("+" + name);
  return changes;
}
