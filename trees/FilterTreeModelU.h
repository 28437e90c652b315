#pragma once
// The saved filters of the open catalogue (TFilter) as an item model: the root "<Все записи>" (id 0) with
// each filter under its parent, placed by PlaceFilterNodes so that damaged parent links still give every
// filter one row. An index carries the filter's id only; every read looks the filter up in the store. The
// model keeps the placement (ids by row) so that it can tell its views of a change after the store made it:
// the edits of TreeEditsU answer what changed and Apply turns the answer into row signals, or a reset when
// the placement changed in another way too. Whoever changes the store another way calls Reset or
// FilterChanged.
//
// Rows follow the store's order; a QSortFilterProxyModel over it shows them sorted by name.

#include <QAbstractItemModel>
#include <QIcon>
#include <array>
#include <unordered_map>
#include <vector>

#include "TreeEditsU.h"

class TFilter;

class TFilterTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum TRole {
    kIdRole = Qt::UserRole + 1,  // the filter's id; 0 for the root
    kImageRole,                  // 0 for a filter with conditions, 2 without and for the root
    kExpandRole,                 // the filter's stored IsExpand
  };

  explicit TFilterTreeModel(QObject* parent = nullptr);

  // The icons by image index.
  std::array<QIcon, 3> Icons;

  // Shows Store (null: nothing); the model resets.
  void SetStore(TFilter* store);
  TFilter* Store() const { return store_; }
  void Reset();
  // Tells the views of an edit the store has made.
  void Apply(const TFilterTreeChange& change);
  // A filter's name or conditions changed.
  void FilterChanged(int id);

  static int IdOf(const QModelIndex& index) { return index.isValid() ? index.data(kIdRole).toInt() : 0; }
  // The row of the filter (0: the root); invalid when not shown.
  QModelIndex IndexOf(int id) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // A shown filter: the filter whose row holds it (-1 for the root) and its children's ids.
  struct TShape {
    int parentId = -1;
    std::vector<int> children;
    bool operator==(const TShape&) const = default;
  };
  using TShapes = std::unordered_map<int, TShape>;

  TShapes Read() const;
  void RemoveBranch(int id);

  TFilter* store_ = nullptr;
  TShapes shapes_;
};
