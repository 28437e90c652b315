#pragma once
// The options window's lists as it draws them: the page list with icons (the current page bold and
// underlined), the skin names with their note at the right edge, the plug-in items of three lines, and
// the field lists with their [R] and [S] marks.

#include <QStyledItemDelegate>

// Roles the items of these lists carry besides their text.
enum TOptionsItemRole {
  kIndentedRole = Qt::UserRole + 10,  // page list: drawn under the page above
  kRenamableRole,                     // field lists: "[R]"
  kSeparatorRole,                     // field lists: "[S]"
  kNoteRole,                          // skin list: the part in brackets, drawn grey at the right
  kPluginLinesRole,                   // plug-in list: the texts of the item (a QStringList)
  kUnreliableRole,                    // plug-in list: the trust text is a warning
};

// Page list items: 24 pixels high, icon at 4 (24 indented), caption 26 pixels right of it.
class TPageListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Skin names on white: the name at 4, 2 and its note right-aligned 4 pixels from the right edge.
class TSkinListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Field captions: the chosen one on $C0C0C0; "[R]" green at 4 and "[S]" blue at 20 pixels when the item
// says so, the caption at 40 then (at 4 in a list without marks).
class TFieldListDelegate : public QStyledItemDelegate {
 public:
  TFieldListDelegate(bool marks, QObject* parent) : QStyledItemDelegate(parent), marks_(marks) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  bool marks_;
};

// Plug-in items, 64 pixels high, right of their check box: title, author and trust; display name, site
// and language; description; the chosen item on a mirrored grey gradient.
class TPluginListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
