/*
 * Binds the open catalogue's category tree and filter store to two tree views through item models
 * and sorting proxies, and turns the user's selections, drags, hot keys and menu actions into
 * store edits and narrowings of the main data set. Edits are made by free functions that return a
 * change record; ApplyCatChange and ApplyFilterChange hand it to the models inside a TQuiet scope,
 * so the views' own selection and expansion signals are not taken for the user's. A selection
 * reaches tvCatChange or tvFilterChange, which set the active category or filter, rebuild the data
 * set's filter, refresh it and the grid. The rebuild methods reset the models and select again by
 * ids, and one application-wide event filter routes viewport mouse and drag events to ViewEvent
 * and the window's key presses to FormKeyDown.
 */
#include "MainTreesU.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "CatalogueEditsU.h"
#include "CategoryTreeU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "DragOriginU.h"
#include "ErrorsU.h"
#include "FilterU.h"
#include "ImageProcU.h"
#include "IntegerListU.h"
#include "OpenCatalogueU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SelectedKeysU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "TreeEditsU.h"
#include "TreeRulesU.h"
#include "dmMainU.h"
#include "fmCategoryEditU.h"

namespace {

// Every visible text goes through this, from the codepage's byte string to a QString.
QString Ui(std::string_view text) { return codepage::ToQString(text); }

// Callers underline a tree's title when a node below its root is selected, that is, when that tree
// narrows the view. A window without that title passes null and nothing happens.
void SetUnderlined(QLabel* label, bool underlined) {
  if (!label) return;
  QFont font = label->font();
  font.setUnderline(underlined);
  label->setFont(font);
}

// Visits every node below Parent in view order (children after their parent), open or not.
template <class Visit>
void ForEachNode(const QAbstractItemModel& model, const QModelIndex& parent, Visit&& visit) {
  // Depth-first, parent before children, on an explicit stack. Rows are pushed last first so the
  // first row pops first: with children A, B and C the stack holds C, B, A, and A is visited and
  // its own rows pushed before B comes off.
  std::vector<QModelIndex> pending;
  for (int row = model.rowCount(parent) - 1; row >= 0; --row) pending.push_back(model.index(row, 0, parent));
  while (!pending.empty()) {
    const QModelIndex node = pending.back();
    pending.pop_back();
    visit(node);
    // Children go on top of the stack after their parent's visit, so a whole branch is visited
    // before the parent's next sibling.
    for (int row = model.rowCount(node) - 1; row >= 0; --row) pending.push_back(model.index(row, 0, node));
  }
}

// Visits the category nodes of the sorted category rows, each before those below it. The links, which sort
// after the categories of their parent, are not looked into: a walk costs the categories, not the records.
template <class Visit>
void ForEachCategoryNode(const QAbstractItemModel& model, Visit&& visit) {
  // Top-level rows are pushed last first, but children below are pushed in row order, so siblings
  // come out last first. Only the rule that a category is visited before those below it holds,
  // which is all the expansion walks need.
  std::vector<QModelIndex> pending;
  for (int row = model.rowCount() - 1; row >= 0; --row) pending.push_back(model.index(row, 0));
  while (!pending.empty()) {
    const QModelIndex node = pending.back();
    pending.pop_back();
    visit(node);
    const int rows = model.rowCount(node);
    for (int row = 0; row < rows; ++row) {
      const QModelIndex child = model.index(row, 0, node);
      // The walk stops at the first row that is not a category, which rests on the sort proxy
      // placing a parent's links after its categories; a link placed earlier would hide the
      // categories after it.
      if (child.data(TCatTreeModel::kKindRole).toInt() != TCatElem::kCategory) break;
      pending.push_back(child);
    }
  }
}

// The tree holds more than its root (without counting its nodes).
bool HasNodesBelowRoot(const QAbstractItemModel& model) {
  // Example: one top row with no children gives false; one top row with a child, or two top rows,
  // gives true. No row is counted below the first level.
  const int top = model.rowCount();
  return top > 1 || (top == 1 && model.rowCount(model.index(0, 0)) > 0);
}

// Runs Body as one rebuild step; any failure becomes the rebuild's own message.
template <class Body>
void RebuildStep(std::string_view failureText, Body body) {
  // Whatever body throws, including exceptions of other types, the caller gets one Exception
  // carrying the failure text; the original message is not kept.
  try {
    body();
  } catch (...) {
    throw Exception(std::string(failureText));
  }
}

// False while no settings are loaded.
bool DisplayRecords() { return Settings && Settings->Main.IsDisplayRecordsInCatTree; }

// A change of the trees' own while it lasts: the views' selection and expansion signals are not the user's.
class TQuiet {
 public:
  // A counter rather than a flag, so scopes nest: a quiet ApplyCatChange inside a quiet rebuild
  // leaves quiet_ above zero until the outer scope ends, and the slots that test quiet_ stay
  // silent until then.
  explicit TQuiet(int& depth) : depth_(depth) { ++depth_; }
  ~TQuiet() { --depth_; }
  TQuiet(const TQuiet&) = delete;
  TQuiet& operator=(const TQuiet&) = delete;

 private:
  int& depth_;
};

}  // namespace

// The order matters: icons exist before the category model takes them, the models get their
// proxies before the views get models, and the selection models connected below exist only once
// the views have models.
TMainTrees::TMainTrees(TWidgets widgets, std::function<QAction*(std::string_view)> actions, QObject* parent)
    : QObject(parent), w_(widgets), action_(std::move(actions)), catGuard_(widgets.categories),
      filterGuard_(widgets.filters) {
  // Loaded before the category model gets them and before any dialog or menu indexes icons_ by a
  // category's ImageIndex.
  LoadCategoryIcons();
  QStyle* style = QApplication::style();
  std::array<QIcon, 3>& filterIcons = filterModel_.Icons;
  // The indices match kImageRole of the filter model: 0 for a filter with conditions, 2 for one
  // without and for the root, and 1 serves only as the selected look added below.
  filterIcons[0] = style->standardIcon(QStyle::SP_FileDialogDetailedView);
  filterIcons[1] = style->standardIcon(QStyle::SP_DialogApplyButton);
  filterIcons[2] = style->standardIcon(QStyle::SP_DirIcon);
  // Image 1 is every filter node's selected image.
  for (std::size_t image : {0u, 2u}) filterIcons[image].addPixmap(filterIcons[1].pixmap(16, 16), QIcon::Selected);
  // The category model draws each category's icon by its image index from this set.
  catModel_.Images = icons_;
  // The model asks this for a record link's title; with no database open it gets an empty string.
  catModel_.RecordTitle = [](int key) {
    return MainDataBase() ? GetRecordTitle(*MainDataBase(), key) : std::string();
  };
  // The views see only the sorted proxies, so every index a view gives belongs to catSort_ or
  // filterSort_ and is mapped back with mapToSource before the models read it.
  catSort_.setSourceModel(&catModel_);
  catSort_.sort(0, Qt::AscendingOrder);
  // Filter names sort with case kept distinct, so two names differing only in case keep a fixed
  // order.
  filterSort_.setSortCaseSensitivity(Qt::CaseSensitive);
  filterSort_.setSourceModel(&filterModel_);
  filterSort_.sort(0, Qt::AscendingOrder);
  w_.categories->setModel(&catSort_);
  w_.filters->setModel(&filterSort_);

  // Both views share one setup: single selection, no in-place editing, no view-made drags, and
  // drops taken on the viewport, where the event filter sees them.
  for (QTreeView* tree : {w_.categories, w_.filters}) {
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setDragEnabled(false);  // drags are started here, with the private types
    tree->setAcceptDrops(true);
    tree->viewport()->setAcceptDrops(true);
    // Drops land on a node, not between rows, so the view's line between rows would mislead.
    tree->setDropIndicatorShown(false);
    tree->setMouseTracking(true);  // hot tracking
    // A custom policy makes the views emit customContextMenuRequested, which opens the menus
    // connected below.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
  }
  w_.categories->setIndentation(19);
  // Every row is one line beside a small icon. Without this the view measures each row above a changed
  // one (laying out its text) to place it, and forgets the heights at each new layout: a recount after an
  // open, with the records listed, measured hundreds of thousands of rows on the UI thread.
  w_.categories->setUniformRowHeights(true);
  // A reset shows the nodes open as the store keeps them.
  connect(&catSort_, &QAbstractItemModel::modelReset, this, [this] { RestoreExpansion(w_.categories); });
  connect(&filterSort_, &QAbstractItemModel::modelReset, this, [this] { RestoreExpansion(w_.filters); });

  // Toolbars beside the titles; their skins come with the skinned bars.
  if (w_.catBar)
    for (const char* name : {"actCatAdd", "actCatEdit", "actCatDelete"})
      if (QAction* a = action_(name)) w_.catBar->addAction(a);
  // action_ may give null for a name the window lacks; such a name is skipped in the toolbars and
  // menus alike.
  if (w_.filterBar)
    for (const char* name : {"actFilterAdd", "actFilterEdit", "actFilterDelete"})
      if (QAction* a = action_(name)) w_.filterBar->addAction(a);
  // A title is skipped when the window has none.
  for (QLabel* title : {w_.catTitle, w_.filterTitle})
    if (title) title->setToolTip(Ui("Развернуть/Восстановить"_w));
  // The returned panel replaces the help text in the stored widgets, so the visibility methods
  // later show or hide the text together with its button.
  w_.catHelp = HelpPanel(w_.catHelp, "BitBtn1", "actCatAdd", "pnlAboutCatTree");
  w_.filterHelp = HelpPanel(w_.filterHelp, "BitBtn2", "actFilterAdd", "pnlAboutFilterTree");

  // The menus and the extra action are owned by the window, or by the category view when there is
  // no window, and are deleted with it.
  QWidget* owner = w_.window ? w_.window : w_.categories;
  // This action is not taken from action_: its text and state are set each time the tree's menu
  // opens.
  actCatSelectParent_ = new QAction(Ui("Категория"_w), owner);
  actCatSelectParent_->setObjectName("actCatSelectParent");
  ConnectGuarded(actCatSelectParent_, &QAction::triggered, this, [this] { actCatSelectParentExecute(); });
  // An empty name adds a separator; a name with no action adds nothing.
  const auto addItems = [this](QMenu* menu, std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (name[0] == 0)
        menu->addSeparator();
      else if (QAction* a = action_(name))
        menu->addAction(a);
    }
  };
  // The category tree's menu, opened by a right click on that view.
  pmCategTree_ = new QMenu(owner);
  pmCategTree_->setObjectName("pmCategTree");
  pmCategTree_->addAction(actCatSelectParent_);
  addItems(pmCategTree_, {"", "actCatAdd", "actCatEdit", "", "actCatDelete", "actCatClearFromRecords", "",
                          "actCatCollapseAll", "actCatExpandAll"});
  pmFilter_ = new QMenu(owner);
  pmFilter_->setObjectName("pmFilter");
  addItems(pmFilter_, {"actFilterAdd", "actFilterEdit", "actFilterDelete", "", "actFilterCollapseAll",
                       "actFilterExpandAll"});
  // Filled anew each time it opens, from the categories the tree holds then.
  pmAddSelectedRecsToCat_ = new QMenu(owner);
  pmAddSelectedRecsToCat_->setObjectName("pmAddSelectedRecsToCat");
  // GuardSlot wraps the handler, so a failure while filling a menu does not leave the slot by an
  // exception.
  connect(pmCategTree_, &QMenu::aboutToShow, this, [this] { GuardSlot([&] { pmCategTreePopup(); }); });
  connect(pmAddSelectedRecsToCat_, &QMenu::aboutToShow, this,
          [this] { GuardSlot([&] { pmAddSelectedRecsToCatPopup(); }); });

  // While quiet_ is above zero, current-row changes made by the code itself (rebuilds, model
  // changes, SetCurrentQuietly) do not narrow the view; those paths call tvCatChange themselves
  // when they need to.
  ConnectGuarded(w_.categories->selectionModel(), &QItemSelectionModel::currentChanged, this,
                 [this](const QModelIndex& node, const QModelIndex&) {
                   if (!quiet_) tvCatChange(node);
                 });
  ConnectGuarded(w_.filters->selectionModel(), &QItemSelectionModel::currentChanged, this,
                 [this](const QModelIndex& node, const QModelIndex&) {
                   if (!quiet_) tvFilterChange(node);
                 });
  // Opening or folding a node other than the root is a change of the tree's file.
  const auto expansion = [this](QTreeView* tree, const QModelIndex& node) {
    // The root is skipped: RestoreExpansion opens it after each reset, so its state is not part of
    // the file.
    if (quiet_ || !node.parent().isValid()) return;
    // The trees' files keep each node's open state, which RestoreExpansion reads back through
    // kExpandRole, so a fold or an open marks the store modified.
    if (tree == w_.categories && CatTree()) CatTree()->SetModified(true);
    if (tree == w_.filters && FilterStore()) FilterStore()->SetModified(true);
  };
  for (QTreeView* tree : {w_.categories, w_.filters}) {
    // The tree is captured by value, so each view's signals report their own view.
    connect(tree, &QTreeView::expanded, this, [tree, expansion](const QModelIndex& n) { expansion(tree, n); });
    connect(tree, &QTreeView::collapsed, this, [tree, expansion](const QModelIndex& n) { expansion(tree, n); });
    // The menu opens at the click point mapped from viewport to screen coordinates; a click on
    // empty space keeps the current node.
    ConnectGuarded(tree, &QTreeView::customContextMenuRequested, this, [this, tree](const QPoint& at) {
      // A right click selects the node first.
      if (const QModelIndex node = tree->indexAt(at); node.isValid()) tree->setCurrentIndex(node);
      (tree == w_.categories ? pmCategTree_ : pmFilter_)->popup(tree->viewport()->mapToGlobal(at));
    });
  }
  // The timer is started by DragMove over a category node; at each timeout the node under the
  // cursor toggles, so a drag held over a folded category opens it.
  if (w_.catExpandTimer)
    ConnectGuarded(w_.catExpandTimer, &QTimer::timeout, this, [this] { ToggleNodeUnderMouse(w_.categories); });
  // The same for the filter view, where only a node that accepts the drag starts the timer.
  if (w_.filterExpandTimer)
    ConnectGuarded(w_.filterExpandTimer, &QTimer::timeout, this, [this] { ToggleNodeUnderMouse(w_.filters); });
  // The viewports' mouse and drag events and the window's key presses are all seen here, once each.
  qApp->installEventFilter(this);
}

// The application-wide filter is removed first, so no event reaches this object while it is being
// destroyed.
TMainTrees::~TMainTrees() {
  // qApp is null when the application object is already gone.
  if (qApp) qApp->removeEventFilter(this);
  // The views may outlive this object for a moment: they let go of the models first.
  if (catGuard_) catGuard_->setModel(nullptr);
  if (filterGuard_) filterGuard_->setModel(nullptr);
}
// Returns the given widget unchanged when it has no parent with a layout; otherwise the new panel,
// which then stands where the text stood.
QWidget* TMainTrees::HelpPanel(QWidget* text, const char* buttonName, const char* actionName, const char* name) {
  QWidget* holder = text ? text->parentWidget() : nullptr;
  if (!holder || !holder->layout()) return text;
  // The help text gets the button that starts the tree, in a panel that takes the text's place.
  auto* panel = new QWidget(holder);
  panel->setObjectName(name);
  // replaceWidget gives back the old layout item, which the caller owns; deleting it frees the
  // item, while the text widget is reparented into the panel below.
  delete holder->layout()->replaceWidget(text, panel);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(text);
  auto* button = new QPushButton(panel);
  button->setObjectName(buttonName);
  // The button mirrors the action: it takes the action's text once, follows its enabled state on
  // each change and triggers it on a click.
  if (QAction* action = action_(actionName)) {
    button->setText(action->text());
    button->setEnabled(action->isEnabled());
    // The button is the connection's context, so the connection ends when the panel and its button
    // are deleted.
    connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
  }
  column->addWidget(button, 0, Qt::AlignLeft);
  column->addStretch(1);
  return panel;
}

// icons_ is rebuilt from scratch, its order being the image index that a category's ImageIndex
// refers to.
void TMainTrees::LoadCategoryIcons() {
  icons_.clear();
  for (const QImage& image : LoadCategoryIconImages()) icons_.emplace_back(QPixmap::fromImage(image));
}

// Pairs of action name and handler for the window to connect. The method is const, yet the
// handlers change this object, hence the cast.
std::vector<std::pair<std::string, std::function<void()>>> TMainTrees::ActionHandlers() const {
  auto* self = const_cast<TMainTrees*>(this);
  std::vector<std::pair<std::string, std::function<void()>>> handlers = {
      {"actCatAdd", [self] { self->actCatAddExecute(); }},
      {"actCatEdit", [self] { self->actCatEditExecute(); }},
      {"actCatDelete", [self] { self->actCatDeleteExecute(); }},
      {"actCatClearFromRecords", [self] { self->actCatClearFromRecordsExecute(); }},
      {"actCatCollapseAll", [self] { self->actCatCollapseAllExecute(); }},
      {"actCatExpandAll", [self] { self->actCatExpandAllExecute(); }},
      {"actRecFindInCatTree", [self] { self->actRecFindInCatTreeExecute(); }},
      {"actDelRecsFromCurrentCat", [self] { self->actDelRecsFromCurrentCatExecute(); }},
      {"actSGDelFromAllCats", [self] { self->RemoveSelectedFromAllCategories(); }},
      {"actFilterDelete", [self] { self->actFilterDeleteExecute(); }},
      {"actFilterCollapseAll", [self] { self->actFilterCollapseAllExecute(); }},
      {"actFilterExpandAll", [self] { self->actFilterExpandAllExecute(); }},
      {"actResetCat", [self] { self->actResetCatExecute(); }},
      {"actResetFilter", [self] { self->actResetFilterExecute(); }},
      {"actResetAllFilters", [self] { self->actResetAllFiltersExecute(); }},
  };
  // The filter add and edit handlers are listed only when a filter editor is set, since both call
  // EditFilter.
  if (EditFilter) {
    handlers.emplace_back("actFilterAdd", [self] { self->actFilterAddExecute(); });
    handlers.emplace_back("actFilterEdit", [self] { self->actFilterEditExecute(); });
  }
  return handlers;
}

// Disables actions that the current selection cannot serve and never enables one: an allowed
// action keeps whatever state it had. The parent-selection action is the one set both ways here.
void TMainTrees::UpdateActions() {
  const auto restrict = [this](const char* name, bool allowed) {
    if (QAction* a = action_(name); a && !allowed) a->setEnabled(false);
  };
  // Without a tree the element is null, and every category action that needs a node is disabled.
  const TCatElem* element = CatTree() ? SelectedElement() : nullptr;
  // The root is the element with no parent; a link is any element that is not a category.
  const bool isRoot = element && !element->Parent();
  const bool isLink = element && !element->IsCategory();
  restrict("actCatAdd", CatTree() && !isLink && !ReadOnly());
  restrict("actCatEdit", element && !isRoot && !isLink && !ReadOnly());
  restrict("actCatDelete", element && !isRoot && !ReadOnly());
  restrict("actCatClearFromRecords", element && !isRoot && !isLink && !ReadOnly());
  // An invalid current index and the root both give id 0, so editing and deleting need a real
  // filter.
  const int filterId = FilterStore() ? FilterIdOf(w_.filters->currentIndex()) : 0;
  restrict("actFilterEdit", filterId > 0 && !ReadOnly());
  restrict("actFilterDelete", filterId > 0 && !ReadOnly());
  if (actCatSelectParent_) actCatSelectParent_->setEnabled(element && !isRoot);
}

// ---- Small helpers ------------------------------------------------------------------------------------------

void TMainTrees::Changed(bool filters) {
  // The trees show the change already: the notice names them as its source.
  CatalogueEdits().Change({filters ? TCatalogueChange::TKind::Filters : TCatalogueChange::TKind::Categories, {}, {}, this});
  // Category edits call this with no argument, filter edits with true; the owner's callback, when
  // one is set, hears of every change after the notice.
  if (ChangesMade) ChangesMade();
}

// Row 0 of the sorted top level; invalid while the model shows no tree.
QModelIndex TMainTrees::CatRoot() const { return catSort_.index(0, 0); }
QModelIndex TMainTrees::FilterRoot() const { return filterSort_.index(0, 0); }

// False after the catalogue's tree changed and before the model was given the new one, so nodes of
// the old tree yield no element.
bool TMainTrees::IsBound() const { return CatTree() && catModel_.Tree() == CatTree().get(); }

// An index of the filter view, or any node while unbound, gives null.
TCatElem* TMainTrees::ElementOf(const QModelIndex& node) const {
  if (!IsBound() || node.model() != &catSort_) return nullptr;
  return catModel_.ElementOf(catSort_.mapToSource(node));
}

TCatElem* TMainTrees::SelectedElement() const { return ElementOf(w_.categories->currentIndex()); }

// Invalid when unbound or when the node is not shown; mapping an invalid source index gives an
// invalid one.
QModelIndex TMainTrees::FindCategoryNode(const TCatNodeRef& node) const {
  return IsBound() ? catSort_.mapFromSource(catModel_.IndexOf(node)) : QModelIndex();
}

QModelIndex TMainTrees::FindCategoryNode(const TCatElem* element) const {
  return element ? FindCategoryNode(CatNodeRefOf(*element)) : QModelIndex();
}

// With follow set, a selected node that the change removed is replaced by its former parent
// category, or by the root, and the view narrows if that category is not the active one. Callers
// that choose the next selection themselves pass false.
void TMainTrees::ApplyCatChange(const TCatTreeChange& change, bool follow) {
  if (!IsBound()) return;
  // The store has changed already; the rows still show it as it was.
  const QModelIndex current = w_.categories->currentIndex();
  // Both references are read before Apply: afterwards the current index and its parent may no
  // longer exist.
  const TCatNodeRef was = catModel_.RefOf(catSort_.mapToSource(current));
  const TCatNodeRef category = catModel_.RefOf(catSort_.mapToSource(current.parent()));
  {
    // Rows removed under the current node move the selection, and that move must not be handled as
    // the user's.
    TQuiet quiet(quiet_);
    catModel_.Apply(change);
  }
  // Nothing more when the selected node survived the change, when follow is off, or when nothing
  // was selected.
  if (!follow || !current.isValid() || FindCategoryNode(was).isValid()) return;
  QModelIndex node = FindCategoryNode(category);
  if (!node.isValid()) node = CatRoot();
  SetCurrentQuietly(w_.categories, node);
  const TCatElem* shown = ElementOf(node);
  // Example: a link under category 5 is selected and its record is removed, so category 5 becomes
  // selected; tvCatChange runs only if 5 was not already the active category, so the data set is
  // not refreshed twice.
  if (shown && shown->Id != CatTree()->ActiveCategoryId) tvCatChange(node);
}

// No selection is followed here: the filter callers find their selection again by id after the
// change.
void TMainTrees::ApplyFilterChange(const TFilterTreeChange& change) {
  TQuiet quiet(quiet_);
  filterModel_.Apply(change);
}

// Runs on each model reset, inside quiet_, so the opens and folds it makes do not mark the stores
// modified.
void TMainTrees::RestoreExpansion(QTreeView* view) {
  TQuiet quiet(quiet_);
  const QAbstractItemModel& model = *view->model();
  // Returns one visitor per role; role is captured by value because the visitor is used after this
  // lambda returns.
  const auto restore = [&](int role) {
    return [&, role](const QModelIndex& node) {
      // Top-level nodes are left alone: the root is opened below regardless of what is stored.
      if (node.parent().isValid()) view->setExpanded(node, node.data(role).toBool());
    };
  };
  // Links never open: they are not visited.
  if (view == w_.categories)
    ForEachCategoryNode(model, restore(TCatTreeModel::kExpandRole));
  else
    ForEachNode(model, {}, restore(TFilterTreeModel::kExpandRole));
  // The root always ends open, and branch decorations appear only when something lies below it.
  view->expand(model.index(0, 0));
  view->setRootIsDecorated(HasNodesBelowRoot(model));
}

// Moves the selection without running tvCatChange or tvFilterChange; callers that also want the
// view narrowed call them afterwards.
void TMainTrees::SetCurrentQuietly(QTreeView* view, const QModelIndex& node) {
  TQuiet quiet(quiet_);
  view->setCurrentIndex(node);
}

// No data set, nothing to do. Otherwise the filter, search and category mask are built anew from
// the current selections, then the data set and the grid refresh.
void TMainTrees::ApplyView() {
  TSDataSet* view = MainDataSet().get();
  if (!view) return;
  ApplyFilterAndSearch(*view);
  view->Refresh();
  if (RefreshGrid) RefreshGrid();
}

// The grid's marks are read before the refresh and set back after it.
void TMainTrees::RefreshGridKeepingMarks() {
  TSelectedKeys* marks = Marks ? Marks() : nullptr;
  // With no marks object, or no marked keys, the refresh runs and nothing is restored.
  TIntegerList keys;
  if (marks) marks->GetKeys(keys);
  if (RefreshGrid) RefreshGrid();
  if (!marks || keys.IsEmpty()) return;
  marks->Clear();  // the refresh marked the current row alone
  marks->SelectKeys(keys);
}

// The node to select after deleting one: its previous sibling in sorted order, or its parent for a
// first child. Example: deleting the third child selects the second, deleting the first selects
// the parent. The root, having no parent, gives an invalid index.
QModelIndex TMainTrees::NodeBefore(const QModelIndex& node) {
  const QModelIndex parent = node.parent();
  if (!parent.isValid()) return {};
  return node.row() > 0 ? node.siblingAtRow(node.row() - 1) : parent;
}

// ---- Building ------------------------------------------------------------------------------------------------

void TMainTrees::RebuildCategoryTree(TLinkTitles* ahead) {
  // Without a tree the model is emptied quietly and the help panel takes the tree's place.
  TCatTree* tree = CatTree().get();
  if (!tree) {
    {
      TQuiet quiet(quiet_);
      catModel_.SetTree(nullptr, false);
    }
    UpdateCatTreeVisibility();
    return;
  }
  // Everything that can fail runs inside the step, so a failure reaches the caller as the
  // rebuild's own message.
  RebuildStep("Ошибка при построении дерева категорий :("_w, [&] {
    // The node to select again, by its ids: the tree may have changed since it was shown.
    TCatNodeRef select{TCatElem::kCategory, 0, -1};
    // The selection to restore, in priority order: the category chosen at load, used once and then
    // cleared; the selected node, a link being replaced by its category; the active category. If
    // the reference names no shown node, the root is selected.
    if (tree->ActiveCategoryOnLoad >= 0) {
      if (const TCatElem* category = tree->FindCategory(tree->ActiveCategoryOnLoad)) select = CatNodeRefOf(*category);
      tree->ActiveCategoryOnLoad = -1;
    } else if (const TCatElem* current = SelectedElement()) {
      if (current->Parent()) select = CatNodeRefOf(current->IsCategory() ? *current : *current->Parent());
    } else if (const TCatElem* active = tree->GetActiveCategory()) {
      // No node is selected when the tree let go of the catalogue while an import worked on it: the
      // category the view shows is selected again.
      select = CatNodeRefOf(*active);
    }
    // A rebuild is not an edit: whatever it touches in the tree, the modified flag ends as it was.
    const bool modified = tree->IsModified();
    // The quiet scope lasts to the end of the step, so selecting the node does not narrow the view
    // there; the check after the step does that once.
    TQuiet quiet(quiet_);
    catModel_.SetTree(tree, DisplayRecords(), ahead);
    const QModelIndex node = FindCategoryNode(select);
    w_.categories->setCurrentIndex(node.isValid() ? node : CatRoot());
    tree->SetModified(modified);
    UpdateCatTreeVisibility();
  });
  // The selection narrows the view when it names another category than the one shown.
  const QModelIndex current = w_.categories->currentIndex();
  const TCatElem* element = ElementOf(current);
  const TCatElem* category = element && !element->IsCategory() ? element->Parent() : element;
  if (category && category->Id != tree->ActiveCategoryId) return tvCatChange(current);
  // Without a change of category only the title's underline and the actions follow the new
  // selection.
  SetUnderlined(w_.catTitle, element && element->Parent());
  UpdateActions();
}

// Mirrors the category rebuild: empty store clears the model; otherwise a selection chosen by id
// in priority order (the filter chosen at load, used once; the selected row; the active filter),
// the modified flag kept, and afterwards tvFilterChange when the selected id differs from the
// active one.
void TMainTrees::RebuildFilterTree() {
  TFilter* store = FilterStore().get();
  if (!store) {
    {
      TQuiet quiet(quiet_);
      filterModel_.SetStore(nullptr);
    }
    UpdateFilterTreeVisibility();
    return;
  }
  RebuildStep("Ошибка при построении дерева фильтров :("_w, [&] {
    // The title shows a busy text during the rebuild and gets its usual text back at the step's
    // end.
    if (w_.filterTitle) w_.filterTitle->setText(Ui("Обновление..."_w));
    int select = 0;
    if (store->ActiveFilterOnLoad >= 0) {
      select = store->ActiveFilterOnLoad;
      store->ActiveFilterOnLoad = -1;
    } else if (w_.filters->currentIndex().isValid()) {
      select = FilterIdOf(w_.filters->currentIndex());
    } else {
      // As for the categories: the filter the view applies is selected again.
      select = store->ActiveFilterIndex;
    }
    // Kept and restored as for the categories, so resetting the model does not count as an edit.
    const bool modified = store->IsModified();
    TQuiet quiet(quiet_);
    filterModel_.SetStore(store);
    const QModelIndex node = FindFilterNode(select);
    w_.filters->setCurrentIndex(node.isValid() ? node : FilterRoot());
    // The viewport is repainted once the selection is in place.
    w_.filters->viewport()->update();
    store->SetModified(modified);
    UpdateFilterTreeVisibility();
    if (w_.filterTitle) w_.filterTitle->setText(Ui("Фильтры"_w));
  });
  // A filter chosen at loading narrows the view now.
  if (FilterIdOf(w_.filters->currentIndex()) != store->ActiveFilterIndex) tvFilterChange(w_.filters->currentIndex());
}

// Copies the view's open state into each category's IsExpand, which a later reset reads back, so a
// rebuild or reset shows the nodes as they are now. The root and links are not written.
void TMainTrees::StoreCategoryExpansion() {
  if (!IsBound()) return;
  ForEachCategoryNode(catSort_, [&](const QModelIndex& node) {
    TCatElem* element = node.parent().isValid() ? ElementOf(node) : nullptr;
    // Links are skipped; only category elements keep an open state.
    if (element && element->IsCategory()) element->IsExpand = w_.categories->isExpanded(node);
  });
}

// Only when the model shows the current store; otherwise the view's nodes would be written into
// filters of another store. The root (id 0) keeps nothing.
void TMainTrees::StoreFilterExpansion() {
  TFilter* store = FilterStore().get();
  if (!store || filterModel_.Store() != store) return;
  ForEachNode(filterSort_, {}, [&](const QModelIndex& node) {
    if (TFilterObj* filter = FilterIdOf(node) > 0 ? store->Find(FilterIdOf(node)) : nullptr)
      filter->IsExpand = w_.filters->isExpanded(node);
  });
}

// When the tree holds only its root, the help panel with its add button is shown instead of the
// tree.
void TMainTrees::UpdateCatTreeVisibility() {
  const bool onlyRoot = catSort_.rowCount() == 1 && !HasNodesBelowRoot(catSort_);
  w_.categories->setVisible(!onlyRoot);
  if (w_.catHelp) w_.catHelp->setVisible(onlyRoot);
}

void TMainTrees::UpdateFilterTreeVisibility() {
  const bool onlyRoot = filterSort_.rowCount() == 1 && !HasNodesBelowRoot(filterSort_);
  w_.filters->setVisible(!onlyRoot);
  if (w_.filterHelp) w_.filterHelp->setVisible(onlyRoot);
}

// Both models drop their stores quietly, and the drag timers stop so that a pending toggle does
// not act on a view without a tree.
void TMainTrees::CatalogueClosed() {
  {
    TQuiet quiet(quiet_);
    catModel_.SetTree(nullptr, false);
    filterModel_.SetStore(nullptr);
  }
  if (w_.catExpandTimer) w_.catExpandTimer->stop();
  if (w_.filterExpandTimer) w_.filterExpandTimer->stop();
}

// One record, through the same path as many.
void TMainTrees::RemoveRecordEverywhere(int key) { RemoveDeletedRecords({key}); }

void TMainTrees::RemoveDeletedRecords(const std::vector<int>& keys) {
  // The change follows the selection, so a selected link of a removed record gives way to its
  // category.
  if (TCatTree* tree = CatTree().get()) ApplyCatChange(RemoveRecordsEverywhere(*tree, keys));
}

void TMainTrees::RecordsChanged(const std::vector<int>& keys) {
  // Ignored while the model shows no current tree.
  if (IsBound()) catModel_.RecordsChanged(keys);
}

void TMainTrees::RecordLinksChanged(const std::vector<int>& keys) {
  // With no keys, or with the model not showing the current tree, the whole tree is built again.
  if (keys.empty() || !IsBound()) return RebuildCategoryTree();
  // Only the rows of these records' links change; the tree keeps its order, selection and open nodes.
  ApplyCatChange(catModel_.LinkChangesOf(keys));
}

// ---- The view ----------------------------------------------------------------------------------------------

void TMainTrees::ApplyFilterAndSearch(TSDataSet& view) {
  // The data set's filter is cleared first, so conditions do not pile up across calls: the
  // selected filter's conditions, then the search conditions, then the category mask.
  view.Filter().Clear();
  // With no filter row selected, no filter conditions are added.
  if (TFilter* store = FilterStore().get(); store && w_.filters->currentIndex().isValid()) {
    const std::vector<std::string> skipped = store->ApplyToDataSet(FilterIdOf(w_.filters->currentIndex()), view, true);
    // Conditions the store could not turn into data-set conditions come back as lines and are
    // shown together in one warning.
    if (!skipped.empty()) {
      std::string text("Эти условия фильтра не могут быть проверены и пропущены:"_w);
      for (const std::string& line : skipped) text += "\r\n" + line;
      Services().MessageBox(std::string("Фильтр"_w), text, MB_OK | MB_ICONWARNING);
    }
  }
  if (AddSearchConditions) AddSearchConditions(view);
  ApplyCategoryMask(view);
}

// The mask depends on two settings, both off while no settings are loaded. When CategoryMaskKeys
// returns false the data set's category keys are not touched here.
void TMainTrees::ApplyCategoryMask(TSDataSet& view) {
  TIntegerList keys;
  const bool useCatFilter = Settings && Settings->Main.IsUseCatFilter;
  const bool byChildren = Settings && Settings->Main.IsCatFilterByChildElements;
  if (CategoryMaskKeys(MainDataBase().get(), CatTree().get(), useCatFilter, byChildren, keys))
    view.SetCategoryKeys(keys);
}

// ---- Categories ----------------------------------------------------------------------------------------------

void TMainTrees::SelectCategoryNode(const QModelIndex& node) {
  // The selection is set quietly and tvCatChange is called directly, so the view narrows exactly
  // once, including when the node was already current and no signal would come.
  if (!node.isValid()) return;
  SetCurrentQuietly(w_.categories, node);
  tvCatChange(node);
}

void TMainTrees::SelectCategory(int categoryId) {
  // An unknown id finds no category, hence an invalid node, and nothing happens.
  if (const TCatTree* tree = CatTree().get()) SelectCategoryNode(FindCategoryNode(tree->FindCategory(categoryId)));
}

// Called for user selections and directly after quiet selections. It updates controls, actions and
// the title for any element, narrows the view only when the active category changes, then puts the
// grid on a record.
void TMainTrees::tvCatChange(const QModelIndex& node) {
  TCatTree* tree = CatTree().get();
  TCatElem* element = ElementOf(node);
  if (!tree || !element) return;  // a node left from a tree that was replaced
  if (UpdateControls) UpdateControls();
  UpdateActions();
  SetUnderlined(w_.catTitle, element->Parent() != nullptr);
  // A link narrows the view to the category holding it; a link without a parent stops here.
  int categoryId = element->Id;
  if (!element->IsCategory()) {
    if (!element->Parent()) return;
    categoryId = element->Parent()->Id;
  }
  // Selecting another node of the active category does not refresh the data set again.
  if (categoryId != tree->ActiveCategoryId) {
    tree->ActiveCategoryId = categoryId;
    if (TSDataSet* view = MainDataSet().get()) {
      // The filter is rebuilt only when the category filter is on, since only then does the mask
      // depend on the active category; the data set refreshes either way.
      if (Settings && Settings->Main.IsUseCatFilter) ApplyFilterAndSearch(*view);
      view->Refresh();
      if (RefreshGrid) RefreshGrid();
    }
  }
  // A link puts the grid on its record and updates the category label for it; a category puts it
  // back on the active record after the refresh.
  if (!MainDataSet() || !SelectRecordByKey) return;
  if (!element->IsCategory()) {
    const int key = element->Id;
    SelectRecordByKey(key);
    tree->UpdateCatLabel(key);
  } else if (Settings) {
    SelectRecordByKey(Settings->Main.ActiveRecordKey);
  }
}

// Refuses anything but a non-root category that the current tree finds under its id, so a pointer
// from an old tree or a stale menu adds nothing. Returns whether any link was added.
bool TMainTrees::AddRecordsToCategory(TCatElem* category, const std::vector<int>& keys) {
  TCatTree* tree = CatTree().get();
  const TSDataBase* db = MainDataBase().get();
  if (!tree || !db || !category || !category->IsCategory() || !category->Parent() ||
      tree->FindCategory(category->Id) != category)
    return false;
  // The free function with the same name edits the store; the returned change then updates the
  // rows.
  const TCatTreeChange change = ::AddRecordsToCategory(*tree, *db, category->Id, keys);
  ApplyCatChange(change);
  return !change.added.empty();
}

// The keys are the grid's marked records; in read-only mode or without a marks object nothing is
// added.
void TMainTrees::AddSelectedToCategory(TCatElem* category) {
  if (!category || ReadOnly()) return;
  TSelectedKeys* marks = Marks ? Marks() : nullptr;
  if (marks) AddRecordsToCategory(category, marks->Keys());
}

// Does nothing in read-only mode, without a tree, or when the data set is empty. Without a marks
// object an empty key list is passed.
void TMainTrees::RemoveSelectedFromAllCategories() {
  TCatTree* tree = CatTree().get();
  TSDataSet* view = MainDataSet().get();
  if (ReadOnly() || !tree || !view || view->Count() == 0) return;
  TSelectedKeys* marks = Marks ? Marks() : nullptr;
  ApplyCatChange(RemoveRecordsEverywhere(*tree, marks ? marks->Keys() : std::vector<int>()));
  // The removed records may have left the shown category, so the view is built again.
  ApplyView();
  tree->SetModified(true);
  Changed();
}

// Returns whether the key press was taken, which keeps it from the focused widget.
// DecodeTreeHotKey maps the key, modifiers and scan code to a kind and a slot.
bool TMainTrees::FormKeyDown(int key, Qt::KeyboardModifiers modifiers, unsigned scanCode) {
  if (!MainDataSet()) return false;
  const TTreeHotKey hotKey = DecodeTreeHotKey({key, (modifiers & Qt::ControlModifier) != 0,
                                               (modifiers & Qt::ShiftModifier) != 0,
                                               (modifiers & Qt::AltModifier) != 0,
                                               (modifiers & Qt::KeypadModifier) != 0, scanCode});
  switch (hotKey.kind) {
    case TTreeHotKeyKind::None: return false;
    // Taken only when the slot's category exists and is shown.
    case TTreeHotKeyKind::SelectCategory: {
      TCatTree* tree = CatTree().get();
      const QModelIndex node = FindCategoryNode(tree ? tree->GetFastAccessCategory(hotKey.slot) : nullptr);
      if (node.isValid()) SelectCategoryNode(node);
      return node.isValid();
    }
    case TTreeHotKeyKind::AddToCategory: {
      TCatTree* tree = CatTree().get();
      if (!tree || ReadOnly()) return true;  // taken, so that it does nothing else either
      // An empty data set has no records to add, yet the key stays taken.
      if (MainDataSet()->Count() == 0) return true;
      AddSelectedToCategory(tree->GetFastAccessCategory(hotKey.slot));
      tree->SetModified(true);
      Changed();
      if (RepaintGrid) RepaintGrid();
      return true;
    }
    case TTreeHotKeyKind::SelectFilter: {
      TFilter* store = FilterStore().get();
      const int id = store ? store->GetFastAccessFilter(hotKey.slot) : -1;
      // id is -1 when there is no store, so store->Find is reached only with a store; a slot
      // naming a deleted filter finds nothing and the key is not taken.
      const QModelIndex node = id > 0 && store->Find(id) ? FindFilterNode(id) : QModelIndex();
      if (node.isValid()) SelectFilterNode(node);
      return node.isValid();
    }
  }
  return false;
}

// ---- Filters ------------------------------------------------------------------------------------------------

int TMainTrees::FilterIdOf(const QModelIndex& node) { return TFilterTreeModel::IdOf(node); }

// -1 for an invalid index; otherwise the model's image index.
int TMainTrees::FilterImageOf(const QModelIndex& node) {
  return node.isValid() ? node.data(TFilterTreeModel::kImageRole).toInt() : -1;
}

// Id 0 gives the root; an id not shown gives an invalid index, which maps to an invalid proxy
// index.
QModelIndex TMainTrees::FindFilterNode(int filterId) const {
  return filterSort_.mapFromSource(filterModel_.IndexOf(filterId));
}

// Removes the filter together with all filters below it, then tells the views.
void TMainTrees::DeleteFilterWithChildren(int filterId) {
  if (TFilter* store = FilterStore().get()) ApplyFilterChange(DeleteFilterBranch(*store, filterId));
}

// Like SelectCategoryNode: quiet selection, then one direct tvFilterChange, also when the node was
// current already.
void TMainTrees::SelectFilterNode(const QModelIndex& node) {
  if (!node.isValid()) return;
  SetCurrentQuietly(w_.filters, node);
  tvFilterChange(node);
}

// ActiveFilterIndex holds the selected filter's id, 0 for the root. Every selection turns the data
// set's filter on and rebuilds it, even when the same filter is selected again.
void TMainTrees::tvFilterChange(const QModelIndex& node) {
  TFilter* store = FilterStore().get();
  if (!store || !node.isValid()) return;
  SetUnderlined(w_.filterTitle, node.parent().isValid());
  store->ActiveFilterIndex = FilterIdOf(node);
  if (UpdateControls) UpdateControls();
  UpdateActions();
  if (TSDataSet* view = MainDataSet().get()) {
    ApplyFilterAndSearch(*view);
    view->FilterEnabled = true;
    view->Refresh();
    if (RefreshGrid) RefreshGrid();
  }
}

// ---- Drag and drop ---------------------------------------------------------------------------------------------

std::unique_ptr<QMimeData> TMainTrees::CatDragData(const QModelIndex& node) const {
  // The root and nodes of an old tree give no data, so no drag starts. The drag carries the node's
  // text and the catalogue's serial, which later drops compare.
  const TCatElem* element = ElementOf(node);
  if (!element || !element->Parent()) return nullptr;
  auto data = std::make_unique<QMimeData>();
  data->setData(kCategoryNodeMime, codepage::ToByteArray(CategoryNodeText(*element)));
  PutDragOrigin(*data, OpenCatalogue().Serial);
  return data;
}

// The root (id 0) and an invalid index are not dragged.
std::unique_ptr<QMimeData> TMainTrees::FilterDragData(const QModelIndex& node) const {
  const int id = FilterIdOf(node);
  if (!FilterStore() || id <= 0) return nullptr;
  auto data = std::make_unique<QMimeData>();
  data->setData(kFilterNodeMime, codepage::ToByteArray(FilterNodeText(id)));
  PutDragOrigin(*data, OpenCatalogue().Serial);
  return data;
}

// Only a category of the current tree can take a drop, and only from a drag begun in the same open
// catalogue, since keys and ids mean nothing elsewhere.
bool TMainTrees::CatDragOver(const QMimeData& data, const QModelIndex& node) const {
  TCatTree* tree = CatTree().get();
  const TCatElem* target = ElementOf(node);
  if (ReadOnly() || !tree || !target || !target->IsCategory()) return false;
  // Keys and ids name records and categories of the catalogue the drag began in.
  if (!IsDragOfThisCatalogue(data, OpenCatalogue().Serial)) return false;
  // Record keys are accepted when they parse; whether the target is the root is not checked here.
  if (data.hasFormat(kRecordKeysMime)) return ParseRecordKeys(codepage::FromByteArray(data.data(kRecordKeysMime))).has_value();
  if (data.hasFormat(kCategoryNodeMime)) {
    const TCatElem* dragged = CategoryNodeOfText(*tree, codepage::FromByteArray(data.data(kCategoryNodeMime)));
    // A dragged node is resolved from its text in the current tree, and CanDropCategory decides
    // for that pair.
    return CanDropCategory(*tree, dragged, target);
  }
  return false;
}

// Checks again through CatDragOver, so the drop obeys the same rules as the hover. The open state
// is stored first, so that if applying the move resets the model, the nodes open now come back
// open.
bool TMainTrees::CatDragDrop(const QMimeData& data, const QModelIndex& node) {
  TCatTree* tree = CatTree().get();
  TCatElem* target = ElementOf(node);
  if (ReadOnly() || !tree || !target || !target->IsCategory() || !CatDragOver(data, node)) return false;
  StoreCategoryExpansion();
  if (data.hasFormat(kCategoryNodeMime)) {
    const TCatElem* dragged = CategoryNodeOfText(*tree, codepage::FromByteArray(data.data(kCategoryNodeMime)));
    // The selected element stays selected; a link that moves gets another node.
    const TCatElem* selected = SelectedElement();
    const TCatTreeChange change = MoveCatNode(*tree, CatNodeRefOf(*dragged), target->Id);
    // No move, no change: the drop is refused and nothing is marked modified.
    if (change.moved.empty()) return false;
    // follow is off because the selection is found again just below.
    ApplyCatChange(change, false);
    if (const QModelIndex again = FindCategoryNode(selected); again.isValid() && again != w_.categories->currentIndex())
      SetCurrentQuietly(w_.categories, again);
    // Moving changes what a category holds with its subcategories: the view follows.
    if (Settings && Settings->Main.IsUseCatFilter && tree->ActiveCategoryId != 0) ApplyView();
  } else {
    if (!target->Parent()) return false;  // records are not dropped onto the root
    // CatDragOver already parsed these keys, so the optional holds a value.
    const auto keys = ParseRecordKeys(codepage::FromByteArray(data.data(kRecordKeysMime)));
    AddRecordsToCategory(target, *keys);
    // Marks are kept over the refresh, so the dropped records stay marked.
    RefreshGridKeepingMarks();
  }
  tree->SetModified(true);
  Changed();
  return true;
}

// Any valid node may be the target, the root included; CanDropFilter decides for the dragged id
// and the target id.
bool TMainTrees::FilterDragOver(const QMimeData& data, const QModelIndex& node) const {
  const TFilter* store = FilterStore().get();
  if (ReadOnly() || !store || !node.isValid() || !data.hasFormat(kFilterNodeMime)) return false;
  if (!IsDragOfThisCatalogue(data, OpenCatalogue().Serial)) return false;
  return CanDropFilter(*store, FilterIdOfText(codepage::FromByteArray(data.data(kFilterNodeMime))), FilterIdOf(node));
}

// FilterDragOver returns false without a store, so store is not null past it.
bool TMainTrees::FilterDragDrop(const QMimeData& data, const QModelIndex& node) {
  TFilter* store = FilterStore().get();
  if (!FilterDragOver(data, node)) return false;
  const int dragged = FilterIdOfText(codepage::FromByteArray(data.data(kFilterNodeMime)));
  const int selected = FilterIdOf(w_.filters->currentIndex());
  // Stored before the change, so a reset of the filter model reopens the nodes open now.
  StoreFilterExpansion();
  ApplyFilterChange(MoveFilter(*store, dragged, FilterIdOf(node)));
  // The selection is found again by id when the move left another row current, or none.
  if (FilterIdOf(w_.filters->currentIndex()) != selected || !w_.filters->currentIndex().isValid())
    SetCurrentQuietly(w_.filters, FindFilterNode(selected));
  store->SetModified(true);
  Changed(true);
  // The active filter's ancestors may have changed with the move.
  if (TSDataSet* view = MainDataSet().get()) {
    ApplyFilterAndSearch(*view);
    view->Refresh();
  }
  if (RefreshGrid) RefreshGrid();
  return true;
}

// Builds the drag data for the tree's kind; a node that cannot be dragged gives none and no drag
// starts. QDrag takes ownership of the mime data, hence the release.
void TMainTrees::StartDrag(QTreeView* tree, const QModelIndex& node) {
  std::unique_ptr<QMimeData> data = tree == w_.categories ? CatDragData(node) : FilterDragData(node);
  if (!data) return;
  auto* drag = new QDrag(tree);
  drag->setMimeData(data.release());
  drag->setPixmap(node.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16));
  // A copy action: nothing on the source side is taken away when the drag ends.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
  // exec returns when the drag ends, wherever it ended, and the timers stop so no node toggles
  // afterwards.
  for (QTimer* timer : {w_.catExpandTimer, w_.filterExpandTimer})
    if (timer) timer->stop();
}

// The node is taken at the cursor's position when the timer fires, not where the drag event was.
void TMainTrees::ToggleNodeUnderMouse(QTreeView* tree) {
  if (const QModelIndex node = tree->indexAt(tree->viewport()->mapFromGlobal(QCursor::pos())); node.isValid())
    tree->setExpanded(node, !tree->isExpanded(node));
}
// Returns true to keep an event from the view. A left press remembers view, node and position; a
// move far enough from the press on the same node starts one drag; drag events are accepted or
// refused per node and start or stop the expand timer.
bool TMainTrees::ViewEvent(QTreeView* tree, QEvent* event) {
  const bool categories = tree == w_.categories;
  QTimer* timer = categories ? w_.catExpandTimer : w_.filterExpandTimer;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      // Only a left press can start a drag; any other press clears the pending one.
      auto* mouse = static_cast<QMouseEvent*>(event);
      pressTree_ = nullptr;
      if (mouse->button() == Qt::LeftButton) {
        pressTree_ = tree;
        pressNode_ = tree->indexAt(mouse->position().toPoint());
        pressPos_ = mouse->position().toPoint();
      }
      // The press still goes to the view, which selects the node as usual.
      return false;
    }
    case QEvent::MouseButtonRelease:
      pressTree_ = nullptr;
      return false;
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Only moves with the left button held, in the view that had the press, are looked at.
      if (pressTree_ != tree || !(mouse->buttons() & Qt::LeftButton)) return false;
      // A press on a node may become a drag: until it does, the view sees no move with the button held. It
      // would start a selection by dragging of its own, which the drag leaves unfinished (the drag takes the
      // release), and the first click after the drop would only end it.
      if ((mouse->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return pressNode_.isValid();
      // The node at the press point is read again and must equal the pressed one: if the rows
      // changed since the press, no drag starts. pressTree_ is cleared so one press gives at most
      // one drag.
      const QModelIndex node = tree->indexAt(pressPos_);
      pressTree_ = nullptr;
      if (!node.isValid() || node != pressNode_) return false;
      GuardSlot([&] { StartDrag(tree, node); });
      return true;
    }
    case QEvent::DragEnter: {
      // Any of this view's formats is accepted on entry, from any catalogue; DragMove decides per
      // node.
      auto* drag = static_cast<QDragEnterEvent*>(event);
      const QMimeData* data = drag->mimeData();
      const bool ours = data && (categories ? data->hasFormat(kRecordKeysMime) || data->hasFormat(kCategoryNodeMime)
                                            : data->hasFormat(kFilterNodeMime));
      // Foreign formats go to the view's own handling.
      if (!ours) return false;
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
      return true;
    }
    // The event is always taken, so the view's own drop handling never sees a move over these
    // trees.
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      const QModelIndex node = tree->indexAt(drag->position().toPoint());
      bool accepted = false, ownDrag = false;
      GuardSlot([&] {
        accepted = drag->mimeData() && (categories ? CatDragOver(*drag->mimeData(), node)
                                                   : FilterDragOver(*drag->mimeData(), node));
        ownDrag = accepted || (drag->mimeData() && IsDragOfThisCatalogue(*drag->mimeData(), OpenCatalogue().Serial));
      });
      // The category tree opens and folds its nodes under any drag of its own catalogue, also over a node it
      // refuses (to reach the subcategories); a drag from elsewhere would only fold what the user opened.
      const TCatElem* element = categories ? ElementOf(node) : nullptr;
      // start restarts a running timer, so the node toggles only after an interval with no further
      // DragMove; a refused node, or a foreign drag, stops it.
      if (timer && (categories ? ownDrag && element && element->IsCategory() : accepted))
        timer->start();
      else if (timer)
        timer->stop();
      drag->setDropAction(Qt::CopyAction);
      if (accepted)
        drag->accept();
      else
        drag->ignore();
      return true;
    }
    case QEvent::DragLeave:
      if (timer) timer->stop();
      return false;
    // The timer stops before the drop is handled, so no toggle happens during or after it.
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (timer) timer->stop();
      // The node is taken at the drop point; an invalid node is refused by the drag checks.
      const QModelIndex node = tree->indexAt(drop->position().toPoint());
      bool done = false;
      GuardSlot([&] {
        if (drop->mimeData())
          done = categories ? CatDragDrop(*drop->mimeData(), node) : FilterDragDrop(*drop->mimeData(), node);
      });
      drop->setDropAction(Qt::CopyAction);
      if (done)
        drop->accept();
      else
        drop->ignore();
      return true;
    }
    default:
      return false;
  }
}

// Installed on the application, so it sees every object's events. Nothing is done once either view
// is gone; the guards are tested first.
bool TMainTrees::eventFilter(QObject* watched, QEvent* event) {
  if (!catGuard_ || !filterGuard_) return false;
  if (watched == w_.categories->viewport()) return ViewEvent(w_.categories, event);
  if (watched == w_.filters->viewport()) return ViewEvent(w_.filters, event);
  // Key presses count only for widgets of the main window.
  if (event->type() == QEvent::KeyPress && w_.window) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != w_.window) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    bool taken = false;
    GuardSlot([&] { taken = FormKeyDown(key->key(), key->modifiers(), key->nativeScanCode()); });
    // A taken key is accepted and kept from its receiver.
    if (taken) key->accept();
    return taken;
  }
  return false;
}

// ---- Actions -----------------------------------------------------------------------------------------------------

void TMainTrees::OpenCategoryDialog(TCatElem* category, bool& accepted, std::unique_ptr<TCatElem>& created,
                                    std::string& hotKey) {
  // A set EditCategory replaces the dialog: it edits or creates the category and fills the new
  // element and hot key text.
  if (EditCategory) {
    accepted = EditCategory(category, created, hotKey);
    return;
  }
  // The dialog works on the current tree, with the element to edit or null for a new one, and the
  // loaded icons.
  TfmCategoryEdit dialog(w_.window, *CatTree(), category, icons_);
  dialog.exec();
  accepted = dialog.Accepted();
  if (!accepted) return;
  // Only an accepted dialog gives the new category and its hot key text.
  created = dialog.TakeNewCategory();
  hotKey = dialog.FastAccessText();
}

// A new category goes under the selected category, or under the root when nothing is selected;
// with a link selected nothing happens.
void TMainTrees::actCatAddExecute() {
  TCatTree* tree = CatTree().get();
  if (ReadOnly() || !tree || !IsBound()) return;
  if (ShowTreePanel) ShowTreePanel();
  TCatElem* parent = SelectedElement();
  if (!parent) parent = &tree->Root();
  if (!parent->IsCategory()) return;
  // The parent is kept by id: the dialog lets other events run, and the tree is searched again
  // afterwards.
  const int parentId = parent->Id;
  bool accepted = false;
  std::unique_ptr<TCatElem> created;
  std::string hotKey;
  OpenCategoryDialog(nullptr, accepted, created, hotKey);
  if (accepted && created) {
    // AddCategoryNode takes the created element; an empty change means it was not added, and
    // nothing is marked.
    const TCatTreeChange change = AddCategoryNode(*tree, parentId, std::move(created));
    if (!change.added.empty()) {
      ApplyCatChange(change);
      // The hot key is set on the new category's id from the dialog's text.
      tree->SetFastAccess(change.added.front().id, FastAccessSlotOfText(hotKey));
      // The first category gives the root something below it, so decorations appear.
      w_.categories->setRootIsDecorated(HasNodesBelowRoot(catSort_));
      // The parent opens so the new category shows.
      w_.categories->expand(FindCategoryNode(tree->FindCategory(parentId)));
      tree->SetModified(true);
      Changed();
      if (RepaintGrid) RepaintGrid();
    }
  }
  // Also after a cancelled dialog; after the first category, the tree replaces the help panel.
  UpdateCatTreeVisibility();
}

// Only a non-root category is edited. The dialog changes the element itself; the model is then
// told by id to show it anew.
void TMainTrees::actCatEditExecute() {
  TCatTree* tree = CatTree().get();
  if (ReadOnly() || !tree || !IsBound()) return;
  if (ShowTreePanel) ShowTreePanel();
  TCatElem* category = SelectedElement();
  if (!category || !category->IsCategory() || !category->Parent()) return;
  const int id = category->Id;
  bool accepted = false;
  std::unique_ptr<TCatElem> created;
  std::string hotKey;
  OpenCategoryDialog(category, accepted, created, hotKey);
  if (!accepted) return;
  catModel_.CategoryChanged(id);
  // The hot key is set again from the dialog's text, even when it is unchanged.
  tree->SetFastAccess(id, FastAccessSlotOfText(hotKey));
  tree->SetModified(true);
  Changed();
  if (RepaintGrid) RepaintGrid();
}

// The root is never deleted. A category is deleted only after the user agrees; a link goes without
// a question.
void TMainTrees::actCatDeleteExecute() {
  TCatTree* tree = CatTree().get();
  if (ReadOnly() || !tree || !IsBound()) return;
  if (ShowTreePanel) ShowTreePanel();
  TCatElem* element = SelectedElement();
  if (!element || !element->Parent()) return;
  if (element->IsCategory()) {
    const std::string question = std::string("Желаете удалить категорию \""_w) + element->Name + "\"?";
    if (Services().MessageBox(std::string("Удаление категории"_w), question, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    element = SelectedElement();  // the question let other events run
    if (!element || !element->Parent()) return;
  }
  const bool isLink = !element->IsCategory();
  // The node to select afterwards is found in the view before the delete and kept as a reference,
  // since the indexes change with the delete.
  const TCatElem* before = ElementOf(NodeBefore(w_.categories->currentIndex()));
  const TCatNodeRef selectAfter = CatNodeRefOf(before ? *before : tree->Root());
  const TCatTreeChange change = DeleteCatNode(*tree, CatNodeRefOf(*element));
  // follow is off: the node chosen above is selected below instead.
  ApplyCatChange(change, false);
  if (isLink) ApplyView();  // the record may have left the category shown
  tree->SetModified(true);
  Changed();
  if (change.activeCategoryGone) tree->ActiveCategoryId = -1;  // shown no more: selecting below narrows the view again
  const QModelIndex node = FindCategoryNode(selectAfter);
  // SelectCategoryNode narrows the view; with the active category gone the id -1 makes it narrow
  // again.
  SelectCategoryNode(node.isValid() ? node : CatRoot());
  UpdateCatTreeVisibility();
}

// Removes every record link of the selected non-root category, then the view is built again, as
// those records may leave it.
void TMainTrees::actCatClearFromRecordsExecute() {
  TCatTree* tree = CatTree().get();
  if (ReadOnly() || !tree) return;
  TCatElem* category = SelectedElement();
  if (!category || !category->IsCategory() || !category->Parent()) return;
  ApplyCatChange(ClearCategoryRecords(*tree, category->Id));
  ApplyView();
  tree->SetModified(true);
  Changed();
}

// The root opens again after the fold. The file keeps open nodes, so folding all counts as a
// change.
void TMainTrees::actCatCollapseAllExecute() {
  if (!CatTree() || !CatRoot().isValid()) return;
  w_.categories->collapseAll();
  w_.categories->expand(CatRoot());
  CatTree()->SetModified(true);
}

// Opens every node; marked modified like the fold.
void TMainTrees::actCatExpandAllExecute() {
  if (!CatTree() || !CatRoot().isValid()) return;
  w_.categories->expandAll();
  CatTree()->SetModified(true);
}

// The root has no parent and is left as it is.
void TMainTrees::actCatSelectParentExecute() {
  const QModelIndex node = w_.categories->currentIndex();
  if (node.parent().isValid()) SelectCategoryNode(node.parent());
}

// The action names the parent of the selected node and selects it; with the root, or no node,
// selected it is disabled.
void TMainTrees::pmCategTreePopup() {
  const QModelIndex node = w_.categories->currentIndex();
  if (node.parent().isValid()) {
    actCatSelectParent_->setText(Ui("Категория: "_w) + node.parent().data().toString());
    actCatSelectParent_->setEnabled(true);
  } else {
    actCatSelectParent_->setText(Ui("Категория: Все категории"_w));
    actCatSelectParent_->setEnabled(false);
  }
}

// Steps to the next place in the tree holding the active record, wrapping round. With records
// displayed that is the next link node; otherwise the next category in the record's category list.
void TMainTrees::actRecFindInCatTreeExecute() {
  TCatTree* tree = CatTree().get();
  TSDataSet* view = MainDataSet().get();
  const QModelIndex current = w_.categories->currentIndex();
  if (!tree || !IsBound() || !view || view->Count() == 0 || !current.isValid() || !Settings) return;
  const int key = Settings->Main.ActiveRecordKey;
  if (!tree->IsRecordCategorized(key)) return;
  if (DisplayRecords()) {
    // The next link node of the record after the selected node, wrapping round.
    std::vector<QModelIndex> nodes;
    int at = -1;
    // ForEachNode visits links too, unlike ForEachCategoryNode, and notes where the selected node
    // stands.
    ForEachNode(catSort_, {}, [&](const QModelIndex& node) {
      if (node == current) at = static_cast<int>(nodes.size());
      nodes.push_back(node);
    });
    // Example: ten nodes with the selected one at 7 are searched at 8, 9, 0 and on to 7; with the
    // selection not found, at is -1 and the search starts at 0.
    const int n = static_cast<int>(nodes.size());
    for (int step = 1; step <= n; ++step) {
      const QModelIndex& node = nodes[static_cast<std::size_t>((at + step) % n)];
      if (node.data(TCatTreeModel::kKindRole).toInt() == TCatElem::kRecord &&
          node.data(TCatTreeModel::kIdRole).toInt() == key)
        return SelectCategoryNode(node);
    }
    return;
  }
  TCatList categories;
  tree->GetRecordCategories(key, categories);
  // The index after the selected category, wrapping to the first. Example: three categories with
  // the third selected gives 2 + 1 = 3, not below the count, so the first; a selection not in the
  // list also gives the first.
  const int index = categories.IndexOf(SelectedElement());
  TCatElem* next = categories.Get(index < 0 || index + 1 >= categories.Count() ? 0 : index + 1);
  if (const QModelIndex node = FindCategoryNode(next); node.isValid()) SelectCategoryNode(node);
}

// Acts on the active category, the one narrowing the view, not on the selected node. Without a
// marks object an empty key list is passed.
void TMainTrees::actDelRecsFromCurrentCatExecute() {
  TCatTree* tree = CatTree().get();
  if (ReadOnly() || !tree) return;
  const TCatElem* active = tree->GetActiveCategory();
  if (!active) return;
  TSelectedKeys* marks = Marks ? Marks() : nullptr;
  ApplyCatChange(RemoveRecordsFromCategory(*tree, active->Id, marks ? marks->Keys() : std::vector<int>()));
  // The mask is made again from the tree: a record still linked below the category stays in view.
  ApplyView();
  tree->SetModified(true);
  Changed();
}

// The editor changes the store itself, so no change record exists: the expansion is stored, and
// the whole tree is rebuilt and reopened. The parent filter is selected afterwards, which also
// rebuilds the view.
void TMainTrees::actFilterAddExecute() {
  TFilter* store = FilterStore().get();
  if (ReadOnly() || !store || !EditFilter) return;
  if (ShowTreePanel) ShowTreePanel();
  StoreFilterExpansion();
  const int parent = FilterIdOf(w_.filters->currentIndex());
  // The new filter goes under the selected filter, 0 for the root.
  EditFilter(true, -1, Settings ? Settings->Main.ActiveRecordKey : -1, parent);
  RebuildFilterTree();
  SelectFilterNode(FindFilterNode(parent));
  store->SetModified(true);
  Changed(true);
  UpdateFilterTreeVisibility();
}

// Edits the selected filter (not the root) through the editor, then rebuilds and selects it again
// by id, or the root when it is gone.
void TMainTrees::actFilterEditExecute() {
  TFilter* store = FilterStore().get();
  if (ReadOnly() || !store || !EditFilter) return;
  if (ShowTreePanel) ShowTreePanel();
  const int id = FilterIdOf(w_.filters->currentIndex());
  if (id <= 0) return;
  TSelectedKeys* marks = Marks ? Marks() : nullptr;
  StoreFilterExpansion();
  EditFilter(false, store->FastAccessSlotOf(id), marks ? marks->FirstKey() : -1, id);
  RebuildFilterTree();
  // Its conditions may have changed: the view follows.
  const QModelIndex node = FindFilterNode(id);
  SelectFilterNode(node.isValid() ? node : FilterRoot());
  store->SetModified(true);
  Changed(true);
}

// Only an existing filter other than the root, and only after the user agrees. The expansion is
// stored before the question, so the rows open now come back after the delete.
void TMainTrees::actFilterDeleteExecute() {
  TFilter* store = FilterStore().get();
  if (ReadOnly() || !store) return;
  if (ShowTreePanel) ShowTreePanel();
  const int id = FilterIdOf(w_.filters->currentIndex());
  const TFilterObj* filter = id > 0 ? store->Find(id) : nullptr;
  if (!filter) return;
  StoreFilterExpansion();
  const std::string question = std::string("Желаете удалить фильтр \""_w) + filter->Text + "\"?";
  if (Services().MessageBox(std::string("Удаление фильтра"_w), question, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // The next selection is taken from the sorted view before the delete; a first child gives its
  // parent, and a parent that is the root gives id 0, the root.
  const int before = FilterIdOf(NodeBefore(FindFilterNode(id)));
  DeleteFilterWithChildren(id);
  const QModelIndex node = FindFilterNode(before);
  SelectFilterNode(node.isValid() ? node : FilterRoot());
  store->SetModified(true);
  Changed(true);
  UpdateFilterTreeVisibility();
}

// The root opens again after the fold; marked modified as for the categories.
void TMainTrees::actFilterCollapseAllExecute() {
  if (!FilterStore() || !FilterRoot().isValid()) return;
  w_.filters->collapseAll();
  w_.filters->expand(FilterRoot());
  FilterStore()->SetModified(true);
}

void TMainTrees::actFilterExpandAllExecute() {
  if (!FilterStore() || !FilterRoot().isValid()) return;
  w_.filters->expandAll();
  FilterStore()->SetModified(true);
}

// Selecting the root narrows only when the active category changes; ApplyView refreshes once more
// either way.
void TMainTrees::actResetCatExecute() {
  SelectCategoryNode(CatRoot());
  ApplyView();
}

void TMainTrees::actResetFilterExecute() {
  SelectFilterNode(FilterRoot());
  ApplyView();
}

// A checked search action is triggered to turn the search off before the view is built again.
void TMainTrees::actResetAllFiltersExecute() {
  SelectCategoryNode(CatRoot());
  SelectFilterNode(FilterRoot());
  if (QAction* search = action_("actShowSearch"); search && search->isChecked()) search->trigger();
  ApplyView();
}

// Filled each time the menu opens: one item per category, by its path, with the category's icon
// when its image index has a loaded icon. clear deletes the items from the last opening, together
// with their connections.
void TMainTrees::pmAddSelectedRecsToCatPopup() {
  TWaitCursor wait;
  pmAddSelectedRecsToCat_->clear();
  TCatTree* tree = CatTree().get();
  if (!tree) return;
  TCatList categories;
  tree->GetAllCategories(categories);
  for (const TCatElem* category : categories) {
    QAction* item = pmAddSelectedRecsToCat_->addAction(Ui(category->GetPath()));
    if (category->ImageIndex >= 0 && static_cast<std::size_t>(category->ImageIndex) < icons_.size())
      item->setIcon(icons_[static_cast<std::size_t>(category->ImageIndex)]);
    const int id = category->Id;
    item->setData(id);
    // In read-only mode the items are listed but disabled.
    item->setEnabled(!ReadOnly());
    // The item keeps the id, not the element, so the click looks the category up in the tree as it
    // is then.
    ConnectGuarded(item, &QAction::triggered, this, [this, id] { AddToCategoryItemClick(id); });
  }
}

// The category is found again by id: one removed since the menu opened adds nothing.
void TMainTrees::AddToCategoryItemClick(int categoryId) {
  TCatTree* tree = CatTree().get();
  if (ReadOnly() || !tree || categoryId == 0) return;
  TCatElem* category = tree->FindCategory(categoryId);
  if (!category) return;
  AddSelectedToCategory(category);
  Changed();
  tree->SetModified(true);
  // The grid is redrawn with the marks kept, so the records just added stay marked.
  RefreshGridKeepingMarks();
}
