#include "HtmlTextU.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "CodePageU.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (at > text.size() || text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(text[at + i]) != prefix[i]) return false;
  return true;
}

// Length of the entity that begins with "&" at text[at] ("&amp;", "&#65;", "&#x41;"), 0 when none does.
std::size_t EntityLength(std::string_view text, std::size_t at) {
  constexpr std::size_t kMaxEntity = 32;
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digits = i;
    while (i < text.size() && i - at < kMaxEntity &&
           (IsAsciiDigit(text[i]) || (hex && std::string_view("abcdefABCDEF").find(text[i]) != std::string_view::npos)))
      ++i;
    if (i == digits) return 0;
  } else {
    const std::size_t letters = i;
    while (i < text.size() && i - at < kMaxEntity && IsAsciiAlnum(text[i])) ++i;
    if (i == letters || !IsAsciiLetter(text[letters])) return 0;
  }
  return i < text.size() && text[i] == ';' ? i - at + 1 : 0;
}

// The code point of a numeric entity's body ("#65", "#x41"); reading stops once it is past the last one.
long NumericEntityCode(std::string_view body) {
  const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
  long code = 0;
  for (char c : body.substr(hex ? 2 : 1)) {
    code = code * (hex ? 16 : 10) + (IsAsciiDigit(c) ? c - '0' : LowerAscii(c) - 'a' + 10);
    if (code > 0x10FFFF) break;
  }
  return code;
}

// Every entity whose body ByteOf turns into a byte (0..255) is replaced by it; the others stay as written.
template <class ByteOf>
std::string ReplaceEntities(std::string_view text, ByteOf byteOf) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = text[i] == '&' ? EntityLength(text, i) : 0;
    if (len == 0) {
      out += text[i++];
      continue;
    }
    const int byte = byteOf(text.substr(i + 1, len - 2));
    if (byte >= 0) {
      out += static_cast<char>(byte);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

// Entities decoded where they name an ASCII character (the ones an address could hide a scheme behind);
// anything else stays as written.
std::string DecodeAsciiEntities(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 8> kNamed = {{{"amp", '&'},
                                                                              {"lt", '<'},
                                                                              {"gt", '>'},
                                                                              {"quot", '"'},
                                                                              {"apos", '\''},
                                                                              {"colon", ':'},
                                                                              {"tab", '\t'},
                                                                              {"newline", '\n'}}};
  return ReplaceEntities(text, [](std::string_view body) {
    if (body[0] == '#') {
      const long code = NumericEntityCode(body);
      return code >= 0 && code < 0x80 ? static_cast<int>(code) : -1;
    }
    const std::string name = LowerAscii(body);
    for (const auto& [entity, ch] : kNamed)
      if (name == entity) return static_cast<int>(static_cast<unsigned char>(ch));
    return -1;
  });
}

// A run of text between tags, with its "&" that start no entity, "<" and ">" escaped.
void AppendText(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '&' && EntityLength(text, i) == 0) {
      out += "&amp;";
    } else {
      out += c;
    }
  }
}

struct TAttribute {
  std::string name;  // lower case
  std::string value;
};

struct TTag {
  std::string name;  // lower case
  bool closing = false;
  bool selfClosing = false;
  std::vector<TAttribute> attributes;
  std::size_t end = 0;  // index after ">"
};

// The last ">", '"' and "'" of a text: a tag or a quoted value that would have to end after them never
// does, which is known without scanning to the end again for every "<" (text full of unclosed tags or
// quotes would otherwise cost time growing with the square of its length).
struct TScanLimits {
  explicit TScanLimits(std::string_view html)
      : lastGt(html.rfind('>')), lastDouble(html.rfind('"')), lastSingle(html.rfind('\'')) {}
  std::size_t lastGt, lastDouble, lastSingle;
  bool CanClose(char quote, std::size_t after) const {
    const std::size_t last = quote == '"' ? lastDouble : lastSingle;
    return last != std::string_view::npos && last > after;
  }
};

// Parses the tag that begins with "<" at html[at]; false when no tag begins there (a "<" that is text,
// or a tag without its ">").
bool ParseTag(std::string_view html, std::size_t at, TTag& tag, const TScanLimits& limits) {
  if (limits.lastGt == std::string_view::npos || limits.lastGt < at) return false;
  std::size_t i = at + 1;
  if (i < html.size() && html[i] == '/') {
    tag.closing = true;
    ++i;
  }
  if (i >= html.size() || !IsAsciiLetter(html[i])) return false;
  const std::size_t nameStart = i;
  while (i < html.size() && (IsAsciiAlnum(html[i]) || html[i] == '-' || html[i] == ':')) ++i;
  tag.name = LowerAscii(html.substr(nameStart, i - nameStart));
  while (i < html.size()) {
    while (i < html.size() && IsBlank(html[i])) ++i;
    if (i >= html.size()) return false;
    if (html[i] == '>') {
      tag.end = i + 1;
      return true;
    }
    if (html[i] == '/') {
      tag.selfClosing = true;
      ++i;
      continue;
    }
    const std::size_t attrStart = i;
    while (i < html.size() && !IsBlank(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
    if (i == attrStart) {  // a stray "=" or quote
      ++i;
      continue;
    }
    TAttribute attr{LowerAscii(html.substr(attrStart, i - attrStart)), {}};
    std::size_t j = i;
    while (j < html.size() && IsBlank(html[j])) ++j;
    if (j < html.size() && html[j] == '=') {
      ++j;
      while (j < html.size() && IsBlank(html[j])) ++j;
      if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
        const char quote = html[j];
        if (!limits.CanClose(quote, j)) return false;
        const std::size_t close = html.find(quote, j + 1);
        if (close == std::string_view::npos) return false;
        attr.value = std::string(html.substr(j + 1, close - j - 1));
        i = close + 1;
      } else {
        const std::size_t valueStart = j;
        while (j < html.size() && !IsBlank(html[j]) && html[j] != '>') ++j;
        attr.value = std::string(html.substr(valueStart, j - valueStart));
        i = j;
      }
    }
    tag.attributes.push_back(std::move(attr));
  }
  return false;
}

bool IsAllowedTag(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kTags = {"a", "b", "i", "u", "br", "p", "img", "font", "span"};
  return std::find(kTags.begin(), kTags.end(), name) != kTags.end();
}

// Elements whose content is code or a page of its own: dropped whole.
bool IsDroppedWithContent(std::string_view name) {
  static constexpr std::array<std::string_view, 9> kTags = {"script", "style",    "iframe", "object", "embed",
                                                           "noscript", "textarea", "title",  "frameset"};
  return std::find(kTags.begin(), kTags.end(), name) != kTags.end();
}

bool IsHexDigit(char c) { return IsAsciiDigit(c) || (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f'); }
int HexValue(char c) { return IsAsciiDigit(c) ? c - '0' : LowerAscii(c) - 'a' + 10; }

// A style value as a browser's CSS parser reads it, after the attribute's entities are gone: comments
// removed and escapes resolved ("u\72 l(" is "url("). A character outside ASCII stands as the byte 0x80,
// which no check below looks for; a comment that never ends takes the rest of the value, as in CSS.
std::string DecodeCssEscapes(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  for (std::size_t i = 0; i < css.size();) {
    if (css.compare(i, 2, "/*") == 0) {
      const std::size_t end = css.find("*/", i + 2);
      i = end == std::string_view::npos ? css.size() : end + 2;
      continue;
    }
    if (css[i] != '\\') {
      out += css[i++];
      continue;
    }
    ++i;
    if (i >= css.size()) break;
    if (css[i] == '\n' || css[i] == '\r' || css[i] == '\f') {  // an escaped line break joins the lines
      i += css.compare(i, 2, "\r\n") == 0 ? 2 : 1;
      continue;
    }
    if (!IsHexDigit(css[i])) {
      out += css[i++];
      continue;
    }
    long code = 0;
    for (int digits = 0; digits < 6 && i < css.size() && IsHexDigit(css[i]); ++digits) code = code * 16 + HexValue(css[i++]);
    // One blank after the digits belongs to the escape.
    if (css.compare(i, 2, "\r\n") == 0) {
      i += 2;
    } else if (i < css.size() && (css[i] == ' ' || css[i] == '\t' || css[i] == '\n' || css[i] == '\r' || css[i] == '\f')) {
      ++i;
    }
    out += code > 0 && code < 0x80 ? static_cast<char>(code) : '\x80';
  }
  return out;
}

bool IsCssNameChar(char c) {
  return IsAsciiAlnum(c) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Whether a style value can neither load nor run anything. Every function in it must be a colour
// (rgb, rgba, hsl, hsla): url(), image-set(), image(), cross-fade(), element(), expression() and the
// like are refused, as are at-rules ("@import") and the old script hooks, in any spelling: entities,
// CSS escapes, comments, blanks and letter case are undone first. An entity that stays after the ASCII
// ones are decoded could be read by the browser as any character, so it is refused too.
bool IsSafeStyle(std::string_view style) {
  const std::string unescaped = DecodeAsciiEntities(style);
  if (unescaped.find('&') != std::string::npos) return false;
  std::string compact;
  for (char c : DecodeCssEscapes(unescaped))
    if (!IsBlank(c)) compact += LowerAscii(c);
  if (compact.find('@') != std::string::npos) return false;
  for (std::string_view bad : {"expression", "javascript:", "vbscript:", "url(", "behavior", "-moz-binding"})
    if (compact.find(bad) != std::string::npos) return false;
  for (std::size_t open = compact.find('('); open != std::string::npos; open = compact.find('(', open + 1)) {
    std::size_t start = open;
    while (start > 0 && IsCssNameChar(compact[start - 1])) --start;
    const std::string_view name = std::string_view(compact).substr(start, open - start);
    if (name != "rgb" && name != "rgba" && name != "hsl" && name != "hsla") return false;
  }
  return true;
}

std::string EscapeAttribute(std::string_view value) {
  std::string out;
  AppendText(out, value);
  std::string quoted;
  quoted.reserve(out.size());
  for (char c : out) {
    if (c == '"') {
      quoted += "&quot;";
    } else {
      quoted += c;
    }
  }
  return quoted;
}

void AppendTag(std::string& out, const TTag& tag) {
  if (tag.closing) {
    if (tag.name != "br" && tag.name != "img") out += "</" + tag.name + ">";
    return;
  }
  out += '<';
  out += tag.name;
  for (const TAttribute& attr : tag.attributes) {
    const std::string_view n = attr.name;
    if (n != "href" && n != "src" && n != "title" && n != "class" && n != "style") continue;
    if ((n == "href" || n == "src") && !IsSafeLinkAddress(attr.value)) continue;
    if (n == "style" && !IsSafeStyle(attr.value)) continue;
    out += ' ';
    out += attr.name;
    out += "=\"";
    out += EscapeAttribute(attr.value);
    out += '"';
  }
  out += '>';
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // The runs between special characters are copied whole.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    out.append(text, start, i - start);
    out += entity;
    start = i + 1;
  }
  out.append(text, start);
  return out;
}

std::string HtmlUnescape(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, char>, 6> kNamed = {
      {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", '\xA0'}}};
  return ReplaceEntities(text, [](std::string_view body) {
    if (body[0] == '#') {
      const long code = NumericEntityCode(body);
      return code > 0 && code <= 0x10FFFF ? static_cast<int>(codepage::ByteOfCodePoint(static_cast<char32_t>(code)))
                                           : -1;
    }
    for (const auto& [entity, ch] : kNamed)
      if (body == entity) return static_cast<int>(static_cast<unsigned char>(ch));
    return -1;
  });
}

std::string TagAttribute(std::string_view tag, std::string_view name) {
  TTag parsed;
  if (tag.empty() || tag[0] != '<' || !ParseTag(tag, 0, parsed, TScanLimits(tag))) return {};
  const std::string wanted = LowerAscii(name);
  for (const TAttribute& attr : parsed.attributes)
    if (attr.name == wanted) return HtmlUnescape(attr.value);
  return {};
}

bool IsSafeLinkAddress(std::string_view address) {
  std::string compact;
  for (char c : DecodeAsciiEntities(address)) {
    if (IsBlank(c)) continue;
    compact += LowerAscii(c);
    if (compact.size() > 16) break;
  }
  for (std::string_view scheme : {"javascript:", "vbscript:", "data:"})
    if (compact.compare(0, scheme.size(), scheme) == 0) return false;
  return true;
}

std::string SanitizeHtml(std::string_view markup) {
  const TScanLimits limits(markup);
  std::string out;
  out.reserve(markup.size() + markup.size() / 16);
  std::size_t textStart = 0;
  std::size_t i = 0;
  while (i < markup.size()) {
    const std::size_t lt = markup.find('<', i);
    if (lt == std::string_view::npos) break;
    if (markup.compare(lt, 4, "<!--") == 0) {
      AppendText(out, markup.substr(textStart, lt - textStart));
      const std::size_t end = markup.find("-->", lt + 4);
      i = textStart = end == std::string_view::npos ? markup.size() : end + 3;
      continue;
    }
    if (lt + 1 < markup.size() && (markup[lt + 1] == '!' || markup[lt + 1] == '?')) {
      // A declaration or processing instruction: dropped up to its ">".
      AppendText(out, markup.substr(textStart, lt - textStart));
      const std::size_t end = markup.find('>', lt);
      i = textStart = end == std::string_view::npos ? markup.size() : end + 1;
      continue;
    }
    TTag tag;
    if (!ParseTag(markup, lt, tag, limits)) {
      i = lt + 1;  // the "<" stays in the text run and is escaped there
      continue;
    }
    AppendText(out, markup.substr(textStart, lt - textStart));
    i = textStart = tag.end;
    if (IsAllowedTag(tag.name)) {
      AppendTag(out, tag);
    } else if (!tag.closing && IsDroppedWithContent(tag.name)) {
      // Everything up to the matching end tag goes, or the rest of the text when it never ends.
      const std::string closing = "</" + tag.name;
      std::size_t k = tag.end;
      std::size_t resume = markup.size();
      while ((k = markup.find("</", k)) != std::string_view::npos) {
        if (StartsWithNoCase(markup, k, closing) &&
            (k + closing.size() >= markup.size() || !IsAsciiAlnum(markup[k + closing.size()]))) {
          const std::size_t gt = markup.find('>', k);
          resume = gt == std::string_view::npos ? markup.size() : gt + 1;
          break;
        }
        k += 2;
      }
      i = textStart = resume;
    }
  }
  AppendText(out, markup.substr(std::min(textStart, markup.size())));
  return out;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    if (IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string PercentDecode(std::string_view text, bool* malformed) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
      continue;
    }
    if (text[i] == '%' && malformed) *malformed = true;
    out += text[i];
  }
  return out;
}

std::string HighlightOutsideTags(std::string_view html, std::string_view phrase, std::string_view open,
                                 std::string_view close) {
  if (phrase.empty()) return std::string(html);
  const std::string needle = HtmlEscape(phrase);
  const TScanLimits limits(html);
  std::string out;
  out.reserve(html.size() + 16);
  // Marks a text run's matches; a match may not begin or end inside an entity of the run.
  const auto highlightRun = [&](std::string_view run) {
    std::vector<std::uint8_t> insideEntity(run.size() + 1, 0);
    for (std::size_t k = 0; k < run.size(); ++k) {
      if (run[k] != '&') continue;
      const std::size_t len = EntityLength(run, k);
      for (std::size_t m = k + 1; m < k + len; ++m) insideEntity[m] = 1;
    }
    std::size_t from = 0;
    for (std::size_t at = run.find(needle); at != std::string_view::npos; at = run.find(needle, at + 1)) {
      if (at < from || insideEntity[at] || insideEntity[at + needle.size()]) continue;
      out.append(run.substr(from, at - from));
      out.append(open);
      out.append(needle);
      out.append(close);
      from = at + needle.size();
    }
    out.append(run.substr(from));
  };
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    std::size_t runEnd = lt == std::string_view::npos ? html.size() : lt;
    std::size_t tagEnd = runEnd;
    if (lt != std::string_view::npos) {
      if (html.compare(lt, 4, "<!--") == 0) {
        const std::size_t end = html.find("-->", lt + 4);
        tagEnd = end == std::string_view::npos ? html.size() : end + 3;
      } else {
        TTag tag;
        if (ParseTag(html, lt, tag, limits)) {
          tagEnd = tag.end;
        } else {
          // A "<" that starts no tag belongs to the text; look for the next one.
          const std::size_t next = html.find('<', lt + 1);
          runEnd = tagEnd = next == std::string_view::npos ? html.size() : next;
          highlightRun(html.substr(i, runEnd - i));
          i = runEnd;
          continue;
        }
      }
    }
    highlightRun(html.substr(i, runEnd - i));
    out.append(html.substr(runEnd, tagEnd - runEnd));
    i = tagEnd;
  }
  return out;
}
