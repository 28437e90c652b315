/*
 * Keeps the loaded web-search plug-ins as a list of owning slots, plus the files that were skipped
 * and an active index counted among checked elements only. The constructor scans the folder in
 * name order and then resets the active index. LoadSettings reorders the list through exchanges
 * and then restores the active plug-in; SaveSettings writes the order back under indexed keys.
 * Every exchange resets the active index, which is why it can only be restored after all
 * reordering is done. A slot is empty only while Delete runs, and walks over the list skip empty
 * slots.
 */
#include "PluginManagerU.h"

#include <algorithm>
#include <system_error>

#include "CodePageU.h"
#include "ErrorsU.h"
#include "IniFileU.h"

namespace {

// Builds the indexed keys of the section: "PluginFileName" with index 2 gives "PluginFileName_2".
std::string Key(std::string_view name, int index) { return std::string(name) + "_" + std::to_string(index); }

}  // namespace

std::string TPluginElem::GetFileName() const { return codepage::PathText(GetPath().filename()); }

// ----------------------------------------------------------------------------------- TWebPluginManager

TWebPluginManager::TWebPluginManager(const std::filesystem::path& pluginsFolder) {
  try {
    LoadFromDir(pluginsFolder);
    ResetActive();
  } catch (...) {
    // A throwing constructor runs no destructor, so the plug-ins already loaded are unloaded here
    // before the exception leaves.
    UnloadAll();
    throw Exception(std::string("Ошибка при инициализации PluginManager"_w));
  }
}

TWebPluginManager::~TWebPluginManager() {
  try {
    UnloadAll();
  } catch (...) {
  }
}

bool TWebPluginManager::LoadFromDir(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return false;
  std::vector<std::filesystem::path> files;
  try {
    // Iteration errors end the scan quietly through ec; only an exception thrown by the iterator
    // becomes the manager's Exception.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code typeError;
      // An entry whose type cannot be read counts as not a folder and goes on to the extension
      // test.
      if (it->is_directory(typeError)) continue;
      if (!codepage::HasExtension(it->path(), KDRX_PLUGIN_EXTENSION)) continue;
      files.push_back(it->path());
    }
  } catch (...) {
    throw Exception(std::string("Ошибка при загрузке плагинов менеджером плагинов."_w));
  }
  // Sorting makes the load order independent of how the directory lists its entries; LoadSettings
  // can reorder the list later.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) AddPlugin(file);
  return true;
}

bool TWebPluginManager::AddPlugin(const std::filesystem::path& fileName) {
  try {
    // The loader hands out the same library again for a file already loaded: a second element would
    // initialise it twice and destroy it under the first.
    for (const auto& elem : plugins_) {
      std::error_code ec;
      if (elem && std::filesystem::equivalent(elem->GetPath(), fileName, ec)) {
        skipped_.push_back({fileName, std::string("плагин уже загружен"_w)});
        return false;
      }
    }
    auto plugin = std::make_unique<TPlugin>(fileName);
    if (!plugin->Load()) {
      skipped_.push_back({fileName, plugin->RefusalReason()});
      return false;
    }
    plugins_.push_back(std::make_unique<TPluginElem>(std::move(plugin)));
    return true;
  } catch (...) {
    // One broken file never stops the program from starting: it is skipped like a refused one.
    skipped_.push_back({fileName, MessageOfFailure(std::current_exception(),
                                                   "Ошибка при попытке добавления плагина "_w)});
    return false;
  }
}

void TWebPluginManager::UnloadAll() {
  for (int i = Count() - 1; i >= 0; --i) Delete(i);
}

void TWebPluginManager::Delete(int index) {
  // Called only for its range check: it throws ERangeError before anything changes.
  GetElem(index);
  // The slot is emptied before the plug-in goes, and removed after: a host function that DestroyPlug
  // calls meets a whole list whose empty slot is skipped, never one that is being shifted.
  plugins_[static_cast<std::size_t>(index)].reset();
  plugins_.erase(plugins_.begin() + index);
}

int TWebPluginManager::CheckedCount() const {
  return static_cast<int>(std::count_if(plugins_.begin(), plugins_.end(), [](const auto& e) { return e && e->GetChecked(); }));
}

TPluginElem& TWebPluginManager::GetElem(int index) const {
  if (index < 0 || index >= Count() || !plugins_[static_cast<std::size_t>(index)])
    throw ERangeError(std::string("Плагин с индексом "_w) + std::to_string(index) +
                      std::string(" отсутствует в списке"_w));
  return *plugins_[static_cast<std::size_t>(index)];
}

TPluginElem* TWebPluginManager::GetCheckedElem(int index) const {
  if (index < 0) return nullptr;
  for (const auto& elem : plugins_) {
    if (!elem || !elem->GetChecked()) continue;
    // Index counts down through checked elements only: with checked, unchecked, checked elements,
    // index 1 skips the first and returns the third.
    if (index-- == 0) return elem.get();
  }
  return nullptr;
}

TPlugin* TWebPluginManager::ActivePlugin() const {
  TPluginElem* elem = GetCheckedElem(activeIndex_);
  return elem ? &elem->Plugin() : nullptr;
}

// An index past the checked elements becomes -1: with two checked plug-ins, 2 gives -1.
void TWebPluginManager::SetActiveIndex(int index) { activeIndex_ = index >= 0 && index < CheckedCount() ? index : -1; }

void TWebPluginManager::ResetActive() { SetActiveIndex(plugins_.empty() ? -1 : 0); }

void TWebPluginManager::Exchange(int index1, int index2) {
  // Out-of-range or equal positions change nothing, not even the active index.
  if (index1 < 0 || index1 >= Count() || index2 < 0 || index2 >= Count() || index1 == index2) return;
  std::swap(plugins_[static_cast<std::size_t>(index1)], plugins_[static_cast<std::size_t>(index2)]);
  // After the swap, the same active index may name another plug-in, so it goes back to the first
  // checked one, or -1 when none is checked.
  ResetActive();
}

int TWebPluginManager::IndexOfFile(std::string_view fileName) const {
  for (int i = 0; i < Count(); ++i)
    if (plugins_[static_cast<std::size_t>(i)] && plugins_[static_cast<std::size_t>(i)]->GetFileName() == fileName)
      return i;
  return -1;
}

void TWebPluginManager::ApplyStoredOrder(std::string_view fileName, bool checked, int index) {
  const int position = IndexOfFile(fileName);
  // A stored file that is not loaded is ignored; Exchange also ignores a stored position outside
  // the list.
  if (position < 0) return;
  plugins_[static_cast<std::size_t>(position)]->SetChecked(checked);
  Exchange(position, index);
}

void TWebPluginManager::LoadSettings(const TIniFile& ini) {
  try {
    for (int i = 0; i < Count(); ++i) {
      // Only as many entries are read as there are loaded plug-ins, so stored entries beyond
      // Count() are never looked at.
      const std::string file = ini.ReadString(kSection, Key("PluginFileName", i), "");
      if (file.empty()) continue;
      ApplyStoredOrder(file, ini.ReadBool(kSection, Key("PluginChecked", i), true),
                       ini.ReadInteger(kSection, Key("PluginIndex", i), i));
    }
    // The order above resets the active plug-in; the stored one comes back when it is still offered.
    ResetActive();
    const std::string active = ini.ReadString(kSection, "ActivePlugin", "");
    if (!active.empty()) {
      // Matched among checked elements only: a stored active plug-in that is unchecked or missing
      // leaves the reset index.
      for (int i = 0, n = CheckedCount(); i < n; ++i)
        if (GetCheckedElem(i)->GetFileName() == active) SetActiveIndex(i);
    }
  } catch (...) {
    throw Exception(std::string("Не удалось загрузить настройки менеджера плагинов для веб-поиска."_w));
  }
}

void TWebPluginManager::SaveSettings(TIniFile& ini) const {
  try {
    // Erasing first drops the keys of positions that no longer exist, for example after a plug-in
    // file was removed.
    ini.EraseSection(kSection);
    ini.WriteInteger(kSection, "PluginsCount", Count());
    for (int i = 0; i < Count(); ++i) {
      const TPluginElem& elem = GetElem(i);
      ini.WriteString(kSection, Key("PluginFileName", i), elem.GetFileName());
      ini.WriteBool(kSection, Key("PluginChecked", i), elem.GetChecked());
      // PluginIndex_i is always i: the order is carried by the position of the entries.
      ini.WriteInteger(kSection, Key("PluginIndex", i), i);
    }
    const TPluginElem* active = GetCheckedElem(activeIndex_);
    // The active plug-in is stored by file name rather than index, so it survives a reordering on
    // the next load.
    ini.WriteString(kSection, "ActivePlugin", active ? active->GetFileName() : std::string());
  } catch (...) {
    throw Exception(std::string("Не удалось сохранить настройки менеджера плагинов для веб-поиска."_w));
  }
}

std::string TWebPluginManager::FindPluginVersion(std::string_view name, std::string_view author) const {
  for (const auto& elem : plugins_) {
    if (!elem) continue;
    const TPlugin& plugin = elem->Plugin();
    // Compares the information read once at load; the first plug-in that matches wins.
    if (codepage::SameText(plugin.GetInfo(piDisplayName), name) && codepage::SameText(plugin.GetInfo(piAuthor), author))
      return plugin.GetInfo(piVersion);
  }
  return {};
}
