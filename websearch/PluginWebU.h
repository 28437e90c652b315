#pragma once
// One loaded web-search plug-in: the library, its identity checks, its exports bound by name, and the
// program's requests forwarded to them. No failure of the plug-in leaves these operations as anything
// but their failure answer, and no exception of ours enters the plug-in.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "KdrxWebConstAPI.h"

class TPlugin {
 public:
  // Keeps the path; nothing is loaded yet.
  explicit TPlugin(std::filesystem::path fileName);
  // DestroyPlug when the plug-in was initialised, then the library is unloaded.
  ~TPlugin();
  TPlugin(const TPlugin&) = delete;
  TPlugin& operator=(const TPlugin&) = delete;

  // Loads and checks the library; true when it is accepted. Checks, in order: the file exists; it loads
  // as a library; GetPlugApp answers "Kadrolix"; GetPlugType answers "WebSearch"; GetApiVersion answers at
  // least 10; every other required export is there. Only then InitPlug runs with the program's handle,
  // and the information texts are read once. A refusal answers false with RefusalReason() and leaves the
  // library unloaded. A failure raised inside the plug-in raises Exception "Ошибочка вышла при
  // подключении к плагину..." with the file; the library is unloaded then too, after DestroyPlug when
  // InitPlug had run.
  bool Load();
  bool IsLoaded() const { return module_ != nullptr; }
  // Why Load refused (Windows-1251); empty after an acceptance.
  const std::string& RefusalReason() const { return refusal_; }
  const std::filesystem::path& FileName() const { return fileName_; }

  // The information text read at load (TPlugInfoIndex); empty for another index or an unloaded plug-in.
  // Served from the copy, so painting a list never calls into the plug-in.
  std::string GetInfo(std::uint8_t index) const;

  // Calls SearchWeb; false when not loaded or on failure. Afterwards, whatever happened, the listeners of
  // the web data module's result list are told.
  bool SearchWeb(std::string_view query);
  // Empties the web data module's film record; then, when loaded, stores Link in it and calls GetMovieInfo.
  void GetMovieInfo(std::string_view link);
  // Empties the link of the thumbnail list; then, when loaded, sets it to Link and calls GetThumbnails.
  bool GetThumbnails(std::string_view link);
  // A copy of GetImageUrl's answer; empty when not loaded or on failure.
  std::string GetImageUrl(std::string_view thumbnailUrl);
  // The library exports "GetCertificate" (looked up anew; never called).
  bool HasCertificate() const;
  bool HasOptionsWindow() const { return fn_.showOptionsWindow != nullptr; }
  void ShowOptionsWindow();

 private:
  bool Refuse(std::string reason);
  // Binds the export Name into Slot; a refusal naming it (false) when the library lacks it.
  template <class F>
  bool Require(F& slot, const char* name);
  void Unload();
  void* Bind(const char* name) const;

  // The exports bound at load; all null while nothing is loaded.
  struct TExports {
    TGetPlugAppFunc getPlugApp = nullptr;
    TGetPlugTypeFunc getPlugType = nullptr;
    TInitPlugFunc initPlug = nullptr;
    TDestroyPlugFunc destroyPlug = nullptr;
    TGetApiVersionFunc getApiVersion = nullptr;
    TGetPluginInfoFunc getPluginInfo = nullptr;
    TShowOptionsWindowFunc showOptionsWindow = nullptr;
    TSearchWebFunc searchWeb = nullptr;
    TGetMovieInfoFunc getMovieInfo = nullptr;
    TGetThumbnailsFunc getThumbnails = nullptr;
    TGetImageUrlFunc getImageUrl = nullptr;
  };

  std::filesystem::path fileName_;
  void* module_ = nullptr;
  bool initialised_ = false;
  std::string refusal_;
  std::array<std::string, piLastInfoIndex + 1> info_;
  TExports fn_;
};

// The program's own handle for InitPlug: dlopen(NULL), through which a plug-in finds the ten exports.
void* HostModuleHandle();
