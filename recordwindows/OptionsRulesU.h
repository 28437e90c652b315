#pragma once
// The options window's rules without widgets: the values its controls edit, loaded from the settings
// store when it opens, checked, and written back in a fixed order followed by the main window's refresh.
// The column list editor and the field caption and separator tools live here too.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SettingsU.h"

class TSDataBase;

// One field of the column list: ticked when it is a column of the table.
struct TColOpt : TColSett {
  std::string Name;
  std::string Caption;
  bool Shown = false;

  bool operator==(const TColOpt&) const = default;
};

// The column list: ticked options first, in column order.
class TColOpts {
 public:
  using TFieldCaptions = std::vector<std::pair<std::string, std::string>>;  // name, caption

  // The view's columns (ticked, their look from columns at the same position), then every other field of
  // the catalogue unticked with the plain look.
  static TColOpts Build(const TFieldCaptions& viewColumns, const TFieldCaptions& schemaFields,
                        const TColSetts& columns);

  int Count() const { return static_cast<int>(items_.size()); }
  const TColOpt& Item(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  TColOpt& Item(int index) { return items_.at(static_cast<std::size_t>(index)); }
  int IndexOf(std::string_view name) const;
  int CheckedCount() const;
  bool IsChecked(int index) const { return Item(index).Shown; }
  // Stores the tick, then moves every ticked option up over the unticked ones, keeping their order.
  void SetChecked(int index, bool value);
  // Ticks or unticks every option, without regrouping.
  void CheckAll(bool value);
  // A ticked option other than the first swaps with the one above; returns the new index.
  int MoveUp(int index);
  // A ticked option whose next option is ticked too swaps with it; returns the new index.
  int MoveDown(int index);
  void SetCaption(int index, std::string caption) { Item(index).Caption = std::move(caption); }

  // The columns of the table: the ticked options in order (the first is ticked when none is). Odd rows are
  // the even colour darkened by oddPercent % when it is above 0, else lightened by its absolute value.
  TColSetts ToColumns(int oddPercent);
  // The odd-row colour for that percent.
  static TColor OddColor(TColor even, int oddPercent);

 private:
  std::vector<TColOpt> items_;
};

// What the options window's controls hold: copies of the sections it edits, plus the texts of the edits
// that must be checked before they are stored.
struct TOptionsValues {
  bool IsLoadDefaultDB = false;
  std::string DefaultDBPath;
  TMainSettValues Main;
  TColOpts Columns;
  std::vector<std::pair<std::string, TColor>> MinicardColors;  // field, colour
  TColor MinicardBottom1 = TMinicardSetts::kDefaultBottomPanelColor1;
  TColor MinicardBottom2 = TMinicardSetts::kDefaultBottomPanelColor2;
  TWebSettValues WebSearch;
  TInetSettValues Inet;
  std::string ProxyPortText;
  std::string ProxyPasswordText;  // plain, only while the window is open
  TUpdateSettValues Update;
  TFilmCardSettValues FilmCard;
  std::vector<std::string> Themes;  // theme folders that hold FilmCard.html
  int ThemeIndex = -1;
  std::vector<std::string> HighlightLines;
  TImageSettValues Image;
  std::string NewWidthText, NewHeightText;
  TRecordWindowSettValues RecordWindow;
  TBackupSettValues Backup;
  TExtSelectionSettValues ExtSelection;
  TImageViewerValues ImageViewer;
  std::vector<std::string> Skins;  // "" first: the standard look
  int SkinIndex = 0;
};

// The refresh calls the apply makes on the main window, in this order.
// How a skin name is shown in the skin list: the name without the part from its last dot on, and the text
// in brackets apart (drawn grey at the right edge); "Стандартная тема" for the empty name.
struct TSkinCaption {
  std::string Name;
  std::string Note;  // " (text)" or empty
};
TSkinCaption SkinCaption(std::string_view skinName);

class TOptionsMainWindow {
 public:
  virtual ~TOptionsMainWindow() = default;
  // Applies the skin to the three bars; returns whether the main toolbar's file exists.
  virtual bool ApplySkin(const std::string& skinName) = 0;
  virtual void ApplyColumnSettings() = 0;
  virtual void BuildGridHeader() = 0;
  virtual void RefreshDataSet() = 0;
  virtual void SetSortField(const std::string& field) = 0;
  virtual void RefreshGrid() = 0;
  virtual void UpdateControls() = 0;
  virtual void UpdateCaption() = 0;
  virtual void RebuildFilterTree() = 0;
  virtual void RebuildCategoryTree() = 0;
  virtual void ApplyInetSettings() = 0;
  // The skins the main toolbar can take, by folder name; none where the window has no skins.
  virtual std::vector<std::string> ListSkins() { return {}; }
};

namespace OptionsRules {

// The minicard colours of the window's copy: one field back to its default, every field, and the bottom
// panel's two colours.
void ResetMinicardColor(TOptionsValues& values, std::string_view field);
void ResetAllMinicardColors(TOptionsValues& values);
void ResetMinicardBottomColors(TOptionsValues& values);

// Film-card theme folders in filmCardsFolder holding "FilmCard.html", sorted by name.
std::vector<std::string> ListThemes(const std::filesystem::path& filmCardsFolder);

// The controls' values from the store. The theme list and the skin list are given; an unknown theme picks the
// first one and unticks the themes, an unknown skin picks the first.
TOptionsValues Load(const TSettings& settings, const TColOpts::TFieldCaptions& viewColumns,
                    const TColOpts::TFieldCaptions& schemaFields, std::vector<std::string> themes,
                    std::vector<std::string> skins);

// Empty when the port and the two image sizes are integers (blank counts as 0), else the message listing
// the bad ones.
std::string ValidateInput(const TOptionsValues& values);

// Writes the values into the store. Columns, skins (applied through main) and themes follow their rules;
// the port and sizes are stored as integers, the password scrambled. Values is updated where the store
// corrects it (the port text, the skin and themes ticks). Raises when ValidateInput would refuse.
void ApplyControls(TOptionsValues& values, TSettings& settings, TOptionsMainWindow& main);

// ApplyControls, then the main window's refresh in its fixed order and the proxy settings.
void ApplyAndRefresh(TOptionsValues& values, TSettings& settings, TOptionsMainWindow& main);

// ---- Field captions and separators of the catalogue ----

// Fields whose caption the user may change.
const std::vector<std::string>& RenamableFields();
// The new caption for a field: trimmed and cut to the descriptor's 32 bytes; raises Exception "Название
// поля не может быть пустым" for a blank entry, and for a field that cannot be renamed.
std::string CheckFieldCaption(std::string_view field, std::string_view entry);

// A typed separator: "," and ";" gain a blank; raises Exception for an empty or blank one.
std::string CheckSeparator(std::string_view entry);
// Live records whose value of field would be longer than its capacity once oldText becomes newText.
int CountCutBySeparatorChange(const TSDataBase& db, std::string_view field, std::string_view oldText,
                              std::string_view newText);

// Every live record's IsDescr from whether describe(key) is blank; returns the number of records changed.
int RefreshDescriptionFlags(TSDataBase& db, const std::function<std::string(int key)>& describe);

// ---- Thumbnails of every record ----

// The image count of one record after its thumbnails were made again.
struct TImageCount {
  int Key = 0;
  int Count = 0;
};
// Off the UI thread: for every key, lists the record's images in catalogueDir, counts them and makes its
// thumbnails again at width x height. progress(done, total) after each record; stops early when
// cancelled() says so. Returns the counts of the records handled.
std::vector<TImageCount> RebuildAllThumbnails(const std::filesystem::path& catalogueDir, const std::vector<int>& keys,
                                              int width, int height, const std::function<void(int, int)>& progress,
                                              const std::function<bool()>& cancelled);
// On the UI thread: the counts go into ImageCount of the records still live; returns how many changed.
int StoreImageCounts(TSDataBase& db, const std::vector<TImageCount>& counts);

// ---- The plug-in list ----

// What one plug-in item shows, piece by piece: its info texts by index (name, version, author, ..., description).
struct TPluginLines {
  std::string Title;        // name v.version
  std::string Author;       // (Автор: author)
  std::string Display;      // the name shown in the search window
  std::string Site;         // (site)
  std::string Language;
  std::string Description;
  std::string Trust;        // never claims a verification: an exported function proves nothing
  bool Unreliable = true;   // no certificate at all: the trust text is drawn as a warning
};
TPluginLines PluginLines(const std::function<std::string(int index)>& info, bool exportsCertificate);

// ---- Small choices of the pages ----

// The person-search address templates the film-card page offers; each holds "%PERSONNAME%".
const std::vector<std::string>& PersonSearchTemplates();
// The file-link texts the links page offers; any other text may be typed.
const std::vector<std::string>& FileUrlTexts();
// The highlighted phrases of the film card from the editor's text: one per line, blank lines dropped.
std::vector<std::string> HighlightLinesOf(std::string_view text);
// A field's caption in the open catalogue, else in a new catalogue's schema, else its name.
std::string FieldCaptionOf(const TSDataBase* db, std::string_view field);
// "Установить выбранное": the same-disc highlight follows the chosen column option at once (into the store
// and the window's copy, so a later apply keeps it); no option chosen means the film number.
void SetHighlightCommonDiscField(TOptionsValues& values, TSettings& settings, int optionIndex);

}  // namespace OptionsRules
