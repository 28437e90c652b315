// The category dialog: its rules (opening values, offered icons, the hot-key warning, OK) and the window
// over them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

#include "CategoryEditRulesU.h"
#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ScriptedServices.h"
#include "SettingsU.h"
#include "TempFolder.h"
#include "fmCategoryEditU.h"

namespace {

// Categories A (hot key 3), B (hot key 5); slot 7 names a category that no longer exists.
class CategoryEdit : public ::testing::Test {
 protected:
  // A's image 4 is among the icons offered with six icons, B's image 1 is not, so B opens on icon
  // 0.
  void SetUp() override {
    a = tree.AddCategory("A", &tree.Root(), false, nullptr, 4);
    b = tree.AddCategory("B", &tree.Root(), false, nullptr, 1);
    tree.AddCategory("C", a, false, nullptr, 0);
    tree.SetFastAccess(a->Id, 3);
    tree.SetFastAccess(b->Id, 5);
    // Slot 7 points at id 42, for which no category was added, which gives a slot held by a
    // deleted category.
    tree.FastAccess[7] = 42;
  }
  // Each icon is a 16x16 square of a different red (0, 40, 80 and so on), so the count passed sets
  // how many icons the dialog offers.
  static std::vector<QIcon> Icons(int count) {
    std::vector<QIcon> icons;
    for (int i = 0; i < count; ++i) {
      QPixmap picture(16, 16);
      picture.fill(QColor(i * 40, 0, 0));
      icons.emplace_back(picture);
    }
    return icons;
  }

  // Declared first so that it is destroyed last, after the settings made over its path.
  TTempFolder folder;
  TScopedSettings settings{folder.path()};
  // Catches the messages the dialog raises, so the hot-key warning can be counted in
  // services->messages.
  TScopedScriptedServices services;
  TCatTree tree{nullptr};
  TCatElem *a = nullptr, *b = nullptr;
};

}  // namespace

TEST_F(CategoryEdit, OpensWithTheCategorysValuesOrTheNewOnes) {
  // A null category means a new one; 6 is the icon count, the same argument the icon-list test
  // varies.
  const TCategoryEditRules created(tree, nullptr, 6);
  EXPECT_TRUE(created.IsNew());
  EXPECT_EQ(created.InitialName(), "Категория"_w);
  EXPECT_EQ(created.InitialHotKey(), "");
  EXPECT_EQ(created.InitialIcon(), 0);
  EXPECT_EQ(created.ButtonCaption(), "Добавить"_w);
  EXPECT_EQ(created.WindowCaption(), "Добавление категории"_w);

  const TCategoryEditRules edited(tree, a, 6);
  EXPECT_FALSE(edited.IsNew());
  EXPECT_EQ(edited.InitialName(), "A");
  EXPECT_EQ(edited.InitialHotKey(), "3");
  EXPECT_EQ(edited.InitialIcon(), 4);
  EXPECT_EQ(edited.ButtonCaption(), "Редактировать"_w);
  EXPECT_EQ(edited.WindowCaption(), "Редактирование категории"_w);
  // An icon the list does not offer (1 marks record links) opens on icon 0.
  EXPECT_EQ(TCategoryEditRules(tree, b, 6).InitialIcon(), 0);
  // Blank first, then 1 to 9, with 0 last.
  EXPECT_EQ(TCategoryEditRules::HotKeyItems(),
            (std::vector<std::string>{"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}));
}

TEST_F(CategoryEdit, IconListNeverOffersTheRecordLinkIcon) {
  const struct {
    int count;
    std::vector<int> icons;
  } cases[] = {{0, {0}}, {1, {0}}, {2, {0}}, {3, {0, 2}}, {5, {0, 2, 3, 4}}};
  for (const auto& c : cases) EXPECT_EQ(TCategoryEditRules(tree, nullptr, c.count).IconChoices(), c.icons) << c.count;
}

TEST_F(CategoryEdit, WarnsOnlyWhenAnotherExistingCategoryHoldsTheSlot) {
  // Every warning case lands on slot 5, which is B's, so one expected text serves them all.
  const std::string warningForB(
      "Этот индекс уже занят категорией \"B\".\r\nЕсли продолжить, хоткей будет переназначен."_w);
  const struct {
    const char* name;
    TCatElem* category;
    const char* choice;
    bool warns;
  } cases[] = {{"its own slot", a, "3", false},        {"another's slot", a, "5", true},
               {"a slot of a deleted category", a, "7", false}, {"a free slot", a, "1", false},
               {"the blank choice", a, "", false},       {"a new category on a held slot", nullptr, "5", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string warning = TCategoryEditRules(tree, c.category, 6).HotKeyWarning(c.choice);
    EXPECT_EQ(warning, c.warns ? warningForB : std::string());
  }
}

TEST_F(CategoryEdit, OkEditsTheCategoryOrMakesADetachedOne) {
  TCategoryEditRules edited(tree, a, 6);
  // Apply returns the edited category itself and writes the name and image into it, so there is
  // nothing to take afterwards.
  EXPECT_EQ(edited.Apply("A2", 3), a);
  EXPECT_EQ(a->Name, "A2");
  EXPECT_EQ(a->ImageIndex, 3);
  EXPECT_EQ(edited.TakeNewCategory(), nullptr);

  TCategoryEditRules created(tree, nullptr, 6);
  EXPECT_EQ(created.GetCategory(), nullptr);
  TCatElem* made = created.Apply("", 2);  // an empty name is taken as typed
  ASSERT_NE(made, nullptr);
  // The new category gets Id 4 while SetUp's three categories are in the tree.
  EXPECT_EQ(made->Id, 4);
  EXPECT_EQ(made->Name, "");
  EXPECT_EQ(made->ImageIndex, 2);
  EXPECT_EQ(made->Parent(), nullptr);
  // The unique_ptr hands ownership of the detached category to the test.
  std::unique_ptr<TCatElem> taken = created.TakeNewCategory();
  EXPECT_EQ(taken.get(), made);
  EXPECT_FALSE(tree.CategoryExists(4));  // the caller attaches it
}

TEST_F(CategoryEdit, WindowShowsTheRulesAndAppliesOnOk) {
  // The sizes are stored before the dialog is built, and the test expects the dialog to open at
  // them.
  settings->CatWindow.WindowWidth = 420;
  settings->CatWindow.WindowHeight = 450;
  // With five icons the list shows 0, 2, 3, 4, so row 1 reads "2" and A's image 4 is the current
  // row.
  TfmCategoryEdit dialog(nullptr, tree, a, Icons(5));
  EXPECT_EQ(dialog.size(), QSize(420, 450));
  EXPECT_EQ(codepage::FromQString(dialog.windowTitle()), "Редактирование категории"_w);
  EXPECT_EQ(codepage::FromQString(dialog.edName->text()), "A");
  EXPECT_EQ(dialog.cbFastAccess->currentText(), "3");
  ASSERT_EQ(dialog.lbLabel->count(), 4);
  EXPECT_EQ(dialog.lbLabel->item(1)->text(), "2");
  EXPECT_EQ(dialog.lbLabel->currentItem()->text(), "4");

  dialog.cbFastAccess->setCurrentIndex(dialog.cbFastAccess->findText("5"));
  // The handler is called directly with the new index, so the warning does not depend on a signal
  // connection.
  dialog.cbFastAccessSelect(dialog.cbFastAccess->currentIndex());
  ASSERT_EQ(services->messages.size(), 1u);
  EXPECT_NE(services->messages[0].text.find("\"B\""), std::string::npos);
  // Back to A's own slot 3, so no second message is raised and the count stays 1.
  dialog.cbFastAccessSelect(dialog.cbFastAccess->findText("3"));
  EXPECT_EQ(services->messages.size(), 1u);

  dialog.edName->setText(QString::fromUtf8("Фильмы"));
  // Row 2 of the list 0, 2, 3, 4 is icon 3, which Apply stores as ImageIndex 3.
  dialog.lbLabel->setCurrentRow(2);
  dialog.btnApply->click();
  EXPECT_TRUE(dialog.Accepted());
  EXPECT_EQ(a->Name, "Фильмы"_w);
  EXPECT_EQ(a->ImageIndex, 3);
  EXPECT_EQ(dialog.FastAccessText(), "5");  // the caller moves the hot key
  EXPECT_EQ(tree.FastAccessSlotOf(a->Id), 3);
}

TEST_F(CategoryEdit, CancelChangesNothingButKeepsTheSize) {
  // A new category with three icons, offered as 0 and 2.
  TfmCategoryEdit dialog(nullptr, tree, nullptr, Icons(3));
  EXPECT_EQ(codepage::FromQString(dialog.edName->text()), "Категория"_w);
  EXPECT_EQ(dialog.cbFastAccess->currentText(), "");
  EXPECT_EQ(dialog.lbLabel->currentItem()->text(), "0");
  dialog.resize(500, 520);
  // Cancel still writes the resized 500x520 back to CatWindow, while no category is made.
  dialog.btnCancel->click();
  EXPECT_FALSE(dialog.Accepted());
  EXPECT_EQ(dialog.GetCategory(), nullptr);
  EXPECT_EQ(settings->CatWindow.WindowWidth, 500);
  EXPECT_EQ(settings->CatWindow.WindowHeight, 520);
}
