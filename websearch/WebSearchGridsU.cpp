/*
 * Adapts the web-search hits and the chosen hit's thumbnails to Qt table models, and paints their
 * cells. TWebResultsModel reads hits from the attached rules' Results() view. It caches the row
 * count in Refresh and answers only rows below that cache, so the model must be refreshed after
 * the view changes. TWebThumbnailsModel lays a flat image list onto the rows and columns that
 * ThumbnailGridShape gives for the grid width. Cells past the last image are blank and cannot be
 * selected. DrawResultCell takes its colours, alignment and boldness from the model's roles, and
 * DrawThumbnail draws one TWebImage.
 */
#include "WebSearchGridsU.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ColorTextU.h"
#include "CommonU.h"
#include "WebImagesU.h"

namespace {

QString Ui(std::string_view text) { return codepage::ToQString(text); }
QColor Colour(TColor colour) { return ColorToQColor(colour); }

enum TResultColumn { rcNumber, rcTitle, rcOrigTitle, rcYear };

}  // namespace

// ------------------------------------------------------------------------------------------------ hits

void TWebResultsModel::Attach(const TWebSearchRules* rules) {
  rules_ = rules;
  // Attaching null leaves zero rows.
  Refresh(rules != nullptr);
}

void TWebResultsModel::Refresh(bool readable) {
  beginResetModel();
  // The count is cached, so rowCount never reaches into the rules while a worker owns them.
  rows_ = readable && rules_ ? rules_->Results().Count() : 0;
  endResetModel();
}

const TWebSearchResult* TWebResultsModel::Hit(int row) const {
  // Rows are checked against the cached count, so the model answers only the rows the view was
  // told about.
  return rules_ && row >= 0 && row < rows_ ? rules_->Results().GetItem(row) : nullptr;
}

int TWebResultsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TWebResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant TWebResultsModel::data(const QModelIndex& index, int role) const {
  // An invalid index, or one that belongs to another model, gets no data.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const TWebSearchResult* hit = Hit(index.row());
  if (!hit) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case rcNumber: return index.row() + 1;
        case rcTitle: return Ui(hit->Title);
        case rcOrigTitle: return Ui(hit->OrigTitle);
        // The default case is the year column, rcYear.
        default: return Ui(hit->Year);
      }
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::AlignVCenter | (column == rcNumber ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::ForegroundRole:
      if (column == rcNumber) return Colour(0xBD602A);
      if (column == rcYear && rules_->IsYearMatch(*hit)) return Colour(clGreen);
      return Colour(clBlack);
    case Qt::BackgroundRole: {
      // Row 0 uses $FAFAFA in the number and original-title columns and white elsewhere. Row 1
      // uses $F3F3F3 and $FAFAFA.
      const bool odd = index.row() % 2 == 1;  // grid rows counted from 0
      const bool darker = column == rcNumber || column == rcOrigTitle;
      return Colour(darker ? (odd ? 0xF3F3F3 : 0xFAFAFA) : (odd ? 0xFAFAFA : clWhite));
    }
    // DrawResultCell reads this role to make the text bold.
    case YearMatchRole: return rules_->IsYearMatch(*hit);
    default: return {};
  }
}

QVariant TWebResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers and roles other than display get nothing.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns) return {};
  static constexpr std::string_view captions[kColumns] = {"#", "Название"_w, "Оригинал"_w, "Год"_w};
  return Ui(captions[section]);
}

void DrawResultCell(QPainter& painter, const QRect& cell, const QModelIndex& index, bool rowSelected,
                    const QFont& font) {
  painter.save();
  // A selected row is filled silver over its stripe colour.
  painter.fillRect(cell, rowSelected ? Colour(clSilver) : index.data(Qt::BackgroundRole).value<QColor>());
  QFont textFont = font;
  textFont.setBold(index.data(TWebResultsModel::YearMatchRole).toBool());
  painter.setFont(textFont);
  painter.setPen(index.data(Qt::ForegroundRole).value<QColor>());
  const int column = index.column();
  // Left insets are 2 for the number, 4 for the year and 8 for the titles. The right inset is 4,
  // and the bottom inset of 1 keeps the text off the grid line.
  QRect text = cell.adjusted(column == rcYear ? 4 : (column == rcNumber ? 2 : 8), 0, -4, -1);
  const auto align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
  const QString shown = painter.fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, text.width());
  painter.drawText(text, static_cast<int>(align), shown);
  painter.setPen(Colour(0xEEEEEE));
  painter.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
  // Restoring the state leaves the caller's painter as it was given.
  painter.restore();
}

// ------------------------------------------------------------------------------------------ thumbnails

void TWebThumbnailsModel::Refresh(int gridWidth, bool readable) {
  // While the list is not readable, the grid has no cells.
  const int count = readable ? images_.Count() : 0;
  const TThumbnailGridShape shape = ThumbnailGridShape(gridWidth, count);
  // With the same count and shape, only dataChanged is sent. A reset would clear the view's
  // selection and current cell.
  if (count == count_ && shape.Columns == shape_.Columns && shape.Rows == shape_.Rows) {
    // This is skipped on an empty grid, where index(-1, -1) would be invalid.
    if (rowCount() > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    return;
  }
  beginResetModel();
  count_ = count;
  shape_ = shape;
  endResetModel();
}

int TWebThumbnailsModel::ImageAt(const QModelIndex& index) const {
  // An index of another model, or one outside the shape, counts as blank.
  if (!index.isValid() || index.model() != this || index.row() >= shape_.Rows || index.column() >= shape_.Columns)
    return -1;
  // Example: with 5 columns, cell (1,2) is image 7. If count_ is 6, it is blank.
  const int image = index.row() * shape_.Columns + index.column();
  return image < count_ ? image : -1;
}

QModelIndex TWebThumbnailsModel::IndexOfImage(int image) const {
  // The check on Columns guards the division and modulo below against zero.
  if (image < 0 || image >= count_ || shape_.Columns < 1) return {};
  return index(image / shape_.Columns, image % shape_.Columns);
}

const TWebImage* TWebThumbnailsModel::ImageOf(const QModelIndex& index) const {
  const int image = ImageAt(index);
  // The image is also checked against the list's live count, in case the list shrank before the
  // next Refresh.
  return image >= 0 && image < images_.Count() ? &images_.GetItem(image) : nullptr;
}

int TWebThumbnailsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shape_.Rows; }

int TWebThumbnailsModel::columnCount(const QModelIndex& parent) const {
  // A grid without images has no cells at all.
  return parent.isValid() || shape_.Rows == 0 ? 0 : shape_.Columns;
}

QVariant TWebThumbnailsModel::data(const QModelIndex& index, int role) const {
  // Only the display role has data.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole) return {};
  const TWebImage* image = ImageOf(index);
  return image ? QVariant(Ui(image->Caption)) : QVariant();
}

Qt::ItemFlags TWebThumbnailsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // A blank cell is neither enabled nor selectable.
  if (ImageAt(index) < 0) return Qt::ItemNeverHasChildren;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void DrawThumbnail(QPainter& painter, const QRect& cell, const TWebImage& image, bool cellSelected,
                   const QFont& font) {
  painter.save();
  painter.fillRect(cell, Qt::white);
  const bool chosen = image.Selected;
  // The inner frame: 4 pixels in from the sides, 2 from the top, 2 from the bottom.
  const QRect frame(cell.left() + 4, cell.top() + 2, cell.width() - 8, cell.height() - 4);
  // A chosen image gets a salmon frame, and an unchosen one a silver frame.
  painter.setPen(Colour(chosen ? 0xF3A299 : clSilver));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  // The caption strip: from 19 to 2 pixels above the bottom.
  const QRect strip(cell.left() + 4, cell.bottom() + 1 - 19, cell.width() - 8, 17);
  if (chosen)
    FillMirroredGradient(painter, strip, 0xF9D1CC, 0xF3A096);
  else
    FillMirroredGradient(painter, strip, clWhite, 0xDADADA);
  // The pen is still the frame colour set above, so the strip's border matches the inner frame.
  painter.drawRect(strip.adjusted(0, 0, -1, -1));
  if (!image.Bitmap.isNull() && image.Bitmap.width() > 0) {
    // Magenta is the transparent colour of the pictures.
    QPixmap picture = QPixmap::fromImage(image.Bitmap);
    picture.setMask(QBitmap::fromImage(image.Bitmap.createMaskFromColor(QColor(Qt::magenta).rgb(), Qt::MaskInColor)));
    // The picture is centred horizontally. For example, a 128-wide picture in a 140-wide cell
    // starts 6 pixels in.
    painter.drawPixmap(cell.left() + (cell.width() - picture.width()) / 2, cell.top() + 3, picture);
  }
  QFont small = font;
  small.setPointSize(7);
  painter.setFont(small);
  painter.setPen(chosen ? Colour(clBlack) : Colour(clGray));
  QString caption = Ui(image.Caption);
  // An unchosen image without a caption shows no text.
  if (caption.isEmpty() && chosen) caption = Ui("Загрузить"_w);
  const QRect captionBox(strip.left() + 2, strip.top(), strip.width() - 4, strip.height());
  painter.drawText(captionBox, Qt::AlignCenter,
                   painter.fontMetrics().elidedText(caption, Qt::ElideRight, captionBox.width()));
  // An unselected cell gets a white outer frame, which paints over any grey left from a selection.
  painter.setPen(cellSelected ? Colour(clGray) : Colour(clWhite));
  painter.drawRect(cell.adjusted(0, 0, -1, -1));
  painter.restore();
}
