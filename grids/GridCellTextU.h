#pragma once
// The text a record grid shows for a value: dates with month names, sizes, running times, series, audio
// track lists, and integers that show nothing for 0. Widget-free; the models turn it into QString.

#include <functional>
#include <string>
#include <string_view>

#include "VariantU.h"

class TSDataSet;

struct TCellTextOptions {
  bool DisplaySerialWithName = false;  // "Name. <series>" when the record has a series
};

// Reads another field of the same record (Serial for Name, AudioTracks for AudioCodec).
using TRecordFieldReader = std::function<Variant(std::string_view fieldName)>;

// The shown text of Value in the field FieldName. Never raises: a value that is not in its field's form
// (a damaged date, text in an integer field) is shown as stored.
std::string GridCellText(std::string_view fieldName, const Variant& value, const TRecordFieldReader& record,
                         const TCellTextOptions& options);
// The same for the cell of the view at (Row, Column); '' for a cell outside the view.
std::string GridCellText(const TSDataSet& view, int row, int column, const TCellTextOptions& options);

// What fitting a table column to its content needs besides the field.
struct TAutoFitInput {
  bool RatingAsNumber = false;  // [Main] IsTableDisplayRatingAsNumber
  int MostCategories = 0;       // the most categories any record of the view belongs to (CatLabel)
  int WidestText = 0;           // the widest cell text of the column in pixels
  int ClientWidth = 0;          // the table's client width in pixels
};

// The fitted width in pixels: fixed widths for the icon columns (rating stars, text and picture marks,
// 18 px per category icon), else the widest text (at least 16) + 16, at most the client width - 10 but
// never under 16.
int AutoFitColumnWidth(std::string_view fieldName, const TAutoFitInput& input);
// Whether that width depends on the texts (the icon columns do not, so their rows need no measuring).
bool AutoFitMeasuresText(std::string_view fieldName, bool ratingAsNumber);
