#pragma once
// The items of a rating box as the record windows and the web-search window list them: a framed number
// and its stars.

#include <QStyledItemDelegate>

class QPainter;
class QRect;

// Paints one item of a rating box: blank for 0, else the number in a framed box and N div 2 full stars
// followed by a half star for an odd N.
void DrawRatingItem(QPainter& painter, const QRect& rect, int item);

// The items of a rating box (rows 0 to 10) drawn by DrawRatingItem.
class TRatingItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
