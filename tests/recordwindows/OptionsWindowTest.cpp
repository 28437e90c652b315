// The options window over a real main window: the hidden proxy password, the remembered page, the refused
// numbers, and toolbar skins put on the main window's bars.
#include <gtest/gtest.h>

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QToolBar>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "OpenCatalogueU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "SkinToolButtonU.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "ToolbarSkinsU.h"
#include "fmMainU.h"
#include "fmOptionsU.h"

namespace {

class TSilentRefresh : public TOptionsMainWindow {
 public:
  int applies = 0;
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

class OptionsWindow : public ::testing::Test {
 protected:
  void SetUp() override { SetProgramFolder(folder.path()); }
  void TearDown() override { SetProgramFolder({}); }

  QLineEdit* EditShowing(TfmOptions& options, const std::string& text) {
    for (QLineEdit* edit : options.findChildren<QLineEdit*>())
      if (codepage::FromQString(edit->text()) == text) return edit;
    return nullptr;
  }

  TTempFolder folder;
  TScopedScriptedServices services;
  TSilentRefresh refresh;
};

}  // namespace

TEST_F(OptionsWindow, ProxyPasswordIsTypedHiddenAndStoredScrambled) {
  TfmMain window;
  Settings->Inet.SetProxyPassword("hunter2");
  Settings->Inet.ProxyPortNumber = 3128;
  {
    TfmOptions options(window, refresh);
    QLineEdit* password = EditShowing(options, "hunter2");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    password->setText("new pass");
    ASSERT_TRUE(options.btnApplyClick());
  }
  EXPECT_EQ(Settings->Inet.ProxyPassword, ScrambleText("new pass"));
  EXPECT_EQ(Settings->Inet.GetProxyPassword(), "new pass");
  for (const auto& message : services->messages) EXPECT_EQ(message.text.find("new pass"), std::string::npos);
}

TEST_F(OptionsWindow, BadPortIsRefusedWithItsMessage) {
  TfmMain window;
  Settings->Inet.ProxyPortNumber = 3128;
  TfmOptions options(window, refresh);
  QLineEdit* port = EditShowing(options, "3128");
  ASSERT_NE(port, nullptr);
  port->setText("31a");
  EXPECT_FALSE(options.btnApplyClick());
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_NE(services->messages[0].text.find("- Номер порта прокси сервера"_w), std::string::npos);
  EXPECT_EQ(Settings->Inet.ProxyPortNumber, 3128);
  EXPECT_EQ(refresh.applies, 0);
  port->setText("");
  EXPECT_TRUE(options.btnApplyClick());
  EXPECT_EQ(Settings->Inet.ProxyPortNumber, 0);
  EXPECT_EQ(port->text(), "0");
  EXPECT_EQ(refresh.applies, 1);
}

TEST_F(OptionsWindow, LastPageOfTheRunIsShownAgain) {
  TfmMain window;
  {
    TfmOptions options(window, refresh);
    EXPECT_EQ(options.lbNavigation->count(), 13);
    EXPECT_EQ(options.lbNavigation->currentRow(), 0);
    options.lbNavigation->setCurrentRow(5);
  }
  TfmOptions again(window, refresh);
  EXPECT_EQ(again.lbNavigation->currentRow(), 5);
}

TEST_F(OptionsWindow, SkinsSizeTheMainWindowsBars) {
  QImage big(48, 40, QImage::Format_ARGB32);
  big.fill(Qt::red);
  std::filesystem::create_directories(folder / "Skins" / "Wide");
  ASSERT_TRUE(big.save(codepage::PathToQString(folder / "Skins" / "Wide" / "opt.png"), "PNG"));
  WriteBytes(folder / "Skins" / "Wide" / "MainToolbar.ini", "[btnOptions]\nImage=opt.png\nWidth=80\nImageLayout=3\n");
  WriteBytes(folder / "Skins" / "Wide" / "CategoriesBar.ini", "[btnCategoryAdd]\nWidth=30\n");
  WriteBytes(folder / "Skins" / "NoMain" / "FiltersBar.ini", "");
  TfmMain window;
  ASSERT_TRUE(window.ToolbarSkins);
  EXPECT_TRUE(window.ToolbarSkins->ApplySkin("Wide"));
  const auto buttons = window.tbMainToolbar->findChildren<TSkinToolButton*>();
  ASSERT_EQ(buttons.size(), 13);  // every action button of the bar
  const TSkinToolButton* options = nullptr;
  for (const TSkinToolButton* button : buttons)
    if (button->defaultAction() == window.Action("actOptions")) options = button;
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->width(), 90);
  EXPECT_EQ(options->height(), 50);
  EXPECT_EQ(options->Layout(), TGlyphLayout::Below);
  EXPECT_EQ(window.pnlMainToolbar->height(), 56);
  // The category bar is as wide as its buttons: the first one 30 + 10, the others as their default images.
  const TSkinnableBar& categories = window.ToolbarSkins->CategoriesBar();
  EXPECT_EQ(categories.Button(0).ButtonWidth(), 40);
  EXPECT_EQ(window.tbCategories->width(),
            40 + categories.Button(1).ButtonWidth() + categories.Button(2).ButtonWidth());
  // A skin without the main toolbar's file: the default look, and the caller stores skins off.
  EXPECT_FALSE(window.ToolbarSkins->ApplySkin("NoMain"));
  EXPECT_EQ(options->width(), window.ToolbarSkins->MainBar().Button(13).ButtonWidth());
  EXPECT_LT(options->width(), 90);
  EXPECT_TRUE(services->messages.empty());
}
