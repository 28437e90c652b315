/*
 * Writes a record list as one HTML page. PageHead builds the style, title, optional date and
 * statistics and the header row. HtmlListRow adds one table row per key, with CellText shaping
 * each cell, and HtmlListFooter closes with a link. ExportHtmlList streams the page into a
 * TAtomicFile in chunks and, for each row, takes the card that TCardsAhead made ahead. It stops at
 * a cancel or a failed row and commits the file only when whole, rewriting it behind a fresh head
 * when statistics are shown and fewer rows than keys got onto the page. Every file made is
 * gathered in a TWrittenFiles for the result and any failure text.
 */
#include "HtmlListExportU.h"

#include <optional>

#include "CardsAheadU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "ErrorsU.h"
#include "HtmlTextU.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "SafeFileU.h"
#include "TextFormsU.h"
#include "TextU.h"

namespace fs = std::filesystem;
using codepage::PathText;

namespace {

// Closes every table cell. The header and row builders append it after the cell's content, so each
// cell ends with the same indentation and CR LF.
constexpr std::string_view kCellEnd = "          </TD>\r\n";

// Relative folder of a record's card under the list's folder, for example key 42 gives
// "filmcards/42". It serves both the card link and the thumbnail path.
fs::path CardFolderOf(int Key) { return fs::path("filmcards") / std::to_string(Key); }

// Each special field name is tested in turn and the first match returns; any other field is its
// card text escaped. For Time and Rating a value of "0" comes back as "0", so HtmlListRow leaves
// the cell blank. Files supplies the description and the image list.
std::string CellText(const TExportSource& Source, int Key, const std::string& Field, const fs::path& Folder,
                     TWrittenFiles& Written, TExportedFiles& Files) {
  const TSDataBase& db = *Source.DataBase;
  const std::string value = CardTextOf(db, Key, Field);
  if (Field == "Time") return value == "0" ? value : HtmlEscape(MinutesToTimeText(IntegerOrZero(value)));
  // For example a rating of "7" shows as "7/10".
  if (Field == "Rating") return value == "0" ? value : HtmlEscape(value + "/10");
  if (Field == "Serial") return ConvertedOrRaw(value, [&] { return HtmlEscape(SerialToText(value)); });
  // The packed tracks value is shown together with the AudioTracks count of the same record.
  if (Field == "AudioCodec") return AudioTracksToHtml(value, CardIntegerOf(db, Key, "AudioTracks"));
  if (Field == "Size") return HtmlEscape(SizeToText(IntegerOrZero(value)));
  if (Field == "IsDescr") return SanitizeHtml(Files.Description());
  if (Field == "Date") return ConvertedOrRaw(value, [&] { return HtmlEscape(DateTextToMonthNameDate(value)); });
  // With the replacement option set, a blank Debtor shows "-" and any other value "+". Without the
  // option the value falls through to plain escaped text.
  if (Field == "Debtor" && Source.Export.IsReplaceDebtorWithAvailable) return Trim(value).empty() ? "-" : "+";
  // A record without a category label has an empty value: no mark.
  if (Field == "CatLabel") return value == "0" || Trim(value).empty() ? "" : "+";
  // With no images the stored count is shown. Otherwise the first image's thumbnail is shown, 128
  // pixels high.
  if (Field == "ImageCount") {
    const TPathList& images = Files.Images();
    if (images.empty()) return HtmlEscape(value);
    // Relative to the list's folder: "filmcards/<key>/", then kThumbnailFolderName, then the first
    // image's file name.
    const fs::path thumb = CardFolderOf(Key) / kThumbnailFolderName / images.front().filename();
    // The card written for this row has just made the same thumbnail; one kept from an earlier export
    // belongs with the card kept beside it.
    std::error_code error;
    // The error_code overload keeps an unreadable path from throwing here; it then counts as no
    // file, and the thumbnail is written. A write that fails throws, which ends this row.
    if (!fs::is_regular_file(Folder / thumb, error) && !WriteThumbnailOf(images.front(), Folder / thumb, Source.Image))
      throw EInOutError(std::string("Не удалось создать эскиз "_w) + PathText(Folder / thumb));
    // The thumbnail is listed even when it was kept from an earlier export, so the result accounts
    // for every file the page points to.
    Written.Add(Folder / thumb);
    return "<img height=\"128\" src=\"" + RelativeAddress(thumb) + "\">";
  }
  return HtmlEscape(value);
}

// The totals of the records a page holds.
struct TPageTotals {
  std::size_t Count = 0;
  std::int64_t Size = 0;  // megabytes
  std::int64_t Time = 0;  // minutes
};

// Three name/value rows in a full-width table. Only the values are escaped; the names are fixed
// texts.
std::string StatisticsHtml(const TPageTotals& Totals) {
  std::string text = "<br><table align=\"center\" cellspacing=\"1\" cellpadding=\"2\" style=\"width: 100%; "
                     "font-size:8pt; border: #FFFFFF;\">\r\n";
  const auto row = [&](std::string_view name, const std::string& value) {
    text += std::string("<tr><td class=\"statname\">") + std::string(name) + "</td><td class=\"statvalue\">" +
            HtmlEscape(value) + "</td></tr>\r\n";
  };
  row("Количество записей:"_w, std::to_string(Totals.Count));
  row("Общий объем:"_w, SizeToText(Totals.Size));
  row("Общая длительность:"_w, MinutesToDurationText(Totals.Time));
  return text + "</table><br>\r\n";
}

// Everything before the first data row, built only from Source and Totals. ExportHtmlList measures
// its length to find where the rows start when it puts a new head in front of them.
std::string PageHead(const TExportSource& Source, const TPageTotals& Totals) {
  std::string text =
      "<HTML>\r\n<STYLE type=\"text/css\">\r\nbody{margin: 0px; border: 0px; background: #EEEEEE;}\r\n"
      "TABLE   {font-family:tahoma; font-size: 9pt; width:100%; border: solid 1px #99A2F3;}\r\n"
      "TD.fieldname   {padding: 2px; background-color:#99A2F3; color:#FFFFFF; text-align:center; "
      "font-weight:bold;}\r\n"
      "TD.fieldvalue   {padding: 2px; background-color:#C6CBF9; color:#000000; text-align:left}\r\n"
      "TD.statname   {width: 50%; background-color:#FFFFFF; color:#000000; text-align:right;}\r\n"
      "TD.statvalue   {background-color:#FFFFFF; color:#000000; text-align:left; font-weight:bold;}\r\n"
      "</STYLE>\r\n"
      "<meta content=\"text/html; charset=windows-1251\" http-equiv=\"content-type\"/>\r\n"
      "<body>\r\n"
      "<div style=\"font-family: tahoma; font-size: 9pt; background: #EEEEEE; padding: 6px; w idth: 100%; "
      "align: center; h eight: 100%\">\r\n"
      "<div style=\"background: #FFFFFF; border: solid 1px #CCCCCC; padding: 4px; w idth: 100%; align: center; "
      "h eight: 100%;\">\r\n"
      "<div style=\"horizontal-align: center; width: 1 00%; text-align: center;\">\r\n";
  text += "<span style=\"font-weight:bold; font-size: 30\">" + HtmlEscape(Source.Export.DbName) + "</span><br>\r\n";
  if (Source.Export.IsSetDate)
    text += "<span style=\"font-weight:bold; font-size: 12\">(" +
            ConvertedOrRaw(Source.Today, [&] { return HtmlEscape(DateTextToMonthNameDate(Source.Today)); }) +
            ")</span><br><br>\r\n";
  if (Source.Export.IsSetStatistics) text += StatisticsHtml(Totals);
  // The table is left open for the rows; ExportHtmlList appends its closing tag.
  return text + "</div><br>\r\n      <TABLE cellspacing=\"1\" cellpadding=\"2\">\r\n" + HtmlListHeaderRow(Source.Export);
}

}  // namespace

// The cell order must match HtmlListRow: a blank row-number header, then the card column, then
// each field's caption in the Fields order.
std::string HtmlListHeaderRow(const TExportXValues& Export) {
  std::string text = "        <TR>\r\n";
  if (Export.IsSetRowNumber) text += std::string("          <TD class=\"fieldname\">\r\n") + std::string(kCellEnd);
  if (Export.IsExportListWithFilmcards)
    text += std::string("          <TD class=\"fieldname\">") + std::string("Карта"_w) + "\r\n" + std::string(kCellEnd);
  for (int i = 0; i < Export.Fields.Count(); ++i)
    text += "          <TD class=\"fieldname\">\r\n" + HtmlEscape(Export.Fields.GetFieldText(i)) + std::string(kCellEnd);
  return text + "        </TR>\r\n";
}

// Reads the record's files through a TExportedFiles of its own, for a row that shares nothing with
// a card.
std::string HtmlListRow(const TExportSource& Source, int Key, const fs::path& Folder, int RowNumber,
                        TWrittenFiles& Written) {
  TExportedFiles files(Source, Key);
  return HtmlListRow(Source, Key, Folder, RowNumber, Written, files);
}

// With cards, Files is the card's own object, so the row and the card read the same description
// and images.
std::string HtmlListRow(const TExportSource& Source, int Key, const fs::path& Folder, int RowNumber,
                        TWrittenFiles& Written, TExportedFiles& Files) {
  const TExportXValues& exp = Source.Export;
  std::string text = "        <TR>\r\n";
  if (exp.IsSetRowNumber)
    text += "          <TD class=\"fieldname\">" + std::to_string(RowNumber) + std::string(kCellEnd);
  if (exp.IsExportListWithFilmcards)
    text += "          <TD style=\"text-align: center\" class=\"fieldvalue\"><a href=\"" +
            RelativeAddress(CardFolderOf(Key)) + "/index.html\"> >>> </a>" + std::string(kCellEnd);
  for (int i = 0; i < exp.Fields.Count(); ++i) {
    std::string cell = CellText(Source, Key, exp.Fields.Names(i), Folder, Written, Files);
    // Any cell whose whole HTML is "0" shows empty: a zero time or rating, or a plain field
    // holding 0.
    if (cell == "0") cell.clear();
    text += "          <TD class=\"fieldvalue\">\r\n" + cell + std::string(kCellEnd);
  }
  return text + "        </TR>\r\n";
}

std::string HtmlListFooter() {
  // Escaped once and used both as the link's target and as its text.
  const std::string site = HtmlEscape(kHomePageUrl);
  return "<div style=\"color:#111111; font-weight: bold; font-size: 8pt; text-align: center\">\r\n"
         "<A style=\"color:#99A2F3;\" href=\"" + site + "\">" + site + "</A>\r\n</div>\r\n";
}

// Writes the head, then one row per key until a cancel or a failed row. It then closes the page
// and either commits it or rewrites it behind a head with the real totals. Cards made beyond the
// last row are handed back through Finish. Any failure ends up as result.Error, naming the files
// written.
TExportResult ExportHtmlList(const TExportSource& Source, const fs::path& Path, const TExportControl& Control) {
  // The page goes to its file as the rows are made, a chunk at a time, so that a list of many records takes
  // no memory of its size; the file takes its name only when whole.
  constexpr std::size_t kPageChunk = 1 << 20;
  TExportResult result;
  TWrittenFiles written;
  const fs::path folder = Path.parent_path();
  std::error_code folderError;
  // An error here does not throw.
  fs::create_directories(folder, folderError);
  // A list with its cards writes many thousands of files: the disk takes them as they come.
  TDeferredSync sync(folder,
                     Source.Export.IsExportListWithFilmcards ? TDeferredSync::kAlong : TDeferredSync::kAtFinish);
  std::string failure;
  std::string page;
  std::optional<TCardsAhead> cards;
  // Cards are made ahead only when the list links to them, and always in the list's own folder.
  if (Source.Export.IsExportListWithFilmcards) cards.emplace(Source, folder);
  TWrittenFiles left;  // what of the cards past the page could not be removed
  try {
    TAtomicFile file(Path, false, TAtomicFile::kReplaceLink);
    // The head first counts and sums every key, before it is known how many rows will succeed.
    page = PageHead(Source, {Source.Keys.size(), Source.TotalSize, Source.TotalTime});
    // The byte offset where the rows begin. The rewrite copies the file from here on.
    const std::size_t headSize = page.size();
    const int total = static_cast<int>(Source.Keys.size());
    int rows = 0;  // on the page
    for (std::size_t i = 0; i < Source.Keys.size(); ++i) {
      // The cancel is checked before each row. The rows made so far stay on the page, and Failed
      // is left unchanged.
      if (Control.IsCancelled()) {
        result.Aborted = true;
        break;
      }
      const int key = Source.Keys[i];
      bool cardFailed = false;
      // Used only without cards. With cards, the card's files replace it, so the row shares them.
      TExportedFiles own(Source, key);
      TExportedFiles* files = &own;
      TCardsAhead::TCard card;
      if (cards) {
        // Cards are taken by index. A card's files are listed even when the card failed.
        card = cards->Take(i);
        for (const fs::path& made : card.Written.Files()) written.Add(made);
        // Only the current card's text is needed, since any earlier failure would already have
        // ended the loop.
        failure = card.Failure;
        cardFailed = !failure.empty();
        files = card.Files.get();
      }
      try {
        // Row numbers count from 1, so i = 0 gives row 1.
        page += HtmlListRow(Source, key, folder, static_cast<int>(i) + 1, written, *files);
        ++rows;
      } catch (const Exception& e) {
        failure = e.what();
        cardFailed = true;
      }
      // Checked after every row, whether or not it succeeded.
      if (page.size() >= kPageChunk) {
        file.Write(page);
        page.clear();
      }
      // A failed card still has its row on the page (rows counts it) but not in Exported. Either
      // kind of failure counts once in Failed and ends the loop.
      if (cardFailed) {
        ++result.Failed;
        result.Aborted = true;
        break;
      }
      ++result.Exported;
      Control.Report(result.Exported, total);
    }
    if (cards) {
      // The cards made past the page's last row never took their places: they go with the staging folder.
      cards->Finish(left);
      if (!left.Files().empty()) {
        const std::string notRemoved("Не удалось удалить карты фильмов, сделанные после последней строки списка."_w);
        failure = failure.empty() ? notRemoved : failure + "\r\n" + notRemoved;
      }
    }
    page += "      </TABLE><br>\r\n<br>" + HtmlListFooter() + "\r\n</div></div></BODY>\r\n</HTML>\r\n";
    file.Write(page);
    // Without statistics the head states no count, so a short page is committed as it is.
    if (Source.Export.IsSetStatistics && rows != total) {
      // A page cut short counts and sums the rows it holds. Its head, written for every record, may be on
      // its way to the disk already: the page is written again behind a head of its own rows.
      const std::vector<int> onPage(Source.Keys.begin(), Source.Keys.begin() + rows);
      const TViewTotals totals = GetKeysTotals(*Source.DataBase, onPage);
      TAtomicFile cut(Path, false, TAtomicFile::kReplaceLink);
      cut.Write(PageHead(Source, {onPage.size(), totals.Size, totals.Time}));
      // The rows are copied from headSize in chunks of kPageChunk until ReadAt returns nothing;
      // only the new file is committed.
      for (std::uint64_t at = headSize;;) {
        const std::string bytes = file.ReadAt(at, kPageChunk);
        if (bytes.empty()) break;
        cut.Write(bytes);
        at += bytes.size();
      }
      cut.Commit();
    } else {
      file.Commit();
    }
    // The page is listed only after its commit succeeded.
    written.Add(Path);
  } catch (const Exception& e) {
    // Without its page the list is not exported, whatever cards were written.
    if (cards) cards->Finish(left);
    // Once the cards left over are moved into written, the failure text lists everything written;
    // Exported drops to 0.
    for (const fs::path& made : left.Files()) written.Add(made);
    left = {};
    result.Aborted = true;
    result.Exported = 0;
    failure = std::string("Не удалось сохранить результаты экспорта в файл "_w) + PathText(Path) + "\r\n" + e.what();
  }
  // The sync is finished before the error text is built from failure.
  FinishExportSync(sync, result, failure);
  // When some cards could not be removed, the text names those; otherwise it names all written
  // files.
  if (!failure.empty()) result.Error = (left.Files().empty() ? written : left).FailureText(failure);
  return result;
}
