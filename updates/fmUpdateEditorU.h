#pragma once
// TfmUpdateEditor: the update-list editor, a maker's tool. It opens, imports (merges), edits and saves update
// lists on a list of its own, shown as a tree of items, their versions and the versions' lines.

#include <QDialog>
#include <QTreeWidget>

#include "UpdateListU.h"

class QAction;
class QCheckBox;
class QPushButton;
class QToolBar;

// The tree of a list: item nodes (always expanded), version nodes, and under each version its feature,
// bug and removed lines. A node's data is its item or version.
class TKdrxUpdateTreeView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit TKdrxUpdateTreeView(QWidget* parent);
  void SetUpdater(TUpdateList* updater) { updater_ = updater; }
  // Sorts the list and builds the nodes anew; the first node is selected. Versions open when ExpandAll.
  void Rebuild(bool expandAll);

  // The item or version of a node; null for a line node or none.
  TUpdateItem* ItemOf(const QTreeWidgetItem* node) const;
  TVersionItem* VersionOf(const QTreeWidgetItem* node) const;
  // The item a node belongs to: its own, its version's, or its line's version's.
  TUpdateItem* OwningItem(const QTreeWidgetItem* node) const;

 private:
  TUpdateList* updater_ = nullptr;
};

class TfmUpdateEditor : public QDialog {
  Q_OBJECT

 public:
  explicit TfmUpdateEditor(QWidget* owner);

  TUpdateList Updater;
  TKdrxUpdateTreeView* tv;
  QToolBar* toolbar;
  QAction *actLoad, *actSave, *actImport, *actAddItem, *actAddVersion, *actEdit, *actDelete;
  QPushButton* btnClose;
  QCheckBox* chbExpandAll;

  void actLoadExecute();
  void actImportExecute();
  void actSaveExecute();
  void actAddItemExecute();
  void actAddVersionExecute();
  void actEditExecute();
  void actDeleteExecute();
  void UpdateActions();

  // The item and version dialogs, replaceable by tests: they answer whether the dialog was accepted.
  std::function<bool(QDialog&)> RunDialog;

 private:
  void Load(bool replace);
  void Rebuild();
};
