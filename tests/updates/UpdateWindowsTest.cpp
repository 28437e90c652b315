// The update manager and the update-list editor, driven as the user drives them: the item page, the ticks,
// the download with its confirmation, a window that always reloads the plug-ins and closes; the editor's
// tree, its actions and dialogs, and the release report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QAction>

#include "CodePageU.h"
#include "CodePageValidatorU.h"
#include "EventLoop.h"
#include "LoopbackHttpServer.h"
#include "PluginManagerU.h"
#include "QtBytes.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UpdatePagesU.h"
#include "fmUpdateEditorU.h"
#include "fmUpdateItemEditorU.h"
#include "fmUpdateVersionEditorU.h"
#include "fmUpdaterU.h"

namespace {

// Every item gets exactly one version, and its file name is derived from its name. The URL is
// empty unless a test downloads the item.
std::unique_ptr<TUpdateItem> Item(std::string name, std::uint8_t kind, std::string version, std::string certificate,
                                  std::string url = "") {
  auto item = std::make_unique<TUpdateItem>();
  item->Name = std::move(name);
  item->Author = "Автор"_w;
  item->Kind = kind;
  item->Url = std::move(url);
  item->FileName = item->Name + ".kpw";
  auto v = std::make_unique<TVersionItem>();
  v->Version = std::move(version);
  v->Certificate = std::move(certificate);
  item->AddVersion(std::move(v));
  return item;
}

// The page as plain UTF-8 text, so tests can search it without depending on the HTML markup.
std::string PageText(const TfmUpdater& window) { return Utf8Of(window.htmlvUpdater->toPlainText()); }

// A host that records what the window asked of it.
struct THostLog {
  // How many times the window asked the host to unload and to reload the plug-ins.
  int unloads = 0, reloads = 0;
  std::vector<std::string> installed;
  std::vector<std::string> shownInstalled;  // what the user was told
  bool shownWhileOpen = false;              // the window was still up then
  // Set by a test so the log can tell whether the window was visible when ShowInstalled ran. While
  // it is null, shownWhileOpen stays false.
  QWidget* window = nullptr;
  // The callbacks capture this log, so the log must outlive any window given the host.
  TUpdaterHost Host(const std::filesystem::path& folder) {
    TUpdaterHost host;
    host.PluginFolder = folder;
    host.UnloadPlugins = [this] { ++unloads; };
    // Records the files handed over and refuses none, so every installed file counts as loaded.
    host.ReloadPlugins = [this](const std::vector<std::string>& files) {
      ++reloads;
      installed = files;
      return std::vector<TRefusedPlugin>{};
    };
    host.ShowInstalled = [this](const std::vector<std::string>& plugins) {
      shownInstalled = plugins;
      shownWhileOpen = window && window->isVisible();
    };
    return host;
  }
};

}  // namespace

TEST(UpdatePages, EscapeServerTextsAndOpenOnlyWebLinks) {
  // Every server-supplied field carries markup, so the page builder must escape all of them.
  auto item = Item("<script>x</script>", ukPluginWeb, "1.0 <b>", "");
  item->HomePage = "javascript:alert(1)";
  item->Versions[0]->Description = "<img src=x onerror=y>";
  item->Versions[0]->Features = {"a & <i>b</i>"};
  const std::string page = BuildItemPage(item.get());
  for (const char* raw : {"<script>", "<b>\"", "<img", "<i>b", "href=\"javascript"})
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(page.find("a &amp; &lt;i&gt;b"), std::string::npos);
  // An empty certificate is shown with the unreliable state text.
  EXPECT_NE(page.find("Ненадежный"_w), std::string::npos);
  EXPECT_EQ(BuildItemPage(nullptr), "");
  // Only http and https, in any letter case, may be opened; file, mailto, javascript and bare
  // paths are refused.
  for (const auto& [link, open] : std::vector<std::pair<std::string, bool>>{
           {"http://h/", true}, {"HTTPS://h/", true}, {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
           {"mailto:a@b", false}, {"/usr/bin/x", false}})
    EXPECT_EQ(IsOpenableUpdateLink(link), open) << link;
}

// A certificate named by the update list is the server's word only: no version may be shown as verified.
TEST(UpdateManager, APluginVersionWithACertificateAttributeIsShownUnreliable) {
  TScopedScriptedServices services;
  TTempFolder temp;
  THostLog log;
  TUpdateList list;
  list.AddItem(Item("vel-karta", ukPluginWeb, "1.2", std::string("Проверено"_w)));
  TfmUpdater window(nullptr, list, log.Host(temp.path()));
  window.Prepare();
  // Selecting the plug-in row is what fills the item page.
  window.dgItems->setCurrentCell(0, 1);
  const std::string page = PageText(window);
  EXPECT_NE(page.find("Состояние: Ненадежный"), std::string::npos) << page;
  // No form of the verified word may appear anywhere on the page, whatever the certificate says.
  EXPECT_EQ(page.find("Проверен"), std::string::npos) << page;
}

TEST(UpdatePages, ReleaseReport) {
  // Blank entries are dropped and lines are joined with CRLF, with none at the end. The third,
  // fourth and fifth lists become [+], [#] and [-] lines.
  EXPECT_EQ(BuildReleaseReport("X", "1.0", {"a", "b"}, {}, {" "}), "[b]X 1.0[/b]\r\n[+] a\r\n[+] b");
  EXPECT_EQ(BuildReleaseReport("X", "2", {}, {"c"}, {"d"}), "[b]X 2[/b]\r\n[#] c\r\n[-] d");
}

TEST(UpdateManager, ShowsTheListAndItsButtonsFollowTheKindsOfItems) {
  TScopedScriptedServices services;
  TTempFolder temp;
  THostLog log;
  TUpdateList list;
  list.AddItem(Item("Kadrolix", ukApplication, "2.6.0", ""));
  {
    // With only an application item there is nothing to download, so the home-page button is the
    // bold main action. The scope ends this window before the second one is built.
    TfmUpdater window(nullptr, list, log.Host(temp.path()));
    window.Prepare();
    EXPECT_EQ(Utf8Of(window.windowTitle()), "Менеджер обновлений Kadrolix");
    EXPECT_TRUE(window.btnDownload->isHidden());
    EXPECT_FALSE(window.btnOpenHomepage->isHidden());
    EXPECT_TRUE(window.btnOpenHomepage->font().bold());
    EXPECT_NE(PageText(window).find("Kadrolix (v. 2.6.0)"), std::string::npos);
  }
  list.AddItem(Item("vel-karta", ukPluginWeb, "1.1", ""));
  list.GetItem(1)->Selected = false;
  TfmUpdater window(nullptr, list, log.Host(temp.path()));
  window.Prepare();
  // One plug-in item is enough to show the download button, even though it is unticked.
  EXPECT_FALSE(window.btnDownload->isHidden());
  window.dgItems->setCurrentCell(1, 1);
  EXPECT_FALSE(window.btnOpenHomepage->font().bold());
  EXPECT_NE(PageText(window).find("Состояние: Ненадежный"), std::string::npos);
  // The tick of the plug-in row is the item's choice.
  EXPECT_EQ(window.dgItems->item(1, 0)->checkState(), Qt::Unchecked);
  // The tick writes straight back to the item in the list the window was given.
  window.dgItems->item(1, 0)->setCheckState(Qt::Checked);
  EXPECT_TRUE(list.GetItem(1)->Selected);
  // The application row has no tick at all.
  EXPECT_FALSE(window.dgItems->item(0, 0)->flags() & Qt::ItemIsUserCheckable);
}

TEST(UpdateManager, InstallsAfterConfirmationThenReloadsThePluginsAndCloses) {
  TScopedScriptedServices services;
  TTempFolder temp;
  TLoopbackHttpServer server;
  TLoopbackResponse slow;
  slow.body = "NEW";
  // The server sends one byte and then waits, which keeps the download in progress while the test
  // tries to close the window.
  slow.stallAfter = 1;
  slow.stallFor = std::chrono::seconds(20);
  server.Route("/v.kpw", slow);
  THostLog log;
  TUpdateList list;
  list.AddItem(Item("vel-karta", ukPluginWeb, "1.1", "ok", server.Url("/v.kpw")));

  // Declined: nothing unloaded, nothing fetched, the window stays.
  {
    // The first message box, the install confirmation, is answered No.
    services->messageAnswers = {IDNO};
    TfmUpdater window(nullptr, list, log.Host(temp.path()));
    window.Prepare();
    window.btnDownload->click();
    EXPECT_EQ(log.unloads, 0);
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_TRUE(window.CanClose);
    ASSERT_EQ(services->messages.size(), 1u);
    EXPECT_NE(services->messages[0].text.find("Установить"_w), std::string::npos);
  }
  services->messageAnswers = {IDYES};
  TfmUpdater window(nullptr, list, log.Host(temp.path()));
  // Lets the log record whether the window was still visible when the installed plug-ins were
  // announced.
  log.window = &window;
  window.Prepare();
  window.show();
  window.btnDownload->click();
  // The plug-ins are unloaded once the user confirms, before any request is made.
  EXPECT_EQ(log.unloads, 1);
  EXPECT_FALSE(window.btnDownload->isEnabled());
  // Waiting for the stall guarantees the download is mid-transfer when the close attempts below
  // are made.
  ASSERT_TRUE(server.WaitForStall(std::chrono::seconds(20)));
  // No way out while the plug-ins are away.
  window.close();
  window.reject();
  EXPECT_TRUE(window.isVisible());
  server.ReleaseStalls();
  // Once the stall is released, the window finishes and closes itself without a further click.
  ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
  EXPECT_EQ(log.reloads, 1);
  EXPECT_EQ(log.installed, std::vector<std::string>{"vel-karta.kpw"});
  // The user is told which plug-in was installed, before the window goes.
  EXPECT_EQ(log.shownInstalled, std::vector<std::string>{"vel-karta"});
  EXPECT_TRUE(log.shownWhileOpen);
  EXPECT_EQ(ReadBytes(temp / "vel-karta.kpw"), "NEW");
  // Installed items are taken out of the list the window was given.
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(window.result(), QDialog::Accepted);
}

TEST(UpdateManager, AFailedDownloadStillReloadsThePluginsAndCloses) {
  TScopedScriptedServices services;
  TTempFolder temp;
  WriteBytes(temp / "vel-karta.kpw", "OLD");
  // No route is added, so the one request made gets a 404.
  TLoopbackHttpServer server;  // every address answers 404
  THostLog log;
  TUpdateList list;
  list.AddItem(Item("vel-karta", ukPluginWeb, "1.1", "ok", server.Url("/v.kpw")));
  list.AddItem(Item("other", ukPluginWeb, "1.1", "ok", server.Url("/o.kpw")));
  // The unticked plug-in must not be fetched.
  list.GetItem(1)->Selected = false;
  services->messageAnswers = {IDYES};
  TfmUpdater window(nullptr, list, log.Host(temp.path()));
  window.Prepare();
  window.show();
  window.btnDownload->click();
  ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
  EXPECT_EQ(log.reloads, 1);
  // Nothing was installed, yet the host was still asked once to reload the plug-ins.
  EXPECT_TRUE(log.installed.empty());
  EXPECT_TRUE(log.shownInstalled.empty());  // nothing installed, nothing announced
  EXPECT_EQ(ReadBytes(temp / "vel-karta.kpw"), "OLD");
  EXPECT_EQ(server.RequestCount(), 1u);  // the unticked plug-in was not fetched
  // The confirmation, then a failure report that names the plug-in.
  ASSERT_EQ(services->messages.size(), 2u);
  EXPECT_NE(services->messages[1].text.find("vel-karta"), std::string::npos);
}

// A new plug-in that the reloaded plug-in manager refuses is not announced as installed: its line gives the
// manager's reason and its file leaves the plug-in folder; the one that loads is announced alone.
TEST(UpdateManager, ANewPluginThatDoesNotLoadIsReportedNotAnnouncedAndRemoved) {
  TScopedScriptedServices services;
  TTempFolder temp;
  const std::filesystem::path fakes = KADROLIX_FAKE_PLUGINS_DIR;
  TLoopbackHttpServer server;
  TLoopbackResponse good, lacking;
  good.body = ReadBytes(fakes / "good.kpw");
  lacking.body = ReadBytes(fakes / "no_search_web.kpw");
  server.Route("/good.kpw", good);
  server.Route("/lacking.kpw", lacking);
  TUpdateList list;
  list.AddItem(Item("fresh", ukPluginWeb, "1.0", "ok", server.Url("/good.kpw")));
  list.AddItem(Item("lacking", ukPluginWeb, "1.0", "ok", server.Url("/lacking.kpw")));
  TWebPluginManager manager;
  THostLog log;
  TUpdaterHost host = log.Host(temp.path());
  // The real plug-in manager replaces the log's reload, so the refusal and its reason come from
  // the manager itself.
  host.ReloadPlugins = [&](const std::vector<std::string>& installed) {
    return ReloadPlugins(manager, temp.path(), installed);
  };
  services->messageAnswers = {IDYES};
  TfmUpdater window(nullptr, list, std::move(host));
  window.Prepare();
  window.show();
  window.btnDownload->click();
  ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }));
  EXPECT_EQ(log.shownInstalled, std::vector<std::string>{"fresh"});
  ASSERT_EQ(services->messages.size(), 2u);
  const std::string& text = services->messages[1].text;
  // The report opens with its heading line, then one line per refused plug-in, starting with the
  // item's name.
  EXPECT_EQ(text.rfind("Не все обновления установлены:\r\nlacking: "_w, 0), 0u) << text;
  EXPECT_NE(text.find("нет функции SearchWeb"_w), std::string::npos) << text;
  // The refused new file is removed; the one that loaded stays and is the only one in the manager.
  EXPECT_FALSE(std::filesystem::exists(temp / "lacking.kpw"));
  EXPECT_TRUE(std::filesystem::exists(temp / "fresh.kpw"));
  ASSERT_EQ(manager.Count(), 1);
  EXPECT_EQ(manager.GetElem(0).GetFileName(), "fresh.kpw");
  manager.UnloadAll();
}

TEST(UpdateEditor, OpensImportsEditsDeletesAndSaves) {
  TScopedScriptedServices services;
  TTempFolder temp;
  TUpdateList source;
  source.AddItem(Item("vel-karta", ukPluginWeb, "1.0", "ok"));
  source.GetItem(0)->Versions[0]->Features = {"f1", "f2"};
  source.GetItem(0)->Versions[0]->Bugs = {"b1"};
  source.AddItem(Item("Kadrolix", ukApplication, "2.6", ""));
  ASSERT_TRUE(source.SaveToFile(temp / "list.xml"));

  TfmUpdateEditor editor(nullptr);
  EXPECT_EQ(Utf8Of(editor.windowTitle()), "Редактор обновлений Kadrolix");
  // One answer for the open dialog of Load and one for that of Import.
  services->fileAnswers = {temp / "list.xml", temp / "list.xml"};
  editor.actLoad->trigger();
  ASSERT_EQ(editor.tv->topLevelItemCount(), 2);
  EXPECT_EQ(Utf8Of(editor.tv->topLevelItem(0)->text(0)), "Kadrolix");  // sorted by name
  QTreeWidgetItem* plugin = editor.tv->topLevelItem(1);
  ASSERT_EQ(plugin->childCount(), 1);
  QTreeWidgetItem* version = plugin->child(0);
  // A version node's children are its lines: the two features, then the bug.
  ASSERT_EQ(version->childCount(), 3);
  EXPECT_EQ(Utf8Of(version->child(2)->text(0)), "b1");
  const std::string loaded = editor.Updater.BuildXml();
  // Importing merges, so loading the same file again leaves the list unchanged.
  editor.actImport->trigger();  // the same file again changes nothing
  EXPECT_EQ(editor.Updater.BuildXml(), loaded);

  // A line node: no delete; a new version goes to the item two levels up.
  editor.tv->setCurrentItem(editor.tv->topLevelItem(1)->child(0)->child(0));
  EXPECT_FALSE(editor.actDelete->isEnabled());
  // RunDialog stands in for showing the dialog modally. The test fills the dialog in and returns
  // true, as if it were accepted.
  editor.RunDialog = [](QDialog& dialog) {
    auto& v = dynamic_cast<TfmUpdateVersionEditor&>(dialog);
    EXPECT_EQ(Utf8Of(v.windowTitle()), "Новая версия");
    v.edVersion->setText("1.1");
    v.memFeatures->setPlainText("n1\nn2");
    // The report tab is rebuilt from the typed lines, with LF line ends as the text box holds
    // them.
    v.pc->setCurrentWidget(v.tsReport);
    EXPECT_EQ(Utf8Of(v.memReport->toPlainText()), "[b]vel-karta 1.1[/b]\n[+] n1\n[+] n2");
    v.btnOk->click();
    return true;
  };
  editor.actAddVersion->trigger();
  TUpdateItem* item = editor.Updater.FindItem("vel-karta", ukPluginWeb);
  ASSERT_EQ(item->VersionCount(), 2);
  // The new version is placed first, newest first.
  EXPECT_EQ(item->GetVersion(0)->Version, "1.1");
  EXPECT_EQ(item->GetVersion(0)->Features, (TTextLines{"n1", "n2"}));

  // A new item typed as a web-search plug-in is written as one.
  editor.RunDialog = [](QDialog& dialog) {
    auto& d = dynamic_cast<TfmUpdateItemEditor&>(dialog);
    d.cbItemName->setEditText("new");
    // Index 1 of the type box is the web-search plug-in type.
    d.cbItemType->setCurrentIndex(1);
    d.edFileName->setText("new.kpw");
    d.btnOk->click();
    return true;
  };
  editor.actAddItem->trigger();
  ASSERT_EQ(editor.tv->topLevelItemCount(), 3);
  EXPECT_NE(editor.Updater.BuildXml().find("<item type=\"plugin_web\" name=\"new\""), std::string::npos);

  // Deleting a version takes its lines; deleting an item its branch.
  editor.tv->setCurrentItem(editor.tv->topLevelItem(2)->child(1));  // vel-karta 1.0
  ASSERT_TRUE(editor.actDelete->isEnabled());
  editor.actDelete->trigger();
  ASSERT_EQ(item->VersionCount(), 1);
  editor.tv->setCurrentItem(editor.tv->topLevelItem(0));
  editor.actDelete->trigger();
  EXPECT_EQ(editor.tv->topLevelItemCount(), 2);
  EXPECT_EQ(editor.Updater.FindItem("Kadrolix", ukApplication), nullptr);

  // The name is given without an extension; the save adds ".xml".
  services->fileAnswers = {temp / "saved"};
  editor.actSave->trigger();
  EXPECT_EQ(ReadBytes(temp / "saved.xml"), editor.Updater.BuildXml() + "\r\n");
}

TEST(UpdateEditor, ASaveThatWouldReadBackDifferentIsRefusedAndNamesTheValue) {
  TScopedScriptedServices services;
  TTempFolder temp;
  TfmUpdateEditor editor(nullptr);
  // The quote in the name and the markup in the feature cannot be read back, so the save is
  // refused before any file is written.
  editor.Updater.AddItem(Item("Plugin <A&B> \"q\"", ukPluginWeb, "1.0", "ok"));
  editor.Updater.GetItem(0)->Versions[0]->Features = {"Feature one <b> & ]]>"};
  services->fileAnswers = {temp / "refused.xml"};
  editor.actSave->trigger();
  EXPECT_FALSE(std::filesystem::exists(temp / "refused.xml"));
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_NE(services->messages[0].text.find("Plugin <A&B> \"q\""), std::string::npos);

  // Once the value is one the list holds, the list is written as before.
  editor.Updater.GetItem(0)->Name = "Plugin <A&B>";
  // The file name was derived from the old name and carried the same quote, so it is replaced too.
  editor.Updater.GetItem(0)->FileName = "plugin.kpw";
  editor.Updater.GetItem(0)->Versions[0]->Features = {"Feature one & more"};
  services->fileAnswers = {temp / "saved.xml"};
  editor.actSave->trigger();
  // No new message: the save went through.
  EXPECT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(ReadBytes(temp / "saved.xml"), editor.Updater.BuildXml() + "\r\n");
}

// Letters the list cannot hold are taken out as they are typed in every box of both windows, and the user
// is told which; what is kept stays as typed, blanks included.
TEST(UpdateEditor, EveryBoxTellsWhichLettersItCannotKeepAndKeepsTheRestAsTyped) {
  TScopedScriptedServices services;
  // Sends one key press per character. A newline becomes Return carrying "\r", as a keyboard gives
  // it.
  const auto type = [](QWidget* box, const QString& text) {
    for (const QString& typed : text.split(QString(), Qt::SkipEmptyParts)) {
      const bool lineBreak = typed == "\n";
      QKeyEvent press(QEvent::KeyPress, lineBreak ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier,
                      lineBreak ? QString("\r") : typed);
      QApplication::sendEvent(box, &press);
    }
  };
  // Ä and ü are outside the list's code page; the rest of the text is inside it.
  const QString typed = QString::fromUtf8("Ärger Plugin ü");
  const QString told = QString::fromUtf8("не сохранено: Ä ü");

  TfmUpdateItemEditor item(nullptr, nullptr);
  item.show();
  type(item.cbItemName->lineEdit(), typed);
  ASSERT_NE(CodePageNotice(item.cbItemName), nullptr);
  EXPECT_TRUE(CodePageNotice(item.cbItemName)->text().endsWith(told)) << Utf8Of(CodePageNotice(item.cbItemName)->text());
  item.btnOk->click();
  ASSERT_TRUE(item.Item);
  // The refused letters go and everything else stays, including the trailing blank.
  EXPECT_EQ(item.Item->Name, "rger Plugin ");

  TVersionItem version;
  TfmUpdateVersionEditor window(nullptr, "rger Plugin ", &version);
  window.show();
  for (QPlainTextEdit* memo : {window.memDescription, window.memFeatures, window.memBugs, window.memRemoved}) {
    SCOPED_TRACE(Utf8Of(memo->objectName()));
    memo->setFocus();
    // A second line with a Cyrillic word, a letter outside the code page and a trailing blank.
    type(memo, typed + "\n" + QString::fromUtf8("строка Ω "));
    const QLabel* notice = CodePageNotice(memo);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(told)) << Utf8Of(notice->text());
    // Omega is removed and the blanks on either side of it stay, leaving two.
    EXPECT_EQ(Utf8Of(memo->toPlainText()), "rger Plugin \nстрока  ");
  }
  window.btnOk->click();
  const TTextLines lines = {"rger Plugin ", std::string("строка  "_w)};
  // The description keeps its LF. The three line lists split the same text into two lines.
  EXPECT_EQ(version.Description, "rger Plugin \nстрока  "_w);
  EXPECT_EQ(version.Features, lines);
  EXPECT_EQ(version.Bugs, lines);
  EXPECT_EQ(version.Removed, lines);
  // Refused letters are reported in the notice label, never in a message box.
  EXPECT_TRUE(services->messages.empty());
}

// Two items of one name and type would be read back as one: the save says so, whatever follows them.
TEST(UpdateEditor, TwoItemsOfOneNameAndTypeAreRefusedAsReadAsOne) {
  TScopedScriptedServices services;
  TTempFolder temp;
  TfmUpdateEditor editor(nullptr);
  editor.Updater.AddItem(Item("Kadrolix", ukApplication, "2.6", ""));
  editor.Updater.AddItem(Item("Kadrolix", ukApplication, "2.6", ""));
  // The valid item after the pair shows that the refusal does not depend on where the duplicates
  // sit.
  editor.Updater.AddItem(Item("vel-karta", ukPluginWeb, "1.0", "ok"));
  services->fileAnswers = {temp / "refused.xml"};
  editor.actSave->trigger();
  EXPECT_FALSE(std::filesystem::exists(temp / "refused.xml"));
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_EQ(codepage::ToUtf8(services->messages[0].text),
            "Список не сохранен: после записи он читается иначе (два элемента «Kadrolix» одного типа читаются как "
            "один).");
  // Of another type it is another item, and the list is written.
  editor.Updater.GetItem(1)->Kind = ukPluginWeb;
  services->fileAnswers = {temp / "saved.xml"};
  editor.actSave->trigger();
  EXPECT_EQ(services->messages.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(temp / "saved.xml"));
}
