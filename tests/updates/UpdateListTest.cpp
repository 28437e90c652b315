// The update list: the text it writes, reading it back, merging, the version order and the filter of new
// versions, and the bounds on what the server may send.
#include <gtest/gtest.h>

#include "CodePageU.h"
#include "CorpusReplay.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TextU.h"
#include "TestFiles.h"
#include "UpdateListU.h"
#include "XMLParserU.h"
#include "../../fuzz/UpdateListCheck.h"

namespace {

// Builds one version from its text. The certificate defaults to a non-empty value, so a version
// counts as certified unless a case passes an empty or blank certificate.
std::unique_ptr<TVersionItem> Version(std::string text, std::string certificate = "ok") {
  auto v = std::make_unique<TVersionItem>();
  v->Version = std::move(text);
  v->Certificate = std::move(certificate);
  return v;
}

// Versions are added in the order given, through the same AddVersion the reader uses. The author
// is always set, and the file name is empty unless passed, as the application items leave it.
std::unique_ptr<TUpdateItem> Item(std::string name, std::uint8_t kind, std::vector<std::string> versions,
                                  std::string fileName = "") {
  auto item = std::make_unique<TUpdateItem>();
  item->Name = std::move(name);
  item->Author = "Автор"_w;
  item->Kind = kind;
  item->FileName = std::move(fileName);
  for (auto& v : versions) item->AddVersion(Version(v));
  return item;
}

// Gives the version texts in stored order, so a test can check what merging, sorting and filtering
// did to that order.
std::vector<std::string> Versions(const TUpdateItem& item) {
  std::vector<std::string> out;
  for (const auto& v : item.Versions) out.push_back(v->Version);
  return out;
}

// The exact text BuildXml must give, before it is converted from UTF-8. Each element ends with
// CRLF, except that "</item>" runs straight into the next "<item" or "</update>". Attributes with
// empty values are still written.
const std::string kGolden =
    "<update>\r\n"
    "<item type=\"plugin_web\" name=\"vel-karta\" author=\"Мастер\" url=\"http://h/v.kpw\" homepage=\"http://h/\" "
    "filename=\"vel-karta.kpw\">\r\n"
    "<version value=\"1.2\" certificate=\"Проверено\">\r\n"
    "Новая версия\r\n"
    "<feature>Постеры</feature>\r\n"
    "<feature>Кадры</feature>\r\n"
    "<bug>Поиск</bug>\r\n"
    "<removed>Старое</removed>\r\n"
    "</version>\r\n"
    "<version value=\"1.1\" certificate=\"\">\r\n"
    "</version>\r\n"
    "</item><item type=\"application\" name=\"Kadrolix\" author=\"\" url=\"\" homepage=\"\" filename=\"\">\r\n"
    "</item></update>";

// Builds the list that kGolden describes. The plug-in has two versions: one with every kind of
// line, and one whose certificate is empty. The application item follows it.
TUpdateList GoldenList() {
  TUpdateList list;
  auto plugin = Item("vel-karta", ukPluginWeb, {}, "vel-karta.kpw");
  plugin->Author = "Мастер"_w;
  plugin->Url = "http://h/v.kpw";
  plugin->HomePage = "http://h/";
  auto v = Version("1.2", std::string("Проверено"_w));
  v->Description = "Новая версия"_w;
  v->Features = {std::string("Постеры"_w), std::string("Кадры"_w)};
  v->Bugs = {std::string("Поиск"_w)};
  v->Removed = {std::string("Старое"_w)};
  plugin->AddVersion(std::move(v));
  plugin->AddVersion(Version("1.1", ""));
  list.AddItem(std::move(plugin));
  list.AddItem(Item("Kadrolix", ukApplication, {}));
  // The application item was the last one added; clearing its author gives the empty author
  // attribute in kGolden.
  list.Items.back()->Author.clear();
  return list;
}

}  // namespace

TEST(UpdateList, WritesItsDocumentAndReadsItBack) {
  const TUpdateList list = GoldenList();
  // A byte-exact match, so any change to attribute order, line ends or escaping in BuildXml fails
  // here first.
  ASSERT_EQ(list.BuildXml(), std::string(codepage::FromUtf8(kGolden)));

  TUpdateList read;
  // LoadFromText reports success with an empty string and failure with a message. The refusal test
  // below relies on the same convention for both flag values.
  ASSERT_EQ(read.LoadFromText(list.BuildXml(), true), "");
  EXPECT_EQ(read.BuildXml(), list.BuildXml());
  const TUpdateItem& plugin = *read.GetItem(0);
  EXPECT_EQ(plugin.Kind, ukPluginWeb);
  EXPECT_EQ(plugin.Versions[0]->Features.size(), 2u);
  // Trimmed because the description is read from the element text, which in kGolden sits between
  // line ends.
  EXPECT_EQ(Trim(plugin.Versions[0]->Description), "Новая версия"_w);

  // The file holds the same text and a line end; an item without a type reads as the program.
  TTempFolder temp;
  // SaveToFile returns false when the folder does not exist, not an exception, and writes nothing
  // there.
  ASSERT_TRUE(list.SaveToFile(temp / "list.xml"));
  EXPECT_EQ(ReadBytes(temp / "list.xml"), list.BuildXml() + "\r\n");
  EXPECT_FALSE(list.SaveToFile(temp / "missing" / "list.xml"));
  // An item with no type attribute is read as ukApplication.
  ASSERT_EQ(read.LoadFromText("<update><item name=\"x\"><version value=\"1\"></version></item></update>", true), "");
  EXPECT_EQ(read.GetItem(0)->Kind, ukApplication);
}

TEST(UpdateList, MergesItemsOfTheSameNameAndKind) {
  TUpdateList list = GoldenList();
  const std::string before = list.BuildXml();
  // The same file again: each version replaced by its equal.
  ASSERT_EQ(list.LoadFromText(before, false), "");
  EXPECT_EQ(list.BuildXml(), before);
  // A new version joins its item; the same name with another type is another item.
  ASSERT_EQ(list.LoadFromText("<update><item type=\"plugin_web\" name=\"vel-karta\"><version value=\"1.3\"></version>"
                              "<version value=\"1.1\" certificate=\"ok\"></version></item>"
                              "<item name=\"vel-karta\"><version value=\"1\"></version></item></update>",
                              false),
            "");
  // Three items: the two from the golden list, plus the untyped "vel-karta", which reads as an
  // application and so stays separate from the plug-in of that name.
  ASSERT_EQ(list.Count(), 3);
  // The new 1.3 is appended after the existing versions. The repeated 1.1 keeps its place but
  // takes the incoming certificate. The author survives although the incoming item names none.
  EXPECT_EQ(Versions(*list.GetItem(0)), (std::vector<std::string>{"1.2", "1.1", "1.3"}));
  EXPECT_EQ(list.GetItem(0)->FindVersion("1.1")->Certificate, "ok");
  EXPECT_EQ(list.GetItem(0)->Author, "Мастер"_w);
  // Sort puts each item's versions newest first, using CompareVersions.
  list.Sort();
  EXPECT_EQ(Versions(*list.FindItem("vel-karta", ukPluginWeb)), (std::vector<std::string>{"1.3", "1.2", "1.1"}));
}

TEST(UpdateList, ComparesVersionsPartByPartAsNumbers) {
  struct TCase {
    const char *a, *b;
    int order;
  };
  // Parts compare as whole numbers. So 9 < 722 and 10 > 9, missing parts count as zero, and
  // leading zeros are ignored. A suffix ranks a version below the same number without one. The
  // 23-digit parts must still compare correctly, not overflow into equality.
  for (const TCase& c : {TCase{"2.5.9", "2.5.722", -1}, {"2.10", "2.9", 1}, {"2.5", "2.5.0", 0}, {"02.5", "2.5", 0},
                         {"2.6.0 rc1", "2.6.0", -1}, {"2.6.0 rc2", "2.6.0 rc1", 1}, {"3", "2.99.99", 1},
                         {"99999999999999999999999", "99999999999999999999998", 1}, {"", "0", 0}}) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " / " << c.b;
    // Each pair is also checked reversed, so the order must be antisymmetric.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.order) << c.b << " / " << c.a;
  }
  TVersionItem v;
  // GetKind ignores case and numbers the kinds 0 for a release, 1 for rc, 2 for beta and 3 for
  // alpha. With both beta and rc present, rc wins.
  for (const auto& [text, kind] : std::vector<std::pair<std::string, int>>{
           {"1.0", 0}, {"1.0 RC1", 1}, {"1.0 beta rc", 1}, {"1.0 Beta", 2}, {"1.0 alpha", 3}}) {
    v.Version = text;
    EXPECT_EQ(v.GetKind(), kind) << text;
  }
  auto item = Item("x", ukApplication, {"2.5.9", "2.5.722", "2.6 beta"});
  // The argument picks a kind as GetKind numbers it. "2.6 beta" is newer but of kind 2, so kind 0
  // gives 2.5.722 and kind 1 finds nothing.
  EXPECT_EQ(item->GetNewestVersion(0), "2.5.722");
  EXPECT_EQ(item->GetNewestVersion(1), "");
}

TEST(UpdateList, KeepsTheNewVersionsTheSettingsShow) {
  struct TCase {
    const char* name;
    std::uint8_t kind;
    std::vector<std::string> versions;
    bool beta, rc;
    std::vector<std::string> kept;
  };
  // Each case lists the versions offered, the beta and rc settings, and the versions expected to
  // survive, in the order they were given.
  const std::vector<TCase> cases = {
      {"Kadrolix", ukApplication, {"2.5.800", "2.6.100", "2.7.0 beta"}, false, false, {"2.5.800", "2.6.100"}},
      {"Kadrolix", ukApplication, {"2.5.800", "2.6.100", "2.7.0 beta"}, true, false, {"2.5.800", "2.6.100", "2.7.0 beta"}},
      // A pre-release older than the newest release stays whatever the settings say.
      {"Kadrolix", ukApplication, {"2.6.100", "2.6.0 rc1"}, false, false, {"2.6.100", "2.6.0 rc1"}},
      {"Kadrolix", ukApplication, {"2.7 rc1"}, false, true, {"2.7 rc1"}},
      // Equal and older versions go, by number: 2.5.9 is older than the installed 2.5.722.
      {"Kadrolix", ukApplication, {"2.5.722", "2.5.9", "2.5.1000"}, false, false, {"2.5.1000"}},
      {"Other", ukApplication, {"0.1"}, false, false, {"0.1"}},
      // A plug-in that is not installed keeps every version; an installed one only the newer.
      {"absent", ukPluginWeb, {"0.1", "0.2 beta"}, false, false, {"0.1", "0.2 beta"}},
      {"vel-karta", ukPluginWeb, {"1.9", "1.10", "1.2"}, false, false, {"1.10"}},
  };
  // The installed plug-in is named in upper case yet matches the item "vel-karta", so names
  // compare without case. Against its 1.9, only 1.10 survives; 1.9 is equal and 1.2 is older.
  const TInstalledPlugins installed = {{"VEL-KARTA", std::string("автор"_w), "1.9", "vel-karta.kpw"}};
  for (const TCase& c : cases) {
    TUpdateList list;
    // Plug-in items name their own file, because the filter drops a plug-in item whose file name
    // is not its own (see the next test).
    list.AddItem(Item(c.name, c.kind, c.versions, c.kind == ukPluginWeb ? std::string(c.name) + ".kpw" : ""));
    TUpdateSettValues settings;
    settings.IsDisplayBetaVersions = c.beta;
    settings.IsDisplayRCVersions = c.rc;
    list.FilterNewVersions(installed, settings);
    if (c.kept.empty()) {
      EXPECT_TRUE(list.IsEmpty()) << c.name;
      continue;
    }
    ASSERT_EQ(list.Count(), 1) << c.name;
    EXPECT_EQ(Versions(*list.GetItem(0)), c.kept) << c.name << " " << c.versions.front();
  }
  // An item left without versions disappears.
  TUpdateList list;
  list.AddItem(Item("Kadrolix", ukApplication, {"2.5.722"}));
  // No installed plug-ins and default settings. The only version is not newer than the program's,
  // as the 2.5.722 case above shows, so it goes, and the item goes with it.
  list.FilterNewVersions({}, TUpdateSettValues{});
  EXPECT_TRUE(list.IsEmpty());
}

TEST(UpdateList, PluginItemsMustNameTheirOwnFileAndUncertifiedOnesFollowTheSetting) {
  const TInstalledPlugins installed = {{"vel-karta", std::string("Автор"_w), "1.0", "vel-karta.kpw"}};
  // The installed item is dropped for every name here, since none is its own file. The new item
  // stays exactly when IsPluginFileName accepts the name.
  for (const std::string fileName : {"other.kpw", "../vel-karta.kpw", "vel-karta.so", ".kpw", "dir/vel-karta.kpw"}) {
    TUpdateList list;
    list.AddItem(Item("vel-karta", ukPluginWeb, {"2.0"}, fileName));
    list.AddItem(Item("new", ukPluginWeb, {"2.0"}, fileName));
    list.FilterNewVersions(installed, TUpdateSettValues{});
    const bool bare = IsPluginFileName(fileName);
    EXPECT_EQ(list.Count(), bare ? 1 : 0) << fileName;
    if (bare) {
      EXPECT_EQ(list.GetItem(0)->Name, "new");
    }
  }
  TUpdateList list;
  list.AddItem(Item("vel-karta", ukPluginWeb, {"2.0", "3.0"}, "vel-karta.kpw"));
  // A certificate of one blank counts as none.
  list.GetItem(0)->FindVersion("3.0")->Certificate = " ";
  list.AddItem(Item("Kadrolix", ukApplication, {"3.0"}));
  list.GetItem(1)->Versions[0]->Certificate.clear();
  // The list is copied through BuildXml and LoadFromText before filtering, because
  // FilterNewVersions changes the list in place.
  TUpdateList hidden;
  ASSERT_EQ(hidden.LoadFromText(list.BuildXml(), true), "");
  TUpdateSettValues settings;
  // With default settings, uncertified plug-in versions stay, so both items remain.
  list.FilterNewVersions(installed, settings);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_FALSE(list.GetItem(0)->Selected);  // offered, but unticked
  settings.IsDisplayNotCertifiedPlugins = false;
  // With uncertified plug-ins hidden, the blank-certificate 3.0 goes and leaves 2.0. The item is
  // then ticked, since what remains is certified.
  hidden.FilterNewVersions(installed, settings);
  ASSERT_EQ(hidden.Count(), 2);
  EXPECT_EQ(Versions(*hidden.GetItem(0)), std::vector<std::string>{"2.0"});
  EXPECT_TRUE(hidden.GetItem(0)->Selected);
  EXPECT_EQ(Versions(*hidden.GetItem(1)), std::vector<std::string>{"3.0"});  // the program has no certificate
}

// The file system takes 255 bytes of a UTF-8 name, and the atomic write's temporary name adds up to 23.
TEST(UpdateList, APluginFileNameTooLongForTheFileSystemIsNoPluginName) {
  const std::string cyrillic("я"_w);
  const struct {
    std::string name;
    bool accepted;
  } cases[] = {
      {std::string(228, 'a') + ".kpw", true},         // 232 bytes
      {std::string(229, 'a') + ".kpw", false},        // 233: its temporary file would not fit
      {std::string(251, 'a') + ".kpw", false},        // 255
      {std::string(300, 'a') + ".kpw", false},        // past what any file system takes
      {[&] { std::string n; for (int i = 0; i < 114; ++i) n += cyrillic; return n; }() + ".kpw", true},  // 232
      {[&] { std::string n; for (int i = 0; i < 115; ++i) n += cyrillic; return n; }() + ".kpw", false},  // 234
  };
  // With nothing installed every item is new, so the file name alone decides whether an item is
  // kept.
  const TInstalledPlugins installed;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    EXPECT_EQ(IsPluginFileName(c.name), c.accepted);
    // A list that names it offers nothing to download.
    TUpdateList list;
    // The filter applies the same length limit as IsPluginFileName, so the list never offers a
    // file that could not be written.
    list.AddItem(Item("new", ukPluginWeb, {"2.0"}, c.name));
    list.FilterNewVersions(installed, TUpdateSettValues{});
    EXPECT_EQ(list.Count(), c.accepted ? 1 : 0);
  }
}

TEST(UpdateList, RefusesWhatIsNoListOrTooLargeAndLeavesTheListAsItWas) {
  // 3000 distinct names, each with its own version, so nothing merges. The count shows a list of
  // this size is within the bounds.
  std::string many = "<update>";
  for (int i = 0; i < 3000; ++i)
    many += "<item type=\"plugin_web\" name=\"p" + std::to_string(i) + "\" filename=\"p.kpw\"><version value=\"1." +
            std::to_string(i) + "\"></version></item>";
  many += "</update>";
  TUpdateList list;
  ASSERT_EQ(list.LoadFromText(many, true), "");
  EXPECT_EQ(list.Count(), 3000);

  std::string tooMany = "<update>";
  // One item more than kMaxItems.
  for (std::size_t i = 0; i <= TUpdateList::kMaxItems; ++i) tooMany += "<item name=\"p\"></item>";
  tooMany += "</update>";
  // The spaces alone reach kMaxListSize, and the tags push the text past it.
  const std::string large = "<update>" + std::string(TUpdateList::kMaxListSize, ' ') + "</update>";
  // Every refusal must happen with both flag values and leave the earlier 3000 items in place. A
  // bad download therefore never empties or half-fills the list. The empty string and an HTML
  // error page are refused like the oversized texts.
  for (const std::string& text : {tooMany, large, std::string("<html>404</html>"), std::string()}) {
    EXPECT_NE(list.LoadFromText(text, true), "") << text.substr(0, 20);
    EXPECT_NE(list.LoadFromText(text, false), "") << text.substr(0, 20);
    EXPECT_EQ(list.Count(), 3000);
  }
}

TEST(UpdateList, ReplaysTheReaderCorpus) {
  ReplayCorpus("updates/data/update-corpus", update_list_check::CheckRead);
}

// Every value either reads back as written or the list names it and is not written; a list that reads back
// the same is written as before.
TEST(UpdateList, AValueTheListCannotHoldIsNamedAndEveryOtherReadsBackEqual) {
  // The golden list reads back unchanged.
  EXPECT_EQ(GoldenList().ReadBackDifference(), "");
  struct Case {
    const char* value;
    bool nameHolds, lineHolds;  // in an item's name, in a feature line
  } cases[] = {
      {"Plugin \"q\"", false, false},
      {"a < b", true, false},
      {"A&B", true, true},
      {"x ]]>", true, false},
      {"two\r\nlines", true, false},
      {"Тест плагина", true, true},
      {"Plugin <A&B> \"q\" Тест", false, false},
      {"Feature one <b> & ]]>", true, false},
  };
  TTempFolder temp;
  for (const Case& c : cases) {
    // The value is converted to the list's code page, so the Cyrillic case can be held at all.
    const std::string value = codepage::FromUtf8(c.value);
    for (const bool inName : {true, false}) {
      SCOPED_TRACE(std::string(c.value) + (inName ? " in a name" : " in a line"));
      TUpdateList list;
      auto item = Item("item", ukPluginWeb, {"1.0"}, "p.kpw");
      if (inName) item->Name = value;
      // The tested value sits between two plain lines, so a value that swallows or splits its
      // neighbours also shows as a difference.
      item->Versions[0]->Features = {"first", inName ? std::string("plain") : value, "last"};
      list.AddItem(std::move(item));
      // The prediction is taken before the real save and reopen. The test then requires it to
      // agree with what actually came back.
      const std::string difference = list.ReadBackDifference();
      // What a save and a reopen give.
      ASSERT_TRUE(list.SaveToFile(temp / "list.xml"));
      TUpdateList read;
      ASSERT_EQ(read.LoadFromText(ReadBytes(temp / "list.xml"), true), "");
      ASSERT_FALSE(read.IsEmpty());
      const TUpdateItem& back = *read.GetItem(0);
      const bool readsBackEqual = back.Name == list.GetItem(0)->Name && back.VersionCount() == 1 &&
                                  back.Versions[0]->Features == list.GetItem(0)->Versions[0]->Features;
      EXPECT_EQ(readsBackEqual, inName ? c.nameHolds : c.lineHolds);
      if (readsBackEqual) {
        EXPECT_EQ(difference, "");
      } else {
        // The difference must quote the exact value between the two delimiter bytes and name the
        // field it was in, so the user can find it.
        EXPECT_NE(difference.find("\xAB" + value + "\xBB"), std::string::npos) << codepage::ToUtf8(difference);
        EXPECT_NE(difference.find(std::string(inName ? "название"_w : "фичи"_w)), std::string::npos);
      }
    }
  }
  // A description loses its line breaks; a second item of the same name and type merges into the first.
  TUpdateList list;
  list.AddItem(Item("item", ukApplication, {"1.0"}));
  // An inner CRLF cannot survive, because the description is read back as one trimmed text.
  list.GetItem(0)->Versions[0]->Description = "one\r\ntwo";
  EXPECT_NE(list.ReadBackDifference().find(std::string("перевод строки"_w)), std::string::npos);
  // Only leading and trailing blanks and breaks are lost here, and they count as no difference.
  list.GetItem(0)->Versions[0]->Description = " one two\r\n";  // read back trimmed, as the editor shows it
  EXPECT_EQ(list.ReadBackDifference(), "");
  // Two items of one name and kind would merge on reading, so the list no longer reads back the
  // same.
  list.AddItem(Item("item", ukApplication, {"2.0"}));
  EXPECT_NE(list.ReadBackDifference(), "");
}
