#pragma once
// The painting of the record grids: the table's cells (backgrounds and the selected rows' gradient, struck
// out lent records, bold same-disc cells, stars, marks and category icons) and the thumbnail grid's
// cards. Both paint from their model's roles only; what lies outside the model (the category icons, the
// card colours, the options) comes through the hooks below.

#include <QIcon>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

class TMinicardSetts;

// The pictures the grids paint beside or in place of texts.
struct TGridPictures {
  QPixmap FullStar, HalfStar, Description, Images;
  // The category icons by image index; an index outside the list shows the first one.
  std::vector<QIcon> Categories;
  QPixmap CategoryIcon(int imageIndex) const;
  // The program's pictures (stars from its resources, the marks from the desktop style).
  static TGridPictures Standard();
};

struct TTableCellOptions {
  bool RatingAsNumber = false;     // [Main] IsTableDisplayRatingAsNumber
  bool DisplayImageCount = false;  // [Main] IsDisplayImageCount
  bool SerialWithName = false;     // [Main] IsDisplaySerialWithName
};

class TRecordTableDelegate : public QStyledItemDelegate {
 public:
  TRecordTableDelegate(const TGridPictures& pictures, QObject* parent) : QStyledItemDelegate(parent), pictures_(pictures) {}

  std::function<TTableCellOptions()> Options;
  // The image indexes of the categories holding a record, sorted by name.
  std::function<std::vector<int>(int key)> CategoryImages;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const TGridPictures& pictures_;
};

class TThumbCardDelegate : public QStyledItemDelegate {
 public:
  TThumbCardDelegate(const TGridPictures& pictures, QObject* parent) : QStyledItemDelegate(parent), pictures_(pictures) {}

  // The card colours ([Minicard]); null paints black texts on the default panel.
  std::function<const TMinicardSetts*()> Colours;
  // The image indexes of the categories holding a record, in the tree's order.
  std::function<std::vector<int>(int key)> CategoryImages;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const TGridPictures& pictures_;
};

// The text in Box: centred (Align 0), right-aligned (1) or from the left edge (other) when it fits, else
// cut with "..." from the left edge.
void DrawTextFitted(QPainter& painter, const QRect& box, int align, const QString& text);
