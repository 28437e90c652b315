/*
 * Lays a view's records out as a grid of square cells and feeds them to a Qt list view.
 * TThumbGridGeometry maps item indexes to rows and columns for a given width, and back.
 * TThumbListModel gives each view row's cover, name and key. The model keeps its own row count:
 * Refresh must follow any change to the view, and RefreshCover must follow a change to a record's
 * cover.
 */
#include "ThumbGridU.h"

#include <QImage>
#include <QSize>
#include <algorithm>

#include "CodePageQtU.h"
#include "CoverCacheU.h"
#include "RecordFolderU.h"
#include "SDataSetU.h"

TThumbGridGeometry::TThumbGridGeometry(int width, int count)
    : count_(std::max(count, 0)), cols_(std::max(width / kCellSide, 1)) {
  // Ceiling division: 10 items in 3 columns need 4 rows, the last holding one item. Columns are at
  // least 1, so a narrow width never divides by zero.
  rows_ = count_ / cols_ + (count_ % cols_ > 0 ? 1 : 0);
}

int TThumbGridGeometry::Index(int row, int col) const {
  if (row < 0 || col < 0 || col >= cols_ || row >= rows_) return -1;
  const int index = row * cols_ + col;
  // Cells past the last item in a partly filled last row give -1.
  return index < count_ ? index : -1;
}

int TThumbGridGeometry::Row(int index) const { return index >= 0 && index < count_ ? index / cols_ : -1; }

int TThumbGridGeometry::Col(int index) const { return index >= 0 && index < count_ ? index % cols_ : -1; }

TThumbGridGeometry::TRange TThumbGridGeometry::VisibleRange(int top, int height) const {
  if (height <= 0 || count_ == 0) return {};
  top = std::max(top, 0);
  const long long firstRow = top / kCellSide;
  // long long keeps top + height from overflowing int.
  const long long lastRow = (static_cast<long long>(top) + height - 1) / kCellSide;  // inclusive
  // Scrolled past the last row, the result is the empty range at count_.
  if (firstRow >= rows_) return {count_, count_};
  const long long first = firstRow * cols_;
  // The range is half-open. Example: 3 columns and 10 items, with rows 2 to 5 visible, give items
  // 6 to 10.
  const long long last = std::min<long long>((lastRow + 1) * cols_, count_);
  return {static_cast<int>(first), static_cast<int>(last)};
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
  // Guards against the view shrinking before Refresh has updated rows_.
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
    default: return {};
  }
}

void TThumbListModel::Refresh() {
  beginResetModel();
  rows_ = view_.DataBase() ? view_.Count() : 0;
  endResetModel();
}

void TThumbListModel::RefreshCover(int row) {
  if (row < 0 || row >= rows_ || row >= view_.Count()) return;
  // Dropping the cached cover makes the next DecorationRole request load it again; only that role
  // is announced as changed.
  covers_.Remove(view_.KeyAt(row));
  emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}
