// The options window over a real main window: the hidden proxy password, the remembered page, the refused
// numbers, and toolbar skins put on the main window's bars.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QListWidget>
#include <QToolBar>
#include <QToolButton>
#include <cmath>
#include <deque>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DefaultSchemaU.h"
#include "ErrorsU.h"
#include "EventLoop.h"
#include "RecordFolderU.h"
#include "SDataBaseU.h"
#include "ServicesU.h"
#include "OpenCatalogueU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "SkinToolButtonU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "ToolbarSkinsU.h"
#include "fmMainU.h"
#include "fmOptionsU.h"
#include "OptionsRefreshU.h"

namespace {

// Every refresh hook of TOptionsMainWindow is overridden to do nothing, except that
// ApplyColumnSettings counts its calls. An apply can then run without a real main window behind
// it, and a test can still tell whether the apply got as far as the refresh step.
class TSilentRefresh : public TOptionsMainWindow {
 public:
  // The number of ApplyColumnSettings calls. BadPortIsRefusedWithItsMessage expects 0 after a
  // refused apply and 1 after the accepted one.
  int applies = 0;
  // Returns false and changes no bar, whatever skin name it is given.
  bool ApplySkin(const std::string&) override { return false; }
  void ApplyColumnSettings() override { ++applies; }
  void BuildGridHeader() override {}
  void RefreshDataSet() override {}
  void SetSortField(const std::string&) override {}
  void RefreshGrid() override {}
  void UpdateControls() override {}
  void UpdateCaption() override {}
  void RebuildFilterTree() override {}
  void RebuildCategoryTree() override {}
  void ApplyInetSettings() override {}
};

// The skin "Wide" in the program folder Folder: a 48x40 image for the options button and its MainToolbar.ini.
void MakeWideSkin(const std::filesystem::path& folder, const std::string& mainToolbarIni) {
  // The image is filled so the PNG holds visible pixels. Its 48x40 size is what the skin tests
  // measure against: for example, the options button's height is expected to come out at 50, which
  // is 10 more than the image's 40.
  QImage big(48, 40, QImage::Format_ARGB32);
  big.fill(Qt::red);
  // The skin folder has to exist before the image and the ini file can be written into it.
  std::filesystem::create_directories(folder / "Skins" / "Wide");
  ASSERT_TRUE(big.save(codepage::PathToQString(folder / "Skins" / "Wide" / "opt.png"), "PNG"));
  WriteBytes(folder / "Skins" / "Wide" / "MainToolbar.ini", mainToolbarIni);
}

// Each test gets a fresh temporary folder, which SetUp makes the program folder, so skins, themes
// and Config.ini are read from there. TearDown sets the program folder back to an empty path. The
// scripted services record every message shown, and they answer input and message prompts from the
// queues the tests fill in.
class OptionsWindow : public ::testing::Test {
 protected:
  // SetUp runs after the members are built, so the temporary folder already exists when it becomes
  // the program folder.
  void SetUp() override { SetProgramFolder(folder.path()); }
  void TearDown() override { SetProgramFolder({}); }

  // Finds a line edit by the text it currently shows and returns the first match, or nullptr if
  // none matches. The tests give their settings distinct values (3128, 4321, 777, 555) so that the
  // match lands on one edit.
  QLineEdit* EditShowing(TfmOptions& options, const std::string& text) {
    for (QLineEdit* edit : options.findChildren<QLineEdit*>())
      if (codepage::FromQString(edit->text()) == text) return edit;
    return nullptr;
  }

  // Declared first, so it is built before the services and the refresh hooks and destroyed after
  // them.
  TTempFolder folder;
  TScopedScriptedServices services;
  TSilentRefresh refresh;
};

// Whether the layouts have placed the bars as ExpectButtonsWhole and ExpectTreePanelShare check them: every
// shown button within its bar (and a tree bar's within the tree panel), the main toolbar within its panel,
// the tree panel at its share or wider. Layouts settle through posted events, later on a loaded machine.
bool LaidOut(const TfmMain& window, bool widened) {
  // Polled by WaitFor, so it returns false at the first misplaced button instead of asserting. It
  // checks the same conditions ExpectButtonsWhole and ExpectTreePanelShare assert later.
  for (const QToolBar* bar : {window.tbMainToolbar, window.tbCategories, window.tbFilters})
    for (const TSkinToolButton* button : bar->findChildren<TSkinToolButton*>(Qt::FindDirectChildrenOnly)) {
      // Hidden buttons are skipped, because their geometry is not kept inside the bar.
      if (!button->isVisible()) continue;
      // The buttons are direct children of the bar, so their geometry is already in the bar's
      // coordinates and can be compared with bar->rect(), which starts at 0,0.
      if (!bar->rect().contains(button->geometry())) return false;
      // A tree bar's button is mapped into pnlTree's coordinates. This catches a bar that fits its
      // own buttons but sticks out of the tree panel.
      if (bar != window.tbMainToolbar &&
          !window.pnlTree->rect().contains(QRect(button->mapTo(window.pnlTree, QPoint()), button->size())))
        return false;
    }
  // The bar's rectangle in the panel's coordinates: its top-left corner mapped into
  // pnlMainToolbar, with the bar's own size.
  const QRect barInPanel(window.tbMainToolbar->mapTo(window.pnlMainToolbar, QPoint()), window.tbMainToolbar->size());
  // The tree panel's share is the window width times the stored ratio, rounded to the nearest
  // integer. For example, a 1000-pixel window with a ratio of 0.25 gives 250, and a 1001-pixel
  // window gives lround(250.25) = 250. ExpectTreePanelShare uses the same formula, so the wait and
  // the check agree.
  const int share = static_cast<int>(std::lround(window.width() * Settings->Main.pnlTreeWidthRation));
  return window.pnlMainToolbar->rect().contains(barInPanel) &&
         (widened ? window.pnlTree->width() > share : window.pnlTree->width() == share);
}

}  // namespace

// The password is stored scrambled in the settings. The options window must show it in plain text
// behind a password echo mode, and scramble it again when it is applied.
TEST_F(OptionsWindow, ProxyPasswordIsTypedHiddenAndStoredScrambled) {
  TfmMain window;
  // EditShowing looks for the plain text "hunter2", so this only passes if the window shows the
  // unscrambled password.
  Settings->Inet.SetProxyPassword("hunter2");
  Settings->Inet.ProxyPortNumber = 3128;
  {
    // The inner scope destroys the options window before the settings are checked, so the checks
    // see what the apply left behind.
    TfmOptions options(&window, refresh);
    QLineEdit* password = EditShowing(options, "hunter2");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    password->setText("new pass");
    ASSERT_TRUE(options.btnApplyClick());
  }
  // The stored field is compared with ScrambleText of the new text, and the getter must turn it
  // back into the plain text.
  EXPECT_EQ(Settings->Inet.ProxyPassword, ScrambleText("new pass"));
  EXPECT_EQ(Settings->Inet.GetProxyPassword(), "new pass");
  // No message shown during the apply may contain the new password.
  for (const auto& message : services->messages) EXPECT_EQ(message.text.find("new pass"), std::string::npos);
}

// An unparsable port makes the apply fail with a single message naming the field, and the setting,
// the refresh and the edit stay as they were. An empty port is then accepted as 0, and 0 is
// written back into the edit.
TEST_F(OptionsWindow, BadPortIsRefusedWithItsMessage) {
  TfmMain window;
  Settings->Inet.ProxyPortNumber = 3128;
  TfmOptions options(&window, refresh);
  QLineEdit* port = EditShowing(options, "3128");
  ASSERT_NE(port, nullptr);
  port->setText("31a");
  EXPECT_FALSE(options.btnApplyClick());
  // Exactly one message is shown, and it must contain the line for the proxy port field.
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_NE(services->messages[0].text.find("- Номер порта прокси сервера"_w), std::string::npos);
  EXPECT_EQ(Settings->Inet.ProxyPortNumber, 3128);
  // The refused apply never reached the refresh hooks.
  EXPECT_EQ(refresh.applies, 0);
  port->setText("");
  EXPECT_TRUE(options.btnApplyClick());
  // An empty edit is stored as port 0, not refused.
  EXPECT_EQ(Settings->Inet.ProxyPortNumber, 0);
  EXPECT_EQ(port->text(), "0");
  // The accepted apply called the column refresh once.
  EXPECT_EQ(refresh.applies, 1);
}

// The first window opens on page 0 of 13. After page 5 is chosen and that window is closed, a
// second window over the same main window opens on page 5.
TEST_F(OptionsWindow, LastPageOfTheRunIsShownAgain) {
  TfmMain window;
  {
    TfmOptions options(&window, refresh);
    EXPECT_EQ(options.lbNavigation->count(), 13);
    EXPECT_EQ(options.lbNavigation->currentRow(), 0);
    // The row is changed and the window is then destroyed at the end of the scope, without any
    // apply.
    options.lbNavigation->setCurrentRow(5);
  }
  TfmOptions again(&window, refresh);
  EXPECT_EQ(again.lbNavigation->currentRow(), 5);
}

// Applying the Wide skin must resize the options button, the main toolbar's panel and the category
// bar. Applying NoMain must fail quietly and put the default sizes back.
TEST_F(OptionsWindow, SkinsSizeTheMainWindowsBars) {
  MakeWideSkin(folder.path(), "[btnOptions]\nImage=opt.png\nWidth=80\nImageLayout=3\n");
  // This file sets only the first category button's width to 30; the other category buttons keep
  // their defaults.
  WriteBytes(folder / "Skins" / "Wide" / "CategoriesBar.ini", "[btnCategoryAdd]\nWidth=30\n");
  // NoMain has only an empty FiltersBar.ini and no MainToolbar.ini, so the second ApplySkin call
  // below is expected to fail.
  WriteBytes(folder / "Skins" / "NoMain" / "FiltersBar.ini", "");
  TfmMain window;
  ASSERT_TRUE(window.ToolbarSkins);
  EXPECT_TRUE(window.ToolbarSkins->ApplySkin("Wide"));
  const auto buttons = window.tbMainToolbar->findChildren<TSkinToolButton*>();
  ASSERT_EQ(buttons.size(), 15);  // every action button of the bar, the save button and the other button
  const TSkinToolButton* options = nullptr;
  // The options button is found by its action rather than by its position among the children.
  for (const TSkinToolButton* button : buttons)
    if (button->defaultAction() == window.Action("actOptions")) options = button;
  ASSERT_NE(options, nullptr);
  // Width=80 from the skin gives 90, and the 40-pixel image gives a height of 50. The category
  // button below goes the same way, from 30 to 40, so the tests expect 10 pixels on top of what
  // the skin sets.
  EXPECT_EQ(options->width(), 90);
  EXPECT_EQ(options->height(), 50);
  EXPECT_EQ(options->Layout(), TGlyphLayout::Below);
  // The panel is expected to be 6 pixels taller than the 50-pixel options button.
  EXPECT_EQ(window.pnlMainToolbar->height(), 56);
  // The category bar is as wide as its buttons: the first one 30 + 10, the others as their default images.
  const TSkinnableBar& categories = window.ToolbarSkins->CategoriesBar();
  EXPECT_EQ(categories.Button(0).ButtonWidth(), 40);
  EXPECT_EQ(window.tbCategories->width(),
            40 + categories.Button(1).ButtonWidth() + categories.Button(2).ButtonWidth());
  // A skin without the main toolbar's file: the default look, and the caller stores skins off.
  EXPECT_FALSE(window.ToolbarSkins->ApplySkin("NoMain"));
  // After the failed skin, the options button takes the width of entry 13 of the main bar's
  // default skin, which is narrower than the Wide skin's 90.
  EXPECT_EQ(options->width(), window.ToolbarSkins->MainBar().Button(13).ButtonWidth());
  EXPECT_LT(options->width(), 90);
  // Even the failed skin shows no message. Reporting the failure and switching skins off is left
  // to the caller.
  EXPECT_TRUE(services->messages.empty());
}

// Two OK rounds in a row: after each one, the tree bars keep three whole buttons of at least 24x24
// and the search buttons keep their size. The second round compares the search button's width with
// the first round's.
TEST_F(OptionsWindow, OkKeepsTheTreeBarsAndTheSearchButtonsWhole) {
  TfmMain window;
  window.resize(1000, 700);
  window.show();
  // The hooks MakeOptionsMainWindow builds over this window are used here instead of the fixture's
  // do-nothing TSilentRefresh, because the checks look at the real bars.
  const auto refresh = MakeOptionsMainWindow(window);
  // -1 means no width has been recorded yet. Round 0 records the width, and round 1 must match it.
  int searchWidth = -1;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      TfmOptions options(&window, *refresh);
      ASSERT_TRUE(options.btnApplyClick());
    }
    // Layouts settle through posted events, so the checks wait until LaidOut holds instead of
    // reading the geometry at once.
    WaitFor([&] { return LaidOut(window, false); });
    for (QToolBar* bar : {window.tbCategories, window.tbFilters}) {
      EXPECT_TRUE(bar->isVisible());
      int buttonsWidth = 0;
      const auto buttons = bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
      int shown = 0;
      for (const QToolButton* button : buttons) {
        // Only visible buttons bound to an action are counted as the bar's buttons.
        if (!button->defaultAction() || !button->isVisible()) continue;
        ++shown;
        EXPECT_GE(button->width(), 24);
        EXPECT_GE(button->height(), 24);
        EXPECT_TRUE(bar->rect().contains(button->geometry())) << button->defaultAction()->objectName().toStdString();
        buttonsWidth += button->width();
      }
      EXPECT_EQ(shown, 3);
      // The bar must be at least as wide as the widths of its visible buttons added together.
      EXPECT_GE(bar->width(), buttonsWidth);
      EXPECT_GE(bar->height(), 24);
    }
    // The "..." button shows its caption whole, and the search button does not grow with every apply.
    EXPECT_GE(window.btnConfigSearch->width(), window.btnConfigSearch->sizeHint().width());
    EXPECT_GE(window.btnConfigSearch->height(), 20);
    // The button must be at least as wide as its caption's advance in the button's own font, so
    // the text is not clipped.
    EXPECT_GE(window.btnShowSearch->width(), window.btnShowSearch->fontMetrics().horizontalAdvance(window.btnShowSearch->text()));
    if (searchWidth >= 0) {
      EXPECT_EQ(window.btnShowSearch->width(), searchWidth);
    }
    searchWidth = window.btnShowSearch->width();
  }
  window.close();
}

namespace {

// What a skin makes of the main toolbar: the panel's and the bar's heights, then every button shown on
// the bar from left to right, then the search button.
std::vector<QSize> ToolbarSizes(const TfmMain& window) {
  // The first two entries carry only heights, with the width set to 0: the panel's height, then
  // the toolbar's. Comparing two such vectors with == then also catches a change in the height of
  // either bar.
  std::vector<QSize> sizes{QSize(0, window.pnlMainToolbar->height()), QSize(0, window.tbMainToolbar->height())};
  auto buttons = window.tbMainToolbar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
  // Hidden buttons are dropped, so only what a skin actually shows is compared.
  buttons.removeIf([](const QToolButton* button) { return !button->isVisible(); });
  // findChildren does not return buttons in screen order, so they are sorted by x. That makes two
  // windows' vectors line up button by button.
  std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  for (const QToolButton* button : buttons) sizes.push_back(button->size());
  sizes.push_back(window.btnShowSearch->size());
  return sizes;
}

// The skin Name that comes with the program, copied into the program folder Folder.
void CopyShippedSkin(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::create_directories(folder / "Skins" / name);
  // Copies the skin from the source tree's resources folder, found from the
  // KADROLIX_TEST_SOURCE_DIR build macro. The copy is recursive, so the skin's images and ini
  // files all come along.
  std::filesystem::copy(std::filesystem::path(KADROLIX_TEST_SOURCE_DIR) / ".." / "resources" / "Skins" / name,
                        folder / "Skins" / name, std::filesystem::copy_options::recursive);
}

// Formats a rectangle for failure messages as "WxH at X,Y". For example, QRect(5, 6, 30, 20) gives
// "30x20 at 5,6".
std::string Shown(const QRect& r) {
  return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + "," +
         std::to_string(r.y());
}

// Every shown button of the three bars holds its picture and its caption's text, its bar holds it and
// the main toolbar's panel holds that bar, a tree bar's button lies in the tree panel beside its strip;
// every caption the skin gives the main toolbar is on a button.
void ExpectButtonsWhole(const TfmMain& window) {
  // Each of the three bars must have at least three visible skin buttons, and each of those must
  // hold its glyph, and its caption if it has one, inside its own rectangle.
  for (const QToolBar* bar : {window.tbMainToolbar, window.tbCategories, window.tbFilters}) {
    int shown = 0;
    for (const TSkinToolButton* button : bar->findChildren<TSkinToolButton*>(Qt::FindDirectChildrenOnly)) {
      if (!button->isVisible()) continue;
      ++shown;
      // The bar's object name and the caption label each failure message, so a failure says which
      // button went wrong.
      const std::string name = bar->objectName().toStdString() + " " + codepage::FromQString(button->Caption());
      EXPECT_TRUE(bar->rect().contains(button->geometry()))
          << name << ": " << Shown(button->geometry()) << " in " << Shown(bar->rect());
      if (bar != window.tbMainToolbar) {
        const QRect inPanel(button->mapTo(window.pnlTree, QPoint()), button->size());
        // A tree bar's button must lie inside the tree panel and must not overlap the separator
        // strip next to it.
        EXPECT_TRUE(window.pnlTree->rect().contains(inPanel) &&
                    !inPanel.intersects(window.pnlTreeSeparator->geometry()))
            << name << ": " << Shown(inPanel) << " in " << Shown(window.pnlTree->rect()) << " beside "
            << Shown(window.pnlTreeSeparator->geometry());
      }
      QRect glyph, text;
      // PartRects fills in where the button draws its picture and its text, in the button's
      // coordinates.
      button->PartRects(glyph, text);
      // The glyph is drawn at the full icon size, never squeezed.
      EXPECT_EQ(glyph.size(), button->iconSize()) << name;
      EXPECT_TRUE(button->rect().contains(glyph)) << name << ": " << Shown(glyph) << " in " << Shown(button->rect());
      // A captionless button only has its glyph checked.
      if (button->Caption().isEmpty()) continue;
      // The text rectangle must be exactly the single-line size of the caption in the button's
      // font, so the caption is neither cut nor padded.
      EXPECT_EQ(text.size(), button->fontMetrics().size(Qt::TextSingleLine, button->Caption())) << name;
      EXPECT_TRUE(button->rect().contains(text)) << name << ": " << Shown(text) << " in " << Shown(button->rect());
      // The text must not overlap the glyph, whatever layout the skin chose.
      EXPECT_FALSE(text.intersects(glyph)) << name;
    }
    EXPECT_GE(shown, 3) << bar->objectName().toStdString();
  }
  const QRect barInPanel(window.tbMainToolbar->mapTo(window.pnlMainToolbar, QPoint()), window.tbMainToolbar->size());
  EXPECT_TRUE(window.pnlMainToolbar->rect().contains(barInPanel))
      << Shown(barInPanel) << " in " << Shown(window.pnlMainToolbar->rect());
  // The number of non-empty captions in the skin's main-bar entries has to equal the number of
  // captioned buttons. This shows that every caption the skin defines reached a button.
  const TSkinnableBar& skin = window.ToolbarSkins->MainBar();
  int captions = 0, captioned = 0;
  for (int i = 0; i < skin.Count(); ++i) captions += skin.Button(i).Text.empty() ? 0 : 1;
  // This search includes nested children and hidden buttons, so it counts every caption given out
  // and not only the ones visible.
  for (const TSkinToolButton* button : window.tbMainToolbar->findChildren<TSkinToolButton*>())
    captioned += button->Caption().isEmpty() ? 0 : 1;
  EXPECT_EQ(captioned, captions);
}

// The tree panel keeps its share of the window's width, or is wider where its bars need more room.
void ExpectTreePanelShare(const TfmMain& window, bool widened) {
  // Same formula as in LaidOut, so the wait before this check ends on the same number this check
  // expects.
  const int share = static_cast<int>(std::lround(window.width() * Settings->Main.pnlTreeWidthRation));
  if (widened) {
    EXPECT_GT(window.pnlTree->width(), share);
  } else {
    EXPECT_EQ(window.pnlTree->width(), share);
  }
}

}  // namespace

// For each pair, the start skin and the skin chosen in the options, two windows are compared. One
// is started with the chosen skin directly. The other is started with the start skin and then
// switched through the options window. After the apply, its bars must have the same sizes as the
// first window's.
TEST_F(OptionsWindow, ApplyGivesTheToolbarTheSizesOfItsSkin) {
  // Here the Wide skin has no ImageLayout line, unlike in SkinsSizeTheMainWindowsBars.
  MakeWideSkin(folder.path(), "[btnOptions]\nImage=opt.png\nWidth=80\n");
  CopyShippedSkin(folder.path(), "Captions");
  // Writes the Config.ini that the next TfmMain starts from. An empty name writes an empty file,
  // so the window starts without skins.
  const auto configure = [&](const std::string& skin) {
    WriteBytes(folder / "Config.ini",
               skin.empty() ? std::string() : "[Main]\nIsUseSkinsMainToolbar=1\nMainToolBarFileName=" + skin + "\n");
  };
  // Size: the window's, or none for the size it is placed at by default. Waits for the layouts with the
  // skin's bars (the checks below say what is wrong if they never come).
  const auto shown = [](TfmMain& window, QSize size, bool widened) {
    // An invalid QSize skips the resize and leaves the window at the size it gets by default.
    if (size.isValid()) window.resize(size);
    window.show();
    WaitFor([&] { return LaidOut(window, widened); });
  };
  const QSize big(1000, 700);
  // The cases cover no skin, Wide and Captions at both ends at 1000x700. Four of them are repeated
  // at the default size to catch layouts that only go wrong there.
  const struct {
    std::string atStart, chosen;
    QSize size;
  } cases[] = {{"", "", big},         {"Wide", "Wide", big},         {"", "Wide", big},
               {"Wide", "", big},     {"", "Captions", big},         {"Captions", "Captions", big},
               {"Captions", "", big}, {"Wide", "Captions", big},     {"", "", {}},
               {"", "Captions", {}},  {"Captions", "Captions", {}}, {"Captions", "", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.atStart + " -> " + c.chosen + (c.size.isValid() ? "" : ", default size"));
    // The sizes from a window that started with the chosen skin. The switched window must end up
    // matching them exactly.
    std::vector<QSize> fresh;
    {
      // Config.ini is written before the window is built, because the window reads its skin when
      // it starts.
      configure(c.chosen);
      TfmMain window;
      shown(window, c.size, c.chosen == "Captions");
      fresh = ToolbarSizes(window);
      ExpectButtonsWhole(window);
      ExpectTreePanelShare(window, c.chosen == "Captions");
    }
    // The second window starts from the start skin, and its sizes before the apply are kept so
    // they can be compared in cases where the skin does not change.
    configure(c.atStart);
    TfmMain window;
    shown(window, c.size, c.atStart == "Captions");
    const std::vector<QSize> before = ToolbarSizes(window);
    ExpectButtonsWhole(window);
    ExpectTreePanelShare(window, c.atStart == "Captions");
    const auto refresh = MakeOptionsMainWindow(window);
    {
      TfmOptions options(&window, *refresh);
      QCheckBox* use = nullptr;
      // The skin check box is found by its caption; no other identifier for it is used here.
      for (QCheckBox* box : options.findChildren<QCheckBox*>())
        if (box->text() == codepage::ToQString("Использовать шкурки панели инструментов"_w)) use = box;
      ASSERT_NE(use, nullptr);
      // The box is ticked exactly when a skin is chosen. An empty name stands for switching skins
      // off.
      use->setChecked(!c.chosen.empty());
      if (!c.chosen.empty()) {
        QComboBox* skins = nullptr;
        // The combo box is taken to be the one listing the chosen skin's name. If several list it,
        // the last one found is used.
        for (QComboBox* box : options.findChildren<QComboBox*>())
          if (box->findText(QString::fromStdString(c.chosen)) >= 0) skins = box;
        ASSERT_NE(skins, nullptr);
        skins->setCurrentIndex(skins->findText(QString::fromStdString(c.chosen)));
      }
      ASSERT_TRUE(options.btnApplyClick());
      ASSERT_TRUE(options.btnApplyClick());  // a second apply changes nothing either
    }
    // The bars' new sizes reach the layouts around them.
    WaitFor([&] { return ToolbarSizes(window) == fresh && LaidOut(window, c.chosen == "Captions"); });
    // If the wait above ran out of time, these checks report which size or placement differs.
    const std::vector<QSize> after = ToolbarSizes(window);
    EXPECT_EQ(after, fresh);
    ExpectButtonsWhole(window);
    ExpectTreePanelShare(window, c.chosen == "Captions");
    // When the skin stays the same, the apply must not move anything at all.
    if (c.atStart == c.chosen) {
      EXPECT_EQ(after, before);
    }
    // The stored flag follows the tick box.
    EXPECT_EQ(Settings->Main.IsUseSkinsMainToolbar, !c.chosen.empty());
    window.close();
  }
  // None of the twelve cases may show a message.
  EXPECT_TRUE(services->messages.empty());
}

namespace {

// The blank columns left and right of a button's caption: where the button drawn with its text differs
// from the button drawn without it.
std::pair<int, int> CaptionMargins(QToolButton& button) {
  // The button is drawn twice, with its text and without it, and the text is put back afterwards.
  // Every pixel that differs between the two images belongs to the caption.
  const QString text = button.text();
  const QImage withText = button.grab().toImage();
  button.setText(QString());
  const QImage without = button.grab().toImage();
  button.setText(text);
  // -1 stays in first if no column differs. In that case the pair's left value is -1 and its right
  // value is the full width, which the caller's ASSERT_GE catches.
  int first = -1, last = -1;
  for (int x = 0; x < withText.width(); ++x)
    for (int y = 0; y < withText.height(); ++y)
      if (withText.pixel(x, y) != without.pixel(x, y)) {
        if (first < 0) first = x;
        last = x;
        // One differing pixel is enough to mark a column, so the loop moves on to the next column.
        // last ends up as the rightmost differing column.
        break;
      }
  // For example, on a 100-pixel-wide button whose text covers columns 30 to 69, this gives {30,
  // 30}: 100 - 1 - 69 = 30 on the right.
  return {first, withText.width() - 1 - last};
}

}  // namespace

TEST_F(OptionsWindow, SearchCaptionIsCentredAtStartAndAfterEachApply) {
  TfmMain window;
  window.resize(1000, 700);
  window.show();
  const auto refresh = MakeOptionsMainWindow(window);
  // applies == 0 checks the button as the window first lays it out. Rounds 1 and 2 each go through
  // one more apply.
  for (int applies = 0; applies < 3; ++applies) {
    if (applies > 0) {
      TfmOptions options(&window, *refresh);
      ASSERT_TRUE(options.btnApplyClick());
    }
    WaitFor([&] { return LaidOut(window, false); });
    const auto [left, right] = CaptionMargins(*window.btnShowSearch);
    ASSERT_GE(left, 0) << applies;
    // The two margins may differ by one pixel, which allows for an odd pixel of free space left
    // over when the caption is centred.
    EXPECT_LE(std::abs(left - right), 1) << applies << ": " << left << " left, " << right << " right";
  }
  window.close();
}

namespace {

// A window over a catalogue of three records in the temporary folder; the second one is deleted.
class OptionsWithCatalogue : public OptionsWindow {
 protected:
  // The base SetUp runs first, so the program folder is set before the main window is built over
  // it.
  void SetUp() override {
    OptionsWindow::SetUp();
    window = std::make_unique<TfmMain>();
    auto db = std::make_unique<TSDataBase>();
    AddDefaultFields(*db, folder / "Films.kxb");
    // The commas inside these genres are what the separator tests rewrite. After the deletion, the
    // records in use are 0 and 2.
    const std::vector<std::string> genres{"drama, war", "comedy", "a, b"};
    // AppendRecord returns the new record's index, which SetValue writes into.
    for (const std::string& genre : genres) db->SetValue(db->AppendRecord(), "Genre", Variant(genre));
    // Record 1 is deleted, so the code under test has to skip it: its folder is never created, and
    // its values are never rewritten.
    db->DeleteRecord(1);
    dir = db->GetFileDir();
    // The catalogue becomes the main database. Its folder is kept in dir for RecordFolderPath.
    MainDataBase() = std::move(db);
    // The flag is cleared after the setup writes, so tests see only the changes they make
    // themselves.
    DataBaseModified() = false;
  }
  void TearDown() override {
    // The catalogue is released before the window, and the base TearDown runs last, so the program
    // folder is cleared only once nothing uses it.
    MainDataBase().reset();
    DataBaseModified() = false;
    window.reset();
    OptionsWindow::TearDown();
  }

  std::unique_ptr<TfmMain> window;
  std::filesystem::path dir;
};

}  // namespace

TEST_F(OptionsWithCatalogue, ThumbnailRebuildDisablesTheWindowAndMarksTheCatalogue) {
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(Qt::green);
  // The folder is created on each pass, which does no harm once it exists, and two JPEGs go into
  // record 0's folder. Record 2 gets no pictures.
  for (const char* name : {"000.jpg", "001.jpg"}) {
    std::filesystem::create_directories(RecordFolderPath(dir, 0));
    ASSERT_TRUE(picture.save(codepage::PathToQString(RecordFolderPath(dir, 0) / name), "JPEG"));
  }
  TfmOptions options(window.get(), refresh);
  // The rebuild runs while the window stays disabled. It is finished when IsRebuildingThumbnails
  // turns false, which WaitFor polls.
  options.BitBtn4Click();
  EXPECT_FALSE(options.isEnabled());
  ASSERT_TRUE(WaitFor([&] { return !options.IsRebuildingThumbnails(); }));
  EXPECT_TRUE(options.isEnabled());
  EXPECT_TRUE(DataBaseModified());
  // Record 0 counts its two pictures, and record 2, which has no folder, counts 0.
  EXPECT_EQ(MainDataBase()->GetValue(0, "ImageCount").ToInteger(), 2);
  EXPECT_EQ(MainDataBase()->GetValue(2, "ImageCount").ToInteger(), 0);
  EXPECT_TRUE(std::filesystem::exists(RecordFolderPath(dir, 0) / "Thumbnails" / "000.jpg"));
  EXPECT_FALSE(std::filesystem::exists(RecordFolderPath(dir, 1)));  // the deleted record is left alone
  EXPECT_EQ(codepage::FromQString(options.lblUpdateThumbnails->text()), "Обновлено!"_w);
}

// A rebuild that fails names the path in its label as it is spelt, letters the code page lacks included.
TEST_F(OptionsWithCatalogue, AFailedThumbnailRebuildShowsThePathAsItIsSpelt) {
  // A folder name with letters from two scripts that the code page may not hold. The failure label
  // must still spell it exactly.
  const std::filesystem::path spelt = folder / "Кино 日本";
  auto db = std::make_unique<TSDataBase>();
  AddDefaultFields(*db, spelt / "Films.kxb");
  db->AppendRecord();
  // This catalogue replaces the fixture's, so RecordFolderPath is built from spelt below.
  MainDataBase() = std::move(db);
  // A file where the record's folder belongs: the rebuild stops there.
  WriteBytes(RecordFolderPath(spelt, 0), "not a folder");
  TfmOptions options(window.get(), refresh);
  options.BitBtn4Click();
  ASSERT_TRUE(WaitFor([&] { return !options.IsRebuildingThumbnails(); }));
  // The label holds the fixed message followed by the record folder's path, exactly as
  // RecordFolderPath gives it.
  EXPECT_EQ(options.lblUpdateThumbnails->text().toStdString(),
            "Не удалось создать директорию " + RecordFolderPath(spelt, 0).string());
}

// A blank name throws and leaves the catalogue unmodified. A padded name is trimmed and shows up
// both in the field's caption and in the options' column list.
TEST_F(OptionsWithCatalogue, RenamingAFieldChangesItsCaptionEverywhere) {
  TfmOptions options(window.get(), refresh);
  ASSERT_TRUE(options.SelectDbField("UserField3"));
  // The scripted input prompt answers with these texts in order.
  services->inputAnswers = {"   "};
  EXPECT_THROW(options.btnSetFieldTextClick(), Exception);
  EXPECT_FALSE(DataBaseModified());
  services->inputAnswers = {std::string(" Студия "_w)};
  options.btnSetFieldTextClick();
  EXPECT_EQ(MainDataBase()->FieldInfoByName("UserField3").GetCaption(), "Студия"_w);
  EXPECT_TRUE(DataBaseModified());
  // The options window keeps its own copy of the columns, so its caption must be renamed as well.
  const int option = options.Values().Columns.IndexOf("UserField3");
  ASSERT_GE(option, 0);
  EXPECT_EQ(options.Values().Columns.Item(option).Caption, "Студия"_w);
}

// Each case changes Genre's separator from ", " to ";" and answers the question about replacing it
// in the records. The cases show that ";" is stored as "; ".
TEST_F(OptionsWithCatalogue, SeparatorChangeAsksAndReplacesInEveryRecord) {
  const struct {
    const char* name;
    std::deque<int> answers;
    std::string stored;     // the separator afterwards
    std::string firstGenre;  // record 0 afterwards
    bool modified;
  } cases[] = {
      {"yes replaces", {IDYES}, "; ", "drama; war", true},
      {"no only stores", {IDNO}, "; ", "drama, war", false},
      {"cancel changes nothing", {IDCANCEL}, ", ", "drama, war", false},
  };
  for (const auto& c : cases) {
    // Each case starts from the same record, separator and flag, so earlier cases do not leak into
    // later ones.
    MainDataBase()->SetValue(0, "Genre", Variant(std::string("drama, war")));
    Settings->RecordWindow.Separators.SetSeparator("Genre", ", ");
    DataBaseModified() = false;
    TfmOptions options(window.get(), refresh);
    ASSERT_TRUE(options.SelectDbField("Genre")) << c.name;
    services->inputAnswers = {";"};
    services->messageAnswers = c.answers;
    options.btnSetFieldSeparatorClick();
    EXPECT_EQ(Settings->RecordWindow.Separators.GetSeparator("Genre"), c.stored) << c.name;
    EXPECT_EQ(MainDataBase()->GetValue(0, "Genre").AsString(), c.firstGenre) << c.name;
    EXPECT_EQ(DataBaseModified(), c.modified) << c.name;
  }
  // A blank separator is refused and nothing changes.
  TfmOptions options(window.get(), refresh);
  ASSERT_TRUE(options.SelectDbField("Genre"));
  services->inputAnswers = {"  "};
  // A whitespace-only separator is refused with an exception, and neither the setting nor the
  // record changes.
  EXPECT_THROW(options.btnSetFieldSeparatorClick(), Exception);
  EXPECT_EQ(Settings->RecordWindow.Separators.GetSeparator("Genre"), ", ");
  EXPECT_EQ(MainDataBase()->GetValue(0, "Genre").AsString(), "drama, war");
}

TEST_F(OptionsWithCatalogue, SeparatorThatWouldCutValuesIsWarnedAboutFirst) {
  // Record 0 fills Genre (255) but for two characters; a separator three longer would cut it.
  std::string full(250, 'x');
  full += ", y";
  // 250 x's plus ", y" is 253 characters. With " /// ", which is 3 longer, the value would become
  // 256, one more than Genre's 255.
  MainDataBase()->SetValue(0, "Genre", Variant(full));
  const struct {
    const char* name;
    // The first answer is to the replacement question, and the second to the warning about cutting
    // values.
    std::deque<int> answers;  // the question, then the warning
    bool replaced;
  } cases[] = {{"warning declined", {IDYES, IDNO}, false}, {"warning accepted", {IDYES, IDYES}, true}};
  for (const auto& c : cases) {
    MainDataBase()->SetValue(0, "Genre", Variant(full));
    Settings->RecordWindow.Separators.SetSeparator("Genre", ", ");
    DataBaseModified() = false;
    // The messages are cleared per case so the count below holds only this case's question and
    // warning.
    services->messages.clear();
    TfmOptions options(window.get(), refresh);
    ASSERT_TRUE(options.SelectDbField("Genre"));
    services->inputAnswers = {" /// "};
    services->messageAnswers = c.answers;
    options.btnSetFieldSeparatorClick();
    ASSERT_EQ(services->messages.size(), 2u) << c.name;
    // The warning counts the records that would be cut: here only record 0.
    EXPECT_NE(services->messages[1].text.find(std::string("записях: 1"_w)), std::string::npos) << c.name;
    // A declined warning leaves both the value and the separator as they were; an accepted one
    // changes both.
    EXPECT_EQ(MainDataBase()->GetValue(0, "Genre").AsString() != full, c.replaced) << c.name;
    EXPECT_EQ(DataBaseModified(), c.replaced) << c.name;
    EXPECT_EQ(Settings->RecordWindow.Separators.GetSeparator("Genre"), c.replaced ? " /// " : ", ") << c.name;
  }
}

// The settings are given before the options window is built, so its controls start from them. Each
// tick then shows, hides, enables or disables its dependent controls right away, with no apply in
// between.
TEST_F(OptionsWindow, DependentControlsFollowTheirTicks) {
  TfmMain window;
  Settings->Inet.IsUseProxy = false;
  Settings->Main.IsUseCatFilter = true;
  Settings->Image.IsResize = true;
  Settings->Image.IsResizeByWidth = true;
  Settings->Inet.ProxyPortNumber = 4321;
  Settings->Image.NewWidth = 777;
  Settings->Image.NewHeight = 555;
  TfmOptions options(&window, refresh);
  // A check box or radio button of the window by its caption.
  const auto button = [&](std::string_view caption) -> QAbstractButton* {
    for (QAbstractButton* b : options.findChildren<QAbstractButton*>())
      if (codepage::FromQString(b->text()) == caption) return b;
    return nullptr;
  };
  QAbstractButton* proxy = button("Использовать прокси"_w);
  QAbstractButton* catFilter = button("Фильтровать по категории"_w);
  QAbstractButton* children = button("Учитывать вложенные категории"_w);
  QAbstractButton* byWidth = button("По ширине"_w);
  QAbstractButton* byHeight = button("По высоте"_w);
  ASSERT_TRUE(proxy && catFilter && children && byWidth && byHeight);
  QLineEdit* port = EditShowing(options, "4321");
  QLineEdit* newWidth = EditShowing(options, "777");
  QLineEdit* newHeight = EditShowing(options, "555");
  ASSERT_TRUE(port && newWidth && newHeight);

  // With the proxy off, the port edit starts hidden.
  EXPECT_TRUE(port->isHidden());
  proxy->setChecked(true);
  EXPECT_FALSE(port->isHidden());
  EXPECT_TRUE(children->isEnabled());
  // Unticking the category filter disables the nested-categories option.
  catFilter->setChecked(false);
  EXPECT_FALSE(children->isEnabled());
  EXPECT_FALSE(newWidth->isHidden());
  EXPECT_TRUE(newHeight->isHidden());
  // Choosing by height hides the width edit, shows the height edit, and writes the choice into
  // Values() at once.
  byHeight->setChecked(true);
  EXPECT_TRUE(newWidth->isHidden());
  EXPECT_FALSE(newHeight->isHidden());
  EXPECT_FALSE(options.Values().Image.IsResizeByWidth);
}

// The refresh sets every record's IsDescr flag from whether its description file exists, in either
// direction.
TEST_F(OptionsWithCatalogue, DescriptionFlagsFollowTheDescriptionFiles) {
  TSDataBase& db = *MainDataBase();
  // Record 0 claims a description that has no file, so the refresh must clear its flag.
  db.SetValue(0, "IsDescr", Variant(1));  // its description file is gone
  db.SetValue(2, "IsDescr", Variant(0));
  // Record 2 is given a description while its flag says it has none, so the refresh must set its
  // flag.
  SetDescriptionOf(db, "A story.", 2, PendingDescriptions());
  TfmOptions options(window.get(), refresh);
  options.btnRefreshIsDescrForAllRecordsClick();
  EXPECT_EQ(db.GetValue(0, "IsDescr").ToInteger(), 0);
  EXPECT_EQ(db.GetValue(2, "IsDescr").ToInteger(), 1);
  EXPECT_TRUE(DataBaseModified());
}

// Dark has a readable preview, Plain has none, and Broken's Preview.jpg is not an image. Only Dark
// may put a picture into the preview.
TEST_F(OptionsWindow, ThemePreviewShowsOnlyAReadablePicture) {
  QImage preview(64, 48, QImage::Format_RGB32);
  preview.fill(Qt::blue);
  WriteBytes(folder / "FilmCards" / "Dark" / "FilmCard.html", "<html></html>");
  ASSERT_TRUE(preview.save(codepage::PathToQString(folder / "FilmCards" / "Dark" / "Preview.jpg"), "JPEG"));
  WriteBytes(folder / "FilmCards" / "Plain" / "FilmCard.html", "<html></html>");
  WriteBytes(folder / "FilmCards" / "Broken" / "FilmCard.html", "<html></html>");
  WriteBytes(folder / "FilmCards" / "Broken" / "Preview.jpg", "not a picture");
  TfmMain window;
  Settings->FilmCard.ThemeName = "Dark";
  TfmOptions options(&window, refresh);
  // The themes come out in name order, which puts Dark at row 1.
  ASSERT_EQ(options.Values().Themes, (std::vector<std::string>{"Broken", "Dark", "Plain"}));
  QListWidget* themes = nullptr;
  for (QListWidget* list : options.findChildren<QListWidget*>())
    if (list->count() == 3 && list->item(1)->text() == "Dark") themes = list;
  ASSERT_NE(themes, nullptr);
  const struct {
    int row;
    bool picture;
  } cases[] = {{1, true}, {2, false}, {0, false}, {1, true}};
  for (const auto& c : cases) {
    themes->setCurrentRow(c.row);
    EXPECT_EQ(options.Values().ThemeIndex, c.row);
    EXPECT_EQ(!options.imgFilmCard->pixmap().isNull(), c.picture) << c.row;
  }
}

// A stored skin that exists is applied at start, and the flag stays on. A missing one turns the
// flag off and leaves the default look.
TEST_F(OptionsWindow, StoredSkinIsAppliedAtStartOrSwitchedOff) {
  CopyShippedSkin(folder.path(), "Captions");
  const struct {
    const char* skin;
    bool on;
  } cases[] = {{"Captions", true}, {"Missing", false}};
  for (const auto& c : cases) {
    WriteBytes(folder / "Config.ini", std::string("[Main]\nIsUseSkinsMainToolbar=1\nMainToolBarFileName=") + c.skin + "\n");
    TfmMain window;
    EXPECT_EQ(Settings->Main.IsUseSkinsMainToolbar, c.on) << c.skin;
    const auto buttons = window.tbMainToolbar->findChildren<TSkinToolButton*>();
    // A missing skin still gets the skin buttons, with the default look: no captions, glyphs left.
    EXPECT_EQ(buttons.size(), 15) << c.skin;
    for (const TSkinToolButton* button : buttons) {
      // Only the applied skin gives the buttons captions. With it the glyphs sit above the
      // captions, and without it they sit on the left.
      EXPECT_EQ(button->Caption().isEmpty(), !c.on) << c.skin;
      EXPECT_EQ(button->Layout(), c.on ? TGlyphLayout::Above : TGlyphLayout::Left) << c.skin;
    }
    EXPECT_TRUE(services->messages.empty()) << c.skin;
  }
}

namespace {

// Clicks a colour button and answers its colour dialog with colour.
void PickColour(QPushButton* button, const QColor& colour) {
  // The answer is queued on a zero-delay timer before the click, because click() blocks inside the
  // dialog's modal loop. The timer fires inside that loop while the dialog is the active modal
  // widget.
  ASSERT_NE(button, nullptr);
  QTimer::singleShot(0, [colour] {
    auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    // A failing ASSERT here only leaves the lambda. The test goes on with the dialog still open.
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(colour);
    dialog->accept();
  });
  button->click();
}

template <class T>
T* Named(TfmOptions& options, const char* name) {
  // Looks a widget up by object name. A failed lookup is recorded but still returns nullptr, so
  // callers check before using it.
  T* widget = options.findChild<T*>(name);
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

}  // namespace

// Alignment and colours are edited per column, and the chosen row decides which column's option
// takes them. The same-disc field is stored as soon as its button is clicked.
TEST_F(OptionsWithCatalogue, ColumnLookAndSameDiscFieldFollowTheChosenColumn) {
  // Stored as 0 before the window opens. The spin box is set to 15 later, so the preview's change
  // comes from the edit.
  Settings->Main.OddBGPercent = 0;
  TfmOptions options(window.get(), refresh);
  auto* fields = Named<QListWidget>(options, "chlbFields");
  auto* align = Named<QComboBox>(options, "cbTextAlign");
  auto* odd = Named<QSpinBox>(options, "udOddBGColor");
  ASSERT_TRUE(fields && align && odd);
  const int genre = options.Values().Columns.IndexOf("Genre");
  const int name = options.Values().Columns.IndexOf("Name");
  ASSERT_TRUE(genre >= 0 && name >= 0);

  // Alignment and colours go into the chosen column's option, and the others keep theirs.
  fields->setCurrentRow(genre);
  align->setCurrentIndex(2);
  PickColour(Named<QPushButton>(options, "cpEvenRowBG"), QColor(200, 100, 50));
  PickColour(Named<QPushButton>(options, "cpTextColor"), QColor(0, 0, 255));
  EXPECT_EQ(options.Values().Columns.Item(genre).TextAlign, 2);
  EXPECT_EQ(options.Values().Columns.Item(genre).EvenBG, QColorToColor(QColor(200, 100, 50)));
  EXPECT_EQ(options.Values().Columns.Item(genre).TextColor, QColorToColor(QColor(0, 0, 255)));
  fields->setCurrentRow(name);
  // Choosing another column loads that column's own alignment into the combo box.
  EXPECT_EQ(align->currentIndex(), options.Values().Columns.Item(name).TextAlign);
  EXPECT_NE(options.Values().Columns.Item(name).EvenBG, QColorToColor(QColor(200, 100, 50)));

  // The odd-row preview: the even colour darkened by the percent.
  fields->setCurrentRow(genre);
  odd->setValue(15);
  EXPECT_EQ(options.lblOddRowBGPercent->text(), "15%");
  EXPECT_EQ(options.pnlOddRowBG->palette().color(QPalette::Window),
            ColorToQColor(TColOpts::OddColor(QColorToColor(QColor(200, 100, 50)), 15)));
  // 15% darker than (200, 100, 50) gives 200 × 0.85 = 170, 100 × 0.85 = 85 and 50 × 0.85 = 42.5.
  // The last one is expected to come out as 42.
  EXPECT_EQ(options.pnlOddRowBG->palette().color(QPalette::Window), QColor(170, 85, 42));

  // The same-disc field takes the chosen column at once and keeps it through an apply.
  EXPECT_EQ(codepage::FromQString(options.btnHighlightCommonDiskFieldName->text()),
            std::string("Установить выбранное (Жанр)"_w));
  options.btnHighlightCommonDiskFieldName->click();
  // The click writes the setting at once, before any apply.
  EXPECT_EQ(Settings->Main.HighlightCommonDiscFieldName, "Genre");
  EXPECT_EQ(codepage::FromQString(options.lblHighlightCommonDiskFieldName->text()), "Жанр"_w);
  ASSERT_TRUE(options.btnApplyClick());
  EXPECT_EQ(Settings->Main.HighlightCommonDiscFieldName, "Genre");
}

// A picked colour lives only in the window's values until an apply. The restore button puts the
// field's default back.
TEST_F(OptionsWithCatalogue, MinicardColoursChangeInTheWindowUntilApplied) {
  TfmOptions options(window.get(), refresh);
  auto* fields = Named<QListWidget>(options, "lbMinicardFields");
  ASSERT_TRUE(fields && fields->count() >= 2);
  // The field key of the list's second row.
  const std::string second = options.Values().MinicardColors[1].first;
  const TColor stored = Settings->Main.Minicard.GetFontColor(second);
  // The list shows the catalogue's captions.
  EXPECT_EQ(codepage::FromQString(fields->item(1)->text()), MainDataBase()->FieldInfoByName(second).GetCaption());
  fields->setCurrentRow(1);
  const QColor picked(1, 2, 3);
  PickColour(Named<QPushButton>(options, "cpMinicardField"), picked);
  EXPECT_EQ(options.Values().MinicardColors[1].second, QColorToColor(picked));
  // Picking a colour has not touched the stored settings.
  EXPECT_EQ(Settings->Main.Minicard.GetFontColor(second), stored);
  Named<QPushButton>(options, "btnRestoreMinicardFieldColor")->click();
  // Restore gives the field's default colour, not the colour stored before.
  EXPECT_EQ(options.Values().MinicardColors[1].second, TMinicardSetts::DefaultFontColor(second));
  PickColour(Named<QPushButton>(options, "cpMinicardField"), picked);
  ASSERT_TRUE(options.btnApplyClick());
  EXPECT_EQ(Settings->Main.Minicard.GetFontColor(second), QColorToColor(picked));
}

// The field colour's picker opens on the colour of the field the list shows chosen: the first one as the page
// opens, then the one clicked.
TEST_F(OptionsWithCatalogue, MinicardColourPickerOpensOnTheChosenFieldsColour) {
  // NFilm is row 0 and Name is row 2. Each is given its own colour so the picker shows which field
  // it opened on.
  Settings->Main.Minicard.SetFontColor("NFilm", QColorToColor(QColor(10, 20, 30)));
  Settings->Main.Minicard.SetFontColor("Name", QColorToColor(QColor(200, 100, 50)));
  TfmOptions options(window.get(), refresh);
  auto* fields = Named<QListWidget>(options, "lbMinicardFields");
  auto* button = Named<QPushButton>(options, "cpMinicardField");
  ASSERT_TRUE(fields && button && fields->count() >= 3);
  ASSERT_EQ(options.Values().MinicardColors[0].first, "NFilm");
  ASSERT_EQ(options.Values().MinicardColors[2].first, "Name");
  // Queues a reject and reports the colour the dialog opened with. If no dialog appears, the
  // result is an invalid QColor.
  const auto opensOn = [&] {
    QColor shown;
    QTimer::singleShot(0, [&shown] {
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      shown = dialog->currentColor();
      dialog->reject();
    });
    button->click();
    return shown;
  };
  // The window is shown and exposed so that the mouse click below reaches the list's viewport.
  options.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
  EXPECT_EQ(fields->currentRow(), 0);
  EXPECT_EQ(opensOn(), QColor(10, 20, 30));
  const QRect third = fields->visualItemRect(fields->item(2));
  // A real click on the third row's centre, so the row is chosen the way a user chooses it.
  QTest::mouseClick(fields->viewport(), Qt::LeftButton, {}, third.center());
  EXPECT_EQ(fields->currentRow(), 2);
  EXPECT_EQ(opensOn(), QColor(200, 100, 50));
  EXPECT_EQ(options.Values().MinicardColors[2].second, QColorToColor(QColor(200, 100, 50)));  // a cancel keeps it
}

// The window's labels take the catalogue's field captions, and they follow a rename made from
// within the window. The path and highlight pages then write their values on apply.
TEST_F(OptionsWithCatalogue, PagesShowTheCataloguesCaptionsAndPath) {
  // Renamed before the window opens, so the panel check box already shows the new caption.
  MainDataBase()->Field(MainDataBase()->FieldIndex("UserField2")).SetCaption("Студия"_w);
  Settings->IsLoadDefaultDB = false;
  Settings->FilmCard.HighLightedItems = {"first"};
  TfmOptions options(window.get(), refresh);
  // The second entry of chbShowPanelUserField carries UserField2's caption.
  EXPECT_EQ(codepage::FromQString(options.chbShowPanelUserField[1]->text()), "Показывать панель \"Студия\""_w);
  // The default group's label follows a rename of the field.
  const auto groupLabel = [&] {
    // True when any label shows the Group field's current caption.
    for (QLabel* label : options.findChildren<QLabel*>())
      if (codepage::FromQString(label->text()) == MainDataBase()->FieldInfoByName("Group").GetCaption()) return true;
    return false;
  };
  EXPECT_TRUE(groupLabel());
  ASSERT_TRUE(options.SelectDbField("Group"));
  services->inputAnswers = {std::string("Коллекция"_w)};
  options.btnSetFieldTextClick();
  EXPECT_TRUE(groupLabel());
  EXPECT_EQ(MainDataBase()->FieldInfoByName("Group").GetCaption(), "Коллекция"_w);

  // "Текущая база" takes the open catalogue and ticks loading it.
  Named<QPushButton>(options, "btnCurrentDB")->click();
  EXPECT_EQ(Named<QLineEdit>(options, "edDefaultDBPath")->text(), codepage::PathToQString(folder / "Films.kxb"));
  // Highlighted phrases: a line each, blank lines dropped.
  options.memHighlight->setPlainText("one\n\n  \ntwo words\n");
  ASSERT_TRUE(options.btnApplyClick());
  // The path is stored in PathText form.
  EXPECT_EQ(Settings->DefaultDBPath, codepage::PathText(folder / "Films.kxb"));
  EXPECT_TRUE(Settings->IsLoadDefaultDB);
  EXPECT_EQ(Settings->FilmCard.HighLightedItems, (std::vector<std::string>{"one", "two words"}));
}

// A catalogue in a folder the code page cannot name: "Текущая база" shows its real path, and the path kept
// for the next start opens it; a stored path shows as the path it names.
TEST_F(OptionsWithCatalogue, CurrentCatalogueInAForeignFolderIsKeptAsItsPath) {
  // The file need not exist; only the catalogue's FileName is read for the path.
  const std::filesystem::path file = folder / "東京物語" / "DemoDataBase.kxb";
  MainDataBase()->FileName = file;
  Settings->IsLoadDefaultDB = false;
  {
    TfmOptions options(window.get(), refresh);
    Named<QPushButton>(options, "btnCurrentDB")->click();
    EXPECT_EQ(Named<QLineEdit>(options, "edDefaultDBPath")->text(), codepage::PathToQString(file));
    ASSERT_TRUE(options.btnApplyClick());
  }
  EXPECT_TRUE(Settings->IsLoadDefaultDB);
  // The stored path, once expanded from program-relative form, has to give back the original file
  // path.
  EXPECT_EQ(ExpandProgramRelativePath(Settings->DefaultDBPath), file);
  // A new window shows the stored path as the real path it names.
  TfmOptions reopened(window.get(), refresh);
  EXPECT_EQ(Named<QLineEdit>(reopened, "edDefaultDBPath")->text(), codepage::PathToQString(file));
}
