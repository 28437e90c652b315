/*
 * Loads toolbar skins into per-bar lists of button looks. Each TSkinnableBar pairs its INI
 * sections with default images, and Reset puts those defaults back. LoadSkin finds the skin's INI
 * file and calls LoadSkinFile, which reads Image, Width, ImageLayout and Text for each section.
 * Names from the settings or a skin file must pass StaysInside before they are joined to a folder.
 * A failed load becomes a message and is undone with Reset, so a bar ends up with either the
 * skin's looks or its defaults.
 */
#include "SkinU.h"

#include <QImageReader>
#include <algorithm>
#include <system_error>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "IniFileU.h"

namespace {

// A name from a skin file or the settings may not leave the skins folder.
bool StaysInside(const std::filesystem::path& relative) {
  // An empty path is refused, and so is an absolute one. So is one with a drive, because on
  // Windows "C:foo" has a root name without being absolute.
  if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return false;
  // Whole components are compared, so "a/../b" is refused even though it stays inside, while a
  // name like "..x" is allowed.
  for (const auto& part : relative)
    if (part == "..") return false;
  return true;
}
}  // namespace

TGlyphLayout LayoutFromIni(int value) {
  switch (value) {
    case 1:
      return TGlyphLayout::Above;
    case 2:
      return TGlyphLayout::Right;
    case 3:
      return TGlyphLayout::Below;
    default:
      return TGlyphLayout::Left;
  }
}

// Example: Width 0 with a 32-pixel image gives 42. Width 5000 is capped at 1000 and gives 1010.
int TSkinButtonLook::ButtonWidth() const { return std::clamp(std::max(Width, Image.width()), 0, kMaxWidth) + 10; }

TSkinnableBar::TSkinnableBar(std::string iniFileName, std::vector<std::string> sections,
                             std::vector<QImage> defaults, std::filesystem::path skinsFolder)
    : iniFileName_(std::move(iniFileName)), defaults_(std::move(defaults)), skinsFolder_(std::move(skinsFolder)) {
  // Missing defaults become null images and extra ones are dropped, so Reset can index defaults_
  // for every button.
  defaults_.resize(sections.size());
  buttons_.resize(sections.size());
  // Each button's section is set only here; Reset and a skin load leave it alone.
  for (std::size_t i = 0; i < sections.size(); ++i) buttons_[i].Section = std::move(sections[i]);
  // The buttons start with the defaults before any skin is loaded.
  Reset();
}

int TSkinnableBar::IndexOf(std::string_view section) const {
  for (int i = 0; i < Count(); ++i)
    if (buttons_[static_cast<std::size_t>(i)].Section == section) return i;
  return -1;
}

void TSkinnableBar::Reset() {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    TSkinButtonLook& look = buttons_[i];
    look.Image = defaults_[i];
    look.Width = 0;
    look.Layout = TGlyphLayout::Left;
    look.Text.clear();
  }
}

TSkinLoadResult TSkinnableBar::LoadSkin(std::string_view skinName) {
  // Resetting first means the early returns below also leave the bar with its defaults.
  Reset();
  TSkinLoadResult result;
  const std::filesystem::path name(codepage::ToUtf8(skinName));
  if (!skinName.empty() && !StaysInside(name)) {
    result.Error = std::string("Не удалось загрузить тему "_w) + std::string(skinName);
    return result;
  }
  // Example: skin "Dark" gives <skinsFolder>/Dark/MainToolbar.ini, and an empty name gives
  // <skinsFolder>/MainToolbar.ini.
  const std::filesystem::path file = (skinName.empty() ? skinsFolder_ : skinsFolder_ / name) / iniFileName_;
  std::error_code ec;
  // The error_code overload makes an unreachable path count as a missing file instead of throwing.
  result.FileExists = std::filesystem::is_regular_file(file, ec);
  if (!result.FileExists) return result;  // the defaults stay
  try {
    LoadSkinFile(file);
  } catch (...) {
    result.Error = MessageOfFailure(std::current_exception(),
                                    std::string("Не удалось загрузить тему "_w) + codepage::PathText(file.parent_path()));
    // Needed because LoadSkinFile leaves the buttons handled before the failure with their new
    // look.
    Reset();
  }
  return result;
}

void TSkinnableBar::LoadSkinFile(const std::filesystem::path& fileName) {
  const std::filesystem::path folder = fileName.parent_path();
  const std::string failure = std::string("Не удалось загрузить тему "_w) + codepage::PathText(folder) + "/";
  std::unique_ptr<TIniFile> ini;
  try {
    // Any failure to open or parse the INI file becomes the generic message about the skin folder.
    ini = std::make_unique<TIniFile>(fileName);
  } catch (...) {
    throw Exception(failure);
  }
  for (TSkinButtonLook& look : buttons_) {
    const std::string image = ini->ReadString(look.Section, "Image", "");
    if (!image.empty()) {
      const std::filesystem::path relative(codepage::ToUtf8(image));
      // An image name that leaves the skin folder stops the load, with a message naming the
      // button's section.
      if (!StaysInside(relative))
        throw Exception(std::string("Не удалось установить иконку на кнопку "_w) + look.Section);
      std::error_code ec;
      const std::filesystem::path path = folder / relative;
      // A missing image keeps the default one; one that is there must read.
      if (std::filesystem::is_regular_file(path, ec)) {
        QImageReader reader(codepage::PathToQString(path), "png");
        QImage loaded = reader.read();
        if (loaded.isNull()) throw Exception(failure);
        look.Image = std::move(loaded);
      }
    }
    // Clamped here as well, so a negative value becomes 0 and a huge one cannot grow a bar's
    // ButtonsWidth sum past int.
    look.Width = std::clamp(ini->ReadInteger(look.Section, "Width", 0), 0, TSkinButtonLook::kMaxWidth);
    // A missing key reads as 0, which gives Left.
    look.Layout = LayoutFromIni(ini->ReadInteger(look.Section, "ImageLayout", 0));
    look.Text = ini->ReadString(look.Section, "Text", "");
  }
}

int TSkinnableBar::ButtonHeight() const {
  int tallest = 0;
  for (const TSkinButtonLook& look : buttons_) tallest = std::max(tallest, look.Image.height());
  // Example: images 16 and 200 high give min(200, 128) + 10 = 138. A bar whose images are all null
  // gives 10.
  return std::min(tallest, kMaxImageHeight) + 10;
}

int TSkinnableBar::ButtonsWidth() const {
  int sum = 0;
  for (const TSkinButtonLook& look : buttons_) sum += look.ButtonWidth();
  return sum;
}

std::vector<std::string> TSkinnableBar::ListSkins() const { return ListFoldersHolding(skinsFolder_, iniFileName_); }

TSkinnableBar MakeMainToolBar(std::vector<QImage> defaults, std::filesystem::path skinsFolder) {
  return TSkinnableBar("MainToolbar.ini",
                       {"btnNewDatabase", "btnSaveDatabase", "btnLoadDatabase", "btnBackupDatabase", "btnEditRecord",
                        "btnAddRecord", "btnDeleteRecord", "btnTableView", "btnTableSort", "btnAutoFill",
                        "btnWebSearch", "btnExport", "btnImport", "btnOptions", "btnOther", "btnSearch",
                        "btnSearchConfig", "btnDropDown"},
                       std::move(defaults), std::move(skinsFolder));
}

TSkinnableBar MakeCategoriesBar(std::vector<QImage> defaults, std::filesystem::path skinsFolder) {
  return TSkinnableBar("CategoriesBar.ini", {"btnCategoryAdd", "btnCategoryDelete", "btnCategoryEdit"},
                       std::move(defaults), std::move(skinsFolder));
}

TSkinnableBar MakeFiltersBar(std::vector<QImage> defaults, std::filesystem::path skinsFolder) {
  return TSkinnableBar("FiltersBar.ini", {"btnFilterAdd", "btnFilterDelete", "btnFilterEdit"}, std::move(defaults),
                       std::move(skinsFolder));
}
