/*
 * Checks the window rules that need no widgets: the caption built from the catalogue path, which
 * actions each catalogue state enables, the information line, where the window is placed on the
 * screen and what is stored at exit, side panel widths and their folding, what Esc does, when an
 * automatic update check is due and the status bar figures. Each test calls the rule functions
 * directly with chosen inputs and compares the results. Many are tables walked in a loop, with the
 * case's name or input streamed into the failure message so a failing row can be told apart. Texts
 * that are compared with UTF-8 literals pass through U first.
 */
#include <gtest/gtest.h>

#include "CodePageU.h"
#include "MainWindowRulesU.h"
#include "QtBytes.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"

namespace {
// Converts a code-page string with codepage::ToUtf8, so it can be searched for the UTF-8 literals
// written in this file.
std::string U(const std::string& text) { return codepage::ToUtf8(text); }
}  // namespace

// An empty path gives the bare title; any other path follows it after three spaces, inside square
// brackets.
TEST(MainWindowRules, CaptionNamesTheCatalogueFile) {
  EXPECT_EQ(Utf8Of(MainCaption({})), "Kadrolix 2.5.722");
  EXPECT_EQ(Utf8Of(MainCaption("/home/u/films.kxb")), "Kadrolix 2.5.722   [/home/u/films.kxb]");
  // A Cyrillic path, or one with letters outside the code page, is shown as itself.
  EXPECT_EQ(Utf8Of(MainCaption("/дом/Фильмы.kxb")), "Kadrolix 2.5.722   [/дом/Фильмы.kxb]");
  EXPECT_EQ(Utf8Of(MainCaption("/tmp/Ärger/Demo.kxb")), "Kadrolix 2.5.722   [/tmp/Ärger/Demo.kxb]");
}

TEST(MainWindowRules, EnablingMatrix) {
  const TCatalogueState none{false, false}, open{true, false}, openLocked{true, true}, noneLocked{false, true};
  // Each row gives an action's name and whether it is enabled in each of the four states, in the
  // order none, open, open and locked, locked with none open. The rows fall into four groups:
  // enabled only while open and unlocked, while open either way, while unlocked either way, and
  // always.
  const struct {
    const char* name;
    bool none, open, openLocked, noneLocked;
  } cases[] = {
      {"actSaveDB", false, true, false, false},
      {"actRecAdd", false, true, false, false},
      {"actSetPasswordDB", false, true, false, false},
      {"actRecsGroupToDisk", false, true, false, false},
      {"actTableSort", false, true, true, false},
      {"actShowSearch", false, true, true, false},
      {"btnConfigSearch", false, true, true, false},
      {"actRecFindInCatTree", false, true, true, false},
      {"actLoadDB", true, true, false, false},
      {"miLoadRecentDB", true, true, false, false},
      {"actOptions", true, true, false, false},
      {"actCatClearFromRecords", true, true, false, false},
      {"actNewDB", true, true, true, true},  // the lock stays through a new catalogue
      {"actDBReadOnlyMode", true, true, true, true},
      {"actViewCatAndFilterPanel", true, true, true, true},
  };
  // ActionRule looks the rule up by name and IsEnabledBy applies it to a state; the name streamed
  // after each check tells which row failed.
  for (const auto& c : cases) {
    const TActionRule rule = ActionRule(c.name);
    EXPECT_EQ(IsEnabledBy(rule, none), c.none) << c.name;
    EXPECT_EQ(IsEnabledBy(rule, open), c.open) << c.name;
    EXPECT_EQ(IsEnabledBy(rule, openLocked), c.openLocked) << c.name;
    EXPECT_EQ(IsEnabledBy(rule, noneLocked), c.noneLocked) << c.name;
  }
}

// Only the exact DemoDatabase folder directly below the program folder gets the demo line: a
// different letter case, a subfolder, an unrelated folder or no folder at all give none.
TEST(MainWindowRules, InformationLineForTheDemoFolderOnly) {
  const std::filesystem::path program = "/opt/kadrolix/";
  const auto demo = InformationText("/opt/kadrolix/DemoDatabase/", program);
  ASSERT_TRUE(demo.has_value());
  EXPECT_NE(U(*demo).find("демонстрационная база"), std::string::npos);
  EXPECT_FALSE(InformationText("/opt/kadrolix/demodatabase/", program));  // exact comparison
  EXPECT_FALSE(InformationText("/opt/kadrolix/DemoDatabase/sub/", program));
  EXPECT_FALSE(InformationText("/home/u/", program));
  EXPECT_FALSE(InformationText({}, program));
  // A test build says so whatever is open.
  for (const char* build : {"722-Beta", "722 ALPHA"}) {
    const auto test = InformationText({}, program, build);
    ASSERT_TRUE(test.has_value()) << build;
    EXPECT_NE(U(*test).find("для тестирования"), std::string::npos);
  }
}

TEST(MainWindowRules, PlacementKeepsTheWindowOnTheScreen) {
  const TScreenSize screen{1920, 1080};
  TMainSettValues main;
  main.Width = 900;
  main.Height = 700;

  // A maximized window stays maximized, whatever the stored place.
  main.IsMaximized = true;
  EXPECT_TRUE(PlaceMainWindow(main, screen).maximized);

  main.IsMaximized = false;
  // Left is off the screen at -50, but with IsSaveWindowPosition unset the window is centred at
  // its stored size and the setting is not corrected.
  main.Left = -50;
  TWindowPlacement placement = PlaceMainWindow(main, screen);
  EXPECT_TRUE(placement.centred);  // without IsSaveWindowPosition the stored place is not used
  EXPECT_EQ(placement.width, 900);
  EXPECT_EQ(placement.height, 700);
  EXPECT_EQ(main.Left, -50);

  main.IsSaveWindowPosition = true;
  // A stored coordinate that is negative or beyond the screen's extent becomes 0; one equal to the
  // extent is kept. For example, {1921, 1080} gives left 0, since 1921 > 1920, and keeps top 1080,
  // which equals the height.
  const struct {
    int left, top, placedLeft, placedTop;
  } cases[] = {{-50, 10, 0, 10}, {1921, 1080, 0, 1080}, {1920, 1081, 1920, 0}, {100, -1, 100, 0}};
  for (const auto& c : cases) {
    main.Left = c.left;
    main.Top = c.top;
    placement = PlaceMainWindow(main, screen);
    EXPECT_FALSE(placement.centred);
    EXPECT_EQ(placement.left, c.placedLeft) << c.left;
    EXPECT_EQ(placement.top, c.placedTop) << c.top;
    EXPECT_EQ(main.Left, c.placedLeft);  // the correction is kept in the settings
    EXPECT_EQ(main.Top, c.placedTop);
  }
}

TEST(MainWindowRules, PlacementStoredAtExit) {
  const TScreenSize screen{1920, 1080};
  TMainSettValues main;
  main.Width = 800;
  // Maximized at exit: the flag is stored, while the given 1900-pixel width is not.
  StoreWindowPlacement(main, true, 5, 5, 1900, 1000, screen);
  EXPECT_TRUE(main.IsMaximized);
  EXPECT_EQ(main.Width, 800);  // a maximized window keeps the normal size

  // Not maximized: the size is stored, and without IsSaveWindowPosition the place is reset to 0,0
  // rather than stored.
  StoreWindowPlacement(main, false, -20, 30, 1000, 700, screen);
  EXPECT_FALSE(main.IsMaximized);
  EXPECT_EQ(main.Width, 1000);
  EXPECT_EQ(main.Height, 700);
  EXPECT_EQ(main.Left, 0);  // not kept without IsSaveWindowPosition
  EXPECT_EQ(main.Top, 0);

  main.IsSaveWindowPosition = true;
  // With the setting on, the place goes through the same correction as at start: -20 becomes 0 and
  // 30 is kept; 2000 and 1200 lie beyond 1920 by 1080, so both become 0.
  StoreWindowPlacement(main, false, -20, 30, 1000, 700, screen);
  EXPECT_EQ(main.Left, 0);
  EXPECT_EQ(main.Top, 30);
  StoreWindowPlacement(main, false, 2000, 1200, 1000, 700, screen);
  EXPECT_EQ(main.Left, 0);
  EXPECT_EQ(main.Top, 0);
}

TEST(MainWindowRules, SidePanelWidths) {
  double ratio = 0.05;
  // 0.05 of 1000 is 50, below the 100-pixel minimum, so the panel opens at 100 and the share is
  // raised to 100 / 1000 = 0.1.
  EXPECT_EQ(OpenedPanelWidth(1000, ratio), 100);
  EXPECT_DOUBLE_EQ(ratio, 0.1);
  ratio = 0.3;
  EXPECT_EQ(OpenedPanelWidth(1000, ratio), 300);
  EXPECT_DOUBLE_EQ(ratio, 0.3);
  ratio = 0.5;
  EXPECT_EQ(OpenedPanelWidth(0, ratio), 100);  // a form without width: no division by zero
  EXPECT_DOUBLE_EQ(ratio, 0.0);

  // 847 * 0.2 = 169.4, cut to 169; a folded panel is the separator width plus one, here 10 + 1 =
  // 11.
  EXPECT_EQ(PanelWidth(847, 0.2, true, 10), 169);
  EXPECT_EQ(PanelWidth(847, 0.2, false, 10), 11);
  // With a separator of 10, a width of 20 counts as folded and 21 as shown.
  EXPECT_FALSE(IsPanelShown(20, 10));
  EXPECT_TRUE(IsPanelShown(21, 10));
  EXPECT_DOUBLE_EQ(WidthRatio(250, 1000), 0.25);
  EXPECT_DOUBLE_EQ(WidthRatio(250, 0), 0.0);

  // Folding: a panel held at its minimum by its bars keeps its share; one the user widened or narrowed
  // to another width stores that width's share.
  const struct {
    int panel, minimum;
    double ratio, stored;
  } folds[] = {{112, 112, 0.1, 0.1}, {112, 112, 0.05, 0.05}, {112, 112, 0.3, 0.112},
               {250, 112, 0.1, 0.25}, {100, 11, 0.1, 0.1}, {140, 11, 0.1, 0.14}};
  // A panel at its minimum keeps its share while that share would not make it wider: 0.1 * 1000 =
  // 100 and 0.05 * 1000 = 50 are kept, but 0.3 * 1000 = 300 exceeds 112, so 112 / 1000 = 0.112 is
  // stored. A panel away from its minimum stores its own width, as 250 / 1000 = 0.25.
  for (const auto& f : folds)
    EXPECT_DOUBLE_EQ(FoldedPanelRatio(f.panel, f.minimum, 1000, f.ratio), f.stored)
        << f.panel << " " << f.minimum << " " << f.ratio;
}

TEST(MainWindowRules, EscKey) {
  const struct {
    bool hint, closeSearch, searchShown;
    int index;
    TEscAction action;
  } cases[] = {
      {true, true, true, 1, TEscAction::HideHint},
      {false, true, true, 1, TEscAction::CloseSearch},
      {false, true, false, 1, TEscAction::CloseWindow},
      {false, false, true, 1, TEscAction::CloseWindow},
      {false, false, true, 2, TEscAction::Minimize},
      {false, false, false, 0, TEscAction::None},
      {false, false, false, 3, TEscAction::None},
      {false, false, false, -1, TEscAction::None},
  };
  // The hint is hidden first; the search closes only when that option is set and the search is
  // shown; otherwise index 1 closes the window, 2 minimizes it, and 0 or any other index does
  // nothing.
  for (const auto& c : cases)
    EXPECT_EQ(EscAction(c.hint, c.closeSearch, c.searchShown, c.index), c.action) << c.index << c.searchShown;
}

TEST(MainWindowRules, AutomaticUpdateCheckAtMostOnceOnEveryOtherDay) {
  TScopedScriptedServices services;  // today: 14.12.2026, an even day
  TTempFolder folder;
  TIniFile ini(folder / "Config.ini");
  TUpdateSett update(ini);
  update.LastUpdateDate = "13.12.2026";
  update.IsAutoCheckUpdates = true;
  update.AutoCheckMode = 0;
  // With mode 0 and a check made the day before, a check is due today.
  EXPECT_TRUE(IsAutoUpdateCheckDue(update, "14.12.2026"));
  update.AutoCheckMode = 1;
  // Mode 1 is not due on this day even though the last check was the day before.
  EXPECT_FALSE(IsAutoUpdateCheckDue(update, "14.12.2026"));
  update.AutoCheckMode = 0;
  // A check already made today is never due again the same day.
  update.LastUpdateDate = "14.12.2026";
  EXPECT_FALSE(IsAutoUpdateCheckDue(update, "14.12.2026"));
  // With automatic checks off, nothing is due even with no record of a last check.
  update.LastUpdateDate = "";
  update.IsAutoCheckUpdates = false;
  EXPECT_FALSE(IsAutoUpdateCheckDue(update, "14.12.2026"));
}

TEST(MainWindowRules, StatusBarTexts) {
  // Equal counts show one number and otherwise "shown / total"; each text ends in a space.
  EXPECT_EQ(RecordCountText(12, 12), "12 ");
  EXPECT_EQ(RecordCountText(3, 12), "3 / 12 ");
  EXPECT_EQ(RecordCountText(0, 0), "0 ");
  // Without the selection only the total size is shown; with it both are shown; a zero total
  // leaves an extra space; 95 is shown as 1 hour 35 minutes.
  EXPECT_EQ(U(SizeStatusText(false, 0, 700)), "700 МБ ");
  EXPECT_EQ(U(SizeStatusText(true, 0, 700)), "0 МБ / 700 МБ ");
  EXPECT_EQ(U(SizeStatusText(false, 0, 0)), "0 МБ  ");
  EXPECT_EQ(U(TimeStatusText(95)), "01 ч. 35 м. ");
}
