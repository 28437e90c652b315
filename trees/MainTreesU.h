#pragma once
// The main window's category tree (tvCat) and filter tree (tvFilter) over the open catalogue: the views
// of the tree models (CategoryTreeModelU, FilterTreeModelU), selecting a node (which narrows the view
// through the category mask or the record filter), the tree actions and popup menus, drag and drop of
// categories, filters and record rows (private drag types, TreeRulesU.h), and the hot keys Ctrl,
// Ctrl+Shift and Alt + digit. The window gives it its widgets and hooks; the rules that need no widgets
// live in TreeRulesU, the edits of the trees in TreeEditsU: each edit changes the store and its answer
// goes to the model, which tells the view.
//
// Every road that changes a tree or a record's categories is refused while the read-only lock is on.

#include <QIcon>
#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CategoryTreeModelU.h"
#include "FilterTreeModelU.h"

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QTimer;
class QToolBar;
class QWidget;
class TCatElem;
class TCatTree;
class TFilter;
class TSDataSet;
class TSelectedKeys;

class TMainTrees : public QObject {
  Q_OBJECT

 public:
  struct TWidgets {
    QTreeView* categories = nullptr;    // tvCat
    QTreeView* filters = nullptr;       // tvFilter
    QLabel* catTitle = nullptr;         // pnlCatTitle
    QLabel* filterTitle = nullptr;      // pnlFilterTitle
    QWidget* catHelp = nullptr;         // the help text shown in place of a tree that holds only its root
    QWidget* filterHelp = nullptr;
    QToolBar* catBar = nullptr;         // tbCategories
    QToolBar* filterBar = nullptr;      // tbFilters
    QTimer* catExpandTimer = nullptr;   // opens the node under a drag after a pause
    QTimer* filterExpandTimer = nullptr;
    QWidget* window = nullptr;          // owner of the dialogs; its key presses are the hot keys
  };
  // Actions: the window's actions by name (null for none).
  TMainTrees(TWidgets widgets, std::function<QAction*(std::string_view)> actions, QObject* parent);
  ~TMainTrees() override;

  // --- Hooks of the window.
  std::function<bool()> IsReadOnly;
  std::function<void()> RefreshGrid;              // the grids show the view again
  std::function<void()> RepaintGrid;              // the grids paint again (category icons)
  std::function<void(int key)> SelectRecordByKey;
  std::function<TSelectedKeys*()> Marks;          // the records marked in the grids
  std::function<void()> ChangesMade;              // unsaved changes: the save button
  std::function<void()> ShowTreePanel;            // the tree panel opens when it is folded
  std::function<void()> UpdateControls;           // the window's enabling, then UpdateActions
  std::function<void(TSDataSet& view)> AddSearchConditions;  // the search box's group
  // The filter dialog, for a new filter (Slot -1, Id the parent's) or to edit filter Id; RecordKey is the
  // record it may take values from. Without it the filter add and edit actions are not offered.
  std::function<void(bool isNew, int slot, int recordKey, int id)> EditFilter;
  // The category dialog: Category null for a new one. True on OK; a new category comes back in Created,
  // the hot-key choice ("" or a digit) in HotKey. Opens TfmCategoryEdit unless replaced.
  std::function<bool(TCatElem* category, std::unique_ptr<TCatElem>& created, std::string& hotKey)> EditCategory;

  // The actions this class carries out, by name, for the window to connect.
  std::vector<std::pair<std::string, std::function<void()>>> ActionHandlers() const;
  // After the window's enabling: what the selected nodes forbid.
  void UpdateActions();
  // The category icons of Labels.bmp in the program folder, by image index.
  const std::vector<QIcon>& CategoryIcons() const { return icons_; }
  QMenu* CategoryMenu() const { return pmCategTree_; }
  QMenu* FilterMenu() const { return pmFilter_; }
  QMenu* AddToCategoryMenu() const { return pmAddSelectedRecsToCat_; }
  // The models of the trees, in the store's order, for whoever changes the store to tell (Reset,
  // CategoryChanged, Apply ...). The views show them sorted: tvCat's and tvFilter's indexes are the sorted
  // models', which the functions below take.
  TCatTreeModel& CategoryModel() { return catModel_; }
  TFilterTreeModel& FilterModel() { return filterModel_; }

  // --- The window's refresh interface.
  // Link texts read ahead for the catalogue's tree (ReadLinkTitles) are taken over.
  void RebuildCategoryTree(TLinkTitles* ahead = nullptr);
  void RebuildFilterTree();
  void StoreCategoryExpansion();
  void StoreFilterExpansion();
  void UpdateCatTreeVisibility();
  void UpdateFilterTreeVisibility();
  // The catalogue is going: the trees let go of it.
  void CatalogueClosed();
  // A record was deleted: it leaves every category (the store keeps no link to it).
  void RemoveRecordEverywhere(int key);
  // The same for many deleted records, with one change of the tree's rows.
  void RemoveDeletedRecords(const std::vector<int>& keys);
  // Records' titles may have changed (none given: every record's): their link nodes show them.
  void RecordsChanged(const std::vector<int>& keys);
  // Records' links to the categories changed in the store (none given: anything of the tree): the nodes
  // of those links follow, the rest of the tree stays as shown.
  void RecordLinksChanged(const std::vector<int>& keys);

  // --- The view.
  // The record filter from the selected filter (with its ancestors) and the search box, then the mask.
  void ApplyFilterAndSearch(TSDataSet& view);
  void ApplyCategoryMask(TSDataSet& view);

  // --- Categories.
  // Links the marked records into Category (those it holds directly already are left out).
  void AddSelectedToCategory(TCatElem* category);
  // Links the listed live records into Category; true when any was linked.
  bool AddRecordsToCategory(TCatElem* category, const std::vector<int>& keys);
  void RemoveSelectedFromAllCategories();
  // The nodes below are tvCat's and tvFilter's indexes.
  // The node of an element of the category tree (the first link of a repeated one); invalid when not shown.
  QModelIndex FindCategoryNode(const TCatNodeRef& node) const;
  QModelIndex FindCategoryNode(const TCatElem* element) const;
  // The element a node names in the open tree now; null when none.
  TCatElem* ElementOf(const QModelIndex& node) const;
  // Makes the node current and runs what selecting it does.
  void SelectCategoryNode(const QModelIndex& node);
  // Selects the category of that id (a link of the film card).
  void SelectCategory(int categoryId);
  void tvCatChange(const QModelIndex& node);

  // --- Filters.
  QModelIndex FindFilterNode(int filterId) const;
  static int FilterIdOf(const QModelIndex& node);
  // The image of a filter node: 0 with conditions, 2 without (and the root); -1 for no node.
  static int FilterImageOf(const QModelIndex& node);
  void DeleteFilterWithChildren(int filterId);
  void SelectFilterNode(const QModelIndex& node);
  void tvFilterChange(const QModelIndex& node);

  // --- Drag and drop: whether the drag may drop onto Node, and the drop itself (true when it did).
  bool CatDragOver(const QMimeData& data, const QModelIndex& node) const;
  bool CatDragDrop(const QMimeData& data, const QModelIndex& node);
  bool FilterDragOver(const QMimeData& data, const QModelIndex& node) const;
  bool FilterDragDrop(const QMimeData& data, const QModelIndex& node);
  // What a drag of the node carries; null for the root or no node.
  std::unique_ptr<QMimeData> CatDragData(const QModelIndex& node) const;
  std::unique_ptr<QMimeData> FilterDragData(const QModelIndex& node) const;

  // --- Actions.
  void actCatAddExecute();
  void actCatEditExecute();
  void actCatDeleteExecute();
  void actCatClearFromRecordsExecute();
  void actCatCollapseAllExecute();
  void actCatExpandAllExecute();
  void actCatSelectParentExecute();
  void actRecFindInCatTreeExecute();
  void actDelRecsFromCurrentCatExecute();
  void actFilterAddExecute();
  void actFilterEditExecute();
  void actFilterDeleteExecute();
  void actFilterCollapseAllExecute();
  void actFilterExpandAllExecute();
  void actResetCatExecute();
  void actResetFilterExecute();
  void actResetAllFiltersExecute();
  // pmCategTree opens: its first item names the parent category.
  void pmCategTreePopup();
  // pmAddSelectedRecsToCat opens: one item per category, captioned with its path.
  void pmAddSelectedRecsToCatPopup();
  void AddToCategoryItemClick(int categoryId);

  // The hot keys; true when the key was taken.
  bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers, unsigned scanCode);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool ReadOnly() const { return IsReadOnly && IsReadOnly(); }
  void Changed(bool filters = false);  // through the editing entry point: the modified flag, the save button
  QModelIndex CatRoot() const;
  QModelIndex FilterRoot() const;
  TCatElem* SelectedElement() const;
  // The category model shows the open tree.
  bool IsBound() const;
  // Tells the category model of an edit. With Follow, when the current node went, its category is selected
  // (and shown when it is not the one shown), as a rebuild would.
  void ApplyCatChange(const TCatTreeChange& change, bool follow = true);
  void ApplyFilterChange(const TFilterTreeChange& change);
  // After a reset: the nodes open as the store keeps them, the root always.
  void RestoreExpansion(QTreeView* view);
  void SetCurrentQuietly(QTreeView* view, const QModelIndex& node);
  void ApplyView();  // ApplyFilterAndSearch, Refresh and RefreshGrid
  void RefreshGridKeepingMarks();
  void OpenCategoryDialog(TCatElem* category, bool& accepted, std::unique_ptr<TCatElem>& created,
                          std::string& hotKey);
  static QModelIndex NodeBefore(const QModelIndex& node);
  bool ViewEvent(QTreeView* tree, QEvent* event);
  void StartDrag(QTreeView* tree, const QModelIndex& node);
  void ToggleNodeUnderMouse(QTreeView* tree);
  void LoadCategoryIcons();
  // Puts Text with a button on the named action into a panel in its place; the panel, or Text when it has
  // no place in a layout.
  QWidget* HelpPanel(QWidget* text, const char* buttonName, const char* actionName, const char* name);

  TWidgets w_;
  std::function<QAction*(std::string_view)> action_;
  // The trees may go before this object when the window is torn down; events are then left alone.
  QPointer<QTreeView> catGuard_, filterGuard_;
  TCatTreeModel catModel_;
  TCatTreeSortModel catSort_;
  TFilterTreeModel filterModel_;
  QSortFilterProxyModel filterSort_;
  std::vector<QIcon> icons_;
  QMenu* pmCategTree_ = nullptr;
  QMenu* pmFilter_ = nullptr;
  QMenu* pmAddSelectedRecsToCat_ = nullptr;
  QAction* actCatSelectParent_ = nullptr;
  int quiet_ = 0;  // a change of the trees' own: selections and expansions are not the user's
  QTreeView* pressTree_ = nullptr;
  QPersistentModelIndex pressNode_;
  QPoint pressPos_;
};
