#include "SchemaUpgradeU.h"

#include <stdexcept>
#include <vector>

#include "CatalogueFileU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "PendingJournalU.h"
#include "RecordFolderU.h"
#include "SettingsU.h"

namespace {

constexpr std::string_view kLineBreak = "\r\n";

// Position of Marker in Text without regard to letter case; npos when absent. One byte per character, so
// the positions of the upper-cased copies are those of the originals.
std::size_t FindNoCase(std::string_view Text, std::string_view Marker) {
  return codepage::UpperCase(Text).find(codepage::UpperCase(Marker));
}

std::size_t CapacityOf(const TSDataBase& DataBase, std::string_view Name) {
  const int column = DataBase.FieldIndex(Name);
  if (column < 0) return 0;
  const TdbFieldInfo& field = DataBase.Field(column);
  return field.Kind() == TFieldKind::String ? field.Capacity() : std::string::npos;
}

// The description texts of one run: staged in the record folders, or kept in memory for the caller.
class TDescriptions {
 public:
  TDescriptions(const TSDataBase& DataBase, TUpgradeMode Mode, TUpgradeResult& Result, TPendingFileChanges* Pending)
      : dir_(DataBase.GetFileDir()), mode_(Mode), result_(Result), pending_(Pending) {}

  bool HasFolders() const { return !dir_.empty(); }

  // The staged text when there is one, else the saved one; no record folder is created for reading.
  std::string Get(int Key) const {
    if (auto found = result_.Descriptions.find(Key); found != result_.Descriptions.end()) return found->second;
    if (mode_ == TUpgradeMode::ReadOnly) {
      // Another catalogue's folder: no link is followed out of it, and only what was saved there is read (a
      // staged text is another run's, unsaved).
      const TForeignRecordFiles files = ForeignRecordFilesOf(dir_, Key);
      return files.Description.empty() ? std::string() : LoadTextFromFile(files.Description);
    }
    // Read without creating the record folder.
    const std::filesystem::path folder = RecordFolderPath(dir_, Key);
    if (StagedThisRun(folder / kStagedDescriptionFile)) return LoadTextFromFile(folder / kStagedDescriptionFile);
    return LoadTextFromFile(folder / kDescriptionFile);
  }

  void Set(int Key, const std::string& Text) {
    if (mode_ == TUpgradeMode::Open)
      SetDescriptionOf(dir_, Text, Key, pending_->Descriptions);
    else
      result_.Descriptions[Key] = Text;
  }

 private:
  std::filesystem::path dir_;
  TUpgradeMode mode_;
  TUpgradeResult& result_;
  TPendingFileChanges* pending_;
};

class TUpgrade {
 public:
  TUpgrade(TSDataBase& DataBase, TUpgradeMode Mode, const TImageSettValues& Image, TPendingFileChanges* Pending,
           bool* Modified)
      : db_(DataBase), mode_(Mode), image_(Image), pending_(Pending), modified_(Modified),
        texts_(DataBase, Mode, result_, Pending) {}

  TUpgradeResult Run();

 private:
  void AddField(std::string_view Name, std::string_view Caption, std::string_view Type) {
    if (db_.FieldExists(Name)) return;
    db_.AddField(Name, Caption, 1, Type);
    SchemaChanged();
  }
  void DeleteField(std::string_view Name) {
    if (!db_.FieldExists(Name)) return;
    db_.DeleteField(Name);
    SchemaChanged();
  }
  void Retype(std::string_view Name, std::string_view Type) {
    const int column = db_.FieldIndex(Name);
    if (column < 0 || db_.Field(column).GetFieldType() == Type) return;
    db_.Field(column).SetFieldType(Type);
    SchemaChanged();
  }
  void SchemaChanged() {
    schemaChanged_ = true;
    Changed();
  }
  void Changed() {
    result_.Changed = true;
    if (mode_ == TUpgradeMode::Open) *modified_ = true;
  }

  std::vector<int> LiveKeys() const {
    std::vector<int> keys;
    for (int key = 0; key < db_.SlotCount(); ++key)
      if (!db_.IsDeleted(key)) keys.push_back(key);
    return keys;
  }
  void Report(int Handled, int Total, int Every) {
    if (db_.Progress && Handled % Every == 0) db_.Progress(WM_DBUPDATEPROGRESS, Handled, Total);
  }

  void MoveCreditsFromDescription(int Key);
  void MoveImdbFromDescription(int Key);
  void MoveResolution(int Key, bool OnlyIntoEmpty);
  void RenumberImages(int Key, int ThumbHeight, int ThumbWidth);

  TSDataBase& db_;
  TUpgradeMode mode_;
  TImageSettValues image_;
  TPendingFileChanges* pending_;
  bool* modified_;
  TUpgradeResult result_;
  TDescriptions texts_;
  bool schemaChanged_ = false;
};

void TUpgrade::MoveCreditsFromDescription(int Key) {
  const std::string before = texts_.Get(Key);
  std::string text = before;
  const TCredits credits = CutCreditsFromText(text, CapacityOf(db_, "Actors"), CapacityOf(db_, "Producer"),
                                              CapacityOf(db_, "ProducedBy"));
  if (!credits.Actors.empty()) db_.SetValue(Key, "Actors", credits.Actors);
  if (!credits.Producer.empty()) db_.SetValue(Key, "Producer", credits.Producer);
  if (!credits.ProducedBy.empty()) db_.SetValue(Key, "ProducedBy", credits.ProducedBy);
  if (!credits.Actors.empty() || !credits.Producer.empty() || !credits.ProducedBy.empty()) Changed();
  // A description that only lost blanks at its ends is left as it is.
  if (text != Trim(before)) texts_.Set(Key, text);
}

void TUpgrade::MoveImdbFromDescription(int Key) {
  std::string text = texts_.Get(Key);
  const std::string before = text;
  std::string rating, votes;
  if (!CutImdbFromText(text, rating, votes)) return;
  // What does not read as a number is not stored as 0: its line is left in the description.
  double ratingValue = 0;
  std::int32_t votesValue = 0;
  const bool hasRating = TryTextToFloat(rating, ratingValue), hasVotes = TryTextToInt(votes, votesValue);
  if (hasRating) db_.SetValue(Key, "ImdbRating", ratingValue);
  if (hasVotes) db_.SetValue(Key, "ImdbVotes", votesValue);
  if (text != before) texts_.Set(Key, text);
  if (hasRating || hasVotes || text != before) Changed();
}

void TUpgrade::MoveResolution(int Key, bool OnlyIntoEmpty) {
  int height = db_.GetValue(Key, "FrameHeight").ToInteger();
  int width = db_.GetValue(Key, "FrameWidth").ToInteger();
  if (OnlyIntoEmpty && (height != 0 || width != 0)) return;
  ParseResolution(db_.GetValue(Key, "Resolution").AsString(), height, width);
  db_.SetValue(Key, "FrameHeight", height);
  db_.SetValue(Key, "FrameWidth", width);
  Changed();
}

void TUpgrade::RenumberImages(int Key, int ThumbHeight, int ThumbWidth) {
  const std::filesystem::path dir = db_.GetFileDir();
  std::error_code error;
  if (!std::filesystem::is_directory(RecordFolderPath(dir, Key), error)) return;
  TPathList files;
  GetRecordImagesOf(dir, files, Key);
  if (files.empty()) return;
  RenumberRecordImages(dir, Key, files, *pending_);
  RebuildThumbnails(dir, Key, files, ThumbHeight, ThumbWidth);
}

TUpgradeResult TUpgrade::Run() {
  const std::string startVersion = db_.Version;
  // Only the open catalogue's folders are changed; a catalogue without a file has none.
  const bool touchFiles = mode_ == TUpgradeMode::Open && texts_.HasFolders();

  // 1. Dropped fields. The category label is added when missing, so that the catalogue does not count as
  // outdated again at its next opening; alone it is no reason for the record moves below.
  DeleteField("Label");
  DeleteField("Category");
  if (!db_.FieldExists("CatLabel")) {
    const TDefaultField& catLabel = *FindDefaultField("CatLabel");
    db_.AddField(catLabel.Name, catLabel.Caption, 1, catLabel.FieldType);
    Changed();
  }

  // 2. Credits and lending. The director field is made as wide as the current schema has it at once, so the
  // names moved below are not cut.
  AddField("Actors", "Актеры"_w, "string[500]");
  AddField("Producer", "Режиссер"_w, "string[250]");
  AddField("ProducedBy", "Выпущено"_w, "string[255]");
  AddField("UserField1", "Свободное №1"_w, "string[250]");
  AddField("UserField2", "Свободное №2"_w, "string[250]");
  AddField("UserField3", "Свободное №3"_w, "string[250]");
  AddField("UserField4", "Свободное №4"_w, "string[250]");
  AddField("DebtFromDate", "Отдано от"_w, "date");
  AddField("DebtToDate", "Отдано до"_w, "date");
  if (schemaChanged_ && texts_.HasFolders()) {
    const std::vector<int> keys = LiveKeys();
    const int total = static_cast<int>(keys.size());
    for (int i = 0; i < total; ++i) {
      MoveCreditsFromDescription(keys[i]);
      Report(i + 1, total, 10);
    }
  }

  // 3. Frame size and more fields.
  AddField("FrameHeight", "Высота кадра"_w, "integer");
  AddField("FrameWidth", "Ширина кадра"_w, "integer");
  AddField("Premiere", "Премьера"_w, "date");
  AddField("UserField5", "Свободное №5"_w, "string[250]");
  AddField("UserField6", "Свободное №6"_w, "string[250]");
  const bool hasResolution = db_.FieldExists("Resolution");
  if (schemaChanged_) {
    const std::vector<int> keys = LiveKeys();
    const int total = static_cast<int>(keys.size());
    for (int i = 0; i < total; ++i) {
      if (hasResolution) MoveResolution(keys[i], false);
      if (touchFiles) RenumberImages(keys[i], kDefaultThumbnailSide, kDefaultThumbnailSide);
      Report(i + 1, total, 1);
    }
  } else if (hasResolution) {
    // The combined field goes away below; its values must not go with it.
    for (int key : LiveKeys()) MoveResolution(key, true);
  }
  DeleteField("Resolution");

  // 4.
  AddField("EditDate", "Дата редактирования"_w, "date");
  AddField("VideoBitrate", "Видео битрейт"_w, "integer");
  AddField("VideoContainer", "Формат видео"_w, "string[30]");

  // 5. Images of versions before 2.5.22 follow older naming rules; six text fields were narrower.
  if (VersionSortsBefore(db_.Version, "2.5.22")) {
    if (touchFiles) {
      const std::vector<int> keys = LiveKeys();
      const int total = static_cast<int>(keys.size());
      for (int i = 0; i < total; ++i) {
        RenumberImages(keys[i], image_.ThumbnailHeight, image_.ThumbnailWidth);
        Report(i + 1, total, 1);
      }
    }
    for (std::string_view name : {"Lang", "Subtitles", "Medium", "Quality", "Producer", "Group"})
      Retype(name, "string[250]");
  }

  // 6. The IMDB rating, kept in the description before 2.5.546. Its fields are added to any catalogue that
  // lacks them, whatever its version says: without them it would count as outdated at every opening.
  AddField("ImdbRating", "IMDB рейтинг"_w, "double");
  AddField("ImdbVotes", "IMDB голоса"_w, "integer");
  if (VersionSortsBefore(db_.Version, "2.5.546")) {
    Retype("AudioCodec", "string[1000]");
    if (texts_.HasFolders()) {
      const std::vector<int> keys = LiveKeys();
      const int total = static_cast<int>(keys.size());
      for (int i = 0; i < total; ++i) {
        MoveImdbFromDescription(keys[i]);
        Report(i + 1, total, 10);
      }
    }
  }

  // 7.
  db_.SetVersion(kCurrentCatalogueVersion);
  if (db_.Version != startVersion) Changed();
  return std::move(result_);
}

}  // namespace

TUpgradeResult UpgradeDatabase(TSDataBase& DataBase, TUpgradeMode Mode, const TImageSettValues& Image,
                               TPendingFileChanges* Pending, bool* Modified) {
  if (Mode == TUpgradeMode::Open && (!Pending || !Modified))
    throw std::invalid_argument("the open-mode upgrade needs the pending lists and the modified flag");
  return TUpgrade(DataBase, Mode, Image, Pending, Modified).Run();
}

TUpgradeResult UpgradeDatabase(TOpenCatalogue& Open, const TImageSettValues& Image) {
  if (!Open.DataBase) return {};
  return UpgradeDatabase(*Open.DataBase, TUpgradeMode::Open, Image, &Open.Pending, &Open.Modified);
}

std::string CutMarkerLine(std::string& Text, std::string_view Marker, std::size_t Capacity) {
  const std::size_t at = FindNoCase(Text, Marker);
  if (at == std::string::npos) {
    Text = Trim(Text) + std::string(kLineBreak);
    return {};
  }
  const std::size_t valueStart = at + Marker.size();
  const std::size_t lineEnd = Text.find('\n', valueStart);
  std::string value = Text.substr(valueStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - valueStart);
  if (!value.empty() && value.back() == '\r') value.pop_back();
  if (Capacity != std::string::npos && Trim(value).size() > Capacity) return value;
  const std::string rest = lineEnd == std::string::npos ? std::string() : Text.substr(lineEnd + 1);
  Text = Text.substr(0, at) + Trim(rest) + std::string(kLineBreak);
  return value;
}

TCredits CutCreditsFromText(std::string& Text, std::size_t ActorsCapacity, std::size_t ProducerCapacity,
                            std::size_t ProducedByCapacity) {
  TCredits credits;
  credits.Actors = Trim(CutMarkerLine(Text, "В ролях:"_w, ActorsCapacity));
  for (std::string_view marker : {"Режиссер:"_w, "Режиссеры:"_w, "Режиссёр:"_w, "Режисер:"_w}) {
    credits.Producer = Trim(CutMarkerLine(Text, marker, ProducerCapacity));
    if (!credits.Producer.empty()) break;
  }
  credits.ProducedBy = Trim(CutMarkerLine(Text, "Выпущено:"_w, ProducedByCapacity));
  if (credits.ProducedBy.empty()) credits.ProducedBy = Trim(CutMarkerLine(Text, "Страна:"_w, ProducedByCapacity));
  Text = Trim(Text);
  return credits;
}

bool CutImdbFromText(std::string& Text, std::string& Rating, std::string& Votes) {
  static constexpr std::string_view kMarker = "Оценка IMDB:"_w;
  const std::size_t at = Text.find(kMarker);
  if (at == std::string::npos) return false;
  const std::string before = Text.substr(0, at);
  const std::string after = Trim(std::string_view(Text).substr(at + kMarker.size()));
  std::string value, rest;
  if (const std::size_t lineEnd = after.find('\n'); lineEnd != std::string::npos) {
    value = Trim(std::string_view(after).substr(0, lineEnd));
    rest = after.substr(lineEnd + 1);
  } else {
    value = after;
  }
  // A rating written without the votes is kept whole rather than dropped with its line.
  const std::size_t open = value.find('(');
  Rating = Trim(std::string_view(value).substr(0, open));
  Votes.clear();
  std::string_view afterVotes;
  if (open != std::string::npos) {
    const std::size_t close = value.find(')', open + 1);
    const std::string_view inside =
        std::string_view(value).substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    for (char c : inside)
      if (c != ' ' && c != '\xA0' && c != '\t') Votes += c;
    if (close != std::string::npos) afterVotes = std::string_view(value).substr(close + 1);
  }
  // The line goes only when the two values are all it holds and both are stored as read: anything else on
  // it, or a rating the file keeps shorter, stays with the user in the description.
  double rating = 0;
  std::int32_t votes = 0;
  if (TryTextToFloat(Rating, rating) && IsDoubleStoredWhole(rating) && TryTextToInt(Votes, votes) &&
      Trim(afterVotes).empty())
    Text = Trim(before + Trim(rest));
  return true;
}

void ParseResolution(std::string_view Text, int& Height, int& Width) {
  const std::string lower = codepage::LowerCase(Text);
  std::size_t at = lower.find('x');
  if (at == std::string::npos) at = lower.find("х"_w);  // the Cyrillic letter
  if (at == std::string::npos) return;
  const auto number = [](std::string_view part) {
    int value = 0;
    return TryStrToInt(Trim(part), value) ? value : 0;
  };
  Width = number(std::string_view(lower).substr(0, at));
  Height = number(std::string_view(lower).substr(at + 1));
}
