#pragma once
// The thumbnail grid: 192 x 192 cells, a 128 x 128 cover in each, as many columns as the width holds
// (at least one), rows enough for every record. Cell (Row, Col) shows view row Row * Columns + Col; cells
// at or beyond the view's count are blank.

#include <QAbstractListModel>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CoverLoaderU.h"
#include "GridCellTextU.h"

class TSDataBase;
class TSDataSet;
class TCoverCache;

class TThumbGridGeometry {
 public:
  static constexpr int kCellSide = 192;
  static constexpr int kCoverSide = 128;
  static constexpr int kCoverTop = 4;

  // Width: the grid's client width in pixels; Count: the view's rows.
  TThumbGridGeometry(int width, int count);

  int ColCount() const { return cols_; }
  int RowCount() const { return rows_; }
  int Count() const { return count_; }
  // The view row shown at a cell; -1 for a blank cell or one outside the grid.
  int Index(int row, int col) const;
  // The cell of a view row (-1 for a row outside the view).
  int Row(int index) const;
  int Col(int index) const;
  // The view rows [First, Last) whose cells a viewport of Height pixels scrolled down by Top pixels
  // touches; First == Last when none.
  struct TRange {
    int First = 0;
    int Last = 0;
    bool operator==(const TRange&) const = default;
  };
  TRange VisibleRange(int top, int height) const;
  // The cover's left offset inside a cell.
  static constexpr int CoverLeft() { return (kCellSide - kCoverSide) / 2; }
  // Inside a cell's rectangle: where the cover goes, and the box behind the name lines at the bottom.
  static QRect CoverRect(const QRect& cell);
  static QRect BottomBox(const QRect& cell);

 private:
  int count_;
  int cols_;
  int rows_;
};

// The texts of one card; each is empty when its value is not there to show (0, no series, no disc).
struct TThumbCardTexts {
  std::string Name, OrigName, Serial, Genre;
  std::string Number;  // "№" + NFilm, top right
  std::string Disc;    // "D: " + NDisc, top left
  std::string Rating;  // "7/10" beside the star
  std::string Year, Time, Size;

  bool operator==(const TThumbCardTexts&) const = default;
};
// Record reads the card's fields; a field the catalogue lacks reads as empty.
TThumbCardTexts ThumbCardTexts(const TRecordFieldReader& record);

// The cards of the thumbnail grid: one item per view row. The cover (DecorationRole) comes from the
// catalogue's cover cache; a cover not kept there is asked of the cover loader, and until it is ready the
// card shows PendingCoverPicture. When it arrives it is kept and the row's DecorationRole changes. A cover
// that could not be made is logged (qWarning) and kept as FailedCoverPicture. data() never reads a file.
class TThumbListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,
    // The card's texts: QStringList in the order Name, OrigName, Serial, Genre, Number, Disc, Rating,
    // Year, Time, Size.
    CardTextsRole,
    SelectedRole,  // whether the record is marked (bool)
  };

  // View and Covers outlive the model.
  TThumbListModel(TSDataSet& view, TCoverCache& covers, QObject* parent = nullptr);
  ~TThumbListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  void Refresh();
  // Which rows are marked (none without it).
  void SetSelection(std::function<bool(int row)> isSelected);
  // Tells the views that the marks of rows First..Last (either order) may have changed.
  void RefreshRows(int first, int last);
  // A record's cover changed: the cache drops it and the views paint it again.
  void RefreshCover(int row);
  // Whether no cover is waiting or being made.
  bool CoversIdle() const { return loader_->Idle(); }

  // What a card shows while its cover is being made, and in place of a cover that could not be made.
  static const QImage& PendingCoverPicture();
  static const QImage& FailedCoverPicture();

  // The values of the record at Row changed: the views read its card again when Fields (none: any field)
  // name one the card shows, and its cover too when they may have changed it.
  void RecordChanged(int row, const std::vector<std::string>& fields);
  // Row From moves to To: Move moves it in the view, between the model's notices.
  void MoveRow(int from, int to, const std::function<void()>& move);
  // A row joins the view at Row: Insert puts it there in the view, between the model's notices.
  void InsertRow(int row, const std::function<void()>& insert);

 private:
  void RequestCover(int key) const;
  void CoverMade(const TCoverLoader::TResult& result);

  TSDataSet& view_;
  TCoverCache& covers_;
  const TSDataBase* catalogue_ = nullptr;  // the catalogue the kept covers belong to
  int rows_ = 0;
  std::function<bool(int row)> isSelected_;
  std::unique_ptr<TCoverLoader> loader_;
};
