// Writing the web film values into a catalogue record: the fields each switch takes, the guards that keep
// a good stored value, the description composition, the defaults of a new record, the old images and the
// images queued for download.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ApplyToRecordU.h"
#include "CatalogueEditsU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "ImageProcU.h"
#include "OpenCatalogueU.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "TextFormsU.h"
#include "TextU.h"
#include "WebImagesU.h"
#include "WebMovieU.h"
#include "WebSearchRulesU.h"

namespace fs = std::filesystem;

namespace {

using TKind = TCatalogueChange::TKind;

const std::string kToday = "14.12.2026";  // the scripted services' today

// The web text a plug-in hands in: the film's text and, under it, the page it was taken from.
std::string SiteText(const std::string& text, const std::string& page) {
  // The site's link follows a blank line after the text. The description tests use this tail to
  // tell the site's link, which leaves with its text, from the user's file links, which are
  // carried.
  return text + std::string("\r\n\r\nИнформация взята с <a href=\""_w) + page + "\">Vel-Karta</a>";
}

// A catalogue of the default fields in a temporary folder, edited through its own entry point, with a
// listener that records the notices and an image queue that records what it is handed.
class ApplyToRecordTest : public ::testing::Test {
 protected:
  // The data set is made after the fields are added, over the same database. The two rating
  // switches are turned on here for every test.
  void SetUp() override {
    open.DataBase = std::make_unique<TSDataBase>();
    AddDefaultFields(db(), folder / "Films.kxb");
    open.DataSet = std::make_unique<TSDataSet>(open.DataBase);
    input.Web.IsSetRating = true;
    input.Web.IsSetImdbRating = true;
  }
  TSDataBase& db() { return *open.DataBase; }

  // A stored name, so a test can see whether Name was written over.
  int AddRecord() {
    const int key = db().AppendRecord();
    db().SetValue(key, "Name", Variant("Old title"));
    return key;
  }
  // The fixture's own catalogue is the one edited, so its changes reach heard through edits. The
  // queue callback records key and address and drops the third value.
  TApplyToRecordResult Apply(int key, bool isNew = false) {
    return ApplyToRecord(open, edits, key, isNew, input, webImages,
                         [this](int k, const std::string& url, std::uint64_t) { queued.emplace_back(k, url); });
  }
  std::string Text(int key, std::string_view field) { return db().GetValue(key, field).AsString(); }
  int Integer(int key, std::string_view field) { return db().GetValue(key, field).ToInteger(); }
  // Images "000.jpg" upwards in the record's folder.
  TPathList AddImages(int key, int count) {
    TPathList files;
    for (int i = 0; i < count; ++i) {
      // A small green JPEG each, named by ImageNumberText from 0 and returned in order, so old[0]
      // is the first image.
      QImage picture(20, 10, QImage::Format_RGB888);
      picture.fill(Qt::green);
      files.push_back(GetRecordFolderOf(db(), key) / (ImageNumberText(i) + ".jpg"));
      SaveBitmapAsJpeg(picture, files.back());
    }
    return files;
  }
  // Every item shares one thumbnail address; url is the full-size address, and Selected is set on
  // the item just added.
  void AddWebImage(const std::string& url, bool selected) {
    webImages.Add("http://site/thumb.jpg", 1, "", url);
    webImages.GetItem(webImages.Count() - 1).Selected = selected;
  }

  TScopedScriptedServices services;
  TTempFolder folder;
  TOpenCatalogue open;
  // The entry point resolves to open, so open is the catalogue whose view listens; another
  // TOpenCatalogue passed to ApplyToRecord is not.
  TCatalogueEdits edits{[this]() -> TOpenCatalogue& { return open; }};
  std::vector<TCatalogueChange> heard;
  // Declared after edits and heard, since members are built in declaration order and this
  // initializer uses both. It is held for the fixture's life so every notice is recorded.
  TCatalogueEdits::TSubscription listening = edits.Subscribe([this](const TCatalogueChange& c) { heard.push_back(c); });
  TApplyToRecordInput input;
  TWebImageList webImages;
  std::vector<std::pair<int, std::string>> queued;
};

TEST_F(ApplyToRecordTest, WritesEachTickedFieldAndMarksAndAnnouncesTheRecord) {
  const int key = AddRecord();
  TFilmPageValues& page = input.Page;
  page.Name = "Title";
  page.OrigName = "Original";
  page.Genre = " drama, war ";
  page.Year = "1994";
  // Time is hours and minutes: 01:35 becomes 60 + 35 = 95.
  page.Time = "01:35";
  page.Producer = "Director";
  page.ProducedBy = "Studio";
  page.Actors = "A, B";
  page.Rating = 8;
  // A comma decimal, read back as 7.5.
  page.ImdbRating = "7,5";
  page.ImdbVotes = "1234";
  page.HasPremiere = true;
  page.Premiere = EncodeDate(1994, 5, 3);
  // Text is trimmed when written: " u2 " is stored as u2, just as " drama, war " above becomes
  // drama, war.
  page.UserFields = {"u1", " u2 ", "u3", "u4", "u5", "u6"};
  // IsSetUserField1 is not set, so UserField1 stays empty while UserField2, whose switch is on,
  // takes u2: each user field follows its own switch.
  input.Web.IsSetUserField = true;
  input.Web.IsSetUserField2 = true;
  input.Web.IsSetOrig = false;

  const TApplyToRecordResult result = Apply(key);

  EXPECT_TRUE(result.RecordUpdated);
  EXPECT_EQ(result.Key, key);
  EXPECT_EQ(result.Error, "");
  EXPECT_EQ(Text(key, "Name"), "Title");
  EXPECT_EQ(Text(key, "OrigName"), "") << "its switch is off";
  EXPECT_EQ(Text(key, "Genre"), "drama, war");
  EXPECT_EQ(Integer(key, "Year"), 1994);
  EXPECT_EQ(Integer(key, "Time"), 95);
  EXPECT_EQ(Text(key, "Producer"), "Director");
  EXPECT_EQ(Text(key, "ProducedBy"), "Studio");
  EXPECT_EQ(Text(key, "Actors"), "A, B");
  EXPECT_EQ(Integer(key, "Rating"), 8);
  EXPECT_DOUBLE_EQ(db().GetValue(key, "ImdbRating").ToDouble(), 7.5);
  EXPECT_EQ(Integer(key, "ImdbVotes"), 1234);
  EXPECT_EQ(Text(key, "Premiere"), "03.05.1994");
  EXPECT_EQ(Text(key, "UserField1"), "") << "its own switch is off";
  EXPECT_EQ(Text(key, "UserField2"), "u2");
  // EditDate becomes the scripted today on this write.
  EXPECT_EQ(Text(key, "EditDate"), kToday);
  EXPECT_TRUE(open.Modified);
  // One notice of kind Records naming just this key.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Kind, TKind::Records);
  EXPECT_EQ(heard[0].Keys, std::vector<int>{key});
}

TEST_F(ApplyToRecordTest, ANewRecordTakesTheDefaultsANumberAndTodaysDates) {
  const int other = AddRecord();
  db().SetValue(other, "NFilm", Variant(1));
  input.RecordWindow.DefGroup = "Group";
  input.RecordWindow.DefLang = "Lang";
  input.RecordWindow.DefMedium = "DVD";
  input.RecordWindow.DefQuality = "";  // an empty default leaves the value alone
  // Run twice on fresh records. The number is the catalogue's highest NFilm plus one: 1 gives 2 on
  // the first pass, and with that record now holding 2, the second pass gives 3. Date is today
  // only when IsSetFields is on.
  for (const bool setFields : {true, false}) {
    SCOPED_TRACE(setFields ? "fields set" : "fields not set");
    input.Web.IsSetFields = setFields;
    const int key = db().AppendRecord();
    // A stored value that the empty DefQuality must not clear.
    db().SetValue(key, "Quality", Variant("HD"));
    heard.clear();
    ASSERT_TRUE(Apply(key, true).RecordUpdated);
    EXPECT_EQ(Text(key, "Group"), "Group");
    EXPECT_EQ(Text(key, "Lang"), "Lang");
    EXPECT_EQ(Text(key, "Medium"), "DVD");
    EXPECT_EQ(Text(key, "Quality"), "HD");
    EXPECT_EQ(Integer(key, "NFilm"), setFields ? 2 : 3);
    EXPECT_EQ(Text(key, "Date"), setFields ? kToday : std::string(kBlankDateText));
    EXPECT_EQ(Text(key, "EditDate"), kToday);
    ASSERT_EQ(heard.size(), 1u);
    // A new record is announced as RecordsAdded, not Records.
    EXPECT_EQ(heard[0].Kind, TKind::RecordsAdded);
  }
  // An edited record keeps its own values and number: the defaults are a new record's.
  const int edited = AddRecord();
  db().SetValue(edited, "NFilm", Variant(7));
  db().SetValue(edited, "Date", Variant("01.01.2001"));
  input.Web.IsSetFields = true;
  // IsSetFields is on, yet Date and NFilm keep their values and no default Group is written,
  // because the record is not new.
  ASSERT_TRUE(Apply(edited).RecordUpdated);
  EXPECT_EQ(Text(edited, "Group"), "");
  EXPECT_EQ(Integer(edited, "NFilm"), 7);
  EXPECT_EQ(Text(edited, "Date"), "01.01.2001");
}

// A value the film page does not really hold never replaces the stored one.
TEST_F(ApplyToRecordTest, AValueThePageDoesNotHoldKeepsTheStoredOne) {
  // Each row holds only values the page does not really have. The record's stored 1999, 95, 7,
  // 01.02.2003, 7.5 and 1000 must survive every row.
  const struct {
    const char* name;
    std::string year, time;
    int rating;
    bool hasPremiere;
    TDate premiere;
    std::string imdbRating, imdbVotes;
  } cases[] = {
      {"year with a letter, blank time, no rating item, unticked premiere, no IMDB values",
       std::string("1994г"_w), "  :  ", -1, false, 0, "", ""},
      {"empty year, zero time, rating beyond the items, words for IMDB values", "", "00:00", 11, false,
       EncodeDate(2000, 1, 1), "n/a", "many"},
      {"zero year, time that is none, negative rating, ticked empty date, zero IMDB values", "0", "xx:yy", -5, true,
       0, "0", "0"},
  };
  // Ratings from 0 up to 10 are taken, while -1, -5 and 11 lie outside them. A time of 00:00
  // counts as none, like blanks or letters.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int key = AddRecord();
    db().SetValue(key, "Year", Variant(1999));
    db().SetValue(key, "Time", Variant(95));
    db().SetValue(key, "Rating", Variant(7));
    db().SetValue(key, "Premiere", Variant("01.02.2003"));
    db().SetValue(key, "ImdbRating", Variant(7.5));
    db().SetValue(key, "ImdbVotes", Variant(1000));
    input.Page.Year = c.year;
    input.Page.Time = c.time;
    input.Page.Rating = c.rating;
    input.Page.HasPremiere = c.hasPremiere;
    // A premiere is taken only when ticked and holding a date, so both the unticked 2000-01-01 and
    // the ticked 0 are ignored.
    input.Page.Premiere = c.premiere;
    input.Page.ImdbRating = c.imdbRating;
    input.Page.ImdbVotes = c.imdbVotes;
    ASSERT_TRUE(Apply(key).RecordUpdated);
    EXPECT_DOUBLE_EQ(db().GetValue(key, "ImdbRating").ToDouble(), 7.5);
    EXPECT_EQ(Integer(key, "ImdbVotes"), 1000);
    EXPECT_EQ(Integer(key, "Year"), 1999);
    EXPECT_EQ(Integer(key, "Time"), 95);
    EXPECT_EQ(Integer(key, "Rating"), 7);
    EXPECT_EQ(Text(key, "Premiere"), "01.02.2003");
  }
  // The rating's first item is a rating too.
  const int key = AddRecord();
  db().SetValue(key, "Rating", Variant(7));
  // 0 is a rating and replaces the stored 7, unlike -1 above.
  input.Page.Rating = 0;
  ASSERT_TRUE(Apply(key).RecordUpdated);
  EXPECT_EQ(Integer(key, "Rating"), 0);
}

// A ticked text field the page leaves blank keeps the stored text; a text the page has is written.
TEST_F(ApplyToRecordTest, ABlankPageTextKeepsTheStoredOneAndAFullOneIsWritten) {
  using TPageText = std::string& (*)(TFilmPageValues&);
  // Each row ties a record field to the page string it is filled from. The captureless lambdas
  // convert to the function pointer, and returning a reference lets the loop write through it.
  const struct {
    std::string_view field;
    TPageText page;
  } fields[] = {
      {"Name", [](TFilmPageValues& p) -> std::string& { return p.Name; }},
      {"OrigName", [](TFilmPageValues& p) -> std::string& { return p.OrigName; }},
      {"Genre", [](TFilmPageValues& p) -> std::string& { return p.Genre; }},
      {"Producer", [](TFilmPageValues& p) -> std::string& { return p.Producer; }},
      {"ProducedBy", [](TFilmPageValues& p) -> std::string& { return p.ProducedBy; }},
      {"Actors", [](TFilmPageValues& p) -> std::string& { return p.Actors; }},
      {"UserField1", [](TFilmPageValues& p) -> std::string& { return p.UserFields[0]; }},
      {"UserField2", [](TFilmPageValues& p) -> std::string& { return p.UserFields[1]; }},
      {"UserField3", [](TFilmPageValues& p) -> std::string& { return p.UserFields[2]; }},
      {"UserField4", [](TFilmPageValues& p) -> std::string& { return p.UserFields[3]; }},
      {"UserField5", [](TFilmPageValues& p) -> std::string& { return p.UserFields[4]; }},
      {"UserField6", [](TFilmPageValues& p) -> std::string& { return p.UserFields[5]; }},
  };
  TWebSettValues& web = input.Web;
  // Every user-field switch is on, so the six user-field rows are written like the other six.
  web.IsSetUserField = web.IsSetUserField1 = web.IsSetUserField2 = web.IsSetUserField3 = web.IsSetUserField4 =
      web.IsSetUserField5 = web.IsSetUserField6 = true;
  // Empty, blanks-only and real text. Trim decides which is which, so a page text of only blanks
  // and line ends keeps the stored value.
  for (const std::string pageText : {"", " \r\n\t ", "Web text"}) {
    SCOPED_TRACE("page text '" + pageText + "'");
    const int key = AddRecord();
    for (const auto& f : fields) {
      db().SetValue(key, f.field, Variant("Stored"));
      f.page(input.Page) = pageText;
    }
    ASSERT_TRUE(Apply(key).RecordUpdated);
    for (const auto& f : fields) EXPECT_EQ(Text(key, f.field), Trim(pageText).empty() ? "Stored" : pageText) << f.field;
  }
}

// A catalogue that is not the one the entry point edits has no view listening: it is marked and its view
// follows the record here.
TEST_F(ApplyToRecordTest, ACatalogueNoViewListensToIsMarkedAndItsViewFollows) {
  // A second catalogue in its own folder. edits still resolves to open, so nothing written here is
  // announced.
  TTempFolder otherFolder;
  TOpenCatalogue other;
  other.DataBase = std::make_unique<TSDataBase>();
  AddDefaultFields(*other.DataBase, otherFolder / "Other.kxb");
  other.DataSet = std::make_unique<TSDataSet>(other.DataBase);
  const int key = other.DataBase->AppendRecord();
  // The new record is not yet in this data set's view.
  ASSERT_EQ(other.DataSet->IndexOfKey(key), -1);
  input.Page.Name = "Title";
  const TApplyToRecordResult result =
      ApplyToRecord(other, edits, key, true, input, webImages, [](int, const std::string&, std::uint64_t) {});
  // With no view listening, ApplyToRecord sets Modified and puts the key in the data set itself,
  // while open stays unmarked and heard stays empty.
  EXPECT_TRUE(result.RecordUpdated);
  EXPECT_EQ(other.DataBase->GetValue(key, "Name").AsString(), "Title");
  EXPECT_TRUE(other.Modified);
  EXPECT_FALSE(open.Modified);
  EXPECT_TRUE(heard.empty());
  EXPECT_GE(other.DataSet->IndexOfKey(key), 0);
}

TEST_F(ApplyToRecordTest, AKeyThatIsNoLiveRecordIsRefusedBeforeAnythingIsWrittenOrQueued) {
  const int deleted = AddRecord();
  db().DeleteRecord(deleted);
  AddWebImage("http://site/poster.jpg", true);
  // -1, a deleted slot and SlotCount (one past the last slot) are each refused with Key -1 and the
  // fixed error.
  for (const int key : {-1, deleted, db().SlotCount()}) {
    SCOPED_TRACE(key);
    const TApplyToRecordResult result = Apply(key);
    EXPECT_FALSE(result.RecordUpdated);
    EXPECT_EQ(result.Key, -1);
    EXPECT_EQ(result.Error, kApplyToRecordError);
  }
  // Refused before any step: nothing is queued, no notice is sent, nothing is marked, and the
  // chosen web image stays in the list.
  EXPECT_TRUE(queued.empty());
  EXPECT_TRUE(heard.empty());
  EXPECT_FALSE(open.Modified);
  EXPECT_EQ(webImages.Count(), 1);
}

TEST_F(ApplyToRecordTest, AFailureKeepsWhatWasWrittenAndReportsTheMessage) {
  const int key = AddRecord();
  // The record's folder cannot be made: a file stands in its place.
  fs::create_directories(RecordFolderPath(db().GetFileDir(), key).parent_path());
  // A plain file at the folder's own path; its parent is made first so the file can be written.
  std::ofstream(RecordFolderPath(db().GetFileDir(), key)) << "x";
  input.Page.Name = "Written";
  AddWebImage("http://site/poster.jpg", true);

  const TApplyToRecordResult result = Apply(key);

  // Fields are written before the folder is needed. Name holds Written and the catalogue is marked
  // and announced, but no image is queued and the web list keeps its item.
  EXPECT_FALSE(result.RecordUpdated);
  // The fixed message is compared after conversion to UTF-8.
  EXPECT_EQ(codepage::ToUtf8(result.Error), "Ошибка при обновлении полей записи.");
  EXPECT_EQ(Text(key, "Name"), "Written");
  EXPECT_TRUE(open.Modified);
  EXPECT_EQ(heard.size(), 1u) << "what was written is shown";
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(webImages.Count(), 1);
}

// ---- Description ---------------------------------------------------------------------------------------

TEST_F(ApplyToRecordTest, TheDescriptionIsComposedFromTheStoredOneAndTheWebText) {
  // Links to the user's files in both letter cases. When carried, the tag is written as lower-case
  // a with its attributes as they were, as twoLinks shows for link2.
  const std::string link1 = "<a href=\"file:///films/a.avi\">a.avi</a>";
  const std::string link2 = "<A HREF=\"file:///films/b.avi\">b.avi</A>";
  const std::string withLinks = link1 + "\r\n" + link2 + "\r\n\r\nOld text";
  const std::string twoLinks = link1 + "\r\n<a HREF=\"file:///films/b.avi\">b.avi</a>\r\n";
  // Appending puts a blank line between the stored Old and the trimmed New. Replacing keeps only
  // the file links, above the new text for FileUrlPosition 0 and below it for 1. A new text of
  // blanks leaves the stored one, and IsDescr ends as integer 1 in every row.
  const struct {
    const char* name;
    std::string stored;  // none when empty
    std::string web;
    bool append;
    int fileUrlPosition;
    std::string expected;  // the description afterwards, as read back (lines ended by CR LF)
    int isDescr;
  } cases[] = {
      {"appended after the stored text", "Old", " New ", true, 0, "Old\r\n\r\nNew\r\n", 1},
      {"appended to none", "", "New", true, 0, "New\r\n", 1},
      {"nothing appended keeps the stored text", "Old", "  ", true, 0, "Old\r\n", 1},
      {"appended after a text with the site's link, which stays", SiteText("Old", "http://site/1"), "New", true, 1,
       SiteText("Old", "http://site/1") + "\r\n\r\nNew\r\n", 1},
      {"replaced, links kept above", withLinks, "New", false, 0, twoLinks + "\r\nNew\r\n", 1},
      {"replaced, links kept below", withLinks, "New", false, 1, "New\r\n" + twoLinks, 1},
      {"replaced, no links", "Old <b>bold</b>", "New", false, 0, "New\r\n", 1},
      {"replaced by nothing: the stored text stays", withLinks, " \r\n ", false, 0, withLinks + "\r\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int key = AddRecord();
    // A description is saved only when the row has one, and IsDescr is set to match.
    if (!c.stored.empty()) SaveTextToFile(c.stored, GetRecordFolderOf(db(), key) / kDescriptionFile);
    db().SetValue(key, "IsDescr", Variant(c.stored.empty() ? 0 : 1));
    input.Page.Description = c.web;
    input.Web.IsAppendDescription = c.append;
    input.RecordWindow.FileUrlPosition = c.fileUrlPosition;
    ASSERT_TRUE(Apply(key).RecordUpdated);
    EXPECT_EQ(GetDescriptionOf(db(), key), c.expected);
    const Variant isDescr = db().GetValue(key, "IsDescr");
    EXPECT_EQ(isDescr.Kind(), Variant::TKind::Integer);
    EXPECT_EQ(isDescr.ToInteger(), c.isDescr);
  }
  // Every change is staged for the save; the saved file stays until then.
  EXPECT_FALSE(open.Pending.Descriptions.empty());
  for (const fs::path& staged : open.Pending.Descriptions) EXPECT_EQ(staged.filename(), kStagedDescriptionFile);
}

// A description written again and again keeps the links to the user's files, once each and where the
// setting puts them, while the site's link goes with the text it came with: one film written twice, and
// two films one after the other, leave the newest text with its own link alone.
TEST_F(ApplyToRecordTest, AWrittenAgainDescriptionKeepsTheFileLinkOnceAndOnlyTheNewestSiteLink) {
  // The user's own file link and a first site text; the stored description holds the user's notes
  // above the link.
  const std::string fileLink = FileLinkHtml("/films/Ghost.avi", "%FILENAME%");
  const std::string first = SiteText("Ghost town.", "http://site/film.php?id=1");
  const struct {
    const char* name;
    std::string second;
  } films[] = {{"the same film again", first}, {"another film", SiteText("Ghost ship.", "http://site/film.php?id=2")}};
  for (const auto& film : films)
    for (const int position : {0, 1}) {
      SCOPED_TRACE(std::string(film.name) + (position == 0 ? ", links above" : ", links below"));
      const int key = AddRecord();
      SaveTextToFile("My notes\r\n" + fileLink, GetRecordFolderOf(db(), key) / kDescriptionFile);
      input.RecordWindow.FileUrlPosition = position;
      // Each record is written twice: first with the first text, then with the film's second.
      for (const std::string& web : {first, film.second}) {
        input.Page.Description = web;
        ASSERT_TRUE(Apply(key).RecordUpdated);
      }
      // Only the user's file link survives from the stored description, once, beside the newest
      // text: above it after a blank line for position 0, below it for 1. My notes and the first
      // site text are gone.
      EXPECT_EQ(GetDescriptionOf(db(), key), position == 0 ? fileLink + "\r\n\r\n" + film.second + "\r\n"
                                                           : film.second + "\r\n" + fileLink + "\r\n");
    }
}

// The rule of what a new text takes over from the old description.
TEST(CarriedLinks, OnlyLinksToTheUsersFilesAreCarriedOnceAndNotWhenTheNewTextHoldsThem) {
  // Carried links come out one per line ending in CR LF, opened as lower-case a with their
  // attributes as written and closed with </a>.
  const struct {
    const char* name;
    std::string old, newText, carried;
  } cases[] = {
      {"a file: URL", "Text <a href=\"file:///films/a.avi\" title=\"/films/a.avi\">a.avi</a>", "New",
       "<a href=\"file:///films/a.avi\" title=\"/films/a.avi\">a.avi</a>\r\n"},
      {"the link dialog's bare path, any quoting and letter case",
       "<A HREF='/home/u/a b.avi'>a</A> <a title=x href = /home/u/c.avi>c</a>", "",
       "<a HREF='/home/u/a b.avi'>a</a>\r\n<a title=x href = /home/u/c.avi>c</a>\r\n"},
      {"paths of another system", "<a href=\"C:\\Films\\a.avi\">a</a><a href=\"\\\\srv\\films\\b.avi\">b</a>", "",
       "<a href=\"C:\\Films\\a.avi\">a</a>\r\n<a href=\"\\\\srv\\films\\b.avi\">b</a>\r\n"},
      {"web addresses stay with their text",
       "<a href=\"http://site/f\">1</a><a href=\"HTTPS://site/f\">2</a><a href=\"//cdn/f\">3</a>"
       "<a href=\"www.site.ru\">4</a><a href=\"film.php?id=1\">5</a><a href=\"mailto:a@b\">6</a>",
       "", ""},
      {"no address, or a tag that only begins like a link", "<a name=\"top\">x</a> <abbr title=\"/x\">y</abbr>", "", ""},
      {"a file linked twice is carried once",
       "<a href=\"file:///f.avi\">f</a>\r\n<a href=\"file:///g.avi\">g</a>\r\n<a href=\"file:///f.avi\">f</a>", "",
       "<a href=\"file:///f.avi\">f</a>\r\n<a href=\"file:///g.avi\">g</a>\r\n"},
      {"a file link the new text holds already", "<a href=\"file:///f.avi\">f</a> <a href=\"file:///g.avi\">g</a>",
       "New <A href=\"file:///f.avi\">f</A>", "<a href=\"file:///g.avi\">g</a>\r\n"},
  };
  // File: URLs, bare paths, drive paths and network paths are carried. Web, relative,
  // protocol-relative and mail addresses are not, nor anchors without an address or tags like
  // abbr. A repeat, or a link the new text already holds in any letter case, is dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CarriedLinksText(c.old, c.newText), c.carried);
  }
}

TEST_F(ApplyToRecordTest, WithoutItsSwitchTheDescriptionStaysUntouched) {
  const int key = AddRecord();
  SaveTextToFile("Old", GetRecordFolderOf(db(), key) / kDescriptionFile);
  db().SetValue(key, "IsDescr", Variant(1));
  // Even a blank page description with IsSetDescr off touches nothing: the stored Old reads back
  // with its line end, IsDescr stays 1 and nothing is staged.
  input.Web.IsSetDescr = false;
  input.Page.Description = "";
  ASSERT_TRUE(Apply(key).RecordUpdated);
  EXPECT_EQ(GetDescriptionOf(db(), key), "Old\r\n");
  EXPECT_EQ(Integer(key, "IsDescr"), 1);
  EXPECT_TRUE(open.Pending.Descriptions.empty());
}

// ---- Images ------------------------------------------------------------------------------------------

TEST_F(ApplyToRecordTest, TheChosenImagesWithAnAddressAreQueuedInOrderAndTheListEmptied) {
  const int key = AddRecord();
  AddWebImage("http://site/1.jpg", true);
  AddWebImage("http://site/2.jpg", false);
  AddWebImage("", true);  // no full-size address: nothing to download
  AddWebImage("http://site/3.jpg", true);
  // Only selected items with a full-size address are queued, in list order under the record's key.
  // Afterwards the whole list is emptied, including the items not queued.
  ASSERT_TRUE(Apply(key).RecordUpdated);
  const std::vector<std::pair<int, std::string>> expected = {{key, "http://site/1.jpg"}, {key, "http://site/3.jpg"}};
  EXPECT_EQ(queued, expected);
  EXPECT_TRUE(webImages.IsEmpty());
}

// The chosen images without a full-size address are counted for the caller to tell the user; an image not
// chosen is no loss.
TEST_F(ApplyToRecordTest, ChosenImagesThatCouldNotBeQueuedAreCounted) {
  // chosen counts every selected image, and lost counts those selected without an address. In the
  // first row, four are selected and two of them are blank, giving 4 and 2; an unselected blank
  // counts in neither.
  const struct {
    std::vector<std::pair<std::string, bool>> web;  // address, selected
    int chosen, lost;
  } cases[] = {
      {{{"http://site/1.jpg", true}, {"", true}, {"", true}, {"http://site/2.jpg", true}, {"", false}}, 4, 2},
      {{{"http://site/1.jpg", true}, {"", false}}, 1, 0},
      {{{"", true}}, 1, 1},
      {{}, 0, 0},
  };
  for (const auto& c : cases) {
    // The trace number tells the rows apart: 42, 10, 11 and 0.
    SCOPED_TRACE(c.chosen * 10 + c.lost);
    const int key = AddRecord();
    webImages.Clear();
    for (const auto& [url, selected] : c.web) AddWebImage(url, selected);
    const TApplyToRecordResult result = Apply(key);
    ASSERT_TRUE(result.RecordUpdated);
    EXPECT_EQ(result.ImagesChosen, c.chosen);
    EXPECT_EQ(result.ImagesNotQueued, c.lost);
    // The message gives the lost count first, then the chosen count, then a fixed text.
    if (c.lost == 0)
      EXPECT_EQ(ImagesNotQueuedText(result), "");
    else
      EXPECT_EQ(ImagesNotQueuedText(result),
                std::to_string(c.lost) + std::string(" из "_w) + std::to_string(c.chosen) +
                    std::string(" выбранных изображений не добавлены в очередь загрузки: плагин не нашёл их "
                                "полноразмерных адресов."_w));
  }
  // Without the image switch nothing is taken, so nothing is lost.
  input.Web.IsSetImage = false;
  webImages.Clear();
  AddWebImage("", true);
  EXPECT_EQ(Apply(AddRecord()).ImagesNotQueued, 0);
}

// A web rating above the scale is its top: the film page shows 10 and the record takes 10.
TEST_F(ApplyToRecordTest, AWebRatingAboveTenIsWrittenAsTen) {
  TWebMovie movie;
  // A web rating of 15 is read into the page values as 10 by FilmPageValuesOf, and the record's 3
  // then becomes 10.
  movie.SetField(pfRating, "15", "");
  input.Page = FilmPageValuesOf(movie, ',');
  EXPECT_EQ(input.Page.Rating, 10);
  const int key = AddRecord();
  db().SetValue(key, "Rating", Variant(3));
  ASSERT_TRUE(Apply(key).RecordUpdated);
  EXPECT_EQ(Integer(key, "Rating"), 10);
}

TEST_F(ApplyToRecordTest, WithoutTheImageSwitchNothingIsQueuedDeletedOrCleared) {
  const int key = AddRecord();
  const TPathList old = AddImages(key, 2);
  // IsDeleteOldImages is on too, yet with the image switch off no old image is touched and no
  // question is asked. Both web items stay in the list.
  input.Web.IsSetImage = false;
  input.Web.IsDeleteOldImages = true;
  AddWebImage("http://site/1.jpg", true);
  AddWebImage("http://site/2.jpg", false);
  ASSERT_TRUE(Apply(key).RecordUpdated);
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(webImages.Count(), 2);
  EXPECT_TRUE(open.Pending.ImageDeletions.empty());
  EXPECT_TRUE(services->messages.empty());
}

// Old images replaced by a queued web image are held (the record's until one is stored), those the user
// lets go without one are listed for deletion.
TEST_F(ApplyToRecordTest, OldImagesGoWhenAWebImageTakesTheirPlaceOrTheUserSaysSo) {
  input.Web.IsDeleteOldImages = true;
  // Held: old[0] is held for the record and ImageCount drops to 1. Listed: old[0] joins the
  // deletions and the count goes to 0. Stay and KeptUnasked leave 2, and KeptUnasked is also
  // reported through OldImagesKept.
  enum TOutcome { Held, Listed, Stay, KeptUnasked };
  const struct {
    const char* name;
    std::vector<std::pair<std::string, bool>> web;  // address, selected
    int answer;                                     // 0: no question expected
    TOutcome outcome;
    bool unattended = false;
  } cases[] = {
      {"a web image chosen: no question", {{"http://site/1.jpg", true}}, 0, Held},
      {"none chosen, the user agrees", {{"http://site/1.jpg", false}}, IDYES, Listed},
      {"none chosen, the user declines", {}, IDNO, Stay},
      {"the only chosen one has no address: asked, declined", {{"", true}}, IDNO, Stay},
      {"unattended, a web image chosen: no question", {{"http://site/1.jpg", true}}, 0, Held, true},
      {"unattended, none chosen: nobody asked, the old ones stay", {{"http://site/1.jpg", false}}, 0, KeptUnasked, true},
  };
  // A selected image without an address does not count as chosen for the question, so the user is
  // asked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    input.Unattended = c.unattended;
    const int key = AddRecord();
    const TPathList old = AddImages(key, 2);
    db().SetValue(key, "ImageCount", Variant(2));
    // old[1] is already pending, so it is neither listed twice nor held; Listed appends only
    // old[0] after it.
    open.Pending.ImageDeletions = {old[1]};  // already going: listed once
    // A cached grid cover that only the Listed outcome removes.
    open.GridCovers.Put(key, QImage(4, 4, QImage::Format_RGB888));
    webImages.Clear();
    for (const auto& [url, selected] : c.web) AddWebImage(url, selected);
    services->messages.clear();
    // The scripted services answer the one question with this value; a row with 0 expects no
    // question.
    if (c.answer != 0) services->messageAnswers.push_back(c.answer);

    const TApplyToRecordResult result = Apply(key);
    ASSERT_TRUE(result.RecordUpdated);
    EXPECT_EQ(result.OldImagesKept, c.outcome == KeptUnasked);

    if (c.answer != 0) {
      ASSERT_EQ(services->messages.size(), 1u);
      EXPECT_EQ(services->messages[0].caption, std::string("Удалить старые изображения?"_w));
      EXPECT_EQ(services->messages[0].text,
                std::string("Не выбраны изображения для загрузки\r\nЖелаете удалить старые изображения записи?"_w));
    } else {
      EXPECT_TRUE(services->messages.empty());
    }
    EXPECT_EQ(open.Pending.ImageDeletions, c.outcome == Listed ? (TPathList{old[1], old[0]}) : TPathList{old[1]});
    EXPECT_EQ(HeldImagesOf(open.Pending, key), c.outcome == Held ? TPathList{old[0]} : TPathList{});
    EXPECT_EQ(Integer(key, "ImageCount"), c.outcome == Listed ? 0 : c.outcome == Held ? 1 : 2);
    EXPECT_EQ(open.GridCovers.Contains(key), c.outcome != Listed);
    for (const fs::path& file : old) EXPECT_TRUE(fs::exists(file)) << "deleted only when the catalogue is saved";
  }
}

}  // namespace
