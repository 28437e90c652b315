// The record window's technical-data command and audio-track buttons, and the group edit window, driven
// through their widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QToolButton>

#include <sys/stat.h>

#include "CodePageQtU.h"
#include "CommonU.h"
#include "CodePageU.h"
#include "FieldEditRulesU.h"
#include "FieldFixture.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "EventLoop.h"
#include "QtBytes.h"
#include "QtServicesU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "TextFormsU.h"
#include "UiThreadWork.h"
#include "bsqMIwrapper.h"
#include "dmMainU.h"
#include "fmEditAudioU.h"
#include "fmFieldEditU.h"
#include "fmLoadingU.h"
#include "fmRecordU.h"

namespace fs = std::filesystem;

namespace {

// The members are built in declaration order before SetUp, so the folder exists before the
// settings point into it and before the database is created there; after TearDown closes the
// database, they are destroyed in reverse order.
class TechDataWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateNewDataBase(folder / "Films.kxb");
    // Tests address the three records as 0, 1 and 2: the empty first name lets a reading fill in a
    // title, while "Two" on record 1 shows that a typed title stays.
    for (const char* name : {"", "Two", "Three"}) {
      const int key = MainDataBase()->AppendRecord();
      MainDataBase()->SetValue(key, "Name", Variant(name));
      MainDataBase()->SetValue(key, "Date", Variant("01.01.2020"));
    }
    // Refreshed after the appends so that the data set holds the records that Prepare later opens
    // by key.
    MainDataSet()->Refresh();
  }
  void TearDown() override { CloseDataBase(); }

  TTempFolder folder;
  TScopedSettings settings{folder.path()};
  TScopedOpenCatalogue catalogue;
  TScopedScriptedServices services;
};

// What the technical-data editors show, and the title, as UTF-8.
std::vector<std::string> TechTexts(const TfmRecord& window) {
  // The strings come in a fixed order, and the last one is the audio list's row count, so
  // comparing two vectors catches a change to any editor, including a track list that grew while
  // the label stayed the same.
  std::vector<std::string> texts;
  for (const QString& t : {window.edName->text(), window.medTime->text(), window.edSize->text(),
                           window.edFrameWidth->text(), window.cbVideoCodec->currentText(),
                           window.cbVideoContainer->currentText(), window.lblAudioTracks->text(),
                           QString::number(window.lbAudio->count())})
    texts.push_back(Utf8Of(t));
  return texts;
}

}  // namespace

TEST_F(TechDataWindow, TechnicalDataFromTheFixturesReachTheEditorsAndTheRecord) {
  const fs::path data = fs::path(KADROLIX_TEST_SOURCE_DIR) / "intake/data";
  // Both cases expect the same frame width, codec and two audio tracks; only the time differs,
  // because the second case sums the durations of both files.
  const struct {
    std::vector<fs::path> files;
    const char* time;
    int minutes;
  } cases[] = {
      {{data / "tiny.avi"}, "00:03", 3},
      {{data / "tiny.avi", data / "tiny.mkv"}, "00:05", 5},  // 3 minutes and 2, the first file's video
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.size());
    // Reset on every pass, because the previous pass's actApplyExecute stored "tiny"; without this
    // the second case could not show that an empty title gets filled.
    MainDataBase()->SetValue(0, "Name", Variant(""));
    TfmRecord window(nullptr, nullptr);
    window.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, 0);
    window.TakeTechInfoFiles(c.files);
    // The reading runs in the background, so it is still running right after the files are handed
    // over; WaitFor keeps the event loop going until it ends.
    EXPECT_TRUE(window.ReadingTechInfo());
    ASSERT_TRUE(WaitFor([&] { return !window.ReadingTechInfo(); }));
    EXPECT_EQ(window.edName->text(), "tiny");
    EXPECT_EQ(window.medTime->text(), c.time);
    EXPECT_EQ(window.edFrameWidth->text(), "32");
    EXPECT_EQ(window.cbVideoCodec->currentText(), "XVID");
    EXPECT_EQ(window.lbAudio->count(), 2);
    EXPECT_EQ(window.lblAudioTracks->text(), "2");
    // The time is stored as whole minutes, so "00:05" becomes 5.
    window.actApplyExecute();
    EXPECT_EQ(MainDataBase()->GetValue(0, "Time").ToInteger(), c.minutes);
    EXPECT_EQ(MainDataBase()->GetValue(0, "AudioTracks").ToInteger(), 2);
    EXPECT_EQ(MainDataBase()->GetValue(0, "Name").AsString(), "tiny");
    EXPECT_TRUE(services->messages.empty());
  }
}

// The stand-in MediaInfo library in the program folder holds the reading of a file while the file's
// ".hold" companion exists: the UI thread goes on meanwhile, and the progress window offers a cancel that
// leaves the editors as they were and reads no further file.
TEST_F(TechDataWindow, ReadingRunsBehindTheProgressWindowAndCanBeCancelled) {
  // The program folder points at the temporary folder so that the library copied there is loaded;
  // the guard unloads it and resets the folder so that nothing loaded here outlives this test.
  SetProgramFolder(folder.path());
  const auto restore = qScopeGuard([] {
    UnloadMediaInfo();
    SetProgramFolder({});
  });
  fs::copy_file(KADROLIX_FAKE_MEDIAINFO, folder / "libmediainfo.so.0");
  const std::vector<fs::path> films = {folder / "videos" / "film.cd1.mkv", folder / "videos" / "film.cd2.mkv"};
  for (const fs::path& film : films) WriteBytes(film, "x");
  const auto hold = [](const fs::path& film) { return fs::path(film.string() + ".hold"); };
  // The cancelled pass runs first, each pass on a new window over record 1, so the uncancelled
  // pass also starts from untouched editors.
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    TfmRecord window(nullptr, nullptr);
    window.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, 1);
    const std::vector<std::string> before = TechTexts(window);
    // The hold files exist before the reading starts, so the job stops on the first file at once.
    for (const fs::path& film : films) WriteBytes(hold(film), "");
    // Declared after the window, so it is destroyed first: the holds are removed even when an
    // ASSERT leaves early, and the window's destructor then finds the job able to end.
    const auto release = qScopeGuard([&] {  // before the window waits for the job
      for (const fs::path& film : films) fs::remove(hold(film));
    });
    TUiTicks ticks;
    window.TakeTechInfoFiles(films);
    // The job is held on the first file: the timer keeps ticking while it waits.
    EXPECT_TRUE(RunUntil(5000, [&] { return ticks.Count() >= 10; }));
    ASSERT_TRUE(window.ReadingTechInfo());
    // The progress window is looked up as a child of the record window.
    auto* loading = window.findChild<TfmLoading*>();
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->isVisible());
    EXPECT_EQ(Utf8Of(loading->lblProgress->text()), "Извлечение тех.инфо. о файлах");
    EXPECT_TRUE(loading->btnCancel->isVisible());
    if (cancel) {
      loading->btnCancel->click();
      fs::remove(hold(films[0]));  // the second stays held: a reading that went on would never end
    } else {
      for (const fs::path& film : films) fs::remove(hold(film));
    }
    // With cancel, this ends only because the reading stops after the released first file and
    // never opens the second, which is still held.
    ASSERT_TRUE(WaitFor([&] { return !window.ReadingTechInfo(); }));
    if (cancel) {
      EXPECT_EQ(TechTexts(window), before);
    } else {
      // The two files give 180 + 180 = 360 minutes, shown as 06:00.
      EXPECT_EQ(window.medTime->text(), "06:00");  // 3 hours each
      EXPECT_EQ(window.edFrameWidth->text(), "1920");
      EXPECT_EQ(window.cbVideoContainer->currentText(), "Matroska");
      EXPECT_EQ(window.lbAudio->count(), 2);
      // Record 1 already holds "Two" from SetUp, so a file name does not replace a title that is
      // already there.
      EXPECT_EQ(window.edName->text(), "Two");  // a typed title stays
    }
    EXPECT_TRUE(services->messages.empty());
  }
}

// A file that cannot be read stops the reading: its message comes over the record window once the progress
// window is gone, and the editors stay as they were.
TEST_F(TechDataWindow, AnUnreadableFileShowsItsMessageAndChangesNothing) {
  const fs::path data = fs::path(KADROLIX_TEST_SOURCE_DIR) / "intake/data";
  const fs::path videos = folder / "videos";
  // A directory and a FIFO carry video extensions, so the extension alone does not make them
  // readable.
  fs::create_directories(videos / "folder.avi");
  ASSERT_EQ(mkfifo((videos / "pipe.mkv").c_str(), 0600), 0);
  const struct {
    std::vector<fs::path> files;
    fs::path unreadable;
  } cases[] = {
      {{videos / "missing.avi"}, videos / "missing.avi"},
      {{videos / "folder.avi"}, videos / "folder.avi"},
      {{videos / "pipe.mkv"}, videos / "pipe.mkv"},  // never waits for a writer
      {{data / "tiny.avi", videos / "missing.avi"}, videos / "missing.avi"},
  };
  // Real message boxes, each noted with its owner and whether the progress window was up, then closed.
  auto previous = SetServices(std::make_unique<TQtServices>());
  const auto restore = qScopeGuard([&] { SetServices(std::move(previous)); });
  struct TBox {
    std::string text;
    QWidget* owner = nullptr;
    bool loadingVisible = false;
  };
  std::vector<TBox> boxes;
  TfmRecord window(nullptr, nullptr);
  QTimer boxWatch;
  // Every 5 ms the timer looks for an active, visible modal message box, notes its text, its
  // parent and whether the progress window is visible, then presses its escape button to close it.
  QObject::connect(&boxWatch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    const auto* loading = window.findChild<TfmLoading*>();
    boxes.push_back({Utf8Of(box->text()), box->parentWidget(), loading && loading->isVisible()});
    box->escapeButton()->click();
  });
  boxWatch.start(5);
  // Technical data of its own, which a reading that went on would overwrite, and no title yet.
  MainDataBase()->SetValue(0, "Time", Variant(std::int32_t{95}));
  MainDataBase()->SetValue(0, "Size", Variant(std::int32_t{700}));
  MainDataBase()->SetValue(0, "FrameWidth", Variant(std::int32_t{640}));
  MainDataBase()->SetValue(0, "VideoCodec", Variant("DIVX"));
  MainDataBase()->SetValue(0, "AudioCodec", Variant(PackTrackList({PackAudioTrack("AC3", 6, "", 448)})));
  MainDataBase()->SetValue(0, "AudioTracks", Variant(std::int32_t{1}));
  window.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, 0);
  window.setWindowModality(Qt::ApplicationModal);
  window.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unreadable.filename().string() + " of " + std::to_string(c.files.size()));
    boxes.clear();
    const std::vector<std::string> before = TechTexts(window);
    window.TakeTechInfoFiles(c.files);
    // Waits for both the end of the reading and the first box, then runs 20 ms more so that a
    // second box would be seen and fail the size check.
    ASSERT_TRUE(WaitFor([&] { return !window.ReadingTechInfo() && !boxes.empty(); }));
    RunFor(20);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Не удалось прочитать файл \"" + c.unreadable.string() + "\".");
    // The box's parent must be the record window itself, not the progress window.
    EXPECT_EQ(boxes[0].owner, &window);
    EXPECT_FALSE(boxes[0].loadingVisible);
    EXPECT_EQ(TechTexts(window), before);
  }
  window.hide();
}

// Each click on SpeedButton1 opens the track dialog, and EditAudioShown receives it while it is
// shown. The bitrate "x" leaves Confirmed false and the count at 1, while "MP3" adds a second
// track.
TEST_F(TechDataWindow, AudioButtonsGoThroughTheTrackDialog) {
  TfmRecord window(nullptr, nullptr);
  window.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, 1);
  const struct {
    const char* codec;
    int channels;
    const char* bitrate;
    bool confirmed;
    int tracks;
  } steps[] = {{"AC3", 6, "448", true, 1}, {"DTS", 6, "x", false, 1}, {"MP3", 2, "192", true, 2}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.codec);
    window.EditAudioShown = [&](TfmEditAudio& dialog) {
      dialog.cbAudioCodec->setEditText(s.codec);
      dialog.udChannels->setValue(s.channels);
      dialog.cbBitRate->setEditText(s.bitrate);
      dialog.btnApply->click();
      EXPECT_EQ(dialog.Confirmed(), s.confirmed);
    };
    window.findChild<QToolButton*>("SpeedButton1")->click();
    EXPECT_EQ(window.lbAudio->count(), s.tracks);
  }
  // Editing the first track offers its values and replaces it.
  window.lbAudio->setCurrentRow(0);
  window.EditAudioShown = [&](TfmEditAudio& dialog) {
    EXPECT_EQ(dialog.cbAudioCodec->currentText(), "AC3");
    EXPECT_EQ(dialog.btnApply->text(), codepage::ToQString("Изменить"_w));
    dialog.cbAudioCodec->setEditText("EAC3");
    dialog.btnApply->click();
  };
  window.findChild<QToolButton*>("btnEditAudio")->click();
  EXPECT_TRUE(window.lbAudio->item(0)->text().startsWith("EAC3"));
  // Still two rows: editing replaces the track rather than adding one.
  EXPECT_EQ(window.lbAudio->count(), 2);
}

TEST_F(TechDataWindow, GroupEditWindowStoresTheTimeOverTheMarkedRecords) {
  TfmFieldEdit window;
  // Records 1 and 2 are marked; "Time" is the remembered field, so it is selected first.
  window.Prepare(*MainDataBase(), ListOf({1, 2}), "Time");
  ASSERT_EQ(window.SelectedFieldName(), "Time");
  EXPECT_EQ(window.cbValue->currentText(), "00:00");
  const struct {
    const char* typed;
    bool stored;
  } cases[] = {{"25:00", false}, {"1", false}, {"1:30", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Record 1 is set to 7 on every pass, so a refused value shows as an unchanged 7, while record
    // 2 keeps its 0 from SetUp.
    MainDataBase()->SetValue(1, "Time", Variant(std::int32_t{7}));
    window.cbValue->setEditText(c.typed);
    window.btnApply->click();
    EXPECT_EQ(MainDataBase()->GetValue(1, "Time").ToInteger(), c.stored ? 90 : 7);
    EXPECT_EQ(MainDataBase()->GetValue(2, "Time").ToInteger(), c.stored ? 90 : 0);
  }
  // Record 0 is not marked, so the stored time never reaches it.
  EXPECT_EQ(MainDataBase()->GetValue(0, "Time").ToInteger(), 0);
  EXPECT_TRUE(window.Changed());
  EXPECT_TRUE(DataBaseModified());

  // A remembered field the list does not offer selects the first.
  TfmFieldEdit other;
  // AudioCodec is not among the offered fields, so the list falls back to row 0.
  other.Prepare(*MainDataBase(), ListOf({1}), "AudioCodec");
  EXPECT_EQ(other.lbFields->currentRow(), 0);
}

TEST_F(TechDataWindow, GroupEditRatingAndDateFields) {
  TfmFieldEdit window;
  window.Prepare(*MainDataBase(), ListOf({0, 2}), "Rating");
  ASSERT_EQ(window.SelectedFieldName(), "Rating");
  // The rating offers eleven fixed choices and no typing; index 7 stores the rating 7 on the
  // marked records 0 and 2, and record 1 stays at 0.
  EXPECT_EQ(window.cbValue->count(), 11);
  EXPECT_FALSE(window.cbValue->isEditable());
  window.cbValue->setCurrentIndex(7);
  window.btnApply->click();
  EXPECT_EQ(MainDataBase()->GetValue(0, "Rating").ToInteger(), 7);
  EXPECT_EQ(MainDataBase()->GetValue(1, "Rating").ToInteger(), 0);
  EXPECT_EQ(MainDataBase()->GetValue(2, "Rating").ToInteger(), 7);

  // Another field after the rating takes typed text again.
  int row = -1;
  // The list shows field captions rather than names, so the NDisc row is found through its
  // caption.
  for (int i = 0; i < window.lbFields->count(); ++i)
    if (window.lbFields->item(i)->text() == codepage::ToQString(MainDataBase()->FieldInfoByName("NDisc").GetCaption()))
      row = i;
  ASSERT_GE(row, 0);
  window.lbFields->setCurrentRow(row);
  // Picking a field in the list also remembers it in the settings.
  EXPECT_EQ(settings->Main.LastSelectedBatchEditField, "NDisc");
  EXPECT_TRUE(window.cbValue->isEditable());
  EXPECT_TRUE(window.btnExtendedSelection->isEnabled());
  // The extended selection fills the box with a new disc number, which apply then stores on the
  // marked records.
  window.btnExtendedSelection->click();  // a fresh disc number
  const QString disc = window.cbValue->currentText();
  EXPECT_FALSE(disc.isEmpty());
  window.btnApply->click();
  EXPECT_EQ(MainDataBase()->GetValue(2, "NDisc").ToInteger(), disc.toInt());
}

TEST_F(TechDataWindow, TickingAnEpisodeShowsItAndCountsIt) {
  // Four episodes with episode 2 ticked, so only row 1 starts in bold.
  MainDataBase()->SetValue(1, "Serial", Variant(BuildSeriesText("1", "4", {"2"})));
  TfmRecord window(nullptr, nullptr);
  window.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, 1);
  ASSERT_EQ(window.chlbEpisodes->count(), 4);
  const struct {
    int row;
    bool bold;
  } expected[] = {{0, false}, {1, true}, {2, false}, {3, false}};
  for (const auto& e : expected) EXPECT_EQ(window.chlbEpisodes->item(e.row)->font().bold(), e.bold);
  // Ticking row 3 makes it bold and adds episode 4 to the summary, giving 2 of 4; apply stores
  // both ticked episodes.
  window.chlbEpisodes->item(3)->setCheckState(Qt::Checked);
  EXPECT_TRUE(window.chlbEpisodes->item(3)->font().bold());
  EXPECT_EQ(codepage::ToUtf8(window.Form().EpisodesSummary()), ". Серии: 2,4 (2 из 4)");
  window.actApplyExecute();
  EXPECT_EQ(MainDataBase()->GetValue(1, "Serial").AsString(), BuildSeriesText("1", "4", {"2", "4"}));
}

TEST_F(TechDataWindow, TypedTextOutsideTheCodePageIsRefused) {
  TfmEditAudio track;
  track.Prepare(MainDataBase().get(), "");
  // The group edit's box after the rating: its line edit is a new one.
  TfmFieldEdit group;
  group.Prepare(*MainDataBase(), ListOf({1}), "Rating");
  // Choosing Name after Rating makes the group box editable again with a new line edit, so its
  // filter is checked along with the dialog's three boxes.
  group.lbFields->setCurrentRow(GroupEditFieldIndex(GroupEditableFields(*MainDataBase()), "Name"));
  ASSERT_EQ(group.SelectedFieldName(), "Name");
  for (QComboBox* box : {track.cbAudioCodec, track.cbBitRate, track.cbComments, group.cbValue}) {
    SCOPED_TRACE(box->objectName().toStdString());
    ASSERT_TRUE(box->lineEdit());
    // Cleared first, so the result holds only the typed characters; of the three, only the middle
    // one is dropped.
    box->setEditText(QString());
    for (const QChar c : QString::fromUtf8("Д日a")) {  // typed one by one
      QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(box->lineEdit(), &key);
    }
    EXPECT_EQ(box->currentText(), QString::fromUtf8("Дa"));
  }
}
