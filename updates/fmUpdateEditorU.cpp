/*
 * Shows an update list as a tree and edits it through the item and version dialogs. The dialog
 * owns the list; the tree view only points at it and stores, in each item or version node, a raw
 * pointer to that object, read back by ItemOf and VersionOf. Every action that changes the list
 * then calls Rebuild. Rebuild sorts the list, builds all nodes anew and refreshes which actions
 * are enabled, so no node is kept across a change.
 */
#include "fmUpdateEditorU.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "SafeFileU.h"
#include "ServicesU.h"
#include "SlotGuardU.h"
#include "fmUpdateItemEditorU.h"
#include "fmUpdateVersionEditorU.h"

namespace {

QString Q(std::string_view text) { return codepage::ToQString(text); }
const std::string_view kCaption = "Редактор обновлений Kadrolix"_w;
const std::string_view kFilter = "Списки обновлений (*.xml)|*.xml|Все файлы (*.*)|*.*"_w;

// Items and versions use separate roles, so reading the item role of a version or line node gives
// an empty value and so a null pointer.
enum TNodeData { kItemRole = Qt::UserRole, kVersionRole };

void AddLines(QTreeWidgetItem* version, const TTextLines& lines, QStyle::StandardPixmap icon, QStyle* style) {
  for (const std::string& line : lines) {
    auto* node = new QTreeWidgetItem(version, {Q(line)});
    node->setIcon(0, style->standardIcon(icon));
  }
}

}  // namespace

// ---- TKdrxUpdateTreeView ----------------------------------------------------------------------------------

TKdrxUpdateTreeView::TKdrxUpdateTreeView(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setMouseTracking(true);
}

// Nothing happens before SetUpdater. Sorting first makes the node order match the order of the
// list.
void TKdrxUpdateTreeView::Rebuild(bool expandAll) {
  if (!updater_) return;
  updater_->Sort();
  // Painting is held off while every node is deleted and added, then turned back on.
  setUpdatesEnabled(false);
  clear();
  QStyle* s = style();
  for (const auto& item : updater_->Items) {
    auto* itemNode = new QTreeWidgetItem(this, {Q(item->Name)});
    itemNode->setData(0, kItemRole, QVariant::fromValue(static_cast<void*>(item.get())));
    // Web plug-ins and applications get different icons. Line nodes get one icon per list:
    // features, bugs and removed.
    itemNode->setIcon(0, s->standardIcon(item->Kind == ukPluginWeb ? QStyle::SP_FileDialogDetailedView
                                                                    : QStyle::SP_ComputerIcon));
    for (const auto& version : item->Versions) {
      auto* versionNode = new QTreeWidgetItem(itemNode, {Q(version->Version)});
      versionNode->setData(0, kVersionRole, QVariant::fromValue(static_cast<void*>(version.get())));
      versionNode->setIcon(0, s->standardIcon(QStyle::SP_FileIcon));
      AddLines(versionNode, version->Features, QStyle::SP_DialogApplyButton, s);
      AddLines(versionNode, version->Bugs, QStyle::SP_MessageBoxWarning, s);
      AddLines(versionNode, version->Removed, QStyle::SP_DialogDiscardButton, s);
      versionNode->setExpanded(expandAll);
    }
    itemNode->setExpanded(true);
  }
  setUpdatesEnabled(true);
  // Selecting the first item fires currentItemChanged, which updates the actions; an empty list
  // leaves no selection.
  if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(0));
}

TUpdateItem* TKdrxUpdateTreeView::ItemOf(const QTreeWidgetItem* node) const {
  return node ? static_cast<TUpdateItem*>(node->data(0, kItemRole).value<void*>()) : nullptr;
}

TVersionItem* TKdrxUpdateTreeView::VersionOf(const QTreeWidgetItem* node) const {
  return node ? static_cast<TVersionItem*>(node->data(0, kVersionRole).value<void*>()) : nullptr;
}

// Climbs to the top-level node: a line node goes through its version to its item, and a null node
// stays null.
TUpdateItem* TKdrxUpdateTreeView::OwningItem(const QTreeWidgetItem* node) const {
  while (node && node->parent()) node = node->parent();
  return ItemOf(node);
}

// ---- TfmUpdateEditor --------------------------------------------------------------------------------------

TfmUpdateEditor::TfmUpdateEditor(QWidget* owner) : QDialog(owner) {
  setObjectName("fmUpdateEditor");
  setWindowTitle(Q(kCaption));
  resize(640, 560);
  RunDialog = [](QDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  toolbar = new QToolBar(this);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  auto action = [this](const char* name, std::string_view caption, QStyle::StandardPixmap icon) {
    auto* a = toolbar->addAction(style()->standardIcon(icon), Q(caption));
    a->setObjectName(name);
    return a;
  };
  actLoad = action("actLoad", "Открыть"_w, QStyle::SP_DialogOpenButton);
  actSave = action("actSave", "Сохранить"_w, QStyle::SP_DialogSaveButton);
  actImport = action("actImport", "Импорт"_w, QStyle::SP_ArrowDown);
  toolbar->addSeparator();
  actAddItem = action("actAddItem", "Элемент"_w, QStyle::SP_FileDialogNewFolder);
  actAddVersion = action("actAddVersion", "Версия"_w, QStyle::SP_FileIcon);
  actEdit = action("actEdit", "Редактировать"_w, QStyle::SP_FileDialogContentsView);
  actDelete = action("actDelete", "Удалить"_w, QStyle::SP_TrashIcon);
  tv = new TKdrxUpdateTreeView(this);
  tv->setObjectName("tv");
  tv->SetUpdater(&Updater);
  btnClose = new QPushButton(Q("Закрыть"_w), this);
  chbExpandAll = new QCheckBox(Q("Развернуть все"_w), this);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chbExpandAll);
  bottom->addStretch(1);
  bottom->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(toolbar);
  layout->addWidget(tv, 1);
  layout->addLayout(bottom);

  ConnectGuarded(actLoad, &QAction::triggered, this, [this] { actLoadExecute(); });
  ConnectGuarded(actImport, &QAction::triggered, this, [this] { actImportExecute(); });
  ConnectGuarded(actSave, &QAction::triggered, this, [this] { actSaveExecute(); });
  ConnectGuarded(actAddItem, &QAction::triggered, this, [this] { actAddItemExecute(); });
  ConnectGuarded(actAddVersion, &QAction::triggered, this, [this] { actAddVersionExecute(); });
  ConnectGuarded(actEdit, &QAction::triggered, this, [this] { actEditExecute(); });
  ConnectGuarded(actDelete, &QAction::triggered, this, [this] { actDeleteExecute(); });
  ConnectGuarded(tv, &QTreeWidget::itemDoubleClicked, this, [this] { actEditExecute(); });
  ConnectGuarded(tv, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
  ConnectGuarded(btnClose, &QPushButton::clicked, this, [this] { close(); });
  // Only opens or closes the version nodes already built, without rebuilding; Rebuild reads the
  // box later for new nodes.
  ConnectGuarded(chbExpandAll, &QCheckBox::toggled, this, [this](bool on) {
    for (int i = 0; i < tv->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = tv->topLevelItem(i);
      for (int j = 0; j < item->childCount(); ++j) item->child(j)->setExpanded(on);
    }
  });
  // With no current node, Delete, Add version and Edit all start disabled.
  UpdateActions();
}

void TfmUpdateEditor::Rebuild() {
  tv->Rebuild(chbExpandAll->isChecked());
  UpdateActions();
}

void TfmUpdateEditor::UpdateActions() {
  const QTreeWidgetItem* node = tv->currentItem();
  // Line nodes carry neither role, so they cannot be deleted on their own. Adding a version and
  // editing work from any node, because both climb to the owning item or version.
  actDelete->setEnabled(tv->ItemOf(node) || tv->VersionOf(node));
  actAddVersion->setEnabled(node != nullptr);
  actEdit->setEnabled(node != nullptr);
}

// Replace is true for Open and false for Import, which merges into the list. A cancelled file
// dialog changes nothing; a load error is thrown and the tree is not rebuilt.
void TfmUpdateEditor::Load(bool replace) {
  std::filesystem::path file;
  if (!Services().OpenFileDialog(std::string(), std::string(kFilter), file)) return;
  const std::string error = Updater.LoadFromText(ReadWholeFile(file), replace);
  if (!error.empty()) throw Exception(error);
  Rebuild();
}

void TfmUpdateEditor::actLoadExecute() { Load(true); }
void TfmUpdateEditor::actImportExecute() { Load(false); }

void TfmUpdateEditor::actSaveExecute() {
  // A list that would read back different is not written: the user learns which value the format loses.
  if (const std::string difference = Updater.ReadBackDifference(); !difference.empty()) {
    ShowMessageBox(kCaption, difference, MB_OK | MB_ICONWARNING);
    return;
  }
  std::filesystem::path file;
  if (!Services().SaveFileDialog(std::string(), std::string(kFilter), file)) return;
  // Only a name without an extension gets ".xml": "list" becomes "list.xml", while "list.txt"
  // stays.
  if (!file.has_extension()) file += ".xml";
  if (!Updater.SaveToFile(file))
    ShowMessageBox(kCaption, std::string("Не удалось сохранить файл "_w) + codepage::PathText(file),
                   MB_OK | MB_ICONERROR);
}

void TfmUpdateEditor::actAddItemExecute() {
  TfmUpdateItemEditor dialog(this, nullptr);
  // Both must hold: a run that reports acceptance without Ok having set Accepted leaves no item to
  // add.
  if (!RunDialog(dialog) || !dialog.Accepted) return;
  // Ownership of the new item passes from the dialog to the list.
  Updater.AddItem(std::move(dialog.Created));
  Rebuild();
}

void TfmUpdateEditor::actAddVersionExecute() {
  // Any node will do, since a version or line node adds to its item. The dialog gets the item's
  // name for its release report.
  TUpdateItem* item = tv->OwningItem(tv->currentItem());
  if (!item) return;
  TfmUpdateVersionEditor dialog(this, item->Name, nullptr);
  if (!RunDialog(dialog) || !dialog.Accepted) return;
  item->AddVersion(std::move(dialog.Created));
  Rebuild();
}

void TfmUpdateEditor::actEditExecute() {
  QTreeWidgetItem* node = tv->currentItem();
  if (TUpdateItem* item = tv->ItemOf(node)) {
    TfmUpdateItemEditor dialog(this, item);
    // The dialog writes into the item itself, so only the tree needs rebuilding.
    if (RunDialog(dialog) && dialog.Accepted) Rebuild();
    return;
  }
  // A line node edits its version.
  if (node && !tv->VersionOf(node)) node = node->parent();
  TVersionItem* version = tv->VersionOf(node);
  TUpdateItem* item = tv->OwningItem(node);
  // Reached with no current node, whose version and item are both null.
  if (!version || !item) return;
  TfmUpdateVersionEditor dialog(this, item->Name, version);
  if (RunDialog(dialog) && dialog.Accepted) Rebuild();
}

void TfmUpdateEditor::actDeleteExecute() {
  QTreeWidgetItem* node = tv->currentItem();
  if (TUpdateItem* item = tv->ItemOf(node)) {
    Updater.Remove(item);
  } else if (TVersionItem* version = tv->VersionOf(node)) {
    // Rebuild creates each version node under its item node, so OwningItem finds the item here.
    tv->OwningItem(node)->RemoveVersion(version);
  } else {
    return;
  }
  Rebuild();
}
