#pragma once
// What the other windows and the catalogue life cycle ask of the main window after they change data. The
// main window implements it; a window or a rule class holds this interface, never the main window's widgets,
// so each can be tested with a recording fake. Operations of later parts of the window (columns, sort,
// extended selection) join here when those parts are built.
//
// Used on the user-interface thread only.

#include <functional>
#include <memory>
#include <string>

class QWidget;
struct TLinkTitles;

class TMainWindow {
 public:
  virtual ~TMainWindow() = default;

  // "Kadrolix 2.5.722", followed by "   [" + catalogue file + "]" while a catalogue with a file is open.
  virtual void UpdateCaption() = 0;
  // Enables the actions and refreshes menus, panels and the view mode for the current state.
  virtual void UpdateControls() = 0;
  // The record count, size and duration labels of the status bar.
  virtual void UpdateStatusBar() = 0;
  // The record grids show the view again (rows, sort, current record).
  virtual void RefreshGrid() = 0;
  // The category and filter trees are built again from the open catalogue's trees.
  virtual void RebuildCategoryTree() = 0;
  // The same after a load, with the texts of the record links the loading job read (may be null).
  virtual void ShowLoadedCategoryTree(std::shared_ptr<TLinkTitles> /*ahead*/) { RebuildCategoryTree(); }
  virtual void RebuildFilterTree() = 0;
  // Makes a view row, or the row of a record key, the current one (nothing when there is no such row).
  virtual void SelectRow(int row) = 0;
  virtual void SelectRecordByKey(int key) = 0;
};

// The main window of the run; null before it is made and after it is freed.
extern TMainWindow* fmMain;

// The record window lives in a library above this one: the program hands the main window the routine that
// opens it modally for a new record (mode 0, key -1) or an existing one (mode 1). Without one, adding and
// editing records stay disabled.
struct TRecordWindowResult {
  bool saved = false;              // an apply succeeded
  bool categoriesChanged = false;  // the record's categories were edited
};
using TRecordWindowOpener = std::function<TRecordWindowResult(QWidget* owner, int mode, int key)>;
void SetRecordWindowOpener(TRecordWindowOpener opener);
const TRecordWindowOpener& RecordWindowOpener();
// The group edit of one field lives there too: it is handed the marked keys and a routine it calls after
// each apply that changed records, so that the main window shows them at once; it answers whether it
// changed records. Without one, the group edit stays disabled.
class TIntegerList;
using TGroupEditOpener =
    std::function<bool(QWidget* owner, const TIntegerList& keys, const std::function<void()>& applied)>;
void SetGroupEditOpener(TGroupEditOpener opener);
const TGroupEditOpener& GroupEditOpener();
// The extended value selection lives in a library above the web-search window, which is handed the routine
// that opens it modally for a list field of a catalogue with the field's current text; it answers whether
// the user accepted, and the composed text in Value. Without one, the web-search window's "..." buttons
// stay disabled.
class TSDataBase;
using TExtSelectionOpener = std::function<bool(QWidget* owner, const TSDataBase& dataBase,
                                               const std::string& fieldName, bool multiSelect, std::string& value)>;
void SetExtSelectionOpener(TExtSelectionOpener opener);
const TExtSelectionOpener& ExtSelectionOpener();
// The options window lives there too; it reaches the main window through the refresh calls it is handed.
// Without one, the options action stays disabled.
class TOptionsMainWindow;
using TOptionsWindowOpener = std::function<void(QWidget* owner, TOptionsMainWindow& main)>;
void SetOptionsWindowOpener(TOptionsWindowOpener opener);
const TOptionsWindowOpener& OptionsWindowOpener();
// The record window edits auto-fill results too (mode 2): the auto-fill window hands it the scan database,
// its view, the scan entries and the result's key; it answers whether an apply succeeded. Without one, the
// results cannot be edited.
class TSDataBase;
class TSDataSet;
class TScanEntries;
using TScanRecordWindowOpener = std::function<bool(QWidget* owner, TSDataBase& scanDataBase, TSDataSet& scanDataSet,
                                                   TScanEntries& scan, int scanKey)>;
void SetScanRecordWindowOpener(TScanRecordWindowOpener opener);
const TScanRecordWindowOpener& ScanRecordWindowOpener();
