// The options window's rules: loading the values from the store, checking the typed numbers, the ordered
// apply against a recording main window, the column list editor, field captions, separators and the
// description flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "FieldFixture.h"
#include "OptionsRulesU.h"
#include "SDataBaseU.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace {

// Records every refresh call; the skin answer is scripted.
class TRecordingMainWindow : public TOptionsMainWindow {
 public:
  // Holds the name of each refresh method in the order the rules call it. The refresh-order test
  // compares the whole sequence, and the bad-numbers test requires it to stay empty.
  std::vector<std::string> calls;
  // Keeps every name passed to ApplySkin. This includes the empty name sent when skins are off or
  // the chosen index lies outside the skin list.
  std::vector<std::string> skinsApplied;
  std::string sortField;
  // This is the scripted answer ApplySkin gives. False makes the rules keep the skin's name but
  // store skins as off.
  bool skinFileExists = true;

  bool ApplySkin(const std::string& skinName) override {
    calls.push_back("ApplySkin");
    skinsApplied.push_back(skinName);
    return skinFileExists;
  }
  void ApplyColumnSettings() override { calls.push_back("ApplyColumnSettings"); }
  void BuildGridHeader() override { calls.push_back("BuildGridHeader"); }
  void RefreshDataSet() override { calls.push_back("RefreshDataSet"); }
  void SetSortField(const std::string& field) override {
    calls.push_back("SetSortField");
    sortField = field;
  }
  void RefreshGrid() override { calls.push_back("RefreshGrid"); }
  void UpdateControls() override { calls.push_back("UpdateControls"); }
  void UpdateCaption() override { calls.push_back("UpdateCaption"); }
  void RebuildFilterTree() override { calls.push_back("RebuildFilterTree"); }
  void RebuildCategoryTree() override { calls.push_back("RebuildCategoryTree"); }
  void ApplyInetSettings() override { calls.push_back("ApplyInetSettings"); }
};

// kView stands for the columns shown. kSchema holds the same four fields plus Actors and Studio,
// which Build lists unticked after the view's own columns.
const TColOpts::TFieldCaptions kView{{"NFilm", "N"}, {"Name", "Title"}, {"Genre", "Kind"}, {"Year", "Y"}};
const TColOpts::TFieldCaptions kSchema{{"NFilm", "N"}, {"Name", "Title"}, {"Genre", "Kind"},
                                       {"Year", "Y"},  {"Actors", "Cast"}, {"Studio", "S"}};

// Writes each entry as its name plus "+" when ticked or "-" when not. That way order and tick
// state compare as a single vector.
std::vector<std::string> Names(const TColOpts& opts) {
  std::vector<std::string> names;
  for (int i = 0; i < opts.Count(); ++i) names.push_back(opts.Item(i).Name + (opts.IsChecked(i) ? "+" : "-"));
  return names;
}

// The settings live in a temporary folder, so Load and ApplyControls work on a store of their own.
// Main records the refresh calls of every apply in the fixture.
class OptionsRulesTest : public ::testing::Test {
 protected:
  TTempFolder folder;
  TSettings settings{folder.path()};
  TRecordingMainWindow main;

  // The default skin list holds one empty name, which SkinCaption shows as the standard theme. The
  // theme list is empty unless a test passes one.
  TOptionsValues Load(std::vector<std::string> themes = {}, std::vector<std::string> skins = {""}) {
    return OptionsRules::Load(settings, kView, kSchema, std::move(themes), std::move(skins));
  }
};

}  // namespace

// Build takes Width and TextAlign from the stored column of the same name, here Name's 120 and 2,
// and the caption from the captions list. A field with no stored column, such as Actors, gets
// Width 50 and a white EvenBG. Only the four view columns are ticked.
TEST(ColOpts, BuildListsTheViewColumnsThenTheOtherFields) {
  TColSetts columns;
  TColSett wide;
  wide.Width = 120;
  wide.TextAlign = 2;
  columns.Add("NFilm", {});
  columns.Add("Name", wide);
  const TColOpts opts = TColOpts::Build(kView, kSchema, columns);
  EXPECT_EQ(Names(opts), (std::vector<std::string>{"NFilm+", "Name+", "Genre+", "Year+", "Actors-", "Studio-"}));
  EXPECT_EQ(opts.Item(1).Width, 120);
  EXPECT_EQ(opts.Item(1).TextAlign, 2);
  EXPECT_EQ(opts.Item(1).Caption, "Title");
  EXPECT_EQ(opts.Item(4).Width, 50);
  EXPECT_EQ(opts.Item(4).EvenBG, clWhite);
  EXPECT_EQ(opts.CheckedCount(), 4);
}

TEST(ColOpts, TicksRegroupAndMovesRespectTheTickedBlock) {
  const struct {
    const char* name;
    std::vector<std::pair<char, int>> steps;  // 'u' untick, 't' tick, 'U' up, 'D' down, 'A' all, 'N' none
    std::vector<std::string> after;
    int lastIndex;  // index returned by the last move, -1 when the last step is no move
  } cases[] = {
      {"untick the second of four", {{'u', 1}}, {"NFilm+", "Genre+", "Year+", "Name-", "Actors-", "Studio-"}, -1},
      {"tick a field below", {{'t', 5}}, {"NFilm+", "Name+", "Genre+", "Year+", "Studio+", "Actors-"}, -1},
      {"ticked above unticked cannot go down", {{'D', 3}}, {"NFilm+", "Name+", "Genre+", "Year+", "Actors-", "Studio-"}, 3},
      {"down swaps ticked neighbours", {{'D', 0}}, {"Name+", "NFilm+", "Genre+", "Year+", "Actors-", "Studio-"}, 1},
      {"first cannot go up", {{'U', 0}}, {"NFilm+", "Name+", "Genre+", "Year+", "Actors-", "Studio-"}, 0},
      {"unticked cannot go up", {{'U', 4}}, {"NFilm+", "Name+", "Genre+", "Year+", "Actors-", "Studio-"}, 4},
      {"up swaps", {{'U', 2}}, {"NFilm+", "Genre+", "Name+", "Year+", "Actors-", "Studio-"}, 1},
      {"all without regrouping", {{'u', 0}, {'A', 0}}, {"Name+", "Genre+", "Year+", "NFilm+", "Actors+", "Studio+"}, -1},
      {"none", {{'N', 0}}, {"NFilm-", "Name-", "Genre-", "Year-", "Actors-", "Studio-"}, -1},
  };
  // Rules traced by the cases: unticking moves an entry to just after the ticked block, and
  // ticking moves it to the end of that block. A move that would cross the block's edge or the
  // list's top returns the entry's own index; a swap returns the new index. CheckAll ticks without
  // regrouping, so NFilm stays where its untick put it.
  for (const auto& c : cases) {
    TColOpts opts = TColOpts::Build(kView, kSchema, {});
    int last = -1;
    for (const auto& [op, index] : c.steps) {
      // Last is reset on each step, so a case whose final step is no move reports -1.
      last = -1;
      switch (op) {
        case 'u': opts.SetChecked(index, false); break;
        case 't': opts.SetChecked(index, true); break;
        case 'U': last = opts.MoveUp(index); break;
        case 'D': last = opts.MoveDown(index); break;
        case 'A': opts.CheckAll(true); break;
        case 'N': opts.CheckAll(false); break;
      }
    }
    EXPECT_EQ(Names(opts), c.after) << c.name;
    EXPECT_EQ(last, c.lastIndex) << c.name;
  }
}

TEST(ColOpts, OddRowsAreShadedByThePercent) {
  const struct {
    int percent;
    TColor even, odd;
  } cases[] = {
      {15, 0x00C8C8C8, 0x00AAAAAA},  // 200 darkened by 15 % of itself: 170
      {-15, 0x00646464, 0x007B7B7B},  // 100 lightened by 15 % of 155: 123
      {0, 0x00123456, 0x00123456},
  };
  for (const auto& c : cases) {
    // OddColor must match ShadeColor, with mode 1 for a positive percent and mode 0 with the
    // absolute value otherwise. A percent of 0 therefore gives back the even colour, as the third
    // case expects.
    EXPECT_EQ(TColOpts::OddColor(c.even, c.percent), ShadeColor(c.percent > 0 ? 1 : 0, c.even, std::abs(c.percent)));
    TColOpts opts = TColOpts::Build({{"Name", "Title"}}, {}, {});
    opts.Item(0).EvenBG = c.even;
    // ToColumns writes the odd background from the entry's even one and the percent, and keeps the
    // even one as set.
    const TColSetts columns = opts.ToColumns(c.percent);
    ASSERT_EQ(columns.Count(), 1);
    EXPECT_EQ(columns.GetOddBG(0), c.odd) << c.percent;
    EXPECT_EQ(columns.GetEvenBG(0), c.even) << c.percent;
  }
}

TEST_F(OptionsRulesTest, ApplyingUnchangedValuesKeepsTheStore) {
  settings.Inet.ProxyPortNumber = 3128;
  // A password holding a double quote has to come back unchanged through Load, as the check on
  // ProxyPasswordText below shows.
  settings.Inet.SetProxyPassword("se\"cret");
  settings.Image.NewWidth = 640;
  settings.FilmCard.HighLightedItems = {"one", "two"};
  // The stored columns are first rewritten into the form Build and ToColumns produce. The equality
  // checks below then test whether an unchanged apply writes back what it loaded.
  settings.Main.Columns = TColOpts::Build(kView, kSchema, settings.Main.Columns).ToColumns(settings.Main.OddBGPercent);
  const TMainSettValues mainBefore = settings.Main;
  const TInetSettValues inetBefore = settings.Inet;
  const TImageSettValues imageBefore = settings.Image;
  const TFilmCardSettValues cardBefore = settings.FilmCard;
  // The copies taken here are compared below through the static_casts, which reduce each settings
  // section to its value part.
  const TRecordWindowSettValues recordBefore = settings.RecordWindow;

  TOptionsValues values = Load();
  EXPECT_EQ(values.ProxyPortText, "3128");
  EXPECT_EQ(values.ProxyPasswordText, "se\"cret");
  EXPECT_EQ(values.NewWidthText, "640");
  main.skinFileExists = false;  // skins are off, no file is looked for
  OptionsRules::ApplyControls(values, settings, main);
  EXPECT_EQ(static_cast<const TMainSettValues&>(settings.Main), mainBefore);
  EXPECT_EQ(static_cast<const TInetSettValues&>(settings.Inet), inetBefore);
  EXPECT_EQ(static_cast<const TImageSettValues&>(settings.Image), imageBefore);
  EXPECT_EQ(static_cast<const TFilmCardSettValues&>(settings.FilmCard), cardBefore);
  EXPECT_EQ(static_cast<const TRecordWindowSettValues&>(settings.RecordWindow), recordBefore);
}

// Every edit is made in the TOptionsValues copy and reaches its settings section only through
// ApplyControls.
TEST_F(OptionsRulesTest, EditedValuesReachTheirSections) {
  TOptionsValues values = Load();
  values.IsLoadDefaultDB = true;
  values.DefaultDBPath = "/films/home.kxb";
  values.Main.IsShowMainMenu = false;
  values.Main.OddBGPercent = 15;
  // Surrounding spaces are trimmed, so " 8080 " stores 8080. An empty width below stores 0.
  values.ProxyPortText = " 8080 ";
  values.ProxyPasswordText = "pa ss";
  values.NewWidthText = "";
  values.NewHeightText = "480";
  values.RecordWindow.DefMedium = "DVD";
  values.Backup.IsAutoCloseBackupWindow = true;
  values.WebSearch.IsCloseWindowOnApply = false;
  values.ExtSelection.IsCaseSencetiveExtSelectionList = true;
  values.ImageViewer.BackgroundColor = 0x00102030;
  values.Update.IsDisplayBetaVersions = true;
  values.HighlightLines = {"alpha"};
  values.MinicardBottom2 = 0x00ABCDEF;
  OptionsRules::ApplyControls(values, settings, main);

  EXPECT_TRUE(settings.IsLoadDefaultDB);
  EXPECT_EQ(settings.DefaultDBPath, "/films/home.kxb");
  EXPECT_FALSE(settings.Main.IsShowMainMenu);
  // The four columns are the ticked view columns. With OddBGPercent at 15, their white even rows
  // give odd rows of ShadeColor(1, white, 15).
  EXPECT_EQ(settings.Main.Columns.Count(), 4);
  EXPECT_EQ(settings.Main.Columns.GetOddBG(0), ShadeColor(1, clWhite, 15));
  EXPECT_EQ(settings.Inet.ProxyPortNumber, 8080);
  EXPECT_NE(settings.Inet.ProxyPassword, "pa ss");  // never kept plain
  // The password is stored through ScrambleText, and GetProxyPassword turns it back into the typed
  // text.
  EXPECT_EQ(settings.Inet.ProxyPassword, ScrambleText("pa ss"));
  EXPECT_EQ(settings.Inet.GetProxyPassword(), "pa ss");
  EXPECT_EQ(settings.Image.NewWidth, 0);
  EXPECT_EQ(settings.Image.NewHeight, 480);
  EXPECT_EQ(settings.RecordWindow.DefMedium, "DVD");
  EXPECT_TRUE(settings.Backup.IsAutoCloseBackupWindow);
  EXPECT_FALSE(settings.WebSearch.IsCloseWindowOnApply);
  EXPECT_TRUE(settings.ExtSelection.IsCaseSencetiveExtSelectionList);
  EXPECT_EQ(settings.ImageViewer.BackgroundColor, 0x00102030u);
  EXPECT_TRUE(settings.Update.IsDisplayBetaVersions);
  EXPECT_EQ(settings.FilmCard.HighLightedItems, std::vector<std::string>{"alpha"});
  EXPECT_EQ(settings.Main.Minicard.BottomPanelColor2, 0x00ABCDEFu);
}

// A blank port stores 0 and also writes "0" back into the copy, so the window can show the value
// that was stored.
TEST_F(OptionsRulesTest, BlankPortIsStoredAsZeroAndShownSo) {
  TOptionsValues values = Load();
  values.ProxyPortText = "   ";
  OptionsRules::ApplyControls(values, settings, main);
  EXPECT_EQ(settings.Inet.ProxyPortNumber, 0);
  EXPECT_EQ(values.ProxyPortText, "0");
}

// Unticking every column still leaves NFilm, the first one, stored and ticked again in the copy.
TEST_F(OptionsRulesTest, UntickingEveryColumnKeepsTheFirst) {
  TOptionsValues values = Load();
  values.Columns.CheckAll(false);
  OptionsRules::ApplyControls(values, settings, main);
  ASSERT_EQ(settings.Main.Columns.Count(), 1);
  EXPECT_EQ(settings.Main.Columns.Names(0), "NFilm");
  EXPECT_TRUE(values.Columns.IsChecked(0));
}

// ValidateInput returns an empty text when all three numbers are acceptable. Otherwise it returns
// a heading followed by one "\r\n"-separated line for each bad field, in the order port, width,
// height. Blanks and a leading space pass; "6.4", letters and a port too large to parse fail.
TEST_F(OptionsRulesTest, BadNumbersAreListedAndNothingIsApplied) {
  const struct {
    std::string port, width, height;
    std::vector<std::string_view> listed;
  } cases[] = {
      {"80", "640", "480", {}},
      {"", " 12", "", {}},
      {"80a", "640", "480", {"- Номер порта прокси сервера"_w}},
      {"1", "6.4", "x", {"- Новая ширина изображения"_w, "- Новая высота изображения"_w}},
      {"99999999999", "1", "1", {"- Номер порта прокси сервера"_w}},
  };
  for (const auto& c : cases) {
    TOptionsValues values = Load();
    values.ProxyPortText = c.port;
    values.NewWidthText = c.width;
    values.NewHeightText = c.height;
    // The menu flag is flipped so that any partial apply before the throw would show up in the
    // store.
    values.Main.IsShowMainMenu = !settings.Main.IsShowMainMenu;
    const std::string message = OptionsRules::ValidateInput(values);
    if (c.listed.empty()) {
      EXPECT_EQ(message, "") << c.port << c.width << c.height;
      continue;
    }
    std::string expected(std::string("Не верно введены следующие значения:"_w));
    for (auto line : c.listed) expected += "\r\n" + std::string(line);
    EXPECT_EQ(message, expected);
    const bool menuBefore = settings.Main.IsShowMainMenu;
    // On bad numbers ApplyControls throws before any section changes and before any refresh call
    // on the main window.
    EXPECT_THROW(OptionsRules::ApplyControls(values, settings, main), Exception);
    EXPECT_EQ(settings.Main.IsShowMainMenu, menuBefore);
    EXPECT_TRUE(main.calls.empty());
  }
}

// ApplyAndRefresh applies the values and then calls the main window's refresh methods once each,
// in this exact sequence.
TEST_F(OptionsRulesTest, ApplyRefreshesTheMainWindowInItsOrder) {
  settings.Main.SortFieldName = "Year";
  TOptionsValues values = Load();
  OptionsRules::ApplyAndRefresh(values, settings, main);
  EXPECT_EQ(main.calls, (std::vector<std::string>{"ApplySkin", "ApplyColumnSettings", "BuildGridHeader",
                                                  "RefreshDataSet", "SetSortField", "RefreshGrid", "UpdateControls",
                                                  "UpdateCaption", "RebuildFilterTree", "RebuildCategoryTree",
                                                  "ApplyInetSettings"}));
  // SetSortField receives the stored SortFieldName.
  EXPECT_EQ(main.sortField, "Year");
}

// With skins on, ApplySkin gets the name at SkinIndex in the skin list, or an empty name when the
// index is outside it. A false answer stores the name but turns skins off in both the store and
// the copy. The index itself is stored as given, even 7.
TEST_F(OptionsRulesTest, SkinChoiceFollowsTheMainToolbarsFile) {
  const struct {
    const char* name;
    bool use;
    int index;
    bool fileExists;
    std::string applied;
    bool stored;
  } cases[] = {
      {"skin with its file", true, 1, true, "Blue (Classic)", true},
      {"skin without MainToolbar.ini", true, 2, false, "Bare", false},
      {"skins off", false, 1, true, "", true},
      {"index outside the list", true, 7, true, "", true},
  };
  for (const auto& c : cases) {
    TRecordingMainWindow window;
    window.skinFileExists = c.fileExists;
    TOptionsValues values = Load({}, {"", "Blue (Classic)", "Bare"});
    values.Main.IsUseSkinsMainToolbar = c.use;
    values.SkinIndex = c.index;
    OptionsRules::ApplyControls(values, settings, window);
    EXPECT_EQ(window.skinsApplied, std::vector<std::string>{c.applied}) << c.name;
    EXPECT_EQ(settings.Main.MainToolBarFileName, c.applied) << c.name;
    EXPECT_EQ(settings.Main.IsUseSkinsMainToolbar, c.stored) << c.name;
    EXPECT_EQ(values.Main.IsUseSkinsMainToolbar, c.stored) << c.name;
    EXPECT_EQ(settings.Main.MainToolbarThemeIndex, c.index) << c.name;
  }
}

// Load selects the stored skin's position in the list. A name that is not in the list selects
// index 0.
TEST_F(OptionsRulesTest, LoadSelectsTheStoredSkinOrTheFirst) {
  settings.Main.MainToolBarFileName = "Bare";
  EXPECT_EQ(Load({}, {"", "Blue", "Bare"}).SkinIndex, 2);
  settings.Main.MainToolBarFileName = "Gone";
  EXPECT_EQ(Load({}, {"", "Blue"}).SkinIndex, 0);
}

// ListThemes lists only the subfolders that hold a FilmCard.html, so NoPage is left out.
TEST_F(OptionsRulesTest, ThemesAreUsedOnlyWhenThereIsOne) {
  WriteBytes(folder / "FilmCards" / "Dark" / "FilmCard.html", "<html>dark</html>");
  WriteBytes(folder / "FilmCards" / "Light" / "FilmCard.html", "<html>light</html>");
  WriteBytes(folder / "FilmCards" / "NoPage" / "Preview.jpg", "x");
  const std::vector<std::string> themes = OptionsRules::ListThemes(folder / "FilmCards");
  ASSERT_EQ(themes, (std::vector<std::string>{"Dark", "Light"}));

  // An unknown theme name picks the first theme and unticks the themes.
  settings.FilmCard.ThemeName = "Gone";
  // A ThemeName that is not in the theme list makes Load select index 0 and untick the themes in
  // the copy.
  settings.FilmCard.IsUseFilmCardThemes = true;
  TOptionsValues values = Load(themes);
  EXPECT_EQ(values.ThemeIndex, 0);
  EXPECT_FALSE(values.FilmCard.IsUseFilmCardThemes);

  values.FilmCard.IsUseFilmCardThemes = true;
  values.ThemeIndex = 1;
  // The apply stores the name at ThemeIndex and reads that theme's FilmCard.html into
  // ThemeTemplate.
  OptionsRules::ApplyControls(values, settings, main);
  EXPECT_TRUE(settings.FilmCard.IsUseFilmCardThemes);
  EXPECT_EQ(settings.FilmCard.ThemeName, "Light");
  EXPECT_NE(settings.FilmCard.ThemeTemplate.find("light"), std::string::npos);

  // Ticked with no theme folder at all: stored off.
  TOptionsValues none = Load({});
  none.FilmCard.IsUseFilmCardThemes = true;
  // Ticked with an empty theme list, the flag is stored off while ThemeName keeps the earlier
  // "Light".
  OptionsRules::ApplyControls(none, settings, main);
  EXPECT_FALSE(settings.FilmCard.IsUseFilmCardThemes);
  EXPECT_EQ(settings.FilmCard.ThemeName, "Light");
}

// CheckFieldCaption trims the entry and cuts it to 32 characters, so 40 x's become 32. It throws
// for a blank entry and for a field that cannot be renamed, such as Name; UserField and Group
// fields accept captions.
TEST(FieldTools, CaptionsMustBeRenamableAndNotBlank) {
  const std::string longCaption(40, 'x');
  const struct {
    std::string field, entry;
    bool refused;
    std::string caption;
  } cases[] = {
      {"UserField3", std::string(" Студия "_w), false, std::string("Студия"_w)},
      {"Group", longCaption, false, std::string(32, 'x')},
      {"UserField1", "   ", true, ""},
      {"UserField1", "", true, ""},
      {"Name", "Title", true, ""},
  };
  for (const auto& c : cases) {
    if (c.refused) {
      EXPECT_THROW(OptionsRules::CheckFieldCaption(c.field, c.entry), Exception) << c.field << "|" << c.entry;
    } else {
      EXPECT_EQ(OptionsRules::CheckFieldCaption(c.field, c.entry), c.caption) << c.field;
    }
  }
  // The refusal of a blank caption carries this exact message.
  try {
    OptionsRules::CheckFieldCaption("Group", " ");
    ADD_FAILURE() << "blank caption accepted";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Название поля не может быть пустым"_w);
  }
}

// A single "," or ";" gains a trailing space, and any other entry is kept with its spaces. An
// empty entry or one of only whitespace, a tab included, is refused.
TEST(FieldTools, SeparatorsAreNormalisedAndBlankOnesRefused) {
  const struct {
    std::string entry;
    bool refused;
    std::string separator;
  } cases[] = {{",", false, ", "}, {";", false, "; "}, {" / ", false, " / "}, {"|", false, "|"},
               {"", true, ""},     {"   ", true, ""},  {"\t", true, ""}};
  for (const auto& c : cases) {
    if (c.refused) {
      EXPECT_THROW(OptionsRules::CheckSeparator(c.entry), Exception) << "[" << c.entry << "]";
    } else {
      EXPECT_EQ(OptionsRules::CheckSeparator(c.entry), c.separator) << c.entry;
    }
  }
}

// CountCutBySeparatorChange counts the live records whose value would grow past the field's
// declared length of 12 once the old separator is replaced.
TEST(FieldTools, SeparatorChangeReplacesAndWarnsAboutCutValues) {
  TSDataBase db;
  AddFields(db, {{"Genre", "Genre", "string[12]"}, {"IsDescr", "D", "integer"}});
  const std::vector<std::string> genres{"a, b, c", "drama, war", "x", "gone, one"};
  for (const std::string& genre : genres) db.SetValue(db.AppendRecord(), "Genre", Variant(genre));
  db.DeleteRecord(3);

  // ", " -> " ;; " lengthens "a, b, c" (7 -> 11) and "drama, war" (10 -> 12): both fit in 12.
  // " ;;; " makes them 13 long; the deleted record, longer still, is not counted.
  EXPECT_EQ(OptionsRules::CountCutBySeparatorChange(db, "Genre", ", ", " ;; "), 0);
  EXPECT_EQ(OptionsRules::CountCutBySeparatorChange(db, "Genre", ", ", " ;;; "), 2);
  // "a, b, c" has 7 characters; replacing the 3-character ", b" with the 9-character "--------b"
  // gives 13, one over 12. "drama, war" does not contain ", b", so the count is 1.
  EXPECT_EQ(OptionsRules::CountCutBySeparatorChange(db, "Genre", ", b", "--------b"), 1);
  EXPECT_EQ(OptionsRules::CountCutBySeparatorChange(db, "Genre", ", ", "; "), 0);
  // An empty old text matches nothing. A field that is not text, as on the next line, never
  // counts.
  EXPECT_EQ(OptionsRules::CountCutBySeparatorChange(db, "Genre", "", "; ; ; ; ; ; ; "), 0);
  EXPECT_EQ(OptionsRules::CountCutBySeparatorChange(db, "IsDescr", ", ", "------"), 0);

  db.ReplaceText("Genre", ", ", "; ");
  EXPECT_EQ(db.GetValue(0, "Genre").AsString(), "a; b; c");
  EXPECT_EQ(db.GetValue(1, "Genre").AsString(), "drama; war");
  EXPECT_EQ(db.GetValue(2, "Genre").AsString(), "x");
  // An empty old text changes nothing.
  db.ReplaceText("Genre", "", "!");
  EXPECT_EQ(db.GetValue(0, "Genre").AsString(), "a; b; c");
  EXPECT_EQ(db.GetValue(2, "Genre").AsString(), "x");
}

// RefreshDescriptionFlags sets IsDescr to 1 when the description is not blank after trimming
// spaces and tabs, and to 0 otherwise. It skips deleted record 3 and counts only the values it
// changes: record 0 from 1 to 0 and record 1 from 0 to 1, giving 2.
TEST(FieldTools, DescriptionFlagsFollowTheDescriptions) {
  TSDataBase db;
  AddFields(db, {{"Name", "Name", "string[20]"}, {"IsDescr", "D", "integer"}});
  for (int i = 0; i < 4; ++i) db.AppendRecord();
  db.SetValue(0, "IsDescr", Variant(1));  // its description is gone
  db.SetValue(3, "IsDescr", Variant(0));
  db.DeleteRecord(3);
  const std::vector<std::string> descriptions{"", "  plot  ", " \t ", "deleted record"};
  const int changed =
      OptionsRules::RefreshDescriptionFlags(db, [&](int key) { return descriptions.at(static_cast<std::size_t>(key)); });
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(db.GetValue(0, "IsDescr").ToInteger(), 0);
  EXPECT_EQ(db.GetValue(1, "IsDescr").ToInteger(), 1);
  EXPECT_EQ(db.GetValue(2, "IsDescr").ToInteger(), 0);
  EXPECT_EQ(db.GetValue(3, "IsDescr").ToInteger(), 0);
}

TEST(PluginList, NoPluginIsShownAsCheckedForExportingAFunction) {
  const std::vector<std::string> info{"Kino", "1.5", "Ann", "kino.example", "Kino site", "kino.example", "RU",
                                      "Films and series"};
  const struct {
    bool exportsCertificate;
    std::string trust;
    bool unreliable;
  } cases[] = {{false, std::string("Ненадежный"_w), true}, {true, std::string("Не проверен"_w), false}};
  for (const auto& c : cases) {
    // The title joins info 0 and info 1 with " v.", and the author is wrapped as "(Автор: …)". The
    // trust text shows the unreliable wording when no certificate function is exported and the
    // unchecked wording when one is; neither form claims the plug-in is checked.
    const OptionsRules::TPluginLines lines =
        OptionsRules::PluginLines([&](int i) { return info.at(static_cast<std::size_t>(i)); }, c.exportsCertificate);
    EXPECT_EQ(lines.Title, "Kino v.1.5");
    EXPECT_EQ(lines.Author, std::string("(Автор: "_w) + "Ann)");
    EXPECT_EQ(lines.Display, "Kino site");
    EXPECT_EQ(lines.Site, "(kino.example)");
    EXPECT_EQ(lines.Language, "RU");
    EXPECT_EQ(lines.Description, "Films and series");
    EXPECT_EQ(lines.Trust, c.trust);
    EXPECT_EQ(lines.Unreliable, c.unreliable);
    EXPECT_EQ(lines.Trust.find("Проверен"_w), std::string::npos) << c.exportsCertificate;
  }
}

TEST_F(OptionsRulesTest, MinicardColoursAreEditedInTheCopyAndStoredOnApply) {
  TOptionsValues values = Load();
  ASSERT_GE(values.MinicardColors.size(), 2u);
  const std::string first = values.MinicardColors[0].first, second = values.MinicardColors[1].first;
  const TColor firstDefault = TMinicardSetts::DefaultFontColor(first);
  const TColor secondDefault = TMinicardSetts::DefaultFontColor(second);
  // Returns 0xFFFFFFFF when the field is missing, a value no case expects, so a missing entry
  // fails the checks.
  const auto colourOf = [&](const std::string& field) {
    for (const auto& [name, colour] : values.MinicardColors)
      if (name == field) return colour;
    return TColor(0xFFFFFFFF);
  };
  // The XORs guarantee both colours differ from their defaults, so the resets below are
  // observable.
  values.MinicardColors[0].second = firstDefault ^ 0x00FF00FF;
  values.MinicardColors[1].second = secondDefault ^ 0x0000FF00;
  values.MinicardBottom1 = 0x00112233;
  // Nothing reaches the store before the apply.
  EXPECT_EQ(settings.Main.Minicard.GetFontColor(first), firstDefault);

  // ResetMinicardColor restores only the named field's default and leaves the second edited colour
  // as it was.
  OptionsRules::ResetMinicardColor(values, first);
  EXPECT_EQ(colourOf(first), firstDefault);
  EXPECT_EQ(colourOf(second), secondDefault ^ 0x0000FF00);
  OptionsRules::ApplyControls(values, settings, main);
  EXPECT_EQ(settings.Main.Minicard.GetFontColor(second), secondDefault ^ 0x0000FF00);
  EXPECT_EQ(settings.Main.Minicard.BottomPanelColor1, 0x00112233u);

  // These resets act on the copy only. The bottom colours return to white and 0x00DFDFDF.
  OptionsRules::ResetAllMinicardColors(values);
  OptionsRules::ResetMinicardBottomColors(values);
  EXPECT_EQ(colourOf(second), secondDefault);
  EXPECT_EQ(values.MinicardBottom1, clWhite);
  EXPECT_EQ(values.MinicardBottom2, 0x00DFDFDFu);
}

// An option inside the column list selects that column's name. Both -1 and one past the last entry
// fall back to NFilm, which is written to the store and to the copy alike.
TEST_F(OptionsRulesTest, SameDiscFieldIsTheChosenColumnOrTheFilmNumber) {
  TOptionsValues values = Load();
  const int genre = values.Columns.IndexOf("Genre");
  ASSERT_GE(genre, 0);
  const struct {
    int option;
    std::string field;
  } cases[] = {{genre, "Genre"}, {-1, "NFilm"}, {values.Columns.Count(), "NFilm"}};
  for (const auto& c : cases) {
    OptionsRules::SetHighlightCommonDiscField(values, settings, c.option);
    EXPECT_EQ(settings.Main.HighlightCommonDiscFieldName, c.field) << c.option;
    EXPECT_EQ(values.Main.HighlightCommonDiscFieldName, c.field) << c.option;  // an apply keeps it
  }
}

// FieldCaptionOf takes the caption from the open catalogue when it holds the field, then from the
// default schema, and finally the bare name. Genre is not in db, so it gets the schema caption.
TEST(FieldCaptions, OpenCatalogueThenNewSchemaThenTheName) {
  EXPECT_EQ(OptionsRules::FieldCaptionOf(nullptr, "Group"), "Группа"_w);
  EXPECT_EQ(OptionsRules::FieldCaptionOf(nullptr, "NoSuchField"), "NoSuchField");
  TSDataBase db;
  ASSERT_TRUE(db.AddField("Group", "Полка"_w, 1, "string[250]"));
  EXPECT_EQ(OptionsRules::FieldCaptionOf(&db, "Group"), "Полка"_w);
  EXPECT_EQ(OptionsRules::FieldCaptionOf(&db, "Genre"), "Жанр"_w);
}

// SkinCaption first drops everything from the last dot, which removes "( Wide )" along with ".v2".
// A bracketed rest becomes a Note with one leading space, trimmed inside and closed when left
// open. An empty name shows as the standard theme.
TEST(SkinList, ShownNamesSplitTheBracketedNote) {
  const struct {
    std::string name, shown, note;
  } cases[] = {
      {"Blue (Classic)", "Blue", " (Classic)"},
      {"Blue.v2 ( Wide )", "Blue", ""},  // the part from the last dot is dropped first
      {"Plain", "Plain", ""},
      {"Green ( Large ) ", "Green", " (Large)"},
      {"Open (no close", "Open", " (no close)"},
      {"", std::string("Стандартная тема"_w), ""},
  };
  for (const auto& c : cases) {
    const TSkinCaption caption = SkinCaption(c.name);
    EXPECT_EQ(caption.Name, c.shown) << c.name;
    EXPECT_EQ(caption.Note, c.note) << c.name;
  }
}
