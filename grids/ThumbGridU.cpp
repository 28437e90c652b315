/*
 * Lays out the thumbnail grid and serves its cards to Qt views. TThumbGridGeometry maps view rows
 * to cells in row-major order and finds the rows a scrolled viewport touches. ThumbCardTexts turns
 * one record's fields into the card's strings. TThumbListModel answers data() from the view and
 * the cover cache: a missing cover is queued on the loader and shown as a placeholder, then
 * CoverMade stores it and signals DecorationRole so painting reads it again. Refresh, InsertRow
 * and MoveRow wrap the view's changes in Qt's reset, insert and move notices, keeping rows_ in
 * step.
 */
#include "ThumbGridU.h"

#include <QDebug>
#include <QImage>
#include <QPainter>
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
  // Ceiling division, and cols_ is at least 1 so it cannot divide by zero: width 500 gives 2
  // columns, and a count of 5 then gives 3 rows.
  rows_ = count_ / cols_ + (count_ % cols_ > 0 ? 1 : 0);
}

int TThumbGridGeometry::Index(int row, int col) const {
  if (row < 0 || col < 0 || col >= cols_ || row >= rows_) return -1;
  const int index = row * cols_ + col;
  // The last row may be partial: with 2 columns and 5 records, cell (2, 1) would be index 5 and
  // reads as blank.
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
  // QRect built from two points includes both corners, hence the -1 on the right and bottom.
  return QRect(QPoint(cell.left() + 4, bottom - 58), QPoint(cell.left() + cell.width() - 4 - 1, bottom - 16 - 1));
}

TThumbGridGeometry::TRange TThumbGridGeometry::VisibleRange(int top, int height) const {
  if (height <= 0 || count_ == 0) return {};
  top = std::max(top, 0);
  const long long firstRow = top / kCellSide;
  // long long keeps top + height from overflowing int. Top 0 with height 192 ends in row 0; height
  // 193 reaches row 1.
  const long long lastRow = (static_cast<long long>(top) + height - 1) / kCellSide;  // inclusive
  // Scrolled past the last row: an empty range placed at the end.
  if (firstRow >= rows_) return {count_, count_};
  const long long first = firstRow * cols_;
  // With 3 columns, 7 records, top 200 and height 100: both rows are 1, giving [3, 6); the min
  // cuts a partial last row to the count.
  const long long last = std::min<long long>((lastRow + 1) * cols_, count_);
  return {static_cast<int>(first), static_cast<int>(last)};
}

TThumbCardTexts ThumbCardTexts(const TRecordFieldReader& record) {
  // A null reader reads every field as an empty Variant.
  const auto value = [&record](std::string_view field) { return record ? record(field) : Variant(); };
  const auto number = [&value](std::string_view field) {
    const Variant v = value(field);
    // A non-integer value counts as 0, which leaves the optional texts below empty.
    return v.IsInteger() ? v.Integer() : 0;
  };
  TThumbCardTexts card;
  card.Name = value("Name").AsString();
  card.OrigName = value("OrigName").AsString();
  card.Serial = GridCellText("Serial", value("Serial"), record, {});
  card.Genre = value("Genre").AsString();
  // Number is always filled, even as "№0" when NFilm is missing.
  card.Number = std::string("№"_w) + std::to_string(number("NFilm"));
  // Disc shows any nonzero number, negatives too; rating, year, time and size need a positive one.
  if (const int disc = number("NDisc"); disc != 0) card.Disc = "D: " + std::to_string(disc);
  if (const int rating = number("Rating"); rating > 0) card.Rating = std::to_string(rating) + "/10";
  if (const int year = number("Year"); year > 0) card.Year = std::to_string(year);
  if (number("Time") > 0) card.Time = GridCellText("Time", value("Time"), record, {});
  if (number("Size") > 0) card.Size = GridCellText("Size", value("Size"), record, {});
  return card;
}

TThumbListModel::TThumbListModel(TSDataSet& view, TCoverCache& covers, QObject* parent)
    : QAbstractListModel(parent),
      view_(view),
      covers_(covers),
      // More waiting covers than half the cache holds would push each other out before they are shown.
      loader_(std::make_unique<TCoverLoader>(std::max<std::size_t>(covers.Capacity() / 2, 1))) {
  catalogue_ = view_.DataBase();
  // Without a catalogue the model shows no rows even when the view has some.
  rows_ = catalogue_ ? view_.Count() : 0;
  loader_->OnMade = [this](const TCoverLoader::TResult& result) { CoverMade(result); };
}

TThumbListModel::~TThumbListModel() = default;

namespace {
// A light square with a frame; Cross adds the two diagonals of a picture that could not be made.
QImage PlaceholderPicture(bool cross) {
  constexpr int side = TThumbGridGeometry::kCoverSide;
  QImage picture(side, side, QImage::Format_RGB888);
  picture.fill(QColor(0xF0, 0xF0, 0xF0));
  QPainter painter(&picture);
  painter.setPen(QColor(0xC0, 0xC0, 0xC0));
  painter.drawRect(0, 0, side - 1, side - 1);
  if (cross) {
    painter.setPen(QPen(QColor(0xC0, 0x40, 0x40), 3));
    painter.drawLine(24, 24, side - 25, side - 25);
    painter.drawLine(24, side - 25, side - 25, 24);
  }
  return picture;
}
}  // namespace

const QImage& TThumbListModel::PendingCoverPicture() {
  static const QImage picture = PlaceholderPicture(false);
  return picture;
}

const QImage& TThumbListModel::FailedCoverPicture() {
  static const QImage picture = PlaceholderPicture(true);
  return picture;
}

void TThumbListModel::RequestCover(int key) const {
  // Paints repeat while a cover is being made, so a key already waiting is not asked again.
  if (loader_->IsPending(key)) return;
  // Copied here, made on a worker: the job sees no catalogue, settings or pending list.
  loader_->Request(key, covers_.Generation(),
                   [input = GridCoverInput(*view_.DataBase(), key)] { return MakeGridCover(input); });
}

void TThumbListModel::CoverMade(const TCoverLoader::TResult& result) {
  // A result from another catalogue, or for a record the view no longer holds, is dropped; the row
  // is looked up by key because rows may have moved since the request.
  const int row = view_.DataBase() == catalogue_ ? view_.IndexOfKey(result.Key) : -1;
  if (row < 0 || row >= rows_) return;  // no longer shown
  // The tag is the cache generation taken at request time; a result from another generation is not
  // stored, and neither is one whose key the cache already holds.
  if (result.Tag == covers_.Generation() && !covers_.Contains(result.Key)) {
    if (result.Cover.isNull())
      qWarning().noquote() << codepage::ToQString(
          result.Error.empty() ? std::string("Не удалось создать обложку записи "_w) + std::to_string(result.Key)
                               : result.Error);
    covers_.Put(result.Key, result.Cover.isNull() ? FailedCoverPicture() : result.Cover);
  }
  // A cover dropped from the cache since the request is out of date: painting the row asks again.
  emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}

int TThumbListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant TThumbListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TSDataBase* db = view_.DataBase();
  const int row = index.row();
  // The view may have shrunk before Refresh, so rows_ can exceed its count for a while.
  if (!db || row >= view_.Count()) return {};
  switch (role) {
    case Qt::DecorationRole: {
      const int key = view_.KeyAt(row);
      if (key < 0 || key >= db->SlotCount()) return {};
      if (QImage cover = covers_.Get(key); !cover.isNull()) return cover;
      RequestCover(key);
      return PendingCoverPicture();
    }
    case Qt::DisplayRole:
      return db->FieldExists("Name") ? codepage::ToQString(view_.GetValue(row, "Name").AsString()) : QString();
    case Qt::SizeHintRole: return QSize(TThumbGridGeometry::kCellSide, TThumbGridGeometry::kCellSide);
    case KeyRole: return view_.KeyAt(row);
    // Without a selection function no row is marked.
    case SelectedRole: return isSelected_ && isSelected_(row);
    case CardTextsRole: {
      const TThumbCardTexts card = ThumbCardTexts([this, db, row](std::string_view field) {
        return db->FieldExists(field) ? view_.GetValue(row, field) : Variant();
      });
      QStringList texts;
      // The order must match the one CardTextsRole promises to the views.
      for (const std::string* text : {&card.Name, &card.OrigName, &card.Serial, &card.Genre, &card.Number, &card.Disc,
                                      &card.Rating, &card.Year, &card.Time, &card.Size})
        texts << codepage::ToQString(*text);
      return texts;
    }
    default: return {};
  }
}

void TThumbListModel::Refresh() {
  // The catalogue check and the new row count sit between the reset notices, so views re-read only
  // after both are in place.
  beginResetModel();
  if (view_.DataBase() != catalogue_) {
    // Another catalogue behind the view: the kept covers and the waiting requests were for the old one.
    catalogue_ = view_.DataBase();
    loader_->DropQueued();
    covers_.Clear();
  }
  rows_ = catalogue_ ? view_.Count() : 0;
  endResetModel();
}

void TThumbListModel::SetSelection(std::function<bool(int row)> isSelected) {
  isSelected_ = std::move(isSelected);
  // One notice over every row, as any mark may have changed.
  if (rows_ > 0) emit dataChanged(index(0), index(rows_ - 1), {SelectedRole});
}

void TThumbListModel::RefreshRows(int first, int last) {
  if (first > last) std::swap(first, last);
  first = std::max(first, 0);
  // With no rows, last becomes -1 and nothing is emitted.
  last = std::min(last, rows_ - 1);
  if (first <= last) emit dataChanged(index(first), index(last), {SelectedRole});
}

void TThumbListModel::RefreshCover(int row) {
  if (row < 0 || row >= rows_ || row >= view_.Count()) return;
  // Dropping the cached cover first makes the next paint miss the cache and request it again.
  covers_.Remove(view_.KeyAt(row));
  emit dataChanged(index(row), index(row), {Qt::DecorationRole});
}

void TThumbListModel::RecordChanged(int row, const std::vector<std::string>& fields) {
  if (row < 0 || row >= rows_) return;
  // No field names means any field may have changed, so every role is signalled.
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

void TThumbListModel::InsertRow(int row, const std::function<void()>& insert) {
  // Insert must add exactly one row at Row; rows_ grows before endInsertRows so views see the new
  // count.
  beginInsertRows({}, row, row);
  insert();
  ++rows_;
  endInsertRows();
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
