#include "ThumbGridU.h"

#include <QImage>
#include <QSize>
#include <QStringList>
#include <algorithm>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CoverCacheU.h"
#include "RecordFolderU.h"
#include "SDataSetU.h"

TThumbGridGeometry::TThumbGridGeometry(int width, int count)
    : count_(std::max(count, 0)), cols_(std::max(width / kCellSide, 1)) {
  rows_ = count_ / cols_ + (count_ % cols_ > 0 ? 1 : 0);
}

int TThumbGridGeometry::Index(int row, int col) const {
  if (row < 0 || col < 0 || col >= cols_ || row >= rows_) return -1;
  const int index = row * cols_ + col;
  return index < count_ ? index : -1;
}

int TThumbGridGeometry::Row(int index) const { return index >= 0 && index < count_ ? index / cols_ : -1; }

int TThumbGridGeometry::Col(int index) const { return index >= 0 && index < count_ ? index % cols_ : -1; }

QRect TThumbGridGeometry::CoverRect(const QRect& cell) {
  return {cell.left() + CoverLeft(), cell.top() + kCoverTop, kCoverSide, kCoverSide};
}

QRect TThumbGridGeometry::BottomBox(const QRect& cell) {
  // From 58 px above the cell's bottom edge to 16 px above it, 4 px in from the sides.
  const int bottom = cell.top() + cell.height();
  return QRect(QPoint(cell.left() + 4, bottom - 58), QPoint(cell.left() + cell.width() - 4 - 1, bottom - 16 - 1));
}

TThumbGridGeometry::TRange TThumbGridGeometry::VisibleRange(int top, int height) const {
  if (height <= 0 || count_ == 0) return {};
  top = std::max(top, 0);
  const long long firstRow = top / kCellSide;
  const long long lastRow = (static_cast<long long>(top) + height - 1) / kCellSide;  // inclusive
  if (firstRow >= rows_) return {count_, count_};
  const long long first = firstRow * cols_;
  const long long last = std::min<long long>((lastRow + 1) * cols_, count_);
  return {static_cast<int>(first), static_cast<int>(last)};
}

TThumbCardTexts ThumbCardTexts(const TRecordFieldReader& record) {
  const auto value = [&record](std::string_view field) { return record ? record(field) : Variant(); };
  const auto number = [&value](std::string_view field) {
    const Variant v = value(field);
    return v.IsInteger() ? v.Integer() : 0;
  };
  TThumbCardTexts card;
  card.Name = value("Name").AsString();
  card.OrigName = value("OrigName").AsString();
  card.Serial = GridCellText("Serial", value("Serial"), record, {});
  card.Genre = value("Genre").AsString();
  card.Number = std::string("№"_w) + std::to_string(number("NFilm"));
  if (const int disc = number("NDisc"); disc != 0) card.Disc = "D: " + std::to_string(disc);
  if (const int rating = number("Rating"); rating > 0) card.Rating = std::to_string(rating) + "/10";
  if (const int year = number("Year"); year > 0) card.Year = std::to_string(year);
  if (number("Time") > 0) card.Time = GridCellText("Time", value("Time"), record, {});
  if (number("Size") > 0) card.Size = GridCellText("Size", value("Size"), record, {});
  return card;
}

TThumbListModel::TThumbListModel(TSDataSet& view, TCoverCache& covers, QObject* parent)
    : QAbstractListModel(parent), view_(view), covers_(covers) {
  rows_ = view_.DataBase() ? view_.Count() : 0;
}

int TThumbListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant TThumbListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TSDataBase* db = view_.DataBase();
  const int row = index.row();
  if (!db || row >= view_.Count()) return {};
  switch (role) {
    case Qt::DecorationRole: {
      const QImage cover = CoverOf(*db, covers_, view_.KeyAt(row));
      return cover.isNull() ? QVariant() : QVariant(cover);
    }
    case Qt::DisplayRole:
      return db->FieldExists("Name") ? codepage::ToQString(view_.GetValue(row, "Name").AsString()) : QString();
    case Qt::SizeHintRole: return QSize(TThumbGridGeometry::kCellSide, TThumbGridGeometry::kCellSide);
    case KeyRole: return view_.KeyAt(row);
    case SelectedRole: return isSelected_ && isSelected_(row);
    case CardTextsRole: {
      const TThumbCardTexts card = ThumbCardTexts([this, db, row](std::string_view field) {
        return db->FieldExists(field) ? view_.GetValue(row, field) : Variant();
      });
      QStringList texts;
      for (const std::string* text : {&card.Name, &card.OrigName, &card.Serial, &card.Genre, &card.Number, &card.Disc,
                                      &card.Rating, &card.Year, &card.Time, &card.Size})
        texts << codepage::ToQString(*text);
      return texts;
    }
    default: return {};
  }
}

void TThumbListModel::Refresh() {
  beginResetModel();
  rows_ = view_.DataBase() ? view_.Count() : 0;
  endResetModel();
}

void TThumbListModel::SetSelection(std::function<bool(int row)> isSelected) {
  isSelected_ = std::move(isSelected);
  if (rows_ > 0) emit dataChanged(index(0), index(rows_ - 1), {SelectedRole});
}

void TThumbListModel::RefreshRows(int first, int last) {
  if (first > last) std::swap(first, last);
  first = std::max(first, 0);
  last = std::min(last, rows_ - 1);
  if (first <= last) emit dataChanged(index(first), index(last), {SelectedRole});
}

void TThumbListModel::RefreshCover(int row) {
  if (row < 0 || row >= rows_ || row >= view_.Count()) return;
  covers_.Remove(view_.KeyAt(row));
  emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}

void TThumbListModel::RecordChanged(int row, const std::vector<std::string>& fields) {
  if (row < 0 || row >= rows_) return;
  if (fields.empty()) return emit dataChanged(index(row), index(row));
  static constexpr std::string_view kCardFields[] = {"Name",   "OrigName", "Serial", "Genre", "NFilm", "NDisc",
                                                     "Rating", "Year",     "Time",   "Size"};
  bool card = false, cover = false;
  for (const std::string& field : fields) {
    card = card || std::find(std::begin(kCardFields), std::end(kCardFields), field) != std::end(kCardFields);
    cover = cover || field == "ImageCount";
  }
  QList<int> roles;
  if (card) roles << Qt::DisplayRole << CardTextsRole;
  if (cover) roles << Qt::DecorationRole;
  if (!roles.isEmpty()) emit dataChanged(index(row), index(row), roles);
}

void TThumbListModel::MoveRow(int from, int to, const std::function<void()>& move) {
  if (from == to || from < 0 || to < 0 || from >= rows_ || to >= rows_ ||
      !beginMoveRows({}, from, from, {}, to > from ? to + 1 : to)) {
    move();
    return;
  }
  move();
  endMoveRows();
}
