/*
 * Serves the open view to Qt's table views as a flat model. data() reads each cell from the view
 * when it is asked for and turns the column settings and [Main] options into text, alignment,
 * colours and fonts, one role at a time. The row and column counts are cached at construction and
 * on Refresh. SortView, InsertRow and MoveRow change the view between Qt's notices, so the views
 * and currentRow_ stay in step. The selection is a predicate set from outside, and the current row
 * drives the common-disc bold; each emits dataChanged only for the roles it affects.
 */
#include "RecordTableModelU.h"

#include <QColor>
#include <QFont>
#include <algorithm>

#include "CodePageQtU.h"
#include "ColorTextU.h"
#include "CommonU.h"
#include "GridCellTextU.h"
#include "SDataSetU.h"
#include "SettingsU.h"

namespace {

// Alignment code of the column settings: 1 centres and 2 aligns right; any other value, including
// the 0 passed for a column without settings, aligns left. Every case is centred vertically.
Qt::Alignment AlignmentOf(int textAlign) {
  switch (textAlign) {
    case 1: return Qt::AlignHCenter | Qt::AlignVCenter;
    case 2: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// 0 when there is no catalogue, when the catalogue lacks the field, or when the value is not an
// integer; callers take 0 to mean no disc.
int IntegerValue(const TSDataSet& view, int row, std::string_view field) {
  if (!view.DataBase() || !view.DataBase()->FieldExists(field)) return 0;
  const Variant value = view.GetValue(row, field);
  return value.IsInteger() ? value.Integer() : 0;
}

}  // namespace

TRecordTableModel::TRecordTableModel(TSDataSet& view, TMainSettValues& settings, QObject* parent)
    : QAbstractTableModel(parent), view_(view), settings_(settings) {
  // The counts are cached so that rowCount and columnCount stay fixed between the notices Qt's
  // views rely on.
  rows_ = view_.DataBase() ? view_.Count() : 0;
  columns_ = view_.DataBase() ? view_.FieldCount() : 0;
}

int TRecordTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TRecordTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QString TRecordTableModel::FieldName(int column) const {
  return codepage::ToQString(view_.Column(column).Values.FieldName);
}

// The current row's disc number while the common-disc highlight is on. It is 0 when the option is
// off, when no row is current, when the current row lies past the view's end, or when its NDisc is
// not an integer.
int TRecordTableModel::CommonDisc() const {
  if (!settings_.IsHighlightRecsFromCommonDisc || currentRow_ < 0 || currentRow_ >= view_.Count()) return 0;
  return IntegerValue(view_, currentRow_, "NDisc");
}

QVariant TRecordTableModel::data(const QModelIndex& index, int role) const {
  // The table is flat: indexes with a parent, or from another model, give nothing.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const int row = index.row(), column = index.column();
  // The view may have changed since the last Refresh: read only what it still holds.
  if (!view_.DataBase() || row >= view_.Count() || column >= view_.FieldCount()) return {};
  const std::string& field = view_.Column(column).Values.FieldName;
  const TColSetts& columns = settings_.Columns;
  const bool hasSettings = column < columns.Count();
  switch (role) {
    case Qt::DisplayRole: {
      // Icons take the place of these texts; the delegate paints them from CellTextRole.
      if (field == "IsDescr" || field == "CatLabel") return {};
      if (field == "Rating" && !settings_.IsTableDisplayRatingAsNumber) return {};
      if (field == "ImageCount" && !settings_.IsDisplayImageCount) return {};
      const std::string text = GridCellText(view_, row, column, {settings_.IsDisplaySerialWithName});
      // A cell whose whole text is "0" shows empty, while CellTextRole still carries the "0".
      return text == "0" ? QString() : codepage::ToQString(text);
    }
    case CellTextRole:
      return codepage::ToQString(GridCellText(view_, row, column, {settings_.IsDisplaySerialWithName}));
    case KeyRole: return view_.KeyAt(row);
    case SerialTextRole: {
      // Empty when the catalogue has no Serial field or the record's series is empty.
      if (!view_.DataBase()->FieldExists("Serial")) return QString();
      const Variant serial = view_.GetValue(row, "Serial");
      if (serial.AsString().empty()) return QString();
      return codepage::ToQString(GridCellText("Serial", serial, {}, {}));
    }
    case FieldNameRole: return FieldName(column);
    case Qt::TextAlignmentRole:
      // Columns past the column settings fall back to left alignment.
      return QVariant::fromValue(AlignmentOf(hasSettings ? columns.GetTextAlign(column) : 0));
    case SelectedRole: return IsSelected(row);
    case Qt::BackgroundRole:
      // Selected rows take the selected colour even without column settings. Other rows alternate
      // by index: row 0 takes the even colour and row 1 the odd one.
      if (IsSelected(row)) return ColorToQColor(SelectedBackground(column));
      if (!hasSettings) return {};
      return ColorToQColor(row % 2 ? columns.GetOddBG(column) : columns.GetEvenBG(column));
    case GradientEdgeRole:
      if (!IsSelected(row) || !settings_.IsGradientSelectedRow) return {};
      // Only selected rows, and only with the gradient option: the selected background passed
      // through ShadeColor(0, …, 40).
      return ColorToQColor(ShadeColor(0, SelectedBackground(column), 40));
    case Qt::ForegroundRole:
      if (IsSelected(row) && settings_.IsOptionalSelectedRowText) return ColorToQColor(settings_.SelectedRowText);
      return hasSettings ? QVariant(ColorToQColor(columns.GetTextColor(column))) : QVariant();
    case Qt::FontRole: {
      QFont font;
      bool changed = false;
      // The strike-out needs the option, a Debtor field in the catalogue and a non-empty Debtor
      // value on this record.
      if (settings_.IsHighlightNotAvailableRecords && view_.DataBase()->FieldExists("Debtor") &&
          !view_.GetValue(row, "Debtor").AsString().empty()) {
        font.setStrikeOut(true);
        changed = true;
      }
      // With current disc 7, every row whose NDisc is 7 turns bold, but only in the NDisc column
      // and the configured highlight column. With neither change the null QVariant leaves the
      // view's own font.
      if (const int disc = CommonDisc();
          disc > 0 && (field == "NDisc" || field == settings_.HighlightCommonDiscFieldName) &&
          IntegerValue(view_, row, "NDisc") == disc) {
        font.setBold(true);
        changed = true;
      }
      return changed ? QVariant(font) : QVariant();
    }
    default: return {};
  }
}

QVariant TRecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Both the cached count and the live FieldCount are checked, because the view may shrink before
  // the next Refresh.
  if (orientation != Qt::Horizontal || section < 0 || section >= columns_ || section >= view_.FieldCount())
    return {};
  switch (role) {
    case Qt::DisplayRole: return codepage::ToQString(view_.GetFieldCaption(section));
    case FieldNameRole: return FieldName(section);
    case ColumnWidthRole: return section < settings_.Columns.Count() ? settings_.Columns.GetWidth(section) : QVariant();
    case SortMarkRole:
      // The first column of the primary field carries the mark.
      for (int c = 0; c < view_.FieldCount(); ++c)
        if (view_.Column(c).Values.FieldName == settings_.SortFieldName)
          return c == section ? (settings_.IsSortDirectionDown ? 1 : 0) : -1;
      // -1 for every section when no column shows the primary sort field.
      return -1;
    default: return {};
  }
}

void TRecordTableModel::Refresh() {
  // A full reset, because a refresh, filter or sort can change any row. currentRow_ is dropped
  // before endResetModel, so the views never read a current row past the new end.
  beginResetModel();
  rows_ = view_.DataBase() ? view_.Count() : 0;
  columns_ = view_.DataBase() ? view_.FieldCount() : 0;
  if (currentRow_ >= rows_) currentRow_ = -1;
  endResetModel();
}

TGridSortState TRecordTableModel::SortState() const {
  TGridSortState state;
  state.Primary = settings_.SortFieldName;
  state.Secondary = settings_.SortFieldNameOld;
  state.Descending = settings_.IsSortDirectionDown;
  return state;
}

void TRecordTableModel::SortView() {
  if (TSDataBase* db = view_.DataBase()) {
    TGridSortState state = SortState();
    // The settings' primary is rewritten only when FallBack reports that it replaced it; the sort
    // then uses the settings' secondary and direction.
    if (state.FallBack([db](std::string_view field) { return db->FieldExists(field); }))
      settings_.SortFieldName = state.Primary;
    view_.Sort(settings_.SortFieldName, settings_.SortFieldNameOld, settings_.IsSortDirectionDown);
  }
  // Runs without a catalogue too, and then both counts become 0.
  Refresh();
}

void TRecordTableModel::SetSortField(std::string_view field, bool toggle) {
  // The rules for primary, secondary and direction live in TGridSortState; this only copies its
  // three fields back into the settings.
  TGridSortState state = SortState();
  state.SetSortField(field, toggle);
  settings_.SortFieldName = state.Primary;
  settings_.SortFieldNameOld = state.Secondary;
  settings_.IsSortDirectionDown = state.Descending;
}

void TRecordTableModel::ClickHeader(int section) {
  // Always with Toggle: clicking the primary's column flips its direction, and clicking any other
  // column makes its field the primary.
  if (section < 0 || section >= view_.FieldCount()) return;
  SetSortField(view_.Column(section).Values.FieldName, true);
  SortView();
}

int TRecordTableModel::AutoFitColumn(int column, const std::function<int(const QString&)>& textWidth,
                                     int clientWidth, int mostCategories) {
  if (!view_.DataBase() || view_.Count() == 0 || column < 0 || column >= view_.FieldCount() ||
      column >= settings_.Columns.Count())
    return -1;
  const std::string& field = view_.Column(column).Values.FieldName;
  TAutoFitInput input{settings_.IsTableDisplayRatingAsNumber, mostCategories, 0, clientWidth};
  // Only fields that AutoFitMeasuresText picks are measured, and every row of the view is scanned.
  // Without TextWidth, WidestText stays 0.
  if (AutoFitMeasuresText(field, input.RatingAsNumber) && textWidth) {
    const TCellTextOptions options{settings_.IsDisplaySerialWithName};
    for (int row = 0; row < view_.Count(); ++row)
      input.WidestText = std::max(input.WidestText, textWidth(codepage::ToQString(GridCellText(view_, row, column, options))));
  }
  const int width = AutoFitColumnWidth(field, input);
  // headerDataChanged makes the header read ColumnWidthRole again.
  settings_.Columns.SetWidth(column, width);
  emit headerDataChanged(Qt::Horizontal, column, column);
  return width;
}

void TRecordTableModel::SetCurrentRow(int row) {
  // The old disc is read before currentRow_ changes so that the rows of both the old and the new
  // disc repaint. A row outside the cached rows makes no row current.
  const int before = CommonDisc();
  currentRow_ = row >= 0 && row < rows_ ? row : -1;
  // Only fonts change, and only on the rows of the old and the new disc.
  if ((before > 0 || CommonDisc() > 0) && rows_ > 0 && columns_ > 0)
    emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1), {Qt::FontRole});
}

void TRecordTableModel::SetSelection(std::function<bool(int row)> isSelected) {
  // An empty predicate selects nothing; every cell repaints its selection roles.
  isSelected_ = std::move(isSelected);
  if (rows_ > 0 && columns_ > 0)
    emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1),
                     {SelectedRole, Qt::BackgroundRole, Qt::ForegroundRole, GradientEdgeRole});
}

bool TRecordTableModel::IsSelected(int row) const { return isSelected_ && isSelected_(row); }

TColor TRecordTableModel::SelectedBackground(int column) const {
  if (settings_.IsOptionalSelectedRowBG) return settings_.SelectedRowBG;
  const TColor even = column < settings_.Columns.Count() ? settings_.Columns.GetEvenBG(column) : clWhite;
  return ShadeColor(1, even, 15);
}

void TRecordTableModel::RefreshRow(int row) {
  if (row < 0 || row >= rows_ || columns_ == 0) return;
  emit dataChanged(index(row, 0), index(row, columns_ - 1));
}

void TRecordTableModel::RefreshRows(int first, int last) {
  // RefreshRows(9, 3) on 5 rows becomes 3..4.
  if (first > last) std::swap(first, last);
  first = std::max(first, 0);
  last = std::min(last, rows_ - 1);
  if (first > last || columns_ == 0) return;
  emit dataChanged(index(first, 0), index(last, columns_ - 1),
                   {SelectedRole, Qt::BackgroundRole, Qt::ForegroundRole, GradientEdgeRole});
}

void TRecordTableModel::RecordChanged(int row, const std::vector<std::string>& fields) {
  if (row < 0 || row >= rows_ || columns_ == 0) return;
  const auto named = [&fields](std::string_view field) {
    return std::find(fields.begin(), fields.end(), field) != fields.end();
  };
  int first = 0, last = columns_ - 1;
  // Serial, AudioTracks, Debtor and NDisc change cells beyond their own column (the title's
  // series, the fonts), so they refresh the whole row, as an empty Fields does.
  if (!fields.empty() && !named("Serial") && !named("AudioTracks") && !named("Debtor") && !named("NDisc")) {
    first = columns_;
    last = -1;
    for (int column = 0; column < columns_ && column < view_.FieldCount(); ++column)
      if (named(view_.Column(column).Values.FieldName)) {
        first = std::min(first, column);
        last = std::max(last, column);
      }
    // With Year in columns 2 and 5, the span 2..5 is refreshed; nothing is emitted when no column
    // shows a named field.
    if (first > last) return;
  }
  emit dataChanged(index(row, first), index(row, last));
}

void TRecordTableModel::InsertRow(int row, const std::function<void()>& insert) {
  // Insert runs between the notices; a current row at or after Row moves down one.
  beginInsertRows({}, row, row);
  insert();
  ++rows_;
  if (currentRow_ >= row) ++currentRow_;
  endInsertRows();
}

void TRecordTableModel::MoveRow(int from, int to, const std::function<void()>& move) {
  if (from == to || from < 0 || to < 0 || from >= rows_ || to >= rows_ ||
      !beginMoveRows({}, from, from, {}, to > from ? to + 1 : to)) {
    move();
    return;
  }
  move();
  // The current row follows the moved row, and the rows between shift one place back toward From:
  // moving 2 to 5 turns current 4 into 3, and moving 5 to 2 turns current 3 into 4.
  if (currentRow_ == from)
    currentRow_ = to;
  else if (currentRow_ >= std::min(from, to) && currentRow_ <= std::max(from, to))
    currentRow_ += from < to ? -1 : 1;
  endMoveRows();
}
