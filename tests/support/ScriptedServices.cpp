/*
 * Records each message, URL and opened file in public lists and answers dialogs from front-popped
 * queues, with a cancel or default answer once a queue is empty; TScopedScriptedServices swaps an
 * instance in through SetServices and puts the former services back on destruction.
 */
#include "ScriptedServices.h"

#include "CodePageU.h"

int TScriptedServices::MessageBox(const std::string& caption, const std::string& text, unsigned flags) {
  messages.push_back({caption, text, flags, {}});
  if (!messageAnswers.empty()) {
    const int answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
  }
  // Only the low four bits, the button set, are checked: a Yes/No box answers IDNO, and every
  // other box answers IDOK.
  return (flags & 0x0F) == MB_YESNO ? IDNO : IDOK;
}

void TScriptedServices::ShowMessage(const std::string& text) { messages.push_back({"", text, 0, {}}); }

void TScriptedServices::ShowPathMessage(const std::string& before, const std::filesystem::path& path,
                                        const std::string& after) {
  messages.push_back({"", before + codepage::PathText(path) + after, 0, path});
}

bool TScriptedServices::InputQuery(const std::string&, const std::string&, std::string& value, bool) {
  if (inputAnswers.empty()) return false;
  value = inputAnswers.front();
  inputAnswers.pop_front();
  return true;
}

bool TScriptedServices::OpenFileDialog(const std::string&, const std::string&, std::filesystem::path& path) {
  if (fileAnswers.empty()) return false;
  path = fileAnswers.front();
  fileAnswers.pop_front();
  return true;
}

bool TScriptedServices::SaveFileDialog(const std::string& caption, const std::string& filter,
                                       std::filesystem::path& path) {
  // Save dialogs draw from the same fileAnswers queue as open dialogs, so a test scripts both in
  // call order.
  return OpenFileDialog(caption, filter, path);
}

bool TScriptedServices::OpenUrl(const std::string& url) {
  openedUrls.push_back(url);
  return true;
}

bool TScriptedServices::OpenLocalFile(const std::filesystem::path& path) {
  openedFiles.push_back(path);
  return true;
}

TScopedScriptedServices::TScopedScriptedServices() {
  auto services = std::make_unique<TScriptedServices>();
  services_ = services.get();
  previous_ = SetServices(std::move(services));
}

TScopedScriptedServices::~TScopedScriptedServices() { SetServices(std::move(previous_)); }
