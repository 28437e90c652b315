/*
 * Rewrites a card page so that picture and style-sheet names become short tokens and percent
 * picture widths become pixels, then shows it in a QTextBrowser that maps the tokens back to the
 * names when the document asks for resources. PrepareCardForViewer does the rewriting with a small
 * tag scanner (ParseAttributes, CellsInRow). Render feeds it the stored page, the viewport width
 * and a fresh generation tag, and keeps the returned name lists in sources_ and styles_.
 * loadResource answers the document's requests from those lists, the memory images, a per-page
 * cache and the disk. Short left clicks become link or picture callbacks, and a resize re-renders
 * so pixel widths follow the viewer.
 */
#include "FilmCardViewerU.h"

#include <QApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "CodePageQtU.h"
#include "CodePageU.h"
#include "CommonU.h"
#include "FilmCardU.h"
#include "HtmlTextU.h"
#include "SlotGuardU.h"

namespace fs = std::filesystem;

namespace {

// Prefix of the picture tokens the rewritten page uses; the number after it indexes
// TPreparedCard::sources.
constexpr std::string_view kImageToken = "kximg:";
// Prefix of the style-sheet tokens; the number after it indexes TPreparedCard::styles.
constexpr std::string_view kStyleToken = "kxcss:";
// Room the page keeps beside its pictures: the body's padding and a frame's margin and border.
constexpr int kPageMargin = 24;
// Subtracted from every computed picture width; results below 16 pixels are raised to 16.
constexpr int kPictureMargin = 16;
// Pictures larger than 64 MiB are not loaded.
constexpr std::uintmax_t kMaxPictureBytes = 64u << 20;
// Cap for page files and style sheets read from disk: 16 MiB.
constexpr std::uintmax_t kMaxPageBytes = 16u << 20;

// ASCII ranges, not the locale's classes, which may count high bytes as letters.
bool IsNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

// One attribute as ParseAttributes found it; begin..end lets a caller copy it verbatim into a
// rewritten tag.
struct TAttr {
  std::string name;   // lower case
  std::string value;  // as written, entities and all
  std::size_t begin = 0, end = 0;  // the attribute's text in the tag
};

// The last ">" and quotes of a page: a tag or value that would end after them never ends, known without
// scanning to the end of the page for every tag.
struct TLimits {
  // npos in any field means the page has no such character at all.
  explicit TLimits(std::string_view html) : gt(html.rfind('>')), dq(html.rfind('"')), sq(html.rfind('\'')) {}
  std::size_t gt, dq, sq;
};

// The attributes of the tag starting at html[at] ("<img ..."), and the index after its ">" (npos when the
// tag never ends).
std::size_t ParseAttributes(std::string_view html, std::size_t at, std::vector<TAttr>& attrs, const TLimits& limits) {
  // With no '>' at or after the tag start, the tag cannot close.
  if (limits.gt == std::string_view::npos || limits.gt < at) return std::string_view::npos;
  // Skips the tag name; the attributes follow it.
  std::size_t i = at + 1;
  while (i < html.size() && IsNameChar(html[i])) ++i;
  while (i < html.size()) {
    while (i < html.size() && (static_cast<unsigned char>(html[i]) <= ' ' || html[i] == '/')) ++i;
    // Whitespace, control bytes and '/' separate attributes; running out of text here means the
    // tag has no '>'.
    if (i >= html.size()) return std::string_view::npos;
    if (html[i] == '>') return i + 1;
    TAttr attr;
    attr.begin = i;
    while (i < html.size() && static_cast<unsigned char>(html[i]) > ' ' && html[i] != '=' && html[i] != '>') ++i;
    attr.name = codepage::LowerCase(html.substr(attr.begin, i - attr.begin));
    std::size_t j = i;
    while (j < html.size() && static_cast<unsigned char>(html[j]) <= ' ') ++j;
    // An attribute without '=' keeps an empty value.
    if (j < html.size() && html[j] == '=') {
      ++j;
      while (j < html.size() && static_cast<unsigned char>(html[j]) <= ' ') ++j;
      if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
        // If the last quote of this kind is not after the opening one, the value cannot close;
        // this is known without a find over the rest of the page.
        const std::size_t last = html[j] == '"' ? limits.dq : limits.sq;
        if (last == std::string_view::npos || last <= j) return std::string_view::npos;
        // The value runs to the next quote of the same kind, even across a '>'.
        const std::size_t close = html.find(html[j], j + 1);
        if (close == std::string_view::npos) return std::string_view::npos;
        attr.value = std::string(html.substr(j + 1, close - j - 1));
        i = close + 1;
      } else {
        // An unquoted value ends at whitespace or '>'.
        const std::size_t start = j;
        while (j < html.size() && static_cast<unsigned char>(html[j]) > ' ' && html[j] != '>') ++j;
        attr.value = std::string(html.substr(start, j - start));
        i = j;
      }
    }
    // end lies past the value, or past the name when there is no value, so begin..end covers text
    // such as width="50%".
    attr.end = i;
    attrs.push_back(std::move(attr));
  }
  // Reached only when the text ends inside the tag.
  return std::string_view::npos;
}

// The cells of the table row holding position at: the "<td" of that row, not those of tables inside it.
int CellsInRow(std::string_view lower, std::size_t at) {
  // The nearest "<tr" before the picture; with none, the picture counts as alone in its row.
  const std::size_t rowStart = lower.rfind("<tr", at);
  if (rowStart == std::string_view::npos) return 1;
  // Without a closing "</tr", the count runs to the end of the page.
  const std::size_t rowEnd = std::min(lower.find("</tr", at), lower.size());
  int depth = 0, cells = 0;
  // Tags inside nested tables are passed over by depth, so their cells do not count toward the
  // row; "<td" must be followed by a non-name character, so "<tdx" is not counted.
  for (std::size_t i = lower.find('<', rowStart + 3); i < rowEnd; i = lower.find('<', i + 1)) {
    const std::string_view rest = lower.substr(i);
    if (rest.starts_with("<table")) {
      ++depth;
    } else if (rest.starts_with("</table")) {
      depth = std::max(0, depth - 1);
    } else if (depth == 0 && rest.starts_with("<td") && (rest.size() < 4 || !IsNameChar(rest[3]))) {
      ++cells;
    }
  }
  // At least 1, so callers can divide by the result.
  return std::max(cells, 1);
}

// Reads a whole regular file of at most maxBytes; ok stays false and the result is empty for a
// missing or non-regular file, a size error, a file that is too large, or a short read.
std::string ReadFileText(const fs::path& path, std::uintmax_t maxBytes, bool& ok) {
  ok = false;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return {};
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > maxBytes) return {};
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return {};
  ok = true;
  return bytes;
}

// The index of a token "<prefix>[<generation>-]<n>", or -1.
int TokenIndex(const QString& name, std::string_view prefix) {
  const std::string text = codepage::FromQString(name);
  if (!text.starts_with(prefix)) return -1;
  // Example: "kximg:3-5" parses "5" after the dash and gives 5; "kximg:7" has no dash and parses
  // "7". Text that TryStrToInt rejects gives -1.
  const std::size_t dash = text.rfind('-');
  const std::size_t from = dash == std::string::npos ? prefix.size() : dash + 1;
  int index = -1;
  if (!TryStrToInt(std::string_view(text).substr(from), index)) return -1;
  return index;
}

}  // namespace

// Works in two passes: the first rewrites <img> tags, the second rewrites <link> tags in the first
// pass's output; the text between tags is copied in order, tracked by copied.
TPreparedCard PrepareCardForViewer(std::string_view html, int viewportWidth, double coverRatio, std::string_view tokenTag) {
  TPreparedCard card;
  const std::string lower = codepage::LowerCase(html);
  const TLimits limits(html);
  // Room is the viewport less the page margin, at least 32 pixels.
  const int room = std::max(viewportWidth - kPageMargin, 32);
  std::size_t copied = 0;
  for (std::size_t at = lower.find("<img"); at != std::string::npos; at = lower.find("<img", at + 4)) {
    // Skips tag names such as "<imgx" that merely begin with img.
    if (at + 4 < lower.size() && IsNameChar(lower[at + 4])) continue;
    std::vector<TAttr> attrs;
    const std::size_t end = ParseAttributes(html, at, attrs, limits);
    // An unclosed tag ends the pass; everything from copied onward is appended unchanged after the
    // loop.
    if (end == std::string_view::npos) break;
    std::string tag = "<img";
    bool hasWidth = false, isCover = false, hasSource = false;
    for (const TAttr& a : attrs) {
      // The last class attribute decides; a cover with any width attribute, even a percent one,
      // takes the percent path, not the cover ratio.
      if (a.name == "class") isCover = codepage::LowerCase(a.value) == "cover";
      if (a.name == "width") hasWidth = true;
    }
    for (const TAttr& a : attrs) {
      // Only the first src becomes a token; any later src attributes match no branch and are
      // dropped.
      if (a.name == "src" && !hasSource) {
        hasSource = true;
        // The token number is the source's index: the third picture, with tag "4-", becomes
        // "kximg:4-2".
        tag += " src=\"" + std::string(kImageToken) + std::string(tokenTag) + std::to_string(card.sources.size()) + "\"";
        card.sources.push_back(HtmlUnescape(a.value));
      } else if (a.name == "width" && Trim(a.value).ends_with('%')) {
        double percent = 100;
        // A value that does not parse keeps 100; the result is then clamped to 1..100.
        TryStrToFloat(Trim(a.value).substr(0, Trim(a.value).size() - 1), percent);
        percent = std::clamp(percent, 1.0, 100.0);
        // Example: viewport 624 gives room 600; width="50%" in a row of 2 cells gives
        // lround(600*50/100/2) = 150, minus 16 = 134 pixels.
        const int pixels = static_cast<int>(std::lround(room * percent / 100.0 / CellsInRow(lower, at))) - kPictureMargin;
        tag += " width=\"" + std::to_string(std::max(pixels, 16)) + "\"";
      } else if (a.name != "src") {
        tag += " ";
        tag.append(html.substr(a.begin, a.end - a.begin));
      }
    }
    if (isCover && !hasWidth) {
      // Example: room 600 and cover ratio 0.3 give 180 - 16 = 164 pixels; the ratio is clamped to
      // 0.05..1.
      const int pixels = static_cast<int>(std::lround(room * std::clamp(coverRatio, 0.05, 1.0))) - kPictureMargin;
      tag += " width=\"" + std::to_string(std::max(pixels, 16)) + "\"";
    }
    tag += ">";
    card.html.append(html.substr(copied, at - copied));
    card.html += tag;
    copied = end;
    // The next find starts at at + 4, which equals end, past the consumed tag.
    at = end - 4;
  }
  card.html.append(html.substr(copied));

  // Style sheets (a theme's FilmCard.css) are named by token the same way.
  const std::string withImages = std::move(card.html);
  // The first pass changed the offsets, so the lower-case copy and the limits are rebuilt from its
  // output.
  const std::string lowerPage = codepage::LowerCase(withImages);
  const TLimits pageLimits(withImages);
  card.html.clear();
  copied = 0;
  for (std::size_t at = lowerPage.find("<link"); at != std::string::npos; at = lowerPage.find("<link", at + 5)) {
    if (at + 5 < lowerPage.size() && IsNameChar(lowerPage[at + 5])) continue;
    std::vector<TAttr> attrs;
    const std::size_t end = ParseAttributes(withImages, at, attrs, pageLimits);
    if (end == std::string_view::npos) break;
    std::string tag = "<link";
    for (const TAttr& a : attrs) {
      // Every href of the tag is tokenized, whatever its rel.
      if (a.name == "href") {
        tag += " href=\"" + std::string(kStyleToken) + std::string(tokenTag) + std::to_string(card.styles.size()) + "\"";
        card.styles.push_back(HtmlUnescape(a.value));
      } else {
        tag += " ";
        tag.append(withImages, a.begin, a.end - a.begin);
      }
    }
    tag += ">";
    card.html.append(withImages, copied, at - copied);
    card.html += tag;
    copied = end;
    // As above: the search resumes at end.
    at = end - 5;
  }
  card.html.append(withImages, copied);
  return card;
}

std::string CardLinkText(const QString& anchor) {
  bool lossless = true;
  // lossless is false when the anchor holds characters the code page cannot hold; only then is it
  // turned into an address.
  std::string text = codepage::FromQString(anchor, &lossless);
  if (lossless) return text;
  // An absolute path and a local file URL both go through CardFileAddress; other URLs come out as
  // QUrl's percent-encoded form.
  if (anchor.startsWith(QLatin1Char('/'))) return CardFileAddress(codepage::PathFromQString(anchor));
  const QUrl url(anchor);
  if (url.isLocalFile()) return CardFileAddress(codepage::PathFromQString(url.toLocalFile()));
  return codepage::FromByteArray(url.toEncoded());
}

// ---- TFilmCardViewer ---------------------------------------------------------------------------------

namespace {
// Each shown page names its pictures with tokens of its own, so the document never reuses a picture
// of an earlier page under the same token.
int g_generation = 0;
}  // namespace

// Links are not followed by the browser; clicks are reported through OnLinkClicked, and mouse
// tracking lets mouseMoveEvent update the tooltip without a button held.
TFilmCardViewer::TFilmCardViewer(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setMouseTracking(true);
}

void TFilmCardViewer::ShowCard(const std::string& html, std::map<std::string, QImage> memoryImages) {
  html_ = html;
  memory_ = std::move(memoryImages);
  // cache_ and served_ are cleared before Render, because setHtml inside Render requests the
  // page's pictures and refills them.
  cache_.clear();
  served_.clear();
  Render();
  verticalScrollBar()->setValue(0);
}

// An empty page still goes through Render, which bumps the generation and sets an empty document.
void TFilmCardViewer::ClearCard() { ShowCard({}); }

bool TFilmCardViewer::ShowPageFile(const fs::path& file) {
  bool ok = false;
  const std::string page = ReadFileText(file, kMaxPageBytes, ok);
  if (!ok) return false;
  // The folder is set before showing, so pictures resolve while the page renders; it stays set for
  // later pages.
  SetImageFolder(file.parent_path());
  ShowCard(page);
  return true;
}

void TFilmCardViewer::ScrollToAnchor(std::string_view anchor) { scrollToAnchor(codepage::ToQString(anchor)); }

std::string TFilmCardViewer::SelectedText() const {
  QString text = textCursor().selectedText();
  // QTextCursor marks paragraph breaks with U+2029 and line breaks with U+2028; both become CR LF.
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
  return codepage::FromQString(text);
}

// Failed loads are cached as null images, so a null result covers both a name never asked for and
// one that could not be loaded.
QImage TFilmCardViewer::ServedImage(const std::string& source) const {
  const auto it = cache_.find(source);
  return it == cache_.end() ? QImage() : it->second;
}

void TFilmCardViewer::Render() {
  // g_generation is shared by every viewer, so tokens also differ between viewers.
  ++g_generation;
  // Kept for resizeEvent, which re-renders only when the width moves away from this value.
  renderedWidth_ = viewport()->width();
  // The tokens carry this page's generation: "kximg:<generation>-<n>".
  TPreparedCard card = PrepareCardForViewer(html_, renderedWidth_, coverRatio_, std::to_string(g_generation) + "-");
  // sources_ and styles_ are replaced before setHtml, since the document asks for resources while
  // setHtml runs and those requests index these lists.
  sources_ = std::move(card.sources);
  styles_ = std::move(card.styles);
  setHtml(codepage::ToQString(card.html));
}

QImage TFilmCardViewer::LoadPicture(const std::string& source) const {
  // Lookup order: memory images by exact name, then resource and category-icon names, then files.
  if (const auto it = memory_.find(source); it != memory_.end()) return it->second;
  const TCardImage image = ClassifyCardImage(source);
  switch (image.Kind) {
    case TCardImageKind::Resource:
      return LoadGifResource(image.Name);
    case TCardImageKind::CategoryIcon:
      // A null image when no CategoryIcon callback is set.
      return CategoryIcon ? CategoryIcon(image.IconIndex) : QImage();
    case TCardImageKind::File:
      break;
  }
  fs::path path = CardSourceFile(source);
  if (path.is_relative()) {
    // Relative names are not looked up when there is no image folder.
    if (imageFolder_.empty()) return {};
    path = imageFolder_ / path;
  }
  std::error_code ec;
  // file_size with an error code returns the largest uintmax_t on failure, which also fails the
  // size test.
  if (!IsImageFile(path) || !fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kMaxPictureBytes) return {};
  return QImage(codepage::PathToQString(path));
}

QVariant TFilmCardViewer::loadResource(int type, const QUrl& name) {
  // A picture that cannot be had stays empty; nothing is shown and nothing leaves the event loop.
  try {
    return LoadResourceOf(type, name);
  } catch (...) {
    return {};
  }
}

QVariant TFilmCardViewer::LoadResourceOf(int type, const QUrl& name) {
  const QString text = name.toString();
  if (type == QTextDocument::ImageResource) {
    const int index = TokenIndex(text, kImageToken);
    if (index < 0 || index >= static_cast<int>(sources_.size())) return {};
    const std::string& source = sources_[static_cast<std::size_t>(index)];
    // The cache is keyed by name, not token, so a repeated picture, or a re-render after a resize,
    // loads once; served_ records each name at its first load.
    auto it = cache_.find(source);
    if (it == cache_.end()) {
      it = cache_.emplace(source, LoadPicture(source)).first;
      served_.push_back(source);
    }
    // A failed load stays cached as null and is not retried until the next ShowCard.
    if (it->second.isNull()) return {};
    return QVariant::fromValue(it->second);
  }
  if (type == QTextDocument::StyleSheetResource) {
    const int index = TokenIndex(text, kStyleToken);
    if (index < 0 || index >= static_cast<int>(styles_.size())) return {};
    // Style sheets are read from disk on every request, not cached; with no folder, a relative
    // name is read relative to the working directory.
    fs::path path = CardSourceFile(styles_[static_cast<std::size_t>(index)]);
    if (path.is_relative() && !imageFolder_.empty()) path = imageFolder_ / path;
    bool ok = false;
    const std::string css = ReadFileText(path, kMaxPageBytes, ok);
    return ok ? QVariant(codepage::ToQString(css)) : QVariant();
  }
  // Nothing else is fetched: a page of the card reaches no other file and no network.
  return {};
}

void TFilmCardViewer::mousePressEvent(QMouseEvent* event) {
  // Kept so that the release can tell a click from a drag.
  pressPos_ = event->position().toPoint();
  QTextBrowser::mousePressEvent(event);
}

void TFilmCardViewer::mouseReleaseEvent(QMouseEvent* event) {
  // The base handler runs first, so its own selection handling completes.
  QTextBrowser::mouseReleaseEvent(event);
  const QPoint pos = event->position().toPoint();
  // Only a left-button release within the drag distance of the press counts as a click.
  if (event->button() != Qt::LeftButton || (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance())
    return;
  const QString anchor = anchorAt(pos);
  if (!anchor.isEmpty()) {
    // What the link does is the owner's; its failure is shown and goes no further than this event.
    if (OnLinkClicked) GuardSlot([&] { OnLinkClicked(CardLinkText(anchor), event->modifiers()); });
    return;
  }
  // A picture: the character at either side of the click position.
  QTextCursor cursor = cursorForPosition(pos);
  for (int side = 0; side < 2; ++side) {
    const QTextCharFormat format = cursor.charFormat();
    if (format.isImageFormat()) {
      const int index = TokenIndex(format.toImageFormat().name(), kImageToken);
      // An image whose token is out of range, or a missing OnImageClicked, falls through to the
      // other side.
      if (index >= 0 && index < static_cast<int>(sources_.size()) && OnImageClicked) {
        // Copied, so it stays valid if the callback shows another page and replaces sources_.
        const std::string source = sources_[static_cast<std::size_t>(index)];
        GuardSlot([&] { OnImageClicked(source); });
        return;
      }
    }
    if (!cursor.movePosition(QTextCursor::NextCharacter)) break;
  }
}

void TFilmCardViewer::mouseMoveEvent(QMouseEvent* event) {
  QTextBrowser::mouseMoveEvent(event);
  const QString anchor = anchorAt(event->position().toPoint());
  // An empty anchor clears the tooltip; it is set only when it changes.
  if (anchor != toolTip()) setToolTip(anchor);
}

void TFilmCardViewer::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  // Pixel widths follow the viewer's width; the pictures come from the cache.
  if (!html_.empty() && std::abs(viewport()->width() - renderedWidth_) > 16) {
    // The scroll position is restored after Render, which rebuilds the document.
    const int scroll = verticalScrollBar()->value();
    Render();
    verticalScrollBar()->setValue(scroll);
  }
}
