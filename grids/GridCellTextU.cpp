/*
 * Turns one stored field value into the text a record grid shows, choosing a form by field name:
 * dates get month names, Size and Time go through their text converters, Serial through
 * SerialToText, the listed integer fields show nothing for 0, and AudioCodec is unpacked into
 * tracks. The second GridCellText adapts a view cell to the first by handing it a reader of the
 * same row's other fields, which AudioCodec and Name use. The auto-fit pair gives column widths in
 * pixels, with fixed widths for the columns whose width does not depend on their text.
 */
#include "GridCellTextU.h"

#include <algorithm>
#include <exception>

#include "SDataSetU.h"
#include "TextFormsU.h"

namespace {

// An exact, case-sensitive match against the listed names.
bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Integer fields hold integers; a damaged value of another kind is shown as it is.
bool AsInteger(const Variant& value, std::int64_t& number) {
  if (!value.IsInteger()) return false;
  number = value.Integer();
  return true;
}

// An empty series stays empty without calling SerialToText, so Name gets no ". " suffix for a
// record without a series.
std::string SerialText(const Variant& value) {
  const std::string text = value.AsString();
  return text.empty() ? std::string() : SerialToText(text);
}

}  // namespace

std::string GridCellText(std::string_view fieldName, const Variant& value, const TRecordFieldReader& record,
                         const TCellTextOptions& options) {
  std::int64_t number = 0;
  if (IsOneOf(fieldName, {"Date", "DebtFromDate", "DebtToDate", "Premiere"})) {
    const std::string text = value.AsString();
    // A damaged date (not a full date text) is shown as stored rather than as nothing.
    const bool hasDigit = std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // A digit-free text that converts to nothing shows nothing, one with digits is shown as
    // stored, and a throwing conversion also falls back to the stored text.
    try {
      const std::string shown = DateTextToMonthNameDate(text);
      return shown.empty() && hasDigit ? text : shown;
    } catch (const std::exception&) {
      return text;
    }
  }
  // Size and Time convert only true integers; any other value is shown through AsString.
  if (fieldName == "Size") return AsInteger(value, number) ? SizeToText(number) : value.AsString();
  if (fieldName == "Time") return AsInteger(value, number) ? MinutesToTimeText(number) : value.AsString();
  if (fieldName == "Serial") return SerialText(value);
  // In these fields 0 means unset and gives an empty cell: Year 0 gives "" and Year 1999 gives
  // "1999".
  if (IsOneOf(fieldName, {"NFilm", "NDisc", "FrameHeight", "FrameWidth", "Year", "Rating"})) {
    if (!AsInteger(value, number)) return value.AsString();
    return number == 0 ? std::string() : std::to_string(number);
  }
  if (fieldName == "AudioCodec") {
    // The track count comes from AudioTracks of the same record; with no reader or a non-integer
    // count it is 0, and an integer count is clamped to 0..kMaxAudioTracks before unpacking.
    const Variant count = record ? record("AudioTracks") : Variant();
    TTextList tracks;
    UnpackTrackList(value.AsString(), count.IsInteger() ? std::clamp(count.Integer(), 0, kMaxAudioTracks) : 0,
                    tracks);
    // Plain text is shown as written: a "ch=" in its words is no track key.
    if (!IsTrackListText(value.AsString())) return tracks.empty() ? std::string() : tracks.front();
    std::string text;
    for (const std::string& track : tracks) {
      if (!text.empty()) text += "; ";
      text += AudioTrackToText(track);
    }
    return text;
  }
  std::string text = value.AsString();
  // The series is appended only when the option is on, a reader exists and the series text is not
  // empty.
  if (fieldName == "Name" && options.DisplaySerialWithName && record) {
    const std::string serial = SerialText(record("Serial"));
    if (!serial.empty()) text += ". " + serial;
  }
  return text;
}

std::string GridCellText(const TSDataSet& view, int row, int column, const TCellTextOptions& options) {
  // A missing database, or a row or column outside the view, gives an empty string instead of a
  // read outside the view.
  if (!view.DataBase() || row < 0 || row >= view.Count() || column < 0 || column >= view.FieldCount()) return {};
  // A field the database lacks reads as an empty Variant, so the rules above treat it as a
  // non-integer, empty value.
  const TRecordFieldReader record = [&view, row](std::string_view field) {
    return view.DataBase()->FieldExists(field) ? view.GetValue(row, field) : Variant();
  };
  return GridCellText(view.Column(column).Values.FieldName, view.GetValueAt(row, column), record, options);
}

bool AutoFitMeasuresText(std::string_view fieldName, bool ratingAsNumber) {
  // Star ratings, IsDescr, ImageCount and CatLabel have fixed widths and need no measuring; Rating
  // shown as a number is measured like text.
  return !((fieldName == "Rating" && !ratingAsNumber) || IsOneOf(fieldName, {"IsDescr", "ImageCount", "CatLabel"}));
}

int AutoFitColumnWidth(std::string_view fieldName, const TAutoFitInput& input) {
  if (fieldName == "Rating" && !input.RatingAsNumber) return 90;
  if (fieldName == "IsDescr" || fieldName == "ImageCount") return 20;
  // The category count is clamped to 1..1000, so a view whose records have no categories still
  // gets 18 px.
  if (fieldName == "CatLabel") return 18 * std::clamp(input.MostCategories, 1, 1000);
  // Widest text 100 with client width 300 gives 116; with client width 110 it gives 100; with
  // client width 20 it gives max(10, 16) = 16.
  const int width = std::max(input.WidestText, 16) + 16;
  return width > input.ClientWidth ? std::max(input.ClientWidth - 10, 16) : width;
}
