#pragma once
// The row hint: a compact card of the record under the mouse pointer, shown while Ctrl is held over a
// record grid. The page builder, the rule of when the hint shows and where it goes; no widgets (the
// window is fmRowHintU.h). Texts are Windows-1251; every value is escaped, the description sanitized.

#include <QPoint>
#include <QSize>
#include <filesystem>
#include <string>
#include <vector>

class TSDataBase;
class TCatList;

// One column of the table grid, in column order.
struct TRowHintColumn {
  std::string FieldName;
  std::string Caption;
};

// The hint's client area.
inline constexpr int kRowHintWidth = 402;
inline constexpr int kRowHintHeight = 158;

// The hint page of record Key: title, original title, series line, the cover (CoverFile, empty when the
// record has no picture), one row per column except Name, OrigName, IsDescr and Serial, and the
// description (its lines as given, CR LF between them). Categories: those holding the record (null or
// empty when none), listed by name for the CatLabel column.
std::string BuildRowHintHtml(const TSDataBase& DataBase, int Key, const std::vector<TRowHintColumn>& Columns,
                             const std::filesystem::path& CoverFile, const std::string& Description,
                             const TCatList* Categories, bool DisplayEpisodesCount);

// The text of one column's value in the hint (escaped HTML).
std::string RowHintValue(const TSDataBase& DataBase, int Key, const std::string& FieldName,
                         const TCatList* Categories);

// What the hint timer does on a tick.
enum class TRowHintAction {
  Hide,     // the option is off, Ctrl is up or Shift is held
  Nothing,  // no record to show: leave the hint as it is
  Build,    // build the page for the row but keep the window as it is (the row is below the visible ones)
  Show,     // build the page and show the window
};

struct TRowHintState {
  bool enabled = true;  // [Main] IsShowTableHint
  bool ctrl = false;
  bool shift = false;
  bool viewEmpty = false;
  bool gridFocused = false;
  int row = -1;  // the grid row under the pointer, -1 for none
  int rowCount = 0;
  int topRow = 0;
  int visibleRows = 0;
};

TRowHintAction RowHintAction(const TRowHintState& State);

// The window's top left corner: at the pointer, moved up so that it ends at the grid's bottom edge and
// left so that it ends at the main window's right edge (screen coordinates).
QPoint RowHintPosition(QPoint Pointer, QSize Size, int GridBottom, int MainWindowRight);
