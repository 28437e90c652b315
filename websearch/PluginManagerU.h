#pragma once
// The web-search plug-ins of the program: every "*.kpw" of the plug-in folder, loaded at start, in the
// order the user chose, each with its checked flag (only checked plug-ins are offered for searching), and
// the active one among the checked. Order, flags and the active plug-in are kept in [WebPlugins] of
// Config.ini. Everything here runs on the user-interface thread; the host functions a plug-in calls on
// the worker only ask NoActivePlugin, and the list is not changed while a plug-in call is in progress.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PluginWebU.h"

class TIniFile;

class TPluginElem {
 public:
  explicit TPluginElem(std::unique_ptr<TPlugin> plugin) : plugin_(std::move(plugin)) {}
  bool GetChecked() const { return checked_; }
  void SetChecked(bool value) { checked_ = value; }
  // The file name without its folder, as Windows-1251 text (the form kept in Config.ini).
  std::string GetFileName() const;
  const std::filesystem::path& GetPath() const { return plugin_->FileName(); }
  TPlugin& Plugin() const { return *plugin_; }

 private:
  bool checked_ = true;
  std::unique_ptr<TPlugin> plugin_;
};

// A file of the plug-in folder that was not taken, and why (Windows-1251).
struct TSkippedPlugin {
  std::filesystem::path FileName;
  std::string Reason;
};

class TWebPluginManager {
 public:
  static constexpr std::string_view kSection = "WebPlugins";

  // An empty manager.
  TWebPluginManager() = default;
  // Loads the folder, then resets the active plug-in. Exception "Ошибка при инициализации
  // PluginManager" when that fails as a whole; a file that cannot be taken is only skipped.
  explicit TWebPluginManager(const std::filesystem::path& pluginsFolder);
  // Every plug-in gets DestroyPlug and is unloaded.
  ~TWebPluginManager();
  TWebPluginManager(const TWebPluginManager&) = delete;
  TWebPluginManager& operator=(const TWebPluginManager&) = delete;

  // Appends every accepted "*.kpw" file of the folder, in the order of their names (sub-folders are
  // skipped); false when the folder does not exist. A plug-in that is refused or fails while it loads is
  // skipped and listed in Skipped(); the scan goes on.
  bool LoadFromDir(const std::filesystem::path& folder);
  // Loads one file; appends it (checked) when accepted, else lists it in Skipped(), as it does a file
  // that is already loaded. Never raises for a plug-in's own failure.
  bool AddPlugin(const std::filesystem::path& fileName);
  // Deletes every plug-in from the last down; the active index keeps its value.
  void UnloadAll();
  // ERangeError "Плагин с индексом N отсутствует в списке" outside the list.
  void Delete(int index);

  int Count() const { return static_cast<int>(plugins_.size()); }
  int CheckedCount() const;
  // ERangeError as Delete outside the list.
  TPluginElem& GetElem(int index) const;
  // The index-th checked element (from 0, in list order); null outside 0..CheckedCount()-1.
  TPluginElem* GetCheckedElem(int index) const;
  // The plug-in of the checked element at the active index; null when there is none.
  TPlugin* ActivePlugin() const;
  bool NoActivePlugin() const { return ActivePlugin() == nullptr; }

  int GetActiveIndex() const { return activeIndex_; }
  // Keeps Index when it names a checked plug-in, else -1.
  void SetActiveIndex(int index);
  // 0 when the list is not empty (through SetActiveIndex, so -1 without a checked plug-in), else -1.
  void ResetActive();
  // Swaps two elements and resets the active plug-in; nothing for equal positions or one outside the list.
  void Exchange(int index1, int index2);
  // Position of the first element whose file name (without folder) equals FileName exactly; -1 when none.
  int IndexOfFile(std::string_view fileName) const;
  // When the file is loaded: sets its checked flag and exchanges it with position Index.
  void ApplyStoredOrder(std::string_view fileName, bool checked, int index);

  // Applies [WebPlugins]: for each loaded position i, the stored entry i moves its plug-in to i with its
  // flag; then the stored active plug-in is made active again when it is loaded and checked. Exception
  // "Не удалось загрузить настройки менеджера плагинов для веб-поиска." when the section cannot be read.
  void LoadSettings(const TIniFile& ini);
  // Writes [WebPlugins] anew: PluginsCount, then PluginFileName_i, PluginChecked_i, PluginIndex_i for
  // every position, and ActivePlugin (the active plug-in's file name, empty for none). Exception "Не
  // удалось сохранить настройки менеджера плагинов для веб-поиска." on failure.
  void SaveSettings(TIniFile& ini) const;

  // The version (information index 1) of the first plug-in whose display name and author equal Name and
  // Author without regard to letter case; empty when none.
  std::string FindPluginVersion(std::string_view name, std::string_view author) const;

  const std::vector<TSkippedPlugin>& Skipped() const { return skipped_; }

 private:
  std::vector<std::unique_ptr<TPluginElem>> plugins_;
  std::vector<TSkippedPlugin> skipped_;
  int activeIndex_ = -1;
};
