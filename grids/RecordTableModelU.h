#pragma once
// The table of the current view: one row per view row, one column per view column, the column settings
// giving each column its alignment and colours. Values are read and turned into text only in data(), so
// a view of any size costs nothing until its rows are shown. The row and column counts are those of the
// last Refresh: a view changed behind the model is read only inside its new bounds until then.

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GridSortStateU.h"

class TSDataSet;
struct TMainSettValues;

class TRecordTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,  // the record key of the row (int)
    CellTextRole,                // the full cell text, also where the grid paints icons in its place
    FieldNameRole,               // the view column's field name
    SortMarkRole,                // header: 0 ascending primary column, 1 descending, -1 other
    ColumnWidthRole,             // header: the column's width from the column settings
    SelectedRole,                // whether the row is selected (bool)
    GradientEdgeRole,            // a selected row painted as a gradient: the edge colour (BackgroundRole the middle)
    SerialTextRole,              // the record's series text ('' when none), drawn lighter after the name
  };

  // View and Settings ([Main]: columns, sort fields, highlight options) outlive the model.
  TRecordTableModel(TSDataSet& view, TMainSettValues& settings, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The view's rows or columns changed (a refresh, a filter, a sort, new column settings).
  void Refresh();
  // Sorts the view by the settings' sort fields, the primary falling back to NFilm when the catalogue
  // lacks it, and refreshes.
  void SortView();
  // Field becomes the primary sort field in the settings (the old primary becomes the secondary), or with
  // Toggle the same primary flips its direction. The view is not sorted.
  void SetSortField(std::string_view field, bool toggle);
  // A click on a header section: SetSortField of that column's field with Toggle, then SortView. Nothing
  // for a section outside the columns.
  void ClickHeader(int section);
  // Fits the column to its content (AutoFitColumnWidth), measuring the cell text of every row with
  // TextWidth, and stores the width in the column settings; the new width, or -1 (nothing changed)
  // without a catalogue, with an empty view or for a column outside the view.
  int AutoFitColumn(int column, const std::function<int(const QString&)>& textWidth, int clientWidth,
                    int mostCategories);
  // The current record's row: rows on its disc show the disc and highlight columns in bold.
  void SetCurrentRow(int row);
  int CurrentRow() const { return currentRow_; }
  // Which rows are selected (none without it); the selection tells RefreshRow of each row it changes.
  // Selected rows take the selected colours: [Main] SelectedRowBG or the column's even colour darkened.
  void SetSelection(std::function<bool(int row)> isSelected);
  // Tells the views that one row's values changed.
  void RefreshRow(int row);
  // Tells the views that the marks of rows First..Last (either order) may have changed.
  void RefreshRows(int first, int last);
  // The values of the record at Row changed: the views read again that row's cells of the columns that
  // show Fields (all of them for no fields, or for a field that other cells show too: the series beside
  // the title, the audio tracks, the lending and the disc that set the fonts).
  void RecordChanged(int row, const std::vector<std::string>& fields);
  // Row From moves to To: Move moves it in the view, between the model's notices.
  void MoveRow(int from, int to, const std::function<void()>& move);
  // A row joins the view at Row: Insert puts it there in the view, between the model's notices.
  void InsertRow(int row, const std::function<void()>& insert);

  TGridSortState SortState() const;

 private:
  QString FieldName(int column) const;
  int CommonDisc() const;
  bool IsSelected(int row) const;
  std::uint32_t SelectedBackground(int column) const;  // $00BBGGRR  // the current record's disc when rows on it are highlighted, else 0

  TSDataSet& view_;
  TMainSettValues& settings_;
  int rows_ = 0;
  int columns_ = 0;
  int currentRow_ = -1;
  std::function<bool(int row)> isSelected_;
};
