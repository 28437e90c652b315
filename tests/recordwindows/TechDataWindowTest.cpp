// The record window's technical-data command and audio-track buttons, and the group edit window, driven
// through their widgets.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QToolButton>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "FieldEditRulesU.h"
#include "FieldFixture.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "EventLoop.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TextFormsU.h"
#include "dmMainU.h"
#include "fmEditAudioU.h"
#include "fmFieldEditU.h"
#include "fmRecordU.h"

namespace fs = std::filesystem;

namespace {

class TechDataWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateNewDataBase(folder / "Films.kxb");
    for (const char* name : {"", "Two", "Three"}) {
      const int key = MainDataBase()->AppendRecord();
      MainDataBase()->SetValue(key, "Name", Variant(name));
      MainDataBase()->SetValue(key, "Date", Variant("01.01.2020"));
    }
    MainDataSet()->Refresh();
  }
  void TearDown() override { CloseDataBase(); }

  TTempFolder folder;
  TScopedSettings settings{folder.path()};
  TScopedOpenCatalogue catalogue;
  TScopedScriptedServices services;
};

}  // namespace

TEST_F(TechDataWindow, TechnicalDataFromTheFixturesReachTheEditorsAndTheRecord) {
  TfmRecord window(nullptr, nullptr);
  window.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, 0);
  const fs::path data = fs::path(KADROLIX_TEST_SOURCE_DIR) / "intake/data";
  window.TakeTechInfoFiles({data / "tiny.avi", data / "tiny.mkv"});
  EXPECT_TRUE(window.ReadingTechInfo());
  ASSERT_TRUE(WaitFor([&] { return !window.ReadingTechInfo(); }));
  EXPECT_EQ(window.edName->text(), "tiny");
  EXPECT_EQ(window.medTime->text(), "00:05");  // 3 minutes and 2
  EXPECT_EQ(window.edFrameWidth->text(), "32");
  EXPECT_EQ(window.cbVideoCodec->currentText(), "XVID");
  EXPECT_EQ(window.lbAudio->count(), 2);
  EXPECT_EQ(window.lblAudioTracks->text(), "2");
  window.actApplyExecute();
  EXPECT_EQ(MainDataBase()->GetValue(0, "Time").ToInteger(), 5);
  EXPECT_EQ(MainDataBase()->GetValue(0, "AudioTracks").ToInteger(), 2);
  EXPECT_EQ(MainDataBase()->GetValue(0, "Name").AsString(), "tiny");
}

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
  EXPECT_EQ(window.lbAudio->count(), 2);
}

TEST_F(TechDataWindow, GroupEditWindowStoresTheTimeOverTheMarkedRecords) {
  TfmFieldEdit window;
  window.Prepare(*MainDataBase(), ListOf({1, 2}), "Time");
  ASSERT_EQ(window.SelectedFieldName(), "Time");
  EXPECT_EQ(window.cbValue->currentText(), "00:00");
  const struct {
    const char* typed;
    bool stored;
  } cases[] = {{"25:00", false}, {"1", false}, {"1:30", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    MainDataBase()->SetValue(1, "Time", Variant(std::int32_t{7}));
    window.cbValue->setEditText(c.typed);
    window.btnApply->click();
    EXPECT_EQ(MainDataBase()->GetValue(1, "Time").ToInteger(), c.stored ? 90 : 7);
    EXPECT_EQ(MainDataBase()->GetValue(2, "Time").ToInteger(), c.stored ? 90 : 0);
  }
  EXPECT_EQ(MainDataBase()->GetValue(0, "Time").ToInteger(), 0);
  EXPECT_TRUE(window.Changed());
  EXPECT_TRUE(DataBaseModified());

  // A remembered field the list does not offer selects the first.
  TfmFieldEdit other;
  other.Prepare(*MainDataBase(), ListOf({1}), "AudioCodec");
  EXPECT_EQ(other.lbFields->currentRow(), 0);
}

TEST_F(TechDataWindow, GroupEditRatingAndDateFields) {
  TfmFieldEdit window;
  window.Prepare(*MainDataBase(), ListOf({0, 2}), "Rating");
  ASSERT_EQ(window.SelectedFieldName(), "Rating");
  EXPECT_EQ(window.cbValue->count(), 11);
  EXPECT_FALSE(window.cbValue->isEditable());
  window.cbValue->setCurrentIndex(7);
  window.btnApply->click();
  EXPECT_EQ(MainDataBase()->GetValue(0, "Rating").ToInteger(), 7);
  EXPECT_EQ(MainDataBase()->GetValue(1, "Rating").ToInteger(), 0);
  EXPECT_EQ(MainDataBase()->GetValue(2, "Rating").ToInteger(), 7);

  // Another field after the rating takes typed text again.
  int row = -1;
  for (int i = 0; i < window.lbFields->count(); ++i)
    if (window.lbFields->item(i)->text() == codepage::ToQString(MainDataBase()->FieldInfoByName("NDisc").GetCaption()))
      row = i;
  ASSERT_GE(row, 0);
  window.lbFields->setCurrentRow(row);
  EXPECT_EQ(settings->Main.LastSelectedBatchEditField, "NDisc");
  EXPECT_TRUE(window.cbValue->isEditable());
  EXPECT_TRUE(window.btnExtendedSelection->isEnabled());
  window.btnExtendedSelection->click();  // a fresh disc number
  const QString disc = window.cbValue->currentText();
  EXPECT_FALSE(disc.isEmpty());
  window.btnApply->click();
  EXPECT_EQ(MainDataBase()->GetValue(2, "NDisc").ToInteger(), disc.toInt());
}

TEST_F(TechDataWindow, TickingAnEpisodeShowsItAndCountsIt) {
  MainDataBase()->SetValue(1, "Serial", Variant(BuildSeriesText("1", "4", {"2"})));
  TfmRecord window(nullptr, nullptr);
  window.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, 1);
  ASSERT_EQ(window.chlbEpisodes->count(), 4);
  const struct {
    int row;
    bool bold;
  } expected[] = {{0, false}, {1, true}, {2, false}, {3, false}};
  for (const auto& e : expected) EXPECT_EQ(window.chlbEpisodes->item(e.row)->font().bold(), e.bold);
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
  group.lbFields->setCurrentRow(GroupEditFieldIndex(GroupEditableFields(*MainDataBase()), "Name"));
  ASSERT_EQ(group.SelectedFieldName(), "Name");
  for (QComboBox* box : {track.cbAudioCodec, track.cbBitRate, track.cbComments, group.cbValue}) {
    SCOPED_TRACE(box->objectName().toStdString());
    ASSERT_TRUE(box->lineEdit());
    box->setEditText(QString());
    for (const QChar c : QString::fromUtf8("Д日a")) {  // typed one by one
      QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QCoreApplication::sendEvent(box->lineEdit(), &key);
    }
    EXPECT_EQ(box->currentText(), QString::fromUtf8("Дa"));
  }
}
