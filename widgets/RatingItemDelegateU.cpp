/*
 * Paints the items of a rating box. The delegate passes the row as the rating, so row 0 is blank
 * and row 7 draws a framed "7" with three full stars and a half star. sizeHint sizes the item for
 * five stars: 22 + 16 * 5 + 4 = 106 pixels wide.
 */
#include "RatingItemDelegateU.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

#include "ColorTextU.h"

void DrawRatingItem(QPainter& painter, const QRect& rect, int item) {
  painter.save();
  painter.fillRect(rect, Qt::white);
  if (item > 0) {
    // The pixmaps are loaded from resources once, at the first non-blank item.
    static const QPixmap fullStar(":/images/STAR_FULL"), halfStar(":/images/STAR_HALF");
    const QRect box(rect.left(), rect.top(), 18, rect.height());
    painter.fillRect(box, ColorToQColor(0xF0FBFF));
    painter.setPen(Qt::black);
    painter.drawText(box.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QString::number(item));
    painter.setPen(QApplication::palette().color(QPalette::Mid));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    // Stars start 22 px right of the number box. For item 5 the full stars sit at 22 and 38, and
    // the half star at 54.
    for (int i = 0; i < item / 2; ++i) painter.drawPixmap(rect.left() + 22 + 16 * i, rect.top(), fullStar);
    if (item % 2 == 1) painter.drawPixmap(rect.left() + 22 + 16 * (item / 2), rect.top(), halfStar);
  }
  painter.restore();
}

void TRatingItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  DrawRatingItem(*painter, option.rect, index.row());
}

QSize TRatingItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(22 + 16 * 5 + 4, std::max(16, option.fontMetrics.height() + 4));
}
