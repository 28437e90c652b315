// The record form's technical data read from video files, the series editor and the audio-track list,
// with the audio-track dialog's rules.
#include <gtest/gtest.h>

#include "CodePageU.h"
#include "CommonU.h"
#include "EditAudioRulesU.h"
#include "RecordFormU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "dmMainU.h"

namespace fs = std::filesystem;

namespace {

// Converts the form's code-page text to UTF-8, so every expectation on titles, summaries and
// messages can be written as a UTF-8 literal.
std::string U(std::string_view text) { return codepage::ToUtf8(text); }

// Fixture videos are read in place from the source tree; only GrownCopy makes copies of them.
fs::path VideoFixture(const char* name) { return fs::path(KADROLIX_TEST_SOURCE_DIR) / "intake/data" / name; }

// Members are built in declaration order, so folder exists before the scoped settings are built
// from its path. They are destroyed in reverse order, after TearDown has closed the database file
// inside that folder.
class RecordFormTech : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from a newly created, empty catalogue in its own temporary folder.
    CreateNewDataBase(folder / "Films.kxb");
    db = MainDataBase().get();
    view = MainDataSet().get();
    // The cast to the base reference assigns only the TRecordWindowSettValues part of
    // RecordWindow, resetting those switches to their defaults and leaving its other members as
    // loaded.
    static_cast<TRecordWindowSettValues&>(settings->RecordWindow) = TRecordWindowSettValues{};
  }
  void TearDown() override { CloseDataBase(); }

  int AddRecord(const std::string& name) {
    // The data set is refreshed after the name is stored, so the new key is visible to the form
    // that is prepared against this view.
    const int key = db->AppendRecord();
    db->SetValue(key, "Name", Variant(name));
    view->Refresh();
    return key;
  }
  std::unique_ptr<TRecordForm> Open(int key) {
    auto form = std::make_unique<TRecordForm>();
    // Forms opened here always edit an existing key; the web-search test prepares a New form
    // directly.
    form->Prepare(*db, *view, TRecordMode::Edit, key);
    return form;
  }
  // What the reading job does: the files read as on its thread, then taken into the form.
  static void Read(TRecordForm& form, const std::vector<fs::path>& files) {
    // ReadTechInfoOf is static and gets only the request built from the file list, so the reading
    // touches no form state; only TakeTechInfo writes into the form.
    form.TakeTechInfo(TRecordForm::ReadTechInfoOf(TRecordForm::TechInfoRequestOf(files)));
  }
  // A copy of a fixture grown (sparsely) to the given size, so that sizes in megabytes can be seen.
  fs::path GrownCopy(const char* fixture, const std::string& name, std::uintmax_t bytes) {
    const fs::path file = folder / "videos" / name;
    fs::create_directories(file.parent_path());
    fs::copy_file(VideoFixture(fixture), file, fs::copy_options::overwrite_existing);
    // resize_file extends the copy past the fixture's real length, so its size in megabytes is
    // known exactly, while the readable video data stays at the start.
    fs::resize_file(file, bytes);
    return file;
  }

  TTempFolder folder;
  TScopedSettings settings{folder.path()};
  TScopedOpenCatalogue catalogue;
  TScopedScriptedServices services;
  TSDataBase* db = nullptr;
  TSDataSet* view = nullptr;
};

}  // namespace

TEST_F(RecordFormTech, TechnicalDataOfOneFileFillTheEditors) {
  const struct {
    const char* fixture;
    std::string time, width, height, codec;
    std::size_t tracks;
  } cases[] = {
      {"tiny.avi", "00:03", "32", "24", "XVID", 2},
      {"tiny.mkv", "00:02", "32", "24", "", 2},  // the container's codec id is no name the reader knows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto form = Open(AddRecord("Film"));
    // A pre-set track shows that the tracks read from the file replace the list: each fixture
    // leaves 2 tracks, not 3.
    form->Values.AudioTracks = {PackAudioTrack("MP3", 2, "", 128)};
    // The counts are taken before reading, so the checks below show the reader's work never adds
    // records or slots to the catalogue.
    const int records = db->RecordCount(), slotCount = db->SlotCount();
    ASSERT_NO_THROW(Read(*form, {VideoFixture(c.fixture)}));
    EXPECT_EQ(form->Values.Time, c.time);
    EXPECT_EQ(form->Values.FrameWidth, c.width);
    EXPECT_EQ(form->Values.FrameHeight, c.height);
    if (!c.codec.empty()) {
      EXPECT_EQ(form->Values.VideoCodec, c.codec);
    }
    EXPECT_EQ(form->Values.AudioTracks.size(), c.tracks);
    EXPECT_EQ(form->Values.Name, "Film");
    EXPECT_EQ(db->RecordCount(), records);  // the catalogue never sees the reader's records
    EXPECT_EQ(db->SlotCount(), slotCount);
  }
}

TEST_F(RecordFormTech, SeveralFilesAddTimesAndSizesAndKeepTheFirstFilesVideo) {
  // The sizes are 3 MiB plus 100 bytes and 2 MiB; together they give 5 MiB plus 100 bytes, which
  // shows as "5".
  const fs::path first = GrownCopy("tiny.avi", "film.cd1.avi", 3 * 1048576 + 100);
  const fs::path second = GrownCopy("tiny.mkv", "film.cd2.mkv", 2 * 1048576);
  // Reading the second file alone gives its own running time, so the sum can be checked without
  // hard-coding the mkv's minutes.
  auto alone = Open(AddRecord("A"));
  ASSERT_NO_THROW(Read(*alone, {second}));
  const int secondMinutes = TimeTextToMinutes(alone->Values.Time);

  auto form = Open(AddRecord("B"));
  ASSERT_NO_THROW(Read(*form, {first, second}));
  EXPECT_EQ(form->Values.Size, "5");
  EXPECT_EQ(TimeTextToMinutes(form->Values.Time), 3 + secondMinutes);
  // The video codec and the first audio track both come from the avi, the first file in the list;
  // the mkv's values do not replace them.
  EXPECT_EQ(form->Values.VideoCodec, "XVID");
  std::string codec, comment;
  int channels = 0, bitrate = 0;
  UnpackAudioTrack(form->Values.AudioTracks.at(0), codec, channels, comment, bitrate);
  EXPECT_EQ(codec, "MPEG Layer 3");
}

// A text file has no technical reader: only its 1 MiB size is taken, the time stays "00:00", and
// the pre-set track is kept.
TEST_F(RecordFormTech, FilesWithoutReaderGiveOnlyTheirSizeAndKeepTheTracks) {
  const fs::path file = folder / "videos" / "notes.txt";
  WriteBytes(file, std::string(1048576, 'x'));
  auto form = Open(AddRecord("Film"));
  form->Values.AudioTracks = {PackAudioTrack("AC3", 6, "rus", 448)};
  ASSERT_NO_THROW(Read(*form, {file}));
  EXPECT_EQ(form->Values.Size, "1");
  EXPECT_EQ(form->Values.Time, "00:00");
  EXPECT_EQ(form->Values.AudioTracks.size(), 1u);
}

TEST_F(RecordFormTech, ProposedTitleFromTheFirstFile) {
  const struct {
    const char* file;
    const char* name;
    const char* orig;
    const char* expectedName;
  } cases[] = {
      {"film.avi.avi", "", "", "film.avi"},  // the first occurrence of the extension goes
      {"Solaris.mkv", "", "", "Solaris"},
      {"noext", "", "", "noext"},
      {"Solaris.mkv", "Typed", "", "Typed"},  // a typed title is never overwritten
      {"Solaris.mkv", "", "Solaris", ""},     // an original title alone keeps the title empty
      // A name written decomposed (a letter and a combining mark) gives the letters the user sees.
      {"Вои\u0306на и мир (1966).avi", "", "", "Война и мир (1966)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = folder / "videos" / c.file;
    WriteBytes(file, "x");
    auto form = Open(AddRecord("x"));
    form->Values.Name = c.name;
    form->Values.OrigName = c.orig;
    ASSERT_NO_THROW(Read(*form, {file}));
    EXPECT_EQ(U(form->Values.Name), c.expectedName);
    // Every read also remembers the folder of the file as the default folder of the video file
    // dialog.
    EXPECT_EQ(settings->Main.DefaultDirForVideofilesFileDialog, file.parent_path().string());
  }
}

// File names reach the title, the description's links and the remembered folder as Windows-1251 text; a
// path the code page cannot hold gives no link, and its folder is remembered in the stored path form.
TEST_F(RecordFormTech, CyrillicFileNamesBecomeCodePageText) {
  // The folder and file names are all representable in the code page, so both links are added and
  // no message is shown.
  const fs::path videos = folder / "Видео";
  const fs::path first = videos / "Солярис.mkv", second = videos / "Сталкер.avi";
  WriteBytes(first, "x");
  WriteBytes(second, "x");
  const std::string videosText = codepage::FromUtf8(videos.string());
  auto form = Open(AddRecord("x"));
  form->Values.Name.clear();
  // Turning automatic links on with the text "%FILENAME%" makes each file add one link to the
  // description, whose title holds the file's full path in code-page text.
  form->Sett.IsAutoAddFileUrlOnTechInfoExtraction = true;
  form->Sett.FileUrlText = "%FILENAME%";
  form->Description.clear();
  ASSERT_NO_THROW(Read(*form, {first, second}));
  EXPECT_EQ(U(form->Values.Name), "Солярис");
  EXPECT_EQ(settings->Main.DefaultDirForVideofilesFileDialog, videosText);
  for (const char* name : {"/Солярис.mkv", "/Сталкер.avi"})
    EXPECT_NE(form->Description.find("title=\"" + videosText + codepage::FromUtf8(name) + "\""), std::string::npos)
        << U(form->Description);
  EXPECT_TRUE(services->messages.empty());

  // The folder name has characters the code page cannot hold. The title still comes from the
  // representable file name, but the description gets no link and is left as it was. One message
  // names the file, and the remembered folder round-trips through PathOfStoredText.
  const fs::path foreign = folder / "映画" / "Фильм.avi";
  WriteBytes(foreign, "x");
  form->Values.Name.clear();
  form->Description = "Old";
  ASSERT_NO_THROW(Read(*form, {foreign}));
  EXPECT_EQ(U(form->Values.Name), "Фильм");
  EXPECT_EQ(form->Description, "Old");
  EXPECT_EQ(codepage::PathOfStoredText(settings->Main.DefaultDirForVideofilesFileDialog), foreign.parent_path());
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_NE(U(services->messages.front().text).find("Фильм.avi"), std::string::npos);
}

// Out of 10 episodes: a start of 0 is read as 1, a reversed range does nothing, an end of 99999
// stops at 10, and a wholly negative range ticks nothing, which gives an empty summary.
TEST_F(RecordFormTech, EpisodeRangesAndTicks) {
  const struct {
    const char* name;
    int from, to;
    bool tick;
    std::vector<int> preTicked;
    std::string summary;
  } cases[] = {
      {"zero start counts as one", 0, 5, true, {}, ". Серии: 1-5 (5 из 10)"},
      {"reversed range changes nothing", 3, 2, true, {7}, ". Серии: 7 (1 из 10)"},
      {"range past the end stops at the last", 8, 99999, true, {}, ". Серии: 8-10 (3 из 10)"},
      {"unticking a range", 2, 4, false, {1, 2, 3, 4, 5}, ". Серии: 1,5 (2 из 10)"},
      {"negative range", -5, -1, true, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = Open(AddRecord("S"));
    form->Values.IsSerial = true;
    form->SetEpisodeCount(10);
    // Episode numbers are one-based, while the Episodes vector is indexed from zero.
    for (int n : c.preTicked) form->Values.Episodes[static_cast<std::size_t>(n - 1)] = true;
    form->SelectEpisodeRange(c.from, c.to, c.tick);
    EXPECT_EQ(U(form->EpisodesSummary()), c.summary);
  }
}

// All 24 episodes are ticked, then the list is shrunk to 12, which drops the ticks on 13 to 24.
// Growing back to 24 leaves 12 ticked out of 24. The saved text holds only episodes 1 to 3, with
// 12 as the total.
TEST_F(RecordFormTech, ShrinkingTheEpisodeListDropsTicksAndSavesOnlyThoseKept) {
  const int key = AddRecord("S");
  auto form = Open(key);
  form->Values.IsSerial = true;
  form->Values.Season = "1";
  form->Values.EpisodesCount = "24";
  form->SetEpisodeCount(24);
  form->SetAllEpisodes(1);
  form->SetEpisodeCount(12);
  form->Values.EpisodesCount = "12";
  form->SetEpisodeCount(24);  // growing again brings the items back unticked
  EXPECT_EQ(U(form->EpisodesSummary()), ". Серии: 1-12 (12 из 24)");
  form->SetEpisodeCount(12);
  form->SetAllEpisodes(2);
  form->SelectEpisodeRange(1, 3, true);
  ASSERT_TRUE(form->ApplyChanges());
  EXPECT_EQ(db->GetValue(key, "Serial").AsString(), BuildSeriesText("1", "12", {"1", "2", "3"}));
}

TEST_F(RecordFormTech, SeriesTooLongForItsFieldIsRefusedWhole) {
  const int key = AddRecord("S");
  // The stored value is kept so that the refused save can be shown to leave the field untouched.
  const std::string stored = BuildSeriesText("1", "10", {"1", "2"});
  db->SetValue(key, "Serial", Variant(stored));
  auto form = Open(key);
  form->Values.EpisodesCount = "2000";
  form->SetEpisodeCount(2000);
  for (int n = 1; n <= 2000; n += 2) form->Values.Episodes[static_cast<std::size_t>(n - 1)] = true;
  ASSERT_GT(form->SeriesTextOfValues().size(), db->FieldInfoByName("Serial").Capacity());
  EXPECT_FALSE(form->ApplyChanges());
  ASSERT_FALSE(services->messages.empty());
  EXPECT_NE(U(services->messages.back().text).find("Список серий не помещается"), std::string::npos);
  EXPECT_EQ(db->GetValue(key, "Serial").AsString(), stored);
  // Fewer, contiguous episodes fit and are stored as they are.
  form->SetAllEpisodes(0);
  form->SelectEpisodeRange(1, 1500, true);
  ASSERT_TRUE(form->ApplyChanges());
  std::string season, total;
  TTextList episodes;
  ParseSeriesText(db->GetValue(key, "Serial").AsString(), season, total, episodes);
  EXPECT_EQ(total, "2000");
  EXPECT_EQ(episodes.size(), 1500u);
}

// The question is asked only for a series with more than one item, more than one ticked episode
// and a non-zero time. For example, 00:45 for each of 3 episodes is 135 minutes, which gives
// 02:15.
TEST_F(RecordFormTech, RecalculatingTheTimeByEpisodes) {
  const struct {
    const char* name;
    bool serial;
    int items;
    std::vector<int> ticked;
    const char* time;
    int answer;
    const char* expectedTime;
    bool asked;
  } cases[] = {
      {"three episodes of 45 minutes", true, 10, {1, 2, 3}, "00:45", IDYES, "02:15", true},
      {"declined", true, 10, {1, 2, 3}, "00:45", IDNO, "00:45", true},
      {"one episode ticked", true, 10, {4}, "00:45", IDYES, "00:45", false},
      {"no time", true, 10, {1, 2}, "00:00", IDYES, "00:00", false},
      {"no series", false, 10, {1, 2}, "00:45", IDYES, "00:45", false},
      {"one item", true, 1, {1}, "00:45", IDYES, "00:45", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services->messages.clear();
    // One scripted answer is queued per case; the cases that never ask leave it unused.
    services->messageAnswers = {c.answer};
    auto form = Open(AddRecord("S"));
    form->Values.IsSerial = c.serial;
    form->SetEpisodeCount(c.items);
    for (int n : c.ticked) form->Values.Episodes[static_cast<std::size_t>(n - 1)] = true;
    form->Values.Time = c.time;
    form->RecalculateTimeByEpisodes();
    EXPECT_EQ(form->Values.Time, c.expectedTime);
    ASSERT_EQ(services->messages.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      const std::string text = U(services->messages[0].text);
      // Only the end of the message is compared: the sum in the form "time x count = total".
      EXPECT_EQ(text.substr(text.size() - std::string("00:45 x 3 = 02:15").size()), "00:45 x 3 = 02:15");
    }
  }
}

TEST_F(RecordFormTech, TrackListNeverOutgrowsItsField) {
  auto form = Open(AddRecord("A"));
  const std::string track = PackAudioTrack("AC3", 6, "русский дубляж"_w, 448);
  int added = 0;
  while (form->AddAudioTrack(track) && added < 100) ++added;
  ASSERT_LT(added, 100);
  const std::size_t capacity = form->AudioCodecCapacity();
  // The packed list of the accepted tracks fits the field, and the last message is the refusal of
  // one more track.
  EXPECT_LE(PackTrackList(form->Values.AudioTracks).size(), capacity);
  EXPECT_EQ(form->AudioTrackCount(), added);
  EXPECT_EQ(U(services->messages.back().text), "К текущей записи больше нельзя добавлять звуковые дорожки.");

  // Editing a track into a longer one is held to the same limit; a shorter edit is taken.
  const std::string longer = PackAudioTrack("AC3", 6, std::string(200, 'x'), 448);
  // A copy of the list is kept to show that a refused replacement changes nothing.
  const TTextList before = form->Values.AudioTracks;
  services->messages.clear();
  EXPECT_FALSE(form->ReplaceAudioTrack(0, longer));
  EXPECT_EQ(form->Values.AudioTracks, before);
  EXPECT_EQ(services->messages.size(), 1u);
  EXPECT_TRUE(form->ReplaceAudioTrack(0, PackAudioTrack("DTS", 6, "", 768)));
  EXPECT_EQ(form->Values.AudioTracks[0], PackAudioTrack("DTS", 6, "", 768));
  // Index added is one past the last row here, so the replacement is refused.
  EXPECT_FALSE(form->ReplaceAudioTrack(added, track));  // no such row
  form->DeleteAudioTrack(0);
  EXPECT_EQ(form->AudioTrackCount(), added - 1);
  // A negative index deletes nothing.
  form->DeleteAudioTrack(-1);
  EXPECT_EQ(form->AudioTrackCount(), added - 1);
}

// Each invalid case lists the controls its refusal must name, written as - "name" in the message.
TEST_F(RecordFormTech, AudioDialogChecksItsControls) {
  const struct {
    const char* name;
    std::string codec, channels, comment, bitrate;
    std::vector<std::string> named;  // the controls the refusal names
  } cases[] = {
      {"all good", "AC3", "6", std::string("рус"_w), "448", {}},
      {"channels not a number", "AC3", std::string("шесть"_w), "", "448", {"Каналы"}},
      {"bit rate empty", "AC3", "2", "", "", {"Битрейт"}},
      {"both bad", "AC3", "x", "", "1.5", {"Каналы", "Битрейт"}},
      {"semicolon in the codec", "AC3;ch=9", "2", "", "128", {"Кодек"}},
      {"brackets in the comment", "MP3", "2", "</tr1>", "128", {"Комментарии"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TEditAudioRules rules;
    // Prepared without a catalogue or a track, so only the fields set below are checked.
    rules.Prepare(nullptr, "");
    rules.Codec = c.codec;
    rules.Channels = c.channels;
    rules.Comment = c.comment;
    rules.BitRate = c.bitrate;
    const std::string message = U(rules.ValidationMessage());
    EXPECT_EQ(message.empty(), c.named.empty());
    for (const std::string& control : c.named) EXPECT_NE(message.find("- \"" + control + "\""), std::string::npos);
    if (c.named.empty()) {
      std::string codec, comment;
      int channels = 0, bitrate = 0;
      // Only the valid case reaches this point, so channels 6 and bit rate 448 are its own values.
      UnpackAudioTrack(rules.TrackText(), codec, channels, comment, bitrate);
      EXPECT_EQ(codec, c.codec);
      EXPECT_EQ(channels, 6);
      EXPECT_EQ(comment, c.comment);
      EXPECT_EQ(bitrate, 448);
    }
  }
}

TEST_F(RecordFormTech, AudioDialogOffersTheCataloguesValues) {
  const int a = AddRecord("A"), b = AddRecord("B"), gone = AddRecord("C");
  const auto setTracks = [&](int key, const TTextList& tracks) {
    db->SetValue(key, "AudioCodec", Variant(PackTrackList(tracks)));
    db->SetValue(key, "AudioTracks", Variant(static_cast<std::int32_t>(tracks.size())));
  };
  // The codec " MP3 " has spaces around it, and the expected list holds it trimmed.
  setTracks(a, {PackAudioTrack(" MP3 ", 2, "eng", 192), PackAudioTrack("AC3", 6, "", 448)});
  setTracks(b, {PackAudioTrack("AC3", 6, "rus", 1536), PackAudioTrack("", 2, "eng", 64)});
  // This record is deleted, so its FLAC codec, its comment and its bit rate of 999 must not be
  // offered.
  setTracks(gone, {PackAudioTrack("FLAC", 2, "secret", 999)});
  db->DeleteRecord(gone);
  TEditAudioRules rules;
  rules.Prepare(db, PackAudioTrack("AC3", 6, "rus", 448));
  // The lists are sorted with the empty value first. Bit rates are ordered by number (64 before
  // 192 before 1536), not as text.
  EXPECT_EQ(rules.Codecs, (std::vector<std::string>{"", "AC3", "MP3"}));
  EXPECT_EQ(rules.Comments, (std::vector<std::string>{"", "eng", "rus"}));
  EXPECT_EQ(rules.BitRates, (std::vector<std::string>{"64", "192", "448", "1536"}));
  EXPECT_EQ(rules.Codec, "AC3");
  EXPECT_EQ(rules.Channels, "6");
  EXPECT_EQ(rules.BitRate, "448");
  // A track given to Prepare fills the controls and makes the apply caption an edit. An empty
  // track gives channels "0", an empty bit rate and the caption for adding.
  EXPECT_EQ(U(rules.ApplyCaption()), "Изменить");
  rules.Prepare(db, "");
  EXPECT_EQ(rules.Channels, "0");
  EXPECT_EQ(rules.BitRate, "");
  EXPECT_EQ(U(rules.ApplyCaption()), "Добавить");
}

// A new record must be stored before a web search. The single question either leaves the window in
// New mode or stores the record and switches to Edit; the typed name survives both.
TEST_F(RecordFormTech, WebSearchStoresANewRecordFirst) {
  const struct {
    const char* name;
    int answer;
    bool ready;
    TRecordMode modeAfter;
    int recordsAdded;
  } cases[] = {
      {"cancelled leaves the window as it was", IDCANCEL, false, TRecordMode::New, 0},
      {"agreed stores the record and edits it", IDOK, true, TRecordMode::Edit, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services->messages.clear();
    services->messageAnswers = {c.answer};
    const int before = db->RecordCount();
    TRecordForm form;
    form.Prepare(*db, *view, TRecordMode::New, -1);
    form.Values.Name = "Solaris";
    EXPECT_EQ(form.ReadyForWebSearch(), c.ready);
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_EQ(U(services->messages[0].caption), "Добавить запись в базу?");
    EXPECT_EQ(form.Mode, c.modeAfter);
    EXPECT_EQ(form.Values.Name, "Solaris");
    // The cancelled form is closed before the count is checked, so closing it stores no record
    // either.
    if (!c.ready) form.Close();
    EXPECT_EQ(db->RecordCount(), before + c.recordsAdded);
  }
  // An edited record goes straight on.
  services->messages.clear();
  // An edited record already has a key, so the web search goes on without any question.
  auto form = Open(AddRecord("Film"));
  EXPECT_TRUE(form->ReadyForWebSearch());
  EXPECT_TRUE(services->messages.empty());
}
