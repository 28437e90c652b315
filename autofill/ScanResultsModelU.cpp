/*
 * Presents a scan store's view as a flat four-column table. Each row maps to a key through
 * ScanDataSet().KeyAt, and each cell is read from the scan base and its side entry when asked for,
 * so nothing is cached and a store change needs Reset or ChecksChanged before views see it. Only
 * the check column is writable: setData writes straight to the entry's Checked flag.
 */
#include "ScanResultsModelU.h"

#include <QColor>

#include "AutoRulesU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "ScanStoreU.h"

TScanResultsModel::TScanResultsModel(TScanStore& store, QObject* parent) : QAbstractTableModel(parent), store_(store) {}

int TScanResultsModel::rowCount(const QModelIndex& parent) const {
  // A valid parent would mean a child level, which this flat table does not have.
  return parent.isValid() ? 0 : store_.ScanDataSet().Count();
}

int TScanResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TScanResultsModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const int key = store_.ScanDataSet().KeyAt(index.row());
  // A row whose key is negative or deleted shows empty in every column and role.
  if (key < 0 || store_.ScanDataBase().IsDeleted(key)) return {};
  const TScanFilmInfo& entry = store_.ScanDB().Entry(key);
  switch (index.column()) {
    case colNumber:
      // Numbers follow the row's position in the view, from 1, not the key, so they change after
      // any reset.
      if (role == Qt::DisplayRole) return index.row() + 1;
      if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
      break;
    case colCheck:
      if (role == Qt::CheckStateRole) return entry.Checked ? Qt::Checked : Qt::Unchecked;
      break;
    case colCategories:
      if (role == CategoryImagesRole) {
        // A QVariantList, a type Qt knows: a QList<int> in a QVariant would make the program export Qt's
        // converter registrations for it.
        QVariantList images;
        if (CategoryImageIndex)
          for (const int id : entry.Categories)
            if (const int image = CategoryImageIndex(id); image >= 0) images << image;
        return images;
      }
      break;
    case colTitle:
      if (role == Qt::DisplayRole) {
        const TScanTitle title = ScanTitleOf(store_, index.row());
        std::string text = title.Name;
        // Example: Name "" with OrigName "Alien" shows "Alien"; Name "Чужой" with the same
        // OrigName shows "Чужой / Alien".
        if (!title.OrigName.empty()) text += (text.empty() ? "" : " / ") + title.OrigName;
        return codepage::ToQString(text);
      }
      if (role == NameRole) return codepage::ToQString(ScanTitleOf(store_, index.row()).Name);
      if (role == OrigNameRole) return codepage::ToQString(ScanTitleOf(store_, index.row()).OrigName);
      // The tooltip is the record's folder, with the lost-letter hint on a second line when the
      // entry is flagged.
      if (role == Qt::ToolTipRole)
        return entry.LostLetters ? codepage::PathToQString(entry.Folder) + "\n" + codepage::ToQString(LostLettersRowHint())
                                 : codepage::PathToQString(entry.Folder);
      break;
    default:
      break;
  }
  return {};
}

bool TScanResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only a check-state edit on the check column is taken; other roles and columns return false and
  // change nothing.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid) || index.column() != colCheck || role != Qt::CheckStateRole)
    return false;
  const int key = store_.ScanDataSet().KeyAt(index.row());
  if (key < 0 || store_.ScanDataBase().IsDeleted(key)) return false;
  // Any value other than Qt::Checked, partially checked included, clears the mark.
  store_.ScanDB().Entry(key).Checked = value.toInt() == Qt::Checked;
  // The window listens to dataChanged to refresh its status bar.
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags TScanResultsModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // The checkable flag is added on the check column only, which is what lets views toggle it.
  if (index.isValid() && index.column() == colCheck) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TScanResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers and roles other than display fall back to Qt's defaults.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
    case colNumber: return QStringLiteral("№");
    case colCheck: return QString();
    case colCategories: return QString();
    case colTitle: return codepage::ToQString("Название / Оригинальное название"_w);
    default: return {};
  }
}

void TScanResultsModel::Reset() {
  // Nothing happens between begin and end: the store has already changed, and views drop what they
  // hold and read everything again.
  beginResetModel();
  endResetModel();
}

void TScanResultsModel::ChecksChanged() {
  // One signal spans the check column of all rows; with no rows it is skipped, since index(-1,
  // colCheck) would be invalid.
  if (rowCount() > 0) emit dataChanged(index(0, colCheck), index(rowCount() - 1, colCheck), {Qt::CheckStateRole});
}
