// The record form without a screen: loading and saving every kind of field, the checks and their messages,
// disc copies, summaries, the image list's hand-over and roll-back, and navigation in a sorted view.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <functional>

#include "CategoryTreeU.h"
#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "FieldFixture.h"
#include "HtmlTextU.h"
#include "ImageProcU.h"
#include "MainWindowU.h"
#include "RecordFolderU.h"
#include "RecordFormU.h"
#include "RecordOperationsU.h"
#include "RenameCalls.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "dmMainU.h"

namespace fs = std::filesystem;

namespace {

// Passes catalogue text through codepage::ToUtf8, so messages, captions and summaries can be
// compared against plain UTF-8 literals in the expectations below.
std::string U(std::string_view text) { return codepage::ToUtf8(text); }

// A main window that keeps the view sorted by title, as the real one does on RefreshGrid, and follows the
// catalogue's notices of records as the real one does: their rows joined or left, the view sorted again.
class TSortingWindow final : public TMainWindow {
 public:
  // Each row handed to SelectRow, in call order; the navigation test reads the last entry to see
  // which grid row the form asked for.
  std::vector<int> selectedRows;
  // Counts RefreshGrid calls, including those made by AddRecord and by the catalogue notices.
  int refreshes = 0;
  // On a change of kind Records or RecordsAdded, every listed key is refreshed in the main data
  // set and the view is then sorted again, so a renamed record has moved to its new row before the
  // form looks for its neighbour. Other kinds of change are ignored.
  TCatalogueEdits::TSubscription listening = CatalogueEdits().Subscribe([this](const TCatalogueChange& change) {
    if (change.Kind != TCatalogueChange::TKind::Records && change.Kind != TCatalogueChange::TKind::RecordsAdded) return;
    for (int key : change.Keys) RefreshRecordInDataSet(*MainDataBase(), *MainDataSet(), key, false, true, CatTree().get());
    RefreshGrid();
  });
  void UpdateCaption() override {}
  void UpdateControls() override {}
  void UpdateStatusBar() override {}
  // Sorts the main data set by Name, then NFilm. For example, titles A, B, C, D with C renamed to
  // "AA" come out as A, C, B, D, which is the order the navigation test expects.
  void RefreshGrid() override {
    ++refreshes;
    MainDataSet()->Sort("Name", "NFilm", false);
  }
  void RebuildCategoryTree() override {}
  void RebuildFilterTree() override {}
  // Records the row instead of moving a grid, so tests can check where navigation landed.
  void SelectRow(int row) override { selectedRows.push_back(row); }
  void SelectRecordByKey(int) override {}
};

// Coarse colour classes that tell the single-colour test pictures apart after they have been
// copied and renamed. Anything unreadable or not close to one of the four is Other.
enum class TColour { Red, Green, Blue, Yellow, Other };

// Samples only the centre pixel and accepts a channel within 40 of the target, which allows small
// shifts from saving. For example, (230, 230, 20) misses Red, Green and Blue but is within 25, 25
// and 20 of (255, 255, 0), so it is Yellow. Any two targets differ by 255 in some channel, so the
// boxes never overlap and the order of the checks does not matter.
TColour ColourOf(const fs::path& file) {
  QImage picture;
  // A file that cannot be loaded counts as Other instead of failing here, so a missing or broken
  // file shows up as a wrong entry in the colour list.
  if (!LoadImageFile(file, picture)) return TColour::Other;
  const QColor c = picture.pixelColor(picture.width() / 2, picture.height() / 2);
  const auto near = [&](int r, int g, int b) {
    return std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 && std::abs(c.blue() - b) < 40;
  };
  if (near(255, 0, 0)) return TColour::Red;
  if (near(0, 255, 0)) return TColour::Green;
  if (near(0, 0, 255)) return TColour::Blue;
  if (near(255, 255, 0)) return TColour::Yellow;
  return TColour::Other;
}

// Each test gets a fresh catalogue in its own temporary folder, scoped settings, and scripted
// services that collect messages and supply answers. It also gets a sorting window that parents
// every form.
class RecordForm : public ::testing::Test {
 protected:
  void SetUp() override {
    // CreateNewDataBase makes the file the main catalogue. db and view are then borrowed pointers
    // that stay valid until TearDown closes it.
    CreateNewDataBase(catalogueFile);
    db = MainDataBase().get();
    view = MainDataSet().get();
    // Assigns only the TRecordWindowSettValues part of RecordWindow, so every test starts with the
    // default record-window switches whatever an earlier test changed.
    static_cast<TRecordWindowSettValues&>(settings->RecordWindow) = TRecordWindowSettValues{};
  }
  void TearDown() override { CloseDataBase(); }

  // The new record gets NFilm key + 1 (key 0 gets 1) and the creation date 01.02.2020, which the
  // date test reads back as 2020-02-01. The view is then refreshed and sorted by title, so view
  // order matches what the navigation tests expect.
  int AddRecord(const std::string& name) {
    const int key = db->AppendRecord();
    db->SetValue(key, "Name", Variant(name));
    db->SetValue(key, "NFilm", Variant(static_cast<std::int32_t>(key + 1)));
    db->SetValue(key, "Date", Variant("01.02.2020"));
    view->Refresh();
    window.RefreshGrid();
    return key;
  }
  // A picture file of one colour in the test's source folder.
  fs::path Picture(const std::string& name, Qt::GlobalColor colour) {
    QImage picture(40, 30, QImage::Format_RGB888);
    picture.fill(colour);
    const fs::path file = folder / "pictures" / name;
    fs::create_directories(file.parent_path());
    SaveBitmapAsJpeg(picture, file);
    return file;
  }
  // The colours of the record's images in name order.
  std::vector<TColour> FolderColours(int key) {
    TPathList files;
    GetRecordImagesOf(*db, files, key);
    std::vector<TColour> colours;
    for (const fs::path& f : files) colours.push_back(ColourOf(f));
    return colours;
  }
  // The caller owns the form, which is parented to the fixture's window. Prepare loads the record
  // into Values; with TRecordMode::New and key -1 the form creates its own record, whose key the
  // tests read from form->Key.
  std::unique_ptr<TRecordForm> Open(TRecordMode mode, int key) {
    auto form = std::make_unique<TRecordForm>(&window);
    form->Prepare(*db, *view, mode, key);
    return form;
  }
  // Record Key with a red and a green image added and applied.
  void ApplyRedAndGreen(int key) {
    auto form = Open(TRecordMode::Edit, key);
    ASSERT_TRUE(form->AddImageFile(Picture("red.jpg", Qt::red)));
    ASSERT_TRUE(form->AddImageFile(Picture("green.jpg", Qt::green)));
    ASSERT_TRUE(form->ApplyChanges());
    form->Close();
  }

  TTempFolder folder;
  // Members are built in declaration order, so folder exists before settings and catalogueFile use
  // its path.
  TScopedSettings settings{folder.path()};
  TScopedOpenCatalogue catalogue;
  TScopedScriptedServices services;
  fs::path catalogueFile = folder / "Films.kxb";
  TSDataBase* db = nullptr;
  TSDataSet* view = nullptr;
  TSortingWindow window;
};

using TText = std::string TRecordValues::*;

}  // namespace

// Each row stores a value, checks the editor text it loads as, types new text, applies and checks
// the stored result. Time is held in minutes: 95 shows as "01:35" (1 × 60 + 35), and typing
// "1000:30" stores 1000 × 60 + 30 = 60030. A zero Year or NDisc shows as empty, while a zero
// FrameWidth or VideoBitrate shows as "0". Blank or "__:__" input stores 0, and Name keeps its
// surrounding blanks.
TEST_F(RecordForm, TextAndNumberFieldsLoadAndSaveBack) {
  const struct {
    const char* field;
    Variant stored;
    TText editor;
    std::string shown;  // the editor's text after loading
    std::string typed;  // what the user types
    Variant saved;      // what the record holds after the apply
  } cases[] = {
      {"Name", Variant("Солярис"_w), &TRecordValues::Name, std::string("Солярис"_w), std::string(" Сталкер "_w),
       Variant(" Сталкер "_w)},
      {"Genre", Variant("драма"), &TRecordValues::Genre, "драма", "", Variant("")},
      {"Year", Variant(std::int32_t{0}), &TRecordValues::Year, "", " 1972", Variant(std::int32_t{1972})},
      {"Year", Variant(std::int32_t{1979}), &TRecordValues::Year, "1979", "   ", Variant(std::int32_t{0})},
      {"Size", Variant(std::int32_t{700}), &TRecordValues::Size, "700", "1400", Variant(std::int32_t{1400})},
      {"NDisc", Variant(std::int32_t{0}), &TRecordValues::NDisc, "", "12", Variant(std::int32_t{12})},
      {"FrameWidth", Variant(std::int32_t{0}), &TRecordValues::FrameWidth, "0", "720", Variant(std::int32_t{720})},
      {"Time", Variant(std::int32_t{95}), &TRecordValues::Time, "01:35", "02:05", Variant(std::int32_t{125})},
      {"Time", Variant(std::int32_t{6000}), &TRecordValues::Time, "100:00", "1000:30", Variant(std::int32_t{60030})},
      {"Time", Variant(std::int32_t{45}), &TRecordValues::Time, "00:45", "__:__", Variant(std::int32_t{0})},
      {"ImdbVotes", Variant(std::int32_t{1200}), &TRecordValues::ImdbVotes, "1200", "", Variant(std::int32_t{0})},
      {"VideoBitrate", Variant(std::int32_t{0}), &TRecordValues::VideoBitrate, "0", "1800",
       Variant(std::int32_t{1800})},
      {"UserField3", Variant("x"), nullptr, "x", "y", Variant("y")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    const int key = AddRecord("Film");
    db->SetValue(key, c.field, c.stored);
    auto form = Open(TRecordMode::Edit, key);
    // UserField3 has no member pointer in its row and is reached through the zero-based
    // UserFields[2].
    std::string& editor = c.editor ? form->Values.*c.editor : form->Values.UserFields[2];
    EXPECT_EQ(editor, c.shown);
    editor = c.typed;
    ASSERT_TRUE(form->ApplyChanges());
    EXPECT_EQ(db->GetValue(key, c.field), c.saved);
    // Every successful apply stamps EditDate with the scripted services' today.
    EXPECT_EQ(db->GetValue(key, "EditDate").AsString(), DateToDateText(services->today));
    form->Close();
  }
  // None of the rows may raise a message, and the applies together must mark the catalogue
  // modified.
  EXPECT_TRUE(services->messages.empty());
  EXPECT_TRUE(DataBaseModified());
}

TEST_F(RecordForm, DatesDebtorSeriesAudioAndRatingLoadAndSaveBack) {
  const int key = AddRecord("Film");
  db->SetValue(key, "Premiere", Variant("07.11.1972"));
  db->SetValue(key, "Debtor", Variant("Петров"_w));
  db->SetValue(key, "DebtFromDate", Variant("01.12.2026"));
  db->SetValue(key, "Rating", Variant(std::int32_t{7}));
  db->SetValue(key, "ImdbRating", Variant(8.1));
  // Season 2 with 10 episodes, of which 1, 2, 3 and 5 are ticked. The summary below collapses
  // consecutive ticks into a range ("1-3,5") and counts 4 ticked out of 10.
  db->SetValue(key, "Serial", Variant(BuildSeriesText("2", "10", {"1", "2", "3", "5"})));
  db->SetValue(key, "AudioCodec", Variant(PackTrackList({PackAudioTrack("AC3", 6, "rus", 448)})));
  db->SetValue(key, "AudioTracks", Variant(std::int32_t{1}));
  auto form = Open(TRecordMode::Edit, key);
  const TRecordValues& v = form->Values;
  EXPECT_TRUE(v.HasPremiere);
  EXPECT_EQ(v.Premiere, EncodeDate(1972, 11, 7));
  EXPECT_EQ(v.CreationDate, EncodeDate(2020, 2, 1));
  EXPECT_TRUE(v.HasDebtor);
  EXPECT_TRUE(v.HasDebtTerm);
  EXPECT_EQ(v.DebtFrom, EncodeDate(2026, 12, 1));
  EXPECT_EQ(v.DebtTo, services->today + 7);  // a blank return date proposes a week from today
  EXPECT_EQ(v.Rating, 7);
  // A stored 8.1 loads with a comma as "8,1" and is read back into the same double on save.
  EXPECT_EQ(v.ImdbRating, "8,1");
  EXPECT_TRUE(v.IsSerial);
  EXPECT_EQ(v.Season, "2");
  ASSERT_EQ(v.Episodes.size(), 10u);
  EXPECT_EQ(U(form->EpisodesSummary()), ". Серии: 1-3,5 (4 из 10)");
  ASSERT_EQ(form->AudioTrackCount(), 1);

  // Shrinking the series drops the ticks beyond it; unticking the debtor blanks the debt.
  form->SetEpisodeCount(3);
  form->Values.EpisodesCount = "3";
  // Unticking the debtor must blank the name and both debt dates on save, as the checks after the
  // apply show.
  form->SetDebtor(false);
  form->Values.HasPremiere = false;
  form->Values.Rating = 10;
  form->Values.AudioTracks.push_back(PackAudioTrack("MP3", 2, "eng", 192));
  ASSERT_TRUE(form->ApplyChanges());
  EXPECT_EQ(db->GetValue(key, "Serial").AsString(), BuildSeriesText("2", "3", {"1", "2", "3"}));
  EXPECT_EQ(db->GetValue(key, "Debtor").AsString(), "");
  EXPECT_EQ(db->GetValue(key, "DebtFromDate").AsString(), std::string(kBlankDateText));
  EXPECT_EQ(db->GetValue(key, "DebtToDate").AsString(), std::string(kBlankDateText));
  EXPECT_EQ(db->GetValue(key, "Premiere").AsString(), std::string(kBlankDateText));
  EXPECT_EQ(db->GetValue(key, "Rating").ToInteger(), 10);
  // The track count is saved from the length of AudioTracks: one loaded track plus the pushed one
  // gives 2.
  EXPECT_EQ(db->GetValue(key, "AudioTracks").ToInteger(), 2);
  EXPECT_DOUBLE_EQ(db->GetValue(key, "ImdbRating").ToDouble(), 8.1);
  TTextList tracks;
  UnpackTrackList(db->GetValue(key, "AudioCodec").AsString(), 2, tracks);
  EXPECT_EQ(tracks, form->Values.AudioTracks);
  // Clearing IsSerial empties the Serial field entirely on the next apply.
  form->Values.IsSerial = false;
  ASSERT_TRUE(form->ApplyChanges());
  EXPECT_EQ(db->GetValue(key, "Serial").AsString(), "");
}

// For a stored rating outside the box, such as -3, 11 or 255, the box shows nothing picked (-1)
// while the summary still shows the stored number. An apply that changes only another field keeps
// the stored rating; picking 4 replaces it.
TEST_F(RecordForm, RatingOutsideTheBoxStaysUnlessPicked) {
  for (const int stored : {-3, 11, 255}) {
    SCOPED_TRACE(stored);
    const int key = AddRecord("Film");
    db->SetValue(key, "Rating", Variant(static_cast<std::int32_t>(stored)));
    auto form = Open(TRecordMode::Edit, key);
    EXPECT_EQ(form->Values.Rating, -1);
    EXPECT_EQ(form->Summaries()["lblRating"], std::to_string(stored) + " / 10");
    form->Values.Name = "Other";
    ASSERT_TRUE(form->ApplyChanges());
    EXPECT_EQ(db->GetValue(key, "Rating").ToInteger(), stored);
    form->Values.Rating = 4;
    ASSERT_TRUE(form->ApplyChanges());
    EXPECT_EQ(db->GetValue(key, "Rating").ToInteger(), 4);
  }
}

// An invalid Date ("31.02.2020" or "garbage") raises one message with the expected format, shown
// with the scripted today 14.12.2026, and is saved as today. A blank Date raises nothing and is
// saved as the catalogue's CreationDate. An unreadable Premiere loads unset and is saved blank.
TEST_F(RecordForm, BadStoredDatesShowUnsetAndAreNeverSavedAsDayZero) {
  const struct {
    const char* date;
    const char* premiere;
    bool dateMessage;
    std::string savedDate;
  } cases[] = {
      {"31.02.2020", "  .  .    ", true, DateToDateText(EncodeDate(2026, 12, 14))},
      {"garbage", "99.99.9999", true, DateToDateText(EncodeDate(2026, 12, 14))},
      {"  .  .    ", "xx", false, ""},  // the catalogue's creation date
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    // Cleared for each row because opening the form is what raises the date message.
    services->messages.clear();
    const int key = AddRecord("Film");
    db->SetValue(key, "Date", Variant(c.date));
    db->SetValue(key, "Premiere", Variant(c.premiere));
    auto form = Open(TRecordMode::Edit, key);
    ASSERT_EQ(services->messages.size(), c.dateMessage ? 1u : 0u);
    if (c.dateMessage) {
      EXPECT_EQ(U(services->messages[0].text), "Ожидаемый формат даты: 14.12.2026\r\nТекущий: " + std::string(c.date));
    }
    EXPECT_FALSE(form->Values.HasPremiere);
    ASSERT_TRUE(form->ApplyChanges());
    const std::string saved = db->GetValue(key, "Date").AsString();
    EXPECT_EQ(saved, c.savedDate.empty() ? db->CreationDate : c.savedDate);
    // Guards against a zero date value reaching the field in its text form.
    EXPECT_NE(saved, "30.12.1899");
    EXPECT_EQ(db->GetValue(key, "Premiere").AsString(), std::string(kBlankDateText));
  }
}

// Each row changes Name and breaks one or more boxes. The apply must refuse with a single message
// that lists each bad box's caption after "\r- ", write nothing, and keep the edits in the window.
// "10:60" fails because minutes must be below 60, and "12345:00" fails although "1000:30" is
// accepted in the first test.
TEST_F(RecordForm, EveryBoxIsCheckedBeforeAnythingIsWritten) {
  // Expected lines use the catalogue's own field captions, so they follow whatever captions the
  // catalogue defines.
  const auto caption = [&](const char* field) { return U(db->FieldInfoByName(field).GetCaption()); };
  const struct {
    std::function<void(TRecordValues&)> edit;
    std::string lines;
  } cases[] = {
      {[](TRecordValues& v) { v.Size = "12a"; }, "\r- " + caption("Size")},
      {[](TRecordValues& v) { v.Year = "19 72"; }, "\r- " + caption("Year")},
      {[](TRecordValues& v) { v.Time = "12345:00"; }, "\r- " + caption("Time")},
      {[](TRecordValues& v) { v.Time = "10:60"; }, "\r- " + caption("Time")},
      {[](TRecordValues& v) { v.Season = "II"; }, "\r- Сезон №"},
      {[](TRecordValues& v) { v.EpisodesCount = "x"; }, "\r- Серий в сезоне"},
      {[](TRecordValues& v) { v.ImdbRating = "7,5,1"; }, "\r- " + caption("ImdbRating")},
      {[](TRecordValues& v) {
         v.NFilm = "a";
         v.VideoBitrate = "b";
       },
       "\r- " + caption("NFilm") + "\r- " + caption("VideoBitrate")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const int key = AddRecord("Film");
    auto form = Open(TRecordMode::Edit, key);
    services->messages.clear();
    // The stamp is taken before any edit, so an equal stamp after the refused apply shows that not
    // even the valid Name was written.
    const std::uint64_t stamp = db->SlotStamp(key);
    form->Values.Name = "Changed";
    c.edit(form->Values);
    EXPECT_FALSE(form->ApplyChanges());
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_EQ(U(services->messages[0].text), "Не верно введены значения следующих полей:" + c.lines);
    EXPECT_EQ(db->SlotStamp(key), stamp);  // nothing of the record was written
    EXPECT_EQ(db->GetValue(key, "Name").AsString(), "Film");
    EXPECT_FALSE(form->Saved);
    EXPECT_EQ(form->Values.Name, "Changed");  // the edits stay in the window
  }
}

// With the comparison switch on, an apply asks when the number of languages and the number of
// tracks disagree. The scripted IDNO answer then refuses the apply. For example, "rus" with 2
// tracks asks, while "rus, eng" with 2 tracks and blank with 0 tracks do not.
TEST_F(RecordForm, LanguageAndTrackCountQuestion) {
  const struct {
    const char* lang;
    int tracks;
    bool asked;
  } cases[] = {{"", 1, true}, {"rus, eng", 2, false}, {"rus", 2, true}, {"", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    auto form = Open(TRecordMode::Edit, AddRecord("Film"));
    form->Sett.IsCompareLangAndAudioTracks = true;
    form->Values.Lang = c.lang;
    form->Values.AudioTracks.assign(static_cast<std::size_t>(c.tracks), PackAudioTrack("AC3", 2, "", 192));
    services->messages.clear();
    services->messageAnswers = {IDNO};
    EXPECT_EQ(form->ApplyChanges(), !c.asked);
    EXPECT_EQ(services->messages.size(), c.asked ? 1u : 0u);
  }
}

// The debtor (with its return date) and the medium are copied, each under its own switch, to other
// live records with the same disc number. Disc 0, typed as a blank box, copies nothing even with
// both switches on.
TEST_F(RecordForm, DiscCopiesReachEveryLiveRecordOfTheDisc) {
  const struct {
    bool copyDebtor, copyMedium;
    int disc;
    bool debtorCopied, mediumCopied;
  } cases[] = {{true, false, 5, true, false},
               {false, true, 5, false, true},
               {true, true, 0, false, false},
               {false, false, 5, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disc);
    const int same = AddRecord("Same disc");
    const int other = AddRecord("Other disc");
    const int gone = AddRecord("Deleted");
    // The deleted record shares the disc number, which shows that the copy skips deleted records.
    // The record on disc 99 shows that other discs are left alone.
    for (int k : {same, gone}) db->SetValue(k, "NDisc", Variant(static_cast<std::int32_t>(c.disc)));
    db->SetValue(other, "NDisc", Variant(std::int32_t{99}));
    db->DeleteRecord(gone);
    const int key = AddRecord("Edited");
    auto form = Open(TRecordMode::Edit, key);
    form->Sett.IsCopyDebtorToAllRecsOfTheDisk = c.copyDebtor;
    form->Sett.IsCopyMediumToAllRecsOfTheDisk = c.copyMedium;
    form->Values.NDisc = c.disc ? std::to_string(c.disc) : "";
    form->SetDebtor(true);
    form->Values.Debtor = "Ivan";
    form->SetDebtTerm(true);
    form->Values.Medium = "DVD";
    ASSERT_TRUE(form->ApplyChanges());
    EXPECT_EQ(db->GetValue(same, "Debtor").AsString(), c.debtorCopied ? "Ivan" : "");
    EXPECT_EQ(db->GetValue(same, "DebtToDate").AsString(),
              c.debtorCopied ? DateToDateText(services->today + 7) : std::string(kBlankDateText));
    EXPECT_EQ(db->GetValue(same, "Medium").AsString(), c.mediumCopied ? "DVD" : "");
    EXPECT_EQ(db->GetValue(other, "Debtor").AsString(), "");
    EXPECT_EQ(db->GetValue(gone, "Debtor").AsString(), "");
  }
}

// The rows run in order against one form and build on each other. For example, the third debtor
// row relies on the name set by the row before it, and the episodes row relies on IsSerial from
// the row before.
TEST_F(RecordForm, SummariesOfCollapsedPanels) {
  auto form = Open(TRecordMode::Edit, AddRecord("Film"));
  TRecordValues& v = form->Values;
  const struct {
    std::function<void()> edit;
    const char* label;
    std::string text;
  } cases[] = {
      {[&] { v.Size = "700"; }, "lblSize", "700 МБ"},
      {[&] { v.Size = ""; }, "lblSize", ""},
      {[&] { v.FrameWidth = "0", v.FrameHeight = "0"; }, "lblResolution", ""},
      {[&] { v.FrameWidth = "720", v.FrameHeight = "0"; }, "lblResolution", "720 x 0"},
      {[&] { v.VideoBitrate = "0"; }, "lblVideoBitrate", ""},
      {[&] { v.VideoBitrate = "1800"; }, "lblVideoBitrate", "1800 kbps"},
      {[&] { v.Rating = 7; }, "lblRating", "7 / 10"},
      {[&] { v.ImdbRating = "", v.ImdbVotes = ""; }, "lblImdbRating", ""},
      {[&] { v.ImdbRating = "7,5", v.ImdbVotes = "1200"; }, "lblImdbRating", "7,50 (1200)"},
      {[&] { v.HasDebtor = false, v.Debtor = ""; }, "lblDebtor", "Есть"},
      {[&] { v.HasDebtor = true, v.Debtor = "Ivan", v.HasDebtTerm = false; }, "lblDebtor", "Нет:   Ivan"},
      {[&] { v.HasDebtTerm = true, v.DebtFrom = EncodeDate(2026, 1, 2), v.DebtTo = EncodeDate(2026, 1, 9); },
       "lblDebtor", "Нет:   Ivan (02.01.2026 - 09.01.2026)"},
      {[&] { v.IsSerial = false; }, "lblSerial", "Нет"},
      {[&] { v.IsSerial = true, v.Season = "0"; }, "lblSerial", "Да.   "},
      {[&] {
         v.Season = "2", v.Episodes = {true, true, false, true};
       },
       "lblSerial", "Да.   Сезон 2. Серии: 1-2,4 (3 из 4)"},
      {[&] { v.HasPremiere = false; }, "lblPremiere", ""},
      {[&] { v.HasPremiere = true, v.Premiere = EncodeDate(1972, 3, 20); }, "lblPremiere", "20.03.1972"},
      {[&] {
         v.AudioTracks = {"a", "b"};
       },
       "lblAudio", "2"},
  };
  for (const auto& c : cases) {
    c.edit();
    EXPECT_EQ(U(form->Summaries()[c.label]), c.text) << c.label;
  }
}

// Opening in New mode appends a record at once. Closing without applying must delete it and drop
// it from the view, leave its image folder present but empty, queue no file changes, and not make
// it the active record.
TEST_F(RecordForm, NewRecordCancelledLeavesNothing) {
  AddRecord("Existing");
  const int records = db->RecordCount();
  auto form = Open(TRecordMode::New, -1);
  const int key = form->Key;
  EXPECT_EQ(U(form->Caption()), "Создание новой записи");
  // The only other record holds NFilm 1 (key 0 + 1), so the proposed number is 2.
  EXPECT_EQ(form->Values.NFilm, "2");
  EXPECT_FALSE(form->CanGoNext());
  EXPECT_FALSE(form->CanGoPrevious());
  ASSERT_TRUE(form->AddImageFile(Picture("red.jpg", Qt::red)));
  form->Values.Name = "Never kept";
  form->Close();
  EXPECT_EQ(db->RecordCount(), records);
  EXPECT_TRUE(db->IsDeleted(key));
  EXPECT_EQ(view->IndexOfKey(key), -1);
  EXPECT_TRUE(fs::is_directory(RecordFolderPath(folder.path(), key)));
  EXPECT_TRUE(fs::is_empty(RecordFolderPath(folder.path(), key)));
  EXPECT_TRUE(PendingNewImages().empty());
  EXPECT_TRUE(PendingImageDeletions().empty());
  EXPECT_TRUE(PendingDescriptions().empty());
  EXPECT_NE(settings->Main.ActiveRecordKey, key);
}

// A new record starts with the active category ticked and its category list sorted by path, so
// Comedy comes before Drama. After the apply and ReloadAfterApply the form is an ordinary edit of
// that record: its caption is the title, and the description is saved with a trailing line break.
TEST_F(RecordForm, NewRecordAppliedBecomesAnEditedRecord) {
  CatTree()->AddCategory("Drama", &CatTree()->Root(), false, nullptr, 3);
  const int active = CatTree()->AddCategory("Comedy", &CatTree()->Root(), false, nullptr, 4)->Id;
  CatTree()->ActiveCategoryId = active;
  auto form = Open(TRecordMode::New, -1);
  EXPECT_TRUE(form->CategoriesEdited);
  ASSERT_EQ(form->Categories.size(), 2u);
  EXPECT_EQ(form->Categories[0].Path, "Comedy");  // sorted by path
  EXPECT_TRUE(form->Categories[0].Checked);
  form->Values.Name = "New film";
  form->Description = "About it";
  ASSERT_TRUE(form->ApplyChanges());
  // Only after ReloadAfterApply does the form switch to Edit mode, which is why Close below keeps
  // the record instead of deleting it.
  form->ReloadAfterApply();
  EXPECT_EQ(form->Mode, TRecordMode::Edit);
  EXPECT_EQ(form->Caption(), "New film");
  EXPECT_EQ(form->Description, "About it\r\n");
  EXPECT_EQ(db->GetValue(form->Key, "IsDescr").ToInteger(), 1);
  EXPECT_EQ(db->GetValue(form->Key, "CatLabel").AsString(), "1");
  EXPECT_TRUE(CatTree()->FindCategory(active)->Contains(form->Key, TCatElem::kRecord, false));
  EXPECT_GE(view->IndexOfKey(form->Key), 0);
  form->Close();
  EXPECT_FALSE(db->IsDeleted(form->Key));
  EXPECT_EQ(settings->Main.ActiveRecordKey, form->Key);
}

// After the move, green is first and red second, and a listed entry with no file behind it is
// appended. The apply drops that entry, renumbers the files from "000.jpg" with green as the
// cover, clears AddedImages and hands both files over to PendingNewImages.
TEST_F(RecordForm, AppliedImagesAreHandedOverOnceUnderTheirNewNames) {
  const int key = AddRecord("Film");
  auto form = Open(TRecordMode::Edit, key);
  ASSERT_TRUE(form->AddImageFile(Picture("red.jpg", Qt::red)));
  ASSERT_TRUE(form->AddImageFile(Picture("green.jpg", Qt::green)));
  ASSERT_TRUE(form->MoveImage(1, 0));
  // An entry whose file went missing is dropped before the renumbering.
  form->Images.push_back(RecordFolderPath(folder.path(), key) / "077.jpg");
  ASSERT_TRUE(form->ApplyChanges());
  EXPECT_TRUE(form->AddedImages.empty());
  ASSERT_EQ(form->Images.size(), 2u);
  EXPECT_EQ(form->Images[0].filename(), "000.jpg");
  EXPECT_EQ(ColourOf(form->Images[0]), TColour::Green);  // the cover
  EXPECT_EQ(db->GetValue(key, "ImageCount").ToInteger(), 2);
  TPathList pending = PendingNewImages();
  // Sorted because the order of the hand-over is not what is checked, only which files were handed
  // over.
  std::sort(pending.begin(), pending.end());
  EXPECT_EQ(pending, (TPathList{form->Images[0], form->Images[1]}));
  for (const fs::path& file : pending) EXPECT_TRUE(fs::exists(file)) << file;
  // A second apply hands nothing over again.
  ASSERT_TRUE(form->ApplyChanges());
  // AddedImages was emptied by the first apply, so the second apply queues nothing and the list
  // stays at 2.
  EXPECT_EQ(PendingNewImages().size(), 2u);
  form->Close();
  EXPECT_EQ(FolderColours(key), (std::vector<TColour>{TColour::Green, TColour::Red}));
}

// A drive without a no-replace rename and without hard links (exFAT through a user-space driver): the
// images of a record are renumbered on Ok as anywhere else, and nothing is said.
TEST_F(RecordForm, ImagesAreRenumberedOnADriveWithoutHardLinks) {
  // Rename calls fail with EINVAL and EPERM for as long as this object lives. Moving an image and
  // adding another must still give green, red, blue in name order and a count of 3, without any
  // message.
  const TScopedRenameCalls drive(EINVAL, EPERM);
  const int key = AddRecord("Film");
  ASSERT_NO_FATAL_FAILURE(ApplyRedAndGreen(key));
  auto form = Open(TRecordMode::Edit, key);
  ASSERT_TRUE(form->MoveImage(1, 0));
  ASSERT_TRUE(form->AddImageFile(Picture("blue.jpg", Qt::blue)));
  EXPECT_TRUE(form->ApplyChanges());
  form->Close();
  EXPECT_EQ(FolderColours(key), (std::vector<TColour>{TColour::Green, TColour::Red, TColour::Blue}));
  EXPECT_EQ(db->GetValue(key, "ImageCount").ToInteger(), 3);
  EXPECT_TRUE(services->messages.empty());
}

TEST_F(RecordForm, ApplyThenCancelThenDiscardKeepsTheOriginalImages) {
  const int key = AddRecord("Film");
  ASSERT_NO_FATAL_FAILURE(ApplyRedAndGreen(key));
  // The catalogue is saved: its images are final.
  PendingNewImages().clear();
  DataBaseModified() = false;
  ASSERT_EQ(FolderColours(key), (std::vector<TColour>{TColour::Red, TColour::Green}));

  auto form = Open(TRecordMode::Edit, key);
  ASSERT_EQ(form->Images.size(), 2u);
  // Deleting red and adding blue, then applying, queues red for deletion while its file stays in
  // place until the catalogue's changes are finished.
  form->DeleteImages({0});
  ASSERT_TRUE(form->AddImageFile(Picture("blue.jpg", Qt::blue)));
  ASSERT_TRUE(form->ApplyChanges());
  EXPECT_EQ(PendingImageDeletions().size(), 1u);
  // Added after the apply and then cancelled: the copy goes when the window closes.
  ASSERT_TRUE(form->AddImageFile(Picture("yellow.jpg", Qt::yellow)));
  const fs::path yellow = form->AddedImages.at(0);
  form->Close();
  EXPECT_FALSE(fs::exists(yellow));
  EXPECT_FALSE(db->IsDeleted(key));

  // Dropping the catalogue's changes takes the applied blue copy away and keeps red and green.
  DataBaseModified() = false;
  FinishPendingFileChanges();
  EXPECT_EQ(FolderColours(key), (std::vector<TColour>{TColour::Red, TColour::Green}));
}

TEST_F(RecordForm, ImagesAddedWithoutApplyGoWhenTheWindowCloses) {
  const int first = AddRecord("A");
  AddRecord("B");
  auto form = Open(TRecordMode::Edit, first);
  // With apply-on-navigate off, moving to the next record discards unapplied edits, and the red
  // copy is removed with them.
  form->Sett.IsApplyChangesOnDBNavigate = false;
  ASSERT_TRUE(form->AddImageFile(Picture("red.jpg", Qt::red)));
  const fs::path copy = form->AddedImages.at(0);
  ASSERT_TRUE(form->Navigate(+1));
  EXPECT_TRUE(form->Images.empty());  // the next record's own images
  EXPECT_FALSE(fs::exists(copy));
  // The next record's apply hands over only its own copy.
  ASSERT_TRUE(form->AddImageFile(Picture("green.jpg", Qt::green)));
  ASSERT_TRUE(form->ApplyChanges());
  ASSERT_EQ(PendingNewImages().size(), 1u);
  // Each copy lives in a folder named after its record's key, so this shows that the hand-over
  // belongs to the second record.
  EXPECT_EQ(PendingNewImages()[0].parent_path().filename(), std::to_string(form->Key));
  form->Close();
  EXPECT_EQ(db->GetValue(first, "ImageCount").ToInteger(), 0);
  EXPECT_TRUE(FolderColours(first).empty());
}

// A file with non-image bytes and a path with no file behind it are both refused. Each raises one
// message that starts with the add-failure text (rfind at 0 checks for a prefix), and nothing is
// listed or copied.
TEST_F(RecordForm, AnImageThatCannotBeReadIsNotListed) {
  auto form = Open(TRecordMode::Edit, AddRecord("Film"));
  WriteBytes(folder / "pictures" / "broken.jpg", "not a picture");
  for (const fs::path& file : {folder / "pictures" / "broken.jpg", folder / "pictures" / "missing.jpg"}) {
    services->messages.clear();
    EXPECT_FALSE(form->AddImageFile(file));
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_EQ(U(services->messages[0].text).rfind("Не удалось добавить изображение", 0), 0u);
  }
  EXPECT_TRUE(form->Images.empty());
  EXPECT_TRUE(form->AddedImages.empty());
  EXPECT_EQ(FolderColours(form->Key).size(), 0u);
}

// Navigating applies first, and the window's subscription re-sorts the view before the neighbour
// is looked up. C renamed to "AA" moves to row 1, so the next record is B at row 2. B renamed to
// "Z" moves to the end, so the previous record is D, and from D the next one is B on the last row.
TEST_F(RecordForm, NavigationAfterApplyInASortedViewSkipsNoRecord) {
  const int a = AddRecord("A"), b = AddRecord("B"), c = AddRecord("C"), d = AddRecord("D");
  ASSERT_EQ(view->Keys(), (std::vector<int>{a, b, c, d}));
  auto form = Open(TRecordMode::Edit, c);
  form->Values.Name = "AA";  // moves to the second row once applied
  ASSERT_TRUE(form->Navigate(+1));
  EXPECT_EQ(view->Keys(), (std::vector<int>{a, c, b, d}));
  EXPECT_EQ(form->Key, b);
  EXPECT_EQ(window.selectedRows.back(), 2);
  EXPECT_EQ(settings->Main.ActiveRecordKey, b);
  form->Values.Name = "Z";  // moves to the end
  ASSERT_TRUE(form->Navigate(-1));
  EXPECT_EQ(view->Keys(), (std::vector<int>{a, c, d, b}));
  EXPECT_EQ(form->Key, d);
  EXPECT_TRUE(form->CanGoNext());
  ASSERT_TRUE(form->Navigate(+1));
  EXPECT_EQ(form->Key, b);
  EXPECT_FALSE(form->CanGoNext());
  // From the last row, CanGoNext is false and Navigate refuses without moving.
  EXPECT_FALSE(form->Navigate(+1));
}

// A refused apply stops navigation: the key and the typed text stay, and the refusal is told once.
TEST_F(RecordForm, NavigationStopsOnARefusedApply) {
  const int a = AddRecord("A");
  AddRecord("B");
  auto form = Open(TRecordMode::Edit, a);
  form->Values.Size = "12a";
  EXPECT_FALSE(form->Navigate(+1));
  EXPECT_EQ(form->Key, a);
  EXPECT_EQ(form->Values.Size, "12a");
  EXPECT_EQ(services->messages.size(), 1u);
}

TEST_F(RecordForm, DroppedFilesAreUsedWhole) {
  auto form = Open(TRecordMode::Edit, AddRecord("Film"));
  // A path far longer than any cut-off, with blanks in it.
  const fs::path text = folder / std::string(120, 'n') / std::string(120, 'o') / "my notes" / "About The Film.TxT";
  WriteBytes(text, "line one\nline two");
  const fs::path picture = Picture("a picture with blanks.jpg", Qt::blue);
  ASSERT_GT(text.string().size(), 260u);
  // Drops go through three steps in order: DropInput collects the paths, StoreDroppedFiles fills
  // the outcome, and TakeDroppedFiles applies it to the form.
  const TDropInput input = form->DropInput({text, picture});
  TDropOutcome outcome;
  StoreDroppedFiles(input, outcome);
  std::vector<std::string> failures;
  ASSERT_TRUE(form->TakeDroppedFiles(input, outcome, failures));
  EXPECT_TRUE(failures.empty());
  // A bare "\n" becomes "\r\n", and the text gains a trailing "\r\n" once placed in the
  // description.
  EXPECT_EQ(form->Description, "line one\r\nline two\r\n");
  ASSERT_EQ(form->Images.size(), 1u);
  EXPECT_EQ(ColourOf(form->Images[0]), TColour::Blue);
}

TEST_F(RecordForm, ADroppedTextWithLettersTheCodePageLacksIsTold) {
  auto form = Open(TRecordMode::Edit, AddRecord("Film"));
  const fs::path text = folder / "Ελληνικά.txt";
  // The Greek letters become "?", while the Cyrillic and the dash survive. The decomposed "и" plus
  // a combining breve (U+0306) arrives as the single composed letter in the description. The drop
  // still succeeds, and the loss is reported through failures.
  WriteBytes(text, "Ο Θίασος — Мои\u0306 текст");
  const TDropInput input = form->DropInput({text});
  TDropOutcome outcome;
  StoreDroppedFiles(input, outcome);
  std::vector<std::string> failures;
  ASSERT_TRUE(form->TakeDroppedFiles(input, outcome, failures));
  EXPECT_EQ(form->Description, "? ?????? — Мой текст\r\n"_w);
  EXPECT_EQ(failures, std::vector<std::string>{LostLettersNotice(text)});
}

// A link to a file is an address of the path's own bytes, so that it opens the file whatever letters the
// path holds; its title and caption name the path as the description can hold it, and a click on it in the
// card opens that same file.
TEST_F(RecordForm, FileLinksAreEscapedAndLeadBackToTheirFile) {
  const struct {
    const char* file;
    const char* setting;
    const char* markup;
  } cases[] = {
      {"/films/a.avi", "%FILENAME%", "<a href=\"file:///films/a.avi\" title=\"/films/a.avi\">a.avi</a>\r\n"},
      {"/films/Tom & \"Jerry\" <1>.avi", "<b>x</b>",
       "<a href=\"file:///films/Tom%20%26%20%22Jerry%22%20%3C1%3E.avi\" title=\"/films/Tom &amp; &quot;Jerry&quot; "
       "&lt;1&gt;.avi\">&lt;b&gt;x&lt;/b&gt;</a>\r\n"},
      {"/films/東京物語/東京物語 (1953).avi", "%FILENAME%",
       "<a href=\"file:///films/%E6%9D%B1%E4%BA%AC%E7%89%A9%E8%AA%9E/%E6%9D%B1%E4%BA%AC%E7%89%A9%E8%AA%9E%20%281953%29."
       "avi\" title=\"/films/&#26481;&#20140;&#29289;&#35486;/&#26481;&#20140;&#29289;&#35486; (1953).avi\">"
       "&#26481;&#20140;&#29289;&#35486; (1953).avi</a>\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(TRecordForm::FileLinkMarkup(c.file, c.setting), c.markup) << c.file;

  const fs::path video = folder / "東京物語" / "東京物語 (1953).avi";
  WriteBytes(video, "x");
  // Round trip: after SanitizeHtml, the caption from %FULLFILENAME% holds the escaped full path,
  // and the href opens exactly the file on disk.
  const std::string link = SanitizeHtml(TRecordForm::FileLinkMarkup(video, "%FULLFILENAME%"));
  EXPECT_NE(link.find(">" + HtmlPathText(video.native()) + "</a>"), std::string::npos) << link;
  ASSERT_TRUE(ShellOpen(TagAttribute(link, "href")));
  EXPECT_EQ(services->openedFiles, std::vector<fs::path>{video});

  auto form = Open(TRecordMode::Edit, AddRecord("Film"));
  form->Description = "Old";
  form->Sett.FileUrlText = "%FILENAME%";
  // The file name holds "<b>", and the check below shows it is escaped rather than kept as markup.
  // By default links go before the old text, which therefore ends the description after a blank
  // line: "\r\n\r\nOld" is 2 + 2 + 3 = 7 characters.
  form->AddFileLinksToDescription({"/films/a<b>.avi"});
  EXPECT_EQ(form->Description.find("<b>"), std::string::npos);
  EXPECT_EQ(form->Description.substr(form->Description.size() - 7), "\r\n\r\nOld");
  // With position 1 the links follow the old text on a new line instead.
  form->Sett.FileUrlPosition = 1;
  form->Description = "Old";
  form->AddFileLinksToDescription({"/films/b.avi"});
  EXPECT_EQ(form->Description.rfind("Old\r\n<a ", 0), 0u);
}

TEST_F(RecordForm, SmallFieldCommands) {
  auto form = Open(TRecordMode::Edit, AddRecord("Film"));
  const struct {
    const char* bytes;
    const char* size;
  } sizes[] = {{"1048576", "1"}, {"1 572 864", "2"}, {"2621440", "2"}, {"", "0"}, {"99999999999999", "95367432"}};
  for (const auto& s : sizes) {
    form->SetSizeFromBytes(s.bytes);
    EXPECT_EQ(form->Values.Size, s.size) << s.bytes;
  }
  EXPECT_TRUE(form->SetTimeFromMinutes("6000"));
  EXPECT_EQ(form->Values.Time, "100:00");
  // A value that is not a number is refused and leaves the time box as it was.
  EXPECT_FALSE(form->SetTimeFromMinutes("1h"));
  EXPECT_EQ(form->Values.Time, "100:00");
  db->SetValue(form->Key, "NDisc", Variant(std::int32_t{1}));
  // With the record's disc number set to 1 in the catalogue, the proposed number is 2.
  form->GenerateDiscNumber();
  EXPECT_EQ(form->Values.NDisc, "2");
}

// Closing a new-record form without applying leaves the active key untouched, while closing an
// edit form makes its record the active one.
TEST_F(RecordForm, ActiveRecordKeyOnlyForLiveCatalogueRecords) {
  const int key = AddRecord("Film");
  settings->Main.ActiveRecordKey = 99;
  Open(TRecordMode::New, -1)->Close();
  EXPECT_EQ(settings->Main.ActiveRecordKey, 99);
  Open(TRecordMode::Edit, key)->Close();
  EXPECT_EQ(settings->Main.ActiveRecordKey, key);
}

TEST_F(RecordForm, StyleNameRunIsRemoved) {
  std::string text = std::string("Текст"_w) +
                     std::string("ОбычныйТерминСписокопределенийАдресЦитатыФорматированныйконецформыначалоформы"_w) +
                     "!";
  // A run of joined style names between text and "!" is removed, and true is returned. A second
  // call finds no such run and returns false.
  EXPECT_TRUE(TRecordForm::RemoveStyleNameRun(text));
  EXPECT_EQ(U(text), "Текст!");
  EXPECT_FALSE(TRecordForm::RemoveStyleNameRun(text));
}

TEST_F(RecordForm, RemovedImagesStayUntilTheCatalogueIsSaved) {
  const int key = AddRecord("Film");
  ASSERT_NO_FATAL_FAILURE(ApplyRedAndGreen(key));
  PendingNewImages().clear();
  // Removed and cancelled: every file stays, nothing is queued.
  auto cancelled = Open(TRecordMode::Edit, key);
  // Index 7 is past the end and is ignored; the two real entries are removed from the list only.
  cancelled->DeleteImages({0, 1, 7});
  EXPECT_TRUE(cancelled->Images.empty());
  cancelled->Close();
  EXPECT_EQ(FolderColours(key), (std::vector<TColour>{TColour::Red, TColour::Green}));
  EXPECT_TRUE(PendingImageDeletions().empty());
  // Removed and applied: queued, and gone once the catalogue is saved.
  auto applied = Open(TRecordMode::Edit, key);
  // Once applied, the removal is queued and the count drops to 1 at once, but both files stay
  // until FinishPendingFileChanges runs with the catalogue marked modified.
  applied->DeleteImages({0});
  ASSERT_TRUE(applied->ApplyChanges());
  applied->Close();
  ASSERT_EQ(PendingImageDeletions().size(), 1u);
  EXPECT_EQ(FolderColours(key).size(), 2u);
  EXPECT_EQ(db->GetValue(key, "ImageCount").ToInteger(), 1);
  DataBaseModified() = true;
  FinishPendingFileChanges();
  EXPECT_EQ(FolderColours(key), (std::vector<TColour>{TColour::Green}));
}

// Images a batch web search holds for its downloads count as the record's, except one the user removed in
// the window: it is listed for deletion and no longer counted, before the save and after it.
TEST_F(RecordForm, AHeldImageTheUserRemovedIsNotCounted) {
  const int key = AddRecord("Film");
  ASSERT_NO_FATAL_FAILURE(ApplyRedAndGreen(key));
  PendingNewImages().clear();
  TPathList held;
  GetRecordImagesOf(*db, held, key);
  ASSERT_EQ(held.size(), 2u);
  // The record's two images are held under a new replacement id, as a pending batch download would
  // hold them.
  HoldForReplacement(OpenCatalogue().Pending, NewReplacementId(), key, held);

  auto form = Open(TRecordMode::Edit, key);
  ASSERT_EQ(form->Images.size(), 2u);
  form->DeleteImages({1});
  ASSERT_TRUE(form->ApplyChanges());
  form->Close();
  EXPECT_EQ(PendingImageDeletions(), TPathList{held[1]});
  EXPECT_EQ(db->GetValue(key, "ImageCount").ToInteger(), 1);
  // The held-image count from the pending state agrees with the field, so the removed held image
  // is no longer counted.
  EXPECT_EQ(RecordImageCountOf(db->GetFileDir(), key, OpenCatalogue().Pending), 1);
  DataBaseModified() = true;
  FinishPendingFileChanges();
  EXPECT_EQ(FolderColours(key), (std::vector<TColour>{TColour::Red}));
  EXPECT_EQ(db->GetValue(key, "ImageCount").ToInteger(), 1);
}

namespace {
// Two auto-fill entries with their own images, descriptions and categories.
class TFakeScan final : public TScanEntries {
 public:
  struct TEntry {
    int key;
    TPathList images;
    std::string description;
    std::vector<int> categories;
  };
  std::vector<TEntry> entries;
  int row = 0;
  int CurrentRow() const override { return row; }
  int RowCount() const override { return static_cast<int>(entries.size()); }
  int MoveToRow(int r) override {
    row = r;
    return entries.at(static_cast<std::size_t>(r)).key;
  }
  TEntry& Entry(int key) {
    for (TEntry& e : entries)
      if (e.key == key) return e;
    throw std::out_of_range("no entry");
  }
  void ReadEntry(int key, TPathList& images, std::string& description, std::vector<int>& categories) override {
    const TEntry& e = Entry(key);
    images = e.images;
    description = e.description;
    categories = e.categories;
  }
  void WriteEntry(int key, const TPathList& images, const std::string& description,
                  const std::vector<int>& categories) override {
    TEntry& e = Entry(key);
    e.images = images;
    e.description = description;
    e.categories = categories;
  }
};
}  // namespace

TEST_F(RecordForm, ScanEntriesKeepTheirOwnFilesAndLeaveTheCatalogueAlone) {
  // The scan's own catalogue, separate from the open one.
  TSDataBase scanDb;
  // The scan catalogue has only the four fields the form writes or counts here, and it is kept
  // apart from the open main catalogue.
  AddFields(scanDb, {{"Name", "Name", "string[255]"},
                     {"Size", "Size", "integer"},
                     {"ImageCount", "n", "integer"},
                     {"IsDescr", "d", "integer"}});
  // scanView reaches scanDb through the lambda, so scanDb is declared first and outlives it, since
  // locals are destroyed in reverse order.
  TSDataSet scanView(TDataBaseRef([&] { return &scanDb; }));
  for (const char* name : {"first.avi", "second.avi"}) scanDb.SetValue(scanDb.AppendRecord(), "Name", Variant(name));
  scanView.Refresh();
  const int drama = CatTree()->AddCategory("Drama", &CatTree()->Root(), false, nullptr, 0)->Id;
  const fs::path userPicture = Picture("user.jpg", Qt::red);
  TFakeScan scan;
  scan.entries = {{0, {}, "first", {}}, {1, {}, "second", {drama}}};
  settings->Main.ActiveRecordKey = 42;
  const int records = db->RecordCount();

  // A form built with scan entries works on the scan's catalogue. Navigating writes the entry back
  // and loads the next one.
  TRecordForm form(&window, &scan);
  form.Prepare(scanDb, scanView, TRecordMode::Scan, 0);
  EXPECT_FALSE(form.CanGoPrevious());
  EXPECT_TRUE(form.CanGoNext());
  EXPECT_FALSE(form.CanAddFromClipboard());
  // In scan mode the picked file itself is listed, with no copy, and adding from the clipboard is
  // off.
  ASSERT_TRUE(form.AddImageFile(userPicture));
  EXPECT_EQ(form.Images, (TPathList{userPicture}));  // the file itself, not a copy
  form.Values.Size = "1400";
  form.Description = "  first, edited  ";
  ASSERT_TRUE(form.Navigate(+1));
  EXPECT_EQ(scan.entries[0].images, (TPathList{userPicture}));
  // The description is written back with its outer blanks trimmed, and Size and ImageCount go to
  // the scan catalogue, not the main one.
  EXPECT_EQ(scan.entries[0].description, "first, edited");
  EXPECT_EQ(scanDb.GetValue(0, "Size").ToInteger(), 1400);
  EXPECT_EQ(scanDb.GetValue(0, "ImageCount").ToInteger(), 1);
  EXPECT_EQ(form.Key, 1);
  EXPECT_EQ(form.Description, "second");
  ASSERT_EQ(form.Categories.size(), 1u);
  EXPECT_TRUE(form.Categories[0].Checked);
  // Removing the user's picture from the list must not delete the file, since it was never copied.
  // Closing leaves the main catalogue, its active key and its pending lists as they were.
  form.DeleteImages({0});
  form.Close();
  EXPECT_TRUE(fs::exists(userPicture));
  EXPECT_EQ(settings->Main.ActiveRecordKey, 42);
  EXPECT_EQ(db->RecordCount(), records);
  EXPECT_FALSE(DataBaseModified());
  EXPECT_TRUE(PendingNewImages().empty());
}

TEST_F(RecordForm, AFailingFileStepWritesNoField) {
  const int key = AddRecord("Film");
  auto form = Open(TRecordMode::Edit, key);
  ASSERT_TRUE(form->AddImageFile(Picture("red.jpg", Qt::red)));
  // The staged description cannot be written where a folder stands in its way.
  fs::create_directories(RecordFolderPath(folder.path(), key) / "Description.tmp" / "x");
  const std::uint64_t stamp = db->SlotStamp(key);
  form->Values.Name = "Changed";
  form->Description = "Text";
  // The apply fails with one message and no field written, yet the image copy was already handed
  // over. It therefore stays queued for a roll-back and is no longer in AddedImages.
  EXPECT_FALSE(form->ApplyChanges());
  EXPECT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(db->SlotStamp(key), stamp);
  EXPECT_FALSE(form->Saved);
  EXPECT_FALSE(DataBaseModified());
  // The image was handed over already and stays listed for the roll-back of the catalogue's changes.
  EXPECT_EQ(PendingNewImages().size(), 1u);
  EXPECT_TRUE(form->AddedImages.empty());
  fs::remove_all(RecordFolderPath(folder.path(), key) / "Description.tmp");
  // With the obstacle removed, the same form applies fully, and the image that was handed over
  // earlier is counted.
  EXPECT_TRUE(form->ApplyChanges());
  EXPECT_EQ(db->GetValue(key, "Name").AsString(), "Changed");
  EXPECT_EQ(db->GetValue(key, "ImageCount").ToInteger(), 1);
}

// Four records hold DVD, BD, dvd and CD. Value lists are distinct ignoring case and sorted, so
// "dvd" merges into "DVD".
TEST_F(RecordForm, ValueListsFollowTheGenerationSwitches) {
  for (const char* medium : {"DVD", "BD", "dvd", "CD"}) {
    const int key = AddRecord("Film");
    db->SetValue(key, "Medium", Variant(medium));
    db->SetValue(key, "UserField1", Variant(medium));
    db->SetValue(key, "UserField4", Variant(medium));
  }
  // Key 0 is the first record added in the loop above.
  auto form = Open(TRecordMode::Edit, 0);
  const std::vector<std::string> distinct = {"BD", "CD", "DVD"};  // case-insensitive, sorted
  const struct {
    const char* field;
    std::vector<std::string> values;
  } cases[] = {{"Medium", distinct}, {"UserField1", distinct}, {"UserField4", {}}, {"NoSuchField", {}}};
  // UserField4's list is off by default and an unknown field gives an empty list. The two switches
  // then turn UserField1's list off and UserField4's list on.
  for (const auto& c : cases) EXPECT_EQ(form->ValueList(c.field), c.values) << c.field;
  form->Sett.IsGenerateValuesUserField1 = false;
  form->Sett.IsGenerateValuesUserField4 = true;
  EXPECT_TRUE(form->ValueList("UserField1").empty());
  EXPECT_EQ(form->ValueList("UserField4"), distinct);
}
