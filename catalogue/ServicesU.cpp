/*
 * Provides the process-wide services. When none are installed, the fallback writes messages to
 * stderr in UTF-8 and declines every dialog. It lives in a function-local static that Services
 * reads and SetServices swaps.
 */
#include "ServicesU.h"

#include <ctime>
#include <iostream>

#include "CodePageU.h"

void TServices::ShowPathMessage(const std::string& before, const std::filesystem::path& path,
                                const std::string& after) {
  ShowMessage(before + codepage::PathText(path) + after);
}

namespace {

// Used before the GUI installs its own, and by command-line tools.
class TConsoleServices final : public TServices {
 public:
  // The low four bits pick the buttons: a yes/no box answers No, an OK box answers OK, and any
  // other answers Cancel.
  int MessageBox(const std::string& caption, const std::string& text, unsigned flags) override {
    std::cerr << codepage::ToUtf8(caption) << ": " << codepage::ToUtf8(text) << '\n';
    const unsigned buttons = flags & 0x0F;
    return buttons == MB_YESNO ? IDNO : buttons == MB_OK ? IDOK : IDCANCEL;
  }
  void ShowMessage(const std::string& text) override { std::cerr << codepage::ToUtf8(text) << '\n'; }
  bool InputQuery(const std::string&, const std::string&, std::string&, bool) override { return false; }
  bool OpenFileDialog(const std::string&, const std::string&, std::filesystem::path&) override { return false; }
  bool SaveFileDialog(const std::string&, const std::string&, std::filesystem::path&) override { return false; }
  bool OpenUrl(const std::string&) override { return false; }
  bool OpenLocalFile(const std::filesystem::path&) override { return false; }
  // tm_year counts from 1900 and tm_mon from 0, hence the adjustments before EncodeDate.
  TDate Today() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  }
};

std::unique_ptr<TServices>& Installed() {
  static std::unique_ptr<TServices> services = std::make_unique<TConsoleServices>();
  return services;
}

}  // namespace

TServices& Services() { return *Installed(); }

// A null argument reinstalls the console fallback, so Services never dereferences null. The
// previous services are handed back to the caller.
std::unique_ptr<TServices> SetServices(std::unique_ptr<TServices> services) {
  if (!services) services = std::make_unique<TConsoleServices>();
  Installed().swap(services);
  return services;
}
