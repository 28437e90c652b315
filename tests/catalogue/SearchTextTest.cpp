#include <gtest/gtest.h>

#include "CodePageU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SearchTextU.h"

namespace {
using Keys = std::vector<int>;

// The text a record should have over the columns, made from its values directly.
std::string Expected(const TSDataBase& db, int key, const std::vector<int>& columns) {
  if (db.IsDeleted(key)) return {};
  std::string text;
  for (const int column : columns) text += LowerCaseNoYo(db.ValueRef(key, column).AsString()) + TSearchTexts::kSeparator;
  return text;
}

void ExpectCurrent(const TSearchTexts& texts, const TSDataBase& db, const std::vector<int>& columns, const char* step) {
  for (int key = -1; key <= db.SlotCount(); ++key)
    EXPECT_EQ(texts.Text(key), key < 0 || key >= db.SlotCount() ? std::string() : Expected(db, key, columns))
        << step << " key " << key;
}
}  // namespace

TEST(SearchTexts, FoldIsTheRecordSideOfAMatchAndNeverMakesTheSeparator) {
  for (int c = 0; c < 256; ++c) {
    const std::string byte(1, static_cast<char>(c));
    EXPECT_EQ(TSearchTexts::Fold(byte), LowerCaseNoYo(byte)) << c;
    EXPECT_NE(TSearchTexts::Fold(byte)[0], TSearchTexts::kSeparator) << c;
    // A lower-cased pattern cannot hold it either.
    EXPECT_NE(codepage::ToLower(static_cast<char>(c)), TSearchTexts::kSeparator) << c;
  }
}

TEST(SearchTexts, FollowTheStampsAndFindInKeyOrder) {
  TSDataBase db;
  db.AddField("A", "", 1, "string[100]");
  db.AddField("N", "", 1, "integer");
  db.AddField("B", "", 1, "string[100]");
  for (int i = 0; i < 40; ++i) {
    const int key = db.AppendRecord();
    db.SetValue(key, "A", Variant(i % 3 ? std::string("Ночь "_w) + std::to_string(i) : std::string("day")));
    db.SetValue(key, "N", Variant(i * 11));
  }
  db.DeleteRecord(5);
  const std::vector<int> columns = {0, 1};
  TSearchTexts texts;
  TSearchTexts::TUpdate update = texts.Update(db, columns);
  EXPECT_TRUE(update.all);
  ExpectCurrent(texts, db, columns, "first");
  EXPECT_FALSE(texts.Update(db, columns).all);
  EXPECT_TRUE(texts.Update(db, columns).changed.empty());

  // Changed slots are made again, reported in key order, and found in key order although their new
  // texts stand at the end of the buffer; many changes give the space of the old texts back.
  for (int round = 0; round < 30; ++round) {
    const int a = (round * 13) % 40, b = (round * 7) % 40;
    db.SetValue(a, "A", Variant(round % 2 ? std::string("ДЕНЬ"_w) : std::string("ночь"_w)));
    db.DeleteRecord(b);
    db.SetDeleted((b + 1) % 40, false);
    update = texts.Update(db, columns);
    EXPECT_FALSE(update.all);
    EXPECT_TRUE(std::is_sorted(update.changed.begin(), update.changed.end()));
    EXPECT_LE(texts.BufferSize(), 2 * 40 * 64u);
    ExpectCurrent(texts, db, columns, "changed");
    Keys found;
    for (int key = 0; key < db.SlotCount(); ++key)
      if (texts.Text(key).find("ночь"_w) != std::string_view::npos) found.push_back(key);
    EXPECT_EQ(texts.FindAll("ночь"_w), found) << round;
    for (int key = 0; key < db.SlotCount(); ++key)
      EXPECT_EQ(texts.Holds(key, "ночь"_w), std::count(found.begin(), found.end(), key) == 1) << key;
  }
  // Numbers by their text; a text across two fields is not there.
  db.SetDeleted(35, false);
  db.SetValue(35, "A", Variant("day"));
  db.SetValue(35, "N", Variant(-385));
  texts.Update(db, columns);
  EXPECT_EQ(texts.FindAll("-385"), (Keys{35}));
  EXPECT_FALSE(texts.Holds(35, "day-"));
  EXPECT_TRUE(texts.Holds(35, "day" + std::string(1, TSearchTexts::kSeparator) + "-385"));

  // New slots, another column list, a new layout.
  db.SetSlotCount(45);
  db.SetDeleted(44, false);
  update = texts.Update(db, columns);
  EXPECT_EQ(update.changed, (Keys{40, 41, 42, 43, 44}));
  ExpectCurrent(texts, db, columns, "grown");
  EXPECT_TRUE(texts.Update(db, {0, 2}).all);
  ExpectCurrent(texts, db, {0, 2}, "other columns");
  db.AddField("C", "", 1, "string[10]");
  EXPECT_TRUE(texts.Update(db, {0, 2}).all);
  ExpectCurrent(texts, db, {0, 2}, "new layout");
  db.Clear();
  EXPECT_TRUE(texts.Update(db, {}).all);
  EXPECT_EQ(texts.Text(0), "");
  EXPECT_TRUE(texts.FindAll("x").empty());
}
