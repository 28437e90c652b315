#include "OptionsListsU.h"

#include <QApplication>
#include <QPainter>

#include "CommonU.h"

namespace {

const QColor kGrey(0x80, 0x80, 0x80);
const QColor kChosen(0xC0, 0xC0, 0xC0);

// The style's place for an item's check box; the delegate's click handling looks there too.
QRect CheckIndicatorRect(const QStyleOptionViewItem& option) {
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  return style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, widget);
}

void DrawCheckIndicator(QPainter* painter, QStyleOptionViewItem option) {
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  option.rect = CheckIndicatorRect(option);
  option.state &= ~QStyle::State_HasFocus;
  option.state |= option.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
  style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &option, painter, widget);
}

// Text drawn with its top at y (the item's own coordinates), the way the window's canvas places it.
void TextAt(QPainter* painter, const QRect& item, int x, int y, const QString& text) {
  painter->drawText(QPoint(item.left() + x, item.top() + y + painter->fontMetrics().ascent()), text);
}

int LineHeight(const QStyleOptionViewItem& option) { return option.fontMetrics.height() + 4; }

}  // namespace

// ---- Page list ----------------------------------------------------------------------------------------

void TPageListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  painter->fillRect(option.rect, Qt::white);
  const int iconX = index.data(kIndentedRole).toBool() ? 24 : 4;
  const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
  if (!icon.isNull()) icon.paint(painter, QRect(option.rect.left() + iconX, option.rect.top() + 4, 16, 16));
  QFont font = option.font;
  const bool chosen = option.state & QStyle::State_Selected;
  font.setPointSize(chosen ? 10 : 8);
  font.setBold(chosen);
  font.setUnderline(chosen);
  // A caption wider than the list gets a smaller size rather than losing its end.
  const QString caption = index.data(Qt::DisplayRole).toString();
  const int room = option.rect.width() - iconX - 26 - 2;
  while (font.pointSize() > 7 && QFontMetrics(font).horizontalAdvance(caption) > room)
    font.setPointSize(font.pointSize() - 1);
  painter->setFont(font);
  painter->setPen(Qt::black);
  TextAt(painter, option.rect, iconX + 26, 6, caption);
  painter->restore();
}

QSize TPageListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), 24};
}

// ---- Skin list ----------------------------------------------------------------------------------------

void TSkinListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  painter->fillRect(option.rect, Qt::white);
  painter->setFont(option.font);
  painter->setPen(Qt::black);
  TextAt(painter, option.rect, 4, 2, index.data(Qt::DisplayRole).toString());
  const QString note = index.data(kNoteRole).toString();
  if (!note.isEmpty()) {
    painter->setPen(kGrey);
    const int width = painter->fontMetrics().horizontalAdvance(note);
    TextAt(painter, option.rect, option.rect.width() - 4 - width, 2, note);
  }
  // The item under the keyboard or the pointer keeps a frame, so the white list still shows where it is.
  if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
    painter->setPen(kChosen);
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
  }
  painter->restore();
}

QSize TSkinListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), LineHeight(option)};
}

// ---- Field lists --------------------------------------------------------------------------------------

void TFieldListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  const bool chosen = option.state & QStyle::State_Selected;
  painter->fillRect(option.rect, chosen ? kChosen : option.palette.color(QPalette::Window));
  painter->setFont(option.font);
  int captionX = 4;
  if (marks_) {
    // The marks' columns at 4, 20 and 40 pixels, moved right where the font is wider than that.
    const QFontMetrics metrics = painter->fontMetrics();
    const int separatorX = std::max(20, 4 + metrics.horizontalAdvance(QStringLiteral("[R]")) + 2);
    if (index.data(kRenamableRole).toBool()) {
      painter->setPen(QColor(0x00, 0x80, 0x00));
      TextAt(painter, option.rect, 4, 2, QStringLiteral("[R]"));
    }
    if (index.data(kSeparatorRole).toBool()) {
      painter->setPen(Qt::blue);
      TextAt(painter, option.rect, separatorX, 2, QStringLiteral("[S]"));
    }
    captionX = std::max(40, separatorX + metrics.horizontalAdvance(QStringLiteral("[S]")) + 4);
  }
  painter->setPen(option.palette.color(QPalette::WindowText));
  TextAt(painter, option.rect, captionX, 2, index.data(Qt::DisplayRole).toString());
  painter->restore();
}

QSize TFieldListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), LineHeight(option)};
}

// ---- Plug-in list -------------------------------------------------------------------------------------

void TPluginListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const {
  QStyleOptionViewItem option = given;
  initStyleOption(&option, index);
  painter->save();
  const bool chosen = option.state & QStyle::State_Selected;
  if (chosen)
    FillMirroredGradient(*painter, option.rect, 0xFFFFFF, 0xC0C0C0);
  else
    painter->fillRect(option.rect, Qt::white);
  DrawCheckIndicator(painter, option);
  // The item proper lies right of its check box.
  QRect item = option.rect;
  item.setLeft(CheckIndicatorRect(option).right() + 4);
  const QStringList lines = index.data(kPluginLinesRole).toStringList();
  const auto line = [&lines](int i) { return i < lines.size() ? lines[i] : QString(); };
  QFont normal = option.font, bold = option.font;
  bold.setBold(true);
  const auto draw = [&](const QFont& font, const QColor& colour, int x, int y, const QString& text) {
    painter->setFont(font);
    painter->setPen(colour);
    TextAt(painter, item, x, y, text);
    return x + QFontMetrics(font).horizontalAdvance(text);
  };
  // Line 1: title, author, and the trust text in the last 90 pixels.
  int x = draw(normal, Qt::black, 0, 4, line(0));
  draw(normal, kGrey, x + 10, 4, line(1));
  const bool unreliable = index.data(kUnreliableRole).toBool();
  // The last 90 pixels, or as far left as a wider text needs to end inside the item.
  const int trustX = std::min(item.width() - 90, item.width() - 4 - QFontMetrics(bold).horizontalAdvance(line(6)));
  draw(bold, unreliable ? QColor(Qt::red) : QColor(0x7B, 0x97, 0xF2), trustX, 4, line(6));
  // Line 2: display name, site and language.
  x = draw(bold, Qt::black, 0, 24, line(2));
  draw(normal, Qt::black, x + 8, 24, line(3));
  painter->setFont(normal);
  draw(normal, kGrey, item.width() - 10 - QFontMetrics(normal).horizontalAdvance(line(4)), 24, line(4));
  // Line 3: the description.
  draw(normal, kGrey, 8, 44, line(5));
  painter->setPen(kChosen);
  painter->drawLine(option.rect.left(), option.rect.bottom(), option.rect.right() - 20, option.rect.bottom());
  painter->restore();
}

QSize TPluginListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), 64};
}
