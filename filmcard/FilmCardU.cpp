#include "FilmCardU.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <system_error>

#include "CategoryU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "HtmlTextU.h"
#include "RecordFolderU.h"
#include "RecordOperationsU.h"
#include "SDataBaseU.h"
#include "VariantU.h"

namespace fs = std::filesystem;

namespace {

// Line end used in the generated markup; it is also the split point for list values and joined
// description lines.
constexpr std::string_view kCrLf = "\r\n";

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Case-insensitive position of part in text at or after from; npos when none.
std::size_t FindNoCase(std::string_view text, std::string_view part, std::size_t from = 0) {
  // Both strings are lowered in full on every call; the position found is in the lowered copy, and
  // the template step that calls this uses it on the original text.
  const std::string lowerText = codepage::LowerCase(text), lowerPart = codepage::LowerCase(part);
  return lowerText.find(lowerPart, from);
}

// A value as the card shows it: escaped, or sanitized when it is markup that carries a link or an image.
std::string ValueHtml(std::string_view value) {
  // A value that carries a hand-written link or image keeps its markup, through SanitizeHtml, so
  // the link still works on the card. Any other markup, such as a value of "<b>x</b>", is escaped
  // and shows its tags as text.
  if (Contains(value, "<a ") || Contains(value, "<img ")) return SanitizeHtml(value);
  return HtmlEscape(value);
}

// A path as the page's Windows-1251 text: a character the code page lacks is written as a character
// reference, so the page names the folder as the file system spells it.
std::string PathHtml(const fs::path& path) { return HtmlPathText(path.native()); }

// The UTF-8 of a name as a page's attribute holds it once its entities are decoded: Windows-1251 text with
// the characters the code page lacks still as numeric references (as PathHtml writes them), which a
// browser reads as those characters.
std::string Utf8OfPageText(std::string_view text) {
  // Walks the text one byte at a time; every byte that is not part of a numeric reference is
  // converted on its own.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Handles decimal "&#1055;" and hex "&#x41F;" forms. The body runs from after "&#" to the next
    // ';'. With no ';' the body is empty and the reference fails.
    if (text.substr(i, 2) == "&#") {
      const std::size_t semi = text.find(';', i);
      std::string_view body = semi == std::string_view::npos ? std::string_view() : text.substr(i + 2, semi - i - 2);
      const bool hex = !body.empty() && (body.front() == 'x' || body.front() == 'X');
      if (hex) body.remove_prefix(1);
      std::uint32_t cp = 0;
      // The parse must use the whole body and give a code point from 1 to 0x10FFFF that is not a
      // surrogate. For example, "&#12a;" stops at 'a' and fails. A failed reference is not an
      // error: its '&' is converted as an ordinary byte and the scan goes on.
      const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), cp, hex ? 16 : 10);
      if (!body.empty() && error == std::errc() && end == body.data() + body.size() && cp > 0 && cp <= 0x10FFFF &&
          (cp < 0xD800 || cp > 0xDFFF)) {
        codepage::AppendUtf8(out, cp);
        // Jumps to the ';'; the loop's ++i then moves past it.
        i = semi;
        continue;
      }
    }
    out += codepage::ToUtf8(text.substr(i, 1));
  }
  return out;
}

// Exported pages name their pictures as before.
std::string PictureHtml(const fs::path& path, bool forExport = false) {
  return forExport ? PathHtml(path) : HtmlEscape(CardPictureAddress(path));
}

std::string MonthNameDateHtml(const std::string& raw) {
  // The month-name conversion runs inside ConvertedOrRaw, which is also given the raw text.
  return ConvertedOrRaw(raw, [&] { return HtmlEscape(DateTextToMonthNameDate(raw)); });
}

// Lines are joined with CR LF and no line end after the last one; an empty list gives an empty
// string.
std::string JoinLines(const TTextList& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += kCrLf;
    out += lines[i];
  }
  return out;
}

// The description as card markup: sanitized, line ends as BreakTag, each highlight phrase in bold.
std::string DescriptionMarkup(const std::string& text, std::string_view breakTag, const TTextList& highlights) {
  // Sanitizing comes before the line ends become break tags, so the inserted tags never pass
  // through SanitizeHtml. Each highlight phrase is trimmed and applied in turn to the result of
  // the previous one; blank phrases are skipped.
  std::string out = ReplaceAll(SanitizeHtml(text), kCrLf, breakTag);
  for (const std::string& phrase : highlights) {
    const std::string p = Trim(phrase);
    if (!p.empty()) out = HighlightOutsideTags(out, p);
  }
  return out;
}

// The clamp keeps the per-row count from 1 to 10, so the width divisions in the frame builders
// never divide by zero. A stored 0 acts as 1.
int ImagesPerRowOf(const TFilmCardOptions& options) { return std::clamp(options.FilmCard.ImagesPerRow, 1, 10); }
// Frame cap from 0 to 50; a cap of 0 with limiting on shows no frames, only the show-all line.
int LimitImageCountOf(const TFilmCardOptions& options) { return std::clamp(options.FilmCard.LimitImageCount, 0, 50); }

// The frame's picture in the card: its thumbnail while the card uses thumbnails (the image itself when the
// thumbnail is missing, except for export, which copies the thumbnails).
fs::path FrameSource(const fs::path& image, bool forExport, const TFilmCardOptions& options) {
  // With thumbnails off, the full image is used in the live card and in export alike.
  if (!options.FilmCard.IsUseThumbnailsInFilmCard) return image;
  const fs::path thumb = GetThumbnailFileName(image);
  std::error_code ec;
  // The error_code overload keeps a failing existence check from throwing; a failed check counts
  // as a missing thumbnail.
  if (forExport || fs::exists(thumb, ec)) return thumb;
  return image;
}

// Last frame index to show (frames are images 1..Last).
int LastFrame(const TPathList& images, bool limit, const TFilmCardOptions& options) {
  // Images[0] is the cover, so the frames are indexes 1..size-1. For example, with 12 images and a
  // cap of 8: 8 when limiting, 11 otherwise.
  const int last = static_cast<int>(images.size()) - 1;
  const int cap = LimitImageCountOf(options);
  return limit && cap < last ? cap : last;
}

// The count in the text is the number of frames, excluding the cover. The href is the scheme value
// that ClassifyCardLink maps to ShowAllImages.
std::string ShowAllImagesLine(const TPathList& images) {
  return "<div style=\"text-align:center\"><br><a href=\"" + std::string(FilmCardLinkScheme::kViewAllImages) +
         "\">" + std::string("Показать все изображения"_w) + " (" + std::to_string(images.size() - 1) +
         ")</a></div>";
}

std::string FramesHtml(const TPathList& images, bool forExport, bool limitImages, const TFilmCardOptions& options) {
  // With fewer than two images there is no frame, only a cover or nothing at all, so no separator
  // or table is written.
  if (images.size() < 2) return {};
  // Export never limits the frames, whatever LimitImages says.
  const bool limit = limitImages && !forExport;
  const int last = LastFrame(images, limit, options);
  const int perRow = ImagesPerRowOf(options);
  // Each cell's width is a rounded share of 100%; for example, 3 per row gives 33%.
  const long cellWidth = std::lround(100.0 / perRow);
  std::string out = CardSeparator();
  out += kCrLf;
  out += "<a name=\"Frames\"></a><div class=\"frames\"><TABLE cellspacing=\"0\" cellpadding=\"0\">";
  out += kCrLf;
  // The inner loop advances i for every cell, including cells past the last frame. The last row is
  // therefore padded with empty cells: 7 frames at 3 per row give rows 1-3, 4-6 and 7 followed by
  // two empty cells.
  for (int i = 1; i <= last;) {
    out += "      <TR>\r\n";
    for (int cell = 0; cell < perRow; ++cell, ++i) {
      out += "        <TD style=\"text-align: center; width: " + std::to_string(cellWidth) + "%\">\r\n";
      if (i <= last) {
        const fs::path& image = images[static_cast<std::size_t>(i)];
        const fs::path source = FrameSource(image, forExport, options);
        out += "<div class=\"frame\">";
        if (forExport) {
          // Exported frames link to the full image and show the thumbnail source, both with
          // forward slashes. The pixel width divides the 684 px of the fixed-width layout: 4 per
          // row gives 684/4-15 = 156.
          out += "          <a href=\"" + HtmlEscape(BackslashesToSlashes(codepage::PathText(image))) +
                 "\"><img class=\"frame\" src=\"" + HtmlEscape(BackslashesToSlashes(codepage::PathText(source))) +
                 "\" width=\"" + std::to_string(684 / perRow - 15) + "\"></a>\r\n";
        } else {
          out += "          <img class=\"frame\" src=\"" + PictureHtml(source) + "\" width=\"100%\">\r\n";
        }
        out += "</div>";
      }
      out += "       </TD>\r\n";
    }
    out += "     </TR>\r\n";
  }
  out += "</TABLE>";
  // The show-all line appears only when the cap actually hid frames, not whenever limiting is on.
  if (limit && LimitImageCountOf(options) < static_cast<int>(images.size()) - 1) out += ShowAllImagesLine(images);
  out += "</div>";
  return out;
}

// Same grid as the built-in frames, but with no separator or wrapping div, which the template
// supplies. Limiting follows LimitImages alone, and pictures use the live-card addressing.
std::string TemplateImagesHtml(const TPathList& images, bool limitImages, const TFilmCardOptions& options) {
  if (images.size() < 2) return {};
  const int last = LastFrame(images, limitImages, options);
  const int perRow = ImagesPerRowOf(options);
  std::string out = "<a name=\"Frames\"></a><TABLE cellspacing=\"0\" cellpadding=\"2\" width=\"100%\">\r\n";
  for (int i = 1; i <= last;) {
    out += "      <TR>\r\n";
    for (int cell = 0; cell < perRow; ++cell, ++i) {
      out += "        <TD align=\"center\">\r\n";
      if (i <= last)
        out += "          <img src=\"" + PictureHtml(FrameSource(images[static_cast<std::size_t>(i)], false, options)) +
               "\" vspace=0 width=\"100%\">\r\n";
      out += "       </TD>\r\n";
    }
    out += "     </TR>\r\n";
  }
  out += "</TABLE>\r\n";
  if (limitImages && LimitImageCountOf(options) < static_cast<int>(images.size()) - 1) out += ShowAllImagesLine(images);
  return out;
}

std::string FieldCaption(const TSDataBase& db, std::string_view field) {
  // A few fields get fixed captions here rather than the catalogue's own; any other field takes
  // the caption the catalogue stores for it.
  if (field == "FrameHeight") return std::string("Разрешение"_w);
  if (field == "VideoCodec") return std::string("Видео"_w);
  if (field == "AudioCodec") return std::string("Аудио"_w);
  if (field == "Date") return std::string("Создано"_w);
  if (field == "CatLabel") return std::string("Категории"_w);
  return db.FieldInfoByName(field).GetCaption();
}

// Per-card inputs shared by FieldRow and FieldTable. It holds references to BuildFilmCardHtml's
// parameters, so it lives only for that call.
struct TCardContext {
  const TSDataBase& db;
  int key;
  bool showEmpty;
  bool forExport;
  const TCatList* categories;
  const TFilmCardOptions& options;
};

std::string FieldRow(const TCardContext& c, std::string_view field) {
  // The existence check comes first, so even the categories row needs the catalogue to report a
  // CatLabel field.
  if (!c.db.FieldExists(field)) return {};
  // The CatLabel row shows the category list passed in, not a stored value; with forExport the
  // categories are plain paths without links or icons.
  const std::string value = field == "CatLabel" ? CategoriesHtml(c.categories, c.forExport, c.options)
                                                : CardFieldText(c.db, c.key, field, c.forExport, c.options);
  // Only an empty value is hidden; the value is already markup, and only the caption is escaped
  // here.
  if (!c.showEmpty && value.empty()) return {};
  return "  <TR><TD class=\"fieldname\">" + HtmlEscape(FieldCaption(c.db, field)) +
         ":</TD><TD class=\"fieldvalue\">" + value + "</TD></TR>";
}

// A table is written even when every row comes out empty. With rowsOnOneLine, the CR LF between
// rows is left out.
std::string FieldTable(const TCardContext& c, std::initializer_list<std::string_view> fields, bool rowsOnOneLine = false) {
  std::string out = "<div class=\"fields\"><table class=\"fields\" border=\"0px\" cellspacing=\"0\" bordercolor=\"#ffffff\">\r\n";
  for (std::string_view field : fields) {
    out += FieldRow(c, field);
    if (!rowsOnOneLine) out += kCrLf;
  }
  out += "</table></div>\r\n";
  return out;
}

// Whitespace-only text counts as blank.
bool IsBlankText(const TSDataBase& db, int key, std::string_view field) { return Trim(CardTextOf(db, key, field)).empty(); }
// A date counts as blank when it is empty or equals the stored blank-date text, which is compared
// as is, without trimming.
bool IsBlankDate(const TSDataBase& db, int key, std::string_view field) {
  const std::string raw = CardTextOf(db, key, field);
  return raw.empty() || raw == kBlankDateText;
}

// A field block after a separator line; the separator goes when empty fields are hidden and the block's
// test fields are all empty.
std::string SeparatedBlock(const TCardContext& c, bool allEmpty, const std::string& table) {
  // The table is returned either way; only the separator in front of it is dropped.
  if (!c.showEmpty && allEmpty) return table;
  return CardSeparator() + std::string(kCrLf) + table;
}

std::string TitleOf(const TSDataBase& db, int key) { return HtmlEscape(GetRecordTitle(db, key)); }

std::string NumberText(long long value) { return std::to_string(value); }

}  // namespace

// ---- Options -----------------------------------------------------------------------------------------

TFilmCardOptions CurrentFilmCardOptions() {
  // Takes a snapshot: later changes to the global settings do not reach options already built.
  // Without settings, the option defaults stay, but the program folder is always filled in.
  TFilmCardOptions options;
  if (Settings) {
    options.FilmCard = Settings->FilmCard;
    options.Separators = Settings->RecordWindow.Separators;
    options.IsDisplayEpisodesCountInSerialString = Settings->Main.IsDisplayEpisodesCountInSerialString;
  }
  options.ProgramFolder = GetProgramFolder();
  return options;
}

// ---- Pieces ------------------------------------------------------------------------------------------

std::string CardSeparator() { return "<hr class=\"separator\" noshade>"; }

std::string PersonSearchUrl(std::string_view PersonSearchString, std::string_view Name) {
  // Every "%PERSONNAME%" in the search string becomes the percent-encoded name; a search string
  // without it comes back unchanged.
  return ReplaceAll(PersonSearchString, "%PERSONNAME%", PercentEncode(Name));
}

std::string FieldValueLink(std::string_view FieldName, std::string_view Value, bool Plain,
                           const TFilmCardOptions& Options) {
  // An empty value gives no markup at all, so neither a link nor a placeholder is shown.
  if (Value.empty()) return {};
  // Plain output, search links switched off, or a value that already carries a link or image all
  // give the value without a search link.
  if (!Options.FilmCard.IsCreateSearchLinks || Plain || Contains(Value, "<a ") || Contains(Value, "<img "))
    return ValueHtml(Value);
  // The escaped value is used twice: in the href, after the field name and the ';' that
  // ClassifyCardLink splits on, and as the link text.
  const std::string value = HtmlEscape(Value);
  return "<a href=\"" + std::string(FilmCardLinkScheme::kFieldName) + HtmlEscape(FieldName) + ";" +
         std::string(FilmCardLinkScheme::kValue) + value + "\">" + value + "</a>";
}

std::string ListFieldLinks(const TSDataBase& DataBase, int Key, std::string_view FieldName, bool Plain,
                           const TFilmCardOptions& Options) {
  // The separator is configured per field; replacing it with CR LF lets TextLines split on line
  // ends alone.
  const std::string sep = Options.Separators.GetSeparator(FieldName);
  const std::string text = CardTextOf(DataBase, Key, FieldName);
  // An empty separator splits nothing: the whole text is one value.
  const TTextList lines = TextLines(sep.empty() ? text : ReplaceAll(text, sep, kCrLf));
  const bool person = FieldName == "Actors" || FieldName == "Producer";
  const std::string sepHtml = HtmlEscape(sep);
  std::string out;
  for (const std::string& line : lines) {
    if (person) {
      // An external person search is built only for plain output with the people-to-URLs option
      // on. When the line holds a '/', the name searched for is the text between slashes, as
      // TextBetween gives it.
      if (Plain && Options.FilmCard.IsTransformPeopleToUrls) {
        const std::string name = Trim(Contains(line, "/") ? TextBetween(line, "/", "/") : line);
        out += "<a href='" + HtmlEscape(PersonSearchUrl(Options.FilmCard.PersonSearchString, name)) + "'>" +
               HtmlEscape(line) + "</a>";
      } else {
        // Every other person line, plain or not, becomes a search link inside the card. The name
        // searched for is the text before the first '/', so "Name / Role" searches for "Name" but
        // shows the whole line.
        const std::size_t slash = line.find('/');
        const std::string name = Trim(slash == std::string::npos ? line : line.substr(0, slash));
        out += "<a href=\"" + std::string(FilmCardLinkScheme::kFieldName) + HtmlEscape(FieldName) + ";" +
               std::string(FilmCardLinkScheme::kValue) + HtmlEscape(name) + "\" title=\"" +
               std::string("Удерживайте Ctrl для поиска человека в Интернете"_w) + "\">" + HtmlEscape(line) + "</a>";
      }
    } else {
      out += Plain ? ValueHtml(line) : FieldValueLink(FieldName, line, false, Options);
    }
    // The separator goes after every line, and the trailing one is cut below. For example, with ",
    // " and lines A and B: "A, B, " becomes "A, B".
    out += sepHtml;
  }
  if (!sepHtml.empty() && out.size() >= sepHtml.size() && out.compare(out.size() - sepHtml.size(), sepHtml.size(), sepHtml) == 0)
    out.erase(out.size() - sepHtml.size());
  return Trim(out);
}

std::string AudioTracksToHtml(std::string_view AudioCodec, int TrackCount) {
  TTextList tracks;
  // A negative track count is treated as 0.
  UnpackTrackList(AudioCodec, std::max(TrackCount, 0), tracks);
  // A count above the tracks the text holds would list empty tracks.
  while (!tracks.empty() && tracks.back().empty()) tracks.pop_back();
  // Plain text is shown as written: a "ch=" in its words is no track key.
  const bool plain = !IsTrackListText(AudioCodec);
  std::string out;
  for (std::size_t i = 0; i < tracks.size(); ++i)
    out += "<br><b><small>" + std::to_string(i + 1) + ".</small></b> " +
           (plain ? HtmlEscape(tracks[i])
                  : ConvertedOrRaw(tracks[i], [&] { return HtmlEscape(AudioTrackToText(tracks[i])); }));
  // Drops the first track's leading "<br>", 4 bytes, so the list starts with track 1. Two tracks
  // give "<b><small>1.</small></b> A<br><b><small>2.</small></b> B".
  return out.size() >= 4 ? out.substr(4) : out;
}

std::string ImdbRatingText(const TSDataBase& DataBase, int Key) {
  double rating = 0;
  if (DataBase.FieldExists("ImdbRating")) {
    const Variant v = DataBase.GetValue(Key, "ImdbRating");
    rating = v.ToDouble();
    // A non-finite stored rating counts as no rating.
    if (!std::isfinite(rating)) rating = 0;
  }
  std::string out;
  // A zero rating is left out, and a zero vote count too; with both zero the result is empty. A
  // rating with votes gives FloatToText's form of the rating followed by "<small>
  // (votes)</small>".
  if (rating != 0) out = FloatToText(rating);
  const int votes = CardIntegerOf(DataBase, Key, "ImdbVotes");
  if (votes != 0) out += "<small> (" + std::to_string(votes) + ")</small>";
  return out;
}

std::string CategoriesHtml(const TCatList* Categories, bool Plain, const TFilmCardOptions& Options) {
  // Both a null list and an empty list give no markup.
  if (!Categories || Categories->IsEmpty()) return {};
  std::string out;
  for (const TCatElem* elem : *Categories) {
    // Plain output lists the escaped paths separated by <br>, without icons or links.
    if (Plain) {
      if (!out.empty()) out += "<br>";
      out += HtmlEscape(elem->GetPath());
      continue;
    }
    out += "<div style=\"vertical-align:middle;\">";
    if (Options.FilmCard.IsDisplayCategoryIcons)
      out += "<img src=\"" + std::string(FilmCardLinkScheme::kCategoryIcon) + std::to_string(elem->ImageIndex) +
             "\" hspace=\"4px\" vspace=\"1px\">";
    out += "<a href=\"" + std::string(FilmCardLinkScheme::kCategoryKey) + std::to_string(elem->Id) + "\">" +
           HtmlEscape(elem->GetPath()) + "</a></div>";
  }
  return out;
}

std::string StarsHtml(int Rating) {
  // The rating is clamped to 0..10, and each full star is worth 2 points. For example, 7 gives
  // three full stars and a half; 10 gives five full stars; 0 gives five empty stars. Ratings 1-9
  // show fewer than five images, with no empty stars to fill the row.
  const int r = std::clamp(Rating, 0, 10);
  const auto star = [](std::string_view name) { return "<img src=\"" + std::string(name) + "\">"; };
  std::string out;
  if (r == 0) {
    for (int i = 0; i < 5; ++i) out += star(FilmCardLinkScheme::kStarEmpty);
  } else {
    for (int i = 0; i < r / 2; ++i) out += star(FilmCardLinkScheme::kStarFull);
    if (r % 2 != 0) out += star(FilmCardLinkScheme::kStarHalf);
  }
  return out + std::string(kCrLf);
}

std::string RatingHtml(const TSDataBase& DataBase, int Key, bool AsText, const TFilmCardOptions& Options) {
  const int r = CardIntegerOf(DataBase, Key, "Rating");
  // In text mode a zero rating gives &nbsp;, so the rating div is not left empty. Text mode is
  // chosen by the option or by AsText, which BuildFilmCardHtml sets for export.
  if (Options.FilmCard.IsDisplayRatingAsText || AsText) return r != 0 ? std::to_string(r) + " / 10" : "&nbsp;";
  return StarsHtml(r);
}

std::string ImdbBlockHtml(const TSDataBase& DataBase, int Key) {
  const double rating = DataBase.FieldExists("ImdbRating") ? DataBase.GetValue(Key, "ImdbRating").ToDouble() : 0;
  // Like ImdbRatingText, this treats a non-finite rating as none. With neither a rating nor votes,
  // &nbsp; stands in for the block.
  if ((rating == 0 || !std::isfinite(rating)) && CardIntegerOf(DataBase, Key, "ImdbVotes") == 0) return "&nbsp;";
  return "<div class=\"imdbrating\">\r\nIMDB: " + ImdbRatingText(DataBase, Key) + "\r\n</div><br>\r\n";
}

std::string SeriesHtmlText(const TSDataBase& DataBase, int Key, const TFilmCardOptions& Options) {
  const std::string raw = CardTextOf(DataBase, Key, "Serial");
  // An empty stored value skips the parsing entirely.
  if (raw.empty()) return {};
  return ConvertedOrRaw(raw, [&]() -> std::string {
    std::string season, total;
    TTextList episodes;
    ParseSeriesText(raw, season, total, episodes);
    // Season and total both "0" give nothing. Season "0" with episodes gives only the episode
    // part, with its leading space.
    if (season == "0" && total == "0") return {};
    std::string out;
    if (season != "0") out = std::string("Сезон "_w) + HtmlEscape(season) + ".";
    if (!episodes.empty()) {
      // The episode numbers are joined by CompressNumberRuns with ", ". The count, when enabled,
      // is the number of listed episodes against the stored total.
      out += std::string(" Серии "_w) + HtmlEscape(CompressNumberRuns(episodes, ", "));
      if (Options.IsDisplayEpisodesCountInSerialString)
        out += " (" + std::to_string(episodes.size()) + std::string(" из "_w) + HtmlEscape(total) + ")";
    }
    // The CR LF is appended even when out is empty, for example when the season is "0" with no
    // episodes but a non-zero total.
    return out + std::string(kCrLf);
  });
}

std::string CardFieldText(const TSDataBase& DataBase, int Key, std::string_view FieldName, bool Plain,
                          const TFilmCardOptions& Options) {
  // Fields shown as searchable values, split into lists when a separator is configured for them.
  static constexpr std::string_view kValueFields[] = {
      "Year",       "Genre",      "NDisc",      "Quality",    "Lang",       "Group",
      "Medium",     "Subtitles",  "Actors",     "Producer",   "ProducedBy", "VideoContainer",
      "UserField1", "UserField2", "UserField3", "UserField4", "UserField5", "UserField6"};
  if (!DataBase.FieldExists(FieldName)) return {};
  if (std::find(std::begin(kValueFields), std::end(kValueFields), FieldName) != std::end(kValueFields)) {
    if (Options.Separators.HasField(FieldName)) return ListFieldLinks(DataBase, Key, FieldName, Plain, Options);
    std::string text = CardTextOf(DataBase, Key, FieldName);
    // A stored "0", such as a Year of 0, is shown as empty.
    if (text == "0") text.clear();
    return FieldValueLink(FieldName, text, Plain, Options);
  }
  if (FieldName == "Date" || FieldName == "Premiere") return MonthNameDateHtml(CardTextOf(DataBase, Key, FieldName));
  if (FieldName == "AudioCodec")
    return AudioTracksToHtml(CardTextOf(DataBase, Key, "AudioCodec"), CardIntegerOf(DataBase, Key, "AudioTracks"));
  // The codec link comes first, then the bitrate and the frame size, each only when non-zero and
  // joined by "; ". For example: "<codec link>; 1500 kbps; 720 x 400". Both extras appear only
  // when the catalogue has a VideoBitrate field.
  if (FieldName == "VideoCodec") {
    std::string out = FieldValueLink(FieldName, CardTextOf(DataBase, Key, "VideoCodec"), false, Options);
    if (DataBase.FieldExists("VideoBitrate")) {
      const int bitrate = CardIntegerOf(DataBase, Key, "VideoBitrate");
      const int height = CardIntegerOf(DataBase, Key, "FrameHeight");
      if (!out.empty() && bitrate != 0) out += "; ";
      if (bitrate != 0) out += std::to_string(bitrate) + " kbps";
      if (!out.empty() && height != 0) out += "; ";
      if (height != 0) out += std::to_string(CardIntegerOf(DataBase, Key, "FrameWidth")) + " x " + std::to_string(height);
    }
    return out;
  }
  if (FieldName == "ImdbRating") return ImdbRatingText(DataBase, Key);
  // Any other field is escaped text with no link, and a value the catalogue reports as empty gives
  // nothing.
  if (DataBase.IsEmptyValue(Key, FieldName)) return {};
  return HtmlEscape(CardTextOf(DataBase, Key, FieldName));
}

std::string InlineCardStyle(bool FixedWidth, double CoverRatio) {
  std::string s = "<STYLE type=\"text/css\">\r\n";
  const auto line = [&s](std::string_view text) {
    s += text;
    s += kCrLf;
  };
  // The fixed layout is 700 px wide, and the cover takes its ratio of 684 px. For example, a ratio
  // of 0.3 gives lround(205.2) = 205 px for the cover and 654-205 = 449 px for the fields block.
  if (FixedWidth) {
    const long n = std::lround(CoverRatio * 684);
    line("body {background:#eeeeee; font-family: tahoma; font-size: 9pt; text-align: center;}");
    line("div.content {border: 1px solid #bbbbbb; margin: 4px auto; padding: 4px; width: 700px; background: #ffffff;}");
    line("div.main {border: 1px solid #dddddd; padding: 4px; background: #ffffff;}");
    line("div.cover {float: left; padding: 8px; width: " + std::to_string(n) + "px}");
    line("div.fieldsblok{float:right; width: " + std::to_string(654 - n) + "px;}");
  } else {
    // The fluid layout works in percent: a ratio of 0.3 gives a 30% cover and a 65% fields block.
    const long p = std::lround(CoverRatio * 100);
    line("body {background:#ffffff; padding-left: 10px; padding-right: 10px; margin: 0px; font-family: tahoma; font-size: 9pt;}");
    line("div.content {width: 100%; background: #ffffff;}");
    line("div.main {b order: 1px solid #dddddd; p adding: 4px; background: #ffffff; width: 100%;}");
    line("div.cover {float: left; padding: 8px; width:" + std::to_string(p) + "%}");
    line("div.fieldsblok{float:right; width: " + std::to_string(95 - p) + "%;}");
  }
  line("div.cardheader {text-align: center; background: #9EB1F1; border: 1px solid #7D97EC; w idth: 100%; padding: 6px;}");
  line("div.fieldsandcover {}");
  line("div.fields{width: 100%}");
  line("div.separator{background: #D2D2FF; border: 1px solid #B3B3FF; margin-top: 4px; margin-bottom: 4px; width: 100%; height: 0px;}");
  line("div.description {padding: 4px; text-align: left}");
  line("div.frames {padding: 0px; margin: 0px;}");
  line("table{width:100%; font-family: tahoma; font-size: 9pt; vertical-align: top;}");
  line("table.fields{}");
  line("td.fieldname{color: #6D7AEE; width: 90px; vertical-align: top; padding: 2px;}");
  line("td.fieldvalue{text-align: left; padding: 2px; padding-left: 4px;}");
  line("a{color: #000000; text-decoration: none;}");
  line("a:hover {color: #6D8AEA; text-decoration: underline;}");
  line("span.separator{color: #B3B3FF;}");
  line("span.name{font-weight: bold; font-size: 10pt;}");
  line("span.original{font-size: 10pt;}");
  line("span.serial{font-weight: bold;}");
  line("span.genre{}");
  line("img{border: 0px;}");
  line("img.cover{width: 100%;}");
  line("img.frame{wi dth: 100%; m argin: 4px;}");
  line("div.rating{text-align: center; color: #6D7AEE; font-weight: bold;}");
  line("div.imdbrating{text-align: center; c olor: #6D7AEE; f ont-weight: bold; f ont-size: 8pt;}");
  line("div.frame{background-color: #FFFFFF; border: 1px solid #DEDEDE; padding: 4px; margin: 3px;}");
  // The last rule is written without a line end, straight before the closing tag.
  s += "hr{color: #A6B8F3;}";
  s += "</STYLE>\r\n";
  return s;
}

// ---- The built-in card -------------------------------------------------------------------------------

std::string BuildFilmCardHtml(const TSDataBase& DataBase, int Key, const TPathList& Images,
                              const TTextList& Description, const TTextList& Highlights, double CoverRatio,
                              bool ShowEmptyFields, bool ForExport, const TCatList* Categories, bool LimitImages,
                              std::string_view StyleHref, const TFilmCardOptions& Options) {
  // The context refers to the parameters. The field lambda passes ForExport as Plain, so an
  // exported card gets no search links inside the card.
  const TCardContext c{DataBase, Key, ShowEmptyFields, ForExport, Categories, Options};
  const auto field = [&](std::string_view name) { return CardFieldText(DataBase, Key, name, ForExport, Options); };
  // An integer field holding 0 gives empty text, so the info line keeps its separator bars with
  // empty slots between them.
  const auto nonZero = [&](std::string_view name, auto toText) -> std::string {
    const int v = CardIntegerOf(DataBase, Key, name);
    return v != 0 ? toText(v) : std::string();
  };
  std::string h;
  h.reserve(8192);
  // 1-2. Head.
  h += "<html><head>\r\n<title>" + TitleOf(DataBase, Key) + "</title>\r\n";
  h += "<meta content=\"text/html; charset=windows-1251\" http-equiv=\"content-type\"/>\r\n";
  // A given stylesheet replaces the inline style. Otherwise ForExport picks the fixed-width
  // variant; FilmCardHtmlOf passes no href, so the live built-in card always inlines the fluid
  // style.
  if (!StyleHref.empty())
    h += "<link rel=\"stylesheet\" href=\"" + HtmlEscape(StyleHref) + "\" type=\"text/css\">\r\n";
  else
    h += InlineCardStyle(ForExport, CoverRatio) + std::string(kCrLf);
  // 3-4. Header.
  h += "</head><body>\r\n<div class=\"content\">\r\n<div class=\"main\">\r\n<table><tr><td>\r\n"
       "<div style=\"width: 100%; text-align: center;\">\r\n";
  h += "<div class=\"cardheader\">\r\n";
  // Each header line is padded with &nbsp; on both sides, so an empty value still keeps its line.
  h += "<span class=name>&nbsp;" + HtmlEscape(CardTextOf(DataBase, Key, "Name")) + "&nbsp;</span><br>\r\n";
  h += "<span class=original>&nbsp;" + HtmlEscape(CardTextOf(DataBase, Key, "OrigName")) + "&nbsp;</span><br>\r\n";
  h += "<span class=serial>&nbsp;" + SeriesHtmlText(DataBase, Key, Options) + "&nbsp;</span><br>\r\n";
  h += "<span class=genre>&nbsp;" + field("Genre") + "&nbsp;</span><br>\r\n";
  h += "</div>\r\n";
  // 5. Info line.
  const std::string bar = "&nbsp;&nbsp;<span class=separator>|</span>&nbsp;&nbsp;";
  h += "<br>\r\n";
  // Year, duration, size and production always appear as four slots separated by bars, whether or
  // not they are filled.
  h += field("Year") + bar + nonZero("Time", [](int m) { return HtmlEscape(MinutesToTimeText(m)); }) + bar +
       nonZero("Size", [](int mb) { return HtmlEscape(SizeToText(mb)); }) + bar + field("ProducedBy") + "\r\n";
  h += "<br>\r\n" + CardSeparator() + "\r\n</div></td></tr>\r\n<tr><td>\r\n";
  // 6. Cover with the ratings.
  h += "<div class=\"fieldsandcover\">\r\n<div class=\"cover\"><div class=\"rating\">\r\n";
  // ForExport forces the text rating, so exported cards carry no star images.
  h += RatingHtml(DataBase, Key, ForExport, Options) + "\r\n</div><br>\r\n";
  h += ImdbBlockHtml(DataBase, Key);
  // Images[0] is the cover; on export it is wrapped in a link to its own file.
  if (!Images.empty()) {
    const std::string cover = PictureHtml(Images[0], ForExport);
    h += "<div class=\"frame\">";
    if (ForExport)
      h += "<a href=\"" + cover + "\"><img src=\"" + cover + "\" class=\"cover\"></a>\r\n";
    else
      h += "<img src=\"" + cover + "\" class=\"cover\">\r\n";
    h += "</div>";
  }
  h += "</div>\r\n";
  // 7. Field blocks.
  h += "<div class=\"fieldsblok\">\r\n";
  h += FieldTable(c, {"NFilm", "NDisc", "Group", "Medium"}) + "\r\n";
  // The test for this block also counts the film-site rating, so a record whose only value here is
  // that rating keeps the separator.
  const bool secondEmpty = IsBlankText(DataBase, Key, "Quality") && IsBlankText(DataBase, Key, "Lang") &&
                           IsBlankText(DataBase, Key, "Subtitles") && IsBlankDate(DataBase, Key, "Date") &&
                           IsBlankDate(DataBase, Key, "Premiere") && IsBlankText(DataBase, Key, "Debtor") &&
                           ImdbRatingText(DataBase, Key).empty();
  h += SeparatedBlock(c, secondEmpty, FieldTable(c, {"Quality", "Lang", "Subtitles", "Date", "Premiere", "Debtor"})) +
       "\r\n";
  // The test also counts the container and the frame height, so either of them keeps the separator
  // above the two codec rows.
  const bool thirdEmpty = IsBlankText(DataBase, Key, "AudioCodec") && IsBlankText(DataBase, Key, "VideoCodec") &&
                          IsBlankText(DataBase, Key, "VideoContainer") && CardIntegerOf(DataBase, Key, "FrameHeight") == 0;
  h += SeparatedBlock(c, thirdEmpty, FieldTable(c, {"VideoCodec", "AudioCodec"})) + "\r\n";
  std::string userFields;
  // The six user fields are concatenated and trimmed as one text; the block counts as empty only
  // if nothing but whitespace remains.
  for (std::string_view f : {"UserField1", "UserField2", "UserField3", "UserField4", "UserField5", "UserField6"})
    userFields += CardTextOf(DataBase, Key, f);
  h += SeparatedBlock(c, Trim(userFields).empty(),
                      FieldTable(c, {"UserField1", "UserField2", "UserField3", "UserField4", "UserField5", "UserField6"},
                                 true));
  h += "</div>\r\n</div>\r\n</td></tr>\r\n<tr><td>\r\n";
  // 8. Persons.
  const bool personsEmpty = IsBlankText(DataBase, Key, "Actors") && IsBlankText(DataBase, Key, "Producer");
  h += SeparatedBlock(c, personsEmpty, FieldTable(c, {"Producer", "Actors"})) + "\r\n";
  h += "</td></tr>\r\n<tr><td>\r\n";
  // 9. Categories.
  if (Categories && !Categories->IsEmpty()) h += CardSeparator() + FieldTable(c, {"CatLabel"});
  h += "</td></tr>\r\n<tr><td>\r\n";
  // 10. Description.
  const std::string text = JoinLines(Description);
  if (!text.empty())
    h += Trim(CardSeparator() + "\r\n<div class=\"description\">\r\n" + DescriptionMarkup(text, "<BR>", Highlights) +
              "</div>\r\n");
  h += "</td></tr>\r\n<tr><td>\r\n";
  // 11. Frames.
  h += FramesHtml(Images, ForExport, LimitImages, Options) + "\r\n</td></tr>\r\n</table></div>";
  // 12. Export footer.
  if (ForExport)
    h += "<div style=\"font-size:7pt; text-align: center; margin-top: 2px;\"><a style=\"c olor: #6D7AEE; color: "
         "#aaaaaa; text-decoration: underline;\" href=\"" +
         HtmlEscape(kHomePageUrl) + "\">Kadrolix</a></div>\r\n";
  // 13. Folders named in values and the description.
  h = ReplaceAll(h, "%DATABASEDIR%", PathHtml(DataBase.GetFileDir()));
  h = ReplaceAll(h, "%KADROLIXDIR%", PathHtml(Options.ProgramFolder));
  h += "</div></body></html>";
  return h;
}

// ---- The template card -------------------------------------------------------------------------------

namespace {

// The template card while it is filled: the page and the spans of it that values put there. Placeholders
// are looked for only outside those spans, so each placeholder of the template is expanded once and a value
// that holds a placeholder's name shows it as written (expanding it again could grow the page without
// bound). The tidying rewrites the whole page and the spans follow the text.
class TTemplatePage {
 public:
  // A new page has no value spans, so the whole template counts as template text.
  explicit TTemplatePage(std::string text) : text_(std::move(text)) {}
  const std::string& Text() const { return text_; }

  // Every occurrence of Placeholder in the template's own text becomes Value.
  void Put(std::string_view placeholder, std::string_view value) {
    // An empty placeholder is ignored, since it would match at every position.
    if (placeholder.empty()) return;
    std::vector<std::size_t> hits;
    // Each gap is searched on its own, so a placeholder that would run into a value span is not
    // matched. The search resumes after each match, which keeps the hits non-overlapping.
    ForEachGap([&](std::size_t begin, std::size_t end) {
      const std::string_view gap = std::string_view(text_).substr(begin, end - begin);
      for (std::size_t at = gap.find(placeholder); at != std::string_view::npos;
           at = gap.find(placeholder, at + placeholder.size()))
        hits.push_back(begin + at);
    });
    // The replacements become value spans, so later Put calls skip them. For example, a Name
    // holding "%YEAR%" still shows "%YEAR%" after the year is put.
    Apply(hits, placeholder.size(), value, true);
  }

  // The first occurrence of Part, in any letter case, in the template's own text; npos when none.
  std::size_t FindInTemplateNoCase(std::string_view part) const {
    // Lowers the whole page, searches the gaps in order, and stops searching once a hit is found.
    const std::string lower = codepage::LowerCase(text_), lowerPart = codepage::LowerCase(part);
    std::size_t found = std::string::npos;
    ForEachGap([&](std::size_t begin, std::size_t end) {
      if (found != std::string::npos) return;
      const std::size_t at = std::string_view(lower).substr(begin, end - begin).find(lowerPart);
      if (at != std::string_view::npos) found = begin + at;
    });
    return found;
  }

  // Removed text leaves no span. A span lying inside the erased range collapses to an empty span
  // at the erase point, because moved clamps it to the zero-length replacement.
  void Erase(std::size_t at, std::size_t count) { Apply({at}, count, "", false); }

  // Every occurrence of From anywhere on the page, values too, becomes To.
  void ReplaceEverywhere(std::string_view from, std::string_view to, bool noCase) {
    // Unlike Put, the search ignores the spans and matches inside values too; the spans are then
    // shifted to fit the new text.
    if (from.empty()) return;
    const std::string lower = noCase ? codepage::LowerCase(text_) : std::string();
    const std::string lowerFrom = noCase ? codepage::LowerCase(from) : std::string();
    const std::string_view text = noCase ? std::string_view(lower) : std::string_view(text_);
    const std::string_view part = noCase ? std::string_view(lowerFrom) : from;
    std::vector<std::size_t> hits;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
      hits.push_back(at);
    Apply(hits, from.size(), to, false);
  }

  // Bytes up to and including space, which covers controls and line ends, are cut from both ends.
  void Trim() {
    std::size_t begin = 0, end = text_.size();
    while (begin < end && static_cast<unsigned char>(text_[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text_[end - 1]) <= ' ') --end;
    // The tail is erased before the head, so the begin offset still points at the same text when
    // it is used.
    if (end < text_.size()) Erase(end, text_.size() - end);
    if (begin > 0) Erase(0, begin);
  }

 private:
  struct TSpan {
    std::size_t begin, end;
  };

  template <typename F>
  void ForEachGap(F&& visit) const {
    std::size_t from = 0;
    for (const TSpan& span : values_) {
      // Visits the stretches of template text between the sorted spans, from left to right. The
      // max guards against a span ending before an earlier one.
      if (span.begin > from) visit(from, span.begin);
      from = std::max(from, span.end);
    }
    if (text_.size() > from) visit(from, text_.size());
  }

  // Replaces the hits (sorted, not overlapping, each Length bytes) by To; the spans move with the text
  // around them, and with AsValue every replacement becomes a span of its own.
  void Apply(const std::vector<std::size_t>& hits, std::size_t length, std::string_view to, bool asValue) {
    if (hits.empty()) return;
    std::string out;
    out.reserve(text_.size() + hits.size() * to.size());
    std::size_t from = 0;
    for (const std::size_t hit : hits) {
      // The new text is the old text between the hits, with To in place of each hit.
      out.append(text_, from, hit - from);
      out.append(to);
      from = hit + length;
    }
    out.append(text_, from, std::string::npos);
    // Where a position of the old page lies on the new one: a position inside a hit stays inside (or
    // at the end of) its replacement.
    const auto moved = [&](std::size_t pos) {
      // passed is the number of hits lying wholly before pos; each one changes the length by
      // to.size() minus length.
      const auto after = std::partition_point(hits.begin(), hits.end(), [&](std::size_t hit) { return hit + length <= pos; });
      const std::size_t passed = static_cast<std::size_t>(after - hits.begin());
      const std::size_t shifted = passed * to.size();
      // A position strictly inside a hit maps into that hit's replacement, clamped to its end. For
      // example, with one hit at 10 of length 6 replaced by "abc": pos 12 maps to 12, pos 20 maps
      // to 20-6+3 = 17, and pos 10 stays 10.
      if (after != hits.end() && *after < pos)
        return *after - passed * length + shifted + std::min(pos - *after, to.size());
      return pos - passed * length + shifted;
    };
    std::vector<TSpan> spans;
    spans.reserve(values_.size() + (asValue ? hits.size() : 0));
    for (const TSpan& span : values_) spans.push_back({moved(span.begin), moved(span.end)});
    if (asValue) {
      const std::size_t old = spans.size();
      for (std::size_t i = 0; i < hits.size(); ++i) {
        // The start of the i-th replacement in the new text. For example, with the hits above and
        // a second hit at 30, the second span starts at 30-6+3 = 27 and ends at 30.
        const std::size_t begin = hits[i] - i * length + i * to.size();
        spans.push_back({begin, begin + to.size()});
      }
      // Old and new spans are each sorted by start, so a merge keeps values_ sorted without a full
      // sort.
      std::inplace_merge(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(old), spans.end(),
                         [](const TSpan& a, const TSpan& b) { return a.begin < b.begin; });
    }
    // The text is swapped only now, because moved and the span starts above are computed from
    // offsets in the old text.
    text_ = std::move(out);
    values_ = std::move(spans);
  }

  std::string text_;
  std::vector<TSpan> values_;  // sorted by their start, not overlapping
};

}  // namespace

std::string BuildTemplateFilmCardHtml(const TSDataBase& DataBase, int Key, const TPathList& Images,
                                      const TTextList& Description, const TTextList& Highlights,
                                      const TCatList* Categories, bool LimitImages, std::string_view StyleHref,
                                      const TFilmCardOptions& Options) {
  // An empty template gives an empty card. Any std::exception from the steps below also gives an
  // empty card, through the outer catch.
  if (Options.FilmCard.ThemeTemplate.empty()) return {};
  try {
    TTemplatePage page(Options.FilmCard.ThemeTemplate);
    const auto put = [&page](std::string_view placeholder, const std::string& value) { page.Put(placeholder, value); };
    const auto field = [&](std::string_view name) { return CardFieldText(DataBase, Key, name, false, Options); };
    const auto plain = [&](std::string_view name) { return HtmlEscape(CardTextOf(DataBase, Key, name)); };
    // 1. The style link, whatever its letter case.
    if (const std::size_t at = FindNoCase(page.Text(), "<link"); at != std::string::npos) {
      const std::size_t end = page.Text().find('>', at + 5);
      if (end != std::string::npos)
        put(page.Text().substr(at, end - at + 1),
            "<link rel=\"stylesheet\" href=\"" + HtmlEscape(StyleHref) + "\" type=\"text/css\">");
    }
    // 2-3. Titles.
    put("%NAME%", plain("Name"));
    put("%ORIGINAL%", plain("OrigName"));
    // The slash is written only when both names are non-empty.
    put("%SlashIfNameAndOrigNotEmpty%",
        !CardTextOf(DataBase, Key, "Name").empty() && !CardTextOf(DataBase, Key, "OrigName").empty() ? "/" : "");
    // 4. The cover, or without images the picture tag that would show it.
    if (!Images.empty()) {
      put("COVER.JPG", PictureHtml(Images[0]));
    } else if (const std::size_t p = page.FindInTemplateNoCase("COVER.JPG"); p != std::string::npos) {
      const std::string& t = page.Text();
      const std::string before = codepage::LowerCase(std::string_view(t).substr(0, p));
      const std::size_t img = before.rfind("<img");
      const std::size_t end = t.find('>', p);
      if (img != std::string::npos) page.Erase(img, (end == std::string::npos ? t.size() : end + 1) - img);
    }
    // 5-9. Values.
    put("%SERIAL%", SeriesHtmlText(DataBase, Key, Options));
    put("%GENRE%", field("Genre"));
    put("%YEAR%", field("Year"));
    put("%LANGUAGE%", field("Lang"));
    put("%MEDIUM%", field("Medium"));
    // Even a size of 0 goes through SizeToText here, unlike the built-in card's info line, which
    // leaves a zero size empty.
    put("%SIZE%", HtmlEscape(SizeToText(CardIntegerOf(DataBase, Key, "Size"))));
    const int minutes = CardIntegerOf(DataBase, Key, "Time");
    put("%TIME%", minutes != 0 ? HtmlEscape(MinutesToTimeText(minutes)) : "");
    // Unlike the built-in card, the video text here has no frame size; the size has its own
    // placeholder, filled only when the width is non-zero.
    std::string video = FieldValueLink("VideoCodec", CardTextOf(DataBase, Key, "VideoCodec"), false, Options);
    if (DataBase.FieldExists("VideoBitrate")) {
      const int bitrate = CardIntegerOf(DataBase, Key, "VideoBitrate");
      if (!video.empty() && bitrate != 0) video += "; ";
      if (bitrate != 0) video += std::to_string(bitrate) + " kbps";
    }
    put("%VIDEOCODEC%", video);
    // When the catalogue lacks a field, its placeholder is not put and stays in the page as
    // written; the same holds for the premiere, the film-site rating and the last user fields.
    if (DataBase.FieldExists("VideoContainer")) put("%VIDEOCONTAINER%", field("VideoContainer"));
    if (DataBase.FieldExists("FrameHeight")) {
      const int width = CardIntegerOf(DataBase, Key, "FrameWidth");
      put("%RESOLUTION%",
          width != 0 ? std::to_string(width) + "x" + std::to_string(CardIntegerOf(DataBase, Key, "FrameHeight")) : "");
    }
    // The film number is always written as a number, "0" when the field is absent.
    put("%NFILM%", NumberText(CardIntegerOf(DataBase, Key, "NFilm")));
    put("%NDISK%", field("NDisc"));
    put("%GROUP%", field("Group"));
    put("%QUALITY%", field("Quality"));
    put("%DATE%", MonthNameDateHtml(CardTextOf(DataBase, Key, "Date")));
    put("%EDITDATE%", MonthNameDateHtml(CardTextOf(DataBase, Key, "EditDate")));
    put("%DEBTOR%", plain("Debtor"));
    put("%SUBTITLES%", field("Subtitles"));
    if (DataBase.FieldExists("Premiere")) put("%PREMIERE%", MonthNameDateHtml(CardTextOf(DataBase, Key, "Premiere")));
    // 10-11. Rating and audio.
    const int rating = CardIntegerOf(DataBase, Key, "Rating");
    // The text rating is empty for 0 here, where the built-in card writes &nbsp;.
    put("%RATING%", Options.FilmCard.IsDisplayRatingAsText ? (rating != 0 ? std::to_string(rating) + " / 10" : "")
                                                           : StarsHtml(rating));
    put("%AUDIO%", AudioTracksToHtml(CardTextOf(DataBase, Key, "AudioCodec"), CardIntegerOf(DataBase, Key, "AudioTracks")));
    // 12. Persons and the first user fields; a failure here ends only this step.
    if (DataBase.FieldExists("Producer")) {
      // When one put throws, the placeholders after it in this group stay in the page as written.
      // The whole group is tried only when the catalogue has a Producer field.
      try {
        put("%PRODUCER%", field("Producer"));
        put("%ACTORS%", field("Actors"));
        put("%PRODUCEDBY%", field("ProducedBy"));
        put("%USERFIELD1%", field("UserField1"));
        put("%USERFIELD2%", field("UserField2"));
        put("%USERFIELD3%", field("UserField3"));
        put("%USERFIELD4%", field("UserField4"));
      } catch (const std::exception&) {
      }
    }
    // 13-14. Ratings of the film site, the last user fields and the captions.
    if (DataBase.FieldExists("ImdbRating")) put("%IMDBRATING%", ImdbRatingText(DataBase, Key));
    if (DataBase.FieldExists("UserField5")) put("%USERFIELD5%", field("UserField5"));
    if (DataBase.FieldExists("UserField6")) put("%USERFIELD6%", field("UserField6"));
    // A caption of a field the catalogue no longer has is empty; the card is still shown.
    const auto caption = [&](std::string_view name) {
      return DataBase.FieldExists(name) ? HtmlEscape(DataBase.FieldInfoByName(name).GetCaption()) : std::string();
    };
    // Fills %USERFIELDNAME1% to %USERFIELDNAME6% with the captions of UserField1 to UserField6.
    for (int i = 1; i <= 6; ++i)
      put("%USERFIELDNAME" + std::to_string(i) + "%", caption("UserField" + std::to_string(i)));
    put("%GROUPNAME%", caption("Group"));
    // 15. Folders and categories.
    put("%DATABASEDIR%", PathHtml(DataBase.GetFileDir()));
    put("%KADROLIXDIR%", PathHtml(Options.ProgramFolder));
    put("%CATEGORIES%", CategoriesHtml(Categories, false, Options));
    // 16. Description.
    // File links of the description may name the folders too.
    std::string text = Trim(JoinLines(Description));
    if (!text.empty()) {
      text = DescriptionMarkup(text, "<br>", Highlights);
      text = ReplaceAll(text, "%DATABASEDIR%", PathHtml(DataBase.GetFileDir()));
      text = ReplaceAll(text, "%KADROLIXDIR%", PathHtml(Options.ProgramFolder));
    }
    put("%DESCRIPTION%", text);
    // 17. Tidying: no blanks between tags, at most two line breaks in a row.
    page.Trim();
    // Runs over values too: a space between two tags disappears anywhere on the page.
    page.ReplaceEverywhere("> <", "><", false);
    // Each pass is a single non-overlapping scan that turns three breaks into two. For example,
    // four breaks in a row become three after the first pass and two after the second.
    for (int pass = 0; pass < 2; ++pass) {
      page.Trim();
      page.ReplaceEverywhere("<br>\r\n<br>\r\n<br>\r\n", "<br>\r\n<br>\r\n", true);
    }
    // 18. Frames.
    put("%IMAGES%", TemplateImagesHtml(Images, LimitImages, Options));
    return page.Text();
  } catch (const std::exception&) {
    return {};
  }
}

std::string FilmCardHtmlOf(const TSDataBase& DataBase, int Key, const TPathList& Images, const TTextList& Description,
                           const TCatList* Categories, bool LimitImages, const TFilmCardOptions& Options) {
  const TFilmCardSettValues& card = Options.FilmCard;
  // With themes on, the template card is used, with FilmCard.css from the theme folder as its
  // stylesheet; an empty result is returned as it is.
  if (card.IsUseFilmCardThemes)
    return BuildTemplateFilmCardHtml(DataBase, Key, Images, Description, card.HighLightedItems, Categories,
                                     LimitImages, CardPictureAddress(FilmCardImageFolder(Options) / "FilmCard.css"),
                                     Options);
  // The stored cover ratio is a percent and is passed as a fraction: 30 becomes 0.3. The built-in
  // card is built for the live view, not for export, and with an inline style.
  return BuildFilmCardHtml(DataBase, Key, Images, Description, card.HighLightedItems, card.CoverWidthRatio / 100.0,
                           card.IsDisplayEmptyFields, false, Categories, LimitImages, "", Options);
}

fs::path FilmCardImageFolder(const TFilmCardOptions& Options) {
  // Without themes there is no image folder, and the path is empty.
  if (!Options.FilmCard.IsUseFilmCardThemes) return {};
  return Options.ProgramFolder / "FilmCards" / codepage::ToUtf8(Options.FilmCard.ThemeName);
}

// ---- Links and image names ---------------------------------------------------------------------------

TCardLink ClassifyOpenLink(std::string_view Target) {
  TCardLink link;
  const std::string target = Trim(Target);
  // Empty or all-blank text gives a default link, with its kind left as default-initialised.
  if (target.empty()) return link;
  const std::string lower = codepage::LowerCase(target);
  std::size_t web = std::string::npos;
  // The earliest of the four markers wins; a missing marker's npos never beats a real position.
  for (std::string_view marker : {"http://", "https://", "mailto:", "www."}) web = std::min(web, lower.find(marker));
  if (web != std::string::npos) {
    link.Kind = TCardLinkKind::WebAddress;
    const std::size_t end = target.find_first_of(" \t", web);
    link.Target = target.substr(web, end == std::string::npos ? std::string::npos : end - web);
    return link;
  }
  // Text holding "/select," anywhere, in any case, is handed to the shell as a folder selection;
  // any other text is treated as a file.
  link.Kind = Contains(lower, "/select,") ? TCardLinkKind::FolderSelection : TCardLinkKind::File;
  link.Target = target;
  return link;
}

TCardLink ClassifyCardLink(std::string_view Src, bool CtrlHeld, std::string_view PersonSearchString) {
  TCardLink link;
  const std::string src = Trim(Src);
  if (src.empty()) return link;
  // The checks run in a fixed order: show-all, then a local .html/.htm page, then a category, then
  // an address to open, then a field search.
  if (src == FilmCardLinkScheme::kViewAllImages) {
    link.Kind = TCardLinkKind::ShowAllImages;
    return link;
  }
  const std::string lower = codepage::LowerCase(src);
  const bool htmlPage = lower.ends_with(".html") || lower.ends_with(".htm");
  // A local page ends in .html or .htm, holds no "://", and starts with a drive such as "C:\",
  // with '/', or with "file:".
  if (htmlPage && !Contains(lower, "://") &&
      ((src.size() > 2 && src.compare(1, 2, ":\\") == 0) || src.front() == '/' || lower.starts_with("file:"))) {
    link.Kind = TCardLinkKind::LocalPage;
    link.Target = src;
    return link;
  }
  const std::size_t fieldAt = src.find(FilmCardLinkScheme::kFieldName);
  if (fieldAt == std::string::npos) {
    if (src.starts_with(FilmCardLinkScheme::kCategoryKey)) {
      link.Kind = TCardLinkKind::Category;
      int id = 0;
      // A category id that does not parse as a number gives category 0.
      link.Category = TryStrToInt(Trim(std::string_view(src).substr(FilmCardLinkScheme::kCategoryKey.size())), id) ? id : 0;
      return link;
    }
    return ClassifyOpenLink(src);
  }
  const std::size_t nameAt = fieldAt + FilmCardLinkScheme::kFieldName.size();
  const std::size_t semicolon = src.find(';', nameAt);
  // The field name runs from after the field scheme to the first ';', the same separator
  // FieldValueLink writes.
  link.FieldName = src.substr(nameAt, semicolon == std::string::npos ? std::string::npos : semicolon - nameAt);
  if (semicolon != std::string::npos) {
    const std::size_t valueAt = src.find(FilmCardLinkScheme::kValue, semicolon);
    if (valueAt != std::string::npos) link.Value = Trim(std::string_view(src).substr(valueAt + FilmCardLinkScheme::kValue.size()));
  }
  const std::string lowerValue = codepage::LowerCase(link.Value);
  // A value that holds a web address opens that address, keeping the field name and value
  // alongside it.
  if (Contains(lowerValue, "http://") || Contains(lowerValue, "https://") || Contains(lowerValue, "www.")) {
    TCardLink web = ClassifyOpenLink(link.Value);
    web.FieldName = link.FieldName;
    web.Value = link.Value;
    return web;
  }
  // A person search replaces the field search only while Ctrl is held, and only on the Actors and
  // Producer fields.
  if (CtrlHeld && (link.FieldName == "Actors" || link.FieldName == "Producer")) {
    link.Kind = TCardLinkKind::PersonSearch;
    link.Target = PersonSearchUrl(PersonSearchString, link.Value);
    return link;
  }
  link.Kind = TCardLinkKind::FieldSearch;
  return link;
}

bool OpenCardLink(const TCardLink& Link) {
  // Only kinds that carry a shell target are opened here. The others, such as field search,
  // category, local page and show-all, return false and are left to the caller.
  switch (Link.Kind) {
    case TCardLinkKind::PersonSearch:
    case TCardLinkKind::WebAddress:
    case TCardLinkKind::FolderSelection:
    case TCardLinkKind::File:
      return ShellOpen(Link.Target);
    default:
      return false;
  }
}

std::string CardFileAddress(const fs::path& File) {
  // The path's UTF-8 bytes, escaped part by part: the address is ASCII and passes the code page unchanged.
  const std::u8string utf8 = File.generic_u8string();
  // Views the UTF-8 bytes as chars so they can be searched and encoded segment by segment.
  const std::string_view path(reinterpret_cast<const char*>(utf8.data()), utf8.size());
  std::string address = "file://";
  std::size_t from = 0;
  while (true) {
    const std::size_t slash = path.find('/', from);
    address += PercentEncode(path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
    if (slash == std::string_view::npos) break;
    address += '/';
    from = slash + 1;
  }
  return address;
}

std::string CardPictureAddress(const fs::path& File) {
  // A relative path stays plain page text, with no scheme and no encoding.
  return File.is_absolute() ? CardFileAddress(File) : codepage::PathText(File);
}

fs::path CardSourceFile(std::string_view Source) {
  // The escapes of an address are UTF-8 bytes; its letters are the page's text.
  const std::string utf8 = Utf8OfPageText(Source);
  if (Source.size() >= 7 && codepage::LowerCase(Source.substr(0, 7)) == "file://")
    return fs::path(PercentDecode(std::string_view(utf8).substr(7)));
  return fs::path(BackslashesToSlashes(utf8));
}

TCardImage ClassifyCardImage(std::string_view Src) {
  // Name always keeps the source; any source that is neither a star nor a category icon keeps the
  // default kind.
  TCardImage image;
  image.Name = std::string(Src);
  if (Src == FilmCardLinkScheme::kStarFull || Src == FilmCardLinkScheme::kStarHalf ||
      Src == FilmCardLinkScheme::kStarEmpty) {
    image.Kind = TCardImageKind::Resource;
  } else if (Src.starts_with(FilmCardLinkScheme::kCategoryIcon)) {
    image.Kind = TCardImageKind::CategoryIcon;
    int index = 0;
    // An icon index that does not parse as a number gives index 0.
    image.IconIndex = TryStrToInt(Trim(Src.substr(FilmCardLinkScheme::kCategoryIcon.size())), index) ? index : 0;
  }
  return image;
}

std::string CardTextOf(const TSDataBase& DataBase, int Key, std::string_view FieldName) {
  // An absent field gives empty text, which lets the card builders read any field without checking
  // for it first.
  if (!DataBase.FieldExists(FieldName)) return {};
  return DataBase.GetValue(Key, FieldName).AsString();
}

int CardIntegerOf(const TSDataBase& DataBase, int Key, std::string_view FieldName) {
  // An absent field reads as 0, which the builders treat as "not set".
  if (!DataBase.FieldExists(FieldName)) return 0;
  return DataBase.GetValue(Key, FieldName).ToInteger();
}
