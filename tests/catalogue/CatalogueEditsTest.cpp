/*
 * Checks TCatalogueEdits, the single entry point through which edits reach an open catalogue. Each
 * edit changes the TSDataBase, sets TOpenCatalogue::Modified and sends one TCatalogueChange to
 * every live subscription. The fixture adds three records to a fresh store, and a listener copies
 * each notice into `heard`, so a test compares the store, the flag and the notices after one call.
 * Further tests check that nothing happens without a catalogue or during a save, and that a change
 * failing partway still reports what it did. Other tests cover how batches merge notices and how
 * long a subscription keeps a listener.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "CatalogueEditsU.h"
#include "ErrorsU.h"
#include "FieldFixture.h"
#include "OpenCatalogueU.h"
#include "SDataBaseU.h"

namespace {

using TKind = TCatalogueChange::TKind;
using Notices = std::vector<TCatalogueChange>;

// An open catalogue of three records with a title and a year, edited by its own entry point, and a
// listener that records every notice.
class CatalogueEdits : public ::testing::Test {
 protected:
  // Replaces the whole store with two fields and three records (keys 0, 1 and 2). Modified and
  // `heard` are left alone, so callers that run it again must reset them.
  void SetUp() override {
    open.DataBase = std::make_unique<TSDataBase>();
    AddFields(db(), {{"Name", "Title", "string[20]"}, {"Year", "Year", "integer"}});
    for (const char* name : {"Alpha", "Beta", "Gamma"}) db().SetValue(db().AppendRecord(), "Name", Variant(name));
  }
  TSDataBase& db() { return *open.DataBase; }

  TOpenCatalogue open;
  // The lambda is called on each edit, so `edits` sees a store that SetUp swaps in or that a test
  // resets, without being built again.
  TCatalogueEdits edits{[this]() -> TOpenCatalogue& { return open; }};
  Notices heard;
  // Declared after `edits` and `heard`, so both exist when it subscribes. Members are destroyed in
  // reverse order, so the subscription ends before `heard` goes.
  TCatalogueEdits::TSubscription listening = edits.Subscribe([this](const TCatalogueChange& c) { heard.push_back(c); });
};

}  // namespace

TEST_F(CatalogueEdits, EachKindOfChangeChangesTheStoreMarksTheCatalogueAndAnnouncesItself) {
  const struct {
    const char* name;
    std::function<void(TCatalogueEdits&, TSDataBase&)> change;
    std::function<bool(const TSDataBase&)> stored;
    TCatalogueChange notice;
  } cases[] = {
      {"one value", [](auto& e, auto&) { e.SetValue(1, "Name", Variant("Bravo")); },
       [](const auto& d) { return d.GetValue(1, "Name").AsString() == "Bravo"; }, {TKind::Records, {1}, {"Name"}}},
      {"values of one record, only the changed ones named",
       [](auto& e, auto&) { e.SetValues(2, {{"Year", Variant(1999)}, {"Name", Variant("Gamma")}}); },
       [](const auto& d) { return d.GetValue(2, "Year").ToInteger() == 1999; }, {TKind::Records, {2}, {"Year"}}},
      {"a text replaced in every record", [](auto& e, auto&) { e.ReplaceText("Name", "a", "o"); },
       [](const auto& d) { return d.GetValue(0, "Name").AsString() == "Alpho" && d.GetValue(1, "Name").AsString() == "Beto"; },
       {TKind::Records, {}, {"Name"}}},
      {"a field caption", [](auto& e, auto&) { e.SetFieldCaption("Year", "Issued"); },
       [](const auto& d) { return d.FieldInfoByName("Year").GetCaption() == "Issued"; }, {TKind::Schema, {}, {"Year"}}},
      {"a record added, its key learnt by the change",
       [](auto& e, auto& d) {
         // The action receives the notice and fills in the key that AppendRecord returned (3,
         // after the fixture's 0–2), so the announced notice carries a key that only the change
         // could know.
         e.Change({TKind::RecordsAdded}, [&d](TCatalogueChange& notice) { notice.Keys = {d.AppendRecord()}; });
       },
       [](const auto& d) { return d.RecordCount() == 4; }, {TKind::RecordsAdded, {3}}},
      {"a record deleted", [](auto& e, auto& d) { e.Change({TKind::RecordsDeleted, {0}}, [&d] { d.DeleteRecord(0); }); },
       [](const auto& d) { return d.IsDeleted(0); }, {TKind::RecordsDeleted, {0}}},
      {"a field added", [](auto& e, auto& d) { e.Change({TKind::Schema}, [&d] { d.AddField("Genre", "", 1, "string[9]"); }); },
       [](const auto& d) { return d.FieldExists("Genre"); }, {TKind::Schema}},
      {"the header", [](auto& e, auto& d) { e.Change({TKind::Header}, [&d] { d.Login = "me"; }); },
       [](const auto& d) { return d.Login == "me"; }, {TKind::Header}},
      {"a tree, told by the view that shows it already",
       [](auto& e, auto&) { e.Change({TKind::Categories, {1}, {}, &typeid(int)}); }, [](const auto&) { return true; },
       {TKind::Categories, {1}, {}, &typeid(int)}},
      {"the filters", [](auto& e, auto&) { e.Change({TKind::Filters}); }, [](const auto&) { return true; },
       {TKind::Filters}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Running SetUp again gives each case the untouched three records. The flag and the notices
    // are cleared by hand because SetUp does not touch them.
    SetUp();
    open.Modified = false;
    heard.clear();
    c.change(edits, db());
    EXPECT_TRUE(c.stored(db()));
    EXPECT_TRUE(open.Modified);
    EXPECT_EQ(heard, Notices{c.notice});
  }
}

TEST_F(CatalogueEdits, AValueWrittenAgainMarksButAnnouncesNothingAndNoCatalogueTakesNothing) {
  // "Alpha" written over "Alpha" changes nothing in the store, yet the catalogue is still marked.
  edits.SetValue(0, "Name", Variant("Alpha"));
  EXPECT_TRUE(open.Modified);
  EXPECT_TRUE(heard.empty());

  // With no store, the edit is dropped: nothing is marked or announced.
  open.DataBase.reset();
  open.Modified = false;
  edits.SetValue(0, "Name", Variant("x"));
  // The action must not run at all when there is no catalogue.
  edits.Change({TKind::Categories}, [] { FAIL() << "a change ran without a catalogue"; });
  EXPECT_FALSE(open.Modified);
  EXPECT_TRUE(heard.empty());
}

TEST_F(CatalogueEdits, AChangeOnAnotherCatalogueIsMadeButNeitherMarkedNorAnnounced) {
  TSDataBase other;
  other.AddField("Name", "", 1, "string[9]");
  other.AppendRecord();
  // The action runs on `other`, but only edits on the open store mark and announce.
  edits.ChangeOn(other, {TKind::Records, {0}, {"Name"}}, [&other] { other.SetValue(0, "Name", Variant("x")); });
  EXPECT_EQ(other.GetValue(0, "Name").AsString(), "x");
  EXPECT_FALSE(open.Modified);
  EXPECT_TRUE(heard.empty());
  // Given the open store, ChangeOn acts exactly like Change.
  edits.ChangeOn(db(), {TKind::Records, {0}, {"Name"}}, [this] { db().SetValue(0, "Name", Variant("y")); });
  EXPECT_EQ(db().GetValue(0, "Name").AsString(), "y");
  EXPECT_TRUE(open.Modified);
  EXPECT_EQ(heard, (Notices{{TKind::Records, {0}, {"Name"}}}));
}

TEST_F(CatalogueEdits, OpeningAndClosingAreAnnouncedWithoutMarking) {
  edits.CatalogueOpened();
  // The closing notice carries the pointer passed in as its sender, while the opening notice has
  // none.
  edits.CatalogueClosed(this);
  EXPECT_FALSE(open.Modified);
  EXPECT_EQ(heard, (Notices{{TKind::Opened}, {TKind::Closed, {}, {}, this}}));
}

TEST_F(CatalogueEdits, AChangeThatFailsHalfwayShowsWhatItChangedAndRaises) {
  // Values are written in list order and the unknown field "Nope" stops the write. So Name becomes
  // "Bravo", Year keeps 0, and the notice names only Name before the exception escapes.
  EXPECT_ANY_THROW(edits.SetValues(1, {{"Name", Variant("Bravo")}, {"Nope", Variant(1)}, {"Year", Variant(5)}}));
  EXPECT_EQ(db().GetValue(1, "Name").AsString(), "Bravo");
  EXPECT_EQ(db().GetValue(1, "Year").ToInteger(), 0);
  EXPECT_TRUE(open.Modified);
  EXPECT_EQ(heard, (Notices{{TKind::Records, {1}, {"Name"}}}));

  heard.clear();
  open.Modified = false;
  // The record is deleted and then the action throws: the deletion is still marked and announced,
  // and the same exception type reaches the caller.
  EXPECT_THROW(edits.Change({TKind::RecordsDeleted, {2}},
                            [this] {
                              db().DeleteRecord(2);
                              throw std::runtime_error("disk");
                            }),
               std::runtime_error);
  EXPECT_TRUE(open.Modified);
  EXPECT_EQ(heard, (Notices{{TKind::RecordsDeleted, {2}}}));
}

TEST_F(CatalogueEdits, ABatchAnnouncesOnceWhenTheOutermostEndsWithValueChangesMergedAndLast) {
  {
    // Nested batches hold every notice until the outermost one ends.
    TCatalogueEdits::TBatch outer(edits);
    edits.SetValue(0, "Name", Variant("A"));
    {
      TCatalogueEdits::TBatch inner(edits);
      edits.SetValue(2, "Year", Variant(2000));
      edits.Change({TKind::Categories});
      edits.SetValue(0, "Year", Variant(1990));
    }
    // This second Categories notice merges with the one from the inner batch, and the record
    // changes merge into keys {0, 2} and fields {Name, Year}.
    edits.Change({TKind::Categories});
    EXPECT_TRUE(heard.empty());
  }
  // The category tree's notice first: a view rebuilds before it shows the records again.
  EXPECT_EQ(heard, (Notices{{TKind::Categories}, {TKind::Records, {0, 2}, {"Name", "Year"}}}));

  // A change of every record takes in the changes of some.
  heard.clear();
  {
    TCatalogueEdits::TBatch batch(edits);
    edits.SetValue(1, "Name", Variant("B"));
    // A replace over every record has empty keys, which covers the earlier change to key 1, so a
    // single notice with no keys remains.
    edits.ReplaceText("Name", "G", "g");
  }
  EXPECT_EQ(heard, (Notices{{TKind::Records, {}, {"Name"}}}));
}

TEST_F(CatalogueEdits, AListenerHearsUntilItsSubscriptionGoes) {
  Notices second;
  {
    TCatalogueEdits::TSubscription moved;
    {
      auto subscription = edits.Subscribe([&second](const TCatalogueChange& c) { second.push_back(c); });
      // After the move, the original goes out of scope at the brace without ending the listener;
      // only the end of `moved` does.
      moved = std::move(subscription);
    }
    edits.Change({TKind::Filters});
    EXPECT_EQ(second.size(), 1u);
  }
  edits.Change({TKind::Filters});
  EXPECT_EQ(second.size(), 1u);
  // The fixture's listener heard both Filters notices, since it lives until the fixture ends.
  EXPECT_EQ(heard.size(), 2u);
  // A notice that names no fields concerns every field.
  EXPECT_TRUE(TCatalogueChange{TKind::Records}.Concerns("Name"));
  EXPECT_FALSE((TCatalogueChange{TKind::Records, {}, {"Year"}}.Concerns("Name")));
}

// While a save job reads the engine, every editing road refuses with the message the slot guard shows,
// and the store, the flag and the listeners are left as they were.
TEST_F(CatalogueEdits, EveryRoadRefusesWhileASaveRuns) {
  // Tells the edits that a save job is reading the engine.
  open.Saving = true;
  const std::function<void()> roads[] = {
      [this] { edits.SetValue(1, "Name", Variant("Bravo")); },
      [this] { edits.SetValues(1, {{"Year", Variant(1999)}}); },
      [this] { edits.ReplaceText("Name", "a", "o"); },
      [this] { edits.Change({TKind::RecordsDeleted, {0}}, [this] { db().DeleteRecord(0); }); },
  };
  // Each road must throw Exception before it touches the store.
  for (const auto& road : roads) EXPECT_THROW(road(), Exception);
  EXPECT_EQ(db().GetValue(1, "Name").AsString(), "Beta");
  EXPECT_NE(db().GetValue(1, "Year").ToInteger(), 1999);
  EXPECT_FALSE(db().IsDeleted(0));
  EXPECT_FALSE(open.Modified);
  EXPECT_TRUE(heard.empty());
  // Once the save ends, the same road works again.
  open.Saving = false;
  edits.SetValue(1, "Name", Variant("Bravo"));
  EXPECT_EQ(db().GetValue(1, "Name").AsString(), "Bravo");
}
