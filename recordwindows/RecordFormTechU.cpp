// The record form's technical data, series and audio-track commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "RecordFormU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "ScanFolderU.h"
#include "ServicesU.h"
#include "TechInfoU.h"

namespace fs = std::filesystem;

namespace {

// Running time of an editor text "h:mm"; 0 when it cannot be read.
int MinutesOf(std::string_view text) {
  // Underscores and blanks are dropped before the parse, so " 1:30_" is read as "1:30".
  std::string t;
  for (char c : text)
    if (c != '_' && c != ' ') t += c;
  // Any std::exception from the parse turns into 0, which RecalculateTimeQuestion takes as "no
  // time to multiply".
  try {
    return TimeTextToMinutes(t);
  } catch (const std::exception&) {
    return 0;
  }
}

// AudioCodecCapacity falls back to this when the catalogue has no AudioCodec field or reports a
// capacity of 0.
constexpr std::size_t kDefaultTextCapacity = 255;

}  // namespace

// ---- Technical data -----------------------------------------------------------------------------------

namespace {

// A file the readers can open: a regular file that may be read. The open does not wait, so that a pipe
// never holds the job (the readers' own opens would).
bool CanReadFile(const fs::path& file) {
  // A path that is missing or may not be read fails here and gives false. O_CLOEXEC keeps the
  // descriptor out of any child process started while it is open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // The type is taken from the descriptor that was opened, not from the path again, so a directory
  // or a device gives false even when the open succeeded.
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular;
}

}  // namespace

// The library path is looked up once, when the request is made; ReadTechInfoOf then works only
// from what the request holds.
TRecordForm::TTechInfoRequest TRecordForm::TechInfoRequestOf(std::vector<fs::path> files) {
  return {std::move(files), GetMediaInfoLibPath()};
}

TRecordForm::TTechInfo TRecordForm::ReadTechInfoOf(const TTechInfoRequest& request, const TJobContext* context) {
  TTechInfo info;
  // An empty request gives an info with no Files, which TakeTechInfo ignores.
  if (request.Files.empty()) return info;
  // The readers write whole records: a store of their own keeps them from the catalogue and from an
  // auto-fill scan that may be open under this window.
  TScanStore store;
  TSDataBase& db = store.ScanDataBase();
  std::vector<int> keys;
  try {
    std::error_code error;
    // This one check picks the reader for every file of the request. A failed check leaves it
    // false, and then only the built-in readers are used.
    const bool mediaInfo = fs::is_regular_file(request.MediaInfoLibrary, error);
    for (const fs::path& file : request.Files) {
      // A cancel drops everything read so far, the private store included, and returns the empty
      // info.
      if (context && context->Cancelled()) return {};
      // One unreadable file ends the whole read with EInOutError naming its path; files read
      // before it are discarded.
      if (!CanReadFile(file))
        throw EInOutError(std::string("Не удалось прочитать файл \""_w) + codepage::PathText(file) + "\".");
      // Each file gets a record of its own, so keys follows the order of request.Files.
      const int key = store.AppendScanRecord();
      keys.push_back(key);
      if (mediaInfo) {
        FillTechInfoFromMediaInfo(db, key, file);
      } else {
        // Without the library only .avi and .mkv files are read; any other file contributes only
        // its size.
        if (codepage::HasExtension(file, ".avi"))
          FillTechInfoFromAvi(db, key, file);
        else if (codepage::HasExtension(file, ".mkv"))
          FillTechInfoFromMatroska(db, key, file);
      }
      // Size is stored in whole megabytes, truncated: 1,572,864 bytes / 1048576 gives 1. When the
      // size cannot be read, Size is left unset.
      const auto bytes = fs::file_size(file, error);
      if (!error) db.SetValue(key, "Size", Variant(static_cast<std::int32_t>(bytes / 1048576)));
    }
  } catch (const Exception&) {
    // Exception passes on unchanged. Any other std::exception is rewrapped with the same text, so
    // callers need to catch only Exception.
    throw;
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
  // The parts of one film: their times and sizes add up in the first.
  MergeScanEntries(store, keys);
  // Files is not empty here, and each file either threw or appended a key, so keys holds at least
  // one entry.
  const int first = keys.front();
  const auto text = [&](std::string_view field) { return db.GetValue(first, field).AsString(); };
  const auto number = [&](std::string_view field) { return std::to_string(db.GetValue(first, field).ToInteger()); };
  info.Files = request.Files;
  info.Minutes = db.GetValue(first, "Time").ToInteger();
  info.Size = db.GetValue(first, "Size").ToInteger();
  info.FrameWidth = number("FrameWidth");
  info.FrameHeight = number("FrameHeight");
  info.VideoCodec = text("VideoCodec");
  info.VideoContainer = text("VideoContainer");
  info.VideoBitrate = number("VideoBitrate");
  info.AudioCodec = text("AudioCodec");
  info.AudioTracks = static_cast<int>(db.GetValue(first, "AudioTracks").ToInteger());
  return info;
}

// An empty info (a cancelled or empty request) leaves the form untouched.
void TRecordForm::TakeTechInfo(const TTechInfo& info) {
  if (info.Files.empty()) return;
  Values.Size = std::to_string(info.Size);
  Values.Time = MinutesToTimeText(info.Minutes);
  Values.FrameWidth = info.FrameWidth;
  Values.FrameHeight = info.FrameHeight;
  Values.VideoCodec = info.VideoCodec;
  Values.VideoContainer = info.VideoContainer;
  Values.VideoBitrate = info.VideoBitrate;
  // The track list is replaced only when a reader found an audio codec; otherwise the user's
  // tracks stay.
  if (!info.AudioCodec.empty()) {
    Values.AudioTracks.clear();
    UnpackTrackList(info.AudioCodec, info.AudioTracks, Values.AudioTracks);
  }
  // A link or a folder is stored only when the code page holds its whole path: a '?' in its place would
  // lead nowhere. The title is only a proposal the user sees and edits.
  std::vector<std::string> names;
  std::string refused;
  // Each path is converted with a lossless flag. The refused ones are gathered, each on a new
  // line, for the single message below.
  for (const fs::path& f : info.Files) {
    bool lossless = true;
    std::string name = codepage::PathText(f, &lossless);
    if (lossless) names.push_back(std::move(name));
    else refused += "\r\n" + name;
  }
  // Both the links and the warning about refused paths depend on this setting; with it off,
  // neither appears.
  if (Sett.IsAutoAddFileUrlOnTechInfoExtraction) {
    if (!names.empty()) AddFileLinksToDescription(names);
    if (!refused.empty())
      Services().ShowMessage(std::string("Ссылки на эти файлы не добавлены в описание: в их путях есть знаки, "
                                         "которых нет в кодировке Windows-1251:"_w) + refused);
  }
  const fs::path& first = info.Files.front();
  // A title is proposed only when both the title and the original title are still empty.
  if (Values.Name.empty() && Values.OrigName.empty()) Values.Name = TitleFromFileName(first);
  // The first file's folder becomes the starting folder of the next video-file dialog.
  if (Settings) Settings->Main.DefaultDirForVideofilesFileDialog = codepage::StoredPathText(first.parent_path());
}

// The first occurrence of the extension's text is cut from the name: "Film.avi" gives "Film". A
// name without an extension is returned whole.
std::string TRecordForm::TitleFromFileName(const fs::path& file) {
  // A title is text, not a path: composed, so a name written decomposed reads as the user sees it.
  std::string name = codepage::FromUtf8(file.filename().native());
  const std::string ext = codepage::FromUtf8(file.extension().native());
  if (!ext.empty())
    if (const std::size_t at = name.find(ext); at != std::string::npos) name.erase(at, ext.size());
  return name;
}

// ---- Series -------------------------------------------------------------------------------------------

void TRecordForm::SelectEpisodeRange(int from, int to, bool tick) {
  // The range is clipped to boxes 1..count, and a reversed range does nothing. With 2 boxes, from
  // 0 to 3 ticks boxes 1 and 2.
  if (to < from) return;
  const int count = static_cast<int>(Values.Episodes.size());
  for (int n = std::max(from, 1); n <= to && n <= count; ++n) Values.Episodes[static_cast<std::size_t>(n - 1)] = tick;
}

// Mode 2 inverts each box, mode 1 ticks them all, and any other mode unticks them all.
void TRecordForm::SetAllEpisodes(int mode) {
  for (std::size_t i = 0; i < Values.Episodes.size(); ++i)
    Values.Episodes[i] = mode == 2 ? !Values.Episodes[i] : mode == 1;
}

std::string TRecordForm::RecalculateTimeQuestion() const {
  // No question is asked for a non-series, one box or fewer, a zero or unreadable time, or at most
  // one ticked episode. For "0:45" with 3 ticked, the question ends "0:45 x 3 = 2:15".
  if (!Values.IsSerial || Values.Episodes.size() <= 1) return {};
  const int minutes = MinutesOf(Values.Time);
  const auto ticked = std::count(Values.Episodes.begin(), Values.Episodes.end(), true);
  if (minutes == 0 || ticked <= 1) return {};
  return std::string(
             "Желаете пересчитать время на основании текущего значения, которое принимается за длительность одной "
             "серии, и количества серий?\r\nИными словами, время будет умножено на количество серий: "_w) +
         MinutesToTimeText(minutes) + " x " + std::to_string(ticked) + " = " + MinutesToTimeText(minutes * ticked);
}

bool TRecordForm::RecalculateTimeByEpisodes() {
  const std::string question = RecalculateTimeQuestion();
  if (question.empty()) return false;
  // Time changes only on a Yes; any other answer leaves it and returns false.
  if (Services().MessageBox(std::string("Пересчет времени"_w), question, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return false;
  // The product is worked out again from Values, so it matches the numbers the question showed.
  const auto ticked = std::count(Values.Episodes.begin(), Values.Episodes.end(), true);
  Values.Time = MinutesToTimeText(MinutesOf(Values.Time) * ticked);
  return true;
}

// Only ticked boxes up to EpisodesCount are listed. With EpisodesCount "3" and ticks on boxes 2
// and 4, the list is "2".
std::string TRecordForm::SeriesTextOfValues() const {
  const TRecordValues& v = Values;
  if (!v.IsSerial) return {};
  // The stored text is used only while the field exists and the record is live; otherwise the
  // parts start empty.
  TSeriesParts parts = ParseSeries(DataBase && DataBase->FieldExists("Serial") && !DataBase->IsDeleted(Key)
                                       ? DataBase->GetValue(Key, "Serial").AsString()
                                       : std::string());
  const int count = IntegerOrZero(v.EpisodesCount);
  TTextList ticked;
  for (std::size_t i = 0; i < v.Episodes.size(); ++i)
    if (v.Episodes[i] && static_cast<int>(i) + 1 <= count) ticked.push_back(std::to_string(i + 1));
  // A stored list longer than the editor holds is kept whole unless its episodes were changed.
  if (!(parts.Cut() && parts.episodes == ticked)) parts.episodes = ticked;
  parts.season = v.Season;
  parts.total = v.EpisodesCount;
  return SeriesText(parts);
}

// A capacity of 0 counts as no limit. The message gives the text's length and the field's
// capacity.
std::string TRecordForm::SeriesLengthMessage() const {
  if (!DataBase || !DataBase->FieldExists("Serial") || !Values.IsSerial) return {};
  const std::size_t capacity = DataBase->FieldInfoByName("Serial").Capacity();
  const std::string text = SeriesTextOfValues();
  if (capacity == 0 || text.size() <= capacity) return {};
  return std::string("Список серий не помещается в поле записи: "_w) + std::to_string(text.size()) +
         std::string(" знаков при наибольших "_w) + std::to_string(capacity) +
         std::string(".\r\nУберите часть отмеченных серий или объедините их в сплошные диапазоны."_w);
}

// ---- Audio tracks -------------------------------------------------------------------------------------

std::size_t TRecordForm::AudioCodecCapacity() const {
  if (DataBase && DataBase->FieldExists("AudioCodec")) {
    const std::size_t capacity = DataBase->FieldInfoByName("AudioCodec").Capacity();
    if (capacity > 0) return capacity;
  }
  return kDefaultTextCapacity;
}

namespace {
// This message is shown for both refusals of AddAudioTrack, the length refusal and the count
// refusal.
void TrackRefused() { Services().ShowMessage(std::string("К текущей записи больше нельзя добавлять звуковые дорожки."_w)); }
}  // namespace

// The check runs on a copy, so a refused track leaves Values.AudioTracks exactly as it was.
bool TRecordForm::AddAudioTrack(const std::string& track) {
  TTextList tracks = Values.AudioTracks;
  tracks.push_back(track);
  if (PackTrackList(tracks).size() > AudioCodecCapacity() || tracks.size() > static_cast<std::size_t>(kMaxAudioTracks)) {
    TrackRefused();
    return false;
  }
  Values.AudioTracks = std::move(tracks);
  return true;
}

// A row out of range returns false without a message. The track count cannot change here, so only
// the packed length is checked.
bool TRecordForm::ReplaceAudioTrack(int row, const std::string& track) {
  if (row < 0 || row >= AudioTrackCount()) return false;
  TTextList tracks = Values.AudioTracks;
  tracks[static_cast<std::size_t>(row)] = track;
  if (PackTrackList(tracks).size() > AudioCodecCapacity()) {
    Services().ShowMessage(std::string("Измененная дорожка не помещается в поле звуковых дорожек записи."_w));
    return false;
  }
  Values.AudioTracks = std::move(tracks);
  return true;
}

// A row out of range is ignored.
void TRecordForm::DeleteAudioTrack(int row) {
  if (row < 0 || row >= AudioTrackCount()) return;
  Values.AudioTracks.erase(Values.AudioTracks.begin() + row);
}

// ---- Web search ---------------------------------------------------------------------------------------

bool TRecordForm::ReadyForWebSearch() {
  // A new record has no stored key yet. It is applied first, and after the reload the form is in
  // Edit mode. A declined question or a refused apply returns false and starts no search.
  if (!CanWebSearch()) return false;
  if (Mode != TRecordMode::New) return true;
  if (Services().MessageBox(std::string("Добавить запись в базу?"_w),
                            std::string("Прежде чем вызвать веб-поиск необходимо добавить текущую запись в базу.\r\n"
                                        "Добавить запись в базу и вызвать веб-поиск?"_w),
                            MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return false;
  if (!ApplyChanges()) return false;
  ReloadAfterApply();
  return true;
}
