#pragma once
// The rules by which one workbook row becomes a catalogue record, and the free film numbers that an
// import hands out. Texts are Windows-1251. Nothing here touches a program-wide object: a job runs it.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ColumnMapU.h"
#include "OpenCatalogueU.h"

class TStagedList;

class TSDataBase;

struct TRowOptions {
  std::string GenreSeparator = ",", LangSeparator = ",", SubtitlesSeparator = ",";
  std::string DescriptionPrefixes[3];  // put before "AddToDescr1" to "AddToDescr3"
  std::string Today;                   // today's date text, for Date
};

// Running time in minutes: a cell with "," is a fraction of a day (the spreadsheet's time value), a cell
// "h:mm" or "hh:mm:ss" a time of day (seconds rounded), anything else a number of minutes (0 when unreadable).
// A negative value in any form gives 0.
// A time of more minutes than the field holds raises EConvertError with the message.
int TimeCellMinutes(std::string_view cell);
// A rating from 0 to 10: 11..100 is taken as tenths; above 100, or below 0, becomes 0.
int RatingCellValue(std::string_view cell);
// Cell with every Separator replaced by "/" (unchanged when the separator is blank).
std::string SeparatedCell(std::string_view cell, std::string_view separator);
// The columns of a row import, looked up once for the whole import: for every field a row may store, its
// column in the grid (-1 when not mapped) and in the catalogue (-1 when the catalogue lacks it). Valid while
// neither the map nor the catalogue's fields change.
class TRowColumns {
 public:
  enum TField : int {
    Name, OrigName, Genre, Lang, Subtitles, NFilm, NDisc, FrameHeight, FrameWidth, Size, Year, VideoCodec,
    Medium, Debtor, Group, Quality, VideoContainer, Time, Rating, AudioCodec, AudioChannels, AudioBitrate,
    AudioTracks, Date, Producer, Actors, ProducedBy, UserField1, UserField2, UserField3, UserField4, UserField5,
    UserField6, Descr, AddToDescr1, AddToDescr2, AddToDescr3, IsDescr, kCount
  };
  static std::string_view NameOf(TField field);

  TRowColumns(const TSDataBase& dataBase, const TColumnMap& map);
  bool IsMapped(TField field) const { return grid_[field] >= 0; }
  // The catalogue's column of the field, -1 when none.
  int FieldColumn(TField field) const { return fields_[field]; }
  // The field's cell in Row, as TColumnMap::GetCell gives it.
  const std::string& Cell(const TCellGrid& grid, TField field, int row) const {
    const int column = grid_[field];
    if (column < 0 || row < 0 || row >= static_cast<int>(grid.size())) return kNone;
    const auto& cells = grid[static_cast<std::size_t>(row)];
    return column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)] : kNone;
  }

 private:
  static inline const std::string kNone;
  int grid_[kCount];
  int fields_[kCount];
};

// Whether the row has a title or an original title.
bool RowHasTitle(const TCellGrid& grid, const TRowColumns& columns, int row);
// The row's cells, trimmed, one per line: what the log shows of a skipped row.
std::string RowText(const TCellGrid& grid, int row);
// The description of a row: "Descr", then each "AddToDescrN" that is not blank after its prefix, one
// paragraph each.
std::string RowDescription(const TCellGrid& grid, const TRowColumns& columns, int row, const TRowOptions& options);

// Film numbers handed out one by one: each the smallest number from 1 up that no live record of the
// catalogue holds and that was not given or taken before. Counting the catalogue happens once. Time and
// memory follow the count of numbers held, whatever their size.
class TFreeNumbers {
 public:
  TFreeNumbers(const TSDataBase& dataBase, std::string_view fieldName);
  int Next();
  // Marks a number as held (a number a row brings along).
  void Take(int number);

 private:
  // The numbers held at or above next_; every number below next_ is held or given.
  std::unordered_set<int> held_;
  int next_ = 1;
};

// Marks the film numbers that the titled rows of Grid (row 0 is the header) bring as held, before any row
// is imported: a row without a number is then never given one that a later row brings.
void TakeRowFilmNumbers(const TCellGrid& grid, const TRowColumns& columns, TFreeNumbers& filmNumbers);

// Stores the row's values into the live record Key of DataBase and stages its description in Staged.
// Field, when given, names the field being stored, so that a failure can name its column.
void ImportRow(TSDataBase& dataBase, int key, const TCellGrid& grid, const TColumnMap& map, int row,
               const TRowOptions& options, TFreeNumbers& filmNumbers, TPathList& staged,
               std::string* field = nullptr);
// The same with the columns looked up once for every row of an import (Columns made from DataBase), staging
// into the import's list.
void ImportRow(TSDataBase& dataBase, int key, const TCellGrid& grid, const TRowColumns& columns, int row,
               const TRowOptions& options, TFreeNumbers& filmNumbers, TStagedList& staged,
               std::string_view* field = nullptr);
