#pragma once
// Every user preference of the program, one section object per area, kept in Config.ini in the program
// folder. The one store of the run is the global Settings: created and loaded at start, edited in place,
// written to the file when the main window closes. Only the UI thread touches it.
//
// Every section holds its defaults from construction. A load reads every key it can: a value that is
// unreadable keeps that key's default and is reported, the rest is loaded as stored.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CalendarU.h"
#include "ColorTextU.h"
#include "IniFileU.h"

// Keys whose values could not be read during one load ("[Section] Key"), in the order met.
using TLoadIssues = std::vector<std::string>;

// The most entries any list in the file may claim (columns, export columns, phrases, search fields), so
// that a damaged count cannot make the load run for ever.
inline constexpr int kMaxSettingsListCount = 1024;
// Recent catalogues kept by the main window.
inline constexpr int kMaxRecentDatabases = 5;

// Today plus a number of days by the program's rough month rule: the day of the month advances by
// Days, every 28 days count as one month and the day wraps at 28, so the date is always valid. Days
// below 1 count as 1.
TDate DateAfterDays(int days);
std::string DateTextAfterDays(int days);

// Every path kept in the file (folders, catalogue files, last paths) is held in the form of
// codepage::StoredPathText, so one the code page cannot hold reads back the same.
// The folders the program offers first (the scan folder, the backup folder) start at the user's home
// folder, ending with "/".
std::string HomeFolderText();
// A stored folder or file path is used only when it is an absolute path of this system ("/...", in either
// form of codepage::StoredPathText); any other text (a drive letter such as "C:\", a relative name) counts
// as unset and leaves the default.
bool IsAbsolutePathText(std::string_view text);

// "," becomes ", " and ";" becomes "; "; any other text stays.
void NormalizeColumnSeparator(std::string& separator);

// ---------------------------------------------------------------------------------------------- [Main]

// One column of the main table.
struct TColSett {
  int Width = 50;
  int TextAlign = 0;  // 0 left, 1 centred, 2 right
  TColor EvenBG = clWhite;
  TColor OddBG = clWhite;
  TColor TextColor = clBlack;
  std::string Separator = ", ";

  bool operator==(const TColSett&) const = default;
};

// The main table's columns in display order: the database field name of each column and its settings.
// Indexes outside 0..Count()-1 raise ERangeError.
class TColSetts {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Names(int index) const;
  void SetName(int index, std::string name);
  TColSett& Objects(int index);
  const TColSett& Objects(int index) const;
  int Add(std::string name, TColSett sett = {});
  void Insert(int index, std::string name, TColSett sett = {});
  void Delete(int index);
  void Move(int from, int to);
  void Clear() { items_.clear(); }
  // Case-insensitive, -1 when absent.
  int IndexOf(std::string_view name) const;

  int GetWidth(int index) const { return Objects(index).Width; }
  int GetTextAlign(int index) const { return Objects(index).TextAlign; }
  TColor GetEvenBG(int index) const { return Objects(index).EvenBG; }
  TColor GetOddBG(int index) const { return Objects(index).OddBG; }
  TColor GetTextColor(int index) const { return Objects(index).TextColor; }
  void SetWidth(int index, int value) { Objects(index).Width = value; }
  void SetTextAlign(int index, int value) { Objects(index).TextAlign = value; }
  void SetEvenBG(int index, TColor value) { Objects(index).EvenBG = value; }
  void SetTextColor(int index, TColor value) { Objects(index).TextColor = value; }

  bool operator==(const TColSetts&) const = default;

 private:
  std::vector<std::pair<std::string, TColSett>> items_;
};

// [Minicard]: text colours of the fields on thumbnail cards and the bottom panel's gradient.
class TMinicardSetts {
 public:
  explicit TMinicardSetts(TIniFile& iniFile);
  TIniFile& IniFile;
  static constexpr TColor kDefaultBottomPanelColor1 = clWhite;
  static constexpr TColor kDefaultBottomPanelColor2 = 0xDFDFDF;
  TColor BottomPanelColor1 = kDefaultBottomPanelColor1;
  TColor BottomPanelColor2 = kDefaultBottomPanelColor2;

  // Adds a field with its default colour (black for a field without one); a field already held stays.
  void AddField(std::string_view field);
  int Count() const { return static_cast<int>(fields_.size()); }
  const std::string& Names(int index) const { return fields_.at(static_cast<std::size_t>(index)).first; }
  // Black (0) for a field not in the list.
  TColor GetFontColor(std::string_view field) const;
  static TColor DefaultFontColor(std::string_view field);
  // Ignored for a field not in the list.
  void SetFontColor(std::string_view field, TColor colour);
  void ResetFontColor(std::string_view field);

  void Load(TLoadIssues& issues);
  void Save();

  // Same fields, colours and bottom panel (the file object is not compared).
  bool operator==(const TMinicardSetts& other) const {
    return fields_ == other.fields_ && BottomPanelColor1 == other.BottomPanelColor1 &&
           BottomPanelColor2 == other.BottomPanelColor2;
  }

 private:
  std::vector<std::pair<std::string, TColor>> fields_;
};

// The columns of a store without Config.ini: Label, IsDescr, ImageCount, NFilm, Name, Genre.
TColSetts DefaultMainColumns();

struct TMainSettValues {
  int Width = 800;
  int Height = 600;
  int Top = 0;
  int Left = 0;
  bool IsMaximized = false;
  bool IsSaveWindowPosition = false;
  bool IsShowPnlTree = true;
  double pnlTreeWidthRation = 0.2;
  bool IsShowPnlCard = true;
  double pnlCardWidthRation = 0.5;   // stored in [FilmCard]
  double pnlCategHeightRatio = 0.5;  // stored in [FilmCard]
  std::string SortFieldName = "Name";
  std::string SortFieldNameOld = "NFilm";
  bool IsSortDirectionDown = true;
  int ActiveRecordKey = 0;
  int OddBGPercent = 0;
  int TableMode = 0;
  bool IsUseCatFilter = false;
  bool IsShowCatRecCount = false;
  bool IsDisplaySerialWithName = false;
  bool IsAutoFocus = false;
  int MainToolbarThemeIndex = 0;
  bool IsDisplayImageCount = false;
  bool IsSearchIfKeyPressedInTable = true;
  bool IsMoveCursorOnWheelScrolling = false;
  bool IsDisplayRecordsInCatTree = true;
  bool IsCatFilterByChildElements = true;
  bool IsShowMainMenu = true;
  int EventIndexOnEscKeyPressed = 1;
  bool IsShowTableHint = true;
  bool IsCloseSearchOnEsc = false;
  bool IsGradientSelectedRow = true;
  bool IsOptionalSelectedRowBG = false;
  bool IsOptionalSelectedRowText = false;
  TColor SelectedRowBG = clSilver;
  TColor SelectedRowText = clBlack;
  bool IsPrepareRecsNamesForOSOnCopy = true;
  bool IsGenerateNewFilmNumberOnRecordDublicate = true;
  bool IsTableDisplayRatingAsNumber = false;
  bool IsHighlightRecsFromCommonDisc = true;
  std::string HighlightCommonDiscFieldName = "NFilm";
  std::string DefaultDirForVideofilesFileDialog;  // absolute or empty (unset), a stored path
  TColSetts Columns = DefaultMainColumns();
  bool IsHighlightNotAvailableRecords = true;
  bool IsCheckDebtsOnLoad = false;
  // Most recent first, at most kMaxRecentDatabases, each as codepage::StoredPathText gives it.
  std::vector<std::string> LastLoadedDbs;
  std::string MainToolBarFileName;         // a bare skin name, empty for none
  bool IsDisplayEpisodesCountInSerialString = true;
  bool IsUseSkinsMainToolbar = false;
  std::string LastSelectedAddFilterField = "Name";
  std::string LastSelectedBatchEditField = "Name";

  bool operator==(const TMainSettValues&) const = default;
};

class TMainSett : public TMainSettValues {
 public:
  explicit TMainSett(TIniFile& iniFile);
  TIniFile& IniFile;
  TMinicardSetts Minicard;

  // Moves the path to the top of the recent list (adding it when absent) and keeps at most five.
  // Paths compare exactly: file names on Linux differ by letter case.
  void AddRecentDatabase(const std::string& path);

  void Load(TLoadIssues& issues);
  void Save();
};

// ----------------------------------------------------------------------------------------- [WebSearch]

struct TWebSettValues {
  int WindowXPos = -1;
  int WindowYPos = -1;
  int WindowWidth = 800;
  int WindowHeight = 600;
  bool IsSetFields = true;
  bool IsSetImage = true;
  bool IsDeleteOldImages = false;
  bool IsSkipImageSelection = false;
  bool IsDownloadImages = true;
  bool IsSetDescr = true;
  bool IsSetName = true;
  bool IsSetOrig = true;
  bool IsSetGenre = true;
  bool IsSetYear = true;
  bool IsSetTime = true;
  bool IsSetPremiere = true;
  bool IsSetActors = true;
  bool IsSetProducer = true;
  bool IsSetProducedBy = true;
  bool IsSetRating = false;
  bool IsSetImdbRating = false;
  bool IsFilterResultsByQuery = false;
  bool IsSetUserField = false;
  bool IsSetUserField1 = false;
  bool IsSetUserField2 = false;
  bool IsSetUserField3 = false;
  bool IsSetUserField4 = false;
  bool IsSetUserField5 = false;
  bool IsSetUserField6 = false;
  int SortIndex = 0;
  bool IsAppendDescription = false;
  bool IsCloseWindowOnApply = true;
  bool IsSelectAllImages = false;
  int DefaultPluginIndex = 0;
  bool IsSaveDefaultPluginIndex = false;
  bool IsAutoSearchOnRecordChange = false;
  bool IsDisplayPopupWindowOnImagesDownloadComplete = true;
  bool IsTimeredClickNextButton = false;

  bool operator==(const TWebSettValues&) const = default;
};

class TWebSett : public TWebSettValues {
 public:
  explicit TWebSett(TIniFile& iniFile) : IniFile(iniFile) {}
  TIniFile& IniFile;
  void Load(TLoadIssues& issues);
  void Save();
};

// ---------------------------------------------------------------------------------------------- [Auto]

struct TAutoSettValues {
  int WindowXPos = -1;
  int WindowYPos = -1;
  bool IsIdentifyDescr = true;
  bool IsDescrNameEqualToFilmName = false;
  bool IsIdentifyImages = true;
  bool IsUseFilter = true;
  std::string FilterString = ".avi;.mpg;.mkv;.mpg;.mpeg;.wmv";
  bool IsGetOrigName = false;
  bool IsGetQual = false;
  bool IsGetAviInfo = true;
  bool IsUseMediaInfo = true;
  bool IsReplaceFileNames = false;
  bool IsGroupFilesInDir = false;
  bool IsCheckDublicateRecords = false;
  bool IsMaximized = false;
  bool IsShowOptionsPanel = true;
  bool IsAddFileUrlToDescription = false;
  bool IsGetValuesFromDescription = true;
  int WindowWidth = 800;
  int WindowHeight = 600;
  double pnlCardWidthRatio = 0.5;
  std::string DefMediumVal;
  std::string DefQualityVal;
  std::string DefGroupVal;
  std::string DefUserField1Val;
  std::string DefUserField2Val;
  std::string DefUserField3Val;
  std::string DefUserField4Val;
  std::string DefUserField5Val;
  std::string DefUserField6Val;
  int DefNDiskVal = 0;
  bool IsDeleteDescrFromBeginingToWord = false;
  std::string DescrWordToDeleteTo = "Description:";
  bool IsGetYear = false;
  bool IsAddRecordsToCurrentCategory = false;
  std::string LastSelectedPath = HomeFolderText();  // an absolute folder, a stored path
  bool IsSkipFilesWithSize = false;
  int MinFileSize = 5;
  bool IsAutoGenerateUniqueNDisk = true;

  bool operator==(const TAutoSettValues&) const = default;
};

class TAutoSett : public TAutoSettValues {
 public:
  explicit TAutoSett(TIniFile& iniFile) : IniFile(iniFile) {}
  TIniFile& IniFile;
  void Load(TLoadIssues& issues);
  void Save();
};

// The category and filter trees keep nothing in the file.
class TTreeSett {
 public:
  explicit TTreeSett(TIniFile& iniFile) : IniFile(iniFile) {}
  TIniFile& IniFile;
  void Load(TLoadIssues&) {}
  void Save() {}
};

// ---------------------------------------------------------------------------------------------- [Inet]

struct TInetSettValues {
  bool IsUseProxy = false;
  std::string ProxyServerName;
  int ProxyPortNumber = 0;
  std::string ProxyUserName;
  std::string ProxyPassword;  // scrambled, in memory and in the file; never logged or shown

  // "host:port" when the proxy is on and the host is not blank; else empty.
  std::string GetProxyAddress() const;

  bool operator==(const TInetSettValues&) const = default;
};

class TInetSett : public TInetSettValues {
 public:
  explicit TInetSett(TIniFile& iniFile) : IniFile(iniFile) {}
  TIniFile& IniFile;

  // The plain password, for the request only.
  std::string GetProxyPassword() const;
  // Stores the scrambled form of what the user typed.
  void SetProxyPassword(std::string_view plain);

  void Load(TLoadIssues& issues);
  void Save();
};

// ------------------------------------------------------------------------------------------ [FilmCard]

// The person search of an outside film site; "%PERSONNAME%" stands for the name.
inline const std::string kDefaultPersonSearchString =
    "https://www.kinoatlas.example/index.php?level=7&from=forma&result=adv&m_act%5Bfrom%5D=forma"
    "&m_act%5Bwhat%5D=actor&m_act%5Bfind%5D=%PERSONNAME%";

struct TFilmCardSettValues {
  std::string ThemeName = "Kadrolix Classic Blue v.6";  // a bare folder name under FilmCards
  bool IsUseFilmCardThemes = false;
  int CoverWidthRatio = 30;
  bool IsDisplayEmptyFields = false;
  int ImagesPerRow = 4;
  bool IsUseThumbnailsInFilmCard = true;
  std::vector<std::string> HighLightedItems;
  bool IsTransformPeopleToUrls = true;
  std::string PersonSearchString = kDefaultPersonSearchString;
  bool IsDisplayRatingAsText = false;
  bool IsLimitImageCount = true;
  int LimitImageCount = 4;
  bool IsDisplayCategoryIcons = true;
  bool IsCreateSearchLinks = true;
  std::string ThemeTemplate;  // the loaded FilmCard.html, lines joined with CR LF; not stored

  bool operator==(const TFilmCardSettValues&) const = default;
};

class TFilmCardSett : public TFilmCardSettValues {
 public:
  // Theme folders are looked up under filmCardsFolder (the program's FilmCards folder).
  TFilmCardSett(TIniFile& iniFile, std::filesystem::path filmCardsFolder);
  TIniFile& IniFile;

  const std::filesystem::path& FilmCardsFolder() const { return filmCardsFolder_; }
  std::filesystem::path ThemeTemplatePath() const;
  bool ThemeExists() const;
  // Empties ThemeTemplate and reads the theme's FilmCard.html into it when the theme exists; Exception
  // "Не удалось загрузить тему карты фильма из файла %s" when it exists but cannot be read.
  void LoadThemeTemplate();

  void Load(TLoadIssues& issues);
  void Save();

 private:
  std::filesystem::path filmCardsFolder_;
};

// ---------------------------------------------------------------------------- [HTMLExport] and [Export]

struct TExportFieldSett {
  std::string Text;  // column heading
  bool operator==(const TExportFieldSett&) const = default;
};

// The columns of the HTML list: field name and heading. Indexes outside the list raise ERangeError.
class TExportFieldsSett {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Names(int index) const;
  int AddField(std::string name);
  void ClearFields() { items_.clear(); }
  void Delete(int index);
  std::string GetFieldText(int index) const;
  void SetFieldText(int index, std::string text);

  bool operator==(const TExportFieldsSett&) const = default;

 private:
  std::vector<std::pair<std::string, TExportFieldSett>> items_;
};

struct TExportXValues {
  std::string ExportFileName;  // absolute or empty (unset), as codepage::StoredPathText gives it
  std::string DbName = "My Kadrolix DataBase";
  bool IsSetDate = true;
  bool IsSetRowNumber = true;
  bool IsOpenInBrowserOnExport = true;
  bool IsReplaceDebtorWithAvailable = false;
  int ExportType = 0;
  int ExportData = 0;
  bool IsSetStatistics = true;
  bool IsExportListWithFilmcards = false;
  TExportFieldsSett Fields;

  bool operator==(const TExportXValues&) const = default;
};

class TExportX : public TExportXValues {
 public:
  explicit TExportX(TIniFile& iniFile) : IniFile(iniFile) {}
  TIniFile& IniFile;
  void Load(TLoadIssues& issues);
  void Save();
};

// --------------------------------------------------------------------------------------------- [Image]

struct TImageSettValues {
  bool IsResize = false;
  bool IsResizeByWidth = true;
  int NewWidth = 240;
  int NewHeight = 320;
  int ThumbnailHeight = 256;
  int ThumbnailWidth = 256;

  bool operator==(const TImageSettValues&) const = default;
};

class TImageSett : public TImageSettValues {
 public:
  explicit TImageSett(TIniFile& iniFile) : IniFile(iniFile) {}
  TIniFile& IniFile;
  void Load(TLoadIssues& issues);
  void Save();
};

// -------------------------------------------------------------------------------------- [RecordWindow]

// The separators of the multi-value fields: one entry per field, in a fixed order.
class TSeparators {
 public:
  // Adds the field with an empty separator; a field already held stays.
  void AddField(std::string_view field);
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Names(int index) const { return items_.at(static_cast<std::size_t>(index)).first; }
  // Empty for a field not in the list.
  std::string GetSeparator(std::string_view field) const;
  bool HasField(std::string_view field) const;
  // Ignored for a field not in the list; an empty separator removes the field.
  void SetSeparator(std::string_view field, std::string_view separator);

  bool operator==(const TSeparators&) const = default;

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// The twelve multi-value fields, ", " each.
TSeparators DefaultSeparators();

struct TRecordWindowSettValues {
  bool IsMaximized = false;
  int WindowWidth = 800;
  int WindowHeight = 600;
  int ActivePageIndex = 0;
  int WindowXPos = -1;
  int WindowYPos = -1;
  bool IsUseStandardEditPanelsView = false;
  std::string DefGroup;
  std::string DefLang;
  std::string DefMedium;
  std::string DefQuality;
  bool IsCompareLangAndAudioTracks = false;
  double pnlEditWidthRatio = 0.5;
  bool IsShowImagesResolution = false;
  double pnlImagesWidthRatio = 0.4;
  bool IsExpandNamePanel = true;
  bool IsExpandGenrePanel = true;
  bool IsExpandOrigPanel = true;
  bool IsExpandYearDatePanel = false;
  bool IsExpandTimeSizePanel = false;
  bool IsExpandProducedByPanel = false;
  bool IsExpandNumbersPanel = false;
  bool IsExpandMediumGroupPanel = false;
  bool IsExpandQualityRatingPanel = true;
  bool IsExpandLangSubtitlesPanel = false;
  bool IsExpandVideoPanel = false;
  bool IsExpandAudioPanel = false;
  bool IsExpandDebtorPanel = false;
  bool IsExpandSerialPanel = false;
  bool IsExpandProducerPanel = true;
  bool IsExpandActorsPanel = true;
  bool IsExpandUserField1 = false;
  bool IsExpandUserField2 = false;
  bool IsExpandUserField3 = false;
  bool IsExpandUserField4 = false;
  bool IsExpandUserField5 = false;
  bool IsExpandUserField6 = false;
  bool IsExpandDatesPanel = false;
  bool IsCopyDebtorToAllRecsOfTheDisk = false;
  bool IsCopyMediumToAllRecsOfTheDisk = false;
  bool IsApplyChangesOnDBNavigate = true;
  bool IsEgoistPanels = false;
  bool IsRememberLastGetFilmInfoDir = false;
  bool IsShowPanelUserField1 = true;
  bool IsShowPanelUserField2 = true;
  bool IsShowPanelUserField3 = true;
  bool IsShowPanelUserField4 = true;
  bool IsShowPanelUserField5 = true;
  bool IsShowPanelUserField6 = true;
  bool IsShowPanelDebtor = true;
  bool IsAutoAddFileUrlOnTechInfoExtraction = false;
  int FileUrlPosition = 0;  // 0 top of the description, 1 bottom
  std::string FileUrlText;
  bool IsCheckForDublicates = false;
  bool IsGenerateValuesUserField1 = true;
  bool IsGenerateValuesUserField2 = true;
  bool IsGenerateValuesUserField3 = true;
  bool IsGenerateValuesUserField4 = false;
  bool IsGenerateValuesUserField5 = false;
  bool IsGenerateValuesUserField6 = false;
  TSeparators Separators = DefaultSeparators();

  bool operator==(const TRecordWindowSettValues&) const = default;
};

class TRecordWindowSett : public TRecordWindowSettValues {
 public:
  explicit TRecordWindowSett(TIniFile& iniFile);
  TIniFile& IniFile;

  // Genre, Subtitles, Lang, Actors, ProducedBy, Producer, UserField1..UserField6.
  static const std::vector<std::string>& SeparatorFields();
  // "," -> ", ", ";" -> "; ", then a value longer than one character enclosed in double quotes loses them.
  static void NormalizeSeparator(std::string& separator);

  void Load(TLoadIssues& issues);
  void Save();
};

// -------------------------------------------------------------------------------------------- [Update]

struct TUpdateSettValues {
  bool IsDisplayUpdateWindowOnUpdates = true;
  std::string LastUpdateDate;  // DateText; today from construction
  bool IsAutoCheckUpdates = true;
  bool IsDisplayRCVersions = false;
  bool IsDisplayBetaVersions = false;
  bool IsDisplayAlphaVersions = false;
  bool IsDisplayNotCertifiedPlugins = true;
  int AutoCheckMode = 0;  // 0 or 1, drawn at random for a new installation
  // The update server; the check asks it for the update list.
  std::string ServerUrl = "https://updates.kadrolix.example/";

  bool operator==(const TUpdateSettValues&) const = default;
};

class TUpdateSett : public TUpdateSettValues {
 public:
  explicit TUpdateSett(TIniFile& iniFile);
  TIniFile& IniFile;

  // Today's day of the month has the parity AutoCheckMode.
  bool IsUpdateCheckDay() const;

  void Load(TLoadIssues& issues);
  void Save();
};

// -------------------------------------------------------------------------------------------- [BackUp]

struct TBackupSettValues {
  std::string OutputDir = HomeFolderText();  // an absolute folder, a stored path
  bool IsTestAfterZip = true;
  bool IsAutoCloseBackupWindow = false;
  std::string NextUpdateDate;  // DateText; today from construction
  bool IsRemindAboutBackupOnExit = true;
  int DaysInterval = 14;
  bool IsIgnoreImages = false;
  bool IsIgnoreDescriptions = false;

  bool operator==(const TBackupSettValues&) const = default;
};

class TBackupSett : public TBackupSettValues {
 public:
  explicit TBackupSett(TIniFile& iniFile);
  TIniFile& IniFile;

  // NextUpdateDate becomes DateTextAfterDays(DaysInterval).
  void ScheduleNextBackup();
  // NextUpdateDate is not later than today (a date text that is no date counts as due).
  bool IsBackupDue() const;

  void Load(TLoadIssues& issues);
  void Save();
};

// ------------------------------------------------------------------------- the small one-window sections

struct TExtSelectionSettValues {
  bool IsUseAdvancedHighlight = true;
  bool IsFilterList = true;
  bool IsCaseSencetiveExtSelectionList = false;

  bool operator==(const TExtSelectionSettValues&) const = default;
};

class TExtSelectionSett : public TExtSelectionSettValues {
 public:
  explicit TExtSelectionSett(TIniFile& iniFile) : IniFile(iniFile) {}
  TIniFile& IniFile;
  void Load(TLoadIssues& issues);
  void Save();
};

struct TImageViewerValues {
  TColor BackgroundColor = clBlack;

  bool operator==(const TImageViewerValues&) const = default;
};

class TImageViewer : public TImageViewerValues {
 public:
  explicit TImageViewer(TIniFile& iniFile) : IniFile(iniFile) {}
  TIniFile& IniFile;
  void Load(TLoadIssues& issues);
  void Save();
};

struct TImportSettValues {
  bool IsImportImages = true;
  bool IsImportDescriptions = true;
  bool IsAddRecsToCat = true;

  bool operator==(const TImportSettValues&) const = default;
};

class TImportSett : public TImportSettValues {
 public:
  explicit TImportSett(TIniFile& iniFile) : IniFile(iniFile) {}
  TIniFile& IniFile;
  void Load(TLoadIssues& issues);
  void Save();
};

struct TCatWindowValues {
  int WindowWidth = 376;
  int WindowHeight = 387;

  bool operator==(const TCatWindowValues&) const = default;
};

class TCatWindow : public TCatWindowValues {
 public:
  explicit TCatWindow(TIniFile& iniFile) : IniFile(iniFile) {}
  TIniFile& IniFile;
  void Load(TLoadIssues& issues);
  void Save();
};

struct TSearchSettValues {
  // The fields offered for search.
  std::vector<std::string> AllSearchFields = {
      "NFilm",     "NDisc",     "Name",  "OrigName", "Genre",      "ProducedBy", "Producer",   "Actors",
      "Year",      "Date",      "Quality", "Lang",   "Group",      "Medium",     "Subtitles",  "VideoCodec",
      "VideoContainer", "UserField1", "UserField2", "UserField3", "UserField4", "UserField5", "UserField6"};
  std::vector<std::string> SearchFields = {"Name"};  // the fields searched

  bool operator==(const TSearchSettValues&) const = default;
};

class TSearchSett : public TSearchSettValues {
 public:
  explicit TSearchSett(TIniFile& iniFile) : IniFile(iniFile) {}
  TIniFile& IniFile;
  std::vector<std::string> TemporarySearchFields;  // a one-off search; not stored
  bool IsUseSearchFields = true;                   // not stored
  void Load(TLoadIssues& issues);
  void Save();
};

// ------------------------------------------------------------------------------------------ the store

class TSettings {
 public:
  // The store for programFolder/Config.ini (created readable by its owner only), with the film-card themes
  // under programFolder/FilmCards; the program passes GetProgramFolder(). The file is read by Load.
  explicit TSettings(const std::filesystem::path& programFolder);
  TSettings(const TSettings&) = delete;
  TSettings& operator=(const TSettings&) = delete;

  TIniFile IniFile;
  TMainSett Main;
  TWebSett WebSearch;
  bool IsLoadDefaultDB = false;
  std::string DefaultDBPath;  // a stored path; relative to the program folder when not absolute
  int OptionsPageIndex = 0;  // for the run only
  TAutoSett Auto;
  TTreeSett Tree;
  TInetSett Inet;
  TUpdateSett Update;
  TFilmCardSett FilmCard;
  TExportX Export;
  TImportSett Import;
  TImageSett Image;
  TRecordWindowSett RecordWindow;
  TBackupSett Backup;
  TExtSelectionSett ExtSelection;
  TImageViewer ImageViewer;
  TCatWindow CatWindow;
  TSearchSett Search;

  // The plug-in manager's part of the file ([WebPlugins]), run at the end of every load and save.
  std::function<void(TIniFile&)> LoadWebPlugins;
  std::function<void(TIniFile&)> SaveWebPlugins;

  static constexpr std::string_view kFileName = "Config.ini";
  const std::filesystem::path& FileName() const { return IniFile.FileName(); }
  TIniFile& GetIniFile() { return IniFile; }

  // Reads Config.ini (a missing file gives every default). Every key that can be read is loaded; when a
  // value or the file itself could not be read, raises Exception "Ошибка загрузки настроек приложения."
  // followed by what was not read (LoadFailureText) after the whole load, and LoadIssues() names the lines
  // and keys that kept their defaults, each with its reason.
  void Load();
  // The message of a failed load: its first sentence, then the issues one a line (the first ten).
  static std::string LoadFailureText(const TLoadIssues& Issues);
  const TLoadIssues& LoadIssues() const { return loadIssues_; }
  bool LoadFailed() const { return loadFailed_; }

  // Writes every section anew in place of Config.ini, atomically. On failure returns false with the
  // two-line message in *Error (the caller shows it, under kSettingsSaveCaption) and leaves the old file
  // whole. After a failed load the old file is first copied to Config.ini.bak, once. Nothing is shown.
  bool Save(std::string* error = nullptr);
  static constexpr std::string_view kSettingsSaveCaption = "Kadrolix 2";

 private:
  bool loadFailed_ = false;
  bool backupKept_ = false;
  TLoadIssues loadIssues_;
};

// The store of the run; the main window makes it at start and drops it at exit.
extern std::unique_ptr<TSettings> Settings;

// Puts a fresh store for programFolder in place of Settings for its lifetime (tests, tools).
class TScopedSettings {
 public:
  explicit TScopedSettings(const std::filesystem::path& programFolder);
  ~TScopedSettings();
  TScopedSettings(const TScopedSettings&) = delete;
  TScopedSettings& operator=(const TScopedSettings&) = delete;
  TSettings& operator*() const { return *Settings; }
  TSettings* operator->() const { return Settings.get(); }

 private:
  std::unique_ptr<TSettings> previous_;
};
