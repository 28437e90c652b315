/*
 * Loads and saves the program's settings file, with one section per settings object, all held by
 * the global Settings. Each section lists its keys once in a template. TKeyReader walks that list
 * to read values into fields already reset to their defaults, noting any value it refuses.
 * TKeyWriter walks the same list to write those fields back in the same order. TSettings::Load
 * reloads the file, runs every section's Load, and throws one Exception that sums up all the noted
 * issues. TSettings::Save keeps a copy of a file that failed to load, clears the file and rewrites
 * every section, while helpers compute backup dates, check paths and keep the ordered lists of
 * columns, export fields and separators.
 */
#include "SettingsU.h"

#include <algorithm>
#include <random>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "SafeFileU.h"
#include "FailureLogU.h"
#include "ServicesU.h"
#include "TextFormsU.h"

// The one settings object the program works with; TScopedSettings swaps it for a fresh one and
// later puts the old one back.
std::unique_ptr<TSettings> Settings;

namespace {

// A value that kept its default, with where it stands in the file and why it was not taken.
std::string Issue(const TIniFile& ini, std::string_view section, std::string_view key, std::string_view reason) {
  std::string text(TSettings::kFileName);
  if (const int line = ini.LineOf(section, key); line > 0) text += std::string(", строка "_w) + std::to_string(line);
  return text + ", [" + std::string(section) + "] " + std::string(key) + ": " + std::string(reason);
}

// Reads one section's keys into fields that hold their defaults; a value that cannot be read leaves
// the default and is noted.
class TKeyReader {
 public:
  // The reader keeps references to the file and to the issue list, so both must outlive it;
  // section_ is a copy and can be switched in the middle of a list with Section().
  TKeyReader(const TIniFile& ini, std::string_view section, TLoadIssues& issues)
      : ini_(ini), section_(section), issues_(issues) {}
  // Lets a key list move to another section and back, as MainKeysBeforeColumns and ExportKeys do;
  // TKeyWriter has the same pair, so reader and writer change sections at the same keys.
  void Section(std::string_view section) { section_ = section; }
  const std::string& Section() const { return section_; }

  // Bool, Int and String pass the field's current value as the default, so a missing key leaves
  // the default that the section's Load set just before; these three note nothing.
  void Bool(std::string_view key, bool& value) { value = ini_.ReadBool(section_, key, value); }
  void Int(std::string_view key, int& value) { value = ini_.ReadInteger(section_, key, value); }
  // A fraction of a window: 0..1.
  void Ratio(std::string_view key, double& value) { value = std::clamp(ini_.ReadFloat(section_, key, value), 0.0, 1.0); }
  void String(std::string_view key, std::string& value) { value = ini_.ReadString(section_, key, value); }
  void Color(std::string_view key, TColor& value) {
    // A missing key returns at once and keeps the default; only a key that is present and whose
    // text TryStringToColor rejects is noted.
    if (!ini_.ValueExists(section_, key)) return;
    if (!TryStringToColor(ini_.ReadString(section_, key, ""), value))
      issues_.push_back(Issue(ini_, section_, key, "значение не является цветом"_w));
  }
  // A count of list entries: negative reads as 0, more than the cap is cut to the cap and noted.
  int Count(std::string_view key, int def, int cap = kMaxSettingsListCount) {
    // With a cap of 50, a stored 80 returns 50 and adds a note, -3 returns 0 with no note, and a
    // missing key returns def, which is also held to 0 at least.
    const int count = ini_.ReadInteger(section_, key, def);
    if (count > cap) {
      issues_.push_back(Issue(ini_, section_, key, std::string("число больше "_w) + std::to_string(cap)));
      return cap;
    }
    return std::max(count, 0);
  }
  // A folder or file path: a text that is no absolute path here keeps the default, unreported, as it
  // only means that nothing was chosen on this system yet.
  void AbsolutePath(std::string_view key, std::string& value) {
    // The current value is the read default, so a missing key also keeps it; the test is
    // IsAbsolutePathText, which means a leading slash after conversion from the stored text.
    std::string path = ini_.ReadString(section_, key, value);
    if (IsAbsolutePathText(path)) value = std::move(path);
  }
  // A bare file or folder name: one with a path separator or ".." keeps the default.
  void BareName(std::string_view key, std::string& value) {
    // "Dark" is taken, while "skins/Dark", "a\b" or "..x" keeps the default and adds a note.
    const std::string name = ini_.ReadString(section_, key, value);
    if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
      issues_.push_back(Issue(ini_, section_, key, "допускается только имя, без пути"_w));
    else
      value = name;
  }
  // Lets a key list read keys that the typed helpers cannot express, such as numbered column
  // names, straight from the file, while notes still go to the same list.
  const TIniFile& Ini() const { return ini_; }
  TLoadIssues& Issues() { return issues_; }

 private:
  const TIniFile& ini_;
  std::string section_;
  TLoadIssues& issues_;
};

// Writes fields under the same method names as TKeyReader, so one key-list template serves both;
// it checks nothing and always writes, so Save emits every key even when the key holds its
// default.
class TKeyWriter {
 public:
  TKeyWriter(TIniFile& ini, std::string_view section) : ini_(ini), section_(section) {}
  void Section(std::string_view section) { section_ = section; }
  const std::string& Section() const { return section_; }

  void Bool(std::string_view key, const bool& value) { ini_.WriteBool(section_, key, value); }
  void Int(std::string_view key, const int& value) { ini_.WriteInteger(section_, key, value); }
  void Ratio(std::string_view key, const double& value) { ini_.WriteFloat(section_, key, value); }
  void String(std::string_view key, const std::string& value) { ini_.WriteString(section_, key, value); }
  // Colours go to the file as ColorToString text and are read back by TKeyReader::Color through
  // TryStringToColor.
  void Color(std::string_view key, const TColor& value) { ini_.WriteString(section_, key, ColorToString(value)); }
  // The reader's checks have no counterpart here: a name or a path is written exactly as held.
  void BareName(std::string_view key, const std::string& value) { ini_.WriteString(section_, key, value); }
  void AbsolutePath(std::string_view key, const std::string& value) { ini_.WriteString(section_, key, value); }
  TIniFile& Ini() { return ini_; }

 private:
  TIniFile& ini_;
  std::string section_;
};

// Builds numbered key names: Key("Field", 3, "_Width") gives "Field3_Width", and
// Key("LastLoadedDb", 0) gives "LastLoadedDb0".
std::string Key(std::string_view prefix, int index, std::string_view suffix = {}) {
  return std::string(prefix) + std::to_string(index) + std::string(suffix);
}

// Each section lists its keys once, in file order; the reader and the writer walk the same list.

template <class V, class S>
void WebSearchKeys(V& v, S& s) {
  // V is TKeyReader or TKeyWriter and s holds the section's values; renaming, adding or moving a
  // key here changes what is read and what is written alike.
  v.Int("WindowXPos", s.WindowXPos);
  v.Int("WindowYPos", s.WindowYPos);
  v.Int("WindowWidth", s.WindowWidth);
  v.Int("WindowHeight", s.WindowHeight);
  v.Bool("IsSetFields", s.IsSetFields);
  v.Bool("IsSetImage", s.IsSetImage);
  v.Bool("IsDeleteOldImages", s.IsDeleteOldImages);
  v.Bool("IsSkipImageSelection", s.IsSkipImageSelection);
  v.Bool("IsDownloadImages", s.IsDownloadImages);
  v.Bool("IsSetDescr", s.IsSetDescr);
  v.Bool("IsSetName", s.IsSetName);
  v.Bool("IsSetOrig", s.IsSetOrig);
  v.Bool("IsSetGenre", s.IsSetGenre);
  v.Bool("IsSetYear", s.IsSetYear);
  v.Bool("IsSetTime", s.IsSetTime);
  v.Bool("IsSetPremiere", s.IsSetPremiere);
  v.Bool("IsSetActors", s.IsSetActors);
  v.Bool("IsSetProducer", s.IsSetProducer);
  v.Bool("IsSetProducedBy", s.IsSetProducedBy);
  v.Bool("IsSetRating", s.IsSetRating);
  v.Bool("IsSetImdbRating", s.IsSetImdbRating);
  v.Bool("IsFilterResultsByQuery", s.IsFilterResultsByQuery);
  v.Bool("IsSetUserField", s.IsSetUserField);
  v.Bool("IsSetUserField1", s.IsSetUserField1);
  v.Bool("IsSetUserField2", s.IsSetUserField2);
  v.Bool("IsSetUserField3", s.IsSetUserField3);
  v.Bool("IsSetUserField4", s.IsSetUserField4);
  v.Bool("IsSetUserField5", s.IsSetUserField5);
  v.Bool("IsSetUserField6", s.IsSetUserField6);
  v.Int("SortIndex", s.SortIndex);
  v.Bool("IsAppendDescription", s.IsAppendDescription);
  v.Bool("IsCloseWindowOnApply", s.IsCloseWindowOnApply);
  v.Bool("IsSelectAllImages", s.IsSelectAllImages);
  v.Int("DefaultPluginIndex", s.DefaultPluginIndex);
  v.Bool("IsSaveDefaultPluginIndex", s.IsSaveDefaultPluginIndex);
  v.Bool("IsAutoSearchOnRecordChange", s.IsAutoSearchOnRecordChange);
  v.Bool("IsDisplayPopupWindowOnImagesDownloadComplete", s.IsDisplayPopupWindowOnImagesDownloadComplete);
  v.Bool("IsTimeredClickNextButton", s.IsTimeredClickNextButton);
}

// [Main] up to the columns; the two panel ratios live in [FilmCard].
template <class V, class S>
void MainKeysBeforeColumns(V& v, S& s) {
  v.Int("Width", s.Width);
  v.Int("Height", s.Height);
  v.Int("Top", s.Top);
  v.Int("Left", s.Left);
  v.Bool("IsMaximized", s.IsMaximized);
  v.Bool("IsSaveWindowPosition", s.IsSaveWindowPosition);
  v.Bool("IsShowPnlTree", s.IsShowPnlTree);
  // pnlTreeWidthRation and pnlCardWidthRation are also checked together in TMainSett::Load: when
  // their sum is above 1, both fall back.
  v.Ratio("pnlTreeWidthRation", s.pnlTreeWidthRation);
  v.Bool("IsShowPnlCard", s.IsShowPnlCard);
  // The two ratios are read and written under [FilmCard], then the list returns to [Main]; without
  // the switch back, every later key would land in [FilmCard].
  v.Section("FilmCard");
  v.Ratio("pnlCardWidthRation", s.pnlCardWidthRation);
  v.Ratio("pnlCategHeightRatio", s.pnlCategHeightRatio);
  v.Section("Main");
  v.String("SortFieldName", s.SortFieldName);
  v.String("SortFieldNameOld", s.SortFieldNameOld);
  v.Bool("IsSortDirectionDown", s.IsSortDirectionDown);
  v.Int("ActiveRecordKey", s.ActiveRecordKey);
  v.Int("OddBGPercent", s.OddBGPercent);
  v.Int("TableMode", s.TableMode);
  v.Bool("IsUseCatFilter", s.IsUseCatFilter);
  v.Bool("IsShowCatRecCount", s.IsShowCatRecCount);
  v.Bool("IsDisplaySerialWithName", s.IsDisplaySerialWithName);
  v.Bool("IsAutoFocus", s.IsAutoFocus);
  v.Int("MainToolbarThemeIndex", s.MainToolbarThemeIndex);
  v.Bool("IsDisplayImageCount", s.IsDisplayImageCount);
  v.Bool("IsSearchIfKeyPressedInTable", s.IsSearchIfKeyPressedInTable);
  v.Bool("IsMoveCursorOnWheelScrolling", s.IsMoveCursorOnWheelScrolling);
  v.Bool("IsDisplayRecordsInCatTree", s.IsDisplayRecordsInCatTree);
  v.Bool("IsCatFilterByChildElements", s.IsCatFilterByChildElements);
  v.Bool("IsShowMainMenu", s.IsShowMainMenu);
  v.Int("EventIndexOnEscKeyPressed", s.EventIndexOnEscKeyPressed);
  v.Bool("IsShowTableHint", s.IsShowTableHint);
  v.Bool("IsCloseSearchOnEsc", s.IsCloseSearchOnEsc);
  v.Bool("IsGradientSelectedRow", s.IsGradientSelectedRow);
  v.Bool("IsOptionalSelectedRowBG", s.IsOptionalSelectedRowBG);
  v.Bool("IsOptionalSelectedRowText", s.IsOptionalSelectedRowText);
  v.Color("SelectedRowBG", s.SelectedRowBG);
  v.Color("SelectedRowText", s.SelectedRowText);
  v.Bool("IsPrepareRecsNamesForOSOnCopy", s.IsPrepareRecsNamesForOSOnCopy);
  v.Bool("IsGenerateNewFilmNumberOnRecordDublicate", s.IsGenerateNewFilmNumberOnRecordDublicate);
  v.Bool("IsTableDisplayRatingAsNumber", s.IsTableDisplayRatingAsNumber);
  v.Bool("IsHighlightRecsFromCommonDisc", s.IsHighlightRecsFromCommonDisc);
  v.String("HighlightCommonDiscFieldName", s.HighlightCommonDiscFieldName);
  // A relative folder text in the file keeps the default without a note.
  v.AbsolutePath("DefaultDirForVideofilesFileDialog", s.DefaultDirForVideofilesFileDialog);
}

template <class V, class S>
void MainKeysAfterColumns(V& v, S& s) {
  // These keys come after the numbered column keys in both Load and Save, so the file keeps the
  // same order on every save.
  v.Bool("IsHighlightNotAvailableRecords", s.IsHighlightNotAvailableRecords);
  v.Bool("IsCheckDebtsOnLoad", s.IsCheckDebtsOnLoad);
}

template <class V, class S>
void MainKeysAfterRecent(V& v, S& s) {
  // BareName keeps the toolbar file a plain name, never a path.
  v.BareName("MainToolBarFileName", s.MainToolBarFileName);
  v.Bool("IsDisplayEpisodesCountInSerialString", s.IsDisplayEpisodesCountInSerialString);
  v.Bool("IsUseSkinsMainToolbar", s.IsUseSkinsMainToolbar);
  v.String("LastSelectedAddFilterField", s.LastSelectedAddFilterField);
  v.String("LastSelectedBatchEditField", s.LastSelectedBatchEditField);
}

template <class V, class S>
void ColumnKeys(V& v, int i, S& c) {
  // Keys of column i, such as Field2_Width and Field2_EvenBG; colour keys that are absent keep the
  // colours of the TColSett the caller passes in.
  v.Int(Key("Field", i, "_Width"), c.Width);
  v.Int(Key("Field", i, "_TextAlign"), c.TextAlign);
  v.Color(Key("Field", i, "_EvenBG"), c.EvenBG);
  v.Color(Key("Field", i, "_OddBG"), c.OddBG);
  v.Color(Key("Field", i, "_TextColor"), c.TextColor);
  v.String(Key("Field", i, "_Separator"), c.Separator);
}

template <class V, class S>
void AutoKeys(V& v, S& s) {
  v.Int("WindowXPos", s.WindowXPos);
  v.Int("WindowYPos", s.WindowYPos);
  v.Bool("IsIdentifyDescr", s.IsIdentifyDescr);
  v.Bool("IsDescrNameEqualToFilmName", s.IsDescrNameEqualToFilmName);
  v.Bool("IsIdentifyImages", s.IsIdentifyImages);
  v.Bool("IsUseFilter", s.IsUseFilter);
  v.String("FilterString", s.FilterString);
  v.Bool("IsGetOrigName", s.IsGetOrigName);
  v.Bool("IsGetQual", s.IsGetQual);
  v.Bool("IsGetAviInfo", s.IsGetAviInfo);
  v.Bool("IsUseMediaInfo", s.IsUseMediaInfo);
  v.Bool("IsReplaceFileNames", s.IsReplaceFileNames);
  v.Bool("IsGroupFilesInDir", s.IsGroupFilesInDir);
  v.Bool("IsCheckDublicateRecords", s.IsCheckDublicateRecords);
  v.Bool("IsMaximized", s.IsMaximized);
  v.Bool("IsShowOptionsPanel", s.IsShowOptionsPanel);
  v.Bool("IsAddFileUrlToDescription", s.IsAddFileUrlToDescription);
  v.Bool("IsGetValuesFromDescription", s.IsGetValuesFromDescription);
  v.Int("WindowWidth", s.WindowWidth);
  v.Int("WindowHeight", s.WindowHeight);
  v.Ratio("pnlCardWidthRatio", s.pnlCardWidthRatio);
  v.String("DefMediumVal", s.DefMediumVal);
  v.String("DefQualityVal", s.DefQualityVal);
  v.String("DefGroupVal", s.DefGroupVal);
  v.String("DefUserField1Val", s.DefUserField1Val);
  v.String("DefUserField2Val", s.DefUserField2Val);
  v.String("DefUserField3Val", s.DefUserField3Val);
  v.String("DefUserField4Val", s.DefUserField4Val);
  v.String("DefUserField5Val", s.DefUserField5Val);
  v.String("DefUserField6Val", s.DefUserField6Val);
  v.Int("DefNDiskVal", s.DefNDiskVal);
  v.Bool("IsDeleteDescrFromBeginingToWord", s.IsDeleteDescrFromBeginingToWord);
  v.String("DescrWordToDeleteTo", s.DescrWordToDeleteTo);
  v.Bool("IsGetYear", s.IsGetYear);
  v.Bool("IsAddRecordsToCurrentCategory", s.IsAddRecordsToCurrentCategory);
  // Only an absolute path in the file replaces the default.
  v.AbsolutePath("LastSelectedPath", s.LastSelectedPath);
  v.Bool("IsSkipFilesWithSize", s.IsSkipFilesWithSize);
  v.Int("MinFileSize", s.MinFileSize);
  v.Bool("IsAutoGenerateUniqueNDisk", s.IsAutoGenerateUniqueNDisk);
}

template <class V, class S>
void InetKeys(V& v, S& s) {
  v.Bool("IsUseProxy", s.IsUseProxy);
  v.String("ProxyServerName", s.ProxyServerName);
  v.Int("ProxyPortNumber", s.ProxyPortNumber);
  v.String("ProxyUserName", s.ProxyUserName);
  // ProxyPassword holds the ScrambleText form; the key list moves that stored text unchanged, and
  // only GetProxyPassword and SetProxyPassword convert it.
  v.String("ProxyPassword", s.ProxyPassword);
}

// [FilmCard] after the theme and before the phrases.
template <class V, class S>
void FilmCardKeysBeforePhrases(V& v, S& s) {
  // These keys sit between ThemeName/IsUseFilmCardThemes and the HighlightCount list, in both
  // TFilmCardSett::Load and Save.
  v.Int("CoverWidthRatio", s.CoverWidthRatio);
  v.Bool("IsDisplayEmptyFields", s.IsDisplayEmptyFields);
  v.Int("ImagesPerRow", s.ImagesPerRow);
  v.Bool("IsUseThumbnailsInFilmCard", s.IsUseThumbnailsInFilmCard);
}

template <class V, class S>
void FilmCardKeysAfterPhrases(V& v, S& s) {
  v.Bool("IsTransformPeopleToUrls", s.IsTransformPeopleToUrls);
  v.String("PersonSearchString", s.PersonSearchString);
  v.Bool("IsDisplayRatingAsText", s.IsDisplayRatingAsText);
  v.Bool("IsLimitImageCount", s.IsLimitImageCount);
  v.Int("LimitImageCount", s.LimitImageCount);
  v.Bool("IsDisplayCategoryIcons", s.IsDisplayCategoryIcons);
  v.Bool("IsCreateSearchLinks", s.IsCreateSearchLinks);
}

// [HTMLExport] and [Export] after FieldCount and before the columns.
template <class V, class S>
void ExportKeys(V& v, S& s) {
  v.String("DbName", s.DbName);
  v.Bool("IsSetDate", s.IsSetDate);
  v.Bool("IsSetRowNumber", s.IsSetRowNumber);
  v.Bool("IsOpenInBrowserOnExport", s.IsOpenInBrowserOnExport);
  v.Bool("IsReplaceDebtorWithAvailable", s.IsReplaceDebtorWithAvailable);
  // ExportType and ExportData live in [Export]; the list then returns to [HTMLExport] for its last
  // two keys and for the field list that TExportX handles next.
  v.Section("Export");
  v.Int("ExportType", s.ExportType);
  v.Int("ExportData", s.ExportData);
  v.Section("HTMLExport");
  v.Bool("IsSetStatistics", s.IsSetStatistics);
  v.Bool("IsExportListWithFilmcards", s.IsExportListWithFilmcards);
}

template <class V, class S>
void ImageKeys(V& v, S& s) {
  v.Bool("IsResize", s.IsResize);
  v.Bool("IsResizeByWidth", s.IsResizeByWidth);
  v.Int("NewWidth", s.NewWidth);
  v.Int("NewHeight", s.NewHeight);
  // Thumbnail height is listed before width; Load and Save share that order.
  v.Int("ThumbnailHeight", s.ThumbnailHeight);
  v.Int("ThumbnailWidth", s.ThumbnailWidth);
}

template <class V, class S>
void RecordWindowKeys(V& v, S& s) {
  v.Bool("IsMaximized", s.IsMaximized);
  v.Int("WindowWidth", s.WindowWidth);
  v.Int("WindowHeight", s.WindowHeight);
  v.Int("ActivePageIndex", s.ActivePageIndex);
  v.Int("WindowXPos", s.WindowXPos);
  v.Int("WindowYPos", s.WindowYPos);
  v.Bool("IsUseStandardEditPanelsView", s.IsUseStandardEditPanelsView);
  v.String("DefGroup", s.DefGroup);
  v.String("DefLang", s.DefLang);
  v.String("DefMedium", s.DefMedium);
  v.String("DefQuality", s.DefQuality);
  v.Bool("IsCompareLangAndAudioTracks", s.IsCompareLangAndAudioTracks);
  // Both panel ratios in this list go through Ratio and are held to 0..1 on read.
  v.Ratio("pnlEditWidthRatio", s.pnlEditWidthRatio);
  v.Bool("IsShowImagesResolution", s.IsShowImagesResolution);
  v.Ratio("pnlImagesWidthRatio", s.pnlImagesWidthRatio);
  v.Bool("IsExpandNamePanel", s.IsExpandNamePanel);
  v.Bool("IsExpandGenrePanel", s.IsExpandGenrePanel);
  v.Bool("IsExpandOrigPanel", s.IsExpandOrigPanel);
  v.Bool("IsExpandYearDatePanel", s.IsExpandYearDatePanel);
  v.Bool("IsExpandTimeSizePanel", s.IsExpandTimeSizePanel);
  v.Bool("IsExpandProducedByPanel", s.IsExpandProducedByPanel);
  v.Bool("IsExpandNumbersPanel", s.IsExpandNumbersPanel);
  v.Bool("IsExpandMediumGroupPanel", s.IsExpandMediumGroupPanel);
  v.Bool("IsExpandQualityRatingPanel", s.IsExpandQualityRatingPanel);
  v.Bool("IsExpandLangSubtitlesPanel", s.IsExpandLangSubtitlesPanel);
  v.Bool("IsExpandVideoPanel", s.IsExpandVideoPanel);
  v.Bool("IsExpandAudioPanel", s.IsExpandAudioPanel);
  v.Bool("IsExpandDebtorPanel", s.IsExpandDebtorPanel);
  v.Bool("IsExpandSerialPanel", s.IsExpandSerialPanel);
  v.Bool("IsExpandProducerPanel", s.IsExpandProducerPanel);
  v.Bool("IsExpandActorsPanel", s.IsExpandActorsPanel);
  v.Bool("IsExpandUserField1", s.IsExpandUserField1);
  v.Bool("IsExpandUserField2", s.IsExpandUserField2);
  v.Bool("IsExpandUserField3", s.IsExpandUserField3);
  v.Bool("IsExpandUserField4", s.IsExpandUserField4);
  v.Bool("IsExpandUserField5", s.IsExpandUserField5);
  v.Bool("IsExpandUserField6", s.IsExpandUserField6);
  v.Bool("IsExpandDatesPanel", s.IsExpandDatesPanel);
  v.Bool("IsCopyDebtorToAllRecsOfTheDisk", s.IsCopyDebtorToAllRecsOfTheDisk);
  v.Bool("IsCopyMediumToAllRecsOfTheDisk", s.IsCopyMediumToAllRecsOfTheDisk);
  v.Bool("IsApplyChangesOnDBNavigate", s.IsApplyChangesOnDBNavigate);
  v.Bool("IsEgoistPanels", s.IsEgoistPanels);
  v.Bool("IsRememberLastGetFilmInfoDir", s.IsRememberLastGetFilmInfoDir);
  v.Bool("IsShowPanelUserField1", s.IsShowPanelUserField1);
  v.Bool("IsShowPanelUserField2", s.IsShowPanelUserField2);
  v.Bool("IsShowPanelUserField3", s.IsShowPanelUserField3);
  v.Bool("IsShowPanelUserField4", s.IsShowPanelUserField4);
  v.Bool("IsShowPanelUserField5", s.IsShowPanelUserField5);
  v.Bool("IsShowPanelUserField6", s.IsShowPanelUserField6);
  v.Bool("IsShowPanelDebtor", s.IsShowPanelDebtor);
  v.Bool("IsAutoAddFileUrlOnTechInfoExtraction", s.IsAutoAddFileUrlOnTechInfoExtraction);
  v.Int("FileUrlPosition", s.FileUrlPosition);
  v.String("FileUrlText", s.FileUrlText);
  v.Bool("IsCheckForDublicates", s.IsCheckForDublicates);
  v.Bool("IsGenerateValuesUserField1", s.IsGenerateValuesUserField1);
  v.Bool("IsGenerateValuesUserField2", s.IsGenerateValuesUserField2);
  v.Bool("IsGenerateValuesUserField3", s.IsGenerateValuesUserField3);
  v.Bool("IsGenerateValuesUserField4", s.IsGenerateValuesUserField4);
  v.Bool("IsGenerateValuesUserField5", s.IsGenerateValuesUserField5);
  v.Bool("IsGenerateValuesUserField6", s.IsGenerateValuesUserField6);
}

// [Update] without AutoCheckMode, which has a rule of its own.
template <class V, class S>
void UpdateKeys(V& v, S& s) {
  v.Bool("IsDisplayUpdateWindowOnUpdates", s.IsDisplayUpdateWindowOnUpdates);
  // LastUpdateDate has today's text as its default, set by TUpdateSett::Load just before this list
  // runs.
  v.String("LastUpdateDate", s.LastUpdateDate);
  v.Bool("IsAutoCheckUpdates", s.IsAutoCheckUpdates);
  v.Bool("IsDisplayRCVersions", s.IsDisplayRCVersions);
  v.Bool("IsDisplayBetaVersions", s.IsDisplayBetaVersions);
  v.Bool("IsDisplayAlphaVersions", s.IsDisplayAlphaVersions);
  v.Bool("IsDisplayNotCertifiedPlugins", s.IsDisplayNotCertifiedPlugins);
  v.String("ServerUrl", s.ServerUrl);
}

template <class V, class S>
void BackupKeys(V& v, S& s) {
  // OutputDir only takes an absolute path; NextUpdateDate is read as text and becomes a date only
  // in IsBackupDue.
  v.AbsolutePath("OutputDir", s.OutputDir);
  v.Bool("IsTestAfterZip", s.IsTestAfterZip);
  v.Bool("IsAutoCloseBackupWindow", s.IsAutoCloseBackupWindow);
  v.String("NextUpdateDate", s.NextUpdateDate);
  v.Bool("IsRemindAboutBackupOnExit", s.IsRemindAboutBackupOnExit);
  // ScheduleNextBackup clamps this interval to at least one day.
  v.Int("DaysInterval", s.DaysInterval);
  v.Bool("IsIgnoreImages", s.IsIgnoreImages);
  v.Bool("IsIgnoreDescriptions", s.IsIgnoreDescriptions);
}

template <class V, class S>
void ExtSelectionKeys(V& v, S& s) {
  v.Bool("IsUseAdvancedHighlight", s.IsUseAdvancedHighlight);
  v.Bool("IsFilterList", s.IsFilterList);
  v.Bool("IsCaseSencetiveExtSelectionList", s.IsCaseSencetiveExtSelectionList);
}

template <class V, class S>
void ImportKeys(V& v, S& s) {
  v.Bool("IsImportImages", s.IsImportImages);
  v.Bool("IsImportDescriptions", s.IsImportDescriptions);
  v.Bool("IsAddRecsToCat", s.IsAddRecsToCat);
}

template <class V, class S>
void CatWindowKeys(V& v, S& s) {
  v.Int("WindowWidth", s.WindowWidth);
  v.Int("WindowHeight", s.WindowHeight);
}

// One random bit, 0 or 1, from std::random_device; it picks which day parity IsUpdateCheckDay
// accepts.
int DrawAutoCheckMode() {
  std::random_device device;
  return static_cast<int>(device() & 1u);
}

// Turns a signed list index into a position and throws ERangeError naming the list and the index
// when the index is negative or not below size; index 5 in a list of 5 throws, which is why Insert
// passes size + 1 so it can append.
std::size_t CheckedIndex(int index, std::size_t size, const char* what) {
  if (index < 0 || static_cast<std::size_t>(index) >= size)
    throw ERangeError(std::string(what) + ": " + std::string("индекс вне списка"_w) + " (" + std::to_string(index) + ")");
  return static_cast<std::size_t>(index);
}

}  // namespace

// ------------------------------------------------------------------------------------------------ dates

TDate DateAfterDays(int days) {
  // Anything below one day would give no step at all or a date before today.
  const int step = std::clamp(days, 1, 32767);
  // Adds days on a calendar of 28-day months: each full 28 in day + step moves the month on, and
  // the remainder is the new day. For example, day 10 of month 11 plus 30 gives d = 40 and months
  // = 1, so index = 11, month becomes 12 and the day becomes 12; day 20 of month 12 plus 10 gives
  // index 12, which is month 1 of the next year, day 2.
  int year = 0, month = 0, day = 0;
  // When today cannot be decoded, 0 is returned instead of a date.
  if (!DecodeDate(Services().Today(), year, month, day)) return 0;
  int d = day + step;  // at most 32798: fits the 16-bit arithmetic of the rule
  const int months = d / 28;
  if (months > 0) {
    const int index = month - 1 + months;
    year += index / 12;
    month = index % 12 + 1;
    d %= 28;
    // A remainder of 0 is no day, so it becomes day 1: day 27 plus 1 reaches 28, one month on, day
    // 1; since d % 28 is at most 27, the day always exists in the target month.
    if (d == 0) d = 1;
  }
  return EncodeDate(year, month, d);
}

// The same date as text, the form that NextUpdateDate holds.
std::string DateTextAfterDays(int days) { return DateToDateText(DateAfterDays(days)); }

// ------------------------------------------------------------------------------------------------ paths

std::string HomeFolderText() {
  // Falls back to "/" when the stored form of the home folder does not read as an absolute path,
  // so callers always get one.
  std::string text = codepage::StoredPathText(GetHomeFolder());
  return IsAbsolutePathText(text) ? text : std::string("/");
}

bool IsAbsolutePathText(std::string_view text) {
  // The stored text is turned back into a path first; absolute means a leading '/', so "" and
  // "docs" both give false.
  const std::string path = codepage::PathOfStoredText(text).native();
  return !path.empty() && path.front() == '/';
}

// Widens a bare comma or semicolon to comma-space or semicolon-space; any other text, including ",
// " itself, is kept.
void NormalizeColumnSeparator(std::string& separator) {
  if (separator == ",")
    separator = ", ";
  else if (separator == ";")
    separator = "; ";
}

// --------------------------------------------------------------------------------------------- TColSetts

const std::string& TColSetts::Names(int index) const {
  // All accessors go through CheckedIndex, so a bad index throws ERangeError instead of reaching
  // past the list.
  return items_[CheckedIndex(index, items_.size(), "TColSetts")].first;
}

void TColSetts::SetName(int index, std::string name) {
  items_[CheckedIndex(index, items_.size(), "TColSetts")].first = std::move(name);
}

TColSett& TColSetts::Objects(int index) { return items_[CheckedIndex(index, items_.size(), "TColSetts")].second; }

const TColSett& TColSetts::Objects(int index) const {
  return items_[CheckedIndex(index, items_.size(), "TColSetts")].second;
}

// Appends and returns the new index, Count() - 1; names are not checked for duplicates.
int TColSetts::Add(std::string name, TColSett sett) {
  items_.emplace_back(std::move(name), std::move(sett));
  return Count() - 1;
}

void TColSetts::Insert(int index, std::string name, TColSett sett) {
  // at may equal the size, so Insert(Count(), ...) appends at the end.
  const std::size_t at = CheckedIndex(index, items_.size() + 1, "TColSetts");
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), {std::move(name), std::move(sett)});
}

void TColSetts::Delete(int index) {
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(CheckedIndex(index, items_.size(), "TColSetts")));
}

void TColSetts::Move(int from, int to) {
  // Both indexes are checked before the erase; inserting at t after the erase leaves the item at
  // position t, so A B C D with Move(0, 2) gives B C A D.
  const std::size_t f = CheckedIndex(from, items_.size(), "TColSetts");
  const std::size_t t = CheckedIndex(to, items_.size(), "TColSetts");
  auto item = std::move(items_[f]);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(f));
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(t), std::move(item));
}

// Returns the first name that codepage::SameText matches, or -1 when none does.
int TColSetts::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (codepage::SameText(items_[i].first, name)) return static_cast<int>(i);
  return -1;
}

TColSetts DefaultMainColumns() {
  TColSetts columns;
  // These columns are used when the file has no FieldCount; each one gets a default TColSett.
  for (const char* name : {"Label", "IsDescr", "ImageCount", "NFilm", "Name", "Genre"}) columns.Add(name);
  return columns;
}

// ---------------------------------------------------------------------------------------- TMinicardSetts

namespace {
// A field name and the font colour it starts with.
struct TMinicardDefault {
  std::string_view field;
  TColor colour;
};
// The fields in the order the constructor adds them, each with its starting colour;
// DefaultFontColor looks fields up here too.
constexpr TMinicardDefault kMinicardDefaults[] = {
    {"NFilm", 0x00F09872}, {"NDisc", 0x0001B845}, {"Name", clBlack},     {"OrigName", 0x00525252},
    {"Serial", 0x00999999}, {"Genre", 0x00DC7951}, {"Year", clGrayText}, {"Time", clGrayText},
    {"Rating", 0x000095FF}, {"Size", clGrayText},
};
}  // namespace

// Fills fields_ from kMinicardDefaults, so each default field has an entry before Load reads any
// colours.
TMinicardSetts::TMinicardSetts(TIniFile& iniFile) : IniFile(iniFile) {
  for (const TMinicardDefault& entry : kMinicardDefaults) AddField(entry.field);
}

void TMinicardSetts::AddField(std::string_view field) {
  // A field already held, as matched by codepage::SameText, is not added twice; a new field gets
  // its default colour, or clBlack when kMinicardDefaults does not list it.
  for (const auto& entry : fields_)
    if (codepage::SameText(entry.first, field)) return;
  fields_.emplace_back(std::string(field), DefaultFontColor(field));
}

// Unknown fields read as clBlack.
TColor TMinicardSetts::GetFontColor(std::string_view field) const {
  for (const auto& entry : fields_)
    if (codepage::SameText(entry.first, field)) return entry.second;
  return clBlack;
}

TColor TMinicardSetts::DefaultFontColor(std::string_view field) {
  for (const TMinicardDefault& entry : kMinicardDefaults)
    if (codepage::SameText(entry.field, field)) return entry.colour;
  return clBlack;
}

void TMinicardSetts::SetFontColor(std::string_view field, TColor colour) {
  // Only fields already in fields_ change; an unknown field is ignored, not added.
  for (auto& entry : fields_)
    if (codepage::SameText(entry.first, field)) entry.second = colour;
}

void TMinicardSetts::ResetFontColor(std::string_view field) { SetFontColor(field, DefaultFontColor(field)); }

void TMinicardSetts::Load(TLoadIssues& issues) {
  TKeyReader r(IniFile, "Minicard", issues);
  for (auto& [field, colour] : fields_) {
    // Each colour is reset before reading, so a key removed from the file brings back the default
    // instead of the colour left by an earlier Load.
    colour = DefaultFontColor(field);
    r.Color("FontColor_" + field, colour);
  }
  BottomPanelColor1 = kDefaultBottomPanelColor1;
  BottomPanelColor2 = kDefaultBottomPanelColor2;
  r.Color("MinicardBottomPanelColor1", BottomPanelColor1);
  r.Color("MinicardBottomPanelColor2", BottomPanelColor2);
}

void TMinicardSetts::Save() {
  TKeyWriter w(IniFile, "Minicard");
  // One FontColor_<field> key per held field, the same names that Load reads.
  for (const auto& [field, colour] : fields_) w.Color("FontColor_" + field, colour);
  w.Color("MinicardBottomPanelColor1", BottomPanelColor1);
  w.Color("MinicardBottomPanelColor2", BottomPanelColor2);
}

// --------------------------------------------------------------------------------------------- TMainSett

TMainSett::TMainSett(TIniFile& iniFile) : IniFile(iniFile), Minicard(iniFile) {}

void TMainSett::AddRecentDatabase(const std::string& path) {
  // Paths are compared as exact strings with std::find, unlike the codepage::SameText lookups
  // elsewhere in this file.
  auto it = std::find(LastLoadedDbs.begin(), LastLoadedDbs.end(), path);
  if (it == LastLoadedDbs.end()) {
    LastLoadedDbs.insert(LastLoadedDbs.begin(), path);
  } else {
    // rotate moves the found path to the front and shifts the paths before it back by one: with A
    // B C, adding C gives C A B.
    std::rotate(LastLoadedDbs.begin(), it, it + 1);
  }
  // A new entry can push the list past kMaxRecentDatabases; the oldest entries, at the end, are
  // dropped.
  if (LastLoadedDbs.size() > static_cast<std::size_t>(kMaxRecentDatabases)) LastLoadedDbs.resize(kMaxRecentDatabases);
}

void TMainSett::Load(TLoadIssues& issues) {
  const bool maximized = IsMaximized;  // the key's default is the value held
  // Every field of TMainSettValues is reset before reading, so keys absent from the file take
  // their defaults; IsMaximized alone is carried across the reset.
  static_cast<TMainSettValues&>(*this) = TMainSettValues{};
  IsMaximized = maximized;
  // Columns are rebuilt from the file; without this, a second Load would append to the old list.
  Columns.Clear();

  TKeyReader r(IniFile, "Main", issues);
  MainKeysBeforeColumns(r, *this);
  // Tree and card share the window width, so a sum above 1 is replaced by the pair 0.2 and 0.5;
  // 0.6 and 0.6, for example, become 0.2 and 0.5.
  if (pnlTreeWidthRation + pnlCardWidthRation > 1.0) {
    pnlTreeWidthRation = 0.2;
    pnlCardWidthRation = 0.5;
  }

  const TColSetts defaults = DefaultMainColumns();
  // The default count is the size of DefaultMainColumns, which applies when the file has no
  // FieldCount.
  const int fieldCount = r.Count("FieldCount", defaults.Count());
  for (int i = 0; i < fieldCount; ++i) {
    // A missing name falls back to the default column at the same index, and to "" past the end of
    // the default list; with no keys at all, the default names are read back.
    const std::string name = r.Ini().ReadString("Main", Key("Field", i, "_Name"), i < defaults.Count() ? defaults.Names(i) : "");
    TColSett column;
    // The keys of column i are read even when its name is empty, and such a column is then
    // skipped; Save numbers the kept columns from 0 again.
    ColumnKeys(r, i, column);
    NormalizeColumnSeparator(column.Separator);
    if (!name.empty()) Columns.Add(name, std::move(column));
  }

  MainKeysAfterColumns(r, *this);
  // A missing LastLoadedDBsCount reads as -1, which Count turns into 0; the result is also held to
  // kMaxRecentDatabases.
  const int recentCount = std::min(r.Count("LastLoadedDBsCount", -1), kMaxRecentDatabases);
  for (int i = 0; i < recentCount; ++i) LastLoadedDbs.push_back(r.Ini().ReadString("Main", Key("LastLoadedDb", i), ""));
  MainKeysAfterRecent(r, *this);
  // Minicard shares the file and reads its own [Minicard] section into the same issue list.
  Minicard.Load(issues);
}

void TMainSett::Save() {
  TKeyWriter w(IniFile, "Main");
  MainKeysBeforeColumns(w, *this);
  // FieldCount is written from the columns held, so it matches the Field<i>_ keys that follow.
  w.Int("FieldCount", Columns.Count());
  for (int i = 0; i < Columns.Count(); ++i) {
    w.String(Key("Field", i, "_Name"), Columns.Names(i));
    ColumnKeys(w, i, Columns.Objects(i));
  }
  MainKeysAfterColumns(w, *this);
  w.Int("LastLoadedDBsCount", static_cast<int>(LastLoadedDbs.size()));
  for (std::size_t i = 0; i < LastLoadedDbs.size(); ++i) w.String(Key("LastLoadedDb", static_cast<int>(i)), LastLoadedDbs[i]);
  MainKeysAfterRecent(w, *this);
  Minicard.Save();
}

// ---------------------------------------------------------------------------------- the plain sections

void TWebSett::Load(TLoadIssues& issues) {
  // Each plain section resets its values to the defaults of its values type, then reads its key
  // list; Save walks the same list with a writer.
  static_cast<TWebSettValues&>(*this) = TWebSettValues{};
  TKeyReader r(IniFile, "WebSearch", issues);
  WebSearchKeys(r, *this);
}

void TWebSett::Save() {
  TKeyWriter w(IniFile, "WebSearch");
  WebSearchKeys(w, *this);
}

void TAutoSett::Load(TLoadIssues& issues) {
  static_cast<TAutoSettValues&>(*this) = TAutoSettValues{};
  TKeyReader r(IniFile, "Auto", issues);
  AutoKeys(r, *this);
}

void TAutoSett::Save() {
  TKeyWriter w(IniFile, "Auto");
  AutoKeys(w, *this);
}

void TImageSett::Load(TLoadIssues& issues) {
  static_cast<TImageSettValues&>(*this) = TImageSettValues{};
  TKeyReader r(IniFile, "Image", issues);
  ImageKeys(r, *this);
}

void TImageSett::Save() {
  TKeyWriter w(IniFile, "Image");
  ImageKeys(w, *this);
}

void TExtSelectionSett::Load(TLoadIssues& issues) {
  static_cast<TExtSelectionSettValues&>(*this) = TExtSelectionSettValues{};
  TKeyReader r(IniFile, "ExtSelectionWindow", issues);
  ExtSelectionKeys(r, *this);
}

void TExtSelectionSett::Save() {
  TKeyWriter w(IniFile, "ExtSelectionWindow");
  ExtSelectionKeys(w, *this);
}

void TImageViewer::Load(TLoadIssues& issues) {
  static_cast<TImageViewerValues&>(*this) = TImageViewerValues{};
  TKeyReader r(IniFile, "ImageViewer", issues);
  // The only key here; reading it through Color means an unparseable value is noted.
  r.Color("BackgroundColor", BackgroundColor);
}

void TImageViewer::Save() {
  TKeyWriter w(IniFile, "ImageViewer");
  w.Color("BackgroundColor", BackgroundColor);
}

void TImportSett::Load(TLoadIssues& issues) {
  static_cast<TImportSettValues&>(*this) = TImportSettValues{};
  TKeyReader r(IniFile, "ImportX", issues);
  ImportKeys(r, *this);
}

void TImportSett::Save() {
  TKeyWriter w(IniFile, "ImportX");
  ImportKeys(w, *this);
}

void TCatWindow::Load(TLoadIssues& issues) {
  static_cast<TCatWindowValues&>(*this) = TCatWindowValues{};
  TKeyReader r(IniFile, "CatWindow", issues);
  CatWindowKeys(r, *this);
}

void TCatWindow::Save() {
  TKeyWriter w(IniFile, "CatWindow");
  CatWindowKeys(w, *this);
}

// --------------------------------------------------------------------------------------------- TInetSett

std::string TInetSettValues::GetProxyAddress() const {
  // Returns empty when the proxy is off or the server name is blank after Trim; otherwise
  // "name:port", so "proxy" and 3128 give "proxy:3128", using the untrimmed name.
  if (!IsUseProxy || Trim(ProxyServerName).empty()) return {};
  return ProxyServerName + ":" + std::to_string(ProxyPortNumber);
}

// ProxyPassword holds the scrambled text that goes to the file; these two methods convert at that
// boundary.
std::string TInetSett::GetProxyPassword() const { return UnscrambleText(ProxyPassword); }

void TInetSett::SetProxyPassword(std::string_view plain) { ProxyPassword = ScrambleText(plain); }

void TInetSett::Load(TLoadIssues& issues) {
  static_cast<TInetSettValues&>(*this) = TInetSettValues{};
  TKeyReader r(IniFile, "Inet", issues);
  InetKeys(r, *this);
}

void TInetSett::Save() {
  TKeyWriter w(IniFile, "Inet");
  InetKeys(w, *this);
}

// ----------------------------------------------------------------------------------------- TFilmCardSett

TFilmCardSett::TFilmCardSett(TIniFile& iniFile, std::filesystem::path filmCardsFolder)
    : IniFile(iniFile), filmCardsFolder_(std::move(filmCardsFolder)) {}

std::filesystem::path TFilmCardSett::ThemeTemplatePath() const {
  // Each theme is a folder under the film-card folder: <folder>/<ThemeName in
  // UTF-8>/FilmCard.html.
  return filmCardsFolder_ / codepage::ToUtf8(ThemeName) / "FilmCard.html";
}

bool TFilmCardSett::ThemeExists() const {
  // The error_code form makes a missing or unreachable file read as false instead of throwing; an
  // empty ThemeName is never a theme.
  std::error_code ec;
  return !ThemeName.empty() && std::filesystem::is_regular_file(ThemeTemplatePath(), ec);
}

void TFilmCardSett::LoadThemeTemplate() {
  // Cleared first, so a theme without a file leaves an empty template.
  ThemeTemplate.clear();
  if (!ThemeExists()) return;
  const std::filesystem::path path = ThemeTemplatePath();
  std::string bytes;
  try {
    bytes = ReadWholeFile(path);
  } catch (const EInOutError&) {
    // Only EInOutError from the read is turned into an Exception naming the file;
    // TFilmCardSett::Load catches that Exception.
    throw Exception(std::string("Не удалось загрузить тему карты фильма из файла "_w) + codepage::PathText(path));
  }
  // The template as lines, each ended by CR LF whatever the file used.
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    // Splits at each CR, LF or CR LF: "a\nb\r\nc" becomes "a\r\nb\r\nc\r\n"; a final line end adds
    // no empty line, "\r\r" counts as two line ends, and an empty file gives an empty template.
    std::size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = bytes.size();
    ThemeTemplate.append(bytes, pos, end - pos).append("\r\n");
    pos = end;
    if (pos < bytes.size()) pos += (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n') ? 2 : 1;
  }
}

void TFilmCardSett::Load(TLoadIssues& issues) {
  static_cast<TFilmCardSettValues&>(*this) = TFilmCardSettValues{};
  TKeyReader r(IniFile, "FilmCard", issues);
  // ThemeName must be a bare name because it becomes one folder level of a path under the
  // film-card folder.
  r.BareName("ThemeName", ThemeName);
  r.Bool("IsUseFilmCardThemes", IsUseFilmCardThemes);
  // The switch is turned off when no template file exists for the chosen theme.
  if (IsUseFilmCardThemes && ThemeExists()) {
    try {
      LoadThemeTemplate();
    } catch (const Exception& e) {
      // The switch stays on, so a file that is unreadable for a while does not lose the choice.
      issues.push_back(e.Message());
    }
  } else {
    IsUseFilmCardThemes = false;
  }
  FilmCardKeysBeforePhrases(r, *this);
  // HighlightCount defaults to 0; phrases that are blank after Trim are skipped, and the kept ones
  // are stored untrimmed.
  const int count = r.Count("HighlightCount", 0);
  for (int i = 0; i < count; ++i) {
    std::string phrase = IniFile.ReadString("FilmCard", Key("HighLightedItem", i), "");
    if (!Trim(phrase).empty()) HighLightedItems.push_back(std::move(phrase));
  }
  FilmCardKeysAfterPhrases(r, *this);
}

void TFilmCardSett::Save() {
  TKeyWriter w(IniFile, "FilmCard");
  // Keys are written in Load's order: theme, switch, the first key list, the phrases, then the
  // rest.
  w.BareName("ThemeName", ThemeName);
  w.Bool("IsUseFilmCardThemes", IsUseFilmCardThemes);
  FilmCardKeysBeforePhrases(w, *this);
  // Phrases are numbered from 0 again, so the HighLightedItem<i> keys have no gaps.
  w.Int("HighlightCount", static_cast<int>(HighLightedItems.size()));
  for (std::size_t i = 0; i < HighLightedItems.size(); ++i)
    w.String(Key("HighLightedItem", static_cast<int>(i)), HighLightedItems[i]);
  FilmCardKeysAfterPhrases(w, *this);
}

// ------------------------------------------------------------------------------------------ [HTMLExport]

const std::string& TExportFieldsSett::Names(int index) const {
  return items_[CheckedIndex(index, items_.size(), "TExportFieldsSett")].first;
}

int TExportFieldsSett::AddField(std::string name) {
  // Each new field starts with an empty TExportFieldSett; the returned index is where it went,
  // which TExportX::Load passes on to SetFieldText.
  items_.emplace_back(std::move(name), TExportFieldSett{});
  return Count() - 1;
}

void TExportFieldsSett::Delete(int index) {
  items_.erase(items_.begin() +
               static_cast<std::ptrdiff_t>(CheckedIndex(index, items_.size(), "TExportFieldsSett")));
}

std::string TExportFieldsSett::GetFieldText(int index) const {
  return items_[CheckedIndex(index, items_.size(), "TExportFieldsSett")].second.Text;
}

void TExportFieldsSett::SetFieldText(int index, std::string text) {
  items_[CheckedIndex(index, items_.size(), "TExportFieldsSett")].second.Text = std::move(text);
}

void TExportX::Load(TLoadIssues& issues) {
  static_cast<TExportXValues&>(*this) = TExportXValues{};
  TKeyReader r(IniFile, "HTMLExport", issues);
  // FieldCount is read before ExportKeys because Save writes it there; the numbered fields
  // themselves come after.
  r.AbsolutePath("ExportFileName", ExportFileName);
  const int count = r.Count("FieldCount", 0);
  ExportKeys(r, *this);
  for (int i = 0; i < count; ++i) {
    // Both keys are read for every index, and a name that is blank after Trim drops the pair.
    const std::string name = IniFile.ReadString("HTMLExport", Key("FieldName", i), "");
    const std::string text = IniFile.ReadString("HTMLExport", Key("FieldText", i), "");
    if (Trim(name).empty()) continue;
    Fields.SetFieldText(Fields.AddField(name), text);
  }
}

void TExportX::Save() {
  TKeyWriter w(IniFile, "HTMLExport");
  w.AbsolutePath("ExportFileName", ExportFileName);
  // The count is taken from the fields held, so it always matches the FieldName<i>/FieldText<i>
  // pairs written below.
  w.Int("FieldCount", Fields.Count());
  ExportKeys(w, *this);
  for (int i = 0; i < Fields.Count(); ++i) {
    w.String(Key("FieldName", i), Fields.Names(i));
    w.String(Key("FieldText", i), Fields.GetFieldText(i));
  }
}

// -------------------------------------------------------------------------------------- [RecordWindow]

void TSeparators::AddField(std::string_view field) {
  // A field is added once, with an empty separator; SetSeparator then gives it one.
  if (!HasField(field)) items_.emplace_back(std::string(field), std::string());
}

std::string TSeparators::GetSeparator(std::string_view field) const {
  // An unknown field gives an empty separator.
  for (const auto& [name, separator] : items_)
    if (codepage::SameText(name, field)) return separator;
  return {};
}

bool TSeparators::HasField(std::string_view field) const {
  return std::any_of(items_.begin(), items_.end(), [&](const auto& item) { return codepage::SameText(item.first, field); });
}

void TSeparators::SetSeparator(std::string_view field, std::string_view separator) {
  const auto it = std::find_if(items_.begin(), items_.end(),
                               [&](const auto& item) { return codepage::SameText(item.first, field); });
  // Only fields already listed change; an empty separator removes the field, after which HasField
  // is false and Save writes no key for it.
  if (it == items_.end()) return;
  if (separator.empty())
    items_.erase(it);
  else
    it->second = std::string(separator);
}

const std::vector<std::string>& TRecordWindowSett::SeparatorFields() {
  // The fields that take a separator, in the order Load and Save walk them and DefaultSeparators
  // fills them.
  static const std::vector<std::string> fields = {"Genre",      "Subtitles",  "Lang",       "Actors",
                                                  "ProducedBy", "Producer",   "UserField1", "UserField2",
                                                  "UserField3", "UserField4", "UserField5", "UserField6"};
  return fields;
}

TSeparators DefaultSeparators() {
  TSeparators separators;
  for (const std::string& field : TRecordWindowSett::SeparatorFields()) {
    separators.AddField(field);
    separators.SetSeparator(field, ", ");
  }
  return separators;
}

void TRecordWindowSett::NormalizeSeparator(std::string& separator) {
  // Widens a bare "," or ";" first, then drops one pair of enclosing double quotes: "\" - \""
  // becomes " - ", while "\",\"" ends as "," because the widening ran before the quotes came off,
  // and "\"\"" ends empty.
  NormalizeColumnSeparator(separator);
  if (separator.size() > 1 && separator.front() == '"' && separator.back() == '"')
    separator = separator.substr(1, separator.size() - 2);
}

TRecordWindowSett::TRecordWindowSett(TIniFile& iniFile) : IniFile(iniFile) {}

void TRecordWindowSett::Load(TLoadIssues& issues) {
  static_cast<TRecordWindowSettValues&>(*this) = TRecordWindowSettValues{};
  TKeyReader r(IniFile, "RecordWindow", issues);
  RecordWindowKeys(r, *this);
  for (const std::string& field : SeparatorFields()) {
    // ", " is the default; SetSeparator only fills fields that Separators already holds, and a
    // value that ends up empty removes that field.
    std::string separator = IniFile.ReadString("RecordWindow", field + "Separator", ", ");
    NormalizeSeparator(separator);
    Separators.SetSeparator(field, separator);
  }
}

void TRecordWindowSett::Save() {
  TKeyWriter w(IniFile, "RecordWindow");
  RecordWindowKeys(w, *this);
  for (const std::string& field : SeparatorFields())
    if (Separators.HasField(field))
      IniFile.WriteQuotedString("RecordWindow", field + "Separator", Separators.GetSeparator(field));
}

// ------------------------------------------------------------------------------------------- [Update]

TUpdateSett::TUpdateSett(TIniFile& iniFile) : IniFile(iniFile) {
  // A fresh object holds today's date and a newly drawn mode until Load reads the file.
  LastUpdateDate = TodayDateText();
  AutoCheckMode = DrawAutoCheckMode();
}

bool TUpdateSett::IsUpdateCheckDay() const {
  int year = 0, month = 0, day = 0;
  // Checks fall on days whose number has the parity held in AutoCheckMode: with mode 1, day 15
  // gives 15 % 2 == 1, so true.
  DecodeDate(Services().Today(), year, month, day);
  return day % 2 == AutoCheckMode;
}

void TUpdateSett::Load(TLoadIssues& issues) {
  const int mode = AutoCheckMode;  // drawn once per installation, kept when the key is missing
  static_cast<TUpdateSettValues&>(*this) = TUpdateSettValues{};
  // LastUpdateDate takes today's text again after the reset, as the default for its key.
  LastUpdateDate = TodayDateText();
  TKeyReader r(IniFile, "Update", issues);
  UpdateKeys(r, *this);
  // The held mode is the default, so a file without the key keeps the drawn mode, and Save then
  // stores it.
  AutoCheckMode = IniFile.ReadInteger("Update", "AutoCheckMode", mode);
  // Only 0 and 1 are parities; anything else would switch the automatic check off for good.
  if (AutoCheckMode != 0 && AutoCheckMode != 1) AutoCheckMode = mode;
}

void TUpdateSett::Save() {
  TKeyWriter w(IniFile, "Update");
  UpdateKeys(w, *this);
  // AutoCheckMode is written after the key list, where Load reads it.
  w.Int("AutoCheckMode", AutoCheckMode);
}

// ------------------------------------------------------------------------------------------- [BackUp]

TBackupSett::TBackupSett(TIniFile& iniFile) : IniFile(iniFile) { NextUpdateDate = TodayDateText(); }

// DateTextAfterDays clamps DaysInterval to 1..32767, so even 0 or a negative interval moves the
// date forward.
void TBackupSett::ScheduleNextBackup() { NextUpdateDate = DateTextAfterDays(DaysInterval); }

// The backup is due when the stored date, turned back by DateTextToDate, is today or earlier.
bool TBackupSett::IsBackupDue() const { return DateTextToDate(NextUpdateDate) <= Services().Today(); }

void TBackupSett::Load(TLoadIssues& issues) {
  static_cast<TBackupSettValues&>(*this) = TBackupSettValues{};
  // Today is the default, so a file without NextUpdateDate makes the backup due at once.
  NextUpdateDate = TodayDateText();
  TKeyReader r(IniFile, "BackUp", issues);
  BackupKeys(r, *this);
}

void TBackupSett::Save() {
  TKeyWriter w(IniFile, "BackUp");
  BackupKeys(w, *this);
}

// ------------------------------------------------------------------------------------------- [Search]

void TSearchSett::Load(TLoadIssues& issues) {
  SearchFields.clear();
  TKeyReader r(IniFile, "Search", issues);
  // A missing count reads as -1, which Count turns into 0.
  const int count = r.Count("SearchFieldCount", -1);
  for (int i = 0; i < count; ++i) {
    const std::string name = IniFile.ReadString("Search", Key("SearchField", i, "_Name"), "");
    if (name.empty()) continue;
    // Names are compared with codepage::SameText, so only the first spelling of a repeated name is
    // kept.
    const bool held = std::any_of(SearchFields.begin(), SearchFields.end(),
                                  [&](const std::string& field) { return codepage::SameText(field, name); });
    if (!held) SearchFields.push_back(name);
  }
  // The list is never left empty: "Name" is added when nothing usable was read.
  if (SearchFields.empty()) SearchFields.push_back("Name");
}

void TSearchSett::Save() {
  // Writes straight through IniFile; TSettings::Save catches and logs failures from this section.
  IniFile.WriteInteger("Search", "SearchFieldCount", static_cast<int>(SearchFields.size()));
  for (std::size_t i = 0; i < SearchFields.size(); ++i)
    IniFile.WriteString("Search", Key("SearchField", static_cast<int>(i), "_Name"), SearchFields[i]);
}

// ------------------------------------------------------------------------------------------- TSettings

std::string TSettings::LoadFailureText(const TLoadIssues& Issues) {
  // A file of many bad lines is told by its first ones: the message must fit on the screen.
  constexpr std::size_t kShown = 10;
  std::string text("Ошибка загрузки настроек приложения."_w);
  // With 13 issues, the text shows the header, the first 10 lines and then "... и ещё 3".
  for (std::size_t i = 0; i < Issues.size() && i < kShown; ++i) text += "\r\n" + Issues[i];
  if (Issues.size() > kShown)
    text += std::string("\r\n... и ещё "_w) + std::to_string(Issues.size() - kShown);
  return text;
}

// IniFile is built with TDeferred, and every section object keeps a reference to it; FilmCard also
// gets the FilmCards folder next to the settings file.
TSettings::TSettings(const std::filesystem::path& programFolder)
    : IniFile(programFolder / std::string(kFileName), TIniFile::TDeferred{}),
      Main(IniFile),
      WebSearch(IniFile),
      Auto(IniFile),
      Tree(IniFile),
      Inet(IniFile),
      Update(IniFile),
      FilmCard(IniFile, programFolder / "FilmCards"),
      Export(IniFile),
      Import(IniFile),
      Image(IniFile),
      RecordWindow(IniFile),
      Backup(IniFile),
      ExtSelection(IniFile),
      ImageViewer(IniFile),
      CatWindow(IniFile),
      Search(IniFile) {
  IniFile.SetOwnerOnly(true);  // it holds the proxy password
}

void TSettings::Load() {
  // Issues from an earlier Load are dropped, so only this one counts.
  loadIssues_.clear();
  try {
    IniFile.Reload();
  } catch (const Exception& e) {
    // A file that cannot be reloaded is noted, and the sections still run, taking their defaults
    // where keys are missing.
    loadIssues_.push_back(e.Message());
  }
  // A line the reader could not take (a damaged header, bytes that are no text) would lose the keys
  // under it quietly; the file counts as failed, so that it is kept before the first save.
  if (const int line = IniFile.FirstDamagedLine(); line > 0)
    loadIssues_.push_back(std::string(kFileName) + std::string(": строка "_w) + std::to_string(line) +
                          std::string(" не прочитана"_w));
  // A file in UTF-8 is written back in Windows-1251: a letter the code page lacks would be lost unseen, so
  // the file counts as failed and is kept before the first save.
  if (const int line = IniFile.FirstLossyLine(); line > 0)
    loadIssues_.push_back(std::string(kFileName) + std::string(": файл в UTF-8, строка "_w) + std::to_string(line) +
                          std::string(" содержит буквы, которых нет в кодировке Windows-1251"_w));

  // The two [Common] keys are read straight from the file with plain defaults.
  IsLoadDefaultDB = IniFile.ReadBool("Common", "IsLoadDefaultDB", false);
  DefaultDBPath = IniFile.ReadString("Common", "DefaultDBPath", "");

  // One section that fails in an unforeseen way does not stop the others.
  const auto section = [this](std::string_view name, auto&& load) {
    try {
      // Each section writes its own notes into loadIssues_; an exception adds "[Section] message",
      // and the next section still runs.
      load(loadIssues_);
    } catch (const std::exception& e) {
      loadIssues_.push_back("[" + std::string(name) + "] " + e.what());
    }
  };
  section("WebSearch", [this](TLoadIssues& i) { WebSearch.Load(i); });
  section("Main", [this](TLoadIssues& i) { Main.Load(i); });
  section("Auto", [this](TLoadIssues& i) { Auto.Load(i); });
  section("Tree", [this](TLoadIssues& i) { Tree.Load(i); });
  section("Inet", [this](TLoadIssues& i) { Inet.Load(i); });
  section("FilmCard", [this](TLoadIssues& i) { FilmCard.Load(i); });
  section("HTMLExport", [this](TLoadIssues& i) { Export.Load(i); });
  section("Image", [this](TLoadIssues& i) { Image.Load(i); });
  section("RecordWindow", [this](TLoadIssues& i) { RecordWindow.Load(i); });
  section("Update", [this](TLoadIssues& i) { Update.Load(i); });
  section("BackUp", [this](TLoadIssues& i) { Backup.Load(i); });
  section("ExtSelectionWindow", [this](TLoadIssues& i) { ExtSelection.Load(i); });
  section("ImageViewer", [this](TLoadIssues& i) { ImageViewer.Load(i); });
  section("ImportX", [this](TLoadIssues& i) { Import.Load(i); });
  section("CatWindow", [this](TLoadIssues& i) { CatWindow.Load(i); });
  section("Search", [this](TLoadIssues& i) { Search.Load(i); });
  // Plug-ins are loaded only when a loader callback is set.
  if (LoadWebPlugins) section("WebPlugins", [this](TLoadIssues&) { LoadWebPlugins(IniFile); });

  // The throw comes after every section has loaded, so the object holds every value it could read;
  // loadFailed_ is what makes Save keep the old file.
  loadFailed_ = !loadIssues_.empty();
  // The message lists at most the first ten issues, as built by LoadFailureText.
  if (loadFailed_) throw Exception(LoadFailureText(loadIssues_));
}

bool TSettings::Save(std::string* error) {
  try {
    // The file that failed to load is kept once, before anything replaces it.
    std::error_code ec;
    // backupKept_ limits this to one copy per TSettings object, however many saves follow a failed
    // load.
    if (loadFailed_ && !backupKept_ && std::filesystem::exists(FileName(), ec)) {
      // The flag is set only after KeepBackupCopy returns, so if the copy throws, nothing is
      // written and the next save tries the copy again.
      KeepBackupCopy(FileName(), true);
      backupKept_ = true;
    }

    // Without the plug-in manager its section is carried over as it was read.
    std::vector<std::pair<std::string, std::string>> plugins;
    // Plug-in keys are read before Clear, which would drop them.
    if (!SaveWebPlugins)
      for (const std::string& key : IniFile.ReadSection("WebPlugins"))
        plugins.emplace_back(key, IniFile.ReadString("WebPlugins", key, ""));

    // The file holds exactly what is written now; keys of other versions vanish.
    IniFile.Clear();
    // Sections are written in the order Load reads them, beginning with [Common].
    IniFile.WriteBool("Common", "IsLoadDefaultDB", IsLoadDefaultDB);
    IniFile.WriteString("Common", "DefaultDBPath", DefaultDBPath);
    WebSearch.Save();
    Main.Save();
    Auto.Save();
    Tree.Save();
    Inet.Save();
    FilmCard.Save();
    Export.Save();
    Image.Save();
    RecordWindow.Save();
    Update.Save();
    Backup.Save();
    ExtSelection.Save();
    ImageViewer.Save();
    Import.Save();
    // These two sections never stop the rest of the file from being written.
    try {
      // A failure here or in Search is logged through LogFailure, and the rest of the file is
      // still written.
      CatWindow.Save();
    } catch (const std::exception&) {
      LogFailure("[CatWindow] not written", std::current_exception());
    }
    try {
      Search.Save();
    } catch (const std::exception&) {
      LogFailure("[Search] not written", std::current_exception());
    }
    if (SaveWebPlugins)
      SaveWebPlugins(IniFile);
    else
      for (const auto& [key, value] : plugins) IniFile.WriteString("WebPlugins", key, value);

    // Any other exception before this line skips UpdateFile and makes Save return false.
    IniFile.UpdateFile();
    return true;
  } catch (const std::exception&) {
    // error may be null; the caller then only gets false.
    if (error)
      *error = std::string("Возникли проблемы при сохранении настроек :(\n"
                           "Убедитесь, что у программы есть права на запись в собственный каталог."_w);
    return false;
  }
}

// ------------------------------------------------------------------------------------- TScopedSettings

TScopedSettings::TScopedSettings(const std::filesystem::path& programFolder) : previous_(std::move(Settings)) {
  Settings = std::make_unique<TSettings>(programFolder);
}

// Restores the previous object and destroys the scoped one; nested scopes unwind in reverse order.
TScopedSettings::~TScopedSettings() { Settings = std::move(previous_); }
