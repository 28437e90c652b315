// The record window as the web search's target: the film values fill its editors, image list and
// description, and the catalogue hears of them only when the window applies.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "ApplyToRecordU.h"
#include "CatalogueEditsU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ImageDownloaderU.h"
#include "ImageProcU.h"
#include "OpenCatalogueU.h"
#include "QtBytes.h"
#include "RecordFolderU.h"
#include "RecordFormU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TextFormsU.h"
#include "TextU.h"
#include "WebImagesU.h"
#include "dmMainU.h"
#include "fmRecordU.h"

namespace fs = std::filesystem;

namespace {

const std::string kLink = "<a href=\"file:///films/one.avi\">one.avi</a>";

// Record 0 of the open catalogue with a title, a year, a rating, a premiere, two images and a description
// holding a file link; the web search writes the film page below into it.
class RecordWebSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateNewDataBase(folder / "Films.kxb");
    TSDataBase& db = *MainDataBase();
    key = db.AppendRecord();
    db.SetValue(key, "Name", Variant("One"));
    db.SetValue(key, "Year", Variant(1999));
    db.SetValue(key, "Rating", Variant(7));
    db.SetValue(key, "Premiere", Variant("01.02.2003"));
    db.SetValue(key, "Date", Variant("01.01.2020"));
    for (const char* name : {"000.jpg", "001.jpg"}) {
      QImage picture(20, 10, QImage::Format_RGB888);
      picture.fill(Qt::blue);
      oldImages.push_back(GetRecordFolderOf(db, key) / name);
      SaveBitmapAsJpeg(picture, oldImages.back());
    }
    SaveTextToFile("Old text\r\n" + kLink, GetRecordFolderOf(db, key) / kDescriptionFile);
    MainDataSet()->Refresh();
    DataBaseModified() = false;

    TFilmPageValues& page = input.Page;
    page.Name = "Web title";
    page.Year = "1994";
    page.Time = "01:35";
    page.Actors = "A, B";
    page.Rating = 9;
    page.HasPremiere = true;
    page.Premiere = EncodeDate(1994, 5, 3);
    page.UserFields[1] = "u2";
    page.Description = "Web text";
    input.Web.IsSetRating = true;
    input.Web.IsSetUserField = true;
    input.Web.IsSetUserField2 = true;
    input.Web.IsDeleteOldImages = true;
    input.RecordWindow.FileUrlPosition = 0;
    webImages.Add("http://site/t.jpg", 1, "", "http://site/poster.jpg");
    webImages.GetItem(0).Selected = true;
  }
  void TearDown() override {
    SetRecordWebSearchOpener({});
    CloseDataBase();
  }
  TApplyToRecordResult Apply(IRecordEditorTarget& target) {
    return ApplyToRecord(target, input, webImages, [this](int k, const std::string& url, std::uint64_t hold) {
      queued.emplace_back(k, url);
      holds.push_back(hold);
    });
  }
  // What the image downloader does when the downloads of the last web search, for record Key, end: a
  // picture written into the record's folder is taken by the catalogue, or, with none stored, the catalogue
  // is told so. The stored file.
  fs::path DownloadsEnd(int recordKey, bool stored) {
    const auto store = MakeOpenCatalogueImageStore();
    const std::uint64_t serial = OpenCatalogue().Serial;
    const std::uint64_t hold = holds.empty() ? 0 : holds.back();
    if (!stored) {
      store->KeepOldImages(serial, recordKey, hold);
      return {};
    }
    const auto target = store->StoreTarget(serial, recordKey);
    QImage picture(30, 20, QImage::Format_RGB888);
    picture.fill(Qt::red);
    const fs::path added = AddRecordImageOf(target->CatalogueDir, recordKey, picture, false, target->Image);
    EXPECT_EQ(store->AcceptImages(serial, recordKey, {added}, hold ? std::vector<std::uint64_t>{hold} : std::vector<std::uint64_t>{}),
              IImageDownloaderStore::TAccept::Taken);
    return added;
  }

  TTempFolder folder;
  TScopedSettings settings{folder.path()};
  TScopedOpenCatalogue catalogue;
  TScopedScriptedServices services;
  int key = -1;
  TPathList oldImages;
  TApplyToRecordInput input;
  TWebImageList webImages;
  std::vector<std::pair<int, std::string>> queued;
  std::vector<std::uint64_t> holds;  // the hold each queued image carries
};

std::string Utf8(const QString& text) { return Utf8Of(text); }

}  // namespace

TEST_F(RecordWebSearch, TheWindowShowsTheWebValuesAndStoresThemOnlyWhenItApplies) {
  std::vector<TCatalogueChange> heard;
  const auto listening = CatalogueEdits().Subscribe([&](const TCatalogueChange& c) { heard.push_back(c); });
  TfmRecord window(nullptr, nullptr);
  window.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, key);
  TApplyToRecordResult result;
  SetRecordWebSearchOpener([&](TfmRecord& opened) { result = Apply(opened.Form()); });

  window.actWebSearchExecute();

  ASSERT_TRUE(result.RecordUpdated) << result.Error;
  EXPECT_EQ(result.Key, key);
  EXPECT_EQ(Utf8(window.edName->text()), "Web title");
  EXPECT_EQ(Utf8(window.cbYear->text()), "1994");
  EXPECT_EQ(Utf8(window.medTime->text()), "01:35");
  EXPECT_EQ(window.cbRating->currentIndex(), 9);
  EXPECT_TRUE(window.chbPremiere->isChecked());
  EXPECT_EQ(window.dtpPremiere->date(), QDate(1994, 5, 3));
  EXPECT_EQ(Utf8(window.memActors->toPlainText()), "A, B");
  EXPECT_EQ(Utf8(window.cbUser[1]->currentText()), "u2");
  EXPECT_EQ(codepage::FromQString(window.redDescr->toPlainText()), kLink + "\n\nWeb text");
  EXPECT_TRUE(window.Form().Images.empty());
  EXPECT_EQ(window.Form().RemovedImages, (TPathList{oldImages[1], oldImages[0]}));
  EXPECT_EQ(queued, (std::vector<std::pair<int, std::string>>{{key, "http://site/poster.jpg"}}));
  EXPECT_TRUE(webImages.IsEmpty());

  // Nothing of it has reached the catalogue.
  const TSDataBase& db = *MainDataBase();
  EXPECT_EQ(db.GetValue(key, "Name").AsString(), "One");
  EXPECT_EQ(db.GetValue(key, "Year").ToInteger(), 1999);
  EXPECT_TRUE(PendingImageDeletions().empty());
  EXPECT_TRUE(PendingDescriptions().empty());
  EXPECT_FALSE(DataBaseModified());
  EXPECT_TRUE(heard.empty());

  window.actApplyExecute();

  EXPECT_EQ(db.GetValue(key, "Name").AsString(), "Web title");
  EXPECT_EQ(db.GetValue(key, "Year").ToInteger(), 1994);
  EXPECT_EQ(db.GetValue(key, "Time").ToInteger(), 95);
  EXPECT_EQ(db.GetValue(key, "Rating").ToInteger(), 9);
  EXPECT_EQ(db.GetValue(key, "Premiere").AsString(), "03.05.1994");
  EXPECT_EQ(db.GetValue(key, "UserField2").AsString(), "u2");
  EXPECT_EQ(GetDescriptionOf(db, key), kLink + "\r\n\r\nWeb text\r\n");
  // The old images wait for the queued one: still the record's, held, not listed for deletion.
  EXPECT_EQ(db.GetValue(key, "ImageCount").ToInteger(), 2);
  EXPECT_TRUE(PendingImageDeletions().empty());
  TPathList held = HeldImagesOf(OpenCatalogue().Pending, key);
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, oldImages);
  EXPECT_TRUE(DataBaseModified());
  EXPECT_FALSE(heard.empty());
  window.reject();
}

// The form's own values: the guards that keep what the page does not really hold, declined deletion of
// the old images, and the description appended.
TEST_F(RecordWebSearch, TheFormKeepsWhatThePageDoesNotHoldAndAppendsTheDescription) {
  TRecordForm form;
  form.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, key);
  input.Page.Year = std::string("1994г"_w);
  input.Page.Time = "  :  ";
  input.Page.Rating = -1;
  input.Page.HasPremiere = false;
  input.Web.IsAppendDescription = true;
  webImages.GetItem(0).Selected = false;
  services->messageAnswers.push_back(IDNO);

  ASSERT_TRUE(Apply(form).RecordUpdated);

  EXPECT_EQ(form.Values.Name, "Web title");
  EXPECT_EQ(form.Values.Year, "1999");
  EXPECT_EQ(form.Values.Time, "00:00");
  EXPECT_EQ(form.Values.Rating, 7);
  EXPECT_TRUE(form.Values.HasPremiere);
  EXPECT_EQ(form.Values.Premiere, EncodeDate(2003, 2, 1));
  EXPECT_EQ(services->messages.size(), 1u) << "asked about the old images";
  EXPECT_EQ(form.Images.size(), 2u);
  EXPECT_TRUE(form.RemovedImages.empty());
  EXPECT_EQ(form.Description, "Old text\r\n" + kLink + "\r\n\r\nWeb text");
  EXPECT_TRUE(queued.empty());
  EXPECT_TRUE(webImages.IsEmpty());
}

// A ticked editor the page leaves blank keeps the form's text, and a blank web description leaves the
// form's description whether appended to or not; a text the page has is written.
TEST_F(RecordWebSearch, ABlankPageTextKeepsTheFormsTextAndAFullOneIsWritten) {
  using TPageText = std::string& (*)(TFilmPageValues&);
  using TFormText = std::string& (*)(TRecordValues&);
  const struct {
    const char* name;
    TPageText page;
    TFormText form;
  } editors[] = {
      {"title", [](TFilmPageValues& p) -> std::string& { return p.Name; },
       [](TRecordValues& v) -> std::string& { return v.Name; }},
      {"original title", [](TFilmPageValues& p) -> std::string& { return p.OrigName; },
       [](TRecordValues& v) -> std::string& { return v.OrigName; }},
      {"genre", [](TFilmPageValues& p) -> std::string& { return p.Genre; },
       [](TRecordValues& v) -> std::string& { return v.Genre; }},
      {"director", [](TFilmPageValues& p) -> std::string& { return p.Producer; },
       [](TRecordValues& v) -> std::string& { return v.Producer; }},
      {"studio", [](TFilmPageValues& p) -> std::string& { return p.ProducedBy; },
       [](TRecordValues& v) -> std::string& { return v.ProducedBy; }},
      {"actors", [](TFilmPageValues& p) -> std::string& { return p.Actors; },
       [](TRecordValues& v) -> std::string& { return v.Actors; }},
      {"user field 1", [](TFilmPageValues& p) -> std::string& { return p.UserFields[0]; },
       [](TRecordValues& v) -> std::string& { return v.UserFields[0]; }},
      {"user field 6", [](TFilmPageValues& p) -> std::string& { return p.UserFields[5]; },
       [](TRecordValues& v) -> std::string& { return v.UserFields[5]; }},
  };
  input.Web.IsSetImage = false;
  input.Web.IsSetUserField1 = input.Web.IsSetUserField6 = true;
  for (const bool append : {false, true})
    for (const std::string pageText : {"", " \r\n\t ", "Web text"}) {
      SCOPED_TRACE(std::string(append ? "appended, " : "replaced, ") + "page text '" + pageText + "'");
      TRecordForm form;
      form.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, key);
      form.Description = "Stored";
      input.Web.IsAppendDescription = append;
      input.Page.Description = pageText;
      for (const auto& e : editors) {
        e.form(form.Values) = "Stored";
        e.page(input.Page) = pageText;
      }
      ASSERT_TRUE(Apply(form).RecordUpdated);
      const bool blank = Trim(pageText).empty();
      for (const auto& e : editors) EXPECT_EQ(e.form(form.Values), blank ? "Stored" : pageText) << e.name;
      EXPECT_EQ(form.Description, blank ? "Stored" : append ? "Stored\r\nWeb text" : "Web text");
    }
}

// The form's description written again and again keeps its file link once, above or below as the setting
// says, while the site's link under the web text goes with that text: the same film twice, and two films,
// leave the newest text with its own link alone.
TEST_F(RecordWebSearch, TheFormsDescriptionWrittenAgainKeepsTheFileLinkOnceAndOnlyTheNewestSiteLink) {
  const auto siteText = [](const std::string& text, const std::string& page) {
    return text + std::string("\r\n\r\nИнформация взята с <a href=\""_w) + page + "\">Vel-Karta</a>";
  };
  const std::string first = siteText("Ghost town.", "http://site/film.php?id=1");
  input.Web.IsSetImage = false;
  for (const std::string& second : {first, siteText("Ghost ship.", "http://site/film.php?id=2")})
    for (const int position : {0, 1}) {
      SCOPED_TRACE(second.substr(0, 11) + (position == 0 ? ", links above" : ", links below"));
      TRecordForm form;
      form.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, key);
      ASSERT_NE(form.Description.find(kLink), std::string::npos);
      input.RecordWindow.FileUrlPosition = position;
      for (const std::string& web : {first, second}) {
        input.Page.Description = web;
        ASSERT_TRUE(Apply(form).RecordUpdated);
      }
      EXPECT_EQ(form.Description, position == 0 ? kLink + "\r\n\r\n" + second : second + "\r\n" + kLink + "\r\n");
    }
  EXPECT_TRUE(services->messages.empty());
}

// An image the downloader stores for the record while the window is open shows in its list; "Ок" keeps it
// as one of the record's images, and "Отмена" leaves it too: it is the catalogue's, not the window's.
TEST_F(RecordWebSearch, ImagesStoredWhileTheWindowIsOpenAreListedAndKeptByOkAndCancel) {
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "Ок" : "Отмена");
    TfmRecord window(nullptr, nullptr);
    window.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, key);
    const int before = window.dgImages->count();

    const fs::path stored = DownloadsEnd(key, true);

    ASSERT_EQ(window.Form().Images.size(), std::size_t(before + 1));
    EXPECT_EQ(window.Form().Images.back(), stored);
    EXPECT_EQ(window.dgImages->count(), before + 1);
    if (ok)
      window.actApplyAndCloseExecute();
    else
      window.reject();
    TPathList images;
    GetRecordImagesOf(*MainDataBase(), images, key);
    EXPECT_EQ(images.size(), std::size_t(before + 1));
    EXPECT_EQ(MainDataBase()->GetValue(key, "ImageCount").ToInteger(), before + 1);
    for (const fs::path& image : images) EXPECT_TRUE(fs::exists(GetThumbnailFileName(image))) << image;
  }
}

// The old images the web search removes for downloaded ones go only once one of these is stored: when none
// is, they come back to the window's list, also after the window applied, and no save deletes them.
TEST_F(RecordWebSearch, OldImagesComeBackWhenNoneOfTheirReplacementsIsStored) {
  const struct {
    const char* name;
    bool applyFirst;
    bool stored;
  } cases[] = {
      {"none stored", false, false},
      {"none stored, the window applied before", true, false},
      {"one stored", false, true},
      {"one stored, the window applied before", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int record = MainDataBase()->AppendRecord();
    TPathList old;
    for (const char* name : {"000.jpg", "001.jpg"}) {
      QImage picture(20, 10, QImage::Format_RGB888);
      picture.fill(Qt::blue);
      old.push_back(GetRecordFolderOf(*MainDataBase(), record) / name);
      SaveBitmapAsJpeg(picture, old.back());
    }
    MainDataSet()->Refresh();
    TfmRecord window(nullptr, nullptr);
    window.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, record);
    webImages.Add("http://site/t.jpg", 1, "", "http://site/poster.jpg");
    webImages.GetItem(0).Selected = true;
    SetRecordWebSearchOpener([&](TfmRecord& opened) { Apply(opened.Form()); });
    window.actWebSearchExecute();
    ASSERT_TRUE(window.Form().Images.empty());
    if (c.applyFirst) window.actApplyExecute();

    const fs::path stored = DownloadsEnd(record, c.stored);

    EXPECT_EQ(window.Form().Images, c.stored ? TPathList{stored} : old);
    EXPECT_EQ(window.dgImages->count(), c.stored ? 1 : 2);
    window.actApplyAndCloseExecute();
    DataBaseModified() = true;
    FinishPendingFileChanges();
    for (const fs::path& file : old) EXPECT_EQ(fs::exists(file), !c.stored) << file;
    TPathList images;
    GetRecordImagesOf(*MainDataBase(), images, record);
    EXPECT_EQ(images.size(), c.stored ? 1u : 2u);
    EXPECT_EQ(MainDataBase()->GetValue(record, "ImageCount").ToInteger(), c.stored ? 1 : 2);
  }
}

// A web search of a window that is then cancelled holds nothing: whatever its downloads do, the old images
// stay as they were, and an image the user deletes later on purpose, in the window opened again, goes with
// the save.
TEST_F(RecordWebSearch, ACancelledWindowsWebSearchHoldsNothing) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "one is stored" : "none is stored");
    const int record = MainDataBase()->AppendRecord();
    TPathList old;
    for (const char* name : {"000.jpg", "001.jpg"}) {
      QImage picture(20, 10, QImage::Format_RGB888);
      picture.fill(Qt::blue);
      old.push_back(GetRecordFolderOf(*MainDataBase(), record) / name);
      SaveBitmapAsJpeg(picture, old.back());
    }
    MainDataSet()->Refresh();
    {
      TfmRecord window(nullptr, nullptr);
      window.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, record);
      webImages.Add("http://site/t.jpg", 1, "", "http://site/poster.jpg");
      webImages.GetItem(0).Selected = true;
      SetRecordWebSearchOpener([&](TfmRecord& opened) { Apply(opened.Form()); });
      window.actWebSearchExecute();
      ASSERT_TRUE(window.Form().Images.empty());
      window.reject();
    }
    {
      TfmRecord window(nullptr, nullptr);
      window.Prepare(*MainDataBase(), *MainDataSet(), TRecordMode::Edit, record);
      ASSERT_EQ(window.Form().Images, old);
      window.Form().DeleteImages({0});
      window.actApplyAndCloseExecute();
    }

    const fs::path added = DownloadsEnd(record, stored);

    DataBaseModified() = true;
    FinishPendingFileChanges();
    EXPECT_FALSE(fs::exists(old[0])) << "deleted on purpose";
    TPathList images;
    GetRecordImagesOf(*MainDataBase(), images, record);
    EXPECT_EQ(images, stored ? (TPathList{old[1], added}) : TPathList{old[1]});
    EXPECT_EQ(MainDataBase()->GetValue(record, "ImageCount").ToInteger(), stored ? 2 : 1);
  }
}
