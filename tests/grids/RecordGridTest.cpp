// The record grids: cell texts, the header sort, the table and thumbnail models over a view, and the
// thumbnail cell arithmetic.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFont>
#include <QImage>
#include <QListView>
#include <QSignalSpy>
#include <QTableView>
#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "QtBytes.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ColorTextU.h"
#include "CommonU.h"
#include "CoverCacheU.h"
#include "EventLoop.h"
#include "FieldFixture.h"
#include "GridCellTextU.h"
#include "GridSortStateU.h"
#include "RecordTableModelU.h"
#include "SDataSetU.h"
#include "SettingsU.h"
#include "TextFormsU.h"
#include "ThumbGridU.h"

namespace {

// Copies the text into a std::string so that the `_w` literals compare and concatenate as
// std::string in the expectations below.
std::string Cp(std::string_view text) { return std::string(text); }

// Collects the warnings a model tester reports while it lives.
class TModelWarnings {
 public:
  // The static pointer is set before the handler is installed because a captureless lambda, which
  // converts to a QtMessageHandler, can reach instance state only through a static. Only one
  // instance should be alive at a time, since a second would take over the shared pointer. Debug
  // and info messages are dropped, and every other type is collected.
  TModelWarnings() {
    messages_ = &list_;
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type != QtDebugMsg && type != QtInfoMsg) messages_->push_back(Utf8Of(text));
    });
  }
  // The previous handler is put back before the pointer is cleared, so no message can reach this
  // handler while it points at nothing.
  ~TModelWarnings() {
    qInstallMessageHandler(previous_);
    messages_ = nullptr;
  }
  const std::vector<std::string>& List() const { return list_; }

 private:
  // Shared by every instance, because the installed handler has no captures.
  static inline std::vector<std::string>* messages_ = nullptr;
  std::vector<std::string> list_;
  QtMessageHandler previous_ = nullptr;
};

// ------------------------------------------------------------------------------------------ Cell texts

struct TCellCase {
  // The field name passed to GridCellText, which selects the form of the text.
  const char* field;
  // The stored value of that field.
  Variant value;
  Variant serial;       // the record's Serial
  Variant audioTracks;  // the record's AudioTracks
  // Passed as the only option; when set, Name takes the serial text after ". " if the record's
  // Serial is not empty.
  bool serialWithName;
  std::string expected;
};

// Zero sizes, zero film numbers and a blank date give empty text, while values that do not parse
// are shown as stored. Time is in minutes and the hours do not wrap: 95 gives 1·60+35, so "01:35",
// and 6000 gives 100·60, so "100:00".
TEST(GridCellText, EachFieldShowsItsForm) {
  // Two packed tracks joined into one list. The record's AudioTracks count decides how many of
  // them the AudioCodec cell shows, each separated by "; ".
  const std::string trackA = PackAudioTrack("AC3", 6, Cp("рус"_w), 448);
  const std::string trackB = PackAudioTrack("DTS", 2, "", 768);
  const std::string tracks = PackTrackList({trackA, trackB});
  const std::string series = "s2t24e1-3e5";
  // AudioCodec counts of 0, negative or non-integer give empty text. A value that is not a packed
  // list, such as the MP3 line, is shown as plain text whatever the count.
  const std::vector<TCellCase> cases = {
      {"Date", Variant("05.05.2007"), {}, {}, false, Cp("05 мая 2007"_w)},
      {"Premiere", Variant("01.12.1999"), {}, {}, false, Cp("01 декабря 1999"_w)},
      {"DebtToDate", Variant(std::string(kBlankDateText)), {}, {}, false, ""},
      {"DebtFromDate", Variant("31.02"), {}, {}, false, "31.02"},  // damaged: shown as stored
      {"Size", Variant(700), {}, {}, false, SizeToText(700)},
      {"Size", Variant(2048), {}, {}, false, SizeToText(2048)},
      {"Size", Variant(0), {}, {}, false, ""},
      {"Time", Variant(95), {}, {}, false, "01:35"},
      {"Time", Variant(6000), {}, {}, false, "100:00"},
      {"NFilm", Variant(0), {}, {}, false, ""},
      {"NFilm", Variant(42), {}, {}, false, "42"},
      {"NDisc", Variant(-3), {}, {}, false, "-3"},
      {"Year", Variant(1999), {}, {}, false, "1999"},
      {"Rating", Variant(7), {}, {}, false, "7"},
      {"FrameWidth", Variant("abc"), {}, {}, false, "abc"},  // not an integer: shown as stored
      {"Serial", Variant(""), {}, {}, false, ""},
      {"Serial", Variant(series), {}, {}, false, SerialToText(series)},
      {"Name", Variant(Cp("Дом"_w)), Variant(series), {}, true, Cp("Дом. "_w) + SerialToText(series)},
      {"Name", Variant(Cp("Дом"_w)), Variant(series), {}, false, Cp("Дом"_w)},
      {"Name", Variant(Cp("Дом"_w)), Variant(""), {}, true, Cp("Дом"_w)},
      {"AudioCodec", Variant(tracks), {}, Variant(2), false, AudioTrackToText(trackA) + "; " + AudioTrackToText(trackB)},
      {"AudioCodec", Variant(tracks), {}, Variant(1), false, AudioTrackToText(trackA)},
      {"AudioCodec", Variant(tracks), {}, Variant(0), false, ""},
      {"AudioCodec", Variant(tracks), {}, Variant(-5), false, ""},
      {"AudioCodec", Variant(tracks), {}, Variant("x"), false, ""},
      {"AudioCodec", Variant("MP3, ch=2 (mono)"), {}, Variant(1), false, "MP3, ch=2 (mono)"},  // plain text
      {"Genre", Variant(Cp("драма"_w)), {}, {}, false, Cp("драма"_w)},
      {"ImdbRating", Variant(7.5), {}, {}, false, Variant(7.5).AsString()},
  };
  // The reader answers only Serial and AudioTracks from the case and gives an empty Variant for
  // any other field.
  for (const TCellCase& c : cases) {
    const TRecordFieldReader record = [&c](std::string_view field) {
      return field == "Serial" ? c.serial : field == "AudioTracks" ? c.audioTracks : Variant();
    };
    // The braced value builds the options argument from the single flag. The field and the value
    // are streamed so that a failing case can be identified.
    EXPECT_EQ(GridCellText(c.field, c.value, record, {c.serialWithName}), c.expected) << c.field << " " << c.value.AsString();
  }
}

// With one packed track and a count of a million, the text must still begin with that track. It
// may hold at most kMaxAudioTracks pieces, which means at most kMaxAudioTracks - 1 separators, and
// the call must return.
TEST(GridCellText, ATrackCountBeyondTheListGivesEmptyTracksAndNoHang) {
  const std::string tracks = PackTrackList({PackAudioTrack("AC3", 2, "", 192)});
  const std::string text =
      GridCellText("AudioCodec", Variant(tracks), [](std::string_view) { return Variant(1000000); }, {});
  // rfind with position 0 checks for a prefix: it returns 0 only when the text starts with the
  // first track.
  EXPECT_EQ(text.rfind(AudioTrackToText(PackAudioTrack("AC3", 2, "", 192)), 0), 0u);
  EXPECT_LE(std::count(text.begin(), text.end(), ';'), kMaxAudioTracks - 1);
}

// The widths follow from the cases. A measured Name gets the widest text + 16, so 100 gives 116,
// with a floor of 32. Text wider than the table is cut to the client width - 10, so 600 gives 590.
// A 20-wide table still gets 16. CatLabel takes 18 per icon, so 3 icons give 54, with at least one
// icon. Rating as stars is a fixed 90, and as a number it follows the text.
TEST(GridCellText, AutoFitWidths) {
  struct TCase {
    const char* field;
    TAutoFitInput input;
    int width;
  };
  const std::vector<TCase> cases = {
      {"Rating", {false, 0, 500, 1000}, 90},      // stars
      {"Rating", {true, 0, 20, 1000}, 36},        // the number as text
      {"IsDescr", {false, 0, 500, 1000}, 20},
      {"ImageCount", {true, 0, 500, 1000}, 20},
      {"CatLabel", {false, 3, 500, 1000}, 54},
      {"CatLabel", {false, 0, 500, 1000}, 18},    // at least one icon
      {"Name", {false, 0, 100, 1000}, 116},
      {"Name", {false, 0, 5, 1000}, 32},          // at least 16 + 16
      {"Name", {false, 0, 2000, 600}, 590},       // wider than the table: the client width - 10
      {"Name", {false, 0, 2000, 20}, 16},         // a tiny table still gets a usable column
  };
  for (const TCase& c : cases)
    EXPECT_EQ(AutoFitColumnWidth(c.field, c.input), c.width) << c.field << " " << c.input.WidestText;
  // AutoFitMeasuresText says whether the rows' text must be measured first. Stars and catalogue
  // labels have fixed widths, so their text is never measured.
  EXPECT_FALSE(AutoFitMeasuresText("Rating", false));
  EXPECT_TRUE(AutoFitMeasuresText("Rating", true));
  EXPECT_FALSE(AutoFitMeasuresText("CatLabel", true));
  EXPECT_TRUE(AutoFitMeasuresText("Genre", false));
}

// ------------------------------------------------------------------------------------------ Sort state

TEST(GridSortState, HeaderClicksAndStoredFields) {
  // One header click: the field clicked, whether a repeat click may flip the direction, and the
  // whole state expected after it.
  struct TStep {
    const char* field;
    bool toggle;
    TGridSortState expected;
  };
  struct TCase {
    const char* name;
    std::vector<TStep> steps;
  };
  // In the third member, false is ascending and true is descending, as the case names show. A
  // click on another column always starts at false and moves the old primary to secondary.
  const std::vector<TCase> cases = {
      {"same column flips each time",
       {{"Name", true, {"Name", "NFilm", true}}, {"Name", true, {"Name", "NFilm", false}},
        {"Name", true, {"Name", "NFilm", true}}}},
      {"another column becomes primary ascending, the old primary secondary",
       {{"Name", true, {"Name", "NFilm", true}}, {"Year", true, {"Year", "Name", false}},
        {"Year", true, {"Year", "Name", true}}, {"Genre", true, {"Genre", "Year", false}}}},
      {"without toggle the same field stays ascending and becomes its own secondary",
       {{"Name", false, {"Name", "Name", false}}, {"Name", false, {"Name", "Name", false}}}},
  };
  for (const TCase& c : cases) {
    // A fresh state for each case. The steps within a case build on each other.
    TGridSortState state;  // Name primary, NFilm secondary, ascending
    int i = 0;
    for (const TStep& step : c.steps) {
      // The steps run in order on the same state, so each expectation depends on all the clicks
      // before it.
      state.SetSortField(step.field, step.toggle);
      EXPECT_EQ(state, step.expected) << c.name << ", step " << i++;
    }
  }
}

// The hint joins the primary caption, "+" and the secondary caption, taken from the given lookup.
// Here Name has no caption, so only the Year caption appears before the "+".
TEST(GridSortState, HintNamesBothCaptions) {
  const TGridSortState state{"Year", "Name", false};
  EXPECT_EQ(state.HintText([](std::string_view f) { return f == "Year" ? Cp("Год"_w) : std::string(); }),
            Cp("Сортировка: Год+"_w));
  // With an empty lookup both captions are empty, and only the prefix and "+" remain.
  EXPECT_EQ(state.HintText({}), Cp("Сортировка: +"_w));
}

// FallBack asks the predicate whether the primary field exists. If it does not, the primary is
// replaced by NFilm, the secondary and direction are kept, and the call returns true. If the field
// exists, nothing changes and the call returns false.
TEST(GridSortState, AMissingPrimaryFallsBackToTheFilmNumber) {
  TGridSortState state{"Gone", "Name", true};
  EXPECT_TRUE(state.FallBack([](std::string_view f) { return f != "Gone"; }));
  EXPECT_EQ(state, (TGridSortState{"NFilm", "Name", true}));
  EXPECT_FALSE(state.FallBack([](std::string_view) { return true; }));
  // An empty predicate is treated as a catalogue that knows no field, so even the default state
  // falls back.
  EXPECT_TRUE(TGridSortState{}.FallBack({}));  // no catalogue knows no field
}

// ------------------------------------------------------------------------------------------ Table model

class RecordTableModelTest : public ::testing::Test {
 protected:
  // The catalogue holds seven fields, but only five become columns, in this order: NFilm, Name,
  // Year, NDisc, Rating. Debtor and Serial are read by the model without being shown. Colours are
  // 0xBBGGRR, so 0x0000FF is red, as the even-row check expects.
  void SetUp() override {
    db = std::make_unique<TSDataBase>();
    AddFields(*db, {{"NFilm", "N", "integer"},
                    {"Name", "Name", "string[255]"},
                    {"Year", "Year", "integer"},
                    {"NDisc", "Disc", "integer"},
                    {"Debtor", "Debtor", "string[100]"},
                    {"Serial", "Serial", "string[255]"},
                    {"Rating", "Rating", "integer"}});
    settings.Columns.Clear();
    TColSett name;
    // An alignment of 2 comes out as Qt::AlignRight in the model.
    name.TextAlign = 2;
    name.EvenBG = 0x0000FF;  // red
    name.OddBG = 0xFF0000;   // blue
    name.TextColor = 0x00FF00;
    // Only the Name column gets the custom alignment and colours. The other columns take the
    // defaults.
    for (const char* f : {"NFilm", "Name", "Year", "NDisc", "Rating"}) settings.Columns.Add(f, std::string(f) == "Name" ? name : TColSett{});
    // Sorting starts by film number, with NFilm also as secondary, ascending.
    settings.SortFieldName = "NFilm";
    settings.SortFieldNameOld = "NFilm";
    settings.IsSortDirectionDown = false;
  }
  // Serial is left unset, so Name never takes a serial suffix in these tests.
  void AddRecord(int n, std::string_view name, int year, int disc, std::string_view debtor = "", int rating = 0) {
    const int key = db->AppendRecord();
    db->SetValue(key, "NFilm", Variant(n));
    db->SetValue(key, "Name", Variant(name));
    db->SetValue(key, "Year", Variant(year));
    db->SetValue(key, "NDisc", Variant(disc));
    db->SetValue(key, "Debtor", Variant(debtor));
    db->SetValue(key, "Rating", Variant(rating));
  }
  // One view field is added per settings column, in the same order, so model column i shows
  // settings column i.
  void MakeView() {
    view.Refresh();
    for (int i = 0; i < settings.Columns.Count(); ++i) view.AddField(settings.Columns.Names(i));
  }
  // Reads the display text of every row in the model's current order as integers. This is how the
  // sort tests see the order.
  std::vector<int> Column(const TRecordTableModel& model, int column) const {
    std::vector<int> values;
    for (int r = 0; r < model.rowCount(); ++r) values.push_back(model.index(r, column).data().toInt());
    return values;
  }

  // db is declared before view because view's initializer reads it. SetUp fills db only later.
  std::unique_ptr<TSDataBase> db;
  // Built from db at member initialisation. One test resets db to stand for a closed catalogue.
  TSDataSet view{TDataBaseRef(db)};
  TMainSettValues settings;
};

TEST_F(RecordTableModelTest, ShowsTheViewWithColumnColoursAndPassesTheModelTester) {
  AddRecord(3, "c", 2001, 5);
  AddRecord(1, "a", 0, 7, "Ivan", 7);
  AddRecord(2, "b", 1999, 5);
  MakeView();
  // Created before the tester so that the tester's warnings are caught, and destroyed after it, in
  // reverse order of declaration.
  TModelWarnings warnings;
  TRecordTableModel model(view, settings);
  // In Warning mode, model faults are reported as qWarning rather than aborting, so the collector
  // sees them and the last expectation fails.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  ASSERT_EQ(model.rowCount(), 3);
  ASSERT_EQ(model.columnCount(), 5);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Name");
  // Row 1 is the second record added (film 1, year 0). A zero year shows no text.
  EXPECT_EQ(model.index(1, 2).data().toString(), "");  // year 0
  // By default the rating is drawn as stars, so the display text is empty. CellTextRole still
  // carries the number.
  EXPECT_EQ(model.index(1, 4).data().toString(), "");  // rating as stars: painted, not written
  EXPECT_EQ(model.index(1, 4).data(TRecordTableModel::CellTextRole).toString(), "7");
  // The model reads settings on each call, so flipping the option changes the next read without a
  // refresh.
  settings.IsTableDisplayRatingAsNumber = true;
  EXPECT_EQ(model.index(1, 4).data().toString(), "7");
  EXPECT_EQ(model.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
            Qt::AlignRight);
  // Row 0 is even and takes EvenBG. Row 1 is odd and takes OddBG.
  EXPECT_EQ(model.index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));   // even row
  EXPECT_EQ(model.index(1, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::blue));  // odd row
  EXPECT_EQ(model.index(1, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::green));
  EXPECT_EQ(model.index(2, 0).data(TRecordTableModel::KeyRole).toInt(), view.KeyAt(2));

  // A lent record is struck out while the option is on.
  EXPECT_TRUE(model.index(1, 1).data(Qt::FontRole).value<QFont>().strikeOut());
  EXPECT_FALSE(model.index(0, 1).data(Qt::FontRole).isValid());
  settings.IsHighlightNotAvailableRecords = false;
  EXPECT_FALSE(model.index(1, 1).data(Qt::FontRole).isValid());

  // Rows on the current record's disc show the disc and highlight columns in bold, the rest regular.
  settings.HighlightCommonDiscFieldName = "Name";
  model.SetCurrentRow(0);  // disc 5
  for (int r : {0, 2})
    for (int c = 0; c < 5; ++c)
      EXPECT_EQ(model.index(r, c).data(Qt::FontRole).value<QFont>().bold(), c == 1 || c == 3) << r << "," << c;
  EXPECT_FALSE(model.index(1, 3).data(Qt::FontRole).value<QFont>().bold());
  // The value is changed in the catalogue behind the model, and RefreshRow makes it read again. A
  // disc of 0 then matches no row, even though row 2 is still on disc 5.
  db->SetValue(view.KeyAt(0), "NDisc", Variant(0));  // a current record on no disc highlights nothing
  model.RefreshRow(0);
  EXPECT_FALSE(model.index(2, 3).data(Qt::FontRole).value<QFont>().bold());

  // Column 2 sorts by Year. The out-of-range columns -1 and 99 must be ignored without a tester
  // warning.
  model.ClickHeader(2);
  model.ClickHeader(-1);
  model.ClickHeader(99);
  // gtest streams the message only when the check fails, so front() is called only on a list that
  // is not empty.
  EXPECT_TRUE(warnings.List().empty()) << warnings.List().front();
}

// Film numbers 1 to 3 carry the years 2001, 1990 and 1995, so the sorted Year and NFilm columns
// show different orders.
TEST_F(RecordTableModelTest, HeaderClicksSortTheViewAndMarkThePrimaryColumn) {
  AddRecord(1, "b", 2001, 1);
  AddRecord(2, "a", 1990, 1);
  AddRecord(3, "c", 1995, 1);
  MakeView();
  TModelWarnings warnings;
  TRecordTableModel model(view, settings);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  model.ClickHeader(2);  // Year, ascending; NFilm secondary
  EXPECT_EQ(Column(model, 2), (std::vector<int>{1990, 1995, 2001}));
  EXPECT_EQ(settings.SortFieldName, "Year");
  EXPECT_EQ(settings.SortFieldNameOld, "NFilm");
  // SortMarkRole is 0 on an ascending primary column, 1 on a descending one and -1 on every other
  // column.
  EXPECT_EQ(model.headerData(2, Qt::Horizontal, TRecordTableModel::SortMarkRole).toInt(), 0);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, TRecordTableModel::SortMarkRole).toInt(), -1);
  model.ClickHeader(2);
  EXPECT_EQ(Column(model, 2), (std::vector<int>{2001, 1995, 1990}));
  EXPECT_EQ(model.headerData(2, Qt::Horizontal, TRecordTableModel::SortMarkRole).toInt(), 1);
  // Clicking another column makes NFilm primary and ascending, and the previous primary, Year,
  // becomes SortFieldNameOld.
  model.ClickHeader(0);
  EXPECT_EQ(Column(model, 0), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(settings.SortFieldNameOld, "Year");
  EXPECT_FALSE(settings.IsSortDirectionDown);

  // A stored primary field the catalogue lacks sorts by the film number.
  settings.SortFieldName = "Gone";
  settings.IsSortDirectionDown = true;
  model.SortView();
  EXPECT_EQ(settings.SortFieldName, "NFilm");
  EXPECT_EQ(Column(model, 0), (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(warnings.List().empty()) << warnings.List().front();
}

// The names are 2, 8 and 4 letters long. At ten per letter the widest is 80, and adding the 16
// from the width rules gives 96. The measure runs once per row, three times in all.
TEST_F(RecordTableModelTest, AutoFitMeasuresEveryRowAndStoresTheWidth) {
  AddRecord(1, "ab", 2000, 1);
  AddRecord(2, "abcdefgh", 2000, 1);
  AddRecord(3, "abcd", 2000, 1);
  MakeView();
  TRecordTableModel model(view, settings);
  int measured = 0;
  const auto tenPerLetter = [&measured](const QString& text) { ++measured; return 10 * static_cast<int>(text.size()); };
  EXPECT_EQ(model.AutoFitColumn(1, tenPerLetter, 1000, 0), 96);  // 80 + 16, the widest of all rows
  EXPECT_EQ(measured, 3);
  // The fitted width is stored in the column settings, and the header reports it through
  // ColumnWidthRole.
  EXPECT_EQ(settings.Columns.GetWidth(1), 96);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, TRecordTableModel::ColumnWidthRole).toInt(), 96);
  measured = 0;
  // A Rating shown as stars has the fixed width of 90, and the measure is never called.
  EXPECT_EQ(model.AutoFitColumn(4, tenPerLetter, 1000, 0), 90);  // rating stars: nothing to measure
  EXPECT_EQ(measured, 0);
  // Column 5 does not exist, so -1 is returned.
  EXPECT_EQ(model.AutoFitColumn(5, tenPerLetter, 1000, 0), -1);
  view.Clear();
  model.Refresh();
  // An empty view gives -1 and leaves the width stored earlier untouched.
  EXPECT_EQ(model.AutoFitColumn(1, tenPerLetter, 1000, 0), -1);
  EXPECT_EQ(settings.Columns.GetWidth(1), 96);
}

TEST_F(RecordTableModelTest, SelectedRowsTakeTheSelectedColours) {
  AddRecord(1, "a", 2000, 1);
  AddRecord(2, "b", 2000, 1);
  MakeView();
  TModelWarnings warnings;
  TRecordTableModel model(view, settings);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  // The predicate marks only row 1 as selected.
  model.SetSelection([](int row) { return row == 1; });
  // The selected background is derived from the Name column's colour. After the SetEvenBG below,
  // that colour is 0xFF0000 on both even and odd rows.
  const TColor darkened = ShadeColor(1, 0xFF0000, 15);  // the Name column's even colour, 15% darker
  struct TCase {
    const char* name;
    bool optionalBG, gradient, optionalText;
    TColor background;
    QColor edge;
    QColor text;
  };
  // With gradients on, the edge colour is a further shade of the fill, and with them off there is
  // no edge at all. The optional settings replace the fill and the text with SelectedRowBG and
  // SelectedRowText. Otherwise the column's own text colour is kept.
  const std::vector<TCase> cases = {
      {"defaults", false, true, false, darkened, ColorToQColor(ShadeColor(0, darkened, 40)), QColor(Qt::green)},
      {"plain fill", false, false, false, darkened, QColor(), QColor(Qt::green)},
      {"own colours", true, true, true, 0x123456, ColorToQColor(ShadeColor(0, 0x123456, 40)), ColorToQColor(0x654321)},
  };
  // Setting the even colour to the odd colour makes row 0 (even) show blue, while the selected row
  // shades the same colour.
  settings.Columns.SetEvenBG(1, 0xFF0000);
  settings.SelectedRowBG = 0x123456;
  settings.SelectedRowText = 0x654321;
  // The options are changed between reads with no refresh, because the model reads settings on
  // each call.
  for (const TCase& c : cases) {
    settings.IsOptionalSelectedRowBG = c.optionalBG;
    settings.IsGradientSelectedRow = c.gradient;
    settings.IsOptionalSelectedRowText = c.optionalText;
    const QModelIndex cell = model.index(1, 1);
    EXPECT_TRUE(cell.data(TRecordTableModel::SelectedRole).toBool()) << c.name;
    EXPECT_EQ(cell.data(Qt::BackgroundRole).value<QColor>(), ColorToQColor(c.background)) << c.name;
    EXPECT_EQ(cell.data(TRecordTableModel::GradientEdgeRole).value<QColor>(), c.edge) << c.name;
    EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(), c.text) << c.name;
    // The row that is not selected keeps its column's colours.
    EXPECT_FALSE(model.index(0, 1).data(TRecordTableModel::SelectedRole).toBool());
    EXPECT_EQ(model.index(0, 1).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::blue)) << c.name;
    EXPECT_FALSE(model.index(0, 1).data(TRecordTableModel::GradientEdgeRole).isValid());
    EXPECT_EQ(model.index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::green)) << c.name;
  }
  // An empty predicate clears the selection.
  model.SetSelection({});
  EXPECT_FALSE(model.index(1, 1).data(TRecordTableModel::SelectedRole).toBool());
  EXPECT_TRUE(warnings.List().empty()) << warnings.List().front();
}

// While the view shrinks behind the model, rowCount and columnCount keep their old values until
// Refresh. Reads beyond the view's new bounds give empty variants instead of touching missing rows
// or fields.
TEST_F(RecordTableModelTest, AViewChangedBehindTheModelIsReadInsideItsNewBoundsUntilRefresh) {
  for (int i = 1; i <= 4; ++i) AddRecord(i, "x", 2000, 1);
  MakeView();
  TModelWarnings warnings;
  TRecordTableModel model(view, settings);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  // The view now has 2 rows while the model still reports 4.
  view.SetCount(2);
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_FALSE(model.index(3, 0).data().isValid());
  while (view.FieldCount() > 1) view.DeleteField(view.FieldCount() - 1);
  EXPECT_FALSE(model.index(0, 4).data().isValid());
  EXPECT_FALSE(model.headerData(4, Qt::Horizontal).isValid());
  model.Refresh();
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.columnCount(), 1);
  // A closed catalogue: no rows, nothing read.
  db.reset();
  model.Refresh();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
  model.ClickHeader(0);
  EXPECT_TRUE(warnings.List().empty()) << warnings.List().front();
}

// Records which rows the views ask for.
class TCountingTableModel : public TRecordTableModel {
 public:
  using TRecordTableModel::TRecordTableModel;
  // Notes every row whose display text is asked for. The set is mutable because data is const.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) rows.insert(index.row());
    return TRecordTableModel::data(index, role);
  }
  mutable std::set<int> rows;
};

// The model reads no row when it is built. After a paint it reads only the rows near the visible
// ones: fewer than 100 at the top, and only rows near the end of the 20000 after scrolling to the
// bottom.
TEST_F(RecordTableModelTest, ATableOfManyRecordsReadsOnlyTheRowsItShows) {
  for (int i = 1; i <= 20000; ++i) AddRecord(i, "x", 2000, 1);
  MakeView();
  TCountingTableModel model(view, settings);
  EXPECT_TRUE(model.rows.empty());
  QTableView table;
  table.resize(400, 300);
  table.setModel(&model);
  table.show();
  // grab paints the widget at once, so data is asked for before the check.
  table.grab();
  ASSERT_FALSE(model.rows.empty());
  EXPECT_LT(*model.rows.rbegin(), 100);
  model.rows.clear();
  table.scrollToBottom();
  table.grab();
  ASSERT_FALSE(model.rows.empty());
  EXPECT_GT(*model.rows.begin(), 20000 - 100);
}

// ------------------------------------------------------------------------------------------ Thumbnails

TEST(ThumbGridGeometry, CellsRowsAndColumns) {
  struct TCase {
    int width, count, cols, rows;
  };
  // Cells are 192 wide, so 960 gives 5 columns and 384 gives 2. A width under one cell, including
  // 0 and negative widths, still gives 1 column. Rows are the count divided by the columns and
  // rounded up: 11 cards over 5 columns give 3 rows, and 7 over 2 give 4. A negative count gives
  // no rows.
  for (const TCase& c : std::vector<TCase>{{960, 10, 5, 2},
                                           {960, 11, 5, 3},
                                           {960, 0, 5, 0},
                                           {150, 3, 1, 3},
                                           {0, 2, 1, 2},
                                           {-50, 2, 1, 2},
                                           {191, 1, 1, 1},
                                           {384, 7, 2, 4},
                                           {960, -4, 5, 0}}) {
    const TThumbGridGeometry g(c.width, c.count);
    EXPECT_EQ(g.ColCount(), c.cols) << c.width << "/" << c.count;
    EXPECT_EQ(g.RowCount(), c.rows) << c.width << "/" << c.count;
  }
  // Row is index / 5 and Col is index % 5, so 7 gives row 1, column 2. Index maps back and gives
  // -1 for any cell holding no card.
  const TThumbGridGeometry g(960, 11);  // 5 columns, 3 rows, the last with one card
  struct TCell {
    int index, row, col;
  };
  for (const TCell& c : std::vector<TCell>{{0, 0, 0}, {4, 0, 4}, {5, 1, 0}, {7, 1, 2}, {10, 2, 0}}) {
    EXPECT_EQ(g.Row(c.index), c.row) << c.index;
    EXPECT_EQ(g.Col(c.index), c.col) << c.index;
    EXPECT_EQ(g.Index(c.row, c.col), c.index) << c.index;
  }
  // Indices outside 0..10 have no row.
  for (int index : {-1, 11, 1000}) EXPECT_EQ(g.Row(index), -1) << index;
  EXPECT_EQ(g.Index(2, 1), -1);  // blank cell after the last card
  EXPECT_EQ(g.Index(0, 5), -1);
  EXPECT_EQ(g.Index(3, 0), -1);
  EXPECT_EQ(g.Index(-1, 0), -1);
  // The cover is 128 wide and centred in the 192 cell: (192 - 128) / 2 = 32.
  EXPECT_EQ(TThumbGridGeometry::CoverLeft(), 32);
  const QRect cell(384, 192, 192, 192);
  // For the cell at (384, 192), the cover starts 32 in and 4 down, so at (416, 196).
  EXPECT_EQ(TThumbGridGeometry::CoverRect(cell), QRect(416, 196, 128, 128));
  // The box is inset 4 on each side, giving 184 = 192 - 8. Its top is 384 - 58 = 326 and its
  // bottom 384 - 16 = 368.
  EXPECT_EQ(TThumbGridGeometry::BottomBox(cell), QRect(388, 326, 184, 42));  // 58 to 16 px above the bottom
  // The cover's last pixel row is 196 + 128 - 1 = 323, which is above the box top at 326.
  EXPECT_LT(TThumbGridGeometry::CoverRect(cell).bottom(), TThumbGridGeometry::BottomBox(cell).top());  // no overlap
}

TEST(ThumbGridGeometry, VisibleRange) {
  // 23 cards over 5 columns fill 4 rows and leave 3 cards in the fifth.
  const TThumbGridGeometry g(960, 23);  // 5 columns, 5 rows
  struct TCase {
    int top, height;
    TThumbGridGeometry::TRange expected;
  };
  // The range is a half-open span of card indices over every row the band touches. Height 192 from
  // 0 covers row 0 only, giving {0, 5}. One more pixel, or the band from 191 to 192, reaches row
  // 1, giving {0, 10}. The end is clamped to the card count, a band past the grid gives {23, 23},
  // a zero height gives {0, 0}, and a top above the grid still yields row 0.
  for (const TCase& c : std::vector<TCase>{{0, 192, {0, 5}},
                                           {0, 193, {0, 10}},
                                           {191, 2, {0, 10}},
                                           {192, 192, {5, 10}},
                                           {384, 10000, {10, 23}},
                                           {5000, 100, {23, 23}},
                                           {0, 0, {0, 0}},
                                           {-100, 50, {0, 5}}}) {
    EXPECT_EQ(g.VisibleRange(c.top, c.height), c.expected) << c.top << "+" << c.height;
  }
  EXPECT_EQ(TThumbGridGeometry(960, 0).VisibleRange(0, 500), (TThumbGridGeometry::TRange{0, 0}));
}

TEST(ThumbCardTexts, ShowOnlyTheValuesThere) {
  const std::string series = "s2t24e1-3e5";
  // Builds a field reader from name-value pairs. Any field not listed gives an empty Variant.
  const auto reader = [](std::vector<std::pair<std::string_view, Variant>> values) {
    return [values](std::string_view field) {
      for (const auto& [name, value] : values)
        if (name == field) return value;
      return Variant();
    };
  };
  // Film 12 gives "№12", disc 5 gives "D: 5", rating 7 gives "7/10", and 95 minutes gives "01:35".
  TThumbCardTexts full;
  full.Name = Cp("Дом"_w);
  full.OrigName = "House";
  full.Serial = SerialToText(series);
  full.Genre = Cp("драма"_w);
  full.Number = Cp("№12"_w);
  full.Disc = "D: 5";
  full.Rating = "7/10";
  full.Year = "1999";
  full.Time = "01:35";
  full.Size = SizeToText(700);
  EXPECT_EQ(ThumbCardTexts(reader({{"Name", Variant(Cp("Дом"_w))},
                                   {"OrigName", Variant("House")},
                                   {"Serial", Variant(series)},
                                   {"Genre", Variant(Cp("драма"_w))},
                                   {"NFilm", Variant(12)},
                                   {"NDisc", Variant(5)},
                                   {"Rating", Variant(7)},
                                   {"Year", Variant(1999)},
                                   {"Time", Variant(95)},
                                   {"Size", Variant(700)}})),
            full);
  // Zeros, a missing field and a damaged value show nothing; the number is always there.
  TThumbCardTexts bare;
  // The number is always filled, and a missing NFilm shows as "№0". Every other text stays empty
  // for a zero, a missing or a non-integer value.
  bare.Number = Cp("№0"_w);
  EXPECT_EQ(ThumbCardTexts(reader({{"NDisc", Variant(0)}, {"Rating", Variant("x")}, {"Time", Variant(0)}})), bare);
  // An empty reader is treated as a record with no fields.
  EXPECT_EQ(ThumbCardTexts({}), bare);
}

// Notes every row whose cover is asked for, so that the test can compare the cards painted with
// the covers kept. The set is mutable because data is const.
class TCountingThumbModel : public TThumbListModel {
 public:
  using TThumbListModel::TThumbListModel;
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DecorationRole) rows.insert(index.row());
    return TThumbListModel::data(index, role);
  }
  mutable std::set<int> rows;
};

TEST_F(RecordTableModelTest, ThumbnailModelServesKeptCoversAndAsksOnlyForShownCards) {
  for (int i = 1; i <= 5000; ++i) AddRecord(i, "x", 2000, 1);
  MakeView();
  // Covers kept by record key. The thumbnail model serves from it and fills it.
  TCoverCache covers(100);
  QImage cover(TThumbGridGeometry::kCoverSide, TThumbGridGeometry::kCoverSide, QImage::Format_RGB888);
  cover.fill(Qt::cyan);
  covers.Put(view.KeyAt(1), cover);

  TModelWarnings warnings;
  TCountingThumbModel model(view, covers);
  {
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_EQ(model.rowCount(), 5000);
    // A cover already kept for the record is served directly.
    EXPECT_EQ(model.index(1).data(Qt::DecorationRole).value<QImage>(), cover);
    // A record without pictures shows the pending placeholder while its cover is made off this thread,
    // then the placeholder cover of a record without pictures, made and kept the first time it is asked for.
    EXPECT_FALSE(covers.Contains(view.KeyAt(0)));
    // The first request for an uncached record returns the shared pending picture and starts
    // making the cover elsewhere.
    const QImage pending = model.index(0).data(Qt::DecorationRole).value<QImage>();
    EXPECT_EQ(pending, TThumbListModel::PendingCoverPicture());
    // WaitFor polls until the model has no cover work left, so the next read sees the finished
    // placeholder.
    ASSERT_TRUE(WaitFor([&] { return model.CoversIdle(); }));
    const QImage placeholder = model.index(0).data(Qt::DecorationRole).value<QImage>();
    EXPECT_FALSE(placeholder.isNull());
    EXPECT_NE(placeholder, cover);
    EXPECT_NE(placeholder, pending);
    EXPECT_TRUE(covers.Contains(view.KeyAt(0)));
    // The cover put in by the test and the placeholder made for row 0.
    EXPECT_EQ(covers.Count(), 2u);
    EXPECT_EQ(model.index(2).data(TThumbListModel::KeyRole).toInt(), view.KeyAt(2));
    EXPECT_EQ(model.index(2).data().toString(), "x");
    // The card texts come in TThumbCardTexts order: Name, OrigName, Serial, Genre, Number, Disc,
    // Rating, Year, Time, Size. Index 4 is "№3" because row 2 holds film 3.
    const QStringList card = model.index(2).data(TThumbListModel::CardTextsRole).toStringList();
    ASSERT_EQ(card.size(), 10);
    EXPECT_EQ(card[0], "x");
    EXPECT_EQ(card[4], codepage::ToQString("№3"_w));
    EXPECT_EQ(card[5], "D: 1");
    EXPECT_EQ(card[7], "2000");
    // RefreshCover drops the kept cover, so it is made again when next asked for.
    model.RefreshCover(1);  // the cover is made again on the next paint
    EXPECT_FALSE(covers.Contains(view.KeyAt(1)));
    view.SetCount(3);
    model.Refresh();
    EXPECT_EQ(model.rowCount(), 3);
    // The view is restored to all 5000 rows before the model refreshes, ready for the list view
    // below.
    view.SetCount(5000);
    view.Refresh();
    model.Refresh();
  }
  EXPECT_TRUE(warnings.List().empty()) << warnings.List().front();

  // The counts and the cache are cleared, so what follows counts only the cards this paint asks
  // for.
  model.rows.clear();
  covers.Clear();
  QListView list;
  list.setViewMode(QListView::IconMode);
  list.setUniformItemSizes(true);
  // The grid size is the thumbnail cell, so a 600 by 600 list shows only a few cards of the 5000.
  list.setGridSize(QSize(TThumbGridGeometry::kCellSide, TThumbGridGeometry::kCellSide));
  list.resize(600, 600);
  list.setModel(&model);
  list.show();
  list.grab();
  ASSERT_TRUE(WaitFor([&] { return model.CoversIdle(); }));
  ASSERT_FALSE(model.rows.empty());
  EXPECT_LT(*model.rows.rbegin(), 60);
  // Each card that was asked for a cover got exactly one kept, and no other card got one.
  EXPECT_EQ(covers.Count(), model.rows.size());  // only the cards shown were given covers
}

}  // namespace

// Both models are driven by the same calls. Each change or move must raise the right signals and
// leave the tester silent.
TEST_F(RecordTableModelTest, AChangedRecordRepaintsTheCellsThatShowItsFieldsAndAMovedRowStaysSound) {
  AddRecord(1, "a", 2001, 1);
  AddRecord(2, "b", 1990, 2);
  AddRecord(3, "c", 1995, 3);
  AddRecord(4, "d", 1980, 4);
  MakeView();
  TCoverCache covers(10);
  TModelWarnings warnings;
  TRecordTableModel table(view, settings);
  TThumbListModel thumbs(view, covers);
  QAbstractItemModelTester tableTester(&table, QAbstractItemModelTester::FailureReportingMode::Warning);
  QAbstractItemModelTester thumbTester(&thumbs, QAbstractItemModelTester::FailureReportingMode::Warning);
  QSignalSpy tableChanged(&table, &QAbstractItemModel::dataChanged), thumbChanged(&thumbs, &QAbstractItemModel::dataChanged);
  // Columns: NFilm, Name, Year, NDisc, Rating. A field other cells show too repaints the whole row.
  const struct {
    std::vector<std::string> fields;
    // The first and last table columns of the single dataChanged signal expected.
    int first, last;  // table columns; -1: no repaint
    // The roles the thumbnail signal must name. An empty list means all roles.
    QList<int> thumbRoles;
    bool thumb;
  } cases[] = {
      {{"Year"}, 2, 2, {Qt::DisplayRole, TThumbListModel::CardTextsRole}, true},
      {{"Name", "Rating"}, 1, 4, {Qt::DisplayRole, TThumbListModel::CardTextsRole}, true},
      {{"Serial"}, 0, 4, {Qt::DisplayRole, TThumbListModel::CardTextsRole}, true},
      {{"Debtor"}, 0, 4, {}, false},
      {{"ImageCount"}, -1, -1, {Qt::DecorationRole}, true},
      {{}, 0, 4, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields.empty() ? std::string("all") : c.fields.front());
    tableChanged.clear();
    thumbChanged.clear();
    // Row 2 is reported as changed with the case's fields. Each model must raise at most one
    // signal.
    table.RecordChanged(2, c.fields);
    thumbs.RecordChanged(2, c.fields);
    if (c.first < 0) {
      EXPECT_TRUE(tableChanged.isEmpty());
    } else {
      ASSERT_EQ(tableChanged.size(), 1);
      // Argument 0 of dataChanged is the top-left index, 1 the bottom-right and 2 the list of
      // roles.
      EXPECT_EQ(tableChanged[0][0].toModelIndex(), table.index(2, c.first));
      EXPECT_EQ(tableChanged[0][1].toModelIndex(), table.index(2, c.last));
    }
    ASSERT_EQ(thumbChanged.size(), c.thumb ? 1 : 0);
    if (c.thumb) {
      EXPECT_EQ(thumbChanged[0][0].toModelIndex(), thumbs.index(2));
      EXPECT_EQ(thumbChanged[0][2].value<QList<int>>(), c.thumbRoles);
    }
  }

  // A move keeps both models and the current row with their records.
  QSignalSpy tableMoved(&table, &QAbstractItemModel::rowsMoved), thumbMoved(&thumbs, &QAbstractItemModel::rowsMoved);
  table.SetCurrentRow(0);
  const int key = view.KeyAt(0);
  for (const auto& [from, to] : {std::pair{0, 3}, std::pair{3, 1}, std::pair{1, 1}}) {
    // The table wraps the thumbnail move, which wraps the view move, so each model brackets the
    // view change with its own move signals. The loop variables are copied into the lambda by
    // init-capture, because before C++20 structured bindings cannot be captured directly.
    table.MoveRow(from, to, [&, from = from, to = to] { thumbs.MoveRow(from, to, [&] { view.MoveRow(from, to); }); });
    // The record moves from 0 to 3 and then from 3 to 1. The move from 1 to 1 must change nothing.
    EXPECT_EQ(view.IndexOfKey(key), to);
    EXPECT_EQ(table.CurrentRow(), to);
    EXPECT_EQ(table.index(to, 0).data(TRecordTableModel::KeyRole).toInt(), key);
    EXPECT_EQ(thumbs.index(to).data(TThumbListModel::KeyRole).toInt(), key);
  }
  // The move from 1 to 1 raises no signal, so each model reports two moves.
  EXPECT_EQ(tableMoved.size(), 2);
  EXPECT_EQ(thumbMoved.size(), 2);
  EXPECT_TRUE(warnings.List().empty()) << warnings.List().front();
}
