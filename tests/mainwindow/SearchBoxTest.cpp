// The search box's rules: its text, its commands, the keys that start a search, and the condition group
// the view is filtered by.
#include <gtest/gtest.h>

#include "CodePageU.h"
#include "FieldFixture.h"
#include "IniFileU.h"
#include "SDataSetU.h"
#include "SearchBoxU.h"
#include "SettingsU.h"
#include "TempFolder.h"

TEST(SearchBox, TextCommandsAndKeys) {
  EXPECT_EQ(SearchBoxText("[ab]c["), "?ab?c?");
  EXPECT_EQ(SearchBoxText("plain"), "plain");
  const struct {
    const char* text;
    TSearchCommand command;
  } commands[] = {
      {"$Open the field desk", TSearchCommand::FieldAdministration},
      {"$listcomposer", TSearchCommand::UpdateListEditor},
      {"$listcomposer ", TSearchCommand::None},
      {"$ListComposer", TSearchCommand::None},
      {"", TSearchCommand::None},
  };
  for (const auto& c : commands) EXPECT_EQ(SearchCommandOf(c.text), c.command) << c.text;
  for (int key : std::initializer_list<int>{'0', '9', 'a', 'z', 'A', 'Z', 0xC0 /* А */, 0xFF /* я */})
    EXPECT_TRUE(StartsTypeToSearch(static_cast<unsigned char>(key))) << key;
  for (int key : std::initializer_list<int>{' ', '-', '[', '\r', 0x1B, 0xA8 /* Ё */, 0xBF})
    EXPECT_FALSE(StartsTypeToSearch(static_cast<unsigned char>(key))) << key;
}

TEST(SearchBox, ConditionsOverTheFieldsInUse) {
  TSDataBase db;
  AddFields(db, {{"Name", "", "string[50]"}, {"Actors", "", "string[100]"}, {"Genre", "", "string[50]"}});
  const struct {
    const char* name;
    const char* actors;
  } records[] = {
      {"Mars", ""}, {"aMAzing", ""}, {"Sea", "Ma Rainey"}, {"Sky", ""}, {"Ёлка", ""}, {"Ель", ""}, {"a[b]", ""},
  };
  for (const auto& r : records) {
    const int key = db.AppendRecord();
    db.SetValue(key, "Name", codepage::FromUtf8(r.name));
    db.SetValue(key, "Actors", std::string(r.actors));
  }
  EXPECT_EQ(SearchConditionLines("Ma", {"Name", "Actors", "Missing"}, db),
            (std::vector<std::string>{"Name==*ma*", "Actors==*ma*"}));
  EXPECT_TRUE(SearchConditionLines("", {"Name"}, db).empty());
  EXPECT_EQ(SearchConditionLines(codepage::FromUtf8("ЁЛ"), {"Name"}, db),
            (std::vector<std::string>{codepage::FromUtf8("Name==*ел*")}));

  TTempFolder folder;
  TIniFile ini(folder / "Config.ini");
  TSearchSett search(ini);
  search.SearchFields = {"Name", "Actors"};
  search.TemporarySearchFields = {"Genre"};
  TSDataBase* current = &db;
  TSDataSet view(current);
  const auto keysFor = [&](std::string_view text) {
    view.Filter().Clear();
    AddSearchConditions(view, text, search);
    view.Refresh();
    return view.Keys();
  };
  EXPECT_EQ(keysFor("ma"), (std::vector<int>{0, 1, 2}));  // any letter case, in either field
  EXPECT_EQ(keysFor(codepage::FromUtf8("ё")), (std::vector<int>{4, 5}));  // ё finds е too
  EXPECT_EQ(keysFor("a[b"), (std::vector<int>{6}));  // "[" is one character of any kind
  EXPECT_EQ(keysFor(""), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  search.IsUseSearchFields = false;  // a search from a card link: that field only
  EXPECT_TRUE(keysFor("ma").empty());

  // The fields menu: a click uses the chosen fields again and adds or removes one.
  SetSearchField(search, "Genre", true);
  SetSearchField(search, "Genre", true);
  SetSearchField(search, "Name", false);
  EXPECT_TRUE(search.IsUseSearchFields);
  EXPECT_EQ(search.SearchFields, (std::vector<std::string>{"Actors", "Genre"}));
}
