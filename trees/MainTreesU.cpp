#include "MainTreesU.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QLayout>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <unordered_map>

#include "CatalogueEditsU.h"
#include "CategoryTreeU.h"
#include "CategoryTreeViewU.h"
#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "FilterU.h"
#include "ImageProcU.h"
#include "IntegerListU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "SDataSetU.h"
#include "SelectedKeysU.h"
#include "ServicesU.h"
#include "SettingsU.h"
#include "SlotGuardU.h"
#include "TreeRulesU.h"
#include "dmMainU.h"
#include "fmCategoryEditU.h"

namespace {

QString Ui(std::string_view text) { return codepage::ToQString(text); }

constexpr int kFilterIdRole = Qt::UserRole;
constexpr int kFilterImageRole = Qt::UserRole + 1;

void SetUnderlined(QLabel* label, bool underlined) {
  if (!label) return;
  QFont font = label->font();
  font.setUnderline(underlined);
  label->setFont(font);
}

int NodeCount(const QTreeWidget* tree) {
  int count = 0;
  for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) ++count;
  return count;
}

// Runs Body as one rebuild step; any failure becomes the rebuild's own message.
template <class Body>
void RebuildStep(std::string_view failureText, Body body) {
  try {
    body();
  } catch (...) {
    throw Exception(std::string(failureText));
  }
}

bool DisplayRecords() { return Settings && Settings->Main.IsDisplayRecordsInCatTree; }

}  // namespace

TMainTrees::TMainTrees(TWidgets widgets, std::function<QAction*(std::string_view)> actions, QObject* parent)
    : QObject(parent), w_(widgets), action_(std::move(actions)), catGuard_(widgets.categories),
      filterGuard_(widgets.filters) {
  LoadCategoryIcons();
  QStyle* style = QApplication::style();
  filterIcons_[0] = style->standardIcon(QStyle::SP_FileDialogDetailedView);
  filterIcons_[1] = style->standardIcon(QStyle::SP_DialogApplyButton);
  filterIcons_[2] = style->standardIcon(QStyle::SP_DirIcon);
  // Image 1 is every filter node's selected image.
  for (int image : {0, 2}) filterIcons_[image].addPixmap(filterIcons_[1].pixmap(16, 16), QIcon::Selected);

  for (QTreeWidget* tree : {w_.categories, w_.filters}) {
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setDragEnabled(false);  // drags are started here, with the private types
    tree->setAcceptDrops(true);
    tree->viewport()->setAcceptDrops(true);
    tree->setDropIndicatorShown(false);
    tree->setMouseTracking(true);  // hot tracking
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
  }
  w_.categories->setIndentation(19);

  // Toolbars beside the titles; their skins come with the skinned bars.
  if (w_.catBar)
    for (const char* name : {"actCatAdd", "actCatEdit", "actCatDelete"})
      if (QAction* a = action_(name)) w_.catBar->addAction(a);
  if (w_.filterBar)
    for (const char* name : {"actFilterAdd", "actFilterEdit", "actFilterDelete"})
      if (QAction* a = action_(name)) w_.filterBar->addAction(a);
  for (QLabel* title : {w_.catTitle, w_.filterTitle})
    if (title) title->setToolTip(Ui("Развернуть/Восстановить"_w));
  w_.catHelp = HelpPanel(w_.catHelp, "BitBtn1", "actCatAdd", "pnlAboutCatTree");
  w_.filterHelp = HelpPanel(w_.filterHelp, "BitBtn2", "actFilterAdd", "pnlAboutFilterTree");

  QWidget* owner = w_.window ? w_.window : w_.categories;
  actCatSelectParent_ = new QAction(Ui("Категория"_w), owner);
  actCatSelectParent_->setObjectName("actCatSelectParent");
  ConnectGuarded(actCatSelectParent_, &QAction::triggered, this, [this] { actCatSelectParentExecute(); });
  const auto addItems = [this](QMenu* menu, std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (name[0] == 0)
        menu->addSeparator();
      else if (QAction* a = action_(name))
        menu->addAction(a);
    }
  };
  pmCategTree_ = new QMenu(owner);
  pmCategTree_->setObjectName("pmCategTree");
  pmCategTree_->addAction(actCatSelectParent_);
  addItems(pmCategTree_, {"", "actCatAdd", "actCatEdit", "", "actCatDelete", "actCatClearFromRecords", "",
                          "actCatCollapseAll", "actCatExpandAll"});
  pmFilter_ = new QMenu(owner);
  pmFilter_->setObjectName("pmFilter");
  addItems(pmFilter_, {"actFilterAdd", "actFilterEdit", "actFilterDelete", "", "actFilterCollapseAll",
                       "actFilterExpandAll"});
  pmAddSelectedRecsToCat_ = new QMenu(owner);
  pmAddSelectedRecsToCat_->setObjectName("pmAddSelectedRecsToCat");
  connect(pmCategTree_, &QMenu::aboutToShow, this, [this] { GuardSlot([&] { pmCategTreePopup(); }); });
  connect(pmAddSelectedRecsToCat_, &QMenu::aboutToShow, this,
          [this] { GuardSlot([&] { pmAddSelectedRecsToCatPopup(); }); });

  ConnectGuarded(w_.categories, &QTreeWidget::currentItemChanged, this,
                 [this](QTreeWidgetItem* node, QTreeWidgetItem*) {
                   if (!building_) tvCatChange(node);
                 });
  ConnectGuarded(w_.filters, &QTreeWidget::currentItemChanged, this,
                 [this](QTreeWidgetItem* node, QTreeWidgetItem*) {
                   if (!building_) tvFilterChange(node);
                 });
  // Opening or folding a node other than the root is a change of the tree's file.
  const auto expansion = [this](QTreeWidget* tree, QTreeWidgetItem* node) {
    if (building_ || !node || !node->parent()) return;
    if (tree == w_.categories && CatTree()) CatTree()->SetModified(true);
    if (tree == w_.filters && FilterStore()) FilterStore()->SetModified(true);
  };
  for (QTreeWidget* tree : {w_.categories, w_.filters}) {
    connect(tree, &QTreeWidget::itemExpanded, this, [tree, expansion](QTreeWidgetItem* n) { expansion(tree, n); });
    connect(tree, &QTreeWidget::itemCollapsed, this, [tree, expansion](QTreeWidgetItem* n) { expansion(tree, n); });
    ConnectGuarded(tree, &QTreeWidget::customContextMenuRequested, this, [this, tree](const QPoint& at) {
      // A right click selects the node first.
      if (QTreeWidgetItem* node = tree->itemAt(at)) tree->setCurrentItem(node);
      (tree == w_.categories ? pmCategTree_ : pmFilter_)->popup(tree->viewport()->mapToGlobal(at));
    });
  }
  if (w_.catExpandTimer)
    ConnectGuarded(w_.catExpandTimer, &QTimer::timeout, this, [this] { ToggleNodeUnderMouse(w_.categories); });
  if (w_.filterExpandTimer)
    ConnectGuarded(w_.filterExpandTimer, &QTimer::timeout, this, [this] { ToggleNodeUnderMouse(w_.filters); });
  // The viewports' mouse and drag events and the window's key presses are all seen here, once each.
  qApp->installEventFilter(this);
}

TMainTrees::~TMainTrees() {
  if (qApp) qApp->removeEventFilter(this);
}

QWidget* TMainTrees::HelpPanel(QWidget* text, const char* buttonName, const char* actionName, const char* name) {
  QWidget* holder = text ? text->parentWidget() : nullptr;
  if (!holder || !holder->layout()) return text;
  // The help text gets the button that starts the tree, in a panel that takes the text's place.
  auto* panel = new QWidget(holder);
  panel->setObjectName(name);
  delete holder->layout()->replaceWidget(text, panel);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(text);
  auto* button = new QPushButton(panel);
  button->setObjectName(buttonName);
  if (QAction* action = action_(actionName)) {
    button->setText(action->text());
    button->setEnabled(action->isEnabled());
    connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
  }
  column->addWidget(button, 0, Qt::AlignLeft);
  column->addStretch(1);
  return panel;
}

void TMainTrees::LoadCategoryIcons() {
  TImageList list;
  list.Width = 16;
  icons_.clear();
  if (!LoadImageListFromFile(list, GetProgramFolder() / "Labels.bmp")) return;
  for (const QImage& image : list.Images) icons_.emplace_back(QPixmap::fromImage(image));
}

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
  if (EditFilter) {
    handlers.emplace_back("actFilterAdd", [self] { self->actFilterAddExecute(); });
    handlers.emplace_back("actFilterEdit", [self] { self->actFilterEditExecute(); });
  }
  return handlers;
}

void TMainTrees::UpdateActions() {
  const auto restrict = [this](const char* name, bool allowed) {
    if (QAction* a = action_(name); a && !allowed) a->setEnabled(false);
  };
  const TCatElem* element = CatTree() ? SelectedElement() : nullptr;
  const bool isRoot = element && !element->Parent();
  const bool isLink = element && !element->IsCategory();
  restrict("actCatAdd", CatTree() && !isLink && !ReadOnly());
  restrict("actCatEdit", element && !isRoot && !isLink && !ReadOnly());
  restrict("actCatDelete", element && !isRoot && !ReadOnly());
  restrict("actCatClearFromRecords", element && !isRoot && !isLink && !ReadOnly());
  const int filterId = FilterStore() ? FilterIdOf(w_.filters->currentItem()) : 0;
  restrict("actFilterEdit", filterId > 0 && !ReadOnly());
  restrict("actFilterDelete", filterId > 0 && !ReadOnly());
  if (actCatSelectParent_) actCatSelectParent_->setEnabled(element && !isRoot);
}

TCatTreeView* TMainTrees::CategoryView() const {
  return catView_ && CatTree() && boundTree_ == CatTree().get() ? catView_.get() : nullptr;
}

// ---- Small helpers ------------------------------------------------------------------------------------------

void TMainTrees::Changed(bool filters) {
  // The trees show the change already: the notice names them as its source.
  CatalogueEdits().Change({filters ? TCatalogueChange::TKind::Filters : TCatalogueChange::TKind::Categories, {}, {}, this});
  if (ChangesMade) ChangesMade();
}

QTreeWidgetItem* TMainTrees::CatRoot() const { return w_.categories->topLevelItem(0); }
QTreeWidgetItem* TMainTrees::FilterRoot() const { return w_.filters->topLevelItem(0); }

TCatElem* TMainTrees::SelectedElement() const {
  if (!CategoryView()) return nullptr;
  TCatElem* element = TCatTreeView::ElementOf(w_.categories->currentItem());
  return IsInTree(element) ? element : nullptr;
}

bool TMainTrees::IsInTree(const TCatElem* element) const {
  if (!element || !CatTree()) return false;
  bool found = false;
  CatTree()->Root().ForEach([&](const TCatElem* e) {
    found = e == element;
    return !found;
  });
  return found;
}

void TMainTrees::ApplyView() {
  TSDataSet* view = MainDataSet().get();
  if (!view) return;
  ApplyFilterAndSearch(*view);
  view->Refresh();
  if (RefreshGrid) RefreshGrid();
}

void TMainTrees::RefreshGridKeepingMarks() {
  TSelectedKeys* marks = Marks ? Marks() : nullptr;
  TIntegerList keys;
  if (marks) marks->GetKeys(keys);
  if (RefreshGrid) RefreshGrid();
  if (!marks || keys.IsEmpty()) return;
  marks->Clear();  // the refresh marked the current row alone
  marks->SelectKeys(keys);
}

QTreeWidgetItem* TMainTrees::NodeBefore(QTreeWidgetItem* node) const {
  QTreeWidgetItem* parent = node ? node->parent() : nullptr;
  if (!parent) return nullptr;
  const int index = parent->indexOfChild(node);
  return index > 0 ? parent->child(index - 1) : parent;
}

// ---- Building ------------------------------------------------------------------------------------------------

void TMainTrees::RebuildCategoryTree() {
  TCatTree* tree = CatTree().get();
  if (!tree) {
    building_ = true;
    w_.categories->clear();
    building_ = false;
    catView_.reset();
    boundTree_ = nullptr;
    UpdateCatTreeVisibility();
    return;
  }
  RebuildStep("Ошибка при построении дерева категорий :("_w, [&] {
    // The element to select again; the nodes still show the tree as it was, so only an element that is
    // still in it is read.
    const TCatElem* select = nullptr;
    if (tree->ActiveCategoryOnLoad >= 0) {
      select = tree->FindCategory(tree->ActiveCategoryOnLoad);
      tree->ActiveCategoryOnLoad = -1;
    } else if (boundTree_ == tree) {
      const TCatElem* current = TCatTreeView::ElementOf(w_.categories->currentItem());
      if (IsInTree(current) && current->Parent()) select = current->IsCategory() ? current : current->Parent();
    }
    const bool modified = tree->IsModified();
    if (!catView_ || boundTree_ != tree) {
      catView_ = std::make_unique<TCatTreeView>(*w_.categories, *tree);
      boundTree_ = tree;
    }
    catView_->Images = icons_;
    catView_->RecordTitle = [](int key) {
      return MainDataBase() ? GetRecordTitle(*MainDataBase(), key) : std::string();
    };
    building_ = true;
    try {
      w_.categories->setSortingEnabled(false);
      catView_->FillTreeView(DisplayRecords());
      w_.categories->setSortingEnabled(true);
      w_.categories->sortItems(0, Qt::AscendingOrder);
      if (QTreeWidgetItem* root = CatRoot()) root->setExpanded(true);
      w_.categories->setRootIsDecorated(NodeCount(w_.categories) > 1);
      QTreeWidgetItem* node = select ? catView_->NodeOfElement(select) : nullptr;
      w_.categories->setCurrentItem(node ? node : CatRoot());
    } catch (...) {
      building_ = false;
      throw;
    }
    building_ = false;
    tree->SetModified(modified);
    UpdateCatTreeVisibility();
  });
  // The selection narrows the view when it names another category than the one shown.
  QTreeWidgetItem* current = w_.categories->currentItem();
  const TCatElem* element = TCatTreeView::ElementOf(current);
  const TCatElem* category = element && !element->IsCategory() ? element->Parent() : element;
  if (category && category->Id != tree->ActiveCategoryId) return tvCatChange(current);
  SetUnderlined(w_.catTitle, element && element->Parent());
  UpdateActions();
}

void TMainTrees::RebuildFilterTree() {
  TFilter* store = FilterStore().get();
  if (!store) {
    building_ = true;
    w_.filters->clear();
    building_ = false;
    UpdateFilterTreeVisibility();
    return;
  }
  RebuildStep("Ошибка при построении дерева фильтров :("_w, [&] {
    if (w_.filterTitle) w_.filterTitle->setText(Ui("Обновление..."_w));
    int select = 0;
    if (store->ActiveFilterOnLoad >= 0) {
      select = store->ActiveFilterOnLoad;
      store->ActiveFilterOnLoad = -1;
    } else {
      select = FilterIdOf(w_.filters->currentItem());
    }
    const bool modified = store->IsModified();
    building_ = true;
    try {
      w_.filters->setSortingEnabled(false);
      w_.filters->clear();
      auto* root = new QTreeWidgetItem(w_.filters);
      root->setText(0, Ui(TCatTree::kRootName));
      root->setData(0, kFilterIdRole, 0);
      root->setData(0, kFilterImageRole, 2);
      root->setIcon(0, filterIcons_[2]);
      std::vector<std::string> links;
      store->GetParentLinks(links);
      std::unordered_map<int, QTreeWidgetItem*> nodes{{0, root}};
      for (const TFilterNodePlace& place : PlaceFilterNodes(links)) {
        const auto parent = nodes.find(place.parentId);
        nodes[place.id] = AddFilterNode(parent == nodes.end() ? root : parent->second, place.id);
      }
      root->setExpanded(true);
      for (const auto& [id, node] : nodes)
        if (const TFilterObj* filter = id != 0 ? store->Find(id) : nullptr) node->setExpanded(filter->IsExpand);
      w_.filters->setSortingEnabled(true);
      w_.filters->sortItems(0, Qt::AscendingOrder);
      w_.filters->setRootIsDecorated(nodes.size() > 1);
      QTreeWidgetItem* node = FindFilterNode(select);
      w_.filters->setCurrentItem(node ? node : root);
    } catch (...) {
      building_ = false;
      throw;
    }
    building_ = false;
    w_.filters->viewport()->update();
    store->SetModified(modified);
    UpdateFilterTreeVisibility();
    if (w_.filterTitle) w_.filterTitle->setText(Ui("Фильтры"_w));
  });
  // A filter chosen at loading narrows the view now.
  if (FilterIdOf(w_.filters->currentItem()) != store->ActiveFilterIndex) tvFilterChange(w_.filters->currentItem());
}

QTreeWidgetItem* TMainTrees::AddFilterNode(QTreeWidgetItem* parent, int filterId) {
  const TFilterObj* filter = FilterStore()->Find(filterId);
  auto* node = new QTreeWidgetItem(parent);
  node->setText(0, Ui(filter ? filter->Text : std::string()));
  node->setData(0, kFilterIdRole, filterId);
  bool conditions = false;
  if (filter)
    for (const std::string& line : filter->Conditions) conditions = conditions || !line.empty();
  const int image = conditions ? 0 : 2;
  node->setData(0, kFilterImageRole, image);
  node->setIcon(0, filterIcons_[image]);
  return node;
}

void TMainTrees::StoreCategoryExpansion() {
  if (!CategoryView()) return;
  for (QTreeWidgetItemIterator it(w_.categories); *it; ++it) {
    TCatElem* element = TCatTreeView::ElementOf(*it);
    if ((*it)->parent() && element && element->IsCategory()) element->IsExpand = (*it)->isExpanded();
  }
}

void TMainTrees::StoreFilterExpansion() {
  TFilter* store = FilterStore().get();
  if (!store) return;
  for (QTreeWidgetItemIterator it(w_.filters); *it; ++it)
    if (TFilterObj* filter = FilterIdOf(*it) > 0 ? store->Find(FilterIdOf(*it)) : nullptr)
      filter->IsExpand = (*it)->isExpanded();
}

void TMainTrees::UpdateCatTreeVisibility() {
  const bool onlyRoot = NodeCount(w_.categories) == 1;
  w_.categories->setVisible(!onlyRoot);
  if (w_.catHelp) w_.catHelp->setVisible(onlyRoot);
}

void TMainTrees::UpdateFilterTreeVisibility() {
  const bool onlyRoot = NodeCount(w_.filters) == 1;
  w_.filters->setVisible(!onlyRoot);
  if (w_.filterHelp) w_.filterHelp->setVisible(onlyRoot);
}

void TMainTrees::CatalogueClosed() {
  building_ = true;
  w_.categories->clear();
  w_.filters->clear();
  building_ = false;
  catView_.reset();
  boundTree_ = nullptr;
  if (w_.catExpandTimer) w_.catExpandTimer->stop();
  if (w_.filterExpandTimer) w_.filterExpandTimer->stop();
}

// ---- The view ----------------------------------------------------------------------------------------------

void TMainTrees::ApplyFilterAndSearch(TSDataSet& view) {
  view.Filter().Clear();
  if (TFilter* store = FilterStore().get(); store && w_.filters->currentItem()) {
    const std::vector<std::string> skipped = store->ApplyToDataSet(FilterIdOf(w_.filters->currentItem()), view, true);
    if (!skipped.empty()) {
      std::string text("Эти условия фильтра не могут быть проверены и пропущены:"_w);
      for (const std::string& line : skipped) text += "\r\n" + line;
      Services().MessageBox(std::string("Фильтр"_w), text, MB_OK | MB_ICONWARNING);
    }
  }
  if (AddSearchConditions) AddSearchConditions(view);
  ApplyCategoryMask(view);
}

void TMainTrees::ApplyCategoryMask(TSDataSet& view) {
  TIntegerList keys;
  const bool useCatFilter = Settings && Settings->Main.IsUseCatFilter;
  const bool byChildren = Settings && Settings->Main.IsCatFilterByChildElements;
  if (CategoryMaskKeys(MainDataBase().get(), CatTree().get(), useCatFilter, byChildren, keys))
    view.SetCategoryKeys(keys);
}

// ---- Categories ----------------------------------------------------------------------------------------------

void TMainTrees::SelectCategoryNode(QTreeWidgetItem* node) {
  if (!node) return;
  building_ = true;
  w_.categories->setCurrentItem(node);
  building_ = false;
  tvCatChange(node);
}

void TMainTrees::tvCatChange(QTreeWidgetItem* node) {
  TCatTree* tree = CatTree().get();
  TCatElem* element = CategoryView() ? TCatTreeView::ElementOf(node) : nullptr;
  if (!tree || !IsInTree(element)) return;  // a node left from a tree that was replaced
  if (UpdateControls) UpdateControls();
  UpdateActions();
  SetUnderlined(w_.catTitle, element->Parent() != nullptr);
  int categoryId = element->Id;
  if (!element->IsCategory()) {
    if (!element->Parent()) return;
    categoryId = element->Parent()->Id;
  }
  if (categoryId != tree->ActiveCategoryId) {
    tree->ActiveCategoryId = categoryId;
    if (TSDataSet* view = MainDataSet().get()) {
      if (Settings && Settings->Main.IsUseCatFilter) ApplyFilterAndSearch(*view);
      view->Refresh();
      if (RefreshGrid) RefreshGrid();
    }
  }
  if (!MainDataSet() || !SelectRecordByKey) return;
  if (!element->IsCategory()) {
    SelectRecordByKey(element->Id);
    tree->UpdateCatLabel(element->Id);
  } else if (Settings) {
    SelectRecordByKey(Settings->Main.ActiveRecordKey);
  }
}

bool TMainTrees::AddRecordsToCategory(TCatElem* category, const std::vector<int>& keys) {
  TCatTree* tree = CatTree().get();
  const TSDataBase* db = MainDataBase().get();
  if (!tree || !db || !category || !category->IsCategory() || !category->Parent() || !IsInTree(category))
    return false;
  TCatTreeView* binding = CategoryView();
  TCatTreeNode* categoryNode = binding ? binding->NodeOfElement(category) : nullptr;
  bool added = false;
  for (int key : keys) {
    if (db->IsDeleted(key) || category->Contains(key, TCatElem::kRecord, false)) continue;
    TCatElem* link = tree->AddRecordToCategory(category->Id, key);
    if (!link) continue;
    added = true;
    if (categoryNode && DisplayRecords()) binding->AddRecordNode(categoryNode, link);
    tree->UpdateCatLabel(key);
  }
  if (categoryNode) {
    binding->RefreshNodeAndAncestors(categoryNode);
    w_.categories->sortItems(0, Qt::AscendingOrder);
  }
  return added;
}

void TMainTrees::AddSelectedToCategory(TCatElem* category) {
  if (!category || ReadOnly()) return;
  TSelectedKeys* marks = Marks ? Marks() : nullptr;
  if (marks) AddRecordsToCategory(category, marks->Keys());
}

void TMainTrees::RemoveSelectedFromAllCategories() {
  TCatTree* tree = CatTree().get();
  TSDataSet* view = MainDataSet().get();
  if (ReadOnly() || !tree || !view || view->Count() == 0) return;
  TSelectedKeys* marks = Marks ? Marks() : nullptr;
  const std::vector<int> keys = marks ? marks->Keys() : std::vector<int>();
  for (int key : keys) {
    tree->RemoveRecordEverywhere(key);
    tree->UpdateCatLabel(key);
  }
  RebuildCategoryTree();
  ApplyView();
  tree->SetModified(true);
  Changed();
}

bool TMainTrees::FormKeyDown(int key, Qt::KeyboardModifiers modifiers, unsigned scanCode) {
  if (!MainDataSet()) return false;
  const TTreeHotKey hotKey = DecodeTreeHotKey({key, (modifiers & Qt::ControlModifier) != 0,
                                               (modifiers & Qt::ShiftModifier) != 0,
                                               (modifiers & Qt::AltModifier) != 0,
                                               (modifiers & Qt::KeypadModifier) != 0, scanCode});
  switch (hotKey.kind) {
    case TTreeHotKeyKind::None: return false;
    case TTreeHotKeyKind::SelectCategory: {
      TCatTree* tree = CatTree().get();
      TCatElem* category = tree ? tree->GetFastAccessCategory(hotKey.slot) : nullptr;
      QTreeWidgetItem* node = category && CategoryView() ? CategoryView()->NodeOfElement(category) : nullptr;
      if (node) SelectCategoryNode(node);
      return node != nullptr;
    }
    case TTreeHotKeyKind::AddToCategory: {
      TCatTree* tree = CatTree().get();
      if (!tree || ReadOnly()) return true;  // taken, so that it does nothing else either
      if (MainDataSet()->Count() == 0) return true;
      StoreCategoryExpansion();
      AddSelectedToCategory(tree->GetFastAccessCategory(hotKey.slot));
      RebuildCategoryTree();
      tree->SetModified(true);
      Changed();
      if (RepaintGrid) RepaintGrid();
      return true;
    }
    case TTreeHotKeyKind::SelectFilter: {
      TFilter* store = FilterStore().get();
      const int id = store ? store->GetFastAccessFilter(hotKey.slot) : -1;
      QTreeWidgetItem* node = id > 0 && store->Find(id) ? FindFilterNode(id) : nullptr;
      if (node) SelectFilterNode(node);
      return node != nullptr;
    }
  }
  return false;
}

// ---- Filters ------------------------------------------------------------------------------------------------

int TMainTrees::FilterIdOf(const QTreeWidgetItem* node) {
  return node ? node->data(0, kFilterIdRole).toInt() : 0;
}

int TMainTrees::FilterImageOf(const QTreeWidgetItem* node) {
  return node ? node->data(0, kFilterImageRole).toInt() : -1;
}

QTreeWidgetItem* TMainTrees::FindFilterNode(int filterId) const {
  for (QTreeWidgetItemIterator it(w_.filters); *it; ++it)
    if (FilterIdOf(*it) == filterId) return *it;
  return nullptr;
}

void TMainTrees::DeleteFilterWithChildren(int filterId) {
  if (TFilter* store = FilterStore().get()) store->DeleteWithChildren(filterId);
}

void TMainTrees::SelectFilterNode(QTreeWidgetItem* node) {
  if (!node) return;
  building_ = true;
  w_.filters->setCurrentItem(node);
  building_ = false;
  tvFilterChange(node);
}

void TMainTrees::tvFilterChange(QTreeWidgetItem* node) {
  TFilter* store = FilterStore().get();
  if (!store || !node) return;
  SetUnderlined(w_.filterTitle, node->parent() != nullptr);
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

std::unique_ptr<QMimeData> TMainTrees::CatDragData(QTreeWidgetItem* node) const {
  const TCatElem* element = CategoryView() ? TCatTreeView::ElementOf(node) : nullptr;
  if (!element || !element->Parent()) return nullptr;
  auto data = std::make_unique<QMimeData>();
  data->setData(kCategoryNodeMime, codepage::ToByteArray(CategoryNodeText(*element)));
  return data;
}

std::unique_ptr<QMimeData> TMainTrees::FilterDragData(QTreeWidgetItem* node) const {
  const int id = FilterIdOf(node);
  if (!FilterStore() || id <= 0) return nullptr;
  auto data = std::make_unique<QMimeData>();
  data->setData(kFilterNodeMime, codepage::ToByteArray(FilterNodeText(id)));
  return data;
}

bool TMainTrees::CatDragOver(const QMimeData& data, QTreeWidgetItem* node) const {
  TCatTree* tree = CatTree().get();
  const TCatElem* target = CategoryView() ? TCatTreeView::ElementOf(node) : nullptr;
  if (ReadOnly() || !tree || !target || !target->IsCategory()) return false;
  if (data.hasFormat(kRecordKeysMime)) return ParseRecordKeys(codepage::FromByteArray(data.data(kRecordKeysMime))).has_value();
  if (data.hasFormat(kCategoryNodeMime)) {
    const TCatElem* dragged = CategoryNodeOfText(*tree, codepage::FromByteArray(data.data(kCategoryNodeMime)));
    return CanDropCategory(*tree, dragged, target);
  }
  return false;
}

bool TMainTrees::CatDragDrop(const QMimeData& data, QTreeWidgetItem* node) {
  TCatTree* tree = CatTree().get();
  TCatTreeView* binding = CategoryView();
  TCatElem* target = binding ? TCatTreeView::ElementOf(node) : nullptr;
  if (ReadOnly() || !tree || !target || !target->IsCategory() || !CatDragOver(data, node)) return false;
  StoreCategoryExpansion();
  if (data.hasFormat(kCategoryNodeMime)) {
    TCatElem* dragged = CategoryNodeOfText(*tree, codepage::FromByteArray(data.data(kCategoryNodeMime)));
    TCatTreeNode* draggedNode = binding->NodeOfElement(dragged);
    const bool shown = draggedNode != nullptr;
    if (shown) {
      const TCatElem* selected = SelectedElement();
      building_ = true;
      const bool moved = binding->MoveNode(draggedNode, DisplayRecords(), node) || dragged->Parent() == target;
      if (TCatTreeNode* again = binding->NodeOfElement(selected)) w_.categories->setCurrentItem(again);
      building_ = false;
      if (!moved) return false;
    } else if (!tree->MoveElement(dragged, target)) {
      return false;  // a link whose node is not shown moves in the tree alone
    } else {
      binding->RefreshNodeAndAncestors(node);
    }
    w_.categories->sortItems(0, Qt::AscendingOrder);
    // Moving changes what a category holds with its subcategories: the view follows.
    if (Settings && Settings->Main.IsUseCatFilter && tree->ActiveCategoryId != 0) ApplyView();
  } else {
    if (!target->Parent()) return false;  // records are not dropped onto the root
    const auto keys = ParseRecordKeys(codepage::FromByteArray(data.data(kRecordKeysMime)));
    AddRecordsToCategory(target, *keys);
    RefreshGridKeepingMarks();
  }
  binding->RefreshNodeAndAncestors(node);
  tree->SetModified(true);
  Changed();
  return true;
}

bool TMainTrees::FilterDragOver(const QMimeData& data, QTreeWidgetItem* node) const {
  const TFilter* store = FilterStore().get();
  if (ReadOnly() || !store || !node || !data.hasFormat(kFilterNodeMime)) return false;
  return CanDropFilter(*store, FilterIdOfText(codepage::FromByteArray(data.data(kFilterNodeMime))), FilterIdOf(node));
}

bool TMainTrees::FilterDragDrop(const QMimeData& data, QTreeWidgetItem* node) {
  TFilter* store = FilterStore().get();
  if (!FilterDragOver(data, node)) return false;
  const int dragged = FilterIdOfText(codepage::FromByteArray(data.data(kFilterNodeMime)));
  StoreFilterExpansion();
  store->Find(dragged)->ParentIndex = FilterIdOf(node);
  store->SetModified(true);
  RebuildFilterTree();
  Changed(true);
  // The active filter's ancestors may have changed with the move.
  if (TSDataSet* view = MainDataSet().get()) {
    ApplyFilterAndSearch(*view);
    view->Refresh();
  }
  if (RefreshGrid) RefreshGrid();
  return true;
}

void TMainTrees::StartDrag(QTreeWidget* tree, QTreeWidgetItem* node) {
  std::unique_ptr<QMimeData> data = tree == w_.categories ? CatDragData(node) : FilterDragData(node);
  if (!data) return;
  auto* drag = new QDrag(tree);
  drag->setMimeData(data.release());
  drag->setPixmap(node->icon(0).pixmap(16, 16));
  // A copy action: nothing on the source side is taken away when the drag ends.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
  for (QTimer* timer : {w_.catExpandTimer, w_.filterExpandTimer})
    if (timer) timer->stop();
}

void TMainTrees::ToggleNodeUnderMouse(QTreeWidget* tree) {
  if (QTreeWidgetItem* node = tree->itemAt(tree->viewport()->mapFromGlobal(QCursor::pos())))
    node->setExpanded(!node->isExpanded());
}

bool TMainTrees::ViewEvent(QTreeWidget* tree, QEvent* event) {
  const bool categories = tree == w_.categories;
  QTimer* timer = categories ? w_.catExpandTimer : w_.filterExpandTimer;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      pressTree_ = nullptr;
      if (mouse->button() == Qt::LeftButton) {
        pressTree_ = tree;
        pressNode_ = tree->itemAt(mouse->position().toPoint());
        pressPos_ = mouse->position().toPoint();
      }
      return false;
    }
    case QEvent::MouseButtonRelease:
      pressTree_ = nullptr;
      return false;
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (pressTree_ != tree || !(mouse->buttons() & Qt::LeftButton) ||
          (mouse->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return false;
      QTreeWidgetItem* node = tree->itemAt(pressPos_);
      pressTree_ = nullptr;
      if (!node || node != pressNode_) return false;
      GuardSlot([&] { StartDrag(tree, node); });
      return true;
    }
    case QEvent::DragEnter: {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      const QMimeData* data = drag->mimeData();
      const bool ours = data && (categories ? data->hasFormat(kRecordKeysMime) || data->hasFormat(kCategoryNodeMime)
                                            : data->hasFormat(kFilterNodeMime));
      if (!ours) return false;
      drag->setDropAction(Qt::CopyAction);
      drag->accept();
      return true;
    }
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      QTreeWidgetItem* node = tree->itemAt(drag->position().toPoint());
      bool accepted = false;
      GuardSlot([&] {
        accepted = drag->mimeData() && (categories ? CatDragOver(*drag->mimeData(), node)
                                                   : FilterDragOver(*drag->mimeData(), node));
      });
      const TCatElem* element = categories ? TCatTreeView::ElementOf(node) : nullptr;
      if (timer && (categories ? element && element->IsCategory() : accepted))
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
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (timer) timer->stop();
      QTreeWidgetItem* node = tree->itemAt(drop->position().toPoint());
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

bool TMainTrees::eventFilter(QObject* watched, QEvent* event) {
  if (!catGuard_ || !filterGuard_) return false;
  if (watched == w_.categories->viewport()) return ViewEvent(w_.categories, event);
  if (watched == w_.filters->viewport()) return ViewEvent(w_.filters, event);
  if (event->type() == QEvent::KeyPress && w_.window) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != w_.window) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    bool taken = false;
    GuardSlot([&] { taken = FormKeyDown(key->key(), key->modifiers(), key->nativeScanCode()); });
    if (taken) key->accept();
    return taken;
  }
  return false;
}

// ---- Actions -----------------------------------------------------------------------------------------------------

void TMainTrees::OpenCategoryDialog(TCatElem* category, bool& accepted, std::unique_ptr<TCatElem>& created,
                                    std::string& hotKey) {
  if (EditCategory) {
    accepted = EditCategory(category, created, hotKey);
    return;
  }
  TfmCategoryEdit dialog(w_.window, *CatTree(), category, icons_);
  dialog.exec();
  accepted = dialog.Accepted();
  if (!accepted) return;
  created = dialog.TakeNewCategory();
  hotKey = dialog.FastAccessText();
}

void TMainTrees::actCatAddExecute() {
  TCatTree* tree = CatTree().get();
  TCatTreeView* binding = CategoryView();
  if (ReadOnly() || !tree || !binding) return;
  if (ShowTreePanel) ShowTreePanel();
  QTreeWidgetItem* node = w_.categories->currentItem();
  TCatElem* parent = SelectedElement();
  if (!parent) {
    node = CatRoot();
    parent = &tree->Root();
  }
  if (!parent->IsCategory()) return;
  bool accepted = false;
  std::unique_ptr<TCatElem> created;
  std::string hotKey;
  OpenCategoryDialog(nullptr, accepted, created, hotKey);
  if (accepted && created) {
    TCatElem* category = parent->AddChild(std::move(created));
    if (category) {
      binding->AddCategoryNode(node, category);
      tree->SetFastAccess(category->Id, FastAccessSlotOfText(hotKey));
      w_.categories->setRootIsDecorated(NodeCount(w_.categories) > 1);
      node->setExpanded(true);
      w_.categories->sortItems(0, Qt::AscendingOrder);
      tree->SetModified(true);
      Changed();
      if (RepaintGrid) RepaintGrid();
    }
  }
  UpdateCatTreeVisibility();
}

void TMainTrees::actCatEditExecute() {
  TCatTree* tree = CatTree().get();
  if (ReadOnly() || !tree || !CategoryView()) return;
  if (ShowTreePanel) ShowTreePanel();
  TCatElem* category = SelectedElement();
  if (!category || !category->IsCategory() || !category->Parent()) return;
  QTreeWidgetItem* node = w_.categories->currentItem();
  bool accepted = false;
  std::unique_ptr<TCatElem> created;
  std::string hotKey;
  OpenCategoryDialog(category, accepted, created, hotKey);
  if (!accepted) return;
  CategoryView()->RefreshNode(node);
  tree->SetFastAccess(category->Id, FastAccessSlotOfText(hotKey));
  w_.categories->sortItems(0, Qt::AscendingOrder);
  tree->SetModified(true);
  Changed();
  w_.categories->viewport()->update();
  if (RepaintGrid) RepaintGrid();
}

void TMainTrees::actCatDeleteExecute() {
  TCatTree* tree = CatTree().get();
  TCatTreeView* binding = CategoryView();
  if (ReadOnly() || !tree || !binding) return;
  if (ShowTreePanel) ShowTreePanel();
  TCatElem* element = SelectedElement();
  QTreeWidgetItem* node = w_.categories->currentItem();
  if (!element || !element->Parent()) return;
  std::vector<int> keys;  // the records whose category mark may change
  bool activeGoes = false;
  if (element->IsCategory()) {
    const std::string question = std::string("Желаете удалить категорию \""_w) + element->Name + "\"?";
    if (Services().MessageBox(std::string("Удаление категории"_w), question, MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    TCatList links;
    tree->CollectCategoryRecordLinks(element->Id, links, true);
    for (const TCatElem* link : links) keys.push_back(link->Id);
    activeGoes = tree->ActiveCategoryId != 0 && element->Find(tree->ActiveCategoryId, TCatElem::kCategory);
  } else {
    keys.push_back(element->Id);
  }
  const bool isLink = !element->IsCategory();
  QTreeWidgetItem* before = NodeBefore(node);
  QTreeWidgetItem* parentNode = node->parent();
  building_ = true;
  binding->DeleteNode(node);  // the nodes go first: they point at the elements
  building_ = false;
  tree->DeleteElement(element);
  for (int key : keys) tree->UpdateCatLabel(key);
  if (isLink) ApplyView();  // the record may have left the category shown
  binding->RefreshNodeAndAncestors(parentNode);
  tree->SetModified(true);
  Changed();
  if (activeGoes) tree->ActiveCategoryId = -1;  // shown no more: selecting below narrows the view again
  SelectCategoryNode(before ? before : CatRoot());
  UpdateCatTreeVisibility();
}

void TMainTrees::actCatClearFromRecordsExecute() {
  TCatTree* tree = CatTree().get();
  if (ReadOnly() || !tree) return;
  TCatElem* category = SelectedElement();
  if (!category || !category->IsCategory() || !category->Parent()) return;
  std::vector<int> keys;
  for (const TCatElem* child : category->Children())
    if (!child->IsCategory()) keys.push_back(child->Id);
  tree->ClearCategoryRecords(category->Id);
  for (int key : keys) tree->UpdateCatLabel(key);
  RebuildCategoryTree();
  ApplyView();
  tree->SetModified(true);
  Changed();
}

void TMainTrees::actCatCollapseAllExecute() {
  if (!CatTree() || !CatRoot()) return;
  w_.categories->collapseAll();
  CatRoot()->setExpanded(true);
  CatTree()->SetModified(true);
}

void TMainTrees::actCatExpandAllExecute() {
  if (!CatTree() || !CatRoot()) return;
  w_.categories->expandAll();
  CatTree()->SetModified(true);
}

void TMainTrees::actCatSelectParentExecute() {
  QTreeWidgetItem* node = w_.categories->currentItem();
  if (node && node->parent()) SelectCategoryNode(node->parent());
}

void TMainTrees::pmCategTreePopup() {
  QTreeWidgetItem* node = w_.categories->currentItem();
  if (node && node->parent()) {
    actCatSelectParent_->setText(Ui("Категория: "_w) + node->parent()->text(0));
    actCatSelectParent_->setEnabled(true);
  } else {
    actCatSelectParent_->setText(Ui("Категория: Все категории"_w));
    actCatSelectParent_->setEnabled(false);
  }
}

void TMainTrees::actRecFindInCatTreeExecute() {
  TCatTree* tree = CatTree().get();
  TCatTreeView* binding = CategoryView();
  TSDataSet* view = MainDataSet().get();
  QTreeWidgetItem* current = w_.categories->currentItem();
  if (!tree || !binding || !view || view->Count() == 0 || !current || !Settings) return;
  const int key = Settings->Main.ActiveRecordKey;
  if (!tree->IsRecordCategorized(key)) return;
  if (DisplayRecords()) {
    // The next link node of the record after the selected node, wrapping round.
    std::vector<QTreeWidgetItem*> nodes;
    int at = -1;
    for (QTreeWidgetItemIterator it(w_.categories); *it; ++it) {
      if (*it == current) at = static_cast<int>(nodes.size());
      nodes.push_back(*it);
    }
    const int n = static_cast<int>(nodes.size());
    for (int step = 1; step <= n; ++step) {
      QTreeWidgetItem* node = nodes[static_cast<std::size_t>((at + step) % n)];
      const TCatElem* e = TCatTreeView::ElementOf(node);
      if (e && !e->IsCategory() && e->Id == key) return SelectCategoryNode(node);
    }
    return;
  }
  TCatList categories;
  tree->GetRecordCategories(key, categories);
  const int index = categories.IndexOf(SelectedElement());
  TCatElem* next = categories.Get(index < 0 || index + 1 >= categories.Count() ? 0 : index + 1);
  if (TCatTreeNode* node = binding->NodeOfElement(next)) SelectCategoryNode(node);
}

void TMainTrees::actDelRecsFromCurrentCatExecute() {
  TCatTree* tree = CatTree().get();
  if (ReadOnly() || !tree) return;
  const TCatElem* active = tree->GetActiveCategory();
  if (!active) return;
  const int activeId = active->Id;
  TSelectedKeys* marks = Marks ? Marks() : nullptr;
  const std::vector<int> keys = marks ? marks->Keys() : std::vector<int>();
  for (int key : keys) {
    tree->RemoveRecordFromCategory(activeId, key);
    tree->UpdateCatLabel(key);
  }
  RebuildCategoryTree();
  // The mask is made again from the tree: a record still linked below the category stays in view.
  ApplyView();
  tree->SetModified(true);
  Changed();
}

void TMainTrees::actFilterAddExecute() {
  TFilter* store = FilterStore().get();
  if (ReadOnly() || !store || !EditFilter) return;
  if (ShowTreePanel) ShowTreePanel();
  StoreFilterExpansion();
  const int parent = FilterIdOf(w_.filters->currentItem());
  EditFilter(true, -1, Settings ? Settings->Main.ActiveRecordKey : -1, parent);
  RebuildFilterTree();
  SelectFilterNode(FindFilterNode(parent));
  store->SetModified(true);
  Changed(true);
  UpdateFilterTreeVisibility();
}

void TMainTrees::actFilterEditExecute() {
  TFilter* store = FilterStore().get();
  if (ReadOnly() || !store || !EditFilter) return;
  if (ShowTreePanel) ShowTreePanel();
  const int id = FilterIdOf(w_.filters->currentItem());
  if (id <= 0) return;
  TSelectedKeys* marks = Marks ? Marks() : nullptr;
  StoreFilterExpansion();
  EditFilter(false, store->FastAccessSlotOf(id), marks ? marks->FirstKey() : -1, id);
  RebuildFilterTree();
  // Its conditions may have changed: the view follows.
  SelectFilterNode(FindFilterNode(id) ? FindFilterNode(id) : FilterRoot());
  store->SetModified(true);
  Changed(true);
}

void TMainTrees::actFilterDeleteExecute() {
  TFilter* store = FilterStore().get();
  if (ReadOnly() || !store) return;
  if (ShowTreePanel) ShowTreePanel();
  QTreeWidgetItem* node = w_.filters->currentItem();
  const int id = FilterIdOf(node);
  const TFilterObj* filter = id > 0 ? store->Find(id) : nullptr;
  if (!filter) return;
  StoreFilterExpansion();
  const std::string question = std::string("Желаете удалить фильтр \""_w) + filter->Text + "\"?";
  if (Services().MessageBox(std::string("Удаление фильтра"_w), question, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  DeleteFilterWithChildren(id);
  QTreeWidgetItem* before = NodeBefore(node);
  building_ = true;
  delete node;
  building_ = false;
  SelectFilterNode(before ? before : FilterRoot());
  store->SetModified(true);
  Changed(true);
  UpdateFilterTreeVisibility();
}

void TMainTrees::actFilterCollapseAllExecute() {
  if (!FilterStore() || !FilterRoot()) return;
  w_.filters->collapseAll();
  FilterRoot()->setExpanded(true);
  FilterStore()->SetModified(true);
}

void TMainTrees::actFilterExpandAllExecute() {
  if (!FilterStore() || !FilterRoot()) return;
  w_.filters->expandAll();
  FilterStore()->SetModified(true);
}

void TMainTrees::actResetCatExecute() {
  if (CatRoot()) SelectCategoryNode(CatRoot());
  ApplyView();
}

void TMainTrees::actResetFilterExecute() {
  if (FilterRoot()) SelectFilterNode(FilterRoot());
  ApplyView();
}

void TMainTrees::actResetAllFiltersExecute() {
  if (CatRoot()) SelectCategoryNode(CatRoot());
  if (FilterRoot()) SelectFilterNode(FilterRoot());
  if (QAction* search = action_("actShowSearch"); search && search->isChecked()) search->trigger();
  ApplyView();
}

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
    item->setEnabled(!ReadOnly());
    ConnectGuarded(item, &QAction::triggered, this, [this, id] { AddToCategoryItemClick(id); });
  }
}

void TMainTrees::AddToCategoryItemClick(int categoryId) {
  TCatTree* tree = CatTree().get();
  if (ReadOnly() || !tree || categoryId == 0) return;
  TCatElem* category = tree->FindCategory(categoryId);
  if (!category) return;
  AddSelectedToCategory(category);
  Changed();
  tree->SetModified(true);
  RefreshGridKeepingMarks();
}
