/*
 * Builds the HTML of the row hint from one database record: a fixed style block and nested tables
 * holding the title rows, the cover, one row per grid column and the description. BuildRowHintHtml
 * writes the frame and asks RowHintValue for each column's escaped value. RowHintAction decides
 * from plain grid and key state whether a timer tick hides, builds or shows the hint, and
 * RowHintPosition keeps the window inside the grid's bottom and the main window's right edge.
 */
#include "RowHintU.h"

#include <algorithm>
#include <exception>

#include "CategoryU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "FilmCardU.h"
#include "HtmlTextU.h"
#include "SDataBaseU.h"
#include "TextFormsU.h"

namespace {

constexpr std::string_view kHintStyle =
    "<STYLE type=\"text/css\">Table    {font-family: tahoma;font-size:8pt}TABLE.header   "
    "{width:100%;background-color:#6D7AEE;color:#FFFFFF}TR.header1row  "
    "{background-color:\"#6D7AEE\";font-weight:\"bold\";font-size:8pt}TD.fnName  "
    "{background-color:\"#99A2F3\";font-weight:\"bold\";text-align:center;font-size:8pt}TD.fnOrig  "
    "{background-color:\"#99A2F3\";font-weight:\"bold\";text-align:center;color:#FFFFFF;font-size:8pt}TD.fnSerial  "
    "{background-color:\"#99A2F3\";text-align:center;color:#FFFFFF;font-size:8pt}TD.fnImage  "
    "{background-color:\"#FFFFFF\";vertical-align:\"top\";font-size:8pt}TD.subheader   "
    "{background-color:#99A2F3;color:#000000;text-align:center; width:100%;font-size:8pt;}TD.fieldname   "
    "{background-color:#FFFFFF;color:#6D7AEE;text-align:right;width:10%;vertical-align:\"top\";font-size:8pt;}"
    "TD.fieldvalue   "
    "{background-color:#FFFFFF;color:#000000;text-align:left; width:90%;vertical-align:\"top\";font-size:8pt;}"
    "</STYLE>";

// Every table of the hint, nested ones included, opens with this tag.
constexpr std::string_view kTableTag = "<TABLE border=\"0\" cellspacing=\"0\" cellpadding=\"2\" style=\"width:100%\">";

}  // namespace

std::string RowHintValue(const TSDataBase& DataBase, int Key, const std::string& FieldName,
                         const TCatList* Categories) {
  // CatLabel is checked before FieldExists, since it comes from the category list, not from a
  // database field.
  if (FieldName == "CatLabel") {
    if (!Categories || Categories->IsEmpty()) return {};
    // Sorted in a copy, which leaves the caller's list in its own order.
    TCatList sorted;
    sorted.AddList(*Categories);
    sorted.SortByName();
    std::string out;
    for (const TCatElem* elem : sorted) out += HtmlEscape(elem->GetPath()) + "<br>";
    return Trim(out);
  }
  if (!DataBase.FieldExists(FieldName)) return {};
  // A zero value gives an empty cell, for Time and Size alike.
  if (FieldName == "Time") {
    const int minutes = CardIntegerOf(DataBase, Key, FieldName);
    return minutes != 0 ? HtmlEscape(MinutesToTimeText(minutes)) : std::string();
  }
  if (FieldName == "Size") {
    const int megabytes = CardIntegerOf(DataBase, Key, FieldName);
    return megabytes != 0 ? HtmlEscape(SizeToText(megabytes)) : std::string();
  }
  // The audio codec text is combined with the separate AudioTracks count.
  if (FieldName == "AudioCodec")
    return AudioTracksToHtml(CardTextOf(DataBase, Key, "AudioCodec"), CardIntegerOf(DataBase, Key, "AudioTracks"));
  const std::string raw = CardTextOf(DataBase, Key, FieldName);
  if (DataBase.FieldInfoByName(FieldName).Kind() == TFieldKind::Date)
    return ConvertedOrRaw(raw, [&] { return HtmlEscape(DateTextToMonthNameDate(raw)); });
  return HtmlEscape(raw);
}

std::string BuildRowHintHtml(const TSDataBase& DataBase, int Key, const std::vector<TRowHintColumn>& Columns,
                             const std::filesystem::path& CoverFile, const std::string& Description,
                             const TCatList* Categories, bool DisplayEpisodesCount) {
  std::string h;
  h.reserve(4096);
  h += "<HTML>";
  h += kHintStyle;
  h += "<BODY marginheight=\"0\" marginwidth=\"0\" leftmargin=\"0\" rightmargin=\"0\" topmargin=\"0\" "
       "bottommargin=\"0\" border=\"0\">";
  h += kTableTag;
  h += "<TR><TD class=fnName>" + HtmlEscape(CardTextOf(DataBase, Key, "Name")) + "</TD></TR>";
  h += "<TR><TD class=fnOrig>" + HtmlEscape(CardTextOf(DataBase, Key, "OrigName")) + "</TD></TR>";
  const std::string serialRaw = CardTextOf(DataBase, Key, "Serial");
  const std::string serial =
      ConvertedOrRaw(serialRaw, [&] { return HtmlEscape(SerialToText(serialRaw, DisplayEpisodesCount)); });
  if (!serial.empty()) h += "<TR><TD class=fnSerial>" + serial + "</TD></TR>";
  h += "<TR><TD>";
  h += kTableTag;
  // The cover cell takes 10% of the width and the value table takes the rest.
  h += "<TR><TD class=fnImage width=\"10%\">";
  // The image cell is closed also without a cover, so the value table keeps its place.
  if (!CoverFile.empty())
    h += "<img src=\"" + HtmlEscape(CardPictureAddress(CoverFile)) + "\" width=\"64\">";
  h += "</TD>";
  h += "<TD>";
  h += kTableTag;
  for (const TRowHintColumn& column : Columns) {
    const std::string& f = column.FieldName;
    // Name, OrigName and Serial already have their own rows above; IsDescr is never listed.
    if (f == "Name" || f == "OrigName" || f == "IsDescr" || f == "Serial") continue;
    h += "<TR><TD class=fieldname>" + HtmlEscape(column.Caption) + ":</TD><TD class=fieldvalue>" +
         RowHintValue(DataBase, Key, f, Categories) + "</TD></TR>";
  }
  // Closes the nested tables and the outer cell that holds them.
  h += "</TD></TR></TABLE></TABLE></TD></TR>";
  h += "<TR><TD class=fnOrig>";
  h += "Описание"_w;
  // Sanitized first, then CR LF becomes <br>, so the added tags are never passed through the
  // sanitizer.
  h += "</TD></TR><TR><TD class=fieldvalue>" + ReplaceAll(SanitizeHtml(Description), "\r\n", "<br>") + "</TD></TR>";
  h += "</TABLE></BODY></HTML>";
  return h;
}

TRowHintAction RowHintAction(const TRowHintState& s) {
  // Hide comes first: without the option or Ctrl, or with Shift held, nothing else is checked.
  if (!s.enabled || !s.ctrl || s.shift) return TRowHintAction::Hide;
  if (s.viewEmpty || !s.gridFocused || s.row < 0 || s.row >= s.rowCount) return TRowHintAction::Nothing;
  // Example: topRow 10 and visibleRows 20 give Build for row 30 and Show for row 29; rows above
  // topRow also give Show.
  if (s.row >= s.topRow + s.visibleRows) return TRowHintAction::Build;
  return TRowHintAction::Show;
}

QPoint RowHintPosition(QPoint Pointer, QSize Size, int GridBottom, int MainWindowRight) {
  QPoint at = Pointer;
  // Example: pointer y 700, height 158 and grid bottom 800 give 858 > 800, so y becomes 642. Only
  // overflow downward and to the right is corrected.
  if (GridBottom < at.y() + Size.height()) at.setY(GridBottom - Size.height());
  if (MainWindowRight < at.x() + Size.width()) at.setX(MainWindowRight - Size.width());
  return at;
}
