// The widget-free rules of the category and filter trees: filter node placement (also from damaged
// parent links), drop rules, the category mask, hot-key decoding and the drag texts.
#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include <map>

#include "CategoryTreeU.h"
#include "CodePageU.h"
#include "DefaultSchemaU.h"
#include "FilterU.h"
#include "IntegerListU.h"
#include "SDataBaseU.h"
#include "TreeRulesU.h"

namespace {

// Copies the list in its own order, so EXPECT_EQ can compare it and print both sides.
std::vector<int> Keys(const TIntegerList& list) {
  std::vector<int> keys;
  for (int i = 0; i < list.Count(); ++i) keys.push_back(list.Get(i));
  return keys;
}

// Every placed filter must follow its parent's node, and each id must be placed once.
void ExpectParentsFirst(const std::vector<TFilterNodePlace>& placed) {
  // Maps each placed id to its index. emplace fails on a repeated id, which the check reports.
  std::map<int, int> position;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    EXPECT_TRUE(position.emplace(placed[i].id, static_cast<int>(i)).second) << "id " << placed[i].id << " twice";
    // Parent 0 is the root and needs no earlier node. Any other parent must already be in the map,
    // and the ASSERT ends the helper at the first breach.
    if (placed[i].parentId != 0) {
      ASSERT_TRUE(position.contains(placed[i].parentId)) << "parent of " << placed[i].id << " not placed before it";
    }
  }
}

// Assumes each id occurs once, which ExpectParentsFirst checks before this runs.
std::map<int, int> ParentOf(const std::vector<TFilterNodePlace>& placed) {
  std::map<int, int> parents;
  for (const auto& place : placed) parents[place.id] = place.parentId;
  return parents;
}

}  // namespace

// Each line reads "id=parent". A missing parent sends its filter to the root while the branch
// below stays whole. In a ring, the member met first in the lines goes under the root and the rest
// hang under it. A self-parent is treated the same way. Lines with a non-number, an empty side or
// id 0 are dropped; "2=" is dropped, so "2=1" is the first line for 2 and the one kept. For a
// repeated id, the first valid line wins.
TEST(FilterTreePlacement, EveryFilterGetsOneNodeUnderAPlacedParent) {
  const struct {
    const char* name;
    std::vector<std::string> links;
    std::map<int, int> parents;  // id -> the filter whose node it goes under
  } cases[] = {
      {"parents first", {"1=0", "2=1", "3=2", "4=0"}, {{1, 0}, {2, 1}, {3, 2}, {4, 0}}},
      {"children first", {"3=2", "2=1", "1=0"}, {{1, 0}, {2, 1}, {3, 2}}},
      {"missing parent: under the root with its branch", {"1=0", "5=9", "6=5"}, {{1, 0}, {5, 0}, {6, 5}}},
      {"a ring of two", {"1=0", "2=3", "3=2"}, {{1, 0}, {2, 0}, {3, 2}}},
      {"a filter its own parent", {"7=7", "8=7"}, {{7, 0}, {8, 7}}},
      {"a ring with a tail hanging off it", {"4=5", "5=4", "6=4", "1=0"}, {{1, 0}, {4, 0}, {5, 4}, {6, 4}}},
      {"bad lines and id 0 skipped", {"x=0", "1=0", "=1", "2=", "0=1", "2=1", "3=a"}, {{1, 0}, {2, 1}}},
      {"a repeated id keeps its first line", {"1=0", "2=1", "2=0"}, {{1, 0}, {2, 1}}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is checked both for the parents-first order of the placed list and for the parent
    // given to each id.
    const auto placed = PlaceFilterNodes(c.links);
    ExpectParentsFirst(placed);
    EXPECT_EQ(ParentOf(placed), c.parents);
  }
}

TEST(FilterTreePlacement, ALongChainInReverseOrderEndsQuickly) {
  // Placing in passes would walk this list once per filter; the placement must stay linear.
  constexpr int kCount = 20000;
  std::vector<std::string> links;
  // The lines run from 20000=19999 down to 1=0, so every parent comes after its child in the
  // input.
  for (int id = kCount; id >= 1; --id) links.push_back(std::to_string(id) + "=" + std::to_string(id - 1));
  const auto placed = PlaceFilterNodes(links);
  ASSERT_EQ(placed.size(), static_cast<std::size_t>(kCount));
  // The output must still come out parent first, 1 up to 20000.
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(placed[i].id, i + 1);
}

// A is at the root with B under it and C under B. D is at the root, and R1 and R2 name each other
// as parents.
TEST(FilterDropRules, RefusesItselfItsParentAndItsDescendants) {
  TFilter store{""};
  store.Add(1, "A", {}, 0, 0, false);
  store.Add(2, "B", {}, 0, 1, false);
  store.Add(3, "C", {}, 0, 2, false);
  store.Add(4, "D", {}, 0, 0, false);
  store.Add(5, "R1", {}, 0, 6, false);  // a ring, as a damaged file may leave it
  store.Add(6, "R2", {}, 0, 5, false);
  const struct {
    int dragged, target;
    bool allowed;
  } cases[] = {{2, 2, false}, {2, 1, false}, {1, 3, false}, {1, 2, false}, {3, 4, true}, {2, 0, true},
               {1, 0, false}, {4, 1, true},  {3, 9, false}, {9, 1, false}, {1, 5, true}, {5, 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dragged) + " onto " + std::to_string(c.target));
    EXPECT_EQ(CanDropFilter(store, c.dragged, c.target), c.allowed);
  }
}

TEST(CategoryDropRules, RefusesItselfItsParentItsSubtreeAndLinksOntoTheRoot) {
  TCatTree tree{nullptr};
  TCatElem* a = tree.AddCategory("A", &tree.Root(), false, nullptr, 0);
  TCatElem* b = tree.AddCategory("B", a, false, nullptr, 0);
  TCatElem* c = tree.AddCategory("C", &tree.Root(), false, nullptr, 0);
  TCatElem* link = b->AddRecord(7);
  const struct {
    const char* name;
    TCatElem* dragged;
    TCatElem* target;
    bool allowed;
  } cases[] = {{"onto itself", a, a, false},         {"onto its parent", b, a, false},
               {"onto its subcategory", a, b, false}, {"onto a sibling branch", b, c, true},
               {"onto the root", b, &tree.Root(), true}, {"the root itself", &tree.Root(), c, false},
               {"onto a link", c, link, false},        {"a link onto the root", link, &tree.Root(), false},
               {"a link onto another category", link, c, true}, {"a link onto its category", link, b, false}};
  // The loop variable is named c2 because c already names category C here.
  for (const auto& c2 : cases) {
    SCOPED_TRACE(c2.name);
    EXPECT_EQ(CanDropCategory(tree, c2.dragged, c2.target), c2.allowed);
  }
}

TEST(CategoryMask, FollowsTheOptionsAndTheActiveCategory) {
  TSDataBase db;
  AddDefaultFields(db, "");
  for (int i = 0; i < 6; ++i) db.SetValue(db.AppendRecord(), "Name", "film " + std::to_string(i));
  db.DeleteRecord(4);
  TCatTree tree{&db};
  // A links 1, and B under A links 3 and 1, so record 1 is reached twice when A is taken with B.
  TCatElem* a = tree.AddCategory("A", &tree.Root(), false, nullptr, 0);
  TCatElem* b = tree.AddCategory("B", a, false, nullptr, 0);
  a->AddRecord(1);
  b->AddRecord(3);
  b->AddRecord(1);
  const struct {
    const char* name;
    int active;
    bool useCatFilter, byChildren;
    std::vector<int> keys;
  } cases[] = {
      {"option off: every slot", a->Id, false, true, {0, 1, 2, 3, 4, 5}},
      {"no active category: the live records", 0, true, true, {0, 1, 2, 3, 5}},
      {"the category alone", a->Id, true, false, {1}},
      {"with its subcategories (depth first), repeats kept", a->Id, true, true, {3, 1, 1}},
      {"a category that is gone counts as none", 99, true, true, {0, 1, 2, 3, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tree.ActiveCategoryId = c.active;
    TIntegerList keys;
    // A true result means keys was filled.
    ASSERT_TRUE(CategoryMaskKeys(&db, &tree, c.useCatFilter, c.byChildren, keys));
    EXPECT_EQ(Keys(keys), c.keys);
  }
  TIntegerList keys;
  EXPECT_FALSE(CategoryMaskKeys(&db, nullptr, true, true, keys));
  EXPECT_FALSE(CategoryMaskKeys(nullptr, &tree, true, true, keys));
  TSDataBase bare;
  bare.AddField("Name", "Название"_w, 1, "string[255]");
  // Refused are a missing tree, a missing catalogue, and a catalogue with only a Name field and
  // not the default ones.
  EXPECT_FALSE(CategoryMaskKeys(&bare, &tree, true, true, keys));
}

TEST(CategoryMask, LeavesOutTheUnwrittenSlotsBelowAFarKey) {
  TSDataBase db;
  AddDefaultFields(db, "");
  const int far = 1 << 20;
  // Slot far is marked live while every slot between it and the first is never written. The append
  // must still return key 0.
  db.SetSlotCount(far + 1);
  db.SetDeleted(far, false);
  ASSERT_EQ(db.AppendRecord(), 0);
  TCatTree tree{&db};
  TIntegerList keys;
  ASSERT_TRUE(CategoryMaskKeys(&db, &tree, false, true, keys));
  EXPECT_TRUE(keys.Contains(0));
  EXPECT_TRUE(keys.Contains(far));
  EXPECT_FALSE(keys.Contains(far / 2));
  // Even with every slot asked for, the unwritten gap is skipped, so far fewer than a million keys
  // come back.
  EXPECT_LE(keys.Count(), 4096);
  ASSERT_TRUE(CategoryMaskKeys(&db, &tree, true, true, keys));
  // With no active category only the two live records remain.
  EXPECT_EQ(Keys(keys), (std::vector<int>{0, far}));
}

TEST(CategoryMask, LeavesOutLinksBeyondTheSlots) {
  TSDataBase db;
  AddDefaultFields(db, "");
  db.AppendRecord();
  TCatTree tree{nullptr};  // not bound: links are not checked against the catalogue
  TCatElem* a = tree.AddCategory("A", &tree.Root(), false, nullptr, 0);
  a->AddRecord(0);
  // Key 50 lies past the catalogue's single slot, so the mask drops it.
  a->AddRecord(50);
  tree.ActiveCategoryId = a->Id;
  TIntegerList keys;
  ASSERT_TRUE(CategoryMaskKeys(&db, &tree, true, true, keys));
  EXPECT_EQ(Keys(keys), std::vector<int>{0});
}

TEST(TreeHotKeys, DigitsComeFromTheKeyNotTheShiftedSymbol) {
  const struct {
    const char* name;
    TKeyPress press;
    // TKeyPress holds the key, the Ctrl, Shift, Alt and keypad flags, and the X keycode, where 0
    // means none was given.
    TTreeHotKey expected;
  } cases[] = {
      {"Ctrl+3", {Qt::Key_3, true, false, false, false, 0}, {TTreeHotKeyKind::SelectCategory, 3}},
      {"Ctrl+0", {Qt::Key_0, true, false, false, false, 0}, {TTreeHotKeyKind::SelectCategory, 0}},
      {"Ctrl+Shift+3 reported as the digit", {Qt::Key_3, true, true, false, false, 0},
       {TTreeHotKeyKind::AddToCategory, 3}},
      {"Ctrl+Shift+1 as '!' on a US layout", {Qt::Key_Exclam, true, true, false, false, 0},
       {TTreeHotKeyKind::AddToCategory, 1}},
      {"Ctrl+Shift+3 as '№' on a Russian layout", {0x2116, true, true, false, false, 0},
       {TTreeHotKeyKind::AddToCategory, 3}},
      {"Ctrl+Shift+0 as ')'", {Qt::Key_ParenRight, true, true, false, false, 0}, {TTreeHotKeyKind::AddToCategory, 0}},
      {"Ctrl+Shift+7 by its X keycode whatever the symbol", {Qt::Key_Slash, true, true, false, false, 16},
       {TTreeHotKeyKind::AddToCategory, 7}},
      {"Ctrl+Shift+0 by its X keycode", {Qt::Key_Eacute, true, true, false, false, 19},
       {TTreeHotKeyKind::AddToCategory, 0}},
      {"a symbol key off the digit row by its keycode", {Qt::Key_Exclam, true, true, false, false, 61}, {}},
      {"Alt+5", {Qt::Key_5, false, false, true, false, 0}, {TTreeHotKeyKind::SelectFilter, 5}},
      {"keypad digits are no hot keys", {Qt::Key_5, true, false, false, true, 0}, {}},
      {"Ctrl+Alt+5", {Qt::Key_5, true, false, true, false, 0}, {}},
      {"Alt+Shift+5", {Qt::Key_Percent, false, true, true, false, 0}, {}},
      {"a plain digit", {Qt::Key_5, false, false, false, false, 0}, {}},
      {"'!' without Shift", {Qt::Key_Exclam, true, false, false, false, 0}, {}},
      {"Ctrl+A", {Qt::Key_A, true, false, false, false, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeTreeHotKey(c.press), c.expected);
  }
}

TEST(TreeDragTexts, RecordKeysAreReadOnlyWhenEveryPartIsAKey) {
  const struct {
    const char* text;
    std::optional<std::vector<int>> keys;
  } cases[] = {{"3", std::vector<int>{3}},
               {"0,12,5", std::vector<int>{0, 12, 5}},
               {"", std::nullopt},
               {"1,,2", std::nullopt},
               {"1,-2", std::nullopt},
               {"1,x", std::nullopt},
               {"99999999999", std::nullopt},
               {"1,2,", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseRecordKeys(c.text), c.keys);
    // What the grids write for those keys reads back as the same text.
    if (c.keys) {
      // The round trip holds only for the accepted texts.
      EXPECT_EQ(RecordKeysText(*c.keys), c.text);
    }
  }
}

TEST(TreeDragTexts, NodesAreFoundAgainByTheirText) {
  TCatTree tree{nullptr};
  TCatElem* a = tree.AddCategory("A", &tree.Root(), false, nullptr, 0);
  TCatElem* b = tree.AddCategory("B", a, false, nullptr, 0);
  TCatElem* inA = a->AddRecord(4);
  TCatElem* inB = b->AddRecord(4);
  // Both links hold record 4, so their texts must differ by category, or one would be found for
  // the other.
  for (TCatElem* element : {a, b, inA, inB}) EXPECT_EQ(CategoryNodeOfText(tree, CategoryNodeText(*element)), element);
  for (const char* text : {"", "0,1", "0,9,0", "1,4,9", "1,5,1", "2,1,0", "0,2,0", "a,b,c"})
    EXPECT_EQ(CategoryNodeOfText(tree, text), nullptr) << text;
  EXPECT_EQ(FilterIdOfText(FilterNodeText(12)), 12);
  // Only positive ids read back, and any other text gives -1.
  for (const char* text : {"", "0", "-3", "x"}) EXPECT_EQ(FilterIdOfText(text), -1) << text;
}

TEST(TreeDragTexts, HotKeyChoiceTextGivesTheSlot) {
  const struct {
    const char* text;
    int slot;
  } cases[] = {{"", -1}, {" ", -1}, {"0", 0}, {"7", 7}, {"10", -1}, {"-1", -1}, {"x", -1}};
  for (const auto& c : cases) EXPECT_EQ(FastAccessSlotOfText(c.text), c.slot) << c.text;
}
