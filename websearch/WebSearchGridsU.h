#pragma once
// The two grids of the web-search window as models of data, and how their cells are painted: the hits of
// the rules' view ("#", "Название", "Оригинал", "Год"), and the thumbnails of the chosen hit laid out in
// rows of as many columns as the grid's width holds. Texts are converted only in data().
//
// While a worker runs, the web data module's lists belong to it: the window refreshes a model as not
// readable then, and the model answers no rows until it is refreshed again.

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QRect>

#include "WebSearchRulesU.h"

class QPainter;
class TWebImageList;
struct TWebImage;

class TWebResultsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // True for a row whose hit has the year of the record searched: drawn bold, its year green.
  static constexpr int YearMatchRole = Qt::UserRole + 1;
  static constexpr int kColumns = 4;

  explicit TWebResultsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  // The rules whose view the rows show; null: none (before the rules are gone).
  void Attach(const TWebSearchRules* rules);
  // The view changed as a whole; Readable false: it belongs to a worker, no rows until the next refresh.
  void Refresh(bool readable = true);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // Display: the row number from 1, title, original title, year; TextAlignment: the number at the right;
  // Foreground: the number in $BD602A, a matching year green; Background: the columns' stripes;
  // YearMatchRole.
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const TWebSearchResult* Hit(int row) const;
  const TWebSearchRules* rules_ = nullptr;
  int rows_ = 0;
};

// The cell's text drawn left of the number's right edge or 8 (titles) and 4 (year) pixels in from the
// left, on the cell's background ($C0C0C0 across a selected row), with a line $EEEEEE along its bottom.
void DrawResultCell(QPainter& painter, const QRect& cell, const QModelIndex& index, bool rowSelected,
                    const QFont& font);

class TWebThumbnailsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TWebThumbnailsModel(const TWebImageList& images, QObject* parent = nullptr)
      : QAbstractTableModel(parent), images_(images) {}

  // Lays the images out for a grid GridWidth pixels wide (ThumbnailGridShape); Readable false: the list
  // belongs to a worker, no cells until the next refresh. The cells are told when only the images changed.
  void Refresh(int gridWidth, bool readable = true);
  int Columns() const { return shape_.Columns; }
  int ImageCount() const { return count_; }
  // The image of a cell, -1 for a blank one; the cell of an image.
  int ImageAt(const QModelIndex& index) const;
  QModelIndex IndexOfImage(int image) const;
  // Null for a blank cell.
  const TWebImage* ImageOf(const QModelIndex& index) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // Display: the image's caption. A blank cell has no data and cannot be selected.
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const TWebImageList& images_;
  TThumbnailGridShape shape_;
  int count_ = 0;
};

// One thumbnail cell: white; the inner frame and the caption strip's mirrored gradient in the colours of a
// chosen or an unchosen image; the picture centred 3 pixels from the top; the caption (or "Загрузить" for
// a chosen image without one) above the bottom; a grey outer frame for a cell of the grid's selection.
void DrawThumbnail(QPainter& painter, const QRect& cell, const TWebImage& image, bool cellSelected,
                   const QFont& font);
