#include "ExportRulesU.h"

#include "CodePageU.h"
#include "CatalogueLockU.h"
#include "ExchangePathsU.h"
#include "OpenCatalogueU.h"
#include "SafeFileU.h"
#include "ServicesU.h"

#include <optional>

namespace fs = std::filesystem;
using codepage::PathText;

bool ExportsCardsToFolder(int ExportData, int SelectedCount) { return ExportData == 0 || SelectedCount >= 2; }

std::string ExportFileTitle(const fs::path& CatalogueFile, const std::string& Today) {
  // The proposed file's name, with the longest ending (".html"), fits the file system however long the
  // catalogue's own name is.
  const std::string head = "Export ", tail = " (" + codepage::ToUtf8(Today) + ")";
  const std::string stem = NameCutToFit(CatalogueFile.stem().string(), head.size() + tail.size() + 5);
  return std::string(head) + PathText(std::filesystem::path(stem)) + " (" + Today + ")";
}

fs::path DefaultExportPath(const fs::path& Path, const fs::path& Fallback, const std::string& Title, int ExportType,
                           bool CardsToFolder) {
  fs::path folder = Fallback;
  if (!Path.empty()) {
    std::string text = Path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    folder = fs::path(text).parent_path();
  }
  std::string name = codepage::ToUtf8(Title);
  if (ExportType == etCatalogue)
    name += ".kxb";
  else if (ExportType == etFilmCards && CardsToFolder)
    name += "/";
  else
    name += ".html";
  return folder / name;
}

const char* TargetDataFolderName(int ExportType) { return ExportType == etCatalogue ? "Data" : "filmcards"; }

std::string LockExportTarget(const fs::path& Path, std::shared_ptr<TCatalogueLock>& Lock) {
  if (TCatalogueLock::Take(Path, Lock) != TCatalogueLock::TResult::HeldElsewhere) return {};
  return HeldElsewhereText(Path) + std::string("\r\nЭкспорт на её место невозможен."_w);
}

std::string LockNewExportTarget(const fs::path& Path, std::shared_ptr<TCatalogueLock>& Lock) {
  // A folder that cannot be made leaves no lock to take; the export's own write reports why.
  std::error_code error;
  fs::create_directories(Path.parent_path(), error);
  return LockExportTarget(Path, Lock);
}

std::string NameTooLongIn(const fs::path& Path) {
  // Each name against the limit of the folder that will hold it, or of the nearest that stands.
  fs::path at;
  for (const fs::path& part : Path) {
    const fs::path next = at / part;
    if (part.has_filename() && part != "." && part != "..") {
      fs::path standing = at.empty() ? fs::path(".") : at;
      std::error_code error;
      while (standing.has_relative_path() && !fs::is_directory(standing, error)) standing = standing.parent_path();
      if (part.native().size() > NameMaxOf(standing)) return part.native();
    }
    at = next;
  }
  return {};
}

namespace {

bool CheckExportTarget(const TExportTarget& Target, bool& ClearOldData, std::shared_ptr<TCatalogueLock>& TargetLock) {
  const std::string pathText = PathText(Target.Path);
  if (pathText.empty()) {
    Services().ShowMessage(std::string("Укажите путь экспорта."_w));
    return false;
  }
  if (pathText.size() > kMaxExportPathLength) {
    Services().ShowMessage(std::string("Слишком длинный путь экспорта. Исправвьте его и попробуйте снова."_w));
    return false;
  }
  if (const std::string name = NameTooLongIn(Target.Path); !name.empty()) {
    Services().ShowPathMessage(std::string("Слишком длинное имя в пути экспорта:\r\n"_w), fs::path(name),
                               std::string("\r\nФайловая система не допускает таких имён. Сократите его и "
                                           "попробуйте снова."_w));
    return false;
  }
  // The new catalogue's "Data" folder, the list's cards or a card's images would mix with the open
  // catalogue's own files, and a target over its file would destroy it.
  if (!Target.CatalogueFile.empty() && IsSameOrInside(Target.Path, Target.CatalogueFile.parent_path())) {
    Services().ShowPathMessage(std::string("Нельзя экспортировать в папку открытой базы:\r\n"_w),
                               Target.CatalogueFile.parent_path(), std::string("\r\nВыберите другую папку."_w));
    return false;
  }
  std::error_code error;
  const bool severalCards = Target.ExportType == etFilmCards && Target.CardsToFolder;
  // A file's path that names a folder (or a link to one) is refused before anything is asked or removed.
  if (!severalCards && fs::is_directory(Target.Path, error)) {
    Services().ShowPathMessage(std::string("Путь экспорта указывает на папку:\r\n"_w), Target.Path,
                               std::string("\r\nУкажите имя файла."_w));
    return false;
  }
  int answer = 0;
  // A catalogue open in another copy is neither asked about nor written over: its file and its "Data"
  // folder are that copy's. A new catalogue takes its lock for the export; a page or card only looks
  // whether a catalogue's lock stands at its path.
  if (!severalCards && (Target.ExportType == etCatalogue ||
                        fs::exists(fs::symlink_status(TCatalogueLock::LockFileOf(Target.Path), error)))) {
    std::shared_ptr<TCatalogueLock> lock;
    if (const std::string refusal = LockExportTarget(Target.Path, lock); !refusal.empty()) {
      Services().ShowMessage(refusal);
      return false;
    }
    if (Target.ExportType == etCatalogue) TargetLock = std::move(lock);
  }
  if (!severalCards && fs::is_regular_file(Target.Path, error)) {
    answer = Services().MessageBox(std::string("Заменить файл?"_w),
        std::string("Файл "_w) + pathText + std::string(" уже существует.\r\nЖелаете его заменить?"_w),
        MB_OKCANCEL | MB_ICONQUESTION);
    if (answer != IDOK) return false;
  }
  if (Target.ExportType == etFilmCards) return true;
  const fs::path folder = Target.Path.parent_path();
  if (!fs::is_directory(folder / TargetDataFolderName(Target.ExportType), error)) return true;
  if (Target.ExportType == etCatalogue)
    answer = Services().MessageBox(std::string("Удалить содержимое папки Data?"_w),
        std::string("В папке "_w) + PathText(folder) +
            std::string(" обнаружена директория \"Data\".\r\nВозможно в ней уже содержатся данные другой базы. "
                        "Желаете очистить папку Data?\r\n"_w),
        MB_YESNOCANCEL | MB_ICONQUESTION);
  else
    answer = Services().MessageBox(std::string("Удалить содержимое папки filmcards?"_w),
        std::string("В папке "_w) + PathText(folder) +
            std::string(" обнаружена директория \"filmcards\".\r\nВозможно она уже содержит карты фильмов "
                        "html-списка. Удалить содержимое папки filmcards?\r\nЕсли оставить данные, уже "
                        "существующие карты не будут экспортированы."_w),
        MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer != IDYES && answer != IDNO) return false;
  ClearOldData = answer == IDYES;
  return true;
}

}  // namespace

bool ValidateExportTarget(const TExportTarget& Target, bool& ClearOldData, std::shared_ptr<TCatalogueLock>* TargetLock) {
  std::shared_ptr<TCatalogueLock> lock;
  const bool accepted = CheckExportTarget(Target, ClearOldData, lock);
  if (TargetLock) *TargetLock = accepted ? std::move(lock) : nullptr;
  return accepted;
}

std::string OldRecordFolderInTheWay(const fs::path& Path, std::size_t RecordCount) {
  const fs::path data = Path.parent_path() / TargetDataFolderName(etCatalogue);
  std::error_code error;
  std::optional<std::size_t> first;
  // One walk of the folder, not one look per record: an export may hold many records.
  for (fs::directory_iterator it(data, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.size() > 9 || (name.size() > 1 && name[0] == '0') ||
        name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::size_t key = std::stoul(name);
    if (key < RecordCount && (!first || key < *first)) first = key;
  }
  if (!first) return {};
  return std::string("Папка "_w) + PathText(data / std::to_string(*first)) +
         std::string(" уже существует, а папку Data вы решили не очищать: экспорт записал бы в неё файлы новой "
                     "базы.\r\nЭкспорт отменён, ничего не записано. Очистите папку Data или выберите другую папку."_w);
}

std::string PrepareTarget(const fs::path& Path, const char* FolderName, bool ClearOldData) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(Path, error))) return {};
  if (ClearOldData) fs::remove_all(Path.parent_path() / FolderName, error);
  if (error || !fs::remove(Path, error) || error) return std::string("Не удалось удалить файл "_w) + PathText(Path);
  return {};
}
