#pragma once
// A plug-in folder for one test, filled with copies of the fake plug-ins, and the call log those write.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "QtBytes.h"
#include "TempFolder.h"

class PluginFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Plugins());
    setenv("KDRX_FAKE_PLUGIN_LOG", LogFile().c_str(), 1);
  }
  void TearDown() override { unsetenv("KDRX_FAKE_PLUGIN_LOG"); }

  std::filesystem::path Plugins() const { return temp_ / "Plugins"; }
  std::filesystem::path LogFile() const { return temp_ / "calls.log"; }

  // Copies the built fake plug-in Variant into the folder as Name (Variant + ".kpw" by default).
  std::filesystem::path Put(const std::string& variant, std::string name = {}) {
    if (name.empty()) name = variant + ".kpw";
    const auto target = Plugins() / name;
    std::filesystem::copy_file(std::filesystem::path(KADROLIX_FAKE_PLUGINS_DIR) / (variant + ".kpw"), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
  }

  // The lines the fake plug-ins logged so far.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::ifstream in(LogFile());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Logged(const std::string& line) const {
    for (const auto& l : Log())
      if (l == line) return true;
    return false;
  }
  void ClearLog() const { std::filesystem::remove(LogFile()); }

  TTempFolder temp_;
};

// The fake plug-ins' thumbnails of a film page, served from Pages: the list at Link + "/images", one poster
// per name at "http://f/<name>.bmp" captioned with its name, each a small picture.
inline void ServeFakeThumbnails(std::map<std::string, std::string>& pages, const std::string& link,
                                const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) {
    const std::string url = "http://f/" + name + ".bmp";
    list += url + "|1|" + name + "|\n";
    pages[url] = SolidPicture(40, 40, "BMP", Qt::darkCyan);
  }
  pages[link + "/images"] = list;
}
