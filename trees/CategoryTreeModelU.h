#pragma once
// The category tree of the open catalogue (TCatTree) as an item model: the root "<Все записи>" with the
// categories below it, and the record links when asked for. An index carries stable ids only (a category's
// id, or a link's record key with its category's id), never an element: every read looks the element up
// in the tree. The model keeps the shape of the tree (ids by row) so that it can tell its views of a change
// after the store made it: the edits of TreeEditsU answer what changed and Apply turns the answer into row
// signals. Whoever changes the tree another way calls Reset, CategoryChanged or RecordChanged.
//
// Rows follow the tree's order; TCatTreeSortModel shows them sorted. A link's text, its record's title, is
// read once and kept: a sort of many links compares kept texts, and only a record told as changed is read
// again.

#include <QAbstractItemModel>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "TreeEditsU.h"

class TCatTree;

// The texts of a tree's record links, read ahead away from the UI thread: the loading job reads them before
// the catalogue is shown, and the model takes them over when it shows that tree, so that its first sort
// compares texts it has.
struct TLinkTitles {
  const TCatTree* tree = nullptr;  // the tree they were read for
  std::vector<QString> titles;     // by record key
  std::vector<bool> titled;
  // By record key, each titled key's place in the order of the texts (equal texts, equal places; -1 for
  // none): the first sort of the links compares two numbers instead of two texts.
  std::vector<int> ranks;
};
// Reads the text of every link of Tree with Title (a record's title by its key), and of the records Linked
// that are about to get links (an import's new category).
std::shared_ptr<TLinkTitles> ReadLinkTitles(const TCatTree& tree, const std::function<std::string(int key)>& title,
                                            const std::vector<int>& linked = {});

class TCatTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum TRole {
    kKindRole = Qt::UserRole + 1,  // TCatElem::kCategory or kRecord
    kIdRole,                       // the category's id or the record's key
    kParentIdRole,                 // the holding category's id; -1 for the root
    kImageRole,                    // the icon's index in Images: the category's, 1 for a link
    kExpandRole,                   // the category's stored IsExpand
  };

  explicit TCatTreeModel(QObject* parent = nullptr);
  ~TCatTreeModel() override;

  // The title of a record for its link (the catalogue's record title); without it the link's display name.
  std::function<std::string(int key)> RecordTitle;
  // The category icons by image index; an index outside the list shows none.
  std::vector<QIcon> Images;

  // Shows Tree (null: nothing), its record links with WithRecords; the model resets. Texts read ahead for
  // this tree are taken over (and Ahead emptied); any other is left.
  void SetTree(TCatTree* tree, bool withRecords, TLinkTitles* ahead = nullptr);
  TCatTree* Tree() const { return tree_; }
  bool WithRecords() const { return withRecords_; }

  // The tree is read again as a whole.
  void Reset();
  // Tells the views of an edit the store has made.
  void Apply(const TCatTreeChange& change);
  // A category's caption or icon changed: its row, and those above it for the counts.
  void CategoryChanged(int id);
  // A record's title may have changed: its link rows, when their text did.
  void RecordChanged(int key);
  // The same for several records; none given: for every record. Many changed rows are told as a new
  // layout of the categories holding them, so that a view spends one pass over its rows, not one per row.
  // Many records are read again a slice at a time in later turns of the events, and told once all are.
  void RecordsChanged(const std::vector<int>& keys);
  // Whether records told as changed are still being read again.
  bool IsRetitling() const { return retitle_ != nullptr; }
  // The links of these records in the store may differ from the rows: the change that brings the rows in
  // step (the links that went, those that came, the categories whose counts changed), for Apply.
  TCatTreeChange LinkChangesOf(const std::vector<int>& keys) const;

  // The text of a record's link (kept, see above); the reference holds until the next call.
  const QString& LinkTitle(int key) const;
  // The place of the kept text among those read ahead, while it is the text read then; -1 when it is not
  // known. Two known places compare as their texts do.
  int LinkRank(int key) const;
  // Whether an index of this model is a record link, and its record's key; without a look-up.
  static bool IsLink(const QModelIndex& index);
  static int LinkKey(const QModelIndex& index);

  // The node of a row of this model (the root for an invalid index).
  TCatNodeRef RefOf(const QModelIndex& index) const;
  // The row of the node (the first link of a repeated one); invalid when not shown.
  QModelIndex IndexOf(const TCatNodeRef& node) const;
  QModelIndex CategoryIndex(int id) const;
  // The element the index names in the tree now; null when it names none.
  TCatElem* ElementOf(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // A shown category: the category holding it (-1 for the root) and its shown children by internal id.
  struct TShape {
    int parentId = -1;
    std::vector<quintptr> children;
  };
  using TShapes = std::unordered_map<int, TShape>;

  // The shapes of the category and everything below it, into Shapes.
  void ReadBranch(const TCatElem& category, TShapes& shapes);
  // The shape of a shown category; null when none. The last one found is kept: a sort looks up the same
  // parent for every comparison.
  const TShape* FindShape(int id) const;
  int RowIn(int parentId, quintptr id) const;
  // The element of a shown node, found down the path of ids from the root, so that a look-up costs the
  // children along one path rather than a walk of the whole tree; null when the store has it elsewhere.
  TCatElem* Locate(const TCatNodeRef& node) const;
  void Remove(const TCatNodeRef& node);
  // Many links at once, each as Remove would take it.
  void RemoveLinks(const std::vector<TCatNodeRef>& links);
  void Add(const TCatNodeRef& node);
  void Move(const TCatNodeRef& node, int targetId);
  void Recounted(const std::vector<int>& ids);
  // The index of the shown links by record: a link row of the key is under each of these categories.
  void NoteLink(int key, int categoryId);
  void ForgetLink(int key, int categoryId);
  struct TRetitleRun;
  // Reads the next slice of the records told as changed; once all are read, tells the views.
  void ContinueRetitle();
  void TellRetitled(const TRetitleRun& run);
  // Reads the title again; true when it differs from the kept one.
  bool Retitle(int key);
  // The key's text is no longer the one its place was found for.
  void DropRank(int key);
  // The record's title as the catalogue gives it now.
  QString ReadTitle(int key) const;

  TCatTree* tree_ = nullptr;
  bool withRecords_ = false;
  TShapes shapes_;
  mutable int lastShapeId_ = 0;
  mutable const TShape* lastShape_ = nullptr;  // dropped whenever a shape is erased
  // The categories showing a link to each key, once per link row.
  std::unordered_map<int, std::vector<int>> linkCategories_;
  // The kept link texts by record key; a key is read when first asked for.
  mutable std::vector<QString> titles_;
  mutable std::vector<bool> titled_;
  std::vector<int> ranks_;  // taken over with the texts read ahead; a text read again loses its place
  mutable std::unordered_map<int, QString> farTitles_;
  std::unique_ptr<TRetitleRun> retitle_;  // records told as changed and not yet all read again
};

// Sorted rows of a category tree: categories before record links, then by the shown text, ordinal and
// case-sensitive. It sorts again whenever a text changes. Over a TCatTreeModel two links compare the
// model's kept texts.
class TCatTreeSortModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit TCatTreeSortModel(QObject* parent = nullptr);
  void setSourceModel(QAbstractItemModel* model) override;
  // Whether the row holds any: the source's answer while nothing is filtered out, so that a view asking it
  // of a closed category does not have that category's rows sorted first.
  bool hasChildren(const QModelIndex& parent = {}) const override;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  const TCatTreeModel* cats_ = nullptr;
};
