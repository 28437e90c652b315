#include <gtest/gtest.h>

#include "CatalogueLockU.h"
#include "CodePageU.h"
#include "ExportRulesU.h"
#include "OpenCatalogueU.h"
#include "OtherCopy.h"
#include "ScriptedServices.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

// The proposed path: the last export's folder, "Export <catalogue> (<today>)" and the type's ending.
TEST(ExportRules, DefaultPathByType) {
  const std::string title = ExportFileTitle("/films/Films.kxb", "05.03.2010");
  EXPECT_EQ(title, "Export Films (05.03.2010)");
  struct Case {
    int type;
    bool toFolder;
    const char* path;
  } cases[] = {
      {etHtmlList, false, "/exports/Export Films (05.03.2010).html"},
      {etCatalogue, false, "/exports/Export Films (05.03.2010).kxb"},
      {etFilmCards, true, "/exports/Export Films (05.03.2010)/"},
      {etFilmCards, false, "/exports/Export Films (05.03.2010).html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultExportPath("/exports/old.html", "/home", title, c.type, c.toFolder), c.path);
    EXPECT_EQ(DefaultExportPath("/exports/Old cards/", "/home", title, c.type, c.toFolder), c.path);
  }
  EXPECT_EQ(DefaultExportPath("", "/home", title, etHtmlList, false), "/home/Export Films (05.03.2010).html");
  // A catalogue named near the file system's limit gets a proposal the file system takes, its wizard's
  // own check included.
  std::string letters;
  for (int i = 0; i < 118; ++i) letters += "Ж";
  const fs::path longTitled = DefaultExportPath("", "/home", ExportFileTitle(fs::path("/films") / (letters + ".kxb"), "05.03.2010"),
                                                etHtmlList, false);
  EXPECT_LE(longTitled.filename().native().size(), 255u);
  EXPECT_EQ(longTitled.filename().native().rfind("Export ЖЖЖ", 0), 0u);
  EXPECT_EQ(NameTooLongIn(longTitled), "");
  EXPECT_TRUE(ExportsCardsToFolder(0, 1));
  EXPECT_TRUE(ExportsCardsToFolder(1, 2));
  EXPECT_FALSE(ExportsCardsToFolder(1, 1));
}

namespace {

std::string Letters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "Ж";
  return text;
}

}  // namespace

// Refusals of the first page: no path, a path of 255 characters, a name longer than the file system takes,
// the open catalogue's own folder or file.
TEST(ExportRules, RefusesBadTargets) {
  TScopedScriptedServices services;
  TTempFolder dir;
  const fs::path catalogue = dir / "cat" / "Films.kxb";
  WriteBytes(catalogue, "catalogue");
  const fs::path base = dir / "out";
  const auto padded = [&](std::size_t length) {
    const std::string prefix = base.native() + "/";
    return fs::path(prefix + std::string(length - prefix.size() - 5, 'a') + ".html");
  };
  struct Case {
    fs::path path;
    int type;
    bool accepted;
  } cases[] = {
      {"", etHtmlList, false},
      {padded(254), etHtmlList, true},
      {padded(255), etHtmlList, false},
      {catalogue, etCatalogue, false},
      {dir / "cat" / "Other.kxb", etCatalogue, false},
      {dir / "cat" / "list.html", etHtmlList, false},
      {dir / "cat" / "Data" / "0" / "cards/", etFilmCards, false},
      {dir / "elsewhere" / "list.html", etHtmlList, true},
      // Names the file system takes up to 255 bytes, whatever the characters: 125 two-byte letters fit, 128 not.
      {base / (Letters(125) + ".html"), etHtmlList, true},
      {base / (Letters(128) + ".kxb"), etCatalogue, false},
      {base / (Letters(128) + "/list.html"), etHtmlList, false},
  };
  for (const Case& c : cases) {
    services->messages.clear();
    bool clear = false;
    EXPECT_EQ(ValidateExportTarget({c.path, c.type, c.type == etFilmCards, catalogue}, clear), c.accepted) << c.path;
    EXPECT_EQ(services->messages.size(), c.accepted ? 0u : 1u) << c.path;
  }
  EXPECT_EQ(ReadBytes(catalogue), "catalogue");
}

// An existing file is replaced only after OK; an old "Data" or "filmcards" folder beside the target is
// asked about, and the answer becomes ClearOldData (Cancel stops).
TEST(ExportRules, AsksAboutExistingFilesAndFolders) {
  TScopedScriptedServices services;
  TTempFolder dir;
  const fs::path target = dir / "Export.kxb";
  WriteBytes(target, "old");
  fs::create_directories(dir / "Data");
  struct Case {
    std::deque<int> answers;
    bool accepted;
    bool clear;
  } cases[] = {
      {{IDCANCEL}, false, true}, {{IDOK, IDYES}, true, true}, {{IDOK, IDNO}, true, false}, {{IDOK, IDCANCEL}, false, true},
  };
  for (const Case& c : cases) {
    services->messageAnswers = c.answers;
    services->messages.clear();
    bool clear = true;  // kept unless answered
    EXPECT_EQ(ValidateExportTarget({target, etCatalogue, false, dir / "cat" / "Films.kxb"}, clear), c.accepted);
    EXPECT_EQ(clear, c.clear);
    EXPECT_EQ(services->messages.size(), c.answers.size());
  }
  EXPECT_EQ(services->messages.back().caption, "Удалить содержимое папки Data?"_w);
  // Film cards into a folder ask nothing.
  services->messages.clear();
  bool clear = false;
  EXPECT_TRUE(ValidateExportTarget({dir / "cards/", etFilmCards, true, {}}, clear));
  EXPECT_TRUE(services->messages.empty());
}

// Yes deletes the old folder, but only together with an old target file; No keeps it.
TEST(ExportRules, PrepareTargetClearsOnlyWhatWasAgreed) {
  TTempFolder dir;
  const fs::path target = dir / "Export.kxb";
  WriteBytes(dir / "Data" / "0" / "000.jpg", "x");
  EXPECT_EQ(PrepareTarget(target, "Data", true), "");
  EXPECT_TRUE(fs::exists(dir / "Data" / "0" / "000.jpg"));
  WriteBytes(target, "old");
  EXPECT_EQ(PrepareTarget(target, "Data", false), "");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(fs::exists(dir / "Data" / "0" / "000.jpg"));
  WriteBytes(target, "old");
  EXPECT_EQ(PrepareTarget(target, "Data", true), "");
  EXPECT_FALSE(fs::exists(dir / "Data"));
  EXPECT_FALSE(fs::exists(target));
}

// A file that is a catalogue open in another copy is refused as a target of any kind before any question;
// a catalogue target that is free is held by the check, and a page or a card leaves no lock file behind.
TEST(ExportRules, RefusesACatalogueOpenInAnotherCopy) {
  TScopedScriptedServices services;
  TTempFolder dir;
  // The free catalogue lies in a folder of its own: one beside the held one shares its held "Data".
  const fs::path held = dir / "X.kxb", free = dir / "free" / "Y.kxb", page = dir / "list.html";
  WriteBytes(held, "held");
  WriteBytes(free, "free");
  TOtherCopy other(held);
  ASSERT_TRUE(other.Holds());
  const std::string refusal = HeldElsewhereText(held) + std::string("\r\nЭкспорт на её место невозможен."_w);
  const struct {
    fs::path path;
    int type;
    bool accepted;
    bool locked;
  } cases[] = {{held, etCatalogue, false, false}, {held, etHtmlList, false, false}, {held, etFilmCards, false, false},
               {free, etCatalogue, true, true},   {page, etHtmlList, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + " " + std::to_string(c.type));
    services->messages.clear();
    services->messageAnswers = {IDOK, IDNO};
    bool clear = false;
    std::shared_ptr<TCatalogueLock> lock;
    EXPECT_EQ(ValidateExportTarget({c.path, c.type, false, dir / "cat" / "Films.kxb"}, clear, &lock), c.accepted);
    EXPECT_EQ(lock != nullptr, c.locked);
    if (!c.accepted) {
      ASSERT_EQ(services->messages.size(), 1u);
      EXPECT_EQ(services->messages[0].text, refusal);
    }
    if (c.locked) {
      EXPECT_FALSE(TOtherCopy(c.path).Holds());
    }
    lock.reset();
    EXPECT_FALSE(fs::exists(TCatalogueLock::LockFileOf(page)));
  }
  EXPECT_EQ(ReadBytes(held), "held");
  EXPECT_EQ(ReadBytes(free), "free");
}

// A catalogue target in a folder that does not stand yet: the folder is made and the lock held, so another
// copy cannot take that catalogue while the export writes it; one held elsewhere is refused.
TEST(ExportRules, LockNewExportTargetMakesTheFolderAndHoldsTheLock) {
  TTempFolder dir;
  const fs::path target = dir / "new" / "sub" / "X.kxb";
  std::shared_ptr<TCatalogueLock> lock;
  EXPECT_EQ(LockNewExportTarget(target, lock), "");
  EXPECT_TRUE(fs::is_directory(target.parent_path()));
  ASSERT_NE(lock, nullptr);
  EXPECT_FALSE(TOtherCopy(target).Holds());
  lock.reset();

  const fs::path held = dir / "new" / "Y.kxb";
  TOtherCopy other(held);
  ASSERT_TRUE(other.Holds());
  std::shared_ptr<TCatalogueLock> refused;
  EXPECT_EQ(LockNewExportTarget(held, refused),
            HeldElsewhereText(held) + std::string("\r\nЭкспорт на её место невозможен."_w));
}
