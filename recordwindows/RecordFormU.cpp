/*
 * Holds the record window's logic without widgets: it loads one catalogue record, or one auto-fill
 * scan entry, into Values, Images, Description and the category list, lets commands edit those
 * copies, and writes them back in ApplyChanges. Prepare must run before the other methods; it sets
 * DataBase, DataSet, Mode and Key, and in New mode it appends a record at once, which Close
 * deletes again unless an apply saved it. An apply checks every box first, then stores the files
 * before the fields, and the catalogue's listeners hear of it as one batch. Images added or
 * removed stay in AddedImages and RemovedImages until an apply hands them to the pending lists, or
 * a close or a navigation without apply drops them. replacing_ tracks old images that a web search
 * removed while its downloads are still under way.
 */
#include "RecordFormU.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "CategoryTreeU.h"
#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "HtmlTextU.h"
#include "ErrorsU.h"
#include "MainWindowU.h"
#include "PendingJournalU.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ServicesU.h"
#include "dmMainU.h"

namespace fs = std::filesystem;

namespace {

// Both filter settings are read at the moment of use and count as off when there is no Settings.
bool UseCatFilter() { return Settings && Settings->Main.IsUseCatFilter; }
bool CatFilterByChildElements() { return Settings && Settings->Main.IsCatFilterByChildElements; }

// Index i here matches UserFields[i], the generate flags in ValueList and the editors from
// TEditor::UserField1 on.
const std::string_view kUserFieldNames[6] = {"UserField1", "UserField2", "UserField3",
                                             "UserField4", "UserField5", "UserField6"};

// A stored 0 shows as an empty box, and IntegerOrZero writes an empty box back as 0.
std::string NumberText(int value) { return value == 0 ? std::string() : std::to_string(value); }

// A date is blank when it is whitespace only or is the blank-date text itself.
bool IsBlankDate(std::string_view text) { return Trim(text).empty() || text == kBlankDateText; }

// A running time as the editor takes it: 1 to 4 hour digits, a colon, two minute digits below 60; the
// blank editor counts as 0.
bool ReadTimeText(std::string_view text, int& minutes) {
  std::string t;
  for (char c : text)
    if (c != '_' && c != ' ') t += c;
  // The empty editor, or one holding only its colon, is accepted as 0 minutes.
  if (t.empty() || t == ":") {
    minutes = 0;
    return true;
  }
  const std::size_t colon = t.find(':');
  // The colon must follow 1 to 4 characters and be followed by exactly 2. "12:05" passes, while
  // "12345:00" and "1:5" are refused.
  if (colon == std::string::npos || colon < 1 || colon > 4 || t.size() - colon - 1 != 2) return false;
  const std::string hours = t.substr(0, colon), mins = t.substr(colon + 1);
  if (!IsDigitsOnly(hours) || !IsDigitsOnly(mins)) return false;
  // Both parts are digits only, with at most 4 and 2 of them, so the largest result is 9999 * 60 +
  // 59 = 599999 and fits an int.
  const int m = std::stoi(mins);
  if (m > 59) return false;
  minutes = std::stoi(hours) * 60 + m;
  return true;
}

TDate Today() { return Services().Today(); }

// Date 0 is written as the blank-date text, the form LoadRecord reads back as blank.
std::string DateText(TDate date) { return date == 0 ? std::string(kBlankDateText) : DateToDateText(date); }

// Two decimals with a decimal comma: 7.25 gives "7,25".
std::string FloatSummary(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return ReplaceAll(buffer, ".", ",");
}

}  // namespace

// Sett and ImageSett are copies of the settings sections taken here; without Settings they keep
// their default-constructed values.
TRecordForm::TRecordForm(TMainWindow* mainWindow, TScanEntries* scan) : mainWindow_(mainWindow), scan_(scan) {
  if (Settings) {
    Sett = Settings->RecordWindow;
    ImageSett = Settings->Image;
  }
}

TRecordForm::~TRecordForm() = default;

// ---- Fields ------------------------------------------------------------------------------------------

std::string TRecordForm::Text(std::string_view field) const {
  // A field the catalogue lacks reads as empty text. Put and PutInteger skip such a field, so a
  // catalogue without the optional fields still saves.
  return DataBase->FieldExists(field) ? DataBase->GetValue(Key, field).AsString() : std::string();
}

void TRecordForm::Put(std::string_view field, const std::string& text) {
  if (DataBase->FieldExists(field)) DataBase->SetValue(Key, field, Variant(text));
}

void TRecordForm::PutInteger(std::string_view field, int value) {
  if (DataBase->FieldExists(field)) DataBase->SetValue(Key, field, Variant(static_cast<std::int32_t>(value)));
}

// The fallback is used when no catalogue is set or the field is missing. The season and
// episode-count boxes pass "" as the field, so their fallback text always shows.
std::string TRecordForm::FieldCaption(std::string_view field, std::string_view fallback) const {
  if (DataBase && DataBase->FieldExists(field)) return DataBase->FieldInfoByName(field).GetCaption();
  return std::string(fallback);
}

// ---- Prepare and load ---------------------------------------------------------------------------------

void TRecordForm::Prepare(TSDataBase& dataBase, TSDataSet& dataSet, TRecordMode mode, int key) {
  // Edit and Scan need a live key; New ignores the key passed in.
  if (mode != TRecordMode::New && dataBase.IsDeleted(key))
    throw Exception(std::string("Запись не найдена: "_w) + std::to_string(key));
  // A web search's removals that were not applied go with the window's other edits.
  DropUnappliedHolds();
  Mode = mode;
  DataBase = &dataBase;
  DataSet = &dataSet;
  Values = TRecordValues{};
  RemovedImages.clear();
  std::vector<int> categoryIds;
  if (mode == TRecordMode::New) {
    // The record exists from here on, so images added before the first apply have a key and a
    // folder. Close removes it again if it is never saved.
    Key = AppendRecordWithFolder(dataBase, OpenCatalogue().Pending);
    Values.CreationDate = Today();
    const int nFilm = NextFreeNumberOf(dataBase, "NFilm");
    // The next free film number is proposed only when the catalogue has an NFilm field.
    Values.NFilm = dataBase.FieldExists("NFilm") ? NumberText(nFilm) : std::string();
    Values.Lang = Sett.DefLang;
    Values.Group = Sett.DefGroup;
    Values.Medium = Sett.DefMedium;
    Values.Quality = Sett.DefQuality;
    Values.Rating = 0;
    Images.clear();
    Description.clear();
    if (CatTree()) {
      // An active category other than the one with Id 0 is pre-ticked. CategoriesEdited is set so
      // the first apply writes that link even if nothing else changes.
      if (const TCatElem* active = CatTree()->GetActiveCategory(); active && active->Id != 0) {
        categoryIds.push_back(active->Id);
        CategoriesEdited = true;
      }
    }
  } else {
    Key = key;
    LoadRecord();
    if (mode == TRecordMode::Scan) {
      // A scan entry's images, description and categories come from scan_, not from the catalogue.
      if (scan_) scan_->ReadEntry(Key, Images, Description, categoryIds);
    } else {
      // Outside scan mode the shared lists are read before the categories; a record with no
      // categories leaves categoryIds empty.
      LoadSharedLists();
      if (CatTree() && CatTree()->IsRecordCategorized(Key)) {
        TIntegerList ids;
        CatTree()->GetRecordCategoryIds(Key, ids);
        for (int i = 0; i < ids.Count(); ++i) categoryIds.push_back(ids.Get(i));
      }
    }
  }
  // The category list is built from the ids collected above in every mode; an id not in the tree
  // ticks nothing.
  FillCategoryList(categoryIds);
}

void TRecordForm::LoadSharedLists() {
  GetRecordImagesOf(*DataBase, Images, Key);
  const TPathList& deletions = PendingImageDeletions();
  // An image already listed for deletion by an earlier apply stays out of the list after a reload.
  std::erase_if(Images, [&](const fs::path& file) {
    return std::find(deletions.begin(), deletions.end(), file) != deletions.end();
  });
  Description = GetDescriptionOf(*DataBase, Key);
}

void TRecordForm::LoadRecord() {
  TRecordValues& v = Values;
  // A missing field reads as 0, which NumberText then shows as an empty box.
  const auto integer = [&](std::string_view field) {
    return DataBase->FieldExists(field) ? DataBase->GetValue(Key, field).ToInteger() : 0;
  };
  v.Name = Text("Name");
  v.OrigName = Text("OrigName");
  v.NFilm = NumberText(integer("NFilm"));
  v.NDisc = NumberText(integer("NDisc"));
  v.FrameWidth = std::to_string(integer("FrameWidth"));
  v.FrameHeight = std::to_string(integer("FrameHeight"));
  v.Genre = Text("Genre");
  v.Group = Text("Group");
  v.Year = NumberText(integer("Year"));
  v.Lang = Text("Lang");
  v.Time = MinutesToTimeText(integer("Time"));

  // A blank date is the catalogue's own; a date that cannot be read shows today and says what was stored.
  std::string date = Text("Date");
  // A blank date takes the catalogue's own creation date. If that cannot be read either, today is
  // shown and the message quotes the stored text.
  if (IsBlankDate(date)) date = DataBase->CreationDate;
  v.CreationDate = DateTextToDate(date);
  if (v.CreationDate == 0) {
    v.CreationDate = Today();
    Services().ShowMessage(std::string("Ожидаемый формат даты: "_w) + DateToDateText(Today()) +
                           std::string("\r\nТекущий: "_w) + date);
  }
  const std::string editDate = Text("EditDate");
  v.EditDate = IsBlankDate(editDate) ? std::string() : editDate;
  const std::string premiere = Text("Premiere");
  // HasPremiere is ticked only when a date was actually read.
  v.Premiere = IsBlankDate(premiere) ? 0 : DateTextToDate(premiere);
  v.HasPremiere = v.Premiere != 0;

  v.Quality = Text("Quality");
  // A rating none of the box's items shows stays as stored until the user picks one.
  const int rating = integer("Rating");
  // -1 means "leave as stored": SaveRecordFields writes Rating only within 0..10, and Summaries
  // shows the stored value for -1.
  v.Rating = rating >= 0 && rating <= 10 ? rating : -1;
  v.ImdbRating = DataBase->FieldExists("ImdbRating") ? DataBase->GetValue(Key, "ImdbRating").AsString() : "";
  v.ImdbVotes = Text("ImdbVotes");
  v.Medium = Text("Medium");
  v.VideoCodec = Text("VideoCodec");
  v.VideoBitrate = Text("VideoBitrate");
  v.VideoContainer = Text("VideoContainer");
  v.Subtitles = Text("Subtitles");
  v.Size = NumberText(integer("Size"));

  v.Debtor = Text("Debtor");
  v.HasDebtor = !v.Debtor.empty();
  const std::string from = Text("DebtFromDate"), to = Text("DebtToDate");
  // The term is ticked when either date is stored. Blank dates get today and today + 7, so the
  // pickers hold usable values; they are written only while the debtor and the term are both
  // ticked.
  v.HasDebtTerm = !IsBlankDate(from) || !IsBlankDate(to);
  v.DebtFrom = IsBlankDate(from) ? 0 : DateTextToDate(from);
  if (v.DebtFrom == 0) v.DebtFrom = Today();
  v.DebtTo = IsBlankDate(to) ? 0 : DateTextToDate(to);
  if (v.DebtTo == 0) v.DebtTo = Today() + 7;

  v.AudioTracks.clear();
  const std::string codecs = Text("AudioCodec");
  if (!codecs.empty()) UnpackTrackList(codecs, integer("AudioTracks"), v.AudioTracks);
  // A stored text that is not in the list form is kept in plainAudio_, so AudioTrackText shows it
  // word for word.
  plainAudio_ = IsTrackListText(codecs) ? std::string() : codecs;

  const std::string serial = Text("Serial");
  // A record is a series whenever its Serial text is not blank, even if the parse finds no total.
  v.IsSerial = !Trim(serial).empty();
  const TSeriesParts parts = ParseSeries(serial);
  v.Season = parts.season;
  v.EpisodesCount = parts.total;
  v.Episodes.clear();
  // The box count is clamped to 0..kMaxEpisodes, and ticks outside 1..total are dropped. A total
  // of "10" with episodes "3" and "12" gives 10 boxes with box 3 ticked.
  const int total = std::clamp(IntegerOrZero(parts.total), 0, kMaxEpisodes);
  if (total > 0) {
    v.Episodes.assign(static_cast<std::size_t>(total), false);
    for (const std::string& e : parts.episodes) {
      const int n = IntegerOrZero(e);
      if (n >= 1 && n <= total) v.Episodes[static_cast<std::size_t>(n - 1)] = true;
    }
  }

  v.ProducedBy = Text("ProducedBy");
  for (int i = 0; i < 6; ++i) v.UserFields[static_cast<std::size_t>(i)] = Text(kUserFieldNames[i]);
  v.Producer = Text("Producer");
  v.Actors = Text("Actors");
}

// The two titles are joined by " / " only when both are set; a record with only an original title
// shows just that title.
std::string TRecordForm::Caption() const {
  if (Mode == TRecordMode::New) return std::string("Создание новой записи"_w);
  std::string caption = Values.Name;
  if (!Values.Name.empty() && !Values.OrigName.empty()) caption += " / ";
  return caption + Values.OrigName;
}

// ---- Checks and saving --------------------------------------------------------------------------------

std::string TRecordForm::ValidationMessage() const {
  const TRecordValues& v = Values;
  std::string lines;
  // Each bad box adds a line with its caption, so a bad Year and a bad Time give the header
  // followed by two lines.
  const auto check = [&](bool valid, std::string_view field, std::string_view fallback) {
    if (!valid) lines += "\r- " + FieldCaption(field, fallback);
  };
  check(IsValidIntegerText(Trim(v.NFilm)), "NFilm", "NFilm");
  check(IsValidIntegerText(Trim(v.NDisc)), "NDisc", "NDisc");
  check(IsValidIntegerText(Trim(v.Size)), "Size", "Size");
  check(IsValidIntegerText(Trim(v.Year)), "Year", "Year");
  int minutes = 0;
  // Only validity counts here; the minutes are read again when the fields are saved.
  check(ReadTimeText(v.Time, minutes), "Time", "Time");
  check(IsValidIntegerText(Trim(v.Season)), "", "Сезон №"_w);
  check(IsValidIntegerText(Trim(v.EpisodesCount)), "", "Серий в сезоне"_w);
  check(IsValidFloatText(Trim(v.ImdbRating)), "ImdbRating", "ImdbRating");
  check(IsValidIntegerText(Trim(v.ImdbVotes)), "ImdbVotes", "ImdbVotes");
  check(IsValidIntegerText(Trim(v.VideoBitrate)), "VideoBitrate", "VideoBitrate");
  if (lines.empty()) return {};
  return std::string("Не верно введены значения следующих полей:"_w) + lines;
}

bool TRecordForm::ValidateNumbers() {
  const std::string message = ValidationMessage();
  if (!message.empty()) Services().ShowMessage(message);
  // Returns true only when there was nothing to show.
  return message.empty();
}

bool TRecordForm::CheckAudioAgainstLanguages() {
  int languages = 0;
  // An empty Lang counts as 0 languages, which matches a record with no tracks without asking.
  if (!Values.Lang.empty()) {
    languages = 1;
    const std::string separator = Sett.Separators.GetSeparator("Lang");
    if (!separator.empty()) {
      std::string rest = Values.Lang;
      // Only the first character of the separator is counted. With ", " as the separator, "a, b"
      // counts 2 languages.
      for (std::size_t at; (at = rest.find(separator[0])) != std::string::npos;) {
        ++languages;
        rest.erase(0, at + 1);
      }
    }
  }
  if (languages == AudioTrackCount()) return true;
  return Services().MessageBox(
             std::string("Звук и язык"_w),
             std::string("Количество звуковых дорожек не соответствует количеству значений языка. Продолжить?"_w),
             MB_YESNO | MB_ICONQUESTION) == IDYES;
}

bool TRecordForm::ApplyChanges() {
  if (!DataBase || DataBase->IsDeleted(Key)) return false;
  // Series are not checked for duplicate titles, since their episodes share a name.
  if (Sett.IsCheckForDublicates && !Values.IsSerial) {
    std::string question;
    if (FindDuplicateTitleExcept(*DataBase, Values.Name, Values.OrigName, Key, question) &&
        Services().MessageBox(std::string("Добавление записи"_w), question, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return false;
  }
  // Every box is checked before anything is written, so a refused apply leaves the record as it was.
  if (!ValidateNumbers()) return false;
  // A series text the field cannot hold would be cut into other episodes: refused whole.
  if (const std::string message = SeriesLengthMessage(); !message.empty()) {
    Services().ShowMessage(message);
    return false;
  }
  if (Sett.IsCompareLangAndAudioTracks && !CheckAudioAgainstLanguages()) return false;
  // Navigation steps from this row when the apply moves the record out of the view.
  rowBeforeApply_ = DataSet->IndexOfKey(Key);
  // The views hear of the whole apply at its end: the record, its disc mates, its category links.
  TCatalogueEdits::TBatch batch(CatalogueEdits());
  // SaveRecordFields refills this list with the disc mates it changed.
  discMates_.clear();
  try {
    // The file steps go first: when one fails, no field of the record has been written.
    SaveRecordFiles();
    // Scan entries are not catalogue records the views show, so their fields are written without a
    // change notice. New and edited records are reported as added or changed.
    if (Mode == TRecordMode::Scan)
      SaveRecordFields();
    else
      CatalogueEdits().ChangeOn(
          *DataBase, {Mode == TRecordMode::New ? TCatalogueChange::TKind::RecordsAdded : TCatalogueChange::TKind::Records, {Key}},
          [this] { SaveRecordFields(); });
  } catch (const std::exception& e) {
    Services().ShowMessage(e.what());
    return false;
  }
  if (Mode == TRecordMode::Scan) {
    if (scan_) scan_->WriteEntry(Key, Images, Description, CheckedCategoryIds());
  } else {
    // Only the four fields copied to disc mates are reported for them.
    if (!discMates_.empty())
      CatalogueEdits().ChangeOn(*DataBase, {TCatalogueChange::TKind::Records, discMates_,
                                            {"Debtor", "DebtFromDate", "DebtToDate", "Medium"}}, {});
    // Links are rewritten only after the user edited the ticks: the record is taken out of every
    // category, then added to each ticked one.
    if (CatTree() && CategoriesEdited)
      CatalogueEdits().ChangeOn(*DataBase, {TCatalogueChange::TKind::Categories, {Key}}, [this] {
        CatTree()->RemoveRecordEverywhere(Key);
        for (int id : CheckedCategoryIds()) CatTree()->AddRecordToCategory(id, Key);
        CatTree()->UpdateCatLabel(Key);
      });
    if (DataBase == MainDataBase().get()) {
      // For the main catalogue only the cover thumbnail is refreshed here; its rows are updated by
      // the views listening to the batch.
      UpdateCoverThumbnail(*DataBase, GridCovers(), Key);
    } else {
      // A catalogue no view listens to: its rows follow here.
      RefreshRecordInDataSet(*DataBase, *DataSet, Key, UseCatFilter(), CatFilterByChildElements(), CatTree().get());
      for (int key : discMates_)
        RefreshRecordInDataSet(*DataBase, *DataSet, key, UseCatFilter(), CatFilterByChildElements(), CatTree().get());
    }
    // The main window shows the record where the view's order puts it now.
    if (Settings) Settings->Main.ActiveRecordKey = Key;
  }
  // Saved keeps Close from deleting a new record.
  Saved = true;
  return true;
}

void TRecordForm::SaveRecordFiles() {
  SaveImages();
  // A scan entry's description is only trimmed here; WriteEntry stores it later. A record's
  // description goes through the pending descriptions.
  if (Mode == TRecordMode::Scan)
    Description = Trim(Description);
  else
    SetDescriptionOf(*DataBase, Description, Key, PendingDescriptions());
}

void TRecordForm::SaveRecordFields() {
  TRecordValues& v = Values;
  // IsDescr below follows whether the trimmed description has any text.
  const bool hasDescription = !Trim(Description).empty();
  int minutes = 0;
  // ValidateNumbers already passed, so this read succeeds; a blank time writes 0.
  ReadTimeText(v.Time, minutes);
  PutInteger("NFilm", IntegerOrZero(v.NFilm));
  PutInteger("NDisc", IntegerOrZero(v.NDisc));
  Put("Name", v.Name);
  Put("OrigName", v.OrigName);
  Put("Genre", v.Genre);
  Put("Lang", v.Lang);
  PutInteger("Year", IntegerOrZero(v.Year));
  PutInteger("Size", IntegerOrZero(v.Size));
  PutInteger("Time", minutes);
  // A rating of -1 leaves the stored rating as it was.
  if (v.Rating >= 0 && v.Rating <= 10) PutInteger("Rating", v.Rating);
  if (DataBase->FieldExists("ImdbRating")) {
    double rating = 0;
    // A text that cannot be read stores 0.
    TryStrToFloat(Trim(v.ImdbRating), rating);
    DataBase->SetValue(Key, "ImdbRating", Variant(rating));
  }
  PutInteger("ImdbVotes", IntegerOrZero(v.ImdbVotes));
  Put("Medium", v.Medium);
  Put("Group", v.Group);
  Put("VideoCodec", v.VideoCodec);
  PutInteger("VideoBitrate", IntegerOrZero(v.VideoBitrate));
  Put("VideoContainer", v.VideoContainer);
  Put("Subtitles", v.Subtitles);
  PutInteger("FrameHeight", IntegerOrZero(v.FrameHeight));
  PutInteger("FrameWidth", IntegerOrZero(v.FrameWidth));
  // An unticked debtor stores an empty debtor and blank dates, whatever the boxes still hold.
  const std::string debtor = v.HasDebtor ? v.Debtor : std::string();
  Put("Debtor", debtor);
  const bool term = v.HasDebtor && v.HasDebtTerm;
  Put("DebtFromDate", term ? DateText(v.DebtFrom) : std::string(kBlankDateText));
  Put("DebtToDate", term ? DateText(v.DebtTo) : std::string(kBlankDateText));

  // Every live record of the same disc shares its lending and its medium.
  if (const int disc = IntegerOrZero(v.NDisc);
      disc != 0 && DataBase->FieldExists("NDisc") &&
      (Sett.IsCopyDebtorToAllRecsOfTheDisk || Sett.IsCopyMediumToAllRecsOfTheDisk)) {
    // Every slot is scanned, the record itself included. It copies its own values onto itself and
    // is not listed as a mate.
    for (int k = 0; k < DataBase->SlotCount(); ++k) {
      if (DataBase->IsDeleted(k) || DataBase->GetValue(k, "NDisc").ToInteger() != disc) continue;
      for (std::string_view field : {"Debtor", "DebtFromDate", "DebtToDate"})
        if (Sett.IsCopyDebtorToAllRecsOfTheDisk && DataBase->FieldExists(field))
          DataBase->SetValue(k, field, DataBase->GetValue(Key, field));
      if (Sett.IsCopyMediumToAllRecsOfTheDisk && DataBase->FieldExists("Medium"))
        DataBase->SetValue(k, "Medium", DataBase->GetValue(Key, "Medium"));
      // Mates are collected only for catalogue records, for the batch notice in ApplyChanges.
      if (Mode != TRecordMode::Scan && k != Key) discMates_.push_back(k);
    }
  }

  Put("Date", DateText(v.CreationDate));
  Put("EditDate", DateToDateText(Today()));
  // Values gets the same date, so Summaries shows the new edit date at once.
  v.EditDate = DateToDateText(Today());
  Put("Premiere", v.HasPremiere ? DateText(v.Premiere) : std::string(kBlankDateText));
  Put("Quality", v.Quality);

  // Tracks left as they were keep the stored text and count as they stand: one written as plain text is not
  // wrapped into the list form, where its end could pass the field's capacity, and its count is not changed
  // to the one track it shows.
  TTextList storedTracks;
  const std::string storedAudio = Text("AudioCodec");
  if (!storedAudio.empty())
    UnpackTrackList(storedAudio, static_cast<int>(DataBase->FieldExists("AudioTracks")
                                                      ? DataBase->GetValue(Key, "AudioTracks").ToInteger()
                                                      : 0),
                    storedTracks);
  if (storedTracks != v.AudioTracks) {
    Put("AudioCodec", PackTrackList(v.AudioTracks));
    PutInteger("AudioTracks", AudioTrackCount());
  }
  Put("Serial", SeriesTextOfValues());

  // Images held for their replacements are the record's until one of those is stored, unless the user
  // removed them: those are listed for deletion.
  int held = 0;
  // A held image counts when it is not listed, not pending deletion and still on disk. Two listed
  // images and three such held files store 5.
  if (Mode != TRecordMode::Scan) {
    const TPendingFileChanges& pending = OpenCatalogue().Pending;
    for (const fs::path& file : HeldImagesOf(pending, Key)) {
      std::error_code error;
      if (std::find(Images.begin(), Images.end(), file) == Images.end() &&
          std::find(pending.ImageDeletions.begin(), pending.ImageDeletions.end(), file) ==
              pending.ImageDeletions.end() &&
          fs::is_regular_file(file, error))
        ++held;
    }
  }
  PutInteger("ImageCount", static_cast<int>(Images.size()) + held);
  PutInteger("IsDescr", hasDescription ? 1 : 0);

  Put("ProducedBy", v.ProducedBy);
  Put("Producer", v.Producer);
  Put("Actors", v.Actors);
  for (int i = 0; i < 6; ++i) Put(kUserFieldNames[i], v.UserFields[static_cast<std::size_t>(i)]);

  // The category tree is marked modified on every field save, whether or not the links changed.
  if (CatTree()) CatTree()->SetModified(true);
}

std::string TRecordForm::AudioTrackText(int row) const {
  // A row out of range gives an empty text.
  if (row < 0 || row >= AudioTrackCount()) return {};
  const std::string& track = Values.AudioTracks[static_cast<std::size_t>(row)];
  // A "ch=" in the words of a plain text is no track key.
  return !plainAudio_.empty() && track == plainAudio_ ? track : AudioTrackToText(track);
}

void TRecordForm::SaveImages() {
  // An entry whose file is gone (never written, removed outside) is not the record's image.
  std::erase_if(Images, [](const fs::path& file) {
    std::error_code error;
    return !fs::is_regular_file(file, error);
  });
  // In scan mode the images are the user's own files: nothing is renumbered, handed over or
  // deleted, and the lists are just emptied.
  if (Mode == TRecordMode::Scan) {
    AddedImages.clear();
    RemovedImages.clear();
    return;
  }
  // The renumbering renames the files of the pending lists as well; the window's own lists follow it and
  // are then handed over, so that a later apply or the close never hands an entry over twice.
  const TPathList before = Images;
  TRenameMap renames;
  try {
    renames = RenumberRecordImages(*DataBase, Key, Images, OpenCatalogue().Pending);
  } catch (...) {
    // The renames made before the failure moved files the window still lists under their old names.
    for (std::size_t i = 0; i < before.size() && i < Images.size(); ++i)
      if (before[i] != Images[i]) renames.emplace_back(before[i], Images[i]);
    ApplyRenames(renames, AddedImages);
    ApplyRenames(renames, RemovedImages);
    throw;
  }
  ApplyRenames(renames, AddedImages);
  ApplyRenames(renames, RemovedImages);
  // The old images a web search removed for downloads still under way are held now, not listed for
  // deletion: they stay the record's until one of those is stored. When the downloads ended before, the
  // list says already what became of them.
  TPendingFileChanges& pending = OpenCatalogue().Pending;
  // Only holds still awaiting replacement take their removed images off RemovedImages. The files
  // of a hold whose downloads already ended stay in RemovedImages and are listed for deletion like
  // any other removal.
  for (auto& [hold, files] : replacing_) {
    if (!AwaitsReplacement(pending, hold)) continue;
    ApplyRenames(renames, files);
    TPathList held;
    for (const fs::path& file : files)
      if (std::find(RemovedImages.begin(), RemovedImages.end(), file) != RemovedImages.end()) held.push_back(file);
    std::erase_if(RemovedImages,
                  [&held](const fs::path& file) { return std::find(held.begin(), held.end(), file) != held.end(); });
    HoldForReplacement(pending, hold, Key, held);
  }
  replacing_.clear();
  // The adds and removals reach the catalogue's pending lists only here, after the renames, so
  // each entry carries the name it has on disk.
  for (const fs::path& file : AddedImages) PendingNewImages().push_back(file);
  for (const fs::path& file : RemovedImages) PendingImageDeletions().push_back(file);
  // Thumbnails of the listed images are made again in their new order and names.
  RebuildThumbnails(*DataBase, Key, Images, ImageSett.ThumbnailHeight, ImageSett.ThumbnailWidth);
  // Removed images keep a thumbnail until the save, so that dropping the changes shows them whole.
  MakeThumbnails(*DataBase, Key, RemovedImages, ImageSett.ThumbnailHeight, ImageSett.ThumbnailWidth);
  // Emptied after the handover, so a later apply or Close cannot hand the same entries over again.
  AddedImages.clear();
  RemovedImages.clear();
}

void TRecordForm::ReloadAfterApply() {
  // Becoming Edit makes the reload read the stored record instead of appending another one.
  if (Mode == TRecordMode::New) Mode = TRecordMode::Edit;
  Prepare(*DataBase, *DataSet, Mode, Key);
}

// ---- Navigation ---------------------------------------------------------------------------------------

namespace {
// The row a step from the record's row lands on; -1 when there is none. A record that left the view
// stands between the row before its old place and the row now at it.
int StepRow(const TSDataSet& view, int key, int oldRow, int step) {
  // Record at row 4: a step of +1 gives 5. A record that left the view from row 4 gives 4 going
  // forward and 3 going back. A target outside the view gives -1.
  int row = view.IndexOfKey(key);
  int target;
  if (row >= 0)
    target = row + step;
  else
    target = step > 0 ? oldRow : oldRow - 1;
  return target >= 0 && target < view.Count() ? target : -1;
}
}  // namespace

bool TRecordForm::CanGoPrevious() const {
  if (Mode == TRecordMode::Scan) return scan_ && scan_->CurrentRow() > 0;
  // A new record never navigates; only an edited record with a view can.
  if (Mode != TRecordMode::Edit || !DataSet) return false;
  return StepRow(*DataSet, Key, rowBeforeApply_, -1) >= 0;
}

bool TRecordForm::CanGoNext() const {
  if (Mode == TRecordMode::Scan) return scan_ && scan_->CurrentRow() + 1 < scan_->RowCount();
  if (Mode != TRecordMode::Edit || !DataSet) return false;
  return StepRow(*DataSet, Key, rowBeforeApply_, 1) >= 0;
}

bool TRecordForm::Navigate(int step) {
  if (step < 0 ? !CanGoPrevious() : !CanGoNext()) return false;
  // With apply on navigation, a refused apply blocks the step and the window stays on this record.
  if (Sett.IsApplyChangesOnDBNavigate) {
    if (!ApplyChanges()) return false;
  } else {
    // The edits are dropped, the copies added to this record with them: they must not be handed over
    // with the next record's apply.
    DeleteUnappliedImages();
    // Removals are dropped too, so the images stay the record's.
    RemovedImages.clear();
  }
  int newKey;
  if (Mode == TRecordMode::Scan) {
    // The scan moves its own row and gives the key of the entry now under it.
    newKey = scan_->MoveToRow(scan_->CurrentRow() + step);
  } else {
    // The apply may have moved the record in the sorted view: the step starts from where it is now.
    const int row = StepRow(*DataSet, Key, rowBeforeApply_, step);
    if (row < 0) return false;
    newKey = DataSet->KeyAt(row);
    if (Settings) Settings->Main.ActiveRecordKey = newKey;
    if (mainWindow_) mainWindow_->SelectRow(row);
  }
  // Scan stays Scan; every other mode reaching here is Edit.
  Prepare(*DataBase, *DataSet, Mode == TRecordMode::Scan ? Mode : TRecordMode::Edit, newKey);
  // -1 makes StepRow rely on the record's present row until the next apply.
  rowBeforeApply_ = -1;
  return true;
}

// ---- Closing ------------------------------------------------------------------------------------------

void TRecordForm::DeleteUnappliedImages() {
  if (Mode == TRecordMode::Scan) {
    // This clears only the added list; the files themselves stay.
    AddedImages.clear();  // the user's own files are never deleted
    return;
  }
  std::vector<fs::path> removed;
  for (const fs::path& file : AddedImages) {
    std::error_code error;
    if (fs::is_regular_file(file, error)) {
      // Each added copy is removed with its thumbnail. Removal errors are ignored, and only files
      // that existed are listed as removed.
      fs::remove(file, error);
      fs::remove(GetThumbnailFileName(file), error);
      removed.push_back(file);
    }
  }
  AddedImages.clear();
  // Gone again: no later roll-back is to take a file that comes to stand under one of these names.
  ForgetDeletedFiles(removed);
}

// The holds made by web searches that the window never applied hold nothing: they end here, so that their
// downloads, failing, tell of no old images kept.
void TRecordForm::DropUnappliedHolds() {
  TPendingFileChanges& pending = OpenCatalogue().Pending;
  // Only a hold that still exists and holds no files ends here, reporting false; a hold that an
  // apply already filled is left alone.
  for (const auto& entry : replacing_)
    if (const auto it = pending.AwaitingReplacement.find(entry.first);
        it != pending.AwaitingReplacement.end() && it->second.Files.empty())
      EndReplacement(pending, entry.first, false);
  replacing_.clear();
}

void TRecordForm::Close() {
  // A form never prepared has nothing to clean up.
  if (!DataBase) return;
  DeleteUnappliedImages();
  DropUnappliedHolds();
  RemovedImages.clear();
  // An unsaved new record leaves the catalogue, its folder and the view again.
  if (!Saved && Mode == TRecordMode::New && !DataBase->IsDeleted(Key)) {
    DeleteRecordFolder(*DataBase, Key);
    DataBase->DeleteRecord(Key);
    DataSet->RemoveKey(Key);
    return;
  }
  // Any other catalogue record becomes the main window's active record, provided it is still live.
  if (Mode != TRecordMode::Scan && Settings && !DataBase->IsDeleted(Key)) Settings->Main.ActiveRecordKey = Key;
}

// ---- Summaries ----------------------------------------------------------------------------------------

std::string TRecordForm::EpisodesSummary() const {
  TTextList ticked;
  for (std::size_t i = 0; i < Values.Episodes.size(); ++i)
    if (Values.Episodes[i]) ticked.push_back(std::to_string(i + 1));
  if (ticked.empty()) return {};
  // Ticks 1, 2, 3 and 5 of 8 boxes give the runs from CompressNumberRuns followed by " (4 " ... "
  // 8)".
  return std::string(". Серии: "_w) + CompressNumberRuns(ticked, ",") + " (" + std::to_string(ticked.size()) +
         std::string(" из "_w) + std::to_string(Values.Episodes.size()) + ")";
}

// The texts of the summary labels, keyed by the label's name and built from the window's copy, not
// the store.
std::map<std::string, std::string> TRecordForm::Summaries() const {
  const TRecordValues& v = Values;
  std::map<std::string, std::string> s;
  s["lblName"] = v.Name;
  s["lblOrig"] = v.OrigName;
  s["lblGenre"] = v.Genre;
  s["lblVideoCodec"] = v.VideoCodec;
  const int width = IntegerOrZero(v.FrameWidth), height = IntegerOrZero(v.FrameHeight);
  // The resolution is shown when either side is non-zero, with both texts as typed.
  s["lblResolution"] = width != 0 || height != 0 ? v.FrameWidth + " x " + v.FrameHeight : std::string();
  s["lblVideoBitrate"] =
      Trim(v.VideoBitrate).empty() || v.VideoBitrate == "0" ? std::string() : v.VideoBitrate + " kbps";
  s["lblAudio"] = v.AudioTracks.empty() ? std::string() : std::to_string(v.AudioTracks.size());
  // An unticked or blank debtor gives the first text. Otherwise the second text carries the name
  // and, with a term, both dates.
  if (Trim(v.Debtor).empty() || !v.HasDebtor) {
    s["lblDebtor"] = std::string("Есть"_w);
  } else {
    std::string text = std::string("Нет:   "_w) + v.Debtor;
    if (v.HasDebtTerm) text += " (" + DateText(v.DebtFrom) + " - " + DateText(v.DebtTo) + ")";
    s["lblDebtor"] = text;
  }
  if (!v.IsSerial) {
    s["lblSerial"] = std::string("Нет"_w);
  } else {
    std::string text("Да.   "_w);
    // The season and the episode summary appear only for a season number above 0.
    if (IntegerOrZero(v.Season) > 0) text += std::string("Сезон "_w) + Trim(v.Season) + EpisodesSummary();
    s["lblSerial"] = text;
  }
  s["lblYear"] = v.Year;
  s["lblPremiere"] = v.HasPremiere ? DateText(v.Premiere) : std::string();
  s["lblTime"] = v.Time;
  s["lblSize"] = v.Size.empty() ? std::string() : v.Size + std::string(" МБ"_w);
  s["lblProducedBy"] = v.ProducedBy;
  s["lblNFilm"] = v.NFilm;
  s["lblNDisk"] = v.NDisc;
  s["lblMedium"] = v.Medium;
  s["lblGroup"] = v.Group;
  // A rating of -1 shows the stored value, or 0 when it cannot be read.
  const int shownRating = v.Rating >= 0 ? v.Rating
                                        : (DataBase && DataBase->FieldExists("Rating") && !DataBase->IsDeleted(Key)
                                               ? DataBase->GetValue(Key, "Rating").ToInteger()
                                               : 0);
  s["lblRating"] = std::to_string(shownRating) + " / 10";
  double imdb = 0;
  TryStrToFloat(Trim(v.ImdbRating), imdb);
  const int votes = IntegerOrZero(v.ImdbVotes);
  // Shown when either number is non-zero: 7.25 with 1200 votes gives "7,25 (1200)".
  s["lblImdbRating"] =
      imdb != 0 || votes != 0 ? FloatSummary(imdb) + " (" + std::to_string(votes) + ")" : std::string();
  s["lblLang"] = v.Lang;
  s["lblSubtitles"] = v.Subtitles;
  for (int i = 0; i < 6; ++i) s["lblUser" + std::to_string(i + 1)] = v.UserFields[static_cast<std::size_t>(i)];
  s["lblDate"] = DateText(v.CreationDate);
  s["lblEditDate"] = v.EditDate;
  return s;
}

// ---- Small field commands -----------------------------------------------------------------------------

void TRecordForm::SetEditorText(TEditor editor, const std::string& text) {
  TRecordValues& v = Values;
  switch (editor) {
    case TEditor::Name: v.Name = text; break;
    case TEditor::OrigName: v.OrigName = text; break;
    case TEditor::Genre: v.Genre = text; break;
    case TEditor::Year: v.Year = text; break;
    case TEditor::Time: v.Time = text; break;
    case TEditor::ProducedBy: v.ProducedBy = text; break;
    case TEditor::Actors: v.Actors = text; break;
    case TEditor::Producer: v.Producer = text; break;
    case TEditor::ImdbRating: v.ImdbRating = text; break;
    case TEditor::ImdbVotes: v.ImdbVotes = text; break;
    case TEditor::UserField1:
    case TEditor::UserField2:
    case TEditor::UserField3:
    case TEditor::UserField4:
    case TEditor::UserField5:
    case TEditor::UserField6:
      // The offset from UserField1 picks the slot, which needs the six UserField enumerators to be
      // consecutive.
      v.UserFields[static_cast<std::size_t>(static_cast<int>(editor) - static_cast<int>(TEditor::UserField1))] = text;
      break;
  }
}

void TRecordForm::SetPremiere(TDate date) {
  // Choosing a date also ticks the premiere box.
  Values.HasPremiere = true;
  Values.Premiere = date;
}

void TRecordForm::GenerateDiscNumber() {
  // Without a catalogue, the box keeps its text.
  if (DataBase) Values.NDisc = std::to_string(NextFreeNumberOf(*DataBase, "NDisc"));
}

void TRecordForm::SetSizeFromBytes(std::string_view bytes) {
  std::string digits;
  // Every non-digit is dropped, so "734 003 200" reads as 734003200, which is 700 MB.
  for (char c : bytes)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty()) digits = "0";
  const double value = std::strtod(digits.c_str(), nullptr) / 1048576.0;
  // The megabytes are rounded to the nearest whole number, not truncated as the tech-info reader
  // does.
  Values.Size = std::to_string(static_cast<long long>(std::nearbyint(value)));
}

bool TRecordForm::SetTimeFromMinutes(std::string_view minutes) {
  const std::string text = minutes.empty() ? std::string("0") : std::string(minutes);
  // Up to 6 digits, so at most 999999 minutes; anything else returns false and leaves Time.
  if (!IsDigitsOnly(text) || text.size() > 6) return false;
  Values.Time = MinutesToTimeText(std::stoll(text));
  return true;
}

void TRecordForm::SetDebtor(bool ticked) {
  Values.HasDebtor = ticked;
  // Unticking also clears the name, so ticking again starts from an empty box.
  if (!ticked) Values.Debtor.clear();
}

void TRecordForm::SetDebtTerm(bool ticked) {
  Values.HasDebtTerm = ticked;
  if (!ticked || !DataBase) return;
  // Default dates are set only when the stored ones are empty: today, and a week later.
  if (DataBase->FieldExists("DebtFromDate") && DataBase->IsEmptyValue(Key, "DebtFromDate")) Values.DebtFrom = Today();
  if (DataBase->FieldExists("DebtToDate") && DataBase->IsEmptyValue(Key, "DebtToDate")) Values.DebtTo = Today() + 7;
}

void TRecordForm::SetEpisodeCount(int count) {
  // Existing ticks are kept, new boxes start unticked, and the count is clamped to
  // 0..kMaxEpisodes.
  Values.Episodes.resize(static_cast<std::size_t>(std::clamp(count, 0, kMaxEpisodes)), false);
}

// ---- Images -------------------------------------------------------------------------------------------

namespace {
std::string ImageNotAddedText(const std::string& reason) {
  std::string text("Не удалось добавить изображение"_w);
  if (!reason.empty()) text += "\r\n" + reason;
  return text;
}

void ImageNotAdded(const std::string& reason) { Services().ShowMessage(ImageNotAddedText(reason)); }

// Only a file that was really written becomes the record's image; '' then, else the message.
std::string TakeImage(const fs::path& added, const std::string& reason, TPathList* addedImages, TPathList& images) {
  std::error_code error;
  // An empty path or a file that is not on disk becomes the message. addedImages is null for scan
  // entries, whose files are not copies.
  if (added.empty() || !fs::is_regular_file(added, error)) return ImageNotAddedText(reason);
  if (addedImages) addedImages->push_back(added);
  images.push_back(added);
  return {};
}

bool TakeAddedImage(const fs::path& added, const std::string& reason, TPathList& addedImages, TPathList& images) {
  const std::string failure = TakeImage(added, reason, &addedImages, images);
  // Returns true only when the image was taken; a failure has been shown already.
  if (!failure.empty()) Services().ShowMessage(failure);
  return failure.empty();
}
}  // namespace

bool TRecordForm::AddImageFile(const fs::path& file) {
  if (!DataBase) return false;
  // In scan mode the user's file is listed as it stands, and no copy is made.
  if (Mode == TRecordMode::Scan) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) {
      ImageNotAdded({});
      return false;
    }
    Images.push_back(file);
    return true;
  }
  std::string reason;
  fs::path added;
  try {
    added = AddRecordImageFileOf(DataBase->GetFileDir(), Key, file, ImageSett.IsResize, ImageSett, &reason);
  } catch (const std::exception&) {
    // An exception from the copy counts as no file, so the user sees the generic failure with any
    // reason set before it.
    added.clear();
  }
  return TakeAddedImage(added, reason, AddedImages, Images);
}

bool TRecordForm::AddImagePicture(QImage picture) {
  // Pictures are refused in scan mode and when the image is null.
  if (!DataBase || Mode == TRecordMode::Scan || picture.isNull()) return false;
  std::string reason;
  const fs::path added = AddRecordImageOf(DataBase->GetFileDir(), Key, picture, ImageSett.IsResize, ImageSett, &reason);
  return TakeAddedImage(added, reason, AddedImages, Images);
}

void TRecordForm::RemoveAllImages(std::uint64_t hold) {
  // hold 0 means no web search: the images are just removed.
  if (hold != 0 && Mode != TRecordMode::Scan && !Images.empty()) {
    // Nothing is held before the window applies: "Отмена" must leave the images as they are. The hold is
    // made empty now, so that the window hears when the downloads end and how.
    replacing_.emplace_back(hold, Images);
    // The hold is registered empty here; SaveImages fills it at the apply, and DropUnappliedHolds
    // ends it when the window never applies.
    HoldForReplacement(OpenCatalogue().Pending, hold, Key, {});
  }
  // Every row index is passed, so each image goes through DeleteImages and lands in RemovedImages
  // outside scan mode.
  std::vector<int> rows(Images.size());
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
  DeleteImages(std::move(rows));
}

void TRecordForm::DeleteImages(std::vector<int> rows) {
  // Rows are sorted and deduplicated, then erased from the back so earlier indices stay valid. {2,
  // 0, 2} erases row 2, then row 0; rows out of range are skipped.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < 0 || *it >= static_cast<int>(Images.size())) continue;
    const auto at = Images.begin() + *it;
    if (Mode != TRecordMode::Scan) RemovedImages.push_back(*at);
    Images.erase(at);
  }
}

bool TRecordForm::TakeStoredImages(const TCatalogueChange& change) {
  // Only record-change notices count, and only those that name this key or name no keys at all.
  if (!DataBase || Mode == TRecordMode::Scan || change.Kind != TCatalogueChange::TKind::Records) return false;
  if (!change.Keys.empty() && std::find(change.Keys.begin(), change.Keys.end(), Key) == change.Keys.end())
    return false;
  // A notice for another catalogue, or for a record deleted meanwhile, changes nothing.
  if (!CatalogueEdits().IsOpenCatalogue(*DataBase) || DataBase->IsDeleted(Key)) return false;
  const TPendingFileChanges& pending = OpenCatalogue().Pending;
  const auto listed = [](const TPathList& list, const fs::path& file) {
    return std::find(list.begin(), list.end(), file) != list.end();
  };
  // Stored by the catalogue since the window read the folder: new to the catalogue and unknown here. They
  // are the catalogue's already (its changes keep or drop them), never the window's added copies.
  TPathList files;
  GetRecordImagesOf(*DataBase, files, Key);
  bool arrived = false;
  for (const fs::path& file : files)
    if (listed(pending.NewImages, file) && !listed(pending.ImageDeletions, file) && !listed(Images, file) &&
        !listed(AddedImages, file) && !listed(RemovedImages, file)) {
      Images.push_back(file);
      arrived = true;
    }
  // Held images that a stored replacement let go since are listed for deletion now: they leave the list.
  const bool left = std::erase_if(Images, [&](const fs::path& file) { return listed(pending.ImageDeletions, file); }) > 0;
  // The downloads of a web search not applied yet have ended: a stored image lets the old ones go (they stay
  // removed); none stored, and they are the record's again.
  bool restored = false;
  for (auto it = replacing_.begin(); it != replacing_.end();) {
    if (AwaitsReplacement(pending, it->first)) {
      ++it;
      continue;
    }
    // No image arrived: the old ones still on disk and not pending deletion go back to the front
    // of the list, and they leave RemovedImages.
    if (!arrived) {
      TPathList back;
      for (const fs::path& file : it->second) {
        std::error_code error;
        if (fs::is_regular_file(file, error) && !listed(Images, file) && !listed(pending.ImageDeletions, file))
          back.push_back(file);
        std::erase(RemovedImages, file);
      }
      Images.insert(Images.begin(), back.begin(), back.end());
      restored = true;
    }
    it = replacing_.erase(it);
  }
  // True whenever the list changed, so the caller knows to redraw it.
  return arrived || left || restored;
}

bool TRecordForm::MoveImage(int from, int to) {
  const int count = static_cast<int>(Images.size());
  // [a, b, c] moving from 0 to 2 gives [b, c, a]; any index out of range returns false.
  if (from < 0 || from >= count || to < 0 || to >= count) return false;
  fs::path file = Images[static_cast<std::size_t>(from)];
  Images.erase(Images.begin() + from);
  Images.insert(Images.begin() + to, std::move(file));
  return true;
}

// ---- Description --------------------------------------------------------------------------------------

TDropInput TRecordForm::DropInput(const std::vector<fs::path>& files) const {
  TDropInput input;
  // An empty input, with no key, is returned when there is no catalogue or the view is empty.
  if (!DataBase || !DataSet || DataSet->Count() == 0) return input;
  // An auto-fill entry lists the user's own files; a record gets copies in its folder.
  input.CatalogueDir = DataBase->GetFileDir();
  input.CopyImages = Mode != TRecordMode::Scan;
  input.Key = Key;
  input.Files = files;
  input.Options = ImageSett;
  return input;
}

bool TRecordForm::TakeDroppedFiles(const TDropInput& input, const TDropOutcome& outcome,
                                   std::vector<std::string>& failures) {
  // The outcome is used only while the form still shows the same key in the same mode as the
  // input, since the drop runs elsewhere and the user may have moved on.
  if (!DataBase || input.Key != Key || (Mode == TRecordMode::Scan) == input.CopyImages) return false;
  if (Mode != TRecordMode::Scan && DataBase->IsDeleted(Key)) return false;
  for (const TDroppedFile& dropped : outcome.Files) {
    if (dropped.IsText) {
      // A dropped text file replaces the whole description, and a later text file wins over an
      // earlier one.
      Description = dropped.Text;
      if (dropped.LostLetters) failures.push_back(LostLettersNotice(dropped.File));
      continue;
    }
    // Outside scan mode a stored file is a copy in the record's folder and is listed as added, so
    // dropping the changes deletes it.
    const std::string failure =
        TakeImage(dropped.Stored, dropped.Reason, Mode == TRecordMode::Scan ? nullptr : &AddedImages, Images);
    if (!failure.empty()) failures.push_back(failure);
  }
  return true;
}

std::string TRecordForm::FileLinkMarkup(const fs::path& file, std::string_view fileUrlText) {
  // A line break follows the link so that the next text starts on its own line.
  return FileLinkHtmlOfPath(file, fileUrlText) + "\r\n";
}

void TRecordForm::AddFileLinksToDescription(const std::vector<std::string>& files) {
  std::string links;
  for (const std::string& file : files) links += FileLinkHtml(file, Sett.FileUrlText) + "\r\n";
  links = Trim(links);
  // Position 0 puts the links first, followed by a blank line; any other position appends them on
  // a new line.
  if (Sett.FileUrlPosition == 0)
    Description = links + "\r\n\r\n" + Description;
  else
    Description = Description + "\r\n" + links;
}

bool TRecordForm::RemoveStyleNameRun(std::string& text) {
  static const std::string run("ОбычныйТерминСписокопределенийАдресЦитатыФорматированныйконецформыначалоформы"_w);
  // Only the first occurrence of the style-name run is removed; the return says whether one was
  // found.
  const std::size_t at = text.find(run);
  if (at == std::string::npos) return false;
  text.erase(at, run.size());
  return true;
}

// ---- Categories ---------------------------------------------------------------------------------------

void TRecordForm::FillCategoryList(const std::vector<int>& ids) {
  Categories.clear();
  const TCatTree* tree = CatTree().get();
  if (!tree) return;
  TCatList all;
  tree->GetAllCategories(all);
  for (const TCatElem* element : all) {
    const bool checked = std::find(ids.begin(), ids.end(), element->Id) != ids.end();
    Categories.push_back({element->GetPath(), element->Id, element->ImageIndex, checked});
  }
  // Rows are sorted by path. The stable sort keeps the tree's order for equal paths.
  std::stable_sort(Categories.begin(), Categories.end(),
                   [](const TCategoryItem& a, const TCategoryItem& b) { return a.Path < b.Path; });
}

std::vector<int> TRecordForm::CheckedCategoryIds() const {
  std::vector<int> ids;
  for (const TCategoryItem& item : Categories)
    if (item.Checked) ids.push_back(item.Id);
  return ids;
}

// An index out of range is ignored and does not mark the categories edited.
void TRecordForm::SetCategoryChecked(int index, bool checked) {
  if (index < 0 || index >= static_cast<int>(Categories.size())) return;
  Categories[static_cast<std::size_t>(index)].Checked = checked;
  CategoriesEdited = true;
}

void TRecordForm::SetAllCategoriesChecked(int mode) {
  // Modes as in SetAllEpisodes: 2 inverts each tick, 1 ticks all and any other mode unticks all.
  for (TCategoryItem& item : Categories) item.Checked = mode == 2 ? !item.Checked : mode == 1;
  CategoriesEdited = true;
}

std::vector<std::string> TRecordForm::ValueList(std::string_view fieldName) const {
  std::vector<std::string> values;
  for (int i = 0; i < 6; ++i) {
    const bool generate[6] = {Sett.IsGenerateValuesUserField1, Sett.IsGenerateValuesUserField2,
                              Sett.IsGenerateValuesUserField3, Sett.IsGenerateValuesUserField4,
                              Sett.IsGenerateValuesUserField5, Sett.IsGenerateValuesUserField6};
    // A user field whose value generation is off gets an empty list.
    if (fieldName == kUserFieldNames[i] && !generate[i]) return values;
  }
  // Values come from the main catalogue when one is open, else from the window's own, and are
  // sorted.
  const TSDataBase* source = MainDataBase() ? MainDataBase().get() : DataBase;
  if (!source || !source->FieldExists(fieldName)) return values;
  source->GetDistinctValues(fieldName, values);
  std::sort(values.begin(), values.end());
  return values;
}
