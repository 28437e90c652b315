#pragma once
// The film card: the HTML page of one record, built from the built-in layout or from the template of a
// film-card theme, and the links and image names the card writes, which the viewer and the main window
// read back. Pure text builders: everything comes in as arguments (the catalogue, the record's images,
// description and categories, a copy of the settings values), nothing is shown, nothing is kept between
// calls; the only disk access is the existence test of a frame's thumbnail.
//
// Every plain value is HTML-escaped; values kept as markup (descriptions, field values that carry links
// or images) pass the whitelist sanitizer of HtmlTextU.h; names put into addresses are percent-encoded.
// A value that cannot be converted (a broken date or series text) shows its raw text, escaped.
// All texts are Windows-1251.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "HtmlTextU.h"
#include "OpenCatalogueU.h"
#include "SettingsU.h"
#include "TextFormsU.h"

class TSDataBase;
class TCatList;

// The link targets and image names the card writes.
struct FilmCardLinkScheme {
  // href "DataBaseFieldName=<field>;Value=<value>": search the catalogue for the value in that field.
  static constexpr std::string_view kFieldName = "DataBaseFieldName=";
  static constexpr std::string_view kValue = "Value=";
  // href "category_key=<id>": select that category; src "category_icon=<index>": that tree icon.
  static constexpr std::string_view kCategoryKey = "category_key=";
  static constexpr std::string_view kCategoryIcon = "category_icon=";
  // src of the rating stars: the program's own pictures of these names.
  static constexpr std::string_view kStarFull = "STAR_FULL";
  static constexpr std::string_view kStarHalf = "STAR_HALF";
  static constexpr std::string_view kStarEmpty = "STAR_EMPTY";
  // href under the frames: show every frame, then scroll to the anchor kFramesAnchor.
  static constexpr std::string_view kViewAllImages = "ViewAllImagesButtonName";
  static constexpr std::string_view kFramesAnchor = "Frames";
};

// The settings values a card is built with, copied from the store by the caller.
struct TFilmCardOptions {
  TFilmCardSettValues FilmCard;
  TSeparators Separators = DefaultSeparators();
  bool IsDisplayEpisodesCountInSerialString = true;
  std::filesystem::path ProgramFolder;  // what "%KADROLIXDIR%" becomes
};

// The options from the settings store of the run (the defaults without one) and the program folder.
TFilmCardOptions CurrentFilmCardOptions();

// ---- The two cards -----------------------------------------------------------------------------------

// The built-in card. Images: full paths, the cover first; Description: the description's lines;
// Highlights: phrases set in bold inside the description; Categories: those holding the record, or null
// when the catalogue has no category tree; LimitImages: cut the frames to LimitImageCount (never for
// export); StyleHref: a style sheet address, empty for the inline style; CoverRatio: the cover's share of
// the width (CoverWidthRatio / 100). A record the catalogue does not hold raises the engine's error.
std::string BuildFilmCardHtml(const TSDataBase& DataBase, int Key, const TPathList& Images,
                              const TTextList& Description, const TTextList& Highlights, double CoverRatio,
                              bool ShowEmptyFields, bool ForExport, const TCatList* Categories, bool LimitImages,
                              std::string_view StyleHref, const TFilmCardOptions& Options);

// The card from the theme template Options.FilmCard.ThemeTemplate, its placeholders filled in a fixed
// order; StyleHref is the theme's style sheet. "" for an empty template or when anything fails.
std::string BuildTemplateFilmCardHtml(const TSDataBase& DataBase, int Key, const TPathList& Images,
                                      const TTextList& Description, const TTextList& Highlights,
                                      const TCatList* Categories, bool LimitImages, std::string_view StyleHref,
                                      const TFilmCardOptions& Options);

// The card the main window shows for the record: the template card of the chosen theme (its style sheet
// in the theme's folder) while themes are in use, else the built-in card with the cover ratio, empty
// fields and highlighted phrases of the options.
std::string FilmCardHtmlOf(const TSDataBase& DataBase, int Key, const TPathList& Images, const TTextList& Description,
                           const TCatList* Categories, bool LimitImages, const TFilmCardOptions& Options);
// The folder the card's relative picture names resolve against: the theme's folder while themes are in
// use, else none.
std::filesystem::path FilmCardImageFolder(const TFilmCardOptions& Options);

// ---- Pieces (shared with the row hint and the export) ----------------------------------------------

// The numbered list of a record's audio tracks, "<b><small>1.</small></b> AC3, 6 каналов..." joined by
// "<br>"; TrackCount is cut to the tracks the text holds.
std::string AudioTracksToHtml(std::string_view AudioCodec, int TrackCount);

// The display HTML of one field of the record (links while Plain is off).
std::string CardFieldText(const TSDataBase& DataBase, int Key, std::string_view FieldName, bool Plain,
                          const TFilmCardOptions& Options);
std::string CardSeparator();
// A search link for a value: "<a href="DataBaseFieldName=...">value</a>"; the value alone (escaped, or
// sanitized when it already holds a link or an image) while Plain is on or search links are off.
std::string FieldValueLink(std::string_view FieldName, std::string_view Value, bool Plain,
                           const TFilmCardOptions& Options);
// A multi-value field split at its separator (an empty separator means one value), one link per value.
std::string ListFieldLinks(const TSDataBase& DataBase, int Key, std::string_view FieldName, bool Plain,
                           const TFilmCardOptions& Options);
std::string ImdbRatingText(const TSDataBase& DataBase, int Key);
std::string CategoriesHtml(const TCatList* Categories, bool Plain, const TFilmCardOptions& Options);
std::string InlineCardStyle(bool FixedWidth, double CoverRatio);
// The stars of a rating (clamped to 0..10 for drawing), or the rating as text.
std::string RatingHtml(const TSDataBase& DataBase, int Key, bool AsText, const TFilmCardOptions& Options);
std::string StarsHtml(int Rating);
std::string ImdbBlockHtml(const TSDataBase& DataBase, int Key);
// "Сезон 2. Серии 1-3, 5 (4 из 10)" + CR LF; '' without a series.
std::string SeriesHtmlText(const TSDataBase& DataBase, int Key, const TFilmCardOptions& Options);
// Options.PersonSearchString with every "%PERSONNAME%" replaced by the percent-encoded name.
std::string PersonSearchUrl(std::string_view PersonSearchString, std::string_view Name);

// The value of a field of the record as text; '' when the catalogue lacks the field.
std::string CardTextOf(const TSDataBase& DataBase, int Key, std::string_view FieldName);
// The integer of a field of the record; 0 when the catalogue lacks the field or the value is no integer.
int CardIntegerOf(const TSDataBase& DataBase, int Key, std::string_view FieldName);
// Runs the conversion of one field's text; when it fails, the raw text, escaped, stands in its place, so a
// damaged value never fails a whole page.
template <class Convert>
std::string ConvertedOrRaw(const std::string& Raw, Convert convert) {
  try {
    return convert();
  } catch (const std::exception&) {
    return HtmlEscape(Raw);
  }
}

// ---- Reading the card's links and image names back ---------------------------------------------------

enum class TCardLinkKind {
  None,             // an empty link
  ShowAllImages,    // rebuild the card with every frame and scroll to the frames
  LocalPage,        // a local .html/.htm page: the viewer follows it itself
  Category,         // select the category Category
  FieldSearch,      // search the catalogue for Value in FieldName
  PersonSearch,     // open Target, the person search on the web
  WebAddress,       // open Target (http, https, mailto or www.)
  FolderSelection,  // open the folder holding the path of Target ("[program] /select,<path>")
  File,             // open Target, a local file
};

struct TCardLink {
  TCardLinkKind Kind = TCardLinkKind::None;
  std::string FieldName;  // FieldSearch, PersonSearch
  std::string Value;      // FieldSearch, PersonSearch: the trimmed value
  std::string Target;     // what ShellOpen is given, or the local page
  int Category = 0;       // Category
};

// What a click on the card's link Src does. CtrlHeld turns a click on an Actors or Producer link into a
// person search with PersonSearchString.
TCardLink ClassifyCardLink(std::string_view Src, bool CtrlHeld, std::string_view PersonSearchString);
// What opening a link that is not the card's own does: WebAddress (an http://, https://, mailto: or www.
// address anywhere in the text, which becomes the Target from there to the next blank), FolderSelection,
// File, or None for an empty text.
TCardLink ClassifyOpenLink(std::string_view Target);
// Opens a link of the kinds PersonSearch, WebAddress, FolderSelection and File through ShellOpen, the one
// routine that decides what may be opened; false for the other kinds and for a refused link.
bool OpenCardLink(const TCardLink& Link);

enum class TCardImageKind { Resource, CategoryIcon, File };
struct TCardImage {
  TCardImageKind Kind = TCardImageKind::File;
  std::string Name;   // Resource: the picture's name; File: the file name as written
  int IconIndex = 0;  // CategoryIcon
};
// What an image name of the card stands for.
TCardImage ClassifyCardImage(std::string_view Src);
// The address the card gives a picture file: "file://" and the path's UTF-8 bytes percent-encoded, so that
// a path with letters outside the code page survives the page's Windows-1251 text.
std::string CardFileAddress(const std::filesystem::path& File);
// A picture's name in a card the viewer shows: a full path as its CardFileAddress, which holds any letter the
// path has; a relative one as it is written.
std::string CardPictureAddress(const std::filesystem::path& File);
// The file a picture or style sheet name of a page stands for: a "file://" address with its escapes
// decoded, or a path (backslashes read as "/"); a numeric character reference left in it (a letter the code
// page lacks, as %DATABASEDIR% writes it) stands for that letter, as a browser reads it.
std::filesystem::path CardSourceFile(std::string_view Source);
