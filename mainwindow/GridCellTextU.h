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
