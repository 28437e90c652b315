#pragma once
// Services for tests: records every message and answers from scripted queues (defaults when empty).

#include <deque>
#include <string>
#include <vector>

#include "ServicesU.h"

class TScriptedServices final : public TServices {
 public:
  struct TMessage {
    std::string caption;  // empty for ShowMessage
    std::string text;
    unsigned flags = 0;
    std::filesystem::path path;  // the path a ShowPathMessage named (its text holds it in the code page)
  };

  std::vector<TMessage> messages;         // every message shown, in order
  std::deque<int> messageAnswers;         // answers to MessageBox; IDOK/IDNO when empty
  std::deque<std::string> inputAnswers;   // accepted inputs; cancelled when empty
  std::deque<std::filesystem::path> fileAnswers;  // chosen files; cancelled when empty
  std::vector<std::string> openedUrls;
  std::vector<std::filesystem::path> openedFiles;
  TDate today = EncodeDate(2026, 12, 14);

  int MessageBox(const std::string& caption, const std::string& text, unsigned flags) override;
  void ShowMessage(const std::string& text) override;
  void ShowPathMessage(const std::string& before, const std::filesystem::path& path, const std::string& after) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value, bool password) override;
  bool OpenFileDialog(const std::string& caption, const std::string& filter, std::filesystem::path& path) override;
  bool SaveFileDialog(const std::string& caption, const std::string& filter, std::filesystem::path& path) override;
  bool OpenUrl(const std::string& url) override;
  bool OpenLocalFile(const std::filesystem::path& path) override;
  TDate Today() override { return today; }
};

// Installs a fresh TScriptedServices for the life of the object and restores the old services after.
class TScopedScriptedServices {
 public:
  TScopedScriptedServices();
  ~TScopedScriptedServices();
  TScriptedServices& operator*() { return *services_; }
  TScriptedServices* operator->() { return services_; }

 private:
  TScriptedServices* services_;
  std::unique_ptr<TServices> previous_;
};
