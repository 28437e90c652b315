#pragma once
// A recording stand-in for the program's services as the scraper calls them: pages are answered from a
// table by address ('' for any other), and every call but the log is recorded with its values in order.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "VelKartaScraperU.h"

class TFakeScraperHost : public IScraperHost {
 public:
  std::map<std::string, std::string> Pages;
  // How many AddSearchResult calls answer true; negative: all.
  int AcceptedResults = -1;
  // "DownloadPage|url|caption", "AddSearchResult", "SetSearchResult|kind|value", "SetFieldValue|id|value|separator",
  // "AddThumbnail|url|kind|caption|imageUrl", "GetFieldText|id".
  std::vector<std::string> Calls;
  std::vector<std::string> LogLines;

  // The record of a download with the status text it went with.
  static std::string Download(const std::string& url, std::string_view caption) {
    return "DownloadPage|" + url + "|" + std::string(caption);
  }

  std::string DownloadPage(const std::string& url, const std::string& caption) override {
    Calls.push_back(Download(url, caption));
    const auto page = Pages.find(url);
    return page == Pages.end() ? std::string() : page->second;
  }
  bool AddSearchResult() override {
    Calls.push_back("AddSearchResult");
    if (AcceptedResults == 0) return false;
    if (AcceptedResults > 0) --AcceptedResults;
    return true;
  }
  void SetSearchResult(std::uint8_t kind, const std::string& value) override {
    Calls.push_back("SetSearchResult|" + std::to_string(kind) + "|" + value);
  }
  void SetFieldValue(std::uint8_t fieldId, const std::string& value, const std::string& separator) override {
    Calls.push_back("SetFieldValue|" + std::to_string(fieldId) + "|" + value + "|" + separator);
  }
  void AddThumbnail(const std::string& thumbnailUrl, std::uint8_t kind, const std::string& caption,
                    const std::string& imageUrl) override {
    Calls.push_back("AddThumbnail|" + thumbnailUrl + "|" + std::to_string(kind) + "|" + caption + "|" + imageUrl);
  }
  std::string GetFieldText(std::uint8_t fieldId) override {
    Calls.push_back("GetFieldText|" + std::to_string(fieldId));
    return {};
  }
  void Log(const std::string& line) override { LogLines.push_back(line); }
};
