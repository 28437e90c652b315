#pragma once
// The result list of the auto-fill window as a table model over a scan store's view: the row number, the
// check mark, the icons of the categories the record is to join and the title ("Name / OrigName"). The
// check mark is editable. The window calls Reset after every change of the store's rows.

#include <QAbstractTableModel>
#include <functional>

class TScanStore;

class TScanResultsModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn { colNumber, colCheck, colCategories, colTitle, kColumnCount };
  // The two parts of the title, which the window draws in two colours.
  // CategoryImagesRole (categories column): the tree's image indexes of the entry's categories, as a
  // QVariantList of ints, in the entry's order; categories the tree does not hold are left out.
  enum TRole { NameRole = Qt::UserRole + 1, OrigNameRole, CategoryImagesRole };
  explicit TScanResultsModel(TScanStore& store, QObject* parent = nullptr);

  // The image index of a category of the open catalogue's tree; -1 when the tree lacks it. Without it no
  // category has an icon.
  std::function<int(int categoryId)> CategoryImageIndex;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The rows are read again from the store.
  void Reset();
  // The check marks of these rows changed outside the model.
  void ChecksChanged();

 private:
  TScanStore& store_;
};
