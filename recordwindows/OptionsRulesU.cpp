/*
 * Turns the options dialog's values into settings and back, and holds option rules that need no
 * widgets. TColOpts merges the view's columns with the remaining schema fields into one list that
 * keeps shown columns first. Load copies settings into a TOptionsValues, and ApplyControls
 * validates the values and writes them back section by section. ApplyAndRefresh then has the main
 * window rebuild what depends on them. The other functions check captions and separators, recount
 * description and image flags over live records, rebuild thumbnails with progress and cancel
 * callbacks, and build plug-in and skin captions.
 */
#include "OptionsRulesU.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "TextFormsU.h"
#include "ErrorsU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"

// ---- TColOpts -----------------------------------------------------------------------------------------

TColOpts TColOpts::Build(const TFieldCaptions& viewColumns, const TFieldCaptions& schemaFields,
                         const TColSetts& columns) {
  TColOpts opts;
  // View columns come first, in view order, and are shown; each takes the stored column settings
  // at the same position when that list reaches so far, otherwise defaults.
  for (std::size_t i = 0; i < viewColumns.size(); ++i) {
    TColOpt opt;
    if (static_cast<int>(i) < columns.Count()) static_cast<TColSett&>(opt) = columns.Objects(static_cast<int>(i));
    opt.Name = viewColumns[i].first;
    opt.Caption = viewColumns[i].second;
    opt.Shown = true;
    opts.items_.push_back(std::move(opt));
  }
  // Schema fields not yet present, compared case-insensitively through IndexOf, follow hidden, so
  // a duplicate view column is not listed twice.
  for (const auto& [name, caption] : schemaFields) {
    if (opts.IndexOf(name) >= 0) continue;
    TColOpt opt;
    opt.Name = name;
    opt.Caption = caption;
    opts.items_.push_back(std::move(opt));
  }
  return opts;
}

int TColOpts::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (codepage::SameText(items_[static_cast<std::size_t>(i)].Name, name)) return i;
  return -1;
}

int TColOpts::CheckedCount() const {
  return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const TColOpt& o) { return o.Shown; }));
}

void TColOpts::SetChecked(int index, bool value) {
  Item(index).Shown = value;
  // stable_partition keeps shown items ahead of hidden ones while keeping each group's order:
  // unchecking B in shown [A, B, C] gives [A, C, B].
  std::stable_partition(items_.begin(), items_.end(), [](const TColOpt& o) { return o.Shown; });
}

void TColOpts::CheckAll(bool value) {
  // No reordering is needed here, because a uniform flag trivially keeps the shown-first order.
  for (TColOpt& opt : items_) opt.Shown = value;
}

int TColOpts::MoveUp(int index) {
  // Only a shown item moves, and by the shown-first order the item above it is shown as well.
  if (index <= 0 || index >= Count() || !IsChecked(index)) return index;
  std::swap(items_[static_cast<std::size_t>(index)], items_[static_cast<std::size_t>(index - 1)]);
  return index - 1;
}

int TColOpts::MoveDown(int index) {
  // The item below must also be shown, so a shown column never passes a hidden one.
  if (index < 0 || index + 1 >= Count() || !IsChecked(index) || !IsChecked(index + 1)) return index;
  std::swap(items_[static_cast<std::size_t>(index)], items_[static_cast<std::size_t>(index + 1)]);
  return index + 1;
}

TColor TColOpts::OddColor(TColor even, int oddPercent) {
  // The sign of the percent picks ShadeColor's first argument and its size the amount: 10 gives
  // (1, even, 10) and -10 gives (0, even, 10).
  return ShadeColor(oddPercent > 0 ? 1 : 0, even, std::abs(oddPercent));
}

TColSetts TColOpts::ToColumns(int oddPercent) {
  // With no column shown, the first item is forced shown, so a non-empty list never yields empty
  // column settings.
  if (CheckedCount() == 0 && Count() > 0) items_.front().Shown = true;
  TColSetts columns;
  for (const TColOpt& opt : items_) {
    if (!opt.Shown) continue;
    TColSett sett = opt;
    // The odd-row background is derived from each column's even background here, not carried from
    // the dialog.
    sett.OddBG = OddColor(opt.EvenBG, oddPercent);
    columns.Add(opt.Name, sett);
  }
  return columns;
}

// ---- Load, check, apply -------------------------------------------------------------------------------

namespace OptionsRules {

namespace {

// A checked integer text; blank is 0.
int IntegerOf(std::string_view text) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return 0;
  int value = 0;
  // A blank entry is 0; any other text that is not an integer throws, naming the trimmed text.
  if (!TryStrToInt(trimmed, value)) throw EConvertError(std::string("Не верно введено число "_w) + trimmed);
  return value;
}

// ValidateInput uses this before any IntegerOf call, so a bad entry produces one combined refusal
// instead of the first conversion error.
bool IsIntegerEntry(std::string_view text) { return IsValidIntegerText(Trim(text)); }

}  // namespace

void ResetMinicardColor(TOptionsValues& values, std::string_view field) {
  // Every entry with that exact name is reset, including duplicates.
  for (auto& [name, colour] : values.MinicardColors)
    if (name == field) colour = TMinicardSetts::DefaultFontColor(name);
}

void ResetAllMinicardColors(TOptionsValues& values) {
  for (auto& [name, colour] : values.MinicardColors) colour = TMinicardSetts::DefaultFontColor(name);
}

void ResetMinicardBottomColors(TOptionsValues& values) {
  values.MinicardBottom1 = TMinicardSetts::kDefaultBottomPanelColor1;
  values.MinicardBottom2 = TMinicardSetts::kDefaultBottomPanelColor2;
}

std::vector<std::string> ListThemes(const std::filesystem::path& filmCardsFolder) {
  return ListFoldersHolding(filmCardsFolder, "FilmCard.html");
}

TOptionsValues Load(const TSettings& settings, const TColOpts::TFieldCaptions& viewColumns,
                    const TColOpts::TFieldCaptions& schemaFields, std::vector<std::string> themes,
                    std::vector<std::string> skins) {
  TOptionsValues v;
  v.IsLoadDefaultDB = settings.IsLoadDefaultDB;
  v.DefaultDBPath = settings.DefaultDBPath;
  v.Main = settings.Main;
  v.Columns = TColOpts::Build(viewColumns, schemaFields, settings.Main.Columns);
  const TMinicardSetts& minicard = settings.Main.Minicard;
  for (int i = 0; i < minicard.Count(); ++i)
    v.MinicardColors.emplace_back(minicard.Names(i), minicard.GetFontColor(minicard.Names(i)));
  v.MinicardBottom1 = minicard.BottomPanelColor1;
  v.MinicardBottom2 = minicard.BottomPanelColor2;
  v.WebSearch = settings.WebSearch;
  v.Inet = settings.Inet;
  // The port and password are held as edit texts; ApplyControls converts them back.
  v.ProxyPortText = std::to_string(settings.Inet.ProxyPortNumber);
  v.ProxyPasswordText = settings.Inet.GetProxyPassword();
  v.Update = settings.Update;
  v.FilmCard = settings.FilmCard;
  v.Themes = std::move(themes);
  if (!v.Themes.empty()) {
    const auto it = std::find(v.Themes.begin(), v.Themes.end(), settings.FilmCard.ThemeName);
    // A stored theme missing from the list selects the first theme and turns themes off, so
    // applying unchanged keeps them off; with no themes, ThemeIndex keeps its default.
    if (it == v.Themes.end()) {
      v.ThemeIndex = 0;
      v.FilmCard.IsUseFilmCardThemes = false;
    } else {
      v.ThemeIndex = static_cast<int>(it - v.Themes.begin());
    }
  }
  v.HighlightLines = settings.FilmCard.HighLightedItems;
  v.Image = settings.Image;
  v.NewWidthText = std::to_string(settings.Image.NewWidth);
  v.NewHeightText = std::to_string(settings.Image.NewHeight);
  v.RecordWindow = settings.RecordWindow;
  v.Backup = settings.Backup;
  v.ExtSelection = settings.ExtSelection;
  v.ImageViewer = settings.ImageViewer;
  v.Skins = std::move(skins);
  const auto skin = std::find(v.Skins.begin(), v.Skins.end(), settings.Main.MainToolBarFileName);
  // A stored skin name that is not listed selects index 0.
  v.SkinIndex = skin == v.Skins.end() ? 0 : static_cast<int>(skin - v.Skins.begin());
  return v;
}

std::string ValidateInput(const TOptionsValues& values) {
  std::string bad;
  const struct {
    const std::string& text;
    std::string_view name;
  } checks[] = {{values.ProxyPortText, "- Номер порта прокси сервера"_w},
                {values.NewWidthText, "- Новая ширина изображения"_w},
                {values.NewHeightText, "- Новая высота изображения"_w}};
  // Each failing entry adds a CRLF and its label, so a bad width alone gives the heading followed
  // by one line naming the width.
  for (const auto& check : checks)
    if (!IsIntegerEntry(check.text)) bad += "\r\n" + std::string(check.name);
  if (bad.empty()) return {};
  return std::string("Не верно введены следующие значения:"_w) + bad;
}

void ApplyControls(TOptionsValues& v, TSettings& settings, TOptionsMainWindow& main) {
  // The check runs before any assignment, so a refused input throws with the settings untouched.
  if (const std::string refused = ValidateInput(v); !refused.empty()) throw Exception(refused);
  // 1. [Common]
  settings.IsLoadDefaultDB = v.IsLoadDefaultDB;
  settings.DefaultDBPath = v.DefaultDBPath;
  // 2. Columns, 3. [Main] and the minicard colours.
  v.Main.Columns = v.Columns.ToColumns(v.Main.OddBGPercent);
  // Only the TMainSettValues part is copied; the minicard's font colours are then set field by
  // field.
  static_cast<TMainSettValues&>(settings.Main) = v.Main;
  TMinicardSetts& minicard = settings.Main.Minicard;
  for (const auto& [field, colour] : v.MinicardColors) minicard.SetFontColor(field, colour);
  minicard.BottomPanelColor1 = v.MinicardBottom1;
  minicard.BottomPanelColor2 = v.MinicardBottom2;
  // 4. Skins: the stored name, then whether the main toolbar found its file.
  settings.Main.MainToolbarThemeIndex = v.SkinIndex;
  // The file name is cleared when skins are off or the index is out of range; ApplySkin's result
  // then decides whether skins stay on, and v is updated to match.
  const bool skinChosen = v.Main.IsUseSkinsMainToolbar && v.SkinIndex >= 0 &&
                          v.SkinIndex < static_cast<int>(v.Skins.size());
  settings.Main.MainToolBarFileName = skinChosen ? v.Skins[static_cast<std::size_t>(v.SkinIndex)] : std::string();
  const bool found = main.ApplySkin(settings.Main.MainToolBarFileName);
  settings.Main.IsUseSkinsMainToolbar = found;
  v.Main.IsUseSkinsMainToolbar = found;
  v.Main.MainToolBarFileName = settings.Main.MainToolBarFileName;
  v.Main.MainToolbarThemeIndex = v.SkinIndex;
  // 5. [ImageViewer]
  static_cast<TImageViewerValues&>(settings.ImageViewer) = v.ImageViewer;
  // 6. [Inet]: a blank port is 0; the password is kept only scrambled.
  if (Trim(v.ProxyPortText).empty()) v.ProxyPortText = "0";
  v.Inet.ProxyPortNumber = IntegerOf(v.ProxyPortText);
  v.Inet.ProxyPassword = ScrambleText(v.ProxyPasswordText);
  static_cast<TInetSettValues&>(settings.Inet) = v.Inet;
  // 7. [FilmCard]: themes only when there is one to use.
  const bool themeChosen = v.FilmCard.IsUseFilmCardThemes && !v.Themes.empty();
  v.FilmCard.IsUseFilmCardThemes = themeChosen;
  if (themeChosen) {
    // An out-of-range index is clamped: 5 with three themes picks the third, and -1 picks the
    // first.
    const int index = std::clamp(v.ThemeIndex, 0, static_cast<int>(v.Themes.size()) - 1);
    v.FilmCard.ThemeName = v.Themes[static_cast<std::size_t>(index)];
  }
  v.FilmCard.HighLightedItems = v.HighlightLines;
  // Keeps the template already loaded in the settings, which the block copy below would otherwise
  // replace with v's.
  v.FilmCard.ThemeTemplate = settings.FilmCard.ThemeTemplate;
  static_cast<TFilmCardSettValues&>(settings.FilmCard) = v.FilmCard;
  // The template is loaded only after the new theme name has been stored.
  if (themeChosen) settings.FilmCard.LoadThemeTemplate();
  // 8. [Image] and the rest.
  v.Image.NewWidth = IntegerOf(v.NewWidthText);
  v.Image.NewHeight = IntegerOf(v.NewHeightText);
  static_cast<TImageSettValues&>(settings.Image) = v.Image;
  static_cast<TRecordWindowSettValues&>(settings.RecordWindow) = v.RecordWindow;
  static_cast<TUpdateSettValues&>(settings.Update) = v.Update;
  static_cast<TBackupSettValues&>(settings.Backup) = v.Backup;
  static_cast<TWebSettValues&>(settings.WebSearch) = v.WebSearch;
  static_cast<TExtSelectionSettValues&>(settings.ExtSelection) = v.ExtSelection;
}

void ApplyAndRefresh(TOptionsValues& values, TSettings& settings, TOptionsMainWindow& main) {
  // When ApplyControls throws on refused input, nothing below runs and the window is not
  // refreshed.
  ApplyControls(values, settings, main);
  main.ApplyColumnSettings();
  main.BuildGridHeader();
  main.RefreshDataSet();
  main.SetSortField(settings.Main.SortFieldName);
  main.RefreshGrid();
  main.UpdateControls();
  main.UpdateCaption();
  main.RebuildFilterTree();
  main.RebuildCategoryTree();
  main.ApplyInetSettings();
}

// ---- Field captions and separators --------------------------------------------------------------------

const std::vector<std::string>& RenamableFields() {
  static const std::vector<std::string> fields{"UserField1", "UserField2", "UserField3", "UserField4",
                                               "UserField5", "UserField6", "Group"};
  return fields;
}

std::string CheckFieldCaption(std::string_view field, std::string_view entry) {
  const auto& fields = RenamableFields();
  // Only the listed fields may be renamed; the match is case-sensitive.
  if (std::find(fields.begin(), fields.end(), field) == fields.end())
    throw Exception(std::string("Поле нельзя переименовать: "_w) + std::string(field));
  std::string caption = Trim(entry);
  if (caption.empty()) throw Exception(std::string("Название поля не может быть пустым"_w));
  // An over-long caption is cut to kCaptionSize characters rather than refused.
  if (caption.size() > TdbFieldInfo::kCaptionSize) caption.resize(TdbFieldInfo::kCaptionSize);
  return caption;
}

std::string CheckSeparator(std::string_view entry) {
  std::string separator(entry);
  // A separator of spaces only counts as blank; otherwise the text is kept as typed, apart from
  // what NormalizeColumnSeparator changes.
  if (Trim(separator).empty()) throw Exception(std::string("Разделитель не может быть пустым"_w));
  NormalizeColumnSeparator(separator);
  return separator;
}

int CountCutBySeparatorChange(const TSDataBase& db, std::string_view field, std::string_view oldText,
                              std::string_view newText) {
  const TdbFieldInfo& info = db.FieldInfoByName(field);
  // Only string fields can overflow, and only when the new separator is longer and the old one is
  // not empty. With capacity 10 and ";" becoming " / ", "a;b;c" grows to 9 and fits, while
  // "a;b;c;d" grows to 13 and counts.
  if (info.Kind() != TFieldKind::String || oldText.empty() || newText.size() <= oldText.size()) return 0;
  int cut = 0;
  for (int key = 0; key < db.SlotCount(); ++key) {
    if (db.IsDeleted(key)) continue;
    const std::string changed = ReplaceAll(db.GetValue(key, field).AsString(), oldText, newText);
    if (changed.size() > info.Capacity()) ++cut;
  }
  return cut;
}

int RefreshDescriptionFlags(TSDataBase& db, const std::function<std::string(int key)>& describe) {
  int changed = 0;
  for (int key = 0; key < db.SlotCount(); ++key) {
    if (db.IsDeleted(key)) continue;
    // A description of spaces only counts as none.
    const int flag = Trim(describe(key)).empty() ? 0 : 1;
    // Only records whose flag differs are written, so the result counts real changes.
    if (db.GetValue(key, "IsDescr").ToInteger() != flag) {
      db.SetValue(key, "IsDescr", Variant(flag));
      ++changed;
    }
  }
  return changed;
}

std::vector<TImageCount> RebuildAllThumbnails(const std::filesystem::path& catalogueDir, const std::vector<int>& keys,
                                              int width, int height, const std::function<void(int, int)>& progress,
                                              const std::function<bool()>& cancelled) {
  std::vector<TImageCount> counts;
  const int total = static_cast<int>(keys.size());
  for (int i = 0; i < total; ++i) {
    // Cancel is checked before each record; records already rebuilt stay in the result so their
    // counts can still be stored.
    if (cancelled && cancelled()) break;
    const int key = keys[static_cast<std::size_t>(i)];
    TPathList images;
    GetRecordImagesOf(catalogueDir, images, key);
    RebuildThumbnails(catalogueDir, key, images, height, width);
    counts.push_back({key, static_cast<int>(images.size())});
    if (progress) progress(i + 1, total);
  }
  return counts;
}

int StoreImageCounts(TSDataBase& db, const std::vector<TImageCount>& counts) {
  int changed = 0;
  for (const TImageCount& count : counts) {
    // Keys deleted or out of range since the rebuild are skipped, as are unchanged counts.
    if (count.Key < 0 || count.Key >= db.SlotCount() || db.IsDeleted(count.Key)) continue;
    if (db.GetValue(count.Key, "ImageCount").ToInteger() == count.Count) continue;
    db.SetValue(count.Key, "ImageCount", Variant(count.Count));
    ++changed;
  }
  return changed;
}

TPluginLines PluginLines(const std::function<std::string(int index)>& info, bool exportsCertificate) {
  TPluginLines lines;
  // Info index 3 is not read; with info(0) = "X" and info(1) = "2", the title is "X v.2".
  lines.Title = info(0) + " v." + info(1);
  lines.Author = std::string("(Автор: "_w) + info(2) + ")";
  lines.Display = info(4);
  lines.Site = "(" + info(5) + ")";
  lines.Language = info(6);
  lines.Description = info(7);
  // The program cannot check a certificate, so no plug-in is shown as checked; one without any is a warning.
  lines.Unreliable = !exportsCertificate;
  lines.Trust = exportsCertificate ? std::string("Не проверен"_w) : std::string("Ненадежный"_w);
  return lines;
}

const std::vector<std::string>& PersonSearchTemplates() {
  static const std::vector<std::string> templates{
      kDefaultPersonSearchString, "https://ru.wikipedia.org/w/index.php?search=%PERSONNAME%",
      "https://www.google.com/search?q=%PERSONNAME%"};
  return templates;
}

const std::vector<std::string>& FileUrlTexts() {
  static const std::vector<std::string> texts{std::string("Открыть"_w), "%FILENAME%", "%FULLFILENAME%"};
  return texts;
}

std::vector<std::string> HighlightLinesOf(std::string_view text) {
  std::vector<std::string> phrases;
  // Blank lines are dropped; the other lines are kept untrimmed.
  for (std::string& line : TextLines(text))
    if (!Trim(line).empty()) phrases.push_back(std::move(line));
  return phrases;
}

std::string FieldCaptionOf(const TSDataBase* db, std::string_view field) {
  // The caption comes from the open catalogue when there is one and it has the field, then from
  // the default schema, and last from the field name itself.
  if (db && db->FieldExists(field)) return db->FieldInfoByName(field).GetCaption();
  for (const TDefaultField& known : DefaultSchema)
    if (known.Name == field) return std::string(known.Caption);
  return std::string(field);
}

void SetHighlightCommonDiscField(TOptionsValues& values, TSettings& settings, int optionIndex) {
  // An index outside the columns, such as -1, falls back to NFilm; both the settings and the
  // values are set so they agree.
  const bool chosen = optionIndex >= 0 && optionIndex < values.Columns.Count();
  const std::string field = chosen ? values.Columns.Item(optionIndex).Name : std::string("NFilm");
  settings.Main.HighlightCommonDiscFieldName = field;
  values.Main.HighlightCommonDiscFieldName = field;
}

}  // namespace OptionsRules

// Builds the caption from a skin file name: "Blue (dark).bmp" loses ".bmp", splits at "(" and
// becomes Name "Blue" and Note " (dark)"; an empty name gives the standard-theme caption.
TSkinCaption SkinCaption(std::string_view skinName) {
  TSkinCaption caption;
  if (skinName.empty()) {
    caption.Name = std::string("Стандартная тема"_w);
    return caption;
  }
  std::string_view name = skinName;
  // A dot at the very start is kept, so a name such as ".x" is not emptied.
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  const auto open = name.find('(');
  if (open == std::string_view::npos) {
    caption.Name = std::string(name);
    return caption;
  }
  caption.Name = Trim(name.substr(0, open));
  std::string_view inside = name.substr(open + 1);
  // Without a ")", the note takes the rest of the name.
  if (const auto close = inside.find(')'); close != std::string_view::npos) inside = inside.substr(0, close);
  caption.Note = " (" + Trim(inside) + ")";
  return caption;
}
